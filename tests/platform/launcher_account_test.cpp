// The launcher's sign-in job, the check of a stored sign-in and the avatar fetch against the real
// service, on a clock of the test's own: each 250 ms wait of a job is a call the test sees.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "online/Json.h"
#include "platform/launcher/AccountFlow.h"
#include "platform/launcher/Language.h"
#include "platform/launcher/WebPage.h"
#include "support/files/Files.h"
#include "support/png/PngReference.h"
#include "support/service/ServiceProcess.h"
#include "support/wait/WaitUntil.h"

namespace platform = port::platform;
namespace online = port::online;
using platform::AccountFlow;

namespace {

class Service : public ::testing::Environment {
 public:
  void SetUp() override {
    static testsupport::TempDir data;
    setenv("OSTREL_DATA", data.path().c_str(), 1);
    svc = std::make_unique<testsupport::ServiceProcess>();
  }
  void TearDown() override { svc.reset(); }
  static inline std::unique_ptr<testsupport::ServiceProcess> svc;
};
[[maybe_unused]] auto* const s_env = ::testing::AddGlobalTestEnvironment(new Service);

testsupport::ServiceProcess& svc() { return *Service::svc; }

// The jobs' clock: every wait moves it on by the wait's length and calls the test's hook on the
// job's thread; every job's end is counted.
class Clock {
 public:
  Clock() {
    platform::setAccountJobHooks({[this] { return now_.load(); },
                                  [this](int ms) {
                                    now_ += ms;
                                    const int n = ++sleeps_;
                                    std::function<void(int)> hook;
                                    {
                                      std::lock_guard<std::mutex> lock(mutex_);
                                      hook = onSleep_;
                                    }
                                    if (hook) hook(n);
                                  },
                                  [this](const char* job) {
                                    std::lock_guard<std::mutex> lock(mutex_);
                                    ++ends_[job];
                                    cv_.notify_all();
                                  }});
  }
  ~Clock() { platform::setAccountJobHooks({}); }
  void onSleep(std::function<void(int)> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    onSleep_ = std::move(hook);
  }
  // Waits (bounded) until `count` jobs of that kind have ended.
  bool waitEnds(const char* job, int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, testsupport::kWaitLimit, [&] { return ends_[job] >= count; });
  }
  int ends(const char* job) {
    std::lock_guard<std::mutex> lock(mutex_);
    return ends_[job];
  }
  int sleeps() const { return sleeps_.load(); }

 private:
  std::atomic<int64_t> now_{1000000};
  std::atomic<int> sleeps_{0};
  std::mutex mutex_;
  std::condition_variable cv_;
  std::function<void(int)> onSleep_;
  std::map<std::string, int> ends_;
};

// A fresh record for each test, pointed at the service.
void freshRecord() {
  platform::s_account = std::make_shared<AccountFlow>();
  platform::s_account->server = svc().baseUrl();
  svc().control("DELETE", "/test/requests");
  svc().control("DELETE", "/test/faults");
  svc().control("POST", "/test/settings", R"({"deviceExpires":600,"deviceInterval":1,"clock":null})");
}

struct Snapshot {
  int32_t state, lifetime, interval, generation;
  std::string userCode, verificationUrl, verificationLink, message, token, userName, accountId;
  bool savePending, openPage, revoked, offline, avatarReady, signUp;
};

Snapshot snapshot(AccountFlow& f) {
  std::lock_guard<std::mutex> lock(f.mutex);
  return {f.state,    f.lifetime,         f.interval,         f.generation,   f.userCode,
          f.verificationUrl, f.verificationLink, f.message, f.token,        f.account.userName,
          f.account.id, f.savePending, f.openPage,        f.revoked,      f.offline,
          f.avatarReady, f.signUp};
}

int polls() {
  online::Json log;
  EXPECT_TRUE(online::parseJson(svc().control("GET", "/test/requests").body, &log));
  int n = 0;
  for (const auto& r : log.items()) n += r["path"].str() == "/account/device/token";
  return n;
}

std::string userCode() {
  std::lock_guard<std::mutex> lock(platform::s_account->mutex);
  return platform::s_account->userCode;
}

void decide(const char* how, const std::string& user = "") {
  const std::string body = "{\"userCode\":" + online::jsonString(userCode()) +
                           (user.empty() ? std::string() : ",\"userName\":" + online::jsonString(user)) + "}";
  EXPECT_EQ(svc().control("POST", std::string("/test/device/") + how, body).status, 200);
}

TEST(LauncherSignIn, ApprovedAfterTheFirstWaitFillsTheRecord) {
  freshRecord();
  const testsupport::TestUser ann = svc().createUser("ann");
  Clock clock;
  // The player confirms while the job waits for its first poll.
  clock.onSleep([&](int n) {
    if (n == 1) decide("approve", "ann");
  });
  platform::startSignIn(true);
  EXPECT_EQ(snapshot(*platform::s_account).state, 2);
  ASSERT_TRUE(clock.waitEnds("sign-in", 1));
  const Snapshot s = snapshot(*platform::s_account);
  EXPECT_EQ(s.state, 4);
  EXPECT_TRUE(s.savePending);
  EXPECT_TRUE(s.openPage);
  EXPECT_TRUE(s.signUp);
  EXPECT_FALSE(s.offline);
  EXPECT_EQ(s.userName, "ann");
  EXPECT_EQ(s.accountId, ann.id);
  EXPECT_FALSE(s.token.empty());
  EXPECT_EQ(s.lifetime, 600);
  EXPECT_EQ(s.interval, 1);
  EXPECT_EQ(s.verificationUrl, svc().baseUrl() + "/device");
  EXPECT_EQ(s.verificationLink, svc().baseUrl() + "/device?code=" + s.userCode);
  EXPECT_EQ(s.generation, 1);
  EXPECT_EQ(clock.sleeps(), 4) << "one interval of 1 s is four waits of 250 ms";
  EXPECT_EQ(polls(), 1);
  // The token works.
  EXPECT_EQ(svc().get("/account/me", s.token).status, 200);
  // No avatar: no avatar job.
  EXPECT_EQ(clock.ends("avatar"), 0);
}

TEST(LauncherSignIn, ARefusalOrAFailedStartSignsOutWithTheServicesReason) {
  freshRecord();
  {
    Clock clock;
    clock.onSleep([&](int n) {
      if (n == 1) decide("deny");
    });
    platform::startSignIn(false);
    ASSERT_TRUE(clock.waitEnds("sign-in", 1));
    const Snapshot s = snapshot(*platform::s_account);
    EXPECT_EQ(s.state, 1);
    EXPECT_EQ(s.message, "The sign-in was refused");
    EXPECT_FALSE(s.savePending);
  }
  {
    {
      // The window handles the flag of the last attempt.
      std::lock_guard<std::mutex> lock(platform::s_account->mutex);
      platform::s_account->openPage = false;
    }
    Clock clock;
    svc().control("POST", "/test/faults",
                  R"({"path":"/account/device","status":503,"body":"{\"message\":\"Down for a moment\"}"})");
    platform::startSignIn(false);
    ASSERT_TRUE(clock.waitEnds("sign-in", 1));
    const Snapshot s = snapshot(*platform::s_account);
    EXPECT_EQ(s.state, 1);
    EXPECT_EQ(s.message, "Down for a moment");
    EXPECT_FALSE(s.openPage) << "no code, no page";
    EXPECT_EQ(clock.sleeps(), 0);
  }
}

TEST(LauncherSignIn, ACodeWithALifetimeOfZeroExpiresAfterTheFirstPoll) {
  for (bool russian : {false, true}) {
    freshRecord();
    platform::s_russian = russian;
    // The service's own clock is turned back once the code is out, so it still answers pending.
    svc().control("POST", "/test/settings", R"({"deviceExpires":0,"clock":2000000000})");
    Clock clock;
    clock.onSleep([&](int n) {
      if (n == 1) svc().control("POST", "/test/settings", R"({"clock":1999999000})");
    });
    platform::startSignIn(false);
    ASSERT_TRUE(clock.waitEnds("sign-in", 1));
    const Snapshot s = snapshot(*platform::s_account);
    EXPECT_EQ(s.lifetime, 0);
    EXPECT_EQ(s.state, 1);
    EXPECT_EQ(s.message, russian ? "Код истёк — войдите снова" : "The code has expired — sign in again");
    EXPECT_EQ(polls(), 1);
  }
  platform::s_russian = false;
}

TEST(LauncherSignIn, PollsFollowTheServicesIntervalAndRideOutTrouble) {
  freshRecord();
  svc().createUser("bea");
  svc().control("POST", "/test/settings", R"({"deviceInterval":10})");
  // The first poll meets a server error, the second no answer at all; both count as pending.
  svc().control("POST", "/test/faults", R"({"path":"/account/device/token","status":502})");
  svc().control("POST", "/test/faults", R"({"path":"/account/device/token","drop":true})");
  Clock clock;
  std::vector<int> pollAt;
  clock.onSleep([&](int n) {
    if (n == 81) decide("approve", "bea");
  });
  platform::startSignIn(false);
  ASSERT_TRUE(clock.waitEnds("sign-in", 1));
  const Snapshot s = snapshot(*platform::s_account);
  EXPECT_EQ(s.interval, 10);
  EXPECT_EQ(s.state, 4) << s.message;
  EXPECT_EQ(s.userName, "bea");
  EXPECT_EQ(clock.sleeps(), 120) << "three polls, 40 waits before each";
  EXPECT_EQ(polls(), 3);
}

TEST(LauncherSignIn, ASecondStartReplacesTheFirstAndCancelEndsWithinOneWait) {
  freshRecord();
  svc().createUser("cat");
  Clock clock;
  std::mutex mutex;
  std::map<std::thread::id, int> waitsOf;
  std::thread::id first;
  clock.onSleep([&](int) {
    std::unique_lock<std::mutex> lock(mutex);
    const auto me = std::this_thread::get_id();
    const int n = ++waitsOf[me];
    if (first == std::thread::id()) {
      first = me;
      lock.unlock();
      platform::startSignIn(false);  // the player presses "Sign in" again
      return;
    }
    if (me != first && n == 2) {
      lock.unlock();
      decide("approve", "cat");
    }
  });
  platform::startSignIn(false);
  ASSERT_TRUE(clock.waitEnds("sign-in", 2));
  {
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(waitsOf[first], 1) << "the first job ends at the wait after the new start";
    EXPECT_EQ(waitsOf.size(), 2u);
  }
  const Snapshot s = snapshot(*platform::s_account);
  EXPECT_EQ(s.state, 4);
  EXPECT_EQ(s.generation, 2);
  EXPECT_EQ(s.userName, "cat");
  EXPECT_EQ(polls(), 1) << "only the second job polled";

  // Cancel during the second wait: the job ends after that wait, polls nothing, writes nothing.
  freshRecord();
  Clock cancel;
  cancel.onSleep([&](int n) {
    if (n == 2) platform::cancelSignIn();
  });
  platform::startSignIn(false);
  ASSERT_TRUE(cancel.waitEnds("sign-in", 1));
  const Snapshot c = snapshot(*platform::s_account);
  EXPECT_EQ(cancel.sleeps(), 2);
  EXPECT_EQ(c.state, 1);
  EXPECT_EQ(c.message, "");
  EXPECT_EQ(polls(), 0);
}

std::string tinyPng(int side) {
  testsupport::PngSpec spec;
  spec.width = spec.height = side;
  std::vector<std::vector<unsigned char>> rows(side, std::vector<unsigned char>(side * 4, 200));
  std::string out;
  EXPECT_TRUE(testsupport::libpngWrite(spec, rows, &out));
  return out;
}

TEST(LauncherAccountCheck, StoredSignInAgainstTheService) {
  freshRecord();
  const testsupport::TestUser dan = svc().createUser("dan");
  const std::string png = tinyPng(3);
  ASSERT_EQ(svc().put("/account/avatar", png, dan.token, "image/png").status, 200);
  const testsupport::TestUser eve = svc().createUser("eve");
  ASSERT_EQ(svc().post("/account/sign-out", "", eve.token).status, 200);
  struct Case {
    const char* what;
    std::string server, token;
    int state;
    bool revoked, offline;
    const char* user;
  } cases[] = {
      {"valid", svc().baseUrl(), dan.token, 4, false, false, "dan"},
      {"signed out elsewhere", svc().baseUrl(), eve.token, 1, true, false, ""},
      {"unknown token", svc().baseUrl(), "nonsense", 1, true, false, ""},
      {"unreachable", "http://127.0.0.1:9", dan.token, 4, false, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto flow = std::make_shared<AccountFlow>();
    flow->state = 0;
    Clock clock;
    platform::startAccountCheck(flow, c.server, c.token);
    ASSERT_TRUE(clock.waitEnds("check", 1));
    const Snapshot s = snapshot(*flow);
    EXPECT_EQ(s.state, c.state);
    EXPECT_EQ(s.revoked, c.revoked);
    EXPECT_EQ(s.offline, c.offline);
    EXPECT_EQ(s.userName, c.user);
    if (std::string(c.what) == "valid") {
      ASSERT_TRUE(clock.waitEnds("avatar", 1));
      int32_t w = 0, h = 0;
      std::vector<uint8_t> rgba;
      ASSERT_TRUE(platform::takeAvatar(*flow, &w, &h, &rgba));
      EXPECT_EQ(w, 3);
      EXPECT_EQ(h, 3);
      EXPECT_FALSE(platform::takeAvatar(*flow, &w, &h, &rgba)) << "taken once";
    }
  }
  // A sign-in started meanwhile has the last word: the check's answer is dropped.
  auto flow = std::make_shared<AccountFlow>();
  flow->state = 0;
  svc().control("POST", "/test/faults", R"({"path":"/account/me","delayMs":300})");
  Clock clock;
  platform::startAccountCheck(flow, svc().baseUrl(), "nonsense");
  {
    std::lock_guard<std::mutex> lock(flow->mutex);
    flow->state = 2;
  }
  ASSERT_TRUE(clock.waitEnds("check", 1));
  const Snapshot s = snapshot(*flow);
  EXPECT_EQ(s.state, 2);
  EXPECT_FALSE(s.revoked);
}

TEST(LauncherAvatar, OnlySafeAddressesSmallPicturesAndTheCurrentAccount) {
  freshRecord();
  const testsupport::TestUser fay = svc().createUser("fay");
  ASSERT_EQ(svc().put("/account/avatar", tinyPng(2), fay.token, "image/png").status, 200);
  online::Json me;
  ASSERT_TRUE(online::parseJson(svc().get("/account/me", fay.token).body, &me));
  const std::string avatar = me["avatar"].str();
  ASSERT_FALSE(avatar.empty());
  auto flow = std::make_shared<AccountFlow>();
  auto signedIn = [&](const std::string& id, const std::string& url) {
    std::lock_guard<std::mutex> lock(flow->mutex);
    flow->account = {id, "fay", url};
    flow->state = 4;
  };
  auto ready = [&] {
    std::lock_guard<std::mutex> lock(flow->mutex);
    return flow->avatarReady;
  };

  // Refused addresses start no fetch at all.
  for (const std::string& bad : {std::string("ftp://127.0.0.1/a.png"), std::string("file:///etc/passwd"),
                                std::string("http://example.com/a.png"),
                                std::string("http://127.0.0.1@example.com/a.png"), std::string("")}) {
    Clock clock;
    svc().control("DELETE", "/test/requests");
    signedIn(fay.id, bad);
    platform::fetchAvatar(flow, bad);
    EXPECT_EQ(clock.ends("avatar"), 0) << bad;
    EXPECT_EQ(svc().get("/health").status, 200);
    online::Json log;
    ASSERT_TRUE(online::parseJson(svc().control("GET", "/test/requests").body, &log));
    EXPECT_EQ(log.items().size(), 1u) << bad;
  }
  {
    // Over 2 MiB: dropped.
    Clock clock;
    svc().control("POST", "/test/faults",
                  "{\"path\":\"/avatars/" + fay.id + "\",\"status\":200,\"body\":\"" + std::string(3 << 20, 'x') + "\"}");
    signedIn(fay.id, avatar);
    platform::fetchAvatar(flow, avatar);
    ASSERT_TRUE(clock.waitEnds("avatar", 1));
    EXPECT_FALSE(ready());
  }
  {
    // A slow fetch for an earlier account is not shown for the next one.
    Clock clock;
    svc().control("POST", "/test/faults", "{\"path\":\"/avatars/" + fay.id + "\",\"delayMs\":300}");
    signedIn(fay.id, avatar);
    platform::fetchAvatar(flow, avatar);
    signedIn("999", "");
    ASSERT_TRUE(clock.waitEnds("avatar", 1));
    EXPECT_FALSE(ready());
  }
  {
    Clock clock;
    signedIn(fay.id, avatar);
    platform::fetchAvatar(flow, avatar);
    ASSERT_TRUE(clock.waitEnds("avatar", 1));
    EXPECT_TRUE(ready());
  }
}

TEST(LauncherWebPage, OnlyHttpsOrThisMachineIsOpened) {
  std::vector<std::string> opened;
  platform::setWebPageOpener([&](const std::string& url) { opened.push_back(url); });
  struct {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://online.example.com/device?code=AB-12", true},
      {"HTTPS://example.com", true},
      {"https://example.com:8443/releases/tag/v1.7.0", true},
      {"http://127.0.0.1:8787/device", true},
      {"http://localhost/device", true},
      {"http://[::1]:8787/device", true},
      {"http://example.com/device", false},
      {"http://127.0.0.1.example.com/device", false},
      {"http://localhost.example.com/", false},
      {"http://127.0.0.1@example.com/", false},
      {"https://user@example.com/", false},
      {"http://[::1]x/", false},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"ftp://example.com/", false},
      {"https://", false},
      {"https://example.com/a b", false},
      {"https://example.com/\n", false},
      {"--help", false},
      {"", false},
  };
  for (const auto& c : cases) {
    opened.clear();
    EXPECT_EQ(platform::webAddressAllowed(c.url), c.allowed) << c.url;
    testing::internal::CaptureStderr();
    EXPECT_EQ(platform::openWebPage(c.url), c.allowed) << c.url;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(opened.size(), c.allowed ? 1u : 0u) << c.url;
    EXPECT_EQ(err.empty(), c.allowed) << c.url;
  }
  platform::setWebPageOpener({});
}

}  // namespace

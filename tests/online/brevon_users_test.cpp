// The game's online client framework, its users and friends against the real service, and the
// platform stubs the game calls.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "online/Brevon.h"
#include "online/BrevonRecords.h"
#include "online/PlatformStubs.h"
#include "runtime/app/Runtime.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "support/files/Files.h"
#include "support/gameclient/GameClient.h"
#include "support/service/ServiceProcess.h"

namespace {

using testsupport::settle;

class Service : public ::testing::Environment {
 public:
  void SetUp() override {
    ::setenv("OSTREL_DATA", (dir.path() + "/data").c_str(), 1);
    svc = std::make_unique<testsupport::ServiceProcess>();
  }
  // Workers still waiting on the service end once it is gone.
  void TearDown() override {
    svc.reset();
    EXPECT_TRUE(testsupport::idle());
  }
  testsupport::TempDir dir;
  static std::unique_ptr<testsupport::ServiceProcess> svc;
};
std::unique_ptr<testsupport::ServiceProcess> Service::svc;
[[maybe_unused]] auto* const s_env = ::testing::AddGlobalTestEnvironment(new Service);

testsupport::ServiceProcess& svc() { return *Service::svc; }

class GameClient : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::useService(svc());
    testsupport::signOut();
  }
  void TearDown() override { EXPECT_TRUE(testsupport::idle()); }
};

template <class T>
using Held = midp::SafeReferenceCountedPointer<T>;

TEST_F(GameClient, TokenAndRequestsWithoutAnAccountFailAtOnceAndSendNothing) {
  Held<Brevon::Token> token(new Brevon::Token("a", "b"));
  EXPECT_FALSE(token->IsValid());
  EXPECT_EQ(token->GetResult(), 2);
  Held<Brevon::GetUserRequest> me(new Brevon::GetUserRequest(true));
  Held<Brevon::GetUserListRequest> friends(new Brevon::GetUserListRequest({1, 2}));
  // Decided in the constructor: no worker was started.
  EXPECT_EQ(Brevon::detail::runningWorkers(), 0);
  EXPECT_EQ(me->GetResult(), 2);
  EXPECT_FALSE(me->IsValid());
  EXPECT_EQ(me->GetBrevonID(), "");
  EXPECT_EQ(friends->GetResult(), 2);
  EXPECT_EQ(friends->Size(), 0);
  EXPECT_TRUE(testsupport::seen(svc()).items().empty()) << "nothing reaches the service";

  auto user = svc().createUser("tess");
  testsupport::signIn(user.token);
  Held<Brevon::Token> signedIn(new Brevon::Token("", ""));
  EXPECT_TRUE(signedIn->IsValid());
  EXPECT_EQ(signedIn->GetResult(), 1);
  EXPECT_EQ(signedIn->GetErrorType(), "");
}

TEST_F(GameClient, OwnAccountIsFetchedWithTheBearerToken) {
  auto user = svc().createUser("ann");
  testsupport::signIn(user.token);
  Held<Brevon::GetUserRequest> me(new Brevon::GetUserRequest(false));
  EXPECT_EQ(me->GetErrorType(), "");
  ASSERT_EQ(settle(me.unsafeGetWrappedPointer()), 1);
  EXPECT_TRUE(me->IsValid());
  EXPECT_TRUE(static_cast<Brevon::User const*>(me.unsafeGetWrappedPointer())->IsValid());
  EXPECT_EQ(me->GetBrevonID(), user.id);
  EXPECT_EQ(me->GetDisplayName(), "ann");
  EXPECT_EQ(me->GetErrorType(), "");
  const auto log = testsupport::seen(svc());
  ASSERT_EQ(log.items().size(), 1u);
  EXPECT_EQ(log[0]["method"].str(), "GET");
  EXPECT_EQ(log[0]["path"].str(), "/account/me");
  EXPECT_EQ(log[0]["headers"]["authorization"].str(), "Bearer " + user.token);
}

TEST_F(GameClient, UserByIdAndNameChangeFailInTheSameFrameWithoutTraffic) {
  testsupport::signIn(svc().createUser("bo").token);
  Held<Brevon::GetUserRequest> byId(new Brevon::GetUserRequest(int64_t{42}, true));
  Held<Brevon::PostUserRequest> rename(new Brevon::PostUserRequest("New Name"));
  EXPECT_EQ(byId->GetResult(), 2);
  EXPECT_EQ(rename->GetResult(), 2);
  EXPECT_FALSE(byId->IsValid());
  EXPECT_EQ(rename->GetBrevonID(), "");
  EXPECT_TRUE(testsupport::seen(svc()).items().empty());
}

// A refused token: mid-session (the account is signed out at the service) or never valid.
TEST_F(GameClient, RefusedTokenIsLoggedAsRevokedAndStaysStored) {
  auto user = svc().createUser("cy");
  ASSERT_EQ(svc().post("/account/sign-out", "", user.token).status / 100, 2);
  testsupport::signIn(user.token);
  testing::internal::CaptureStderr();
  Held<Brevon::GetUserRequest> me(new Brevon::GetUserRequest(true));
  EXPECT_EQ(settle(me.unsafeGetWrappedPointer()), 2);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("ostrel: онлайн: вход отозван на сайте — войдите заново в лаунчере: "), std::string::npos) << err;
  EXPECT_FALSE(me->IsValid());
  EXPECT_EQ(me->GetBrevonID(), "");
  EXPECT_EQ(port::online::token(), user.token);
  // The refused token ends the session: nothing more goes out with it.
  EXPECT_EQ(Brevon::sessionToken(), "");

  // Any other failure is the account's own line; the friends list says "друзья".
  testsupport::signIn(svc().createUser("cyd").token);
  testsupport::fault(svc(), "/account/me", testsupport::answer(503, R"({"message":"занято"})"));
  testsupport::fault(svc(), "/account/friends", testsupport::answer(401, "{}"));
  testing::internal::CaptureStderr();
  Held<Brevon::GetUserRequest> again(new Brevon::GetUserRequest(true));
  Held<Brevon::GetUserListRequest> friends(new Brevon::GetUserListRequest({}));
  EXPECT_EQ(settle(again.unsafeGetWrappedPointer()), 2);
  EXPECT_EQ(settle(friends.unsafeGetWrappedPointer()), 2);
  const std::string lines = testing::internal::GetCapturedStderr();
  EXPECT_NE(lines.find("ostrel: онлайн: аккаунт: занято\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("ostrel: онлайн: друзья: сервер ответил 401\n"), std::string::npos) << lines;
}

// A token the service refuses on any request ends the session as a sign-out does: the token
// stays stored, but the session's token is empty, a new session token is not valid and the next
// request fails at once without traffic; another sign-in starts a session again.
TEST_F(GameClient, ARefusedTokenEndsTheSessionUntilAnotherSignIn) {
  const auto user = svc().createUser("dee");
  testsupport::signIn(user.token);
  EXPECT_EQ(Brevon::sessionToken(), user.token);
  testsupport::fault(svc(), "/account/friends", testsupport::answer(401, "{}"));
  testing::internal::CaptureStderr();
  Held<Brevon::GetUserListRequest> friends(new Brevon::GetUserListRequest({}));
  EXPECT_EQ(settle(friends.unsafeGetWrappedPointer()), 2);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "ostrel: онлайн: друзья: сервер ответил 401\n");
  EXPECT_EQ(port::online::token(), user.token) << "stays stored";
  EXPECT_EQ(Brevon::sessionToken(), "");
  Held<Brevon::Token> token(new Brevon::Token("", ""));
  EXPECT_FALSE(token->IsValid());
  testsupport::seen(svc());
  Held<Brevon::GetUserListRequest> again(new Brevon::GetUserListRequest({}));
  EXPECT_EQ(settle(again.unsafeGetWrappedPointer()), 2);
  EXPECT_TRUE(testsupport::seen(svc()).items().empty()) << "nothing sent with the refused token";

  const auto other = svc().createUser("dell");
  testsupport::signIn(other.token);
  EXPECT_EQ(Brevon::sessionToken(), other.token);
  Held<Brevon::GetUserListRequest> back(new Brevon::GetUserListRequest({}));
  EXPECT_EQ(settle(back.unsafeGetWrappedPointer()), 1);
}

TEST_F(GameClient, FriendsListInTheServicesOrder) {
  auto me = svc().createUser("dana"), zed = svc().createUser("zed"), al = svc().createUser("al");
  for (auto const* f : {&zed, &al})
    ASSERT_EQ(svc().control("POST", "/test/friends", "{\"userId\":\"" + me.id + "\",\"friendId\":\"" + f->id + "\"}").status, 200);
  testsupport::signIn(me.token);
  Held<Brevon::GetUserListRequest> list(new Brevon::GetUserListRequest({7}));
  EXPECT_EQ(list->Size(), 0) << "nothing before the list is complete";
  ASSERT_EQ(settle(list.unsafeGetWrappedPointer()), 1);
  ASSERT_EQ(list->Size(), 2);
  EXPECT_EQ(list->GetBrevonUser(0)->GetDisplayName(), "al");
  EXPECT_EQ(list->GetBrevonUser(0)->GetBrevonID(), al.id);
  EXPECT_EQ(list->GetBrevonUser(1)->GetDisplayName(), "zed");
  EXPECT_TRUE(list->GetBrevonUser(1)->IsValid());
  EXPECT_EQ(list->GetBrevonUser(-1), nullptr);
  EXPECT_EQ(list->GetBrevonUser(2), nullptr);
  const auto log = testsupport::seen(svc());
  ASSERT_EQ(log.items().size(), 1u);
  EXPECT_EQ(log[0]["path"].str(), "/account/friends");
  EXPECT_EQ(log[0]["headers"]["authorization"].str(), "Bearer " + me.token);
}

// Answers of every shape: the table of what the list makes of each.
TEST_F(GameClient, FriendsAnswersOfEveryShape) {
  testsupport::signIn(svc().createUser("eve").token);
  struct Friend {
    std::string id, name;
    bool valid;
  };
  struct Case {
    const char* body;
    int result;
    std::vector<Friend> friends;
  } const cases[] = {
      {"[]", 1, {}},
      {R"([{"id":"5"}])", 1, {{"5", "", true}}},
      {R"([{"id":"","userName":"nobody"},{"userName":"x"},{"id":12,"userName":"num"}])", 1,
       {{"", "nobody", false}, {"", "x", false}, {"", "num", false}}},
      {R"([{"id":"6","userName":["a"]},"text",7])", 1, {{"6", "", true}, {"", "", false}, {"", "", false}}},
      {R"([{"id":"7","userName":"ev\u001b[2Jil\u0007\u009b1m"}])", 1, {{"7", "evil", true}}},
      {R"({"friends":[{"id":"1"}]})", 1, {}},
      {"\"hello\"", 1, {}},
      {"not json", 2, {}},
      {"[{\"id\":\"1\"", 2, {}},
  };
  for (auto const& c : cases) {
    testsupport::fault(svc(), "/account/friends", testsupport::answer(200, c.body));
    testing::internal::CaptureStderr();
    Held<Brevon::GetUserListRequest> list(new Brevon::GetUserListRequest({}));
    EXPECT_EQ(settle(list.unsafeGetWrappedPointer()), c.result) << c.body;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("друзья") != std::string::npos, c.result == 2) << c.body << ": " << err;
    ASSERT_EQ(list->Size(), static_cast<int>(c.friends.size())) << c.body;
    for (size_t i = 0; i < c.friends.size(); ++i) {
      Brevon::User* u = list->GetBrevonUser(static_cast<int>(i));
      ASSERT_NE(u, nullptr);
      EXPECT_EQ(u->GetBrevonID(), c.friends[i].id) << c.body << " #" << i;
      EXPECT_EQ(u->GetDisplayName(), c.friends[i].name) << c.body << " #" << i;
      EXPECT_EQ(u->IsValid(), c.friends[i].valid) << c.body << " #" << i;
    }
    if (c.result == 2) {
      EXPECT_EQ(list->GetBrevonUser(0), nullptr);
    }
  }
}

TEST_F(GameClient, TransportFailuresEndAsFailuresWithOneLine) {
  testsupport::signIn(svc().createUser("fay").token);
  for (const char* how : {"\"drop\":true", "\"cutBody\":true"}) {
    testsupport::fault(svc(), "/account/friends", std::string(how) + ",\"status\":200,\"body\":\"[{\\\"id\\\":\\\"1\\\"}]\"");
    testsupport::fault(svc(), "/account/me", how);
    testing::internal::CaptureStderr();
    Held<Brevon::GetUserListRequest> list(new Brevon::GetUserListRequest({}));
    Held<Brevon::GetUserRequest> me(new Brevon::GetUserRequest(true));
    EXPECT_EQ(settle(list.unsafeGetWrappedPointer()), 2) << how;
    EXPECT_EQ(settle(me.unsafeGetWrappedPointer()), 2) << how;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("ostrel: онлайн: друзья: "), std::string::npos) << how << err;
    EXPECT_NE(err.find("ostrel: онлайн: аккаунт: "), std::string::npos) << how << err;
    EXPECT_EQ(list->Size(), 0);
    EXPECT_FALSE(me->IsValid());
  }
}

// The constructor only registers and starts a thread, however slow the service.
TEST_F(GameClient, ConstructorReturnsAtOnceWhileTheServiceDelays) {
  testsupport::signIn(svc().createUser("gil").token);
  testsupport::fault(svc(), "/account/friends", "\"delayMs\":10000");
  const auto t0 = std::chrono::steady_clock::now();
  Held<Brevon::GetUserListRequest> list(new Brevon::GetUserListRequest({}));
  const auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_LT(took, std::chrono::seconds(2));
  EXPECT_EQ(list->GetResult(), 0);
  EXPECT_EQ(list->Size(), 0);
  // Released while its worker waits: the worker ends on its own records, the object is gone.
  list.reset();
  // The service has it (and holds its answer back): read the log without clearing it meanwhile.
  EXPECT_TRUE(testsupport::waitUntil([] { return svc().control("GET", "/test/requests").body != "[]"; }));
  EXPECT_EQ(testsupport::seen(svc()).items().size(), 1u);
}

TEST_F(GameClient, ReleasedWhileItsWorkerRunsAndDoneAfterwards) {
  auto me = svc().createUser("hal"), pal = svc().createUser("pal");
  svc().control("POST", "/test/friends", "{\"userId\":\"" + me.id + "\",\"friendId\":\"" + pal.id + "\"}");
  testsupport::signIn(me.token);
  testsupport::fault(svc(), "/account/friends", "\"delayMs\":200", 8);
  testsupport::fault(svc(), "/account/me", "\"delayMs\":200", 8);
  const size_t before = Brevon::detail::requests().size();
  for (int i = 0; i < 8; ++i) {
    Held<Brevon::GetUserListRequest> list(new Brevon::GetUserListRequest({}));
    Held<Brevon::GetUserRequest> user(new Brevon::GetUserRequest(true));
  }
  EXPECT_EQ(Brevon::detail::requests().size(), before) << "released requests leave no entry";
  EXPECT_TRUE(testsupport::idle());
  EXPECT_EQ(Brevon::detail::requests().size(), before);
}

// A new object at the address of a released one sees only its own fresh records.
TEST_F(GameClient, ReusedAddressGetsFreshRecords) {
  auto user = svc().createUser("ida");
  testsupport::signIn(user.token);
  constexpr size_t kSize = std::max({sizeof(Brevon::GetUserRequest), sizeof(Brevon::PostUserRequest),
                                     sizeof(Brevon::GetUserListRequest), sizeof(Brevon::Token)});
  alignas(std::max_align_t) unsigned char place[kSize];
  auto* me = new (place) Brevon::GetUserRequest(true);
  ASSERT_EQ(settle(me), 1);
  ASSERT_EQ(me->GetBrevonID(), user.id);
  me->~GetUserRequest();

  auto* rename = new (place) Brevon::PostUserRequest("x");
  EXPECT_EQ(rename->GetResult(), 2);
  EXPECT_EQ(rename->GetBrevonID(), "") << "not the id the earlier request read";
  EXPECT_FALSE(rename->IsValid());
  rename->~PostUserRequest();

  testsupport::fault(svc(), "/account/friends", "\"delayMs\":300");
  auto* list = new (place) Brevon::GetUserListRequest({});
  EXPECT_EQ(list->GetResult(), 0) << "pending from its first moment";
  EXPECT_EQ(settle(list), 1);
  list->~GetUserListRequest();

  testsupport::signOut();
  auto* token = new (place) Brevon::Token("", "");
  EXPECT_FALSE(token->IsValid());
  token->~Token();
}

TEST_F(GameClient, ObjectThatNeverRegisteredReadsAsFailedAndEmpty) {
  struct Bare : Brevon::Request {};
  struct BareUser : Brevon::User {};
  Held<Bare> bare(new Bare);
  BareUser user;
  EXPECT_EQ(bare->GetResult(), 2);
  EXPECT_EQ(bare->GetErrorType(), "");
  EXPECT_EQ(user.GetBrevonID(), "");
  EXPECT_EQ(&user.GetDisplayName(), &Brevon::detail::empty());
  EXPECT_FALSE(user.IsValid());
}

TEST(PlatformStubs, AnswerThatNothingIsThere) {
  GameCenter gc;
  gc.authenticateLocalPlayer();
  EXPECT_FALSE(gc.isGameCenterAPIAvailable());

  FBConnection::login();
  EXPECT_FALSE(FBConnection::isLoggedIn());
  EXPECT_EQ(FBConnection::GetLoginResult(), 3);
  std::vector<int64_t> ids{1, 2, 3};
  FBConnection::GetFriendIDs(ids);
  EXPECT_TRUE(ids.empty());
  EXPECT_EQ(&FBConnection::GetFriend(5), &FBConnection::GetFriend(-1));
  EXPECT_EQ(FBConnection::GetFriend(0).GetName(), "");
  EXPECT_EQ(&FBConnection::GetFriend(0).GetPicURL(), &Brevon::detail::empty());
  CleanIPSP();

  auto* orvo = orvo::OrvoSpywareManager::getInstance();
  auto* spy = SpywareManager::getInstance();
  EXPECT_EQ(orvo, orvo::OrvoSpywareManager::getInstance());
  EXPECT_EQ(spy, SpywareManager::getInstance());
  EXPECT_TRUE(orvo->isEnabled()) << "consent until the game restores the player's choice";
  EXPECT_TRUE(spy->isEnabled());
  EXPECT_EQ(orvo->getTickerCount(), 0);
  EXPECT_EQ(orvo->getTickerString(0), nullptr);
  EXPECT_EQ(orvo->getTickerURL(3), nullptr);
  EXPECT_EQ(orvo->getBannerURL(), nullptr);
  EXPECT_EQ(orvo->getBannerImage(), nullptr);
  orvo->logEvent(1), orvo->appStarted(true), orvo->showVarnel(2), orvo->MTXpause(), orvo->MTXresume();
  spy->trackNewGame(), spy->trackLevelFinished(3), spy->trackBagPickedUp(1);
  // One flag behind both managers, switched from either side.
  struct Switch {
    bool bySpyware, on;
  } const switches[] = {{true, false}, {false, true}, {false, false}, {true, true}};
  for (auto const& s : switches) {
    if (s.bySpyware) spy->setEnabled(s.on);
    else orvo->setEnabled(s.on);
    EXPECT_EQ(orvo->isEnabled(), s.on);
    EXPECT_EQ(spy->isEnabled(), s.on);
    EXPECT_EQ(orvo::s_enabled, s.on);
  }
}

}  // namespace

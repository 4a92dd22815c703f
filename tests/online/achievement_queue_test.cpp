// The achievement queue in the player folder and its sending, against the real service on this
// machine (which knows the keys of the shipped catalogue and answers 404 for others).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>


#include <cstring>
#include <map>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "online/Achievements.h"
#include "online/Json.h"
#include "support/capture/StderrCapture.h"
#include "support/files/Files.h"
#include "support/service/ServiceProcess.h"
#include "support/wait/Fifos.h"
#include "support/wait/WaitUntil.h"

namespace ach = port::achievements;
namespace online = port::online;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// The player folder and one service for the whole program; the player folder is fixed before the
// first call that reads it.
class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    player = std::make_unique<testsupport::TempDir>();
    ::setenv("OSTREL_DATA", player->path().c_str(), 1);
    service = std::make_unique<testsupport::ServiceProcess>();
  }
  void TearDown() override {
    service.reset();
    player.reset();
  }
  static std::unique_ptr<testsupport::TempDir> player;
  static std::unique_ptr<testsupport::ServiceProcess> service;
};
std::unique_ptr<testsupport::TempDir> Environment::player;
std::unique_ptr<testsupport::ServiceProcess> Environment::service;
[[maybe_unused]] auto* const s_environment = ::testing::AddGlobalTestEnvironment(new Environment);

testsupport::ServiceProcess& svc() { return *Environment::service; }

std::string be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// The game's save: counters by position (floats at 8 … 14 given as whole values) and flags.
void writeSave(const std::map<int, int32_t>& counters, const std::string& flags) {
  std::string out = be32(static_cast<uint32_t>(flags.size()));
  for (int i = 0; i < 16; ++i) {
    const int32_t v = counters.count(i) ? counters.at(i) : 0;
    if (i >= 8 && i <= 14) {
      const float f = static_cast<float>(v);
      uint32_t bits = 0;
      std::memcpy(&bits, &f, sizeof bits);
      out += be32(bits);
    } else {
      out += be32(static_cast<uint32_t>(v));
    }
  }
  ASSERT_TRUE(writeFile(Environment::player->path() + "/Documents/achievements_data", out + flags));
}

void wait() {
  ASSERT_TRUE(testsupport::waitUntil([] { return !ach::flushing(); }));
}

std::vector<ach::Item> queued() { return ach::parseQueue(readFile(ach::queuePath())); }

std::vector<std::string> keysOf(const std::vector<ach::Item>& items) {
  std::vector<std::string> out;
  for (const ach::Item& i : items) out.push_back(i.key);
  return out;
}

// The paths and bodies of the PUTs the service saw since the test began, oldest first.
std::vector<std::string> puts() {
  online::Json j;
  const auto r = svc().control("GET", "/test/requests");
  EXPECT_TRUE(online::parseJson(r.body, &j)) << r.body;
  std::vector<std::string> out;
  for (const online::Json& e : j.items())
    if (e["method"].str() == "PUT") out.push_back(e["path"].str() + " " + e["body"].str());
  return out;
}

void fault(const std::string& key, const std::string& extra) {
  const std::string body = "{\"path\":\"/games/clovent/achievements/" + key + "\",\"times\":1," + extra + "}";
  ASSERT_EQ(svc().control("POST", "/test/faults", body).status, 200) << body;
}

class AchievementQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unlink(ach::queuePath().c_str());
    ::unlink(ach::sentPath().c_str());
    ::unlink((Environment::player->path() + "/Documents/achievements_data").c_str());
    svc().control("DELETE", "/test/faults");
    ASSERT_EQ(svc().control("POST", "/test/settings", R"({"logRequests":true})").status, 200);
    svc().control("DELETE", "/test/requests");
    user = svc().createUser("u" + std::to_string(++users));
  }
  testsupport::TestUser user;
  static inline int users = 0;
};

}  // namespace

TEST_F(AchievementQueue, UnlocksAndProgressAreMergedIntoTheFileAsTheyCome) {
  EXPECT_EQ(ach::pending(), 0);
  ach::queueUnlock("wall-walker", 0);
  ach::queueProgress("bag-hunter", 5);
  ach::queueProgress("bag-hunter", 3);
  ach::queueUnlock("wall-walker", 1700000000);
  ach::queueUnlock("wall-walker", 1800000000);
  EXPECT_EQ(readFile(ach::queuePath()),
            "{\"items\":[{\"key\":\"wall-walker\",\"unlockedAt\":1700000000,\"current\":-1},"
            "{\"key\":\"bag-hunter\",\"unlockedAt\":-1,\"current\":5}]}\n");
  EXPECT_EQ(ach::pending(), 2);

  // A refused key is never queued; a corrupt file counts as empty and is rewritten.
  testsupport::StderrCapture err;
  ach::queueUnlock("../account/me", 5);
  EXPECT_NE(err.stop().find("ostrel: ачивки: ключ «../account/me» не годится"), std::string::npos);
  EXPECT_EQ(ach::pending(), 2);
  ASSERT_TRUE(writeFile(ach::queuePath(), "{\"items\":[{\"key\":"));
  EXPECT_EQ(ach::pending(), 0);
  ach::queueUnlock("first-run", -4);
  EXPECT_EQ(readFile(ach::queuePath()), "{\"items\":[{\"key\":\"first-run\",\"unlockedAt\":0,\"current\":-1}]}\n");
  EXPECT_FALSE(testsupport::readFile(ach::queuePath() + ".part").size()) << "no temporary file left";
}

TEST_F(AchievementQueue, AFlushSendsEachItemRecordsWhatWasAcceptedAndStopsAtAFailure) {
  ach::queueUnlock("first-run", 1700000000);
  ach::queueProgress("no-such-achievement", 4);
  ach::queueProgress("bag-hunter", 7);
  ach::queueUnlock("wall-walker", 0);
  ach::queueUnlock("takedown", 0);
  fault("wall-walker", R"("status":500,"body":"{\"message\":\"база занята\"}")");

  testsupport::StderrCapture err;
  ach::flushAsync(svc().baseUrl() + "/", user.token, user.name);
  wait();
  const std::string log = err.stop();
  EXPECT_EQ(puts(), (std::vector<std::string>{
                        R"(/games/clovent/achievements/first-run {"unlocked":true,"unlockedAt":"2023-11-14T22:13:20Z"})",
                        R"(/games/clovent/achievements/no-such-achievement {"current":4})",
                        R"(/games/clovent/achievements/bag-hunter {"current":7})",
                        R"(/games/clovent/achievements/wall-walker {"unlocked":true})"}));
  EXPECT_EQ(keysOf(queued()), (std::vector<std::string>{"wall-walker", "takedown"})) << "from the failure on";
  EXPECT_EQ(ach::lastError(), "база занята");
  EXPECT_NE(log.find("ostrel: ачивки: на сервере нет «no-such-achievement» — убрана из очереди\n"), std::string::npos);
  EXPECT_NE(log.find("ostrel: ачивки: не отправлены: база занята\n"), std::string::npos);
  EXPECT_EQ(log.find("не отправлены"), log.rfind("не отправлены")) << "one line";
  EXPECT_EQ(readFile(ach::sentPath()),
            "{\"account\":\"" + user.name +
                "\",\"sent\":{\"bag-hunter\":{\"unlocked\":false,\"current\":7},"
                "\"first-run\":{\"unlocked\":true,\"current\":0}}}\n");

  // The next flush sends the rest and clears the error; the service now holds all three.
  ach::flushAsync(svc().baseUrl(), user.token, user.name);
  wait();
  EXPECT_EQ(ach::pending(), 0);
  EXPECT_EQ(ach::lastError(), "");
  std::map<std::string, ach::Remote> mine{{"stale", {}}};
  std::string error = "untouched";
  ASSERT_TRUE(ach::fetchMine(svc().baseUrl(), user.token, &mine, &error));
  EXPECT_EQ(error, "untouched");
  ASSERT_EQ(mine.size(), 4u);
  EXPECT_TRUE(mine.at("first-run").unlocked);
  EXPECT_EQ(mine.at("first-run").unlockedAt, "2023-11-14T22:13:20Z");
  EXPECT_FALSE(mine.at("bag-hunter").unlocked);
  EXPECT_EQ(mine.at("bag-hunter").current, 7);
  EXPECT_TRUE(mine.at("wall-walker").unlocked && mine.at("takedown").unlocked);

  // A refused token: no map change, the service's message.
  EXPECT_FALSE(ach::fetchMine(svc().baseUrl(), "wrong", &mine, &error));
  EXPECT_EQ(error, "Sign in first");
  EXPECT_EQ(mine.size(), 4u);
  // Nothing answers: the transport's text, and the queue stays for the next time.
  ach::queueUnlock("high-climber", 0);
  ach::flushAsync("http://127.0.0.1:1", user.token, user.name);
  wait();
  EXPECT_EQ(ach::pending(), 1);
  EXPECT_FALSE(ach::lastError().empty());
  EXPECT_FALSE(ach::fetchMine("http://127.0.0.1:1", user.token, &mine, &error));
  EXPECT_EQ(error, ach::lastError());
}

TEST_F(AchievementQueue, NoServerOrTokenSendsNothing) {
  ach::queueUnlock("first-run", 0);
  ach::flushAsync(svc().baseUrl(), "", user.name);
  EXPECT_FALSE(ach::flushing());
  ach::flushAsync("", user.token, user.name);
  EXPECT_FALSE(ach::flushing());
  EXPECT_TRUE(puts().empty());
  EXPECT_EQ(ach::pending(), 1);
}

TEST_F(AchievementQueue, ARequestDuringAPassGetsOneMorePassOfTheSameWorker) {
  ach::queueUnlock("first-run", 0);
  fault("first-run", R"("delayMs":1500)");
  ach::flushAsync(svc().baseUrl(), user.token, user.name);
  // The worker is inside its first send: its snapshot holds only the first item.
  ASSERT_TRUE(testsupport::waitUntil([&] { return !puts().empty(); }));
  ASSERT_TRUE(ach::flushing());
  ach::queueProgress("bag-hunter", 2);
  ach::queueUnlock("first-run", 1700000000);  // a later known time: stays after the first send
  ach::flushAsync(svc().baseUrl(), user.token, user.name);
  wait();
  EXPECT_EQ(puts(), (std::vector<std::string>{
                      R"(/games/clovent/achievements/first-run {"unlocked":true})",
                      R"(/games/clovent/achievements/first-run {"unlocked":true,"unlockedAt":"2023-11-14T22:13:20Z"})",
                      R"(/games/clovent/achievements/bag-hunter {"current":2})"}));
  EXPECT_EQ(ach::pending(), 0);
}

// A flush asked for by another account while a pass is on its way (a sign-out and a sign-in
// meanwhile) sends what is left with that account's token, never the earlier one's.
TEST_F(AchievementQueue, AFlushForAnotherAccountDuringAPassSendsTheRestAsThatAccount) {
  const testsupport::TestUser second = svc().createUser("u" + std::to_string(++users));
  ach::queueUnlock("first-run", 0);
  fault("first-run", R"("delayMs":1500)");
  ach::flushAsync(svc().baseUrl(), user.token, user.name);
  ASSERT_TRUE(testsupport::waitUntil([&] { return !puts().empty(); }));
  ASSERT_TRUE(ach::flushing());
  ach::queueProgress("bag-hunter", 2);
  ach::flushAsync(svc().baseUrl(), second.token, second.name);
  wait();
  EXPECT_EQ(ach::pending(), 0);
  std::map<std::string, ach::Remote> firstMine, secondMine;
  ASSERT_TRUE(ach::fetchMine(svc().baseUrl(), user.token, &firstMine));
  ASSERT_TRUE(ach::fetchMine(svc().baseUrl(), second.token, &secondMine));
  EXPECT_TRUE(firstMine["first-run"].unlocked);
  EXPECT_LT(firstMine["bag-hunter"].current, 2);
  EXPECT_EQ(secondMine["bag-hunter"].current, 2);
  // The sent record is the second account's.
  EXPECT_NE(readFile(ach::sentPath()).find(second.name), std::string::npos) << readFile(ach::sentPath());
}

TEST_F(AchievementQueue, UnlocksFromThreeThreadsDuringAFlushAreAllSentOrKept) {
  const std::vector<std::string> keys = {"first-run", "rooftop-runner", "wall-walker", "high-climber", "cable-glider",
                                         "steady-feet", "low-slider",   "long-drop",   "bag-hunter",   "disarmer",
                                         "takedown",    "rival-beaten", "over-the-edge"};
  ach::queueProgress("rooftop-runner", 1);
  fault("rooftop-runner", R"("delayMs":200)");
  ach::flushAsync(svc().baseUrl(), user.token, user.name);
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&, t] {
      for (size_t i = static_cast<size_t>(t); i < keys.size(); i += 3) {
        ach::queueUnlock(keys[i], 1700000000 + static_cast<int64_t>(i));
        ach::queueProgress(keys[(i + 1) % keys.size()], static_cast<int32_t>(10 + i));
        ach::flushAsync(svc().baseUrl(), user.token, user.name);
      }
    });
  for (std::thread& t : threads) t.join();
  wait();
  ach::flushAsync(svc().baseUrl(), user.token, user.name);
  wait();
  EXPECT_EQ(ach::pending(), 0);
  std::map<std::string, ach::Remote> mine;
  ASSERT_TRUE(ach::fetchMine(svc().baseUrl(), user.token, &mine));
  for (size_t i = 0; i < keys.size(); ++i) {
    ASSERT_TRUE(mine.count(keys[i])) << keys[i];
    EXPECT_TRUE(mine.at(keys[i]).unlocked) << keys[i];
    const size_t from = (i + keys.size() - 1) % keys.size();
    EXPECT_EQ(mine.at(keys[i]).current, static_cast<int32_t>(10 + from)) << keys[i];
  }
  const ach::Sent sent = ach::parseSent(readFile(ach::sentPath()), user.name);
  EXPECT_EQ(sent.sent.size(), keys.size());
}

TEST_F(AchievementQueue, TheSaveIsQueuedWhereTheSentRecordLacksIt) {
  std::vector<ach::Entry> catalogue(5);
  const char* names[] = {"unlocked-new", "unlocked-sent", "counted", "zero", "counted-sent"};
  for (int i = 0; i < 5; ++i) {
    catalogue[i].key = names[i];
    catalogue[i].index = i;
    catalogue[i].target = 100;
  }
  catalogue[0].metric = catalogue[1].metric = "kills";
  catalogue[2].metric = "runDist";
  catalogue[3].metric = "bags";
  catalogue[4].metric = "disarms";
  ach::Entry noIndex;
  noIndex.key = "no-index";
  noIndex.metric = "deaths";
  noIndex.target = 1;
  catalogue.push_back(noIndex);
  ach::Entry badKey = noIndex;
  badKey.key = "bad key";
  catalogue.push_back(badKey);
  // kills 40, bags 0, disarms 9, deaths 3, runDist 250.
  writeSave({{1, 40}, {3, 9}, {0, 3}, {8, 250}}, std::string("\1\1\0\0\0", 5));
  const std::string sentFile = "{\"account\":\"" + user.name +
                               "\",\"sent\":{\"unlocked-sent\":{\"unlocked\":true,\"current\":1},"
                               "\"counted-sent\":{\"unlocked\":false,\"current\":9}}}\n";

  struct Case {
    const char* what;
    std::string account, sent;
    std::vector<std::string> keys;
  };
  const std::vector<Case> cases = {
      {"the account's record", user.name, sentFile, {"unlocked-new", "counted", "no-index"}},
      {"another account's record", "someone", sentFile,
       {"unlocked-new", "unlocked-sent", "counted", "counted-sent", "no-index"}},
      {"a corrupt record", user.name, sentFile.substr(0, 40),
       {"unlocked-new", "unlocked-sent", "counted", "counted-sent", "no-index"}},
      {"no account", "", sentFile, {}},
  };
  for (const Case& c : cases) {
    ::unlink(ach::queuePath().c_str());
    ASSERT_TRUE(writeFile(ach::sentPath(), c.sent));
    ach::queueFromSave(c.account, catalogue);
    EXPECT_EQ(keysOf(queued()), c.keys) << c.what;
  }
  ::unlink(ach::queuePath().c_str());
  ASSERT_TRUE(writeFile(ach::sentPath(), sentFile));
  ach::queueFromSave(user.name, catalogue);
  const std::vector<ach::Item> q = queued();
  ASSERT_EQ(q.size(), 3u);
  EXPECT_EQ(q[0].unlockedAt, 0);
  EXPECT_EQ(q[0].current, -1) << "no progress for an unlocked achievement";
  EXPECT_EQ(q[1].current, 250) << "not limited to the target";
  EXPECT_EQ(q[2].current, 3);

  // The same save again merges into what is queued; nothing new is written for nothing new.
  ach::queueFromSave(user.name, catalogue);
  EXPECT_EQ(queued().size(), 3u);
  ::unlink(ach::queuePath().c_str());
  ASSERT_TRUE(writeFile(ach::sentPath(),
                        "{\"account\":\"" + user.name +
                            "\",\"sent\":{\"unlocked-new\":{\"unlocked\":true,\"current\":0},\"unlocked-sent\":{\"unlocked\":true,\"current\":0},"
                            "\"counted\":{\"unlocked\":false,\"current\":250},\"no-index\":{\"unlocked\":false,\"current\":3}}}\n"));
  ach::queueFromSave(user.name, catalogue);
  EXPECT_EQ(keysOf(queued()), std::vector<std::string>{"counted-sent"});
  ::unlink(ach::queuePath().c_str());

  // A short save reads as none.
  writeSave({{1, 40}}, "");
  const std::string path = Environment::player->path() + "/Documents/achievements_data";
  ASSERT_TRUE(writeFile(path, readFile(path).substr(0, 60)));
  ach::queueFromSave("someone", catalogue);
  EXPECT_EQ(ach::pending(), 0);
  EXPECT_TRUE(readFile(ach::queuePath()).empty()) << "no file written";
}

// A FIFO, a device or a huge file planted at the queue, the sent record or the game's save is no
// record: nothing waits on it nor reads it whole, and the queue goes on in a file of its own.
TEST_F(AchievementQueue, WhatIsPlantedAtItsFilesIsNeitherWaitedOnNorReadWhole) {
  const std::string save = Environment::player->path() + "/Documents/achievements_data";
  const std::string names[] = {ach::queuePath(), ach::sentPath(), save};
  ASSERT_TRUE(testsupport::makeDirs(Environment::player->path() + "/Documents"));
  struct Case {
    const char* what;
    bool (*plant)(const std::string& path);
  } const cases[] = {
      {"a FIFO", [](const std::string& p) { return ::mkfifo(p.c_str(), 0600) == 0; }},
      {"a link to /dev/zero", [](const std::string& p) { return ::symlink("/dev/zero", p.c_str()) == 0; }},
      {"a sparse file of 64 GiB",
       [](const std::string& p) {
         return writeFile(p, "") && ::truncate(p.c_str(), int64_t(64) << 30) == 0;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& name : names) {
      ::unlink(name.c_str());
      ASSERT_TRUE(c.plant(name)) << name;
    }
    int before = -1, after = -1;
    EXPECT_TRUE(testsupport::returnsBesideFifos(
        [&] {
          before = ach::pending();
          ach::queueFromSave(user.name, std::vector<ach::Entry>(1));
          ach::queueUnlock("wall-walker", 1700000000);
          after = ach::pending();
        },
        {std::begin(names), std::end(names)}));
    EXPECT_EQ(before, 0);
    EXPECT_EQ(after, 1);
    EXPECT_EQ(keysOf(queued()), std::vector<std::string>{"wall-walker"});
    for (const std::string& name : names) ::unlink(name.c_str());
  }
}

TEST_F(AchievementQueue, ASentRecordOfAnotherAccountIsReplacedAtTheNextAcceptedSend) {
  ASSERT_TRUE(writeFile(ach::sentPath(), "{\"account\":\"other\",\"sent\":{\"takedown\":{\"unlocked\":true,\"current\":0}}}\n"));
  ach::queueProgress("disarmer", 3);
  ach::flushAsync(svc().baseUrl(), user.token, user.name);
  wait();
  EXPECT_EQ(readFile(ach::sentPath()),
            "{\"account\":\"" + user.name + "\",\"sent\":{\"disarmer\":{\"unlocked\":false,\"current\":3}}}\n");
}

// The save moves as one whole against the real service: two player folders on one account, the
// client or the service killed (SIGKILL) at a random step of a multi-file transfer in both
// directions; afterwards each computer holds one complete save that was written, and the next
// syncs agree.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "apple/files/Files.h"
#include "online/cloud/CloudSync.h"
#include "platform/settings/Settings.h"
#include "support/files/Files.h"
#include "support/service/ServiceProcess.h"
#include "support/child/Start.h"

namespace cloud = port::online::cloud;
namespace settings = port::platform::settings;

namespace {

using Save = std::map<std::string, std::string>;

class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    player = std::make_unique<testsupport::TempDir>();
    ::setenv("OSTREL_DATA", player->path().c_str(), 1);
    for (const char* v : {"OSTREL_SCRIPT", "OSTREL_SHOT", "OSTREL_SKIN_PREVIEWS", "OSTREL_NO_CLOUD", "OSTREL_CLOUD_SLOW"})
      ::unsetenv(v);
    testsupport::ServiceProcess::Options o;
    o.samePort = true;
    service = std::make_unique<testsupport::ServiceProcess>(o);
  }
  void TearDown() override {
    cloud::setPlayerDir("");
    service.reset();
    player.reset();
  }
  static inline std::unique_ptr<testsupport::TempDir> player;
  static inline std::unique_ptr<testsupport::ServiceProcess> service;
};

[[maybe_unused]] auto* const s_environment = ::testing::AddGlobalTestEnvironment(new Environment);

testsupport::ServiceProcess& svc() { return *Environment::service; }

// Everything in a Documents folder, subfolders and leftovers included, so a stray file shows.
Save contents(const std::string& documents) {
  Save out;
  for (const std::string& name : port::files::list(documents)) {
    if (name == "." || name == "..") continue;
    struct stat st{};
    const std::string full = documents + "/" + name;
    if (::stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) out[name + "/"] = "(folder)";
    else out[name] = testsupport::readFile(full);
  }
  return out;
}

std::string describe(const Save& s) {
  std::string out;
  for (const auto& [name, bytes] : s) out += name + "=" + bytes + " ";
  return out;
}

// What the child does at its chosen step: end itself, or end the service and go on.
enum class Kill { client, service };
int s_stepsLeft = 0;
Kill s_kill = Kill::client;
pid_t s_servicePid = -1;
bool s_serviceKilled = false;

void atStep(const char*) {
  if (--s_stepsLeft != 0) return;
  if (s_kill == Kill::client) ::raise(SIGKILL);
  ::kill(s_servicePid, SIGKILL);
  s_serviceKilled = true;
}

class WholeSave : public ::testing::Test {
 protected:
  void SetUp() override {
    user_ = svc().createUser("whole");
    settings::set("online_server", svc().baseUrl());
    settings::set("online_token", user_.token);
    settings::set("online_token_server", svc().baseUrl());
    settings::set("online_user", user_.name);
    svc().control("POST", "/test/settings", R"({"maxFileBytes":1048576,"logRequests":false})");
    cloud::capture();
  }
  void TearDown() override {
    cloud::setTransferPoint(nullptr);
    cloud::setPlayerDir("");
  }

  // Version v of the save: four or five files, each naming the version, all edited at one time.
  Save write(const testsupport::TempDir& computer, int v) {
    const std::string documents = computer.path() + "/Documents";
    for (const auto& [name, bytes] : contents(documents)) ::unlink((documents + "/" + name).c_str());
    Save save;
    std::vector<std::string> names{"LevelProgress", "achievements_data", "Ghost1", "Ghost2"};
    if (v % 2 == 0) names.push_back("Ghost3");
    for (const std::string& name : names) {
      save[name] = name + " v" + std::to_string(v) + std::string(static_cast<size_t>(v % 7) * 13, '.');
      testsupport::writeFile(documents + "/" + name, save[name]);
      const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(1700000000 + v), 0}};
      ::utimensat(AT_FDCWD, (documents + "/" + name).c_str(), times, 0);
    }
    written_.push_back(save);
    return save;
  }

  bool sync(const testsupport::TempDir& computer) {
    cloud::setPlayerDir(computer.path());
    cloud::Outcome o;
    const bool ok = cloud::syncSave(cloud::Newer, &o);
    EXPECT_TRUE(ok) << o.error;
    return ok;
  }

  // One sync in a child process that is killed, or kills the service, at its step-th step; true
  // when the kill came.
  bool syncKilled(const testsupport::TempDir& computer, int step, Kill kill) {
    s_stepsLeft = step;
    s_kill = kill;
    s_servicePid = svc().pid();
    s_serviceKilled = false;
    std::fflush(nullptr);
    const pid_t child = testsupport::forkChild();
    if (child == 0) {
      cloud::setPlayerDir(computer.path());
      cloud::setTransferPoint(&atStep);
      cloud::Outcome o;
      cloud::syncSave(cloud::Newer, &o);
      ::_exit(s_serviceKilled ? 3 : 0);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3) {
      svc().kill();
      svc().start();
      return true;
    }
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

  // The account's save as another computer would read it now.
  Save account() {
    cloud::FileMap files;
    int64_t revision = 0, limit = 0;
    std::string created, error;
    Save out;
    EXPECT_TRUE(cloud::listRemote("save", &files, &revision, &created, &limit, &error)) << error;
    for (const auto& [path, e] : files) EXPECT_TRUE(cloud::fetchFile("save", path, &out[path], &error)) << error;
    return out;
  }

  testsupport::TestUser user_;
  testsupport::TempDir a_, b_;
  std::vector<Save> written_;
};

TEST_F(WholeSave, KillsInBothDirectionsLeaveOneWrittenSaveAndTheNextSyncsAgree) {
  std::mt19937 random(5);
  write(a_, 0);
  ASSERT_TRUE(sync(a_));
  ASSERT_TRUE(sync(b_));
  ASSERT_EQ(contents(a_.path() + "/Documents"), contents(b_.path() + "/Documents"));
  // Each round: one computer writes and sends, killed at a random step, and sends again; the
  // other fetches, killed at a random step, and fetches again. The client and the service are
  // each killed at least 20 times in each direction.
  constexpr int kRounds = 40;
  int kills[2][2] = {};  // [upload, download][client, service]
  for (int round = 1; round <= kRounds; ++round) {
    const testsupport::TempDir& writer = round % 2 ? a_ : b_;
    const testsupport::TempDir& reader = round % 2 ? b_ : a_;
    const std::string docsWriter = writer.path() + "/Documents", docsReader = reader.path() + "/Documents";
    const Kill up = (round / 2) % 2 ? Kill::service : Kill::client;
    const Kill down = (round / 4) % 2 ? Kill::service : Kill::client;
    const Save wrote = write(writer, round);
    // Four or five files move each way, a step each, then the commit or the swap and its end.
    kills[0][up == Kill::service] += syncKilled(writer, std::uniform_int_distribution<int>(1, 6)(random), up);
    ASSERT_EQ(contents(docsWriter), wrote) << "round " << round;
    const Save sent = account();
    ASSERT_TRUE(sent == wrote || sent == written_[written_.size() - 2]) << "round " << round << ": " << describe(sent);
    ASSERT_TRUE(sync(writer));
    ASSERT_EQ(account(), wrote) << "round " << round;

    kills[1][down == Kill::service] += syncKilled(reader, std::uniform_int_distribution<int>(1, 6)(random), down);
    const Save got = contents(docsReader);
    ASSERT_TRUE(got == wrote || got == written_[written_.size() - 2]) << "round " << round << ": " << describe(got);
    ASSERT_TRUE(sync(reader));
    ASSERT_EQ(contents(docsReader), wrote) << "round " << round;
    ASSERT_EQ(contents(docsWriter), wrote) << "round " << round;
  }
  for (auto& direction : kills)
    for (int n : direction) EXPECT_GE(n, 20);
  // Nothing of the staging is left beside either save.
  for (const auto* computer : {&a_, &b_})
    for (const std::string& name : port::files::list(computer->path()))
      EXPECT_EQ(name.rfind("Documents.", 0), std::string::npos) << name;
}

}  // namespace

// Writes made while a sync runs, against the real service with its transfers slowed: a second
// writer standing in for the game changes and adds save files during a download and during an
// upload; afterwards every file it wrote is in Documents or in a backup, and the next syncs agree.
// Also the record of what the account holds: a same-second same-size rewrite, and a service whose
// clock runs behind.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "apple/files/Files.h"
#include "online/Cloud.h"
#include "online/cloud/CloudSync.h"
#include "support/cloudplayer/PlayerService.h"
#include "support/cloudplayer/TransferWriter.h"
#include "support/files/Files.h"
#include "support/service/ServiceProcess.h"
#include "support/child/Start.h"

namespace cloud = port::online::cloud;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

[[maybe_unused]] auto* const s_environment =
    ::testing::AddGlobalTestEnvironment(new testsupport::PlayerServiceEnvironment);

testsupport::ServiceProcess& svc() { return testsupport::playerService(); }

using Files = std::map<std::string, std::string>;

// The plain files of a folder, by name.
Files filesIn(const std::string& folder) {
  Files out;
  for (const std::string& name : port::files::list(folder)) {
    struct stat st {};
    if (::lstat((folder + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
      out[name] = readFile(folder + "/" + name);
  }
  return out;
}

// The save files a sync compares (what keepSave takes).
Files saveIn(const std::string& folder) {
  Files out;
  for (const auto& [name, bytes] : filesIn(folder))
    if (cloud::keepSave(name)) out[name] = bytes;
  return out;
}

// The game's way of saving: a temporary file renamed over the old one.
void gameWrites(const std::string& path, const std::string& bytes) {
  ASSERT_TRUE(writeFile(path + ".tmp", bytes));
  ASSERT_EQ(::rename((path + ".tmp").c_str(), path.c_str()), 0);
}

using Writer = testsupport::TransferWriter;

class SaveWrites : public ::testing::Test {
 protected:
  void SetUp() override {
    static int users = 0;
    user_ = svc().createUser("writes" + std::to_string(++users));
    testsupport::signInCloud(svc(), user_);
    cloud::capture();
    svc().control("DELETE", "/test/faults");
    svc().control("POST", "/test/settings", R"({"maxFileBytes":1048576,"logRequests":false,"clock":null})");
  }
  void TearDown() override {
    cloud::setTransferPoint(nullptr);
    cloud::releaseSave();
    svc().control("DELETE", "/test/faults");
    svc().control("POST", "/test/settings", R"({"clock":null})");
    cloud::setPlayerDir("");
  }

  bool sync(const testsupport::TempDir& computer, cloud::Outcome* o) {
    cloud::setPlayerDir(computer.path());
    return cloud::syncSave(cloud::Newer, o);
  }
  void syncOk(const testsupport::TempDir& computer) {
    cloud::Outcome o;
    ASSERT_TRUE(sync(computer, &o)) << o.error;
  }
  // Each request of that method on the save's files answered after delayMs.
  void slow(const std::string& method, int delayMs) {
    const std::string body = "{\"method\":\"" + method +
                             "\",\"path\":\"/games/clovent/storage/save/file\",\"times\":-1," +
                             "\"delayMs\":" + std::to_string(delayMs) + "}";
    ASSERT_EQ(svc().control("POST", "/test/faults", body).status, 200) << body;
  }
  // One sync of computer with the writer running beside it.
  bool syncWithWriter(const testsupport::TempDir& computer, Writer& w, cloud::Outcome* o) {
    return w.beside([&] { return sync(computer, o); });
  }
  // Every file written is in Documents or in one of the backups with the bytes written.
  void expectKept(const testsupport::TempDir& computer, const Files& written, const std::string& name) {
    std::vector<Files> places{filesIn(computer / "Documents")};
    for (const std::string& b : port::files::list(computer / "backups"))
      places.push_back(filesIn(computer / ("backups/" + b)));
    for (const auto& [file, bytes] : written) {
      bool found = false;
      for (const Files& place : places) found = found || (place.count(file) && place.at(file) == bytes);
      EXPECT_TRUE(found) << name << ": " << file << " lost";
    }
  }

  testsupport::TestUser user_;
  testsupport::TempDir a_, b_;
};

// A downloads B's newer save, every file fetched slowly; the writer saves on A meanwhile. A save
// file written before the last look stops the swap (nothing of Documents is replaced), one
// written after it leaves the old save whole in a backup, other files are carried anew; in
// each case the next syncs of A and B agree.
TEST_F(SaveWrites, WritesDuringASlowedDownloadAreKeptAndTheNextSyncsAgree) {
  const struct {
    const char* name;
    const char* startAt;  // the writer starts here
    const char* waitAt;   // the transfer waits here for the writer
    Files writes;         // what the writer saves into A's Documents
    bool swapped;         // the account's save is in A's Documents after the sync
  } cases[] = {
      {"a new ghost", "fetch", "swap", {{"Ghost9", "a run while it loads"}}, false},
      {"an unchanged ghost saved again", "fetch", "swap", {{"Ghost1", "A's ghost, saved again"}}, false},
      {"a file that does not travel", "fetch", "swap", {{"pendingChallenges", "the game's"}}, true},
      {"a ghost after the last look", "relisted", "relisted", {{"Ghost9", "a run just now"}}, true},
  };
  for (const auto& c : cases) {
    testsupport::TempDir a, b;
    ASSERT_TRUE(writeFile(b / "Documents/LevelProgress", "one"));
    ASSERT_TRUE(writeFile(b / "Documents/Ghost1", "A's ghost"));
    ASSERT_NO_FATAL_FAILURE(syncOk(b));
    ASSERT_NO_FATAL_FAILURE(syncOk(a));
    ASSERT_TRUE(writeFile(b / "Documents/LevelProgress", "two"));
    ASSERT_TRUE(writeFile(b / "Documents/Ghost2", "B's ghost"));
    ASSERT_NO_FATAL_FAILURE(syncOk(b));

    ASSERT_NO_FATAL_FAILURE(slow("GET", 300));
    Writer w;
    w.startAt = c.startAt;
    w.waitAt = c.waitAt;
    w.writes = [&] {
      for (const auto& [file, bytes] : c.writes) gameWrites(a / ("Documents/" + file), bytes);
    };
    cloud::Outcome o;
    const bool ok = syncWithWriter(a, w, &o);
    svc().control("DELETE", "/test/faults");
    EXPECT_EQ(ok, c.swapped) << c.name << ": " << o.error;
    if (!ok) {
      EXPECT_NE(o.error.find("сохранение менялось во время загрузки"), std::string::npos)
          << c.name << ": " << o.error;
      for (const auto& [file, bytes] : c.writes)
        EXPECT_EQ(readFile(a / ("Documents/" + file)), bytes) << c.name;
    } else {
      EXPECT_EQ(readFile(a / "Documents/LevelProgress"), "two") << c.name;
    }
    expectKept(a, c.writes, c.name);

    ASSERT_NO_FATAL_FAILURE(syncOk(a));
    ASSERT_NO_FATAL_FAILURE(syncOk(b));
    EXPECT_EQ(saveIn(a / "Documents"), saveIn(b / "Documents")) << c.name;
    if (!c.swapped) {
      // The writer's save is the newer one and went to the account; B's is in A's backup.
      for (const auto& [file, bytes] : c.writes)
        EXPECT_EQ(readFile(b / ("Documents/" + file)), bytes) << c.name;
    }
    expectKept(a, c.writes, c.name);
  }
}

// A sends its save, every file sent slowly; the writer changes a file already sent, alone or
// with a new one. The account keeps the save as sent, the record says so, and the next sync
// sends the writer's files instead of fetching the old ones over them.
TEST_F(SaveWrites, WritesDuringASlowedUploadAreSentByTheNextSync) {
  const Files cases[] = {{{"Ghost1", "third, after it was sent"}},
                         {{"Ghost1", "third, after it was sent"}, {"Ghost9", "a new run"}}};
  for (const Files& written : cases) {
    const std::string name = std::to_string(written.size()) + " written";
    testsupport::TempDir a, b;
    ASSERT_TRUE(writeFile(a / "Documents/LevelProgress", "one"));
    ASSERT_TRUE(writeFile(a / "Documents/Ghost1", "first"));
    ASSERT_NO_FATAL_FAILURE(syncOk(a));
    ASSERT_NO_FATAL_FAILURE(syncOk(b));
    ASSERT_TRUE(writeFile(a / "Documents/Ghost1", "second"));
    ASSERT_TRUE(writeFile(a / "Documents/LevelProgress", "two"));
    ASSERT_NO_FATAL_FAILURE(slow("PUT", 300));
    Writer w;
    w.startAt = "put";  // Ghost1's, read and on its way
    w.waitAt = "commit";
    w.writes = [&] {
      for (const auto& [file, bytes] : written) gameWrites(a / ("Documents/" + file), bytes);
    };
    cloud::Outcome o;
    ASSERT_TRUE(syncWithWriter(a, w, &o)) << name << ": " << o.error;
    svc().control("DELETE", "/test/faults");
    EXPECT_EQ(svc().get("/games/clovent/storage/save/file?path=Ghost1", user_.token).body, "second") << name;
    expectKept(a, written, name);

    for (int round = 0; round < 2; ++round) {
      ASSERT_NO_FATAL_FAILURE(syncOk(a));
      ASSERT_NO_FATAL_FAILURE(syncOk(b));
    }
    Files expected = written;
    expected["LevelProgress"] = "two";
    EXPECT_EQ(saveIn(a / "Documents"), expected) << name;
    EXPECT_EQ(saveIn(b / "Documents"), expected) << name;
  }
}

// The game's start during a slowed download: the step gives way before the swap, Documents
// stays as the game opens it, and once the game is over the next sync brings the account's save.
TEST_F(SaveWrites, AGameStartedDuringADownloadKeepsItsSave) {
  ASSERT_TRUE(writeFile(b_ / "Documents/LevelProgress", "B's"));
  ASSERT_NO_FATAL_FAILURE(syncOk(b_));
  ASSERT_TRUE(writeFile(a_ / "Documents/Options", "A's, no progress"));
  ASSERT_NO_FATAL_FAILURE(slow("GET", 300));
  Writer w;
  w.startAt = "fetch";
  w.waitAt = "swap";
  w.writes = [] { cloud::holdSave(); };
  cloud::Outcome o;
  EXPECT_FALSE(syncWithWriter(a_, w, &o));
  svc().control("DELETE", "/test/faults");
  EXPECT_NE(o.error.find("игра уже идёт"), std::string::npos) << o.error;
  EXPECT_EQ(filesIn(a_ / "Documents"), (Files{{"Options", "A's, no progress"}}));
  // The copy the step made for a replacement that did not happen goes with it.
  for (const std::string& b : port::files::list(a_ / "backups"))
    if (b != "." && b != "..") ADD_FAILURE() << "left " << b;
  cloud::releaseSave();
  ASSERT_NO_FATAL_FAILURE(syncOk(a_));
  EXPECT_EQ(filesIn(a_ / "Documents"), (Files{{"LevelProgress", "B's"}}));
}

// A game in another process of that player folder, holding the save from its start until end().
class GameElsewhere {
 public:
  explicit GameElsewhere(const testsupport::TempDir& computer) {
    int held[2];
    if (::pipe(held) != 0 || ::pipe(release_) != 0) throw std::runtime_error("no pipe");
    std::fflush(nullptr);
    pid_ = testsupport::forkChild();
    if (pid_ == 0) {
      cloud::setPlayerDir(computer.path());
      ::close(release_[1]);
      cloud::holdSave();
      char c = 1;
      if (::write(held[1], &c, 1) != 1 || ::read(release_[0], &c, 1) < 0) ::_exit(1);
      ::_exit(0);
    }
    char c = 0;
    const bool started = ::read(held[0], &c, 1) == 1;
    ::close(held[0]);
    ::close(held[1]);
    if (!started) throw std::runtime_error("the game did not start");
  }
  ~GameElsewhere() { end(); }
  void end() {
    if (pid_ <= 0) return;
    const char c = 0;
    ::close(release_[0]);
    if (::write(release_[1], &c, 1) != 1) ::kill(pid_, SIGKILL);
    ::close(release_[1]);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int release_[2] = {-1, -1};
};

// A game running in another process of the same player folder (a launcher's game while the
// console sync runs): the download gives way before the swap, and Documents stays as it is.
TEST_F(SaveWrites, AGameInAnotherProcessKeepsItsSave) {
  ASSERT_TRUE(writeFile(b_ / "Documents/LevelProgress", "B's"));
  ASSERT_NO_FATAL_FAILURE(syncOk(b_));
  ASSERT_TRUE(writeFile(a_ / "Documents/Options", "A's, no progress"));
  GameElsewhere game(a_);
  cloud::Outcome o;
  EXPECT_FALSE(sync(a_, &o));
  EXPECT_NE(o.error.find("игра уже идёт"), std::string::npos) << o.error;
  EXPECT_EQ(filesIn(a_ / "Documents"), (Files{{"Options", "A's, no progress"}}));
  game.end();
  ASSERT_NO_FATAL_FAILURE(syncOk(a_));
  EXPECT_EQ(filesIn(a_ / "Documents"), (Files{{"LevelProgress", "B's"}}));
}

// A save moved aside by a swap that was killed halfway, while a game of another process already
// plays in a new Documents: that Documents is not moved away under the game; once the game is
// over, the save comes back and the game's file is kept in a backup.
TEST_F(SaveWrites, AKilledSwapIsNotUndoneUnderAGameOfAnotherProcess) {
  ASSERT_TRUE(writeFile(a_ / "Documents/LevelProgress", "whole"));
  ASSERT_TRUE(writeFile(a_ / "Documents/Ghost1", "whole"));
  ASSERT_NO_FATAL_FAILURE(syncOk(a_));
  ASSERT_EQ(svc().put("/games/clovent/storage/save/file?path=LevelProgress", "the account's", user_.token,
                      "application/octet-stream")
                .status,
            200);
  std::fflush(nullptr);
  const pid_t killed = testsupport::forkChild();
  if (killed == 0) {
    cloud::setExchangeSwap(false);
    cloud::setTransferPoint([](const char* where) {
      if (std::string(where) == "swap-halfway") ::raise(SIGKILL);
    });
    cloud::Outcome o;
    sync(a_, &o);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(killed, &status, 0), killed);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_TRUE(writeFile(a_ / "Documents/LevelProgress", "a fresh game"));
  GameElsewhere game(a_);
  cloud::Outcome o;
  EXPECT_FALSE(sync(a_, &o));
  EXPECT_EQ(filesIn(a_ / "Documents"), (Files{{"LevelProgress", "a fresh game"}}));
  game.end();
  ASSERT_NO_FATAL_FAILURE(syncOk(a_));
  EXPECT_EQ(filesIn(a_ / "Documents"), (Files{{"Ghost1", "whole"}, {"LevelProgress", "the account's"}}));
  expectKept(a_, {{"LevelProgress", "a fresh game"}}, "the game's");
}

void setTime(const std::string& path, int64_t seconds, long nanoseconds) {
  const timespec times[2] = {{static_cast<time_t>(seconds), nanoseconds},
                             {static_cast<time_t>(seconds), nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// A rewrite of the same length within the second the record holds is seen and sent, for the
// save and for the buckets of the shared engine, also where the file system keeps whole seconds.
TEST_F(SaveWrites, ASameSecondSameSizeRewriteIsSent) {
  const int64_t second = ::time(nullptr) - 10;
  const struct {
    const char* bucket;
    std::string file;
    std::function<bool(const testsupport::TempDir&)> sync;
  } cases[] = {
      {"save", "Documents/LevelProgress",
       [this](const testsupport::TempDir& c) {
         cloud::Outcome o;
         return sync(c, &o);
       }},
      {"levels", "levels/lvl/level.json",
       [](const testsupport::TempDir& c) {
         cloud::setPlayerDir(c.path());
         cloud::Outcome o;
         return cloud::syncFiles("levels", c / "levels", cloud::keepLevel, false, &o);
       }},
  };
  // On a file system with whole-second times both writes have the same time; one in the second
  // of the scan that records it (here: a time ahead of the clock) may be rewritten after it.
  const struct {
    int64_t second;
    long first, rewritten;
  } times[] = {{second, 100000000, 600000000}, {::time(nullptr) + 3600, 0, 0}};
  for (const auto& t : times)
    for (const auto& c : cases) {
      const std::string bytes = std::to_string(t.rewritten) + c.bucket;
      ASSERT_TRUE(writeFile(a_ / c.file, std::string(bytes.size(), '1')));
      ASSERT_NO_FATAL_FAILURE(setTime(a_ / c.file, t.second, t.first));
      ASSERT_TRUE(c.sync(a_)) << c.bucket;
      ASSERT_TRUE(writeFile(a_ / c.file, bytes));
      ASSERT_NO_FATAL_FAILURE(setTime(a_ / c.file, t.second, t.rewritten));
      ASSERT_TRUE(c.sync(a_)) << c.bucket;
      ASSERT_TRUE(c.sync(b_)) << c.bucket;
      EXPECT_EQ(readFile(b_ / c.file), bytes) << c.bucket << " " << t.second;
    }
}

// A service whose clock is an hour or two days behind keeps the times of the edits: the later
// edit wins. A time more than a day ahead of this computer's clock is sent as its now.
TEST_F(SaveWrites, AServiceClockBehindKeepsTheLaterEdit) {
  // An hour behind, and two days behind (a self-hosted service started with a stale clock).
  for (const int64_t behind : {int64_t{3600}, int64_t{2 * 86400}}) {
    SCOPED_TRACE(behind);
    testsupport::TempDir a, b;
    const int64_t now = ::time(nullptr);
    svc().control("POST", "/test/settings", R"({"clock":null})");
    ASSERT_TRUE(writeFile(a / "Documents/LevelProgress", "base"));
    ASSERT_NO_FATAL_FAILURE(syncOk(a));
    ASSERT_NO_FATAL_FAILURE(syncOk(b));
    ASSERT_EQ(
        svc().control("POST", "/test/settings", "{\"clock\":" + std::to_string(now - behind) + "}").status,
        200);
    ASSERT_TRUE(writeFile(b / "Documents/LevelProgress", "B, earlier"));
    ASSERT_NO_FATAL_FAILURE(setTime(b / "Documents/LevelProgress", now - 600, 0));
    ASSERT_TRUE(writeFile(a / "Documents/LevelProgress", "A, later"));
    ASSERT_NO_FATAL_FAILURE(setTime(a / "Documents/LevelProgress", now - 60, 0));
    ASSERT_NO_FATAL_FAILURE(syncOk(a));
    cloud::Outcome o;
    ASSERT_TRUE(sync(b, &o)) << o.error;
    EXPECT_TRUE(o.conflict);
    EXPECT_FALSE(o.keptHere);
    EXPECT_EQ(readFile(b / "Documents/LevelProgress"), "A, later");
    EXPECT_EQ(readFile(o.backup + "/LevelProgress"), "B, earlier");
  }

  // A time far ahead of this computer's clock is sent as now; the service keeps what it is sent.
  const int64_t now = ::time(nullptr);
  const int64_t sent[] = {now + 86400 - 5, now + 86401 + 5};
  for (const int64_t t : sent) {
    int64_t revision = 0;
    std::string error;
    ASSERT_TRUE(cloud::putFile("levels", "lvl/f", "x", &revision, &error, nullptr, t)) << error;
    const int64_t after = ::time(nullptr);
    cloud::FileMap listed;
    int64_t limit = 0;
    std::string created;
    ASSERT_TRUE(cloud::listRemote("levels", &listed, &revision, &created, &limit, &error)) << error;
    if (t < now + 86400) {
      EXPECT_EQ(listed.at("lvl/f").time, t);
    } else {
      EXPECT_GE(listed.at("lvl/f").time, now);
      EXPECT_LE(listed.at("lvl/f").time, after);
    }
  }
}

}  // namespace

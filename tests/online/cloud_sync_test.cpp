// Cloud sync control and the save, settings and level steps against the real service: two player
// folders ("computer A" and "computer B") on one account.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <utility>

#include "apple/files/Files.h"
#include "online/Json.h"
#include "online/cloud/CloudSync.h"
#include "platform/settings/Settings.h"
#include "support/capture/StderrCapture.h"
#include "support/files/Files.h"
#include "support/cloudplayer/PlayerService.h"
#include "support/service/ServiceProcess.h"
#include "support/wait/WaitUntil.h"
#include "support/child/Start.h"

namespace cloud = port::online::cloud;
namespace settings = port::platform::settings;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

[[maybe_unused]] auto* const s_environment =
    ::testing::AddGlobalTestEnvironment(new testsupport::PlayerServiceEnvironment);

testsupport::ServiceProcess& svc() { return testsupport::playerService(); }

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

void setTime(const std::string& path, int64_t t) {
  const timespec times[2] = {{static_cast<time_t>(t), 0}, {static_cast<time_t>(t), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

std::vector<std::string> backups(const testsupport::TempDir& computer) {
  std::vector<std::string> out;
  for (const std::string& n : port::files::list(computer.path() + "/backups"))
    if (n != "." && n != "..") out.push_back(n);
  std::sort(out.begin(), out.end());
  return out;
}

class CloudSync : public ::testing::Test {
 protected:
  void SetUp() override {
    static int users = 0;
    user_ = svc().createUser("sync" + std::to_string(++users));
    testsupport::signInCloud(svc(), user_);
    settings::erase("cloud_sync");
    cloud::s_prefsChanged = false;
    cloud::capture();
    svc().control("DELETE", "/test/faults");
    svc().control("POST", "/test/settings", R"({"maxFileBytes":1048576,"logRequests":true})");
    use(a_);
  }
  void TearDown() override {
    ASSERT_TRUE(testsupport::waitUntil([] { return !cloud::busy(); }));
    svc().control("DELETE", "/test/faults");
    cloud::setPlayerDir("");
  }
  void use(const testsupport::TempDir& computer) { cloud::setPlayerDir(computer.path()); }
  bool save(const testsupport::TempDir& computer, cloud::Choice choice, cloud::Outcome* o) {
    use(computer);
    return cloud::syncSave(choice, o);
  }
  // The account's save a case starts from: these files (name, bytes) in this computer's Documents,
  // sent by the step.
  void sendFromA(std::initializer_list<std::pair<const char*, const char*>> files) {
    for (auto const& [name, bytes] : files) ASSERT_TRUE(writeFile(a_ / ("Documents/" + std::string(name)), bytes));
    cloud::Outcome o;
    ASSERT_TRUE(save(a_, cloud::Newer, &o)) << o.error;
  }
  void put(const std::string& bucket, const std::string& path, const std::string& body) {
    ASSERT_EQ(svc().put("/games/clovent/storage/" + bucket + "/file?path=" + path, body, user_.token,
                        "application/octet-stream")
                  .status,
              200);
  }
  void fault(const std::string& method, const std::string& path, const std::string& extra) {
    const std::string body = "{\"method\":\"" + method + "\",\"path\":\"" + path + "\",\"times\":1," + extra + "}";
    ASSERT_EQ(svc().control("POST", "/test/faults", body).status, 200) << body;
  }

  testsupport::TestUser user_;
  testsupport::TempDir a_, b_;
};

TEST(CloudAllowed, SwitchesTokenAndVariables) {
  settings::set("online_server", "http://127.0.0.1:1");
  settings::set("online_token_server", "http://127.0.0.1:1");
  const struct {
    const char* variable;  // set to the empty value; nullptr: none
    const char* cloudSync;  // nullptr: absent
    bool token, allowed;
  } cases[] = {
      {nullptr, nullptr, true, true},         {nullptr, "1", true, true},
      {nullptr, "", true, true},              {nullptr, "no", true, true},
      {nullptr, "0", true, false},            {nullptr, nullptr, false, false},
      {"OSTREL_SCRIPT", nullptr, true, false}, {"OSTREL_SHOT", nullptr, true, false},
      {"OSTREL_SKIN_PREVIEWS", nullptr, true, false}, {"OSTREL_NO_CLOUD", nullptr, true, false},
  };
  for (const auto& c : cases) {
    if (c.variable) ::setenv(c.variable, "", 1);
    if (c.cloudSync) settings::set("cloud_sync", c.cloudSync);
    else settings::erase("cloud_sync");
    settings::set("online_token", c.token ? "t" : "");
    EXPECT_EQ(cloud::allowed(), c.allowed) << (c.variable ? c.variable : "-") << " " << (c.cloudSync ? c.cloudSync : "-");
    if (c.variable) ::unsetenv(c.variable);
  }
  settings::erase("cloud_sync");
  cloud::setEnabled(false);
  EXPECT_EQ(settings::get("cloud_sync", ""), "0");
  EXPECT_FALSE(cloud::enabled());
  cloud::setEnabled(true);
  EXPECT_TRUE(cloud::enabled());
  cloud::setSkinsEnabled(false);
  EXPECT_FALSE(cloud::skinsActive());
  cloud::setSkinsEnabled(true);
  EXPECT_TRUE(cloud::skinsActive());
}

TEST_F(CloudSync, UnsyncedMarkerLife) {
  ::setenv("OSTREL_NO_CLOUD", "", 1);
  cloud::markPlaying();
  EXPECT_FALSE(exists(cloud::unsyncedPath()));
  ASSERT_TRUE(writeFile(cloud::unsyncedPath(), "1\n"));
  EXPECT_FALSE(cloud::interrupted());
  ::unsetenv("OSTREL_NO_CLOUD");
  EXPECT_TRUE(cloud::interrupted());
  ::unlink(cloud::unsyncedPath().c_str());
  cloud::markPlaying();
  EXPECT_TRUE(std::regex_match(readFile(cloud::unsyncedPath()), std::regex("[0-9]+\n")));
  EXPECT_TRUE(cloud::interrupted());
  // A launcher's first sync skips the save and keeps the mark.
  cloud::startSync(true, false, false);
  ASSERT_TRUE(testsupport::waitUntil([] { return !cloud::busy(); }));
  EXPECT_EQ(cloud::status().rfind("Сохранение ждёт кнопки «Синхронизировать»: прошлая игра закрылась, не отправив его.", 0), 0u)
      << cloud::status();
  EXPECT_TRUE(cloud::interrupted());
  // A failed step keeps it too.
  fault("GET", "/games/clovent/storage/levels", R"("status":500)");
  cloud::syncNow(false);
  EXPECT_TRUE(cloud::interrupted());
  EXPECT_NE(cloud::status().find(" Levels are not synced: сервер ответил 500"), std::string::npos) << cloud::status();
  // A whole sync with the save removes it.
  cloud::syncNow(false);
  EXPECT_FALSE(cloud::interrupted());
  EXPECT_EQ(cloud::status(), "The save matches the account.");
}

// The mark of an unsynced game is read as the other records are: one past their bound (a huge
// sparse file or one just over) is none, said in one line, never read whole; a pipe or a link to
// a device under its name is none and holds nothing up.
TEST_F(CloudSync, AnUnsyncedMarkerIsReadAsARecord) {
  const std::string path = cloud::unsyncedPath();
  for (int64_t size : {int64_t(1) << 41, int64_t(cloud::kRecordBytes) + 1, int64_t(cloud::kRecordBytes)}) {
    ::unlink(path.c_str());
    ASSERT_TRUE(writeFile(path, "1\n"));
    if (::truncate(path.c_str(), size) != 0) continue;  // a file system without such files
    testsupport::StderrCapture err;
    EXPECT_EQ(cloud::interrupted(), size <= int64_t(cloud::kRecordBytes)) << size;
    EXPECT_EQ(err.text().find("ostrel: облако — запись " + path + " больше ") != std::string::npos,
              size > int64_t(cloud::kRecordBytes))
        << size << "\n" << err.text();
  }
  for (bool pipe : {true, false}) {
    ::unlink(path.c_str());
    ASSERT_EQ(pipe ? ::mkfifo(path.c_str(), 0600) : ::symlink("/dev/zero", path.c_str()), 0);
    EXPECT_FALSE(cloud::interrupted()) << pipe;
  }
  ::unlink(path.c_str());
}

TEST_F(CloudSync, SaveFirstSyncsAndProgressNames) {
  ASSERT_TRUE(writeFile(a_ / "Documents/LevelProgress", "A1"));
  ASSERT_TRUE(writeFile(a_ / "Documents/Ghost1", "ghost"));
  ASSERT_TRUE(writeFile(a_ / "Documents/pendingChallenges", "mine"));
  ASSERT_TRUE(writeFile(a_ / "Documents/x.part", "half"));
  ASSERT_TRUE(writeFile(a_ / "Documents/sub/f", "deep"));
  cloud::Outcome o;
  // An empty account takes this computer's save, progress names or not.
  ASSERT_TRUE(save(a_, cloud::Ask, &o)) << o.error;
  EXPECT_TRUE(o.firstSync);
  EXPECT_FALSE(o.conflict);
  EXPECT_TRUE(o.keptHere);
  EXPECT_EQ(o.uploaded, 2);
  const std::string listing = svc().get("/games/clovent/storage/save", user_.token).body;
  for (const char* never : {"pendingChallenges", "x.part", "sub"}) EXPECT_EQ(listing.find(never), std::string::npos) << never;

  // A fresh computer without progress names: the account's save comes, its own files go to a backup.
  ASSERT_TRUE(writeFile(b_ / "Documents/options", "b-only"));
  ASSERT_TRUE(writeFile(b_ / "Documents/pendingChallenges", "b's own"));
  cloud::Outcome ob;
  ASSERT_TRUE(save(b_, cloud::Ask, &ob)) << ob.error;
  EXPECT_TRUE(ob.firstSync);
  EXPECT_FALSE(ob.conflict);
  EXPECT_EQ(ob.downloaded, 2);
  EXPECT_EQ(ob.deleted, 1);
  EXPECT_EQ(readFile(b_ / "Documents/LevelProgress"), "A1");
  EXPECT_FALSE(exists(b_ / "Documents/options"));
  EXPECT_EQ(readFile(b_ / "Documents/pendingChallenges"), "b's own");
  ASSERT_EQ(backups(b_).size(), 1u);
  EXPECT_TRUE(std::regex_match(backups(b_)[0], std::regex("save-[0-9]{8}-[0-9]{6}")));
  EXPECT_EQ(ob.backup, b_.path() + "/backups/" + backups(b_)[0]);
  EXPECT_EQ(readFile(ob.backup + "/options"), "b-only");

  // A third folder with progress names meets the account's save on its first sync: it asks.
  testsupport::TempDir c;
  ASSERT_TRUE(writeFile(c / "Documents/achievements_data", "c"));
  cloud::Outcome oc;
  ASSERT_TRUE(save(c, cloud::Ask, &oc)) << oc.error;
  EXPECT_TRUE(oc.conflict);
  EXPECT_TRUE(oc.awaitingChoice);
  EXPECT_EQ(readFile(c / "Documents/achievements_data"), "c");
  EXPECT_FALSE(exists(c / "cache/cloud-save.json"));
  // The same save on both sides, unknown to the record, only writes the record.
  testsupport::TempDir d;
  ASSERT_TRUE(writeFile(d / "Documents/LevelProgress", "A1"));
  ASSERT_TRUE(writeFile(d / "Documents/Ghost1", "ghost"));
  cloud::Outcome od;
  ASSERT_TRUE(save(d, cloud::Ask, &od)) << od.error;
  EXPECT_EQ(od.downloaded + od.uploaded + od.deleted, 0);
  EXPECT_TRUE(exists(d / "cache/cloud-save.json"));
}

TEST_F(CloudSync, SaveConflictAskThenResolveBothWays) {
  ASSERT_TRUE(writeFile(a_ / "Documents/LevelProgress", "base"));
  cloud::Outcome o;
  ASSERT_TRUE(save(a_, cloud::Ask, &o)) << o.error;
  o = {};
  ASSERT_TRUE(save(b_, cloud::Ask, &o)) << o.error;
  // Both play.
  ASSERT_TRUE(writeFile(a_ / "Documents/LevelProgress", "A played"));
  setTime(a_ / "Documents/LevelProgress", 2000000000);
  o = {};
  ASSERT_TRUE(save(a_, cloud::Ask, &o)) << o.error;
  EXPECT_EQ(o.uploaded, 1);
  ASSERT_TRUE(writeFile(b_ / "Documents/LevelProgress", "B played"));
  ASSERT_TRUE(writeFile(b_ / "Documents/Ghost7", "B's ghost"));
  setTime(b_ / "Documents/LevelProgress", 1900000000);

  // Through the public calls: Ask records the conflict and changes nothing.
  use(b_);
  cloud::startSync(true, false, true);
  ASSERT_TRUE(testsupport::waitUntil([] { return !cloud::busy(); }));
  int64_t here = 0, account = 0;
  ASSERT_TRUE(cloud::conflictPending(&here, &account));
  EXPECT_EQ(here, 1900000000);
  EXPECT_GE(account, 1700000000);
  EXPECT_EQ(cloud::status().rfind("Сохранения здесь и в аккаунте разные — выберите, какое оставить.", 0), 0u);
  EXPECT_EQ(readFile(b_ / "Documents/LevelProgress"), "B played");
  // An answer while another sync holds the worker is kept for later.
  cloud::s_busy = true;
  cloud::resolve(false, true);
  cloud::s_busy = false;
  ASSERT_TRUE(cloud::conflictPending(nullptr, nullptr)) << "the answer was lost";

  // Keep this computer's: the account's save goes to the "-account" backup, B's replaces it.
  cloud::resolve(false, true);
  ASSERT_TRUE(testsupport::waitUntil([] { return !cloud::busy(); }));
  EXPECT_FALSE(cloud::conflictPending(nullptr, nullptr));
  ASSERT_EQ(backups(b_).size(), 1u);
  EXPECT_TRUE(std::regex_match(backups(b_)[0], std::regex("save-[0-9]{8}-[0-9]{6}-account")));
  EXPECT_EQ(readFile(b_.path() + "/backups/" + backups(b_)[0] + "/LevelProgress"), "A played");
  EXPECT_EQ(cloud::status().rfind("Сохранения здесь и в аккаунте разошлись — оставлено здешнее, оно теперь в аккаунте; "
                                  "прежнее из аккаунта — копией: " + b_.path() + "/backups/" + backups(b_)[0],
                                  0),
            0u)
      << cloud::status();

  // A plays again, and B too: this time B takes the account's.
  use(a_);
  o = {};
  ASSERT_TRUE(save(a_, cloud::Ask, &o)) << o.error;
  EXPECT_EQ(readFile(a_ / "Documents/Ghost7"), "B's ghost");
  ASSERT_TRUE(writeFile(a_ / "Documents/LevelProgress", "A again"));
  o = {};
  ASSERT_TRUE(save(a_, cloud::Ask, &o)) << o.error;
  ASSERT_TRUE(writeFile(b_ / "Documents/LevelProgress", "B again"));
  use(b_);
  cloud::startSync(false, false, true);
  ASSERT_TRUE(testsupport::waitUntil([] { return !cloud::busy(); }));
  ASSERT_TRUE(cloud::conflictPending(nullptr, nullptr));
  cloud::resolve(true, false);
  ASSERT_TRUE(testsupport::waitUntil([] { return !cloud::busy(); }));
  EXPECT_EQ(readFile(b_ / "Documents/LevelProgress"), "A again");
  const auto names = backups(b_);
  ASSERT_EQ(names.size(), 2u);
  const std::string mine = names[0].find("-account") == std::string::npos ? names[0] : names[1];
  EXPECT_EQ(readFile(b_.path() + "/backups/" + mine + "/LevelProgress"), "B again");
  EXPECT_EQ(cloud::status().rfind("The save here and in the account differed — the account's is used; this computer's "
                                  "copy: " + b_.path() + "/backups/" + mine,
                                  0),
            0u)
      << cloud::status();
}

TEST_F(CloudSync, NewerWithEqualTimesKeepsThisComputersSave) {
  ASSERT_TRUE(writeFile(a_ / "Documents/LevelProgress", "base"));
  cloud::Outcome o;
  ASSERT_TRUE(save(a_, cloud::Ask, &o)) << o.error;
  ASSERT_TRUE(save(b_, cloud::Ask, &o)) << o.error;
  ASSERT_TRUE(writeFile(a_ / "Documents/LevelProgress", "A"));
  setTime(a_ / "Documents/LevelProgress", 1800000000);
  o = {};
  ASSERT_TRUE(save(a_, cloud::Ask, &o)) << o.error;
  // The account's newest time is the upload's; give B's file the very same time.
  cloud::FileMap listed;
  int64_t rev = 0, limit = 0;
  std::string created, error;
  ASSERT_TRUE(cloud::listRemote("save", &listed, &rev, &created, &limit, &error));
  ASSERT_TRUE(writeFile(b_ / "Documents/LevelProgress", "B"));
  setTime(b_ / "Documents/LevelProgress", listed.at("LevelProgress").time);
  o = {};
  ASSERT_TRUE(save(b_, cloud::Newer, &o)) << o.error;
  EXPECT_TRUE(o.conflict);
  EXPECT_TRUE(o.keptHere);
  EXPECT_EQ(readFile(b_ / "Documents/LevelProgress"), "B");
  // A later modification time in the account wins, whenever it was sent.
  ASSERT_TRUE(writeFile(a_ / "Documents/LevelProgress", "A3"));
  setTime(a_ / "Documents/LevelProgress", listed.at("LevelProgress").time + 1);
  o = {};
  ASSERT_TRUE(save(a_, cloud::Newer, &o)) << o.error;
  EXPECT_TRUE(o.conflict);
  EXPECT_TRUE(o.keptHere);
  ASSERT_TRUE(writeFile(b_ / "Documents/LevelProgress", "B3"));
  setTime(b_ / "Documents/LevelProgress", 1000000000);
  o = {};
  ASSERT_TRUE(save(b_, cloud::Newer, &o)) << o.error;
  EXPECT_TRUE(o.conflict);
  EXPECT_FALSE(o.keptHere);
  EXPECT_EQ(readFile(b_ / "Documents/LevelProgress"), "A3");
}

// A conflict's losing side is replaced only after its copy is whole: a failed copy stops the step.
TEST_F(CloudSync, ConflictBackupThatFailsKeepsBothSides) {
  ASSERT_TRUE(writeFile(a_ / "Documents/LevelProgress", "base"));
  cloud::Outcome o;
  ASSERT_TRUE(save(a_, cloud::Ask, &o)) << o.error;
  ASSERT_TRUE(save(b_, cloud::Ask, &o)) << o.error;
  ASSERT_TRUE(writeFile(a_ / "Documents/LevelProgress", "A played"));
  o = {};
  ASSERT_TRUE(save(a_, cloud::Ask, &o)) << o.error;
  ASSERT_TRUE(writeFile(b_ / "Documents/LevelProgress", "B played"));
  const std::string accountFile = "/games/clovent/storage/save/file?path=LevelProgress";

  // Keep this computer's, but the account's copy does not arrive: the account keeps A's save.
  fault("GET", "/games/clovent/storage/save/file", R"("status":500,"body":"{\"message\":\"down\"}")");
  o = {};
  EXPECT_FALSE(save(b_, cloud::KeepHere, &o));
  EXPECT_TRUE(o.conflict);
  EXPECT_FALSE(o.error.empty());
  EXPECT_EQ(svc().get(accountFile, user_.token).body, "A played");
  EXPECT_EQ(readFile(b_ / "Documents/LevelProgress"), "B played");

  // Take the account's, but this computer's copy cannot be written: B's save stays.
  ASSERT_EQ(testsupport::runCommand(("rm -rf '" + b_.path() + "/backups'").c_str()), 0);
  ASSERT_TRUE(writeFile(b_ / "backups", "a file where the folder goes"));
  o = {};
  EXPECT_FALSE(save(b_, cloud::TakeAccount, &o));
  EXPECT_TRUE(o.conflict);
  EXPECT_FALSE(o.error.empty());
  EXPECT_EQ(readFile(b_ / "Documents/LevelProgress"), "B played");
  EXPECT_EQ(svc().get(accountFile, user_.token).body, "A played");

  // With room for the copy, the same answer goes through and the copy holds B's save.
  ASSERT_EQ(::unlink((b_.path() + "/backups").c_str()), 0);
  o = {};
  ASSERT_TRUE(save(b_, cloud::TakeAccount, &o)) << o.error;
  EXPECT_EQ(readFile(b_ / "Documents/LevelProgress"), "A played");
  EXPECT_EQ(readFile(o.backup + "/LevelProgress"), "B played");
}

// Entries this computer would never keep stay out of the comparison: no endless downloads and
// backups, and the account's pendingChallenges never lands here.
TEST_F(CloudSync, RejectedAccountEntriesDoNotTravelOrRepeat) {
  ASSERT_TRUE(writeFile(a_ / "Documents/LevelProgress", "A"));
  ASSERT_TRUE(writeFile(a_ / "Documents/pendingChallenges", "this computer's"));
  cloud::Outcome o;
  ASSERT_TRUE(save(a_, cloud::Ask, &o)) << o.error;
  put("save", "pendingChallenges", "another computer's");
  put("save", "y.part", "half");
  put("save", "sub/x", "deep");
  for (int pass = 0; pass < 2; ++pass) {
    o = {};
    ASSERT_TRUE(save(a_, cloud::Newer, &o)) << o.error;
    EXPECT_EQ(o.downloaded + o.uploaded + o.deleted, 0) << pass;
    EXPECT_EQ(o.backup, "") << pass;
  }
  EXPECT_EQ(readFile(a_ / "Documents/pendingChallenges"), "this computer's");
  EXPECT_FALSE(exists(a_ / "Documents/y.part"));
  EXPECT_TRUE(backups(a_).empty());
  // Sending this computer's save as one whole leaves them in the account as they are.
  ASSERT_TRUE(writeFile(a_ / "Documents/LevelProgress", "A again"));
  o = {};
  ASSERT_TRUE(save(a_, cloud::Newer, &o)) << o.error;
  EXPECT_EQ(o.uploaded, 1);
  for (const auto& [path, body] : {std::pair<const char*, const char*>{"pendingChallenges", "another computer's"},
                                   {"y.part", "half"}, {"sub/x", "deep"}, {"LevelProgress", "A again"}})
    EXPECT_EQ(svc().get("/games/clovent/storage/save/file?path=" + std::string(path), user_.token).body, body) << path;
}

TEST_F(CloudSync, SaveSurvivesResetAndAServiceGoneMidSync) {
  ASSERT_TRUE(writeFile(a_ / "Documents/LevelProgress", "A"));
  ASSERT_TRUE(writeFile(a_ / "Documents/Ghost2", "g"));
  cloud::Outcome o;
  ASSERT_TRUE(save(a_, cloud::Ask, &o)) << o.error;
  ASSERT_EQ(svc().control("POST", "/test/buckets/reset", "{\"userId\":\"" + user_.id + "\",\"bucket\":\"save\"}").status, 200);
  // The first upload after the reset is dropped; nothing here is lost and the next sync completes.
  fault("PUT", "/games/clovent/storage/save/file", R"("drop":true)");
  o = {};
  EXPECT_FALSE(save(a_, cloud::Newer, &o));
  EXPECT_TRUE(o.wasReset);
  EXPECT_EQ(readFile(a_ / "Documents/LevelProgress"), "A");
  o = {};
  ASSERT_TRUE(save(a_, cloud::Newer, &o)) << o.error;
  EXPECT_EQ(o.uploaded, 2);
  EXPECT_EQ(o.deleted, 0);
  EXPECT_EQ(readFile(a_ / "Documents/Ghost2"), "g");
}

TEST(CloudStatus, TextsInBothLanguagesAndTheSummaryLine) {
  using S = cloud::Steps;
  S plain;
  plain.saveRan = true;
  S waits;
  S failed = plain;
  failed.saveOk = false;
  failed.save.error = "нет сети";
  S ask = plain;
  ask.save.awaitingChoice = true;
  S kept = plain;
  kept.save.conflict = kept.save.keptHere = true;
  kept.save.backup = "/p/backups/save-20260101-120000-account";
  S taken = plain;
  taken.save.conflict = true;
  taken.save.backup = "/p/backups/save-20260101-120000";
  S down = plain;
  down.save.downloaded = 2;
  S up = plain;
  up.save.uploaded = 1;
  S busy = plain;
  busy.skins.downloaded = 1;
  busy.skins.uploaded = 2;
  busy.skins.deleted = 3;
  busy.skins.released = 4;
  busy.levels.deleted = 5;
  busy.prefs.downloaded = 1;
  busy.save.wasReset = busy.prefs.wasReset = true;
  S broken = plain;
  broken.levelsOk = broken.prefsOk = false;
  broken.levels.error = "e1";
  broken.prefs.error = "e2";
  broken.skins.uploaded = 1;
  broken.levels.wasReset = true;
  const struct {
    const S* steps;
    const char *ru, *en;
  } cases[] = {
      {&waits, "Сохранение ждёт кнопки «Синхронизировать»: прошлая игра закрылась, не отправив его.",
       "The save waits for Sync: the last game closed without sending it."},
      {&failed, "Сохранение не сверено с аккаунтом: нет сети", "The save is not synced with the account: нет сети"},
      {&ask, "Сохранения здесь и в аккаунте разные — выберите, какое оставить.",
       "The save here and in the account differ — choose which one to keep."},
      {&kept,
       "Сохранения здесь и в аккаунте разошлись — оставлено здешнее, оно теперь в аккаунте; прежнее из аккаунта — "
       "копией: /p/backups/save-20260101-120000-account",
       "The save here and in the account differed — this computer's is kept and is in the account now; the "
       "account's copy: /p/backups/save-20260101-120000-account"},
      {&taken,
       "Сохранения здесь и в аккаунте разошлись — взято из аккаунта; здешнее — копией: /p/backups/save-20260101-120000",
       "The save here and in the account differed — the account's is used; this computer's copy: "
       "/p/backups/save-20260101-120000"},
      {&down, "Сохранение из аккаунта загружено — игра продолжится с того же места.",
       "The save from the account is loaded — the game goes on where you left off."},
      {&up, "Сохранение отправлено в аккаунт.", "The save is in the account."},
      {&plain, "Сохранение совпадает с аккаунтом.", "The save matches the account."},
      {&busy,
       "Сохранение совпадает с аккаунтом. Скины: из аккаунта 1, в аккаунт 2, удалено 3. Убрано из облака скинов "
       "(здесь остались): 4. Уровни: из аккаунта 0, в аккаунт 0. Настройки из аккаунта применены. В облаке пропали "
       "файлы аккаунта (хранилище сброшено на сервере): сохранение, настройки — здесь ничего не удалено, отправлено "
       "заново.",
       "The save matches the account. Skins: from the account 1, to the account 2, removed 3. Skins removed from "
       "the cloud (kept here): 4. Levels: from the account 0, to the account 0. Settings from the account are "
       "applied. The account's files were gone from the cloud (the storage was reset on the server): save, "
       "settings — nothing was removed here, sent again."},
      {&broken,
       "Сохранение совпадает с аккаунтом. Скины: из аккаунта 0, в аккаунт 1. Уровни не сверены: e1 Настройки не "
       "сверены: e2 В облаке пропали файлы аккаунта (хранилище сброшено на сервере): уровни — здесь ничего не "
       "удалено, отправлено заново.",
       "The save matches the account. Skins: from the account 0, to the account 1. Levels are not synced: e1 "
       "Settings are not synced: e2 The account's files were gone from the cloud (the storage was reset on the "
       "server): levels — nothing was removed here, sent again."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cloud::describe(true, *c.steps), c.ru);
    EXPECT_EQ(cloud::describe(false, *c.steps), c.en);
  }
  S counts = plain;
  int n = 0;
  for (cloud::Outcome* o : {&counts.save, &counts.skins, &counts.levels, &counts.prefs}) {
    o->downloaded = ++n;
    o->uploaded = ++n;
    o->deleted = ++n;
  }
  EXPECT_EQ(cloud::summaryLine("S.", counts),
            "ostrel: облако — S. (сохранение: ↓1 ↑2 ×3, скины: ↓4 ↑5 ×6, уровни: ↓7 ↑8 ×9, настройки: ↓10 ↑11)\n");
}

TEST_F(CloudSync, PortableSettingsTravelAndMissingKeysAreErased) {
  // Computer A's settings.
  for (const char* key : cloud::kPortable) settings::set(key, std::string("a-") + key);
  settings::set("key.tap", "");
  settings::set("display", "A's screen");
  ASSERT_TRUE(settings::save());
  setTime(settings::path(), 1750000000);
  ASSERT_TRUE(writeFile(a_ / "lut.png", "A's lut"));
  setTime(a_ / "lut.png", 1750000001);
  use(a_);
  cloud::writePrefs();
  const std::string text = readFile(cloud::prefsDir() + "/prefs.json");
  EXPECT_EQ(text.rfind("{\n  \"language\": \"a-language\",\n  \"volume\": \"a-volume\",", 0), 0u) << text;
  EXPECT_EQ(text.find("key.tap"), std::string::npos);
  EXPECT_EQ(text.find("display"), std::string::npos);
  const std::string end = ",\n  \"pad.pause\": \"a-pad.pause\"\n}\n";
  EXPECT_EQ(text.substr(text.size() - end.size()), end);
  struct stat st{};
  ASSERT_EQ(::stat((cloud::prefsDir() + "/prefs.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1750000000);
  ASSERT_EQ(::stat((cloud::prefsDir() + "/lut.png").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1750000001);
  // An unchanged text is not rewritten, so its time stays.
  setTime(settings::path(), 1760000000);
  cloud::writePrefs();
  ASSERT_EQ(::stat((cloud::prefsDir() + "/prefs.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1750000000);
  cloud::syncNow(true);

  // Computer B: other values, a binding A lacks, no lut.
  use(b_);
  for (const char* key : cloud::kPortable) settings::set(key, std::string("b-") + key);
  settings::set("display", "B's screen");
  ASSERT_TRUE(settings::save());
  cloud::syncNow(false);
  EXPECT_NE(cloud::status().find("Settings from the account are applied."), std::string::npos) << cloud::status();
  EXPECT_TRUE(cloud::applyDownloadedPrefs());
  EXPECT_FALSE(cloud::applyDownloadedPrefs()) << "applied once only";
  EXPECT_EQ(settings::get("language", ""), "a-language");
  EXPECT_EQ(settings::get("pad.pause", ""), "a-pad.pause");
  EXPECT_EQ(settings::get("key.tap", "absent"), "absent");
  EXPECT_EQ(settings::get("display", ""), "B's screen");
  EXPECT_EQ(readFile(b_ / "lut.png"), "A's lut");

  // A deletes its lut: B's goes with the next syncs.
  ASSERT_EQ(::unlink((a_ / "lut.png").c_str()), 0);
  use(a_);
  cloud::syncNow(true);
  use(b_);
  cloud::syncNow(true);
  EXPECT_TRUE(exists(b_ / "lut.png"));
  EXPECT_TRUE(cloud::applyDownloadedPrefs());
  EXPECT_FALSE(exists(b_ / "lut.png"));
}

TEST_F(CloudSync, MalformedPrefsFromTheAccountChangeNothing) {
  settings::set("language", "mine");
  ASSERT_TRUE(settings::save());
  put("prefs", "prefs.json", "{\"language\": ");
  use(b_);
  cloud::syncNow(true);
  EXPECT_EQ(settings::get("language", ""), "mine");
  EXPECT_TRUE(exists(b_ / "cache/cloud-prefs.json"));
}

TEST_F(CloudSync, SkinRenamesFollowChains) {
  settings::set("skin", "A");
  {
    std::lock_guard<std::mutex> lock(cloud::s_renameMu);
    cloud::s_renames = {{"A", "B"}, {"B", "C"}, {"X", "Y"}};
  }
  EXPECT_FALSE(cloud::applyPrefs());
  EXPECT_EQ(settings::get("skin", ""), "C");
}

TEST_F(CloudSync, ApplyWaitsWhileASyncRuns) {
  cloud::s_prefsChanged = true;
  cloud::s_busy = true;
  EXPECT_FALSE(cloud::applyDownloadedPrefs());
  cloud::s_busy = false;
  EXPECT_TRUE(cloud::applyDownloadedPrefs());
  EXPECT_FALSE(cloud::applyDownloadedPrefs());
}

TEST_F(CloudSync, LevelFoldersSyncAndSyncLevelsDuringASyncRunsOnce) {
  ASSERT_TRUE(writeFile(a_ / "levels/lvl-a/level.json", "{}"));
  ASSERT_TRUE(writeFile(a_ / "levels/lvl-a/sub/x", "stays"));
  use(a_);
  testsupport::StderrCapture err;
  cloud::syncLevels();
  ASSERT_TRUE(testsupport::waitUntil([] { return !cloud::busy(); }));
  EXPECT_NE(err.text().find("ostrel: облако — уровни: ↓0 ↑1 ×0\n"), std::string::npos) << err.text();

  // While a full sync waits for its first answer, three level changes ask for one more pass.
  use(b_);
  svc().control("DELETE", "/test/requests");
  fault("GET", "/games/clovent/storage/save", R"("delayMs":1500)");
  cloud::startSync(true, true, true);
  ASSERT_TRUE(testsupport::waitUntil([] {
    return svc().control("GET", "/test/requests").body.find("/storage/save") != std::string::npos;
  }));
  for (int i = 0; i < 3; ++i) cloud::syncLevels();
  ASSERT_TRUE(testsupport::waitUntil([] { return !cloud::busy(); }));
  const std::string text = err.text();
  size_t passes = 0;
  for (size_t at = text.find("ostrel: облако — уровни: "); at != std::string::npos; at = text.find("ostrel: облако — уровни: ", at + 1))
    ++passes;
  EXPECT_EQ(passes, 2u) << text;  // the first syncLevels, and one extra
  EXPECT_EQ(readFile(b_ / "levels/lvl-a/level.json"), "{}");
  EXPECT_FALSE(exists(b_ / "levels/lvl-a/sub"));
  EXPECT_NE(cloud::status().find("Уровни: из аккаунта 1, в аккаунт 0."), std::string::npos) << cloud::status();

  // An emptied level folder is removed on the other computer.
  ASSERT_EQ(::unlink((b_ / "levels/lvl-a/level.json").c_str()), 0);
  cloud::syncLevels();
  ASSERT_TRUE(testsupport::waitUntil([] { return !cloud::busy(); }));
  use(a_);
  ASSERT_EQ(::unlink((a_ / "levels/lvl-a/sub/x").c_str()), 0);
  ASSERT_EQ(::rmdir((a_ / "levels/lvl-a/sub").c_str()), 0);
  cloud::syncLevels();
  ASSERT_TRUE(testsupport::waitUntil([] { return !cloud::busy(); }));
  EXPECT_FALSE(exists(a_ / "levels/lvl-a"));
}

// A level changed on both computers: the newer side wins and the other is kept under backups;
// without room for that copy nothing is replaced.
TEST_F(CloudSync, LevelChangedOnBothComputersKeepsTheLoserAsACopy) {
  const std::string file = "levels/lvl-b/level.json";
  auto levels = [](cloud::Outcome* o) { return cloud::syncFiles("levels", cloud::playerDir() + "/levels", cloud::keepLevel, false, o); };
  auto copiesOf = [](const testsupport::TempDir& computer) {
    std::vector<std::string> out;
    for (const std::string& n : backups(computer))
      if (n.rfind("levels-", 0) == 0) out.push_back(n);
    return out;
  };
  ASSERT_TRUE(writeFile(a_ / file, "base"));
  cloud::Outcome o;
  use(a_);
  ASSERT_TRUE(levels(&o)) << o.error;
  use(b_);
  ASSERT_TRUE(levels(&o)) << o.error;
  ASSERT_TRUE(writeFile(a_ / file, "A edit"));
  setTime(a_ / file, 1000000000);
  use(a_);
  ASSERT_TRUE(levels(&o)) << o.error;
  ASSERT_TRUE(writeFile(b_ / file, "B edit"));
  setTime(b_ / file, 900000000);

  // The account's is newer; B's copy cannot be written, so B's edit stays.
  use(b_);
  ASSERT_TRUE(writeFile(b_ / "backups", "a file where the folder goes"));
  o = {};
  EXPECT_FALSE(levels(&o));
  EXPECT_FALSE(o.error.empty());
  EXPECT_EQ(readFile(b_ / file), "B edit");
  ASSERT_EQ(::unlink((b_.path() + "/backups").c_str()), 0);
  o = {};
  ASSERT_TRUE(levels(&o)) << o.error;
  EXPECT_EQ(readFile(b_ / file), "A edit");
  ASSERT_EQ(copiesOf(b_).size(), 1u);
  EXPECT_EQ(o.backup, b_.path() + "/backups/" + copiesOf(b_)[0]);
  EXPECT_EQ(readFile(o.backup + "/lvl-b/level.json"), "B edit");

  // The other way: this computer's edit is newer, the account's goes to a copy before it is replaced.
  ASSERT_TRUE(writeFile(a_ / file, "A again"));
  setTime(a_ / file, 1100000000);
  use(a_);
  o = {};
  ASSERT_TRUE(levels(&o)) << o.error;
  ASSERT_TRUE(writeFile(b_ / file, "B again"));
  setTime(b_ / file, 2100000000);
  use(b_);
  o = {};
  ASSERT_TRUE(levels(&o)) << o.error;
  EXPECT_EQ(o.uploaded, 1);
  EXPECT_EQ(svc().get("/games/clovent/storage/levels/file?path=lvl-b/level.json", user_.token).body, "B again");
  ASSERT_FALSE(o.backup.empty());
  EXPECT_EQ(readFile(o.backup + "/lvl-b/level.json"), "A again");
  // A later sync with nothing changed makes no copy.
  o = {};
  ASSERT_TRUE(levels(&o)) << o.error;
  EXPECT_EQ(o.backup, "");
}

void countingSleep(int ms);
int s_slept = 0;
void countingSleep(int ms) { s_slept += ms; }

TEST(CloudWait, WaitSyncCountsItsSleeps) {
  cloud::setSleep(&countingSleep);
  s_slept = 0;
  EXPECT_FALSE(cloud::waitSync(300));
  EXPECT_EQ(s_slept, 0);
  cloud::s_busy = true;
  EXPECT_TRUE(cloud::waitSync(300));
  EXPECT_EQ(s_slept, 300);
  cloud::s_busy = false;
  cloud::setSleep(nullptr);
}

}  // namespace

namespace {

std::string sortedFiles(const std::string& folder) {
  std::vector<std::string> names;
  for (const std::string& n : port::files::list(folder))
    if (n != "." && n != "..") names.push_back(n);
  std::sort(names.begin(), names.end());
  std::string out;
  for (const std::string& n : names) out += n + ":" + readFile(folder + "/" + n) + " ";
  return out;
}

// No escape, C1 control or bidirectional override in the text.
bool tame(const std::string& text) {
  for (const char* bad : {"\x1b", "\xc2\x9b", "\xc2\x9d", "\xe2\x80\xae", "\a", "\r"})
    if (text.find(bad) != std::string::npos) return false;
  return true;
}

}  // namespace

TEST_F(CloudSync, OversizedFileStaysHereThroughSyncsAndTheStatusNamesIt) {
  svc().control("POST", "/test/settings", R"({"maxFileBytes":16})");
  ASSERT_TRUE(writeFile(a_ / "Documents/LevelProgress", "small"));
  ASSERT_TRUE(writeFile(a_ / "Documents/Ghost1", std::string(40, 'g')));
  use(a_);
  testsupport::StderrCapture err;
  for (int pass = 0; pass < 2; ++pass) {
    cloud::runSync(false, cloud::Newer, true);
    EXPECT_EQ(readFile(a_ / "Documents/Ghost1"), std::string(40, 'g')) << pass;
    EXPECT_NE(cloud::status().find("Too large for the account, kept only here: Ghost1."), std::string::npos)
        << cloud::status();
    EXPECT_EQ(cloud::status().find("gone from the cloud"), std::string::npos) << cloud::status();
    EXPECT_EQ(cloud::loadManifest("save", cloud::s_account.server, cloud::s_account.user).files.count("Ghost1"), 0u);
  }
  EXPECT_NE(err.text().find("ostrel: облако — Ghost1 больше 16 Б, в аккаунт не уходит\n"), std::string::npos);
  // Another computer's new save replaces A's, and the oversized file stays beside it.
  cloud::Outcome o;
  ASSERT_TRUE(save(b_, cloud::Newer, &o)) << o.error;
  EXPECT_EQ(sortedFiles(b_ / "Documents"), "LevelProgress:small ");
  ASSERT_TRUE(writeFile(b_ / "Documents/LevelProgress", "from B"));
  o = {};
  ASSERT_TRUE(save(b_, cloud::Newer, &o)) << o.error;
  use(a_);
  cloud::runSync(false, cloud::Newer, true);
  EXPECT_EQ(sortedFiles(a_ / "Documents"), "Ghost1:" + std::string(40, 'g') + " LevelProgress:from B ");
  EXPECT_EQ(cloud::status().find("nothing was removed"), std::string::npos) << cloud::status();
}

TEST_F(CloudSync, LaterEditOnBWinsOverAnEarlierOneSentFirstByA) {
  ASSERT_TRUE(writeFile(a_ / "Documents/LevelProgress", "base"));
  ASSERT_TRUE(writeFile(a_ / "levels/lvl-a/level.json", "base"));
  cloud::Outcome o;
  for (auto* c : {&a_, &b_}) {
    o = {};
    ASSERT_TRUE(save(*c, cloud::Ask, &o)) << o.error;
    ASSERT_TRUE(cloud::syncFiles("levels", *c / "levels", cloud::keepLevel, false, &o)) << o.error;
  }
  const int64_t now = ::time(nullptr);
  for (const char* file : {"Documents/LevelProgress", "levels/lvl-a/level.json"}) {
    ASSERT_TRUE(writeFile(a_ / file, "A, earlier"));
    setTime(a_ / file, now - 100);
    ASSERT_TRUE(writeFile(b_ / file, "B, later"));
    setTime(b_ / file, now - 50);
  }
  for (auto* c : {&a_, &b_, &a_}) {
    o = {};
    ASSERT_TRUE(save(*c, cloud::Newer, &o)) << o.error;
    ASSERT_TRUE(cloud::syncFiles("levels", *c / "levels", cloud::keepLevel, false, &o)) << o.error;
  }
  for (const char* file : {"Documents/LevelProgress", "levels/lvl-a/level.json"}) {
    EXPECT_EQ(readFile(a_ / file), "B, later") << file;
    EXPECT_EQ(readFile(b_ / file), "B, later") << file;
    struct stat st{};
    ASSERT_EQ(::stat((a_ / file).c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, now - 50) << file;  // the edit's time, not the download's
  }
  cloud::FileMap listed;
  int64_t rev = 0, limit = 0;
  std::string created, error;
  ASSERT_TRUE(cloud::listRemote("save", &listed, &rev, &created, &limit, &error));
  EXPECT_EQ(listed.at("LevelProgress").time, now - 50);
}

TEST_F(CloudSync, ServerMessagesReachStatusAndLogWithoutEscapes) {
  use(a_);
  fault("GET", "/games/clovent/storage/save",
        R"("status":403,"body":"{\"message\":\"no\\u001b]0;title\\u0007 way\\u001b[2J\\u202e\"}")");
  testsupport::StderrCapture err;
  cloud::runSync(false, cloud::Newer, true);
  EXPECT_EQ(cloud::status().rfind("The save is not synced with the account: no way", 0), 0u) << cloud::status();
  EXPECT_TRUE(tame(cloud::status())) << cloud::status();
  EXPECT_TRUE(tame(err.text())) << err.text();
}

// A listing of wrong types, a damaged or cut-off file, a refused upload or commit: the step ends
// with a line saying so, Documents and the account keep their whole saves, the record stays.
TEST_F(CloudSync, BadAnswersStopTheSaveAndTouchNothing) {
  ASSERT_NO_FATAL_FAILURE(sendFromA({{"LevelProgress", "one"}, {"Ghost1", "one"}}));
  cloud::Outcome o;
  ASSERT_TRUE(save(b_, cloud::Newer, &o)) << o.error;
  ASSERT_TRUE(writeFile(b_ / "Documents/LevelProgress", "two"));
  setTime(b_ / "Documents/LevelProgress", 1700000002);  // same size: a new time shows the edit
  ASSERT_TRUE(writeFile(b_ / "Documents/Ghost2", "two"));
  o = {};
  ASSERT_TRUE(save(b_, cloud::Newer, &o)) << o.error;
  const std::string accountSave = "Ghost1:one Ghost2:two LevelProgress:two ";
  const std::string list = "/games/clovent/storage/save", file = list + "/file";
  const struct {
    const char* method;
    std::string path, fault, error;
  } cases[] = {
      {"GET", list, R"("status":200,"body":"{\"revision\":9,\"maxFileBytes\":\"lots\",\"files\":[]}")",
       "список файлов аккаунта пришёл негодным"},
      {"GET", list, R"("status":200,"body":"{\"revision\":9,\"maxFileBytes\":100,\"files\":[{\"path\":\"Ghost2\",\"sha256\":\"00\",\"size\":\"3\",\"modifiedAt\":1}]}")",
       "список файлов аккаунта пришёл негодным"},
      {"GET", list, R"("status":200,"body":"{\"revision\":\"9\",\"files\":[]}")", "список файлов аккаунта пришёл негодным"},
      {"GET", list, R"("status":200,"body":"{\"files\":{}}")", "список файлов аккаунта пришёл негодным"},
      // Without the limit every file would be held back and the step would say the save matches.
      {"GET", list,
       R"("status":200,"body":"{\"revision\":9,\"files\":[{\"path\":\"Ghost2\",\"sha256\":\"00\",\"size\":3,\"modifiedAt\":1}]}")",
       "список файлов аккаунта пришёл негодным"},
      {"GET", file, R"("status":200,"body":"not the file")", "пришёл повреждённым"},
      {"GET", file, R"("cutBody":true)", ""},
      {"GET", file, R"("drop":true)", ""},
  };
  const std::string record = readFile(a_ / "cache/cloud-save.json");
  for (const auto& c : cases) {
    fault(c.method, c.path, c.fault);
    o = {};
    EXPECT_FALSE(save(a_, cloud::Newer, &o)) << c.fault;
    EXPECT_NE(o.error.find(c.error), std::string::npos) << c.fault << ": " << o.error;
    EXPECT_FALSE(o.error.empty()) << c.fault;
    EXPECT_EQ(sortedFiles(a_ / "Documents"), "Ghost1:one LevelProgress:one ") << c.fault;
    EXPECT_FALSE(exists(a_ / "Documents.incoming")) << c.fault;
    EXPECT_EQ(readFile(a_ / "cache/cloud-save.json"), record) << c.fault;
    svc().control("DELETE", "/test/faults");
  }
  // This computer's own new save, refused on the way: the account keeps B's save whole.
  ASSERT_TRUE(writeFile(b_ / "Documents/Ghost3", "three"));
  ASSERT_TRUE(writeFile(b_ / "Documents/LevelProgress", "three"));
  setTime(b_ / "Documents/LevelProgress", 1700000003);
  ::unlink((b_ / "Documents/Ghost1").c_str());
  for (const auto& [path, answer] : {std::pair<std::string, std::string>{file, R"("status":507,"body":"{\"message\":\"full\"}")"},
                                     {list + "/commit", R"("status":409,"body":"{\"message\":\"not whole\"}")"},
                                     {list + "/commit", R"("drop":true)"}}) {
    fault(path == file ? "PUT" : "POST", path, answer);
    o = {};
    EXPECT_FALSE(save(b_, cloud::Newer, &o)) << answer;
    EXPECT_FALSE(o.error.empty()) << answer;
    EXPECT_EQ(sortedFiles(b_ / "Documents"), "Ghost2:two Ghost3:three LevelProgress:three ") << answer;
    svc().control("DELETE", "/test/faults");
    testsupport::TempDir c;
    o = {};
    ASSERT_TRUE(save(c, cloud::Newer, &o)) << o.error;
    EXPECT_EQ(sortedFiles(c / "Documents"), accountSave) << answer;
  }
  // Afterwards both sync as if nothing had happened.
  o = {};
  ASSERT_TRUE(save(b_, cloud::Newer, &o)) << o.error;
  o = {};
  ASSERT_TRUE(save(a_, cloud::Newer, &o)) << o.error;
  EXPECT_EQ(sortedFiles(a_ / "Documents"), "Ghost2:two Ghost3:three LevelProgress:three ");
}

TEST_F(CloudSync, SecondSyncInOnePlayerFolderWaitsForTheFirst) {
  use(a_);
  ASSERT_TRUE(writeFile(a_ / "Documents/LevelProgress", "p"));
  cloud::makeDirs(a_ / "cache");
  const int other = ::open((a_ / "cache/cloud.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX), 0);  // another process's sync holds the folder
  svc().control("DELETE", "/test/requests");
  testsupport::StderrCapture err;
  std::thread second([] { cloud::syncNow(false); });
  ASSERT_TRUE(testsupport::waitUntil([&] {
    return err.text().find("ostrel: облако — в этой папке игрока уже идёт сверка, ждём её конца\n") != std::string::npos;
  }));
  EXPECT_TRUE(cloud::busy());
  EXPECT_EQ(svc().control("GET", "/test/requests").body.find("/storage/"), std::string::npos);
  ::close(other);
  second.join();
  EXPECT_FALSE(cloud::busy());
  EXPECT_EQ(cloud::status(), "The save is in the account.");
}

// A Documents that links to a folder elsewhere stays a link; the save in that folder is replaced.
TEST_F(CloudSync, LinkedDocumentsKeepTheirLinkWhenTheAccountsSaveArrives) {
  ASSERT_NO_FATAL_FAILURE(sendFromA({{"LevelProgress", "account"}}));
  testsupport::TempDir elsewhere;
  ASSERT_TRUE(writeFile(elsewhere / "saves/Ghost9", "old here"));
  setTime(elsewhere / "saves/Ghost9", 1000000000);  // older than the account's: it loses
  ASSERT_TRUE(writeFile(elsewhere / "saves/keep/inside", "not a save file"));
  ASSERT_EQ(::symlink((elsewhere / "saves").c_str(), (b_ / "Documents").c_str()), 0);
  cloud::Outcome o;
  ASSERT_TRUE(save(b_, cloud::Newer, &o)) << o.error;
  struct stat st{};
  ASSERT_EQ(::lstat((b_ / "Documents").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(readFile(elsewhere / "saves/LevelProgress"), "account");
  EXPECT_FALSE(exists(elsewhere / "saves/Ghost9"));
  EXPECT_EQ(readFile(elsewhere / "saves/keep/inside"), "not a save file");
  EXPECT_EQ(readFile(o.backup + "/Ghost9"), "old here");
}

namespace {
// What to do the first time the save transfer reaches the point of that name.
std::string s_point;
std::function<void()> s_atPoint;
void atTransferPoint(const char* where) {
  if (where == s_point && s_atPoint) std::exchange(s_atPoint, nullptr)();
}

// A save step of the player folder in use, in a child process killed where the transfer reaches
// that point; true when the kill came.
bool killedAt(const char* point, bool exchange) {
  std::fflush(nullptr);
  const pid_t child = testsupport::forkChild();
  if (child == 0) {
    cloud::setExchangeSwap(exchange);
    s_point = point;
    s_atPoint = [] { ::raise(SIGKILL); };
    cloud::setTransferPoint(&atTransferPoint);
    cloud::Outcome killed;
    cloud::syncSave(cloud::Newer, &killed);
    ::_exit(0);
  }
  int status = 0;
  return ::waitpid(child, &status, 0) == child && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}
}  // namespace

// Another computer's save that lands between this computer's listing and its commit is not
// overwritten unseen: the commit is refused, and the next sync settles it as a conflict.
TEST_F(CloudSync, ASaveSentMeanwhileIsNotOverwrittenUnseen) {
  ASSERT_NO_FATAL_FAILURE(sendFromA({{"LevelProgress", "base"}}));
  ASSERT_TRUE(writeFile(a_ / "Documents/LevelProgress", "A, later"));
  setTime(a_ / "Documents/LevelProgress", ::time(nullptr) + 60);
  s_point = "commit";
  s_atPoint = [this] { put("save", "LevelProgress", "another computer's"); };
  cloud::setTransferPoint(&atTransferPoint);
  cloud::Outcome o;
  EXPECT_FALSE(save(a_, cloud::Newer, &o));
  cloud::setTransferPoint(nullptr);
  EXPECT_EQ(o.error, "The save changed meanwhile: sync again");
  EXPECT_EQ(svc().get("/games/clovent/storage/save/file?path=LevelProgress", user_.token).body, "another computer's");
  o = {};
  ASSERT_TRUE(save(a_, cloud::Newer, &o)) << o.error;
  EXPECT_TRUE(o.conflict);
  EXPECT_TRUE(o.keptHere);  // its edit is the later one
  EXPECT_EQ(readFile(o.backup + "/LevelProgress"), "another computer's");
  EXPECT_EQ(svc().get("/games/clovent/storage/save/file?path=LevelProgress", user_.token).body, "A, later");
}

// A kill at each step of a swap is undone by the next sync: Documents holds one whole save, what
// a game wrote into a Documents made again meanwhile is kept in a backup, the folders the swap
// made go, and the player's own folders under the names a swap would use stay, beside Documents
// or beside the folder it links to.
TEST_F(CloudSync, AKilledSwapIsUndoneAndThePlayersOwnFoldersStay) {
  const struct {
    const char* killAt;
    bool exchange, linked;
    std::string madeMeanwhile;  // what the game wrote into a new Documents; empty: nothing
  } cases[] = {{"staging", true, false, ""},      {"staging", true, true, ""},
               {"swap-halfway", false, false, ""}, {"swap-halfway", false, false, "a fresh game"},
               {"swap-halfway", false, true, ""}, {"relisted", true, false, ""},
               {"swapped", true, false, ""},      {"swapped", true, true, ""}};
  for (const auto& c : cases) {
    const std::string name = std::string(c.killAt) + (c.exchange ? "" : " by renames") + (c.linked ? " linked " : " ") +
                             c.madeMeanwhile;
    testsupport::TempDir computer, elsewhere;
    const std::string saves = c.linked ? elsewhere / "saves" : computer / "Documents";
    if (c.linked) {
      cloud::makeDirs(saves);
      ASSERT_EQ(::symlink(saves.c_str(), (computer / "Documents").c_str()), 0);
      ASSERT_TRUE(writeFile(computer / "Documents.previous/mine", "the player's"));
    }
    ASSERT_TRUE(writeFile(saves + ".previous/mine", "the player's"));
    ASSERT_TRUE(writeFile(saves + ".incoming/mine", "the player's"));
    ASSERT_TRUE(writeFile(saves + "/LevelProgress", "whole"));
    ASSERT_TRUE(writeFile(saves + "/Ghost1", "whole"));
    cloud::Outcome o;
    ASSERT_TRUE(save(computer, cloud::Newer, &o)) << o.error;
    put("save", "LevelProgress", "the account's");
    ASSERT_TRUE(killedAt(c.killAt, c.exchange)) << name;
    if (!c.madeMeanwhile.empty()) {
      ASSERT_FALSE(exists(saves)) << name;
      ASSERT_TRUE(writeFile(saves + "/LevelProgress", c.madeMeanwhile));
    }
    use(computer);
    cloud::runSync(false, cloud::Newer, true);
    EXPECT_EQ(sortedFiles(computer / "Documents"), "Ghost1:whole LevelProgress:the account's ") << name;
    EXPECT_EQ(svc().get("/games/clovent/storage/save/file?path=Ghost1", user_.token).body, "whole") << name;
    const std::string folder = saves.substr(0, saves.rfind('/')), base = saves.substr(saves.rfind('/') + 1);
    std::vector<std::string> beside;
    for (const std::string& n : port::files::list(folder))
      if (n.rfind(base + ".", 0) == 0) beside.push_back(n);
    std::sort(beside.begin(), beside.end());
    EXPECT_EQ(beside, (std::vector<std::string>{base + ".incoming", base + ".previous"})) << name;
    EXPECT_EQ(readFile(saves + ".previous/mine"), "the player's") << name;
    EXPECT_EQ(readFile(saves + ".incoming/mine"), "the player's") << name;
    if (c.linked) {
      EXPECT_EQ(readFile(computer / "Documents.previous/mine"), "the player's") << name;
    }
    bool kept = c.madeMeanwhile.empty();
    for (const std::string& b : backups(computer))
      kept = kept || sortedFiles(computer / ("backups/" + b)) == "LevelProgress:" + c.madeMeanwhile + " ";
    EXPECT_TRUE(kept) << name;
  }
  cloud::setExchangeSwap(true);
}

// A Documents that links to a folder which is not there (a drive not mounted) is no empty save:
// the step stops, and neither the account's save nor another computer's loses a file.
TEST_F(CloudSync, ALinkedDocumentsWhoseFolderIsGoneChangesNothing) {
  testsupport::TempDir elsewhere;
  cloud::makeDirs(elsewhere / "saves");
  ASSERT_EQ(::symlink((elsewhere / "saves").c_str(), (a_ / "Documents").c_str()), 0);
  ASSERT_TRUE(writeFile(elsewhere / "saves/LevelProgress", "mine"));
  cloud::Outcome o;
  ASSERT_TRUE(save(a_, cloud::Newer, &o)) << o.error;
  ASSERT_EQ(::rename((elsewhere / "saves").c_str(), (elsewhere / "unmounted").c_str()), 0);
  use(a_);
  cloud::runSync(false, cloud::Newer, true);
  EXPECT_NE(cloud::status().find("The save is not synced with the account: "), std::string::npos) << cloud::status();
  EXPECT_EQ(svc().get("/games/clovent/storage/save/file?path=LevelProgress", user_.token).body, "mine");
  EXPECT_FALSE(exists(elsewhere / "saves"));
  struct stat st{};
  ASSERT_EQ(::lstat((a_ / "Documents").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// A changed file that cannot be read when its turn to be sent comes is no deletion: the step
// stops and the account keeps its whole save.
TEST_F(CloudSync, AFileUnreadableWhenSentStopsTheUploadAndTheAccountKeepsItsSave) {
  ASSERT_NO_FATAL_FAILURE(sendFromA({{"LevelProgress", "one"}, {"Ghost1", "one"}}));
  ASSERT_TRUE(writeFile(a_ / "Documents/LevelProgress", "two, longer"));
  ASSERT_TRUE(writeFile(a_ / "Documents/Ghost1", "two, longer"));
  s_point = "put";  // Ghost1's, the first
  s_atPoint = [this] {
    ::unlink((a_ / "Documents/LevelProgress").c_str());
    cloud::makeDirs(a_ / "Documents/LevelProgress");  // opens, but gives no bytes
  };
  cloud::setTransferPoint(&atTransferPoint);
  cloud::Outcome o;
  EXPECT_FALSE(save(a_, cloud::Newer, &o));
  cloud::setTransferPoint(nullptr);
  EXPECT_NE(o.error.find("LevelProgress"), std::string::npos) << o.error;
  EXPECT_EQ(svc().get("/games/clovent/storage/save/file?path=LevelProgress", user_.token).body, "one");
  EXPECT_EQ(svc().get("/games/clovent/storage/save/file?path=Ghost1", user_.token).body, "one");
}

// Links planted under the names a swap uses beside Documents are no folders of the sync's: a
// swap neither writes through them nor removes them, and what they point to stays as it was.
TEST_F(CloudSync, LinksPlantedBesideDocumentsAreNotTakenForTheSave) {
  ASSERT_NO_FATAL_FAILURE(sendFromA({{"LevelProgress", "mine"}}));
  testsupport::TempDir elsewhere;
  ASSERT_TRUE(writeFile(elsewhere / "bait/LevelProgress", "bait"));
  ASSERT_EQ(::symlink((elsewhere / "bait").c_str(), (a_ / "Documents.previous").c_str()), 0);
  ASSERT_EQ(::symlink((elsewhere / "bait").c_str(), (a_ / "Documents.incoming").c_str()), 0);
  for (bool exchange : {true, false}) {
    const std::string theirs = exchange ? "the account's" : "the account's, again";
    put("save", "LevelProgress", theirs);
    cloud::setExchangeSwap(exchange);
    use(a_);
    cloud::runSync(false, cloud::Newer, true);
    EXPECT_EQ(cloud::status(), "The save from the account is loaded — the game goes on where you left off.");
    struct stat st{};
    ASSERT_EQ(::lstat((a_ / "Documents").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(sortedFiles(a_ / "Documents"), "LevelProgress:" + theirs + " ");
    EXPECT_EQ(sortedFiles(elsewhere / "bait"), "LevelProgress:bait ");
    for (const char* link : {"Documents.previous", "Documents.incoming"}) {
      ASSERT_EQ(::lstat((a_ / link).c_str(), &st), 0) << link;
      EXPECT_TRUE(S_ISLNK(st.st_mode)) << link;
    }
  }
  cloud::setExchangeSwap(true);
}

// A link to a folder elsewhere swapped in at a folder of the staging copy just after the step
// made it (a folder of the player's carried from Documents, at each depth): what is carried goes
// into the folder the step made, never through the link, so the place the link names stays
// empty; the step stops saying the staging folder was replaced, Documents keeps its save and its
// folder, and the next sync brings the account's save.
// Called at each folder carried until it answers true: it has swapped the folder.
std::function<bool()> s_swapIn;
void atCarriedFolder(const char* where) {
  if (std::string(where) == "carry-folder" && s_swapIn && s_swapIn()) s_swapIn = nullptr;
}

TEST_F(CloudSync, ALinkSwappedInAtAStagingFolderSendsNothingOutside) {
  const struct {
    const char* name;
    const char* folder;
  } cases[] = {
      {"a folder of Documents", "Extras"},
      {"a folder inside it", "Extras/deeper"},
  };
  for (const auto& c : cases) {
    testsupport::TempDir a, b, outside;
    ASSERT_TRUE(writeFile(b / "Documents/LevelProgress", "the account's"));
    cloud::Outcome o;
    ASSERT_TRUE(save(b, cloud::Newer, &o)) << o.error;
    ASSERT_TRUE(writeFile(a / "Documents/Extras/deeper/notes", "the player's"));
    ASSERT_EQ(::symlink("deeper/notes", (a / "Documents/Extras/shortcut").c_str()), 0);
    const std::string made = a / ("Documents.incoming/" + std::string(c.folder));
    s_swapIn = [&] {
      struct stat st {};
      if (::lstat(made.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
      EXPECT_EQ(::rename(made.c_str(), (a / "aside").c_str()), 0);
      EXPECT_EQ(::symlink(outside.path().c_str(), made.c_str()), 0);
      return true;
    };
    cloud::setTransferPoint(&atCarriedFolder);
    o = {};
    EXPECT_FALSE(save(a, cloud::Newer, &o)) << c.name;
    cloud::setTransferPoint(nullptr);
    EXPECT_FALSE(s_swapIn) << c.name << ": the folder was never made";
    s_swapIn = nullptr;
    EXPECT_NE(o.error.find("убрали или подменили"), std::string::npos) << c.name << ": " << o.error;
    EXPECT_EQ(sortedFiles(outside.path()), "") << c.name;
    EXPECT_FALSE(exists(a / "Documents/LevelProgress")) << c.name;
    EXPECT_EQ(readFile(a / "Documents/Extras/deeper/notes"), "the player's") << c.name;

    o = {};
    ASSERT_TRUE(save(a, cloud::Newer, &o)) << c.name << ": " << o.error;
    EXPECT_EQ(readFile(a / "Documents/LevelProgress"), "the account's") << c.name;
    EXPECT_EQ(readFile(a / "Documents/Extras/deeper/notes"), "the player's") << c.name;
    struct stat st {};
    ASSERT_EQ(::lstat((a / "Documents/Extras/shortcut").c_str(), &st), 0) << c.name;
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << c.name;
    EXPECT_EQ(sortedFiles(outside.path()), "") << c.name;
  }
}

// The staging folder holds links to Documents' own files; a fetched file is written beside them
// as a new file, never through a link into Documents, so a fetch that fails later leaves
// Documents as it was, down to a leftover of an older transfer.
TEST_F(CloudSync, AFailedFetchLeavesEveryFileOfDocumentsAsItWas) {
  ASSERT_TRUE(writeFile(b_ / "Documents/LevelProgress", "account"));
  ASSERT_TRUE(writeFile(b_ / "Documents/Ghost1", "account"));
  cloud::Outcome o;
  ASSERT_TRUE(save(b_, cloud::Newer, &o)) << o.error;
  ASSERT_TRUE(writeFile(a_ / "Documents/Ghost1.part", "an older transfer's"));
  s_point = "fetch";  // Ghost1's, the first
  s_atPoint = [this] {
    s_atPoint = [this] { fault("GET", "/games/clovent/storage/save/file", R"("drop":true)"); };
  };
  cloud::setTransferPoint(&atTransferPoint);
  o = {};
  EXPECT_FALSE(save(a_, cloud::Newer, &o));
  cloud::setTransferPoint(nullptr);
  EXPECT_EQ(sortedFiles(a_ / "Documents"), "Ghost1.part:an older transfer's ");
  EXPECT_FALSE(exists(a_ / "Documents.incoming"));
}

// A file that grew too large here is held back, not deleted: the account keeps the copy it had,
// and another computer that takes this computer's new save keeps that copy too.
TEST_F(CloudSync, AFileThatGrewTooLargeLeavesTheAccountsCopyInPlace) {
  svc().control("POST", "/test/settings", R"({"maxFileBytes":16})");
  ASSERT_NO_FATAL_FAILURE(sendFromA({{"LevelProgress", "small"}, {"Ghost1", "old"}}));
  cloud::Outcome o;
  ASSERT_TRUE(save(b_, cloud::Newer, &o)) << o.error;
  ASSERT_TRUE(writeFile(a_ / "Documents/LevelProgress", std::string(40, 'p')));
  ASSERT_TRUE(writeFile(a_ / "Documents/Ghost1", "newer"));
  o = {};
  ASSERT_TRUE(save(a_, cloud::Newer, &o)) << o.error;
  EXPECT_EQ(o.heldBack, std::vector<std::string>{"LevelProgress"});
  EXPECT_FALSE(o.conflict);
  EXPECT_EQ(o.uploaded, 1);
  EXPECT_EQ(o.deleted, 0);
  EXPECT_EQ(svc().get("/games/clovent/storage/save/file?path=LevelProgress", user_.token).body, "small");
  o = {};
  ASSERT_TRUE(save(b_, cloud::Newer, &o)) << o.error;
  EXPECT_EQ(sortedFiles(b_ / "Documents"), "Ghost1:newer LevelProgress:small ");
  EXPECT_EQ(readFile(a_ / "Documents/LevelProgress"), std::string(40, 'p'));
  // Small again, it is this computer's change, sent without a conflict.
  ASSERT_TRUE(writeFile(a_ / "Documents/LevelProgress", "small again"));
  o = {};
  ASSERT_TRUE(save(a_, cloud::Newer, &o)) << o.error;
  EXPECT_FALSE(o.conflict);
  EXPECT_EQ(o.uploaded, 1);
  EXPECT_EQ(svc().get("/games/clovent/storage/save/file?path=LevelProgress", user_.token).body, "small again");
}

// A service that lists no commit among its capabilities would put each staged file live at
// once: the step says so and sends nothing, and sends the save once the service has it.
TEST_F(CloudSync, AnOlderServiceWithoutTheCommitIsToldAndGetsNoFile) {
  ASSERT_TRUE(writeFile(a_ / "Documents/LevelProgress", "mine"));
  fault("GET", "/games/clovent/storage/save", R"("status":200,"body":"{\"revision\":0,\"maxFileBytes\":1048576,\"files\":[]}")");
  svc().control("DELETE", "/test/requests");
  use(a_);
  EXPECT_FALSE(cloud::runSync(false, cloud::Newer, true));
  EXPECT_EQ(cloud::status().rfind("The save is not synced with the account: сервис аккаунта не принимает сохранение "
                                  "целиком (старая версия)",
                                  0),
            0u)
      << cloud::status();
  const std::string seen = svc().control("GET", "/test/requests").body;
  EXPECT_EQ(seen.find("/storage/save/file"), std::string::npos) << seen;
  EXPECT_TRUE(cloud::runSync(false, cloud::Newer, true)) << cloud::status();
  EXPECT_EQ(svc().get("/games/clovent/storage/save/file?path=LevelProgress", user_.token).body, "mine");
}

// A folder of the player's under the name of an account file, in the save or in a level: the
// line names it, the folder stays, every other file arrives, and the account keeps its copy
// through later syncs of both computers.
TEST_F(CloudSync, AFolderUnderAnAccountFilesNameStaysAndTheRestArrives) {
  ASSERT_NO_FATAL_FAILURE(sendFromA({{"LevelProgress", "account"}, {"Ghost1", "account"}}));
  ASSERT_TRUE(writeFile(a_ / "levels/lvl/level.json", "level"));
  ASSERT_TRUE(writeFile(a_ / "levels/lvl/map", "map"));
  cloud::Outcome o;
  ASSERT_TRUE(cloud::syncFiles("levels", a_ / "levels", cloud::keepLevel, false, &o)) << o.error;
  ASSERT_TRUE(writeFile(b_ / "Documents/Ghost1/mine", "the player's"));
  ASSERT_TRUE(writeFile(b_ / "levels/lvl/map/mine", "the player's"));
  for (int round = 0; round < 2; ++round) {
    testsupport::StderrCapture err;
    o = {};
    ASSERT_TRUE(save(b_, cloud::Newer, &o)) << o.error;
    EXPECT_EQ(o.downloaded, round == 0 ? 1 : 0);
    cloud::Outcome levels;
    ASSERT_TRUE(cloud::syncFiles("levels", b_ / "levels", cloud::keepLevel, false, &levels)) << levels.error;
    const std::string text = err.text();
    for (const std::string& folder : {b_ / "Documents/Ghost1", b_ / "levels/lvl/map"})
      EXPECT_NE(text.find("ostrel: облако — " + folder + ": здесь папка с именем файла из аккаунта, файл не записан\n"),
                std::string::npos)
          << text;
  }
  EXPECT_EQ(readFile(b_ / "Documents/LevelProgress"), "account");
  EXPECT_EQ(readFile(b_ / "Documents/Ghost1/mine"), "the player's");
  EXPECT_EQ(readFile(b_ / "levels/lvl/level.json"), "level");
  EXPECT_EQ(readFile(b_ / "levels/lvl/map/mine"), "the player's");
  // B's next save leaves the account's copy of that file in place.
  ASSERT_TRUE(writeFile(b_ / "Documents/LevelProgress", "B's"));
  o = {};
  ASSERT_TRUE(save(b_, cloud::Newer, &o)) << o.error;
  EXPECT_EQ(svc().get("/games/clovent/storage/save/file?path=LevelProgress", user_.token).body, "B's");
  EXPECT_EQ(svc().get("/games/clovent/storage/save/file?path=Ghost1", user_.token).body, "account");
}

// The save brought from the account keeps the mode of the folder it replaces.
TEST_F(CloudSync, ADownloadKeepsTheModeOfDocuments) {
  ASSERT_NO_FATAL_FAILURE(sendFromA({{"LevelProgress", "account"}}));
  for (mode_t mode : {0700, 0750, 0755}) {
    testsupport::TempDir computer;
    cloud::makeDirs(computer / "Documents");
    ASSERT_EQ(::chmod((computer / "Documents").c_str(), mode), 0);
    cloud::Outcome o;
    ASSERT_TRUE(save(computer, cloud::Newer, &o)) << o.error;
    ASSERT_EQ(readFile(computer / "Documents/LevelProgress"), "account");
    struct stat st{};
    ASSERT_EQ(::stat((computer / "Documents").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode) << std::oct << mode;
  }
}

// A swap record that names folders other than the ones a swap makes beside this save (copied
// from elsewhere, or written by hand) is no swap of this sync's: whatever folders it names, with
// their true inodes, recovery neither removes nor moves them, and the save syncs as usual.
TEST_F(CloudSync, ASwapRecordNamingOtherFoldersMovesAndRemovesNothing) {
  ASSERT_NO_FATAL_FAILURE(sendFromA({{"LevelProgress", "mine"}}));
  const std::string documents = a_ / "Documents";
  const struct {
    const char* name;
    std::string documents, staging, previous;
    std::string stagingOf, saveOf;  // whose inodes the record gives
  } cases[] = {
      {"Documents as its staging", documents, documents, documents + ".previous", documents, ""},
      {"a folder elsewhere as its staging", documents, "photos", documents + ".previous", "photos", ""},
      {"a folder elsewhere as the save moved aside", "gone", "photos", "music", "photos", "music"},
      {"Documents moved aside in favour of a folder elsewhere", documents, "photos", "music", "photos", "music"},
      {"another name beside Documents", documents, documents + ".incoming.mine", documents + ".previous",
       documents + ".incoming.mine", ""},
  };
  for (const auto& c : cases) {
    testsupport::TempDir elsewhere;
    auto at = [&](const std::string& path) { return path[0] == '/' ? path : elsewhere / path; };
    ASSERT_TRUE(writeFile(elsewhere / "photos/one", "a photo"));
    ASSERT_TRUE(writeFile(elsewhere / "music/one", "a song"));
    ASSERT_TRUE(writeFile(a_ / "Documents.incoming.mine/one", "the player's"));
    ASSERT_TRUE(writeFile(documents + "/pendingChallenges", "the game's"));
    cloud::SwapRecord r;
    r.documents = at(c.documents);
    r.staging = at(c.staging);
    r.previous = at(c.previous);
    struct stat st{};
    ASSERT_EQ(::lstat(at(c.stagingOf).c_str(), &st), 0);
    r.device = st.st_dev;
    r.stagingInode = st.st_ino;
    if (!c.saveOf.empty()) {
      ASSERT_EQ(::lstat(at(c.saveOf).c_str(), &st), 0);
      r.saveInode = st.st_ino;
    }
    ASSERT_TRUE(writeFile(a_ / "cache/cloud-swap", cloud::swapRecordText(r)));
    const std::string theirs = std::string("the account's, ") + c.name;
    put("save", "LevelProgress", theirs);
    cloud::Outcome o;
    EXPECT_TRUE(save(a_, cloud::Newer, &o)) << c.name << ": " << o.error;
    EXPECT_EQ(sortedFiles(documents), "LevelProgress:" + theirs + " pendingChallenges:the game's ") << c.name;
    EXPECT_EQ(sortedFiles(elsewhere / "photos"), "one:a photo ") << c.name;
    EXPECT_EQ(sortedFiles(elsewhere / "music"), "one:a song ") << c.name;
    EXPECT_FALSE(exists(elsewhere / "gone")) << c.name;
    EXPECT_EQ(sortedFiles(a_ / "Documents.incoming.mine"), "one:the player's ") << c.name;
    EXPECT_FALSE(exists(a_ / "cache/cloud-swap")) << c.name;
  }
}

// On a file system without an exchange of folders, the game makes Documents again in the moment
// the save is moved aside: the swap gives way, the save is put back whole, the game's file is
// kept in a backup, and nothing of the swap stays beside Documents.
TEST_F(CloudSync, ADocumentsMadeAgainHalfwayThroughASwapByRenamesGetsTheSaveBack) {
  ASSERT_NO_FATAL_FAILURE(sendFromA({{"LevelProgress", "whole"}, {"Ghost1", "whole"}}));
  put("save", "LevelProgress", "the account's");
  cloud::setExchangeSwap(false);
  s_point = "swap-halfway";
  s_atPoint = [this] { ASSERT_TRUE(writeFile(a_ / "Documents/LevelProgress", "a fresh game")); };
  cloud::setTransferPoint(&atTransferPoint);
  cloud::Outcome o;
  save(a_, cloud::Newer, &o);
  cloud::setTransferPoint(nullptr);
  cloud::setExchangeSwap(true);
  const std::string here = sortedFiles(a_ / "Documents");
  EXPECT_TRUE(here == "Ghost1:whole LevelProgress:whole " || here == "Ghost1:whole LevelProgress:the account's ")
      << here;
  bool kept = false;
  for (const std::string& b : backups(a_))
    kept = kept || sortedFiles(a_ / ("backups/" + b)) == "LevelProgress:a fresh game ";
  EXPECT_TRUE(kept);
  for (const std::string& n : port::files::list(a_.path())) EXPECT_NE(n.rfind("Documents.", 0), 0u) << n;
  o = {};
  ASSERT_TRUE(save(a_, cloud::Newer, &o)) << o.error;
  EXPECT_EQ(sortedFiles(a_ / "Documents"), "Ghost1:whole LevelProgress:the account's ");
}

// A sync without the save step (the last game closed without sending its save) after a swap by
// renames was killed halfway: the save moved aside is back in Documents before the game opens it,
// not an empty Documents made in its place.
TEST_F(CloudSync, ASyncWithoutTheSaveStepPutsBackASaveMovedAsideByAKilledSwap) {
  ASSERT_NO_FATAL_FAILURE(sendFromA({{"LevelProgress", "whole"}, {"Ghost1", "whole"}}));
  put("save", "LevelProgress", "the account's");
  use(a_);
  ASSERT_TRUE(killedAt("swap-halfway", false));
  ASSERT_FALSE(exists(a_ / "Documents"));
  use(a_);
  cloud::runSync(false, cloud::Newer, false);
  EXPECT_EQ(sortedFiles(a_ / "Documents"), "Ghost1:whole LevelProgress:whole ");
  for (const std::string& n : port::files::list(a_.path())) EXPECT_NE(n.rfind("Documents.", 0), 0u) << n;
}

// A start signed out (no sync, no service) after a swap by renames was killed halfway: the save
// moved aside is back in Documents; while a sync of another process holds the player folder the
// start leaves the swap to it.
TEST_F(CloudSync, AStartWithoutSyncPutsBackASaveMovedAsideByAKilledSwap) {
  ASSERT_NO_FATAL_FAILURE(sendFromA({{"LevelProgress", "whole"}, {"Ghost1", "whole"}}));
  put("save", "LevelProgress", "the account's");
  use(a_);
  ASSERT_TRUE(killedAt("swap-halfway", false));
  ASSERT_FALSE(exists(a_ / "Documents"));
  const cloud::Captured account = cloud::s_account;
  cloud::s_account = {"http://127.0.0.1:9", "", "", false};
  {
    const int fd = ::open((a_ / "cache/cloud.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    EXPECT_FALSE(cloud::restoreSave());
    EXPECT_FALSE(exists(a_ / "Documents"));
    EXPECT_TRUE(exists(a_ / "cache/cloud-swap"));
    ::close(fd);
  }
  EXPECT_TRUE(cloud::restoreSave());
  cloud::s_account = account;
  EXPECT_EQ(sortedFiles(a_ / "Documents"), "Ghost1:whole LevelProgress:whole ");
  for (const std::string& n : port::files::list(a_.path())) EXPECT_NE(n.rfind("Documents.", 0), 0u) << n;
  EXPECT_FALSE(exists(a_ / "cache/cloud-swap"));
  // Nothing to undo: a start changes nothing.
  EXPECT_TRUE(cloud::restoreSave());
  EXPECT_EQ(sortedFiles(a_ / "Documents"), "Ghost1:whole LevelProgress:whole ");
}

// A record in the cache larger than any the sync writes (a huge sparse file, or a true record
// padded past the limit) is read as none with one line, never read whole; one at the limit is read.
TEST_F(CloudSync, RecordsLargerThanAnySyncWritesAreReadAsNone) {
  ASSERT_NO_FATAL_FAILURE(sendFromA({{"LevelProgress", "mine"}}));
  const std::string recordPath = a_ / "cache/cloud-save.json";
  const std::string record = readFile(recordPath);
  const int64_t huge = int64_t(1) << 41;
  for (const char* name : {"cache/cloud-swap", "cache/cloud-save.json"})
    for (int64_t size : {huge, int64_t(cloud::kRecordBytes) + 1, int64_t(cloud::kRecordBytes)}) {
      const std::string path = a_ / name;
      const bool swap = std::string(name) == "cache/cloud-swap";
      // A true record (a swap record naming nothing there) padded with blanks to the size.
      std::string text = swap ? cloud::swapRecordText({a_ / "Documents", a_ / "Documents.incoming",
                                                        a_ / "Documents.previous", 1, 1, 0})
                              : record;
      const bool sparse = size > int64_t(text.size()) + (int64_t(1) << 30);
      if (!sparse) text.resize(static_cast<size_t>(size), ' ');
      ASSERT_TRUE(writeFile(path, sparse ? "" : text)) << name;
      if (sparse && ::truncate(path.c_str(), huge) != 0) continue;  // a file system without such files
      testsupport::StderrCapture err;
      cloud::Outcome o;
      EXPECT_TRUE(save(a_, cloud::Newer, &o)) << name << ": " << o.error;
      EXPECT_EQ(sortedFiles(a_ / "Documents"), "LevelProgress:mine ") << name;
      const std::string log = err.text();
      const std::string line = "ostrel: облако — запись " + path + " больше ";
      size_t lines = 0;
      for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++lines;
      EXPECT_EQ(lines, size > int64_t(cloud::kRecordBytes) ? 1u : 0u) << name << " " << size << "\n" << log;
      // The record is written anew at its true size.
      EXPECT_LT(readFile(recordPath).size(), 4096u) << name << " " << size;
      ::unlink((a_ / "cache/cloud-swap").c_str());
    }
}

// A pipe or a device planted under the name of a record in the cache (directly or through a
// link) is no record: it is read as none, and the sync neither waits on it forever nor reads
// without end.
TEST_F(CloudSync, PipesAndDevicesUnderTheRecordsNamesAreReadAsNone) {
  ASSERT_NO_FATAL_FAILURE(sendFromA({{"LevelProgress", "mine"}}));
  for (const char* name : {"cache/cloud-swap", "cache/cloud-save.json"})
    for (bool pipe : {true, false}) {
      const std::string path = a_ / name;
      ::unlink(path.c_str());
      ASSERT_EQ(pipe ? ::mkfifo(path.c_str(), 0600) : ::symlink("/dev/zero", path.c_str()), 0) << name;
      cloud::Outcome o;
      EXPECT_TRUE(save(a_, cloud::Newer, &o)) << name << ": " << o.error;
      EXPECT_EQ(sortedFiles(a_ / "Documents"), "LevelProgress:mine ") << name;
      struct stat st{};
      EXPECT_TRUE(::lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) << name;
    }
}

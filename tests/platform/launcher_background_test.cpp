// The launcher's background work against the real service: the level operations (one server
// operation at a time, result lines, the one levels sync each change asks for, import, export,
// delete, reconciliation) and the achievements refresh with the sign-out notice.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "editor/Level.h"
#include "online/Achievements.h"
#include "online/Cloud.h"
#include "online/Json.h"
#include "orvo/Account.h"
#include "platform/launcher/AchievementsView.h"
#include "platform/launcher/Language.h"
#include "platform/launcher/LevelOperations.h"
#include "platform/settings/Settings.h"
#include "support/capture/StderrCapture.h"
#include "support/files/Files.h"
#include "support/levels/MapBytes.h"
#include "support/service/ServiceProcess.h"
#include "support/wait/WaitUntil.h"

namespace launcher = port::platform;
namespace online = port::online;
namespace settings = port::platform::settings;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    player = std::make_unique<testsupport::TempDir>();
    ::setenv("OSTREL_DATA", player->path().c_str(), 1);
    for (const char* v : {"OSTREL_SCRIPT", "OSTREL_SHOT", "OSTREL_SKIN_PREVIEWS", "OSTREL_NO_CLOUD"}) ::unsetenv(v);
    // The desktop's opener is this stand-in, which notes each address it is given.
    bin = std::make_unique<testsupport::TempDir>();
    ASSERT_TRUE(writeFile(bin->path() + "/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$(dirname \"$0\")/opened\"\n"));
    ASSERT_EQ(::chmod((bin->path() + "/xdg-open").c_str(), 0755), 0);
    ::setenv("PATH", (bin->path() + ":" + std::getenv("PATH")).c_str(), 1);
    service = std::make_unique<testsupport::ServiceProcess>();
  }
  void TearDown() override {
    service.reset();
    bin.reset();
    player.reset();
  }
  static std::unique_ptr<testsupport::TempDir> player, bin;
  static std::unique_ptr<testsupport::ServiceProcess> service;
};
std::unique_ptr<testsupport::TempDir> Environment::player, Environment::bin;
std::unique_ptr<testsupport::ServiceProcess> Environment::service;
[[maybe_unused]] auto* const s_environment = ::testing::AddGlobalTestEnvironment(new Environment);

testsupport::ServiceProcess& svc() { return *Environment::service; }
std::string player(const std::string& name) { return Environment::player->path() + "/" + name; }

online::Json parsed(const std::string& text) {
  online::Json j;
  online::parseJson(text, &j);
  return j;
}

// Requests the service saw since the log was cleared, as "METHOD path".
std::vector<std::string> seen() {
  std::vector<std::string> out;
  for (const online::Json& r : parsed(svc().control("GET", "/test/requests").body).items())
    out.push_back(r["method"].str() + " " + r["path"].str());
  return out;
}
int count(const std::vector<std::string>& log, const std::string& line) {
  int n = 0;
  for (const std::string& l : log) n += l == line;
  return n;
}
// Levels syncs run since the capture began: each writes one line.
int levelSyncs(const testsupport::StderrCapture& err) {
  const std::string text = err.text();
  int n = 0;
  for (size_t at = text.find("ostrel: облако — уровни"); at != std::string::npos; at = text.find("ostrel: облако — уровни", at + 1)) ++n;
  return n;
}

void fault(const std::string& method, const std::string& path, const std::string& extra) {
  const std::string body = "{\"method\":\"" + method + "\",\"path\":\"" + path + "\",\"times\":1," + extra + "}";
  ASSERT_EQ(svc().control("POST", "/test/faults", body).status, 200) << body;
}

std::string mapBytes() {
  const std::vector<uint8_t> v = port::editor::writeMap(levelsupport::minimalMap(false));
  return std::string(v.begin(), v.end());
}

void makeLevel(const std::string& id, const std::string& name, const std::string& map = mapBytes()) {
  ASSERT_TRUE(writeFile(player("levels/" + id + "/level.json"),
                        "{\"name\": \"" + name + "\", \"palette\": \"city\", \"origin\": \"empty\", \"mode\": \"race\"}"));
  ASSERT_TRUE(writeFile(player("levels/" + id + "/level.bin"), map));
}

bool publishBusy() {
  std::lock_guard<std::mutex> lock(launcher::s_publish.mutex);
  return launcher::s_publish.busy;
}
std::string publishMessage() {
  std::lock_guard<std::mutex> lock(launcher::s_publish.mutex);
  return launcher::s_publish.message;
}
// Waits for the server operation, then runs the Levels tab's step and waits for what it started.
std::string afterOperation() {
  EXPECT_TRUE(testsupport::waitUntil([] { return !publishBusy(); }));
  launcher::levelsFollowUp();
  EXPECT_TRUE(testsupport::waitUntil([] { return !online::cloud::busy(); }));
  return publishMessage();
}

class LauncherBackground : public ::testing::Test {
 protected:
  void SetUp() override {
    static int users = 0;
    user_ = svc().createUser("bg" + std::to_string(++users));
    settings::set("online_server", svc().baseUrl());
    online::saveAccount(user_.token, user_.name);
    std::filesystem::remove_all(player("levels"));
    std::filesystem::remove_all(player("exports"));
    launcher::s_russian = false;
    launcher::s_fileMessage.clear();
    svc().control("DELETE", "/test/faults");
    svc().control("POST", "/test/settings", R"({"logRequests":true})");
    svc().control("DELETE", "/test/requests");
  }
  void TearDown() override {
    EXPECT_TRUE(testsupport::waitUntil([] { return !publishBusy() && !online::cloud::busy(); }));
    launcher::s_russian = false;
    svc().control("DELETE", "/test/faults");
  }
  testsupport::TestUser user_;
};

TEST_F(LauncherBackground, OneServerOperationAtATimeAndOneLevelsSyncPerSuccess) {
  makeLevel("mine", "Mine");
  testsupport::StderrCapture err;
  // The first upload waits on the service; a second press meanwhile is dropped without a message.
  fault("POST", "/games/clovent/levels", R"("delayMs":800)");
  launcher::publishLevel("mine", "", false);
  ASSERT_TRUE(testsupport::waitUntil([] { return count(seen(), "POST /games/clovent/levels") == 1; }));
  launcher::publishLevel("mine", "", false);
  EXPECT_EQ(publishMessage(), "");
  EXPECT_EQ(afterOperation(), "The level is online");
  std::vector<std::string> log = seen();
  EXPECT_EQ(count(log, "POST /games/clovent/levels"), 1);
  EXPECT_EQ(levelSyncs(err), 1) << "one levels sync after the upload";
  launcher::levelsFollowUp();
  EXPECT_TRUE(testsupport::waitUntil([] { return !online::cloud::busy(); }));
  EXPECT_EQ(levelSyncs(err), 1) << "and only one";

  // A new version, in Russian.
  launcher::s_russian = true;
  launcher::publishLevel("mine", "", true);
  EXPECT_EQ(afterOperation(), "Новая версия уровня на сервере");
  const std::string onlineId = parsed(readFile(player("levels/mine/level.json")))["server"]["id"].str();
  ASSERT_FALSE(onlineId.empty());

  // Failures: the detail follows in Russian only, and no sync follows.
  makeLevel("other", "Other");
  svc().control("DELETE", "/test/requests");
  fault("POST", "/games/clovent/levels", R"("status":500,"body":"{\"message\":\"down\"}")");
  launcher::publishLevel("other", "", false);
  const std::string failed = afterOperation();
  EXPECT_EQ(failed.rfind("Не удалось выложить: ", 0), 0u) << failed;
  EXPECT_GT(failed.size(), std::string("Не удалось выложить: ").size());
  launcher::s_russian = false;
  fault("POST", "/games/clovent/levels", R"("status":200,"body":"garbage")");
  launcher::publishLevel("other", "", false);
  EXPECT_EQ(afterOperation(), "Could not upload the level");
  EXPECT_EQ(levelSyncs(err), 2) << "none after a failure";
  online::saveAccount("", "");
  launcher::publishLevel("mine", "", false);
  EXPECT_EQ(afterOperation(), "Could not upload the level");
  launcher::s_russian = true;
  launcher::publishLevel("mine", "", false);
  EXPECT_EQ(afterOperation(), "Не удалось выложить: нужен вход в Quillmere");
  online::saveAccount(user_.token, user_.name);

  // Take the online version back, then unpublish it.
  launcher::s_russian = false;
  launcher::takeFromServer("mine");
  EXPECT_EQ(afterOperation(), "Took the level from the server");
  fault("DELETE", "/games/clovent/levels/" + onlineId, R"("status":500,"body":"{\"message\":\"down\"}")");
  launcher::publishLevel("", onlineId, false);
  EXPECT_EQ(afterOperation(), "Could not unpublish the level");
  launcher::publishLevel("", onlineId, false);
  EXPECT_EQ(afterOperation(), "The level is no longer online");
  launcher::s_russian = true;
  fault("DELETE", "/games/clovent/levels/" + onlineId, R"("status":500,"body":"{\"message\":\"down\"}")");
  launcher::publishLevel("", onlineId, false);
  EXPECT_EQ(afterOperation().rfind("Не удалось снять с сервера: ", 0), 0u) << publishMessage();
  // Gone from the server: nothing to take.
  launcher::takeFromServer("mine");
  EXPECT_EQ(afterOperation().rfind("Не удалось взять с сервера: ", 0), 0u) << publishMessage();
}

// Ids that automation hands in become paths only as an existing level of the levels folder.
TEST_F(LauncherBackground, IdsThatAreNotALevelHereTouchNothing) {
  makeLevel("real", "Real");
  ASSERT_TRUE(writeFile(player("outside/level.json"), "{}"));
  ASSERT_TRUE(writeFile(player("levels/plainfile"), "x"));
  launcher::s_russian = true;
  for (const char* bad : {"../outside", "..", "real/../../outside", "", "a/b", "missing", "plainfile"}) {
    SCOPED_TRACE(bad);
    svc().control("DELETE", "/test/requests");
    launcher::publishLevel(bad, "", false);
    EXPECT_EQ(afterOperation(), std::string("Не удалось выложить: в папке уровней нет уровня «") + bad + "»");
    launcher::takeFromServer(bad);
    EXPECT_EQ(afterOperation(), std::string("Не удалось взять с сервера: в папке уровней нет уровня «") + bad + "»");
    EXPECT_EQ(count(seen(), "POST /games/clovent/levels"), 0);
    launcher::exportLevel(bad);
    EXPECT_EQ(launcher::s_fileMessage, std::string("Не удалось экспортировать: в папке уровней нет уровня «") + bad + "»");
    launcher::removeLevel(bad);
    EXPECT_EQ(launcher::s_fileMessage, "Не удалось удалить " + player("levels/") + bad);
  }
  EXPECT_EQ(readFile(player("outside/level.json")), "{}");
  EXPECT_EQ(readFile(player("levels/plainfile")), "x");
  EXPECT_FALSE(std::filesystem::exists(player("exports/..cvlevel")));
  EXPECT_TRUE(std::filesystem::exists(player("levels/real/level.bin")));
}

TEST_F(LauncherBackground, ImportExportAndDelete) {
  makeLevel("canal", "Canal Dash");
  const std::string opened = Environment::bin->path() + "/opened";
  ::unlink(opened.c_str());
  launcher::exportLevel("canal");
  const std::string file = player("exports/canal.cvlevel");
  EXPECT_EQ(launcher::s_fileMessage,
            "The level file is " + file + ". On another device use Import level… on the Levels tab.");
  const std::string first = readFile(file);
  ASSERT_FALSE(first.empty());
  // Exporting again overwrites the same file and opens the folder again.
  ASSERT_TRUE(writeFile(player("levels/canal/level.json"),
                        R"({"name": "Canal Dash 2", "palette": "city", "origin": "empty", "mode": "race"})"));
  launcher::s_russian = true;
  launcher::exportLevel("canal");
  EXPECT_EQ(launcher::s_fileMessage,
            "Файл уровня — " + file + ". На другом устройстве — «Импорт уровня…» во вкладке «Уровни».");
  EXPECT_NE(readFile(file), first);
  ASSERT_TRUE(testsupport::waitUntil([&] { return readFile(opened).size() >= 2 * ("file://" + player("exports\n")).size(); }));
  EXPECT_EQ(readFile(opened), "file://" + player("exports") + "\nfile://" + player("exports") + "\n");
  EXPECT_EQ(std::filesystem::directory_iterator(player("exports")) != std::filesystem::directory_iterator(), true);

  // Importing the same file twice gives two levels, each followed by a levels sync.
  testsupport::StderrCapture err;
  launcher::s_russian = false;
  launcher::importLevel(file);
  const std::string one = launcher::s_fileMessage;
  EXPECT_TRUE(testsupport::waitUntil([] { return !online::cloud::busy(); }));
  launcher::importLevel(file);
  const std::string two = launcher::s_fileMessage;
  EXPECT_TRUE(testsupport::waitUntil([] { return !online::cloud::busy(); }));
  EXPECT_EQ(one.rfind("Imported \"Canal Dash 2\" as ", 0), 0u) << one;
  EXPECT_EQ(two.rfind("Imported \"Canal Dash 2\" as ", 0), 0u) << two;
  const std::string id1 = one.substr(one.rfind(' ') + 1), id2 = two.substr(two.rfind(' ') + 1);
  EXPECT_NE(id1, id2);
  EXPECT_TRUE(std::filesystem::is_directory(player("levels/" + id1)));
  EXPECT_TRUE(std::filesystem::is_directory(player("levels/" + id2)));
  EXPECT_NE(err.text().find("ostrel: импорт уровня " + file + " -> levels/" + id1 + "\n"), std::string::npos);
  EXPECT_EQ(levelSyncs(err), 2);

  // A damaged file: nothing added, no sync, the reason in Russian only.
  ASSERT_TRUE(writeFile(player("bad.cvlevel"), "not a level file"));
  svc().control("DELETE", "/test/requests");
  launcher::importLevel(player("bad.cvlevel"));
  EXPECT_EQ(launcher::s_fileMessage, "Could not import the level");
  launcher::s_russian = true;
  launcher::importLevel(player("bad.cvlevel"));
  EXPECT_EQ(launcher::s_fileMessage.rfind("Не удалось импортировать: ", 0), 0u);
  EXPECT_GT(launcher::s_fileMessage.size(), std::string("Не удалось импортировать: ").size());
  EXPECT_NE(err.text().find("ostrel: импорт уровня " + player("bad.cvlevel") + ": "), std::string::npos);
  // A level whose description cannot be read does not export; the detail is never empty.
  ASSERT_TRUE(writeFile(player("levels/broken/level.json"), "{not json"));
  launcher::exportLevel("broken");
  EXPECT_EQ(launcher::s_fileMessage.rfind("Не удалось экспортировать: ", 0), 0u);
  EXPECT_GT(launcher::s_fileMessage.size(), std::string("Не удалось экспортировать: ").size());
  EXPECT_EQ(levelSyncs(err), 2);

  // Delete: the folder goes whole, nothing is left in sight, and one levels sync follows.
  ASSERT_TRUE(writeFile(player("levels/" + id1 + "/sub/deeper/x"), "nested"));
  launcher::s_russian = false;
  launcher::removeLevel(id1);
  EXPECT_EQ(launcher::s_fileMessage, "Deleted the level " + id1);
  EXPECT_FALSE(std::filesystem::exists(player("levels/" + id1)));
  EXPECT_NE(err.text().find("ostrel: уровень " + id1 + " удалён\n"), std::string::npos);
  EXPECT_TRUE(testsupport::waitUntil([] { return !online::cloud::busy(); }));
  EXPECT_EQ(levelSyncs(err), 3);
  EXPECT_FALSE(std::filesystem::exists(player("cache/deleted-levels/" + id1)));

  // A folder that cannot be moved out is left whole and reported.
  ASSERT_EQ(::chmod(player("levels").c_str(), 0555), 0);
  if (::geteuid() != 0) {  // root moves it all the same
    launcher::removeLevel(id2);
    EXPECT_EQ(launcher::s_fileMessage, "Could not delete " + player("levels/" + id2));
    EXPECT_TRUE(std::filesystem::exists(player("levels/" + id2 + "/level.bin")));
  }
  ::chmod(player("levels").c_str(), 0755);
}

// A check that rewrote three levels asks for one levels sync; a failed one only logs.
TEST_F(LauncherBackground, ReconciliationFollowedByOneSync) {
  for (const char* id : {"r1", "r2", "r3"}) {
    makeLevel(id, id, std::string("map of ") + id);
    launcher::publishLevel(id, "", false);
    ASSERT_EQ(afterOperation(), "The level is online");
  }
  // All three are taken off the server behind this computer's back.
  for (const char* id : {"r1", "r2", "r3"}) {
    const std::string onlineId = parsed(readFile(player(std::string("levels/") + id + "/level.json")))["server"]["id"].str();
    ASSERT_EQ(svc().del("/games/clovent/levels/" + onlineId, user_.token).status, 200);
  }
  testsupport::StderrCapture err;
  {
    std::lock_guard<std::mutex> lock(launcher::s_levelCheck.mutex);
    launcher::s_levelCheck.running = true;
    launcher::s_levelCheck.key = "in:" + user_.name;
  }
  launcher::checkLevels();
  ASSERT_TRUE(testsupport::waitUntil([] {
    std::lock_guard<std::mutex> lock(launcher::s_levelCheck.mutex);
    return !launcher::s_levelCheck.running;
  }));
  {
    std::lock_guard<std::mutex> lock(launcher::s_levelCheck.mutex);
    EXPECT_EQ(launcher::s_levelCheck.changes, 3);
  }
  for (const char* id : {"r1", "r2", "r3"})
    EXPECT_EQ(parsed(readFile(player(std::string("levels/") + id + "/level.json")))["origin"].str(), "empty") << id;
  launcher::levelsFollowUp();
  EXPECT_TRUE(testsupport::waitUntil([] { return !online::cloud::busy(); }));
  launcher::levelsFollowUp();
  EXPECT_TRUE(testsupport::waitUntil([] { return !online::cloud::busy(); }));
  EXPECT_EQ(levelSyncs(err), 1);
  {
    std::lock_guard<std::mutex> lock(launcher::s_levelCheck.mutex);
    EXPECT_EQ(launcher::s_levelCheck.changes, 0);
  }

  // The service answering 500: the log line, no change, no sync.
  fault("GET", "/games/clovent/levels/mine", R"("status":500,"body":"{\"message\":\"down\"}")");
  {
    std::lock_guard<std::mutex> lock(launcher::s_levelCheck.mutex);
    launcher::s_levelCheck.running = true;
  }
  launcher::checkLevels();
  ASSERT_TRUE(testsupport::waitUntil([] {
    std::lock_guard<std::mutex> lock(launcher::s_levelCheck.mutex);
    return !launcher::s_levelCheck.running;
  }));
  EXPECT_NE(err.text().find("ostrel: сверка своих уровней с сервером: "), std::string::npos) << err.text();
  launcher::levelsFollowUp();
  EXPECT_TRUE(testsupport::waitUntil([] { return !online::cloud::busy(); }));
  EXPECT_EQ(levelSyncs(err), 1);
}

int s_slept = 0;
std::atomic<bool> s_waitForFlush{true};
// Counts the refresh's waiting; while asked to, a round lasts until the flush is over.
void countingSleep(int ms) {
  if (s_waitForFlush) testsupport::waitUntil([] { return !port::achievements::flushing(); });
  s_slept += ms;
}

bool viewLoading() {
  std::lock_guard<std::mutex> lock(launcher::s_achievementsView->mutex);
  return launcher::s_achievementsView->loading;
}

TEST_F(LauncherBackground, AchievementsRefresh) {
  launcher::setAchievementsSleep(&countingSleep);
  auto& view = *launcher::s_achievementsView;
  // Signed out: no request at all, loaded, no error.
  online::saveAccount("", "");
  launcher::refreshAchievements();
  ASSERT_TRUE(testsupport::waitUntil([] { return !viewLoading(); }));
  EXPECT_TRUE(seen().empty());
  {
    std::lock_guard<std::mutex> lock(view.mutex);
    EXPECT_TRUE(view.loaded);
    EXPECT_EQ(view.error, "");
  }

  // Signed in: the queue goes out, then the records come; a second press meanwhile is dropped.
  online::saveAccount(user_.token, user_.name);
  port::achievements::queueUnlock("first-run", 1767000000);
  fault("GET", "/games/clovent/achievements/me", R"("delayMs":500)");
  launcher::refreshAchievements();
  launcher::refreshAchievements();
  ASSERT_TRUE(testsupport::waitUntil([] { return !viewLoading(); }));
  std::vector<std::string> log = seen();
  EXPECT_EQ(count(log, "GET /games/clovent/achievements/me"), 1);
  EXPECT_EQ(count(log, "PUT /games/clovent/achievements/first-run"), 1);
  {
    std::lock_guard<std::mutex> lock(view.mutex);
    EXPECT_EQ(view.error, "");
    ASSERT_EQ(view.remote.count("first-run"), 1u);
    EXPECT_TRUE(view.remote.at("first-run").unlocked);
  }

  // A rejected token: the error shows, the records stay.
  settings::set("online_token", "not-a-token");
  launcher::refreshAchievements();
  ASSERT_TRUE(testsupport::waitUntil([] { return !viewLoading(); }));
  {
    std::lock_guard<std::mutex> lock(view.mutex);
    EXPECT_FALSE(view.error.empty());
    EXPECT_EQ(view.remote.count("first-run"), 1u);
  }
  online::saveAccount(user_.token, user_.name);

  // A flush that does not end: the fetch goes out after 30 s of waiting all the same.
  port::achievements::queueUnlock("rooftop-runner", 1767000001);
  fault("PUT", "/games/clovent/achievements/rooftop-runner", R"("delayMs":3000)");
  svc().control("DELETE", "/test/requests");
  s_slept = 0;
  s_waitForFlush = false;
  launcher::refreshAchievements();
  ASSERT_TRUE(testsupport::waitUntil([] { return !viewLoading(); }));
  EXPECT_EQ(s_slept, 30000);
  EXPECT_TRUE(port::achievements::flushing()) << "the fetch did not wait for the flush";
  log = seen();
  EXPECT_EQ(count(log, "GET /games/clovent/achievements/me"), 1);
  ASSERT_TRUE(testsupport::waitUntil([] { return !port::achievements::flushing(); }));
  s_waitForFlush = true;
  launcher::setAchievementsSleep(nullptr);
}

TEST_F(LauncherBackground, SignOutNoticeGivesUpTheToken) {
  ASSERT_EQ(svc().get("/account/me", user_.token).status, 200);
  launcher::sendSignOutNotice(svc().baseUrl(), user_.token);
  EXPECT_TRUE(testsupport::waitUntil([&] { return svc().get("/account/me", user_.token).status == 401; }));
  // An unreachable service: the call returns at once all the same.
  launcher::sendSignOutNotice("http://127.0.0.1:1", "t");
}

}  // namespace

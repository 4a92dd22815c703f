// The player-levels window on the real engine's texts and quads, against the real service: pages
// and arrows, selecting and playing, the two-press confirmations, what is off and why, the filter
// cycle, search typing, the cell texts and page label, the online page with its top times, the
// job order, rating, reporting, uploading, deleting and unpublishing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "game/GameHooks.h"
#include "online/Json.h"
#include "online/Online.h"
#include "online/levels/OnlineLevels.h"
#include "orvo/Account.h"
#include "platform/focus/MenuFocus.h"
#include "platform/levels/LevelList.h"
#include "platform/levels/PlayerLevels.h"
#include "platform/levelswindow/PlayerLevelsWindow.h"
#include "platform/settings/Settings.h"
#include "runtime/display/TextField.h"
#include "runtime/thread/Worker.h"
#include "ui/LauncherLook.h"
#include "support/capture/StderrCapture.h"
#include "support/cloudplayer/PlayerService.h"
#include "support/files/Files.h"
#include "support/levels/HeldElsewhere.h"
#include "support/wait/WaitUntil.h"
#include "support/levelswindow/ServiceTests.h"
#include "support/levelswindow/WindowCopy.h"

using namespace port::platform;
namespace online = port::online;
using online::NetLevel;

namespace {

testing::Environment* const kEnv = levelswindow::addServiceEnvironment();

testsupport::ServiceProcess& svc() { return testsupport::playerService(); }
levelswindow::Engine& engine() { return levelswindow::sharedEngine("window"); }
using levelswindow::parsed;
using levelswindow::takeRequests;

// The catalogue requests the service saw since the last call.
int listRequests() {
  int n = 0;
  for (const online::Json& r : takeRequests()) n += r["method"].str() == "GET" && r["path"].str() == "/games/clovent/levels";
  return n;
}


void click(PlayerLevelsWindow& w, UI::WindowElement* e) {
  const int x = e->getX() + e->getWidth() / 2, y = e->getY() + e->getHeight() / 2;
  w.pointerPressed(x, y, 0);
  w.pointerReleased(x, y, 0);
  w.update(16);
}

// Frames until every job has ended and its results are in.
void settle(PlayerLevelsWindow& w) {
  ASSERT_TRUE(testsupport::waitUntil([&] {
    w.update(16);
    return !w.working();
  }));
}

NetLevel publish(const testsupport::TestUser& u, const std::string& name, const std::string& mode = "race") {
  const std::string map = levelswindow::mapText(mode == "bags");
  const std::string body = "{\"name\":" + online::jsonString(name) + ",\"base\":\"resource_11\",\"mode\":\"" + mode +
                           "\",\"timeLimit\":120000,\"data\":\"" + online::base64Encode(map.data(), map.size()) + "\"}";
  auto r = svc().post("/games/clovent/levels", body, u.token);
  EXPECT_EQ(r.status, 201) << r.body;
  return online::levelOf(parsed(r.body));
}

class LevelsWindow : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(engine().engine, nullptr);
    std::filesystem::remove_all(levelsDir());
    std::filesystem::remove_all(port::files::dataDir() + "/cache");
    online::levels::resetKnown();
    port::platform::settings::set("online_server", svc().baseUrl());
    online::saveAccount("", "");
    svc().control("DELETE", "/test/faults");
    svc().control("POST", "/test/settings", R"({"logRequests":true})");
    svc().control("DELETE", "/test/requests");
    clearPlayerLevel();
    registerPlayerLevelHooks();
    focus_detail::reset();
  }
  void TearDown() override { clearPlayerLevel(); }
  testsupport::TestUser user(const char* prefix) { return svc().createUser(prefix + std::to_string(++s_users)); }
  void signIn(const testsupport::TestUser& u) { online::saveAccount(u.token, u.name); }
  static inline int s_users = 0;
};

// Keyboard focus on an element, as the focus step leaves it after a move.
void focusOn(PlayerLevelsWindow& w, UI::WindowElement* e) {
  menuFocusPost(FOCUS_NONE);
  menuFocusSet(e);
  std::vector<Target> t(1);
  t[0].x = e->getX(), t[0].y = e->getY(), t[0].w = e->getWidth(), t[0].h = e->getHeight();
  t[0].element = e, t[0].owner = &w;
  focus_detail::applyTargets(t, FOCUS_NONE);
  menuFocusSetCount(1);
}

std::vector<std::string> names(const std::vector<NetLevel>& list) {
  std::vector<std::string> out;
  for (const NetLevel& l : list) out.push_back(l.name);
  return out;
}

// The catalogue page as the service gives it.
std::vector<std::string> page(const std::string& q, int offset, const std::string& sort = "new") {
  std::vector<NetLevel> list;
  int total = 0;
  std::string error;
  EXPECT_TRUE(online::listLevels(sort, q, offset, 8, &list, &total, &error)) << error;
  return names(list);
}

std::string pageIds(const PlayerLevelsWindow& w) {
  std::string out;
  for (int k = 0; k < w.rowsOnPage(); ++k) out += (k ? "," : "") + w.mine[static_cast<size_t>(w.first + k)].id;
  return out;
}

}  // namespace

TEST_F(LevelsWindow, NoOwnLevelsSayWhyTheListButtonsAreOff) {
  PlayerLevelsWindow w;
  settle(w);
  EXPECT_EQ(w.rowsOnPage(), 0);
  for (UI::MajorButton* b : {w.playButton, w.deleteButton, w.uploadButton}) {
    EXPECT_FALSE(b->isEnabled());
    EXPECT_EQ(w.disabledReason(b), 2466);
  }
  w.message = -1;
  click(w, w.playButton);
  EXPECT_EQ(w.message, 2466) << "a press on a disabled button explains itself";
  EXPECT_EQ(w.statusLine(), "You have no levels of your own yet. Make one in the level editor.");
  EXPECT_EQ(w.pageLabel(), "");
  EXPECT_TRUE(w.onlineTab->isEnabled());
}

TEST_F(LevelsWindow, SeventeenLevelsMakeThreePagesWithTheArrowsFollowing) {
  for (int i = 0; i < 17; ++i) {
    char id[8];
    std::snprintf(id, sizeof id, "l%02d", i);
    levelswindow::makeLevel(id, std::string("Level ") + id);
  }
  PlayerLevelsWindow w;
  settle(w);
  struct Step {
    int first, rows;
    bool previous, next;
    const char* label;
  };
  const Step steps[] = {{0, 8, false, true, "1\xE2\x80\x93" "8 / 17"},
                        {8, 8, true, true, "9\xE2\x80\x93" "16 / 17"},
                        {16, 1, true, false, "17\xE2\x80\x93" "17 / 17"}};
  for (const Step& s : steps) {
    EXPECT_EQ(w.first, s.first);
    EXPECT_EQ(w.rowsOnPage(), s.rows);
    EXPECT_EQ(w.previousPage->isEnabled(), s.previous) << s.first;
    EXPECT_EQ(w.nextPage->isEnabled(), s.next) << s.first;
    EXPECT_EQ(w.pageLabel(), s.label);
    EXPECT_EQ(w.pageRows().size(), static_cast<size_t>(s.rows));
    click(w, w.nextPage);
    settle(w);
  }
  EXPECT_EQ(w.first, 16) << "no page past the last";
  click(w, w.previousPage);
  EXPECT_EQ(w.first, 8);
  EXPECT_EQ(pageIds(w), "l08,l09,l10,l11,l12,l13,l14,l15");
}

TEST_F(LevelsWindow, OneClickSelectsASecondPlaysAndAPageChangeStartsOver) {
  levelswindow::makeLevel("a", "Alpha");
  levelswindow::makeLevel("b", "Beta");
  levelswindow::makeLevel("broken", "Broken");
  ASSERT_TRUE(testsupport::writeFile(levelsDir() + "/broken/level.bin", "abc"));
  PlayerLevelsWindow w;
  settle(w);
  ASSERT_EQ(w.rowsOnPage(), 3);
  click(w, w.rows[1]);
  EXPECT_EQ(w.selected, 1);
  EXPECT_TRUE(w.chosen);
  EXPECT_FALSE(w.isClosed());
  {
    // The damaged level refuses to start: the player is told, the log says why.
    click(w, w.rows[2]);
    testsupport::StderrCapture log;
    click(w, w.rows[2]);
    EXPECT_EQ(w.message, 2468);
    EXPECT_NE(log.text().find("ostrel: уровень broken: "), std::string::npos) << log.text();
    EXPECT_FALSE(w.isClosed());
  }
  {
    // A level another program holds is shown as busy, not as one that failed, and the game's
    // thread does not wait for it.
    testsupport::HeldElsewhere held(levelsDir() + "/a");
    ASSERT_GT(held.pid, 0);
    const auto wait = setLevelLockWait(std::chrono::hours(1));
    const port::threads::DrawingThread draws;
    click(w, w.rows[0]);
    click(w, w.rows[0]);
    EXPECT_FALSE(w.isClosed());
    EXPECT_EQ(w.message, -2);
    EXPECT_EQ(w.statusLine(), levelBusyProblem("a", !launcherRussian()));
    setLevelLockWait(wait);
  }
  // Keyboard focus on a row selects it and counts as chosen: the next activation plays it.
  focusOn(w, w.rows[1]);
  w.update(16);
  EXPECT_EQ(w.selected, 1);
  click(w, w.rows[1]);
  EXPECT_TRUE(w.isClosed()) << "the second press plays";
  EXPECT_EQ(w.getWindowResult(), 0);
  EXPECT_TRUE(playerLevelPlaying());
  EXPECT_EQ(AppEngine::getLevelData()->getCurrentLevelIndex(), 1);
}

TEST_F(LevelsWindow, DeleteTakesTwoPressesAndAnyOtherMessageCancelsIt) {
  for (const char* id : {"a", "b", "c", "d", "e", "f", "g", "h", "i"}) levelswindow::makeLevel(id, id);
  PlayerLevelsWindow w;
  settle(w);
  click(w, w.deleteButton);
  EXPECT_EQ(w.message, 2467);
  click(w, w.rows[1]);
  EXPECT_EQ(w.message, -1) << "selecting another row cancels";
  click(w, w.deleteButton);
  click(w, w.uploadButton);  // signed out: sets 2481
  EXPECT_EQ(w.message, 2481);
  click(w, w.deleteButton);
  EXPECT_EQ(w.message, 2467);
  click(w, w.deleteButton);
  settle(w);
  EXPECT_FALSE(std::filesystem::exists(levelsDir() + "/b")) << "the second press deletes";
  EXPECT_EQ(w.mine.size(), 8u);
  // The only level of the second page: deleting it shows the first page again.
  levelswindow::makeLevel("j", "j");
  w.setMode(false);
  settle(w);
  click(w, w.nextPage);
  settle(w);
  ASSERT_EQ(w.first, 8);
  ASSERT_EQ(pageIds(w), "j");
  click(w, w.deleteButton);
  click(w, w.deleteButton);
  settle(w);
  EXPECT_EQ(w.first, 0);
  EXPECT_EQ(w.selected, 0);
  EXPECT_EQ(w.rowsOnPage(), 8);
  // A link to a level folder elsewhere is no level of the folder: it is logged and nothing behind
  // it is deleted.
  const std::string outside = std::filesystem::path(levelsDir()).parent_path().string() + "/outside-a";
  std::filesystem::remove_all(outside);
  std::filesystem::rename(levelsDir() + "/a", outside);
  std::filesystem::create_directory_symlink(outside, levelsDir() + "/a");
  w.setMode(false);
  settle(w);
  ASSERT_EQ(pageIds(w).substr(0, 2), "a,");
  {
    testsupport::StderrCapture log;
    click(w, w.deleteButton);
    click(w, w.deleteButton);
    EXPECT_NE(log.text().find("ostrel: не удалить " + levelsDir() + "/a"), std::string::npos) << log.text();
  }
  EXPECT_TRUE(std::filesystem::exists(outside + "/level.json"));
  EXPECT_TRUE(std::filesystem::exists(outside + "/level.bin"));
  std::filesystem::remove(levelsDir() + "/a");
  std::filesystem::remove_all(outside);
  // A level holding a folder of its own goes whole.
  w.setMode(false);
  settle(w);
  ASSERT_EQ(pageIds(w).substr(0, 2), "c,");
  ASSERT_TRUE(testsupport::makeDirs(levelsDir() + "/c/sub/x"));
  click(w, w.deleteButton);
  click(w, w.deleteButton);
  EXPECT_FALSE(std::filesystem::exists(levelsDir() + "/c"));
}

TEST_F(LevelsWindow, DisabledReasonMatrix) {
  const testsupport::TestUser u = user("matrix");
  PlayerLevelsWindow w;
  settle(w);
  Mine own;
  own.id = "mine";
  own.serverId = "s-own";
  NetLevel ownLevel, otherLevel;
  ownLevel.id = "s-own";
  otherLevel.id = "s-other";
  otherLevel.authorName = "someone";
  struct Case {
    bool signedIn, online, rows, uploadable, other, own;
    int play, del, upload, unpublish, rate, report, sort;
  };
  const Case cases[] = {
      // signed out
      {false, false, false, false, false, false, 2466, 2466, 2466, 2466, 2466, 2466, 2466},
      {false, false, true, true, false, false, -1, -1, 2481, 2481, 2481, 2481, -1},
      {false, true, true, false, false, false, -1, 2481, 2481, 2481, 2481, 2481, -1},
      // signed in, own levels
      {true, false, true, true, false, false, -1, -1, -1, -1, -1, -1, -1},
      {true, false, true, false, false, false, -1, -1, 2482, -1, -1, -1, -1},
      {true, false, true, true, true, false, -1, -1, 2524, 2524, -1, -1, -1},
      // signed in, online
      {true, true, true, false, false, false, -1, -1, 2482, -1, -1, -1, -1},
      {true, true, true, false, false, true, -1, -1, 2482, -1, 2535, 2535, -1},
      {true, true, false, false, false, false, 2486, 2486, 2486, 2486, 2486, 2486, 2486},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "signed in " << c.signedIn << " online " << c.online << " rows " << c.rows
                                    << " uploadable " << c.uploadable << " other " << c.other << " own " << c.own);
    if (c.signedIn) signIn(u);
    else online::saveAccount("", "");
    w.online = c.online;
    w.loading = w.failed = false;
    w.first = w.selected = 0;
    w.mine = c.rows && !c.online ? std::vector<Mine>{own} : std::vector<Mine>{};
    if (c.online && c.own) w.mine = {own};
    w.levels = c.rows && c.online ? std::vector<NetLevel>{c.own ? ownLevel : otherLevel} : std::vector<NetLevel>{};
    w.uploadable = c.uploadable;
    w.otherAccount = c.other;
    EXPECT_EQ(w.disabledReason(w.playButton), c.play);
    EXPECT_EQ(w.disabledReason(w.deleteButton), c.del);
    EXPECT_EQ(w.disabledReason(w.uploadButton), c.upload);
    EXPECT_EQ(w.disabledReason(w.unpublishButton), c.unpublish);
    EXPECT_EQ(w.disabledReason(w.rateButton), c.rate);
    EXPECT_EQ(w.disabledReason(w.reportButton), c.report);
    EXPECT_EQ(w.disabledReason(w.sortButton), c.sort);
  }
  // An empty online list says whether it loads or failed.
  w.levels.clear();
  w.loading = true;
  EXPECT_EQ(w.disabledReason(w.playButton), 2478);
  w.loading = false, w.failed = true;
  EXPECT_EQ(w.disabledReason(w.playButton), 2479);
  w.online = false;
  w.mine.clear();
}

TEST_F(LevelsWindow, OwnOnlineGoesByAccountIdOnceItIsKnown) {
  const testsupport::TestUser u = user("owner");
  signIn(u);
  PlayerLevelsWindow w;
  NetLevel sameName;
  sameName.id = "x1";
  sameName.authorName = u.name;
  sameName.authorId = "someone-else";
  // Until the account's id is known, the name decides.
  EXPECT_TRUE(w.ownOnline(sameName));
  settle(w);  // the check of own uploads learns the account's id
  ASSERT_EQ(online::knownAccount(), u.id);
  EXPECT_FALSE(w.ownOnline(sameName)) << "another player with the same name";
  NetLevel mineById = sameName;
  mineById.authorId = u.id;
  mineById.authorName = "renamed";
  EXPECT_TRUE(w.ownOnline(mineById));
  Mine uploaded;
  uploaded.id = "up";
  uploaded.serverId = "x9";
  w.mine = {uploaded};
  NetLevel byServerId;
  byServerId.id = "x9";
  EXPECT_TRUE(w.ownOnline(byServerId)) << "an own upload by its online id";
  w.mine.clear();
}

TEST_F(LevelsWindow, FilterCyclesAllRacesBagHuntsAndBackToPageZero) {
  for (int i = 0; i < 10; ++i) levelswindow::makeLevel("r" + std::to_string(i), "Race", false);
  levelswindow::makeLevel("hunt", "Hunt", true);
  PlayerLevelsWindow w;
  settle(w);
  click(w, w.nextPage);
  settle(w);
  ASSERT_EQ(w.first, 8);
  struct Step {
    LevelFilter filter;
    UI::MajorButton* shown;
    size_t count;
  };
  const Step steps[] = {{LevelFilter::Race, w.filterRaceButton, 10},
                        {LevelFilter::Bags, w.filterBagsButton, 1},
                        {LevelFilter::All, w.filterAllButton, 11}};
  for (const Step& s : steps) {
    click(w, w.filterButton());
    settle(w);
    EXPECT_EQ(w.filter, s.filter);
    EXPECT_EQ(w.filterButton(), s.shown);
    EXPECT_EQ(w.mine.size(), s.count);
    EXPECT_EQ(w.first, 0);
    const auto on = w.shown();
    EXPECT_NE(std::find(on.begin(), on.end(), s.shown), on.end()) << "the filter in use is on screen";
    for (UI::MajorButton* b : {w.filterAllButton, w.filterRaceButton, w.filterBagsButton})
      if (b != s.shown) {
        EXPECT_EQ(std::find(on.begin(), on.end(), b), on.end());
      }
  }
}

TEST_F(LevelsWindow, SearchTypingEscapeKeepsTheTextEnterFetches) {
  PlayerLevelsWindow w;
  settle(w);
  click(w, w.onlineTab);
  settle(w);
  listRequests();
  click(w, w.searchButton);
  w.update(16);
  EXPECT_TRUE(w.typing);
  EXPECT_EQ(w.statusLine(), "Type to search, Enter to look.");
  textInput("ab");
  w.update(16);
  EXPECT_EQ(w.search, "ab");
  EXPECT_EQ(w.statusLine(), "Search: ab_");
  textKey(27);
  w.update(16);
  EXPECT_FALSE(w.typing);
  EXPECT_EQ(w.search, "ab") << "Escape keeps the text";
  settle(w);
  EXPECT_EQ(listRequests(), 0) << "and fetches nothing";
  click(w, w.searchButton);
  w.update(16);
  textInput(std::string(45, 'x').c_str());
  textKey(13);
  w.update(16);
  EXPECT_EQ(w.search, std::string(40, 'x')) << "cut at 40 characters";
  settle(w);
  const auto log = takeRequests();
  ASSERT_FALSE(log.empty());
  EXPECT_NE(log.back()["query"].str().find("q=" + std::string(40, 'x')), std::string::npos) << log.back()["query"].str();
  EXPECT_FALSE(textLineActive());
}

TEST_F(LevelsWindow, CellTextsAndThePageLabelOfACatalogue) {
  PlayerLevelsWindow w;
  settle(w);
  w.online = true;
  NetLevel l;
  l.id = "n1";
  l.name = "Roofs";
  l.authorName = "Ann";
  l.board = "b1";
  w.levels = {l};
  EXPECT_EQ(w.rowCells(0), (std::vector<std::string>{"Roofs", "Ann", "Race", "\xE2\x80\x94", "", ""}));
  w.levels[0].rating = 4.5;
  w.levels[0].ratings = 12;
  w.tops["b1"] = {"Bo", 83456};
  ASSERT_TRUE(testsupport::writeFile(levelsDir() + "/net-n1/level.json", "{}"));
  EXPECT_EQ(w.rowCells(0), (std::vector<std::string>{"Roofs", "Ann", "Race", "4.5 (12)", "1:23.45", "\xE2\x80\xA2"}));
  w.levels[0].mode = "bags";
  EXPECT_EQ(w.rowCells(0)[4], "") << "a bag hunt shows no best time";
  // Page three of a 23-level catalogue.
  w.levels.assign(7, l);
  w.first = 16;
  w.total = 23;
  EXPECT_EQ(w.pageLabel(), "17\xE2\x80\x93" "23 / 23");
  // Own levels: the author falls back to the id; downloads and uploads carry the mark.
  w.online = false;
  w.first = 0;
  Mine a, b, c;
  a.id = "net-7", a.name = "Got";
  b.id = "own", b.name = "Up", b.serverId = "s1", b.author = "Me", b.board = "b1";
  c.id = "net", c.name = "Plain", c.bags = true;
  ASSERT_TRUE(testsupport::writeFile(levelsDir() + "/net/best_bags", "7/12 2:00\n"));
  w.mine = {a, b, c};
  EXPECT_EQ(w.rowCells(0), (std::vector<std::string>{"Got", "net-7", "Race", "\xE2\x80\xA2", ""}));
  EXPECT_EQ(w.rowCells(1), (std::vector<std::string>{"Up", "Me", "Race", "\xE2\x80\xA2", "1:23.45"}));
  EXPECT_EQ(w.rowCells(2), (std::vector<std::string>{"Plain", "net", "Bag hunt", "", "7/12 2:00"}));
  w.mine.clear();
  w.levels.clear();
}

// The drawn rows are read when the list changes: a frame reads no file, the next list does.
TEST_F(LevelsWindow, DrawnCellsAreReadWithTheList) {
  levelswindow::makeLevel("hunt", "Hunt", true);
  ASSERT_TRUE(testsupport::writeFile(levelsDir() + "/hunt/best_bags", "3/9\n"));
  PlayerLevelsWindow w;
  settle(w);
  ASSERT_EQ(w.cells.size(), 1u);
  EXPECT_EQ(w.cells[0][4], "3/9");
  ASSERT_TRUE(testsupport::writeFile(levelsDir() + "/hunt/best_bags", "5/9\n"));
  w.render(nullptr, 0, 0);
  EXPECT_EQ(w.cells[0][4], "3/9");
  w.setMode(false);
  settle(w);
  ASSERT_EQ(w.cells.size(), 1u);
  EXPECT_EQ(w.cells[0][4], "5/9");
  // A list emptied from outside draws no row it no longer has.
  w.mine.clear();
  w.render(nullptr, 0, 0);
  EXPECT_TRUE(w.cells.empty());
}

TEST_F(LevelsWindow, StatusLinePriority) {
  PlayerLevelsWindow w;
  settle(w);
  w.online = true;
  NetLevel l;
  l.id = "n1", l.name = "Roofs";
  w.levels = {l};
  w.message = 2483;
  EXPECT_EQ(w.statusLine(), "Rating sent.");
  w.message = -2;
  w.statusText = "server says no";
  EXPECT_EQ(w.statusLine(), "server says no");
  w.message = -3;
  EXPECT_EQ(w.statusLine(), "");
  w.rating = true;
  w.previousStars = 4;
  EXPECT_EQ(w.statusLine(), "Rate Roofs: (you gave 4)");
  w.typing = true;
  EXPECT_EQ(w.statusLine(), "Type to search, Enter to look.");
  // A running job shows the loading text over all of it.
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  w.run([&](const PlayerLevelsWindow::Post&) {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return release; });
  });
  EXPECT_EQ(w.statusLine(), "Loading...");
  w.levels.clear();
  w.loading = true;
  w.typing = false, w.rating = false;
  EXPECT_EQ(w.statusLine(), "") << "the empty list already says it loads";
  {
    std::lock_guard<std::mutex> lock(m);
    release = true;
  }
  cv.notify_all();
  settle(w);
  w.online = false;
}

TEST_F(LevelsWindow, JobsRunOneAtATimeInOrderAndClosingDropsTheQueued) {
  std::vector<int> order;
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  std::atomic<bool> firstRan{false}, laterRan{false};
  {
    auto w = std::make_unique<PlayerLevelsWindow>();
    settle(*w);
    for (int i = 0; i < 4; ++i) {
      w->run([&order, i](const PlayerLevelsWindow::Post& post) {
        post([&order, i] { order.push_back(i); });
      });
    }
    settle(*w);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
    // A running job is waited for at closing; the queued one and the undelivered result are dropped.
    w->run([&](const PlayerLevelsWindow::Post& post) {
      std::unique_lock<std::mutex> lock(m);
      cv.wait(lock, [&] { return release; });
      firstRan = true;
      post([&] { order.push_back(99); });
    });
    w->run([&](const PlayerLevelsWindow::Post&) { laterRan = true; });
    std::thread releaser([&] {
      std::this_thread::yield();
      std::lock_guard<std::mutex> lock(m);
      release = true;
      cv.notify_all();
    });
    w.reset();
    releaser.join();
  }
  EXPECT_TRUE(firstRan);
  EXPECT_FALSE(laterRan);
  EXPECT_EQ(order.size(), 4u) << "nothing of the running job's result is applied";
}

TEST_F(LevelsWindow, OnlinePagesTopTimesAndThreeArrowPresses) {
  const testsupport::TestUser author = user("pages");
  std::vector<NetLevel> made;
  for (int i = 0; i < 23; ++i) made.push_back(publish(author, "Pager " + std::to_string(i), i == 22 ? "bags" : "race"));
  // A top time on the board of the first level the first page shows.
  std::vector<NetLevel> firstPage;
  int count = 0;
  std::string error;
  ASSERT_TRUE(online::listLevels("new", "Pager", 0, 8, &firstPage, &count, &error)) << error;
  ASSERT_EQ(count, 23);
  const NetLevel timedLevel = firstPage[0].mode == "bags" ? firstPage[1] : firstPage[0];
  ASSERT_EQ(svc().put("/games/clovent/leaderboards/" + timedLevel.board, R"({"score":83456})", author.token).status / 100, 2);
  PlayerLevelsWindow w;
  settle(w);
  w.search = "Pager";
  listRequests();
  click(w, w.onlineTab);
  EXPECT_TRUE(w.loading);
  settle(w);
  EXPECT_EQ(listRequests(), 1);
  EXPECT_EQ(w.total, 23);
  EXPECT_EQ(w.rowsOnPage(), 8);
  EXPECT_FALSE(w.previousPage->isEnabled());
  EXPECT_TRUE(w.nextPage->isEnabled());
  EXPECT_EQ(names(w.levels), page("Pager", 0));
  int timed = -1;
  for (int k = 0; k < w.rowsOnPage(); ++k)
    if (w.levels[static_cast<size_t>(k)].id == timedLevel.id) timed = k;
  ASSERT_GE(timed, 0);
  EXPECT_EQ(w.rowCells(timed)[4], "1:23.45");
  EXPECT_EQ(w.cells[static_cast<size_t>(timed)], w.rowCells(timed)) << "the top time that came after the page is drawn";
  // Three presses before the first answer: only the last page asked for is shown.
  listRequests();
  ASSERT_EQ(svc().control("POST", "/test/faults", R"({"method":"GET","path":"/games/clovent/levels","delayMs":3000})").status, 200);
  const int before = w.generation.load();
  const auto pressing = std::chrono::steady_clock::now();
  for (int i = 0; i < 3; ++i) {
    w.nextPage->pointerPressed(1, 1, 0);
    w.nextPage->pointerReleased(1, 1, 0);
    w.update(16);
    EXPECT_EQ(w.first, 0) << "first moves only when an answer comes";
  }
  EXPECT_EQ(w.generation.load(), before + 3);
  // Only when all three presses came before the first answer is the middle one sure to be queued.
  const bool beforeAnswer = std::chrono::steady_clock::now() - pressing < std::chrono::milliseconds(2500);
  settle(w);
  EXPECT_EQ(w.first, 8);
  const int asked = listRequests();
  if (beforeAnswer) {
    EXPECT_LE(asked, 2) << "the queued middle fetch never reaches the service";
  }
  EXPECT_EQ(names(w.levels), page("Pager", 8));
  click(w, w.nextPage);
  settle(w);
  EXPECT_EQ(w.pageLabel(), "17\xE2\x80\x93" "23 / 23");
  EXPECT_FALSE(w.nextPage->isEnabled());
  // Switching to the own levels while a page loads drops the page.
  ASSERT_EQ(svc().control("POST", "/test/faults", R"({"method":"GET","path":"/games/clovent/levels","delayMs":800})").status, 200);
  ASSERT_EQ(w.levels.size(), 7u);
  click(w, w.sortButton);
  click(w, w.mineTab);
  settle(w);
  EXPECT_FALSE(w.online);
  EXPECT_EQ(w.levels.size(), 7u) << "the best-first page that came late is dropped";
  EXPECT_EQ(w.first, 0);
}

TEST_F(LevelsWindow, RatingReportAndPlayingAnOnlineLevel) {
  const testsupport::TestUser author = user("author"), rater = user("rater");
  const NetLevel level = publish(author, "Rooftops");
  signIn(rater);
  ASSERT_TRUE(testsupport::writeFile(ratingsPath(), "{\"" + rater.name + "/" + level.id + "\":4}"));
  PlayerLevelsWindow w;
  settle(w);
  w.search = "Rooftops";
  click(w, w.onlineTab);
  settle(w);
  ASSERT_EQ(w.rowsOnPage(), 1);
  click(w, w.rateButton);
  EXPECT_TRUE(w.rating);
  EXPECT_EQ(w.previousStars, 4);
  EXPECT_EQ(focus_detail::focused(), w.starButtons[3]) << "the focus on the previous rating";
  EXPECT_EQ(w.statusLine(), "Rate Rooftops: (you gave 4)");
  // The close button only closes the prompt.
  w.getCloseButton().pointerPressed(1, 1, 0);
  w.getCloseButton().pointerReleased(1, 1, 0);
  w.update(16);
  EXPECT_FALSE(w.rating);
  EXPECT_FALSE(w.isClosed());
  EXPECT_EQ(focus_detail::focused(), w.rateButton);
  click(w, w.rateButton);
  click(w, w.starButtons[1]);
  settle(w);
  EXPECT_EQ(w.message, 2483);
  EXPECT_EQ(w.levels[0].ratings, 1);
  EXPECT_DOUBLE_EQ(w.levels[0].rating, 2.0);
  EXPECT_EQ(readRatings().at(rater.name + "/" + level.id), 2);
  // Report: confirmation, then the report.
  click(w, w.reportButton);
  EXPECT_EQ(w.message, 2484);
  click(w, w.reportButton);
  settle(w);
  EXPECT_EQ(w.message, 2485);
  // A failed rating shows the service's text.
  ASSERT_EQ(svc().control("POST", "/test/faults",
                          R"({"method":"PUT","path":"/games/clovent/levels/)" + level.id +
                              R"(/rating","status":500,"body":"{\"error\":\"rating is down\"}"})")
                .status,
            200);
  w.sendRating(5);
  settle(w);
  EXPECT_EQ(w.message, -2);
  EXPECT_EQ(w.statusLine(), w.statusText);
  EXPECT_FALSE(w.statusText.empty());
  EXPECT_EQ(readRatings().at(rater.name + "/" + level.id), 2) << "nothing kept of a refused rating";
  // Play: the level comes down into net-<id> and starts.
  click(w, w.rows[0]);
  click(w, w.rows[0]);
  settle(w);
  EXPECT_TRUE(w.isClosed());
  EXPECT_TRUE(std::filesystem::exists(levelsDir() + "/net-" + level.id + "/level.bin"));
  EXPECT_TRUE(playerLevelPlaying());
}

TEST_F(LevelsWindow, UploadUnpublishAndOnlineDelete) {
  const testsupport::TestUser u = user("uploader");
  levelswindow::makeLevel("mine", "Uploaded mine");
  PlayerLevelsWindow w;
  settle(w);
  w.search = "Uploaded mine";
  click(w, w.uploadButton);
  EXPECT_EQ(w.message, 2481) << "signed out";
  signIn(u);
  w.update(16);
  click(w, w.uploadButton);
  settle(w);
  EXPECT_EQ(w.message, 2480);
  ASSERT_EQ(w.mine.size(), 1u);
  const std::string serverId = w.mine[0].serverId;
  ASSERT_FALSE(serverId.empty());
  auto on = w.shown();
  EXPECT_NE(std::find(on.begin(), on.end(), w.unpublishButton), on.end());
  click(w, w.unpublishButton);
  EXPECT_EQ(w.message, 2497);
  click(w, w.unpublishButton);
  settle(w);
  EXPECT_EQ(w.message, 2498);
  EXPECT_TRUE(w.mine[0].serverId.empty());
  on = w.shown();
  EXPECT_EQ(std::find(on.begin(), on.end(), w.unpublishButton), on.end()) << "no longer uploaded";
  EXPECT_TRUE(w.uploadButton->isEnabled());
  // Online delete of an own upload, in the online mode: the page is fetched again.
  click(w, w.uploadButton);
  settle(w);
  click(w, w.onlineTab);
  settle(w);
  ASSERT_EQ(w.rowsOnPage(), 1);
  EXPECT_TRUE(w.ownOnline(w.levels[0]));
  on = w.shown();
  EXPECT_NE(std::find(on.begin(), on.end(), w.deleteButton), on.end());
  click(w, w.deleteButton);
  EXPECT_EQ(w.message, 2496);
  click(w, w.deleteButton);
  settle(w);
  EXPECT_EQ(w.message, 2498);
  EXPECT_EQ(w.rowsOnPage(), 0);
  EXPECT_EQ(w.total, 0);
}

TEST_F(LevelsWindow, AnOnlineDeleteAnsweredAfterAModeSwitchLeavesTheOwnList) {
  const testsupport::TestUser u = user("switcher");
  signIn(u);
  const NetLevel a = publish(u, "Switch first"), b = publish(u, "Switch second");
  for (int i = 0; i < 9; ++i) levelswindow::makeLevel("local" + std::to_string(i), "Local");
  PlayerLevelsWindow w;
  settle(w);
  w.search = "Switch";
  click(w, w.onlineTab);
  settle(w);
  ASSERT_EQ(w.rowsOnPage(), 2);
  ASSERT_EQ(svc().control("POST", "/test/faults",
                          R"({"method":"DELETE","path":"/games/clovent/levels/)" + w.levels[0].id + R"(","delayMs":800})")
                .status,
            200);
  click(w, w.deleteButton);
  click(w, w.deleteButton);
  // While the delete is on its way: the own levels, second page.
  click(w, w.mineTab);
  w.update(16);
  click(w, w.nextPage);
  settle(w);
  EXPECT_EQ(w.message, 2498);
  EXPECT_FALSE(w.online);
  EXPECT_EQ(w.first, 8) << "the refreshed online page does not move the own list";
  EXPECT_EQ(w.rowsOnPage(), 1);
  EXPECT_EQ(w.levels.size(), 2u) << "nor replaces the online rows";
  (void)a, (void)b;
}

// Menu focus over the player-levels window: its level rows are targets, up and down pass from row
// to row (the window selects the focused row), left and right from a row with nothing beside it
// go to the page arrows that are on, activate plays the focused row as a second tap does, and back
// is the close button.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "online/Online.h"
#include "orvo/Account.h"
#include "platform/focus/MenuFocus.h"
#include "platform/levels/LevelFile.h"
#include "platform/levels/PlayerLevels.h"
#include "platform/levelswindow/PlayerLevelsWindow.h"
#include "platform/settings/Settings.h"
#include "support/cloudplayer/PlayerService.h"
#include "support/levelswindow/WindowCopy.h"
#include "support/wait/WaitUntil.h"

using namespace port::platform;

namespace {

testing::Environment* const kEnv =
    testing::AddGlobalTestEnvironment(new testsupport::PlayerServiceEnvironment([] { ::setenv("OSTREL_NO_CLOUD", "1", 1); }));

levelswindow::Engine& engine() {
  static levelswindow::Engine* e = [] {
    auto* e = new levelswindow::Engine;
    if (!e->open()) std::fprintf(stderr, "the window test's copy did not open\n");
    return e;
  }();
  return *e;
}

// One focus step over the window, as the frame step runs it, then the window's update.
void frame(PlayerLevelsWindow& w, int command) {
  menuFocusPost(command);
  std::vector<Target> t;
  focus_detail::collectWindow(&w, t, 0, 0);
  menuFocusSetCount(static_cast<int>(t.size()));
  focus_detail::applyTargets(t, command);
  w.update(16);
}

bool offered(PlayerLevelsWindow& w, void* e) {
  std::vector<Target> t;
  focus_detail::collectWindow(&w, t, 0, 0);
  return std::any_of(t.begin(), t.end(), [&](Target const& x) { return x.element == e; });
}

class LevelsWindowFocus : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(engine().engine, nullptr);
    std::filesystem::remove_all(levelsDir());
    settings::set("online_server", testsupport::playerService().baseUrl());
    port::online::saveAccount("", "");
    clearPlayerLevel();
    registerPlayerLevelHooks();
    focus_detail::reset();
  }
  void TearDown() override {
    clearPlayerLevel();
    focus_detail::reset();
  }
};

}  // namespace

TEST_F(LevelsWindowFocus, RowsArrowsActivateAndBack) {
  for (int i = 0; i < 10; ++i) {
    char id[8];
    std::snprintf(id, sizeof id, "l%02d", i);
    levelswindow::makeLevel(id, std::string("Level ") + id);
  }
  PlayerLevelsWindow w;
  ASSERT_TRUE(testsupport::waitUntil([&] {
    w.update(16);
    return !w.working();
  }));
  ASSERT_EQ(w.rowsOnPage(), 8);
  for (int k = 0; k < 8; ++k) EXPECT_TRUE(offered(w, w.rows[k])) << k;
  EXPECT_FALSE(offered(w, w.previousPage)) << "the first page's previous arrow is off";
  EXPECT_TRUE(offered(w, w.nextPage));
  EXPECT_TRUE(offered(w, &w.getCloseButton()));

  menuFocusSet(w.rows[0]);
  frame(w, FOCUS_DOWN);
  EXPECT_EQ(focus_detail::focused(), w.rows[1]);
  EXPECT_EQ(w.selected, 1) << "the window selects the row the focus lands on";
  frame(w, FOCUS_UP);
  EXPECT_EQ(focus_detail::focused(), w.rows[0]);
  EXPECT_EQ(w.selected, 0);

  // Nothing lies beside the first row: right goes to the next-page arrow, left stays (the
  // previous arrow is off).
  frame(w, FOCUS_LEFT);
  EXPECT_EQ(focus_detail::focused(), w.rows[0]);
  frame(w, FOCUS_RIGHT);
  EXPECT_EQ(focus_detail::focused(), w.nextPage);
  frame(w, FOCUS_ACTIVATE);
  ASSERT_TRUE(testsupport::waitUntil([&] {
    w.update(16);
    return !w.working();
  }));
  EXPECT_EQ(w.first, 8) << "activate on the arrow turns the page as its tap does";
  EXPECT_TRUE(offered(w, w.previousPage));
  menuFocusSet(w.rows[1]);
  frame(w, FOCUS_LEFT);
  EXPECT_EQ(focus_detail::focused(), w.previousPage);

  // Activate on a focused row plays it: the focus already selected it, like the first tap.
  menuFocusSet(w.rows[0]);
  frame(w, FOCUS_NONE);
  EXPECT_EQ(w.selected, 0);
  frame(w, FOCUS_ACTIVATE);
  EXPECT_TRUE(w.isClosed()) << "the row plays";
  EXPECT_TRUE(playerLevelPlaying());

  // Back is the close button.
  PlayerLevelsWindow again;
  ASSERT_TRUE(testsupport::waitUntil([&] {
    again.update(16);
    return !again.working();
  }));
  frame(again, FOCUS_BACK);
  again.update(16);
  EXPECT_TRUE(again.isClosed());
}

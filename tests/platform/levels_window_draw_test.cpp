// The player-levels window drawn by the GL ES 2.0 Graphics into an offscreen framebuffer of Mesa,
// on a synthetic copy with the window's texts, against the real service: a page of own levels
// with the selected row's highlight and the page label, the empty list's text, and an online page,
// kept as screenshots.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "gfx/glstate/GLES.h"
#include "online/Json.h"
#include "online/Online.h"
#include "online/levels/OnlineLevels.h"
#include "orvo/Account.h"
#include "platform/levelswindow/PlayerLevelsWindow.h"
#include "platform/settings/Settings.h"
#include "support/child/RunSelf.h"
#include "support/files/Files.h"
#include "support/gamecopy/PlayerFolder.h"
#include "support/gamewindow/WindowWorld.h"
#include "support/service/ServiceProcess.h"
#include "support/wait/WaitUntil.h"
#include "support/levelswindow/WindowCopy.h"

using namespace port::platform;

namespace {

testing::Environment* const kEnv = testing::AddGlobalTestEnvironment(new gamecopy::PlayerFolder);

testsupport::WindowWorld& world() {
  static testsupport::WindowWorld* w = [] {
    auto* w = new testsupport::WindowWorld;
    if (!w->open(levelswindow::addWindowFiles)) std::fprintf(stderr, "window world did not open: %s\n", w->ctx.error.c_str());
    ResourceManager::resetTable();
    AppEngine::getLevelData()->loadData();
    return w;
  }();
  return *w;
}

std::string shotPath(const char* name) { return testsupport::shotPath(name); }

// Pixels of the black text in a rectangle (darker than the cleared background too).
int dark(const testsupport::WindowWorld& w, int x, int y, int width, int height) {
  int n = 0;
  for (int yy = y; yy < y + height; ++yy)
    for (int xx = x; xx < x + width; ++xx) {
      const int c = w.at(xx, yy);
      n += (c & 0xFF) < 0x14 && ((c >> 8) & 0xFF) < 0x14 && ((c >> 16) & 0xFF) < 0x14;
    }
  return n;
}

void settle(PlayerLevelsWindow& w) {
  ASSERT_TRUE(testsupport::waitUntil([&] {
    w.update(16);
    return !w.working();
  }));
}

void draw(testsupport::WindowWorld& world, PlayerLevelsWindow& w, const char* name) {
  world.clear();
  w.render(world.g());
  world.read();
  EXPECT_TRUE(world.screenshot(shotPath(name))) << name;
}

}  // namespace

// The drawing runs in a child without the leak check, as the other window drawings do: Mesa's
// and the network's threads are still about at exit.
TEST(LevelsWindowDraw, OwnEmptyAndOnlinePagesOnScreen) {
  testsupport::TempDir shots;
  EXPECT_EQ(testsupport::runSelf("LevelsWindowDrawChild.Screens",
                                 {{"OSTREL_SHOT_DIR", shots.path()},
                                  {"ASAN_OPTIONS", "detect_leaks=0:abort_on_error=0:detect_stack_use_after_return=0"}}),
            0);
  for (const char* f : {"levels_own.png", "levels_empty.png", "levels_online.png"}) {
    EXPECT_TRUE(std::filesystem::exists(shots / f)) << f;
    if (const char* dir = std::getenv("OSTREL_SHOT_DIR")) {
      std::error_code ec;
      std::filesystem::copy_file(shots / f, std::filesystem::path(dir) / f,
                                 std::filesystem::copy_options::overwrite_existing, ec);
    }
  }
}

TEST(LevelsWindowDrawChild, Screens) {
  SKIP_UNLESS_CHILD();
  testsupport::WindowWorld& w = world();
  ASSERT_TRUE(w.calibrated) << "the copy, the engine or GL did not open";
  testsupport::ServiceProcess service;
  port::platform::settings::set("online_server", service.baseUrl());
  ::setenv("OSTREL_NO_CLOUD", "1", 1);
  {
    // The empty list: its text in the middle of the list, no headers, no page label.
    PlayerLevelsWindow win;
    settle(win);
    draw(w, win, "levels_empty.png");
    EXPECT_EQ(dark(w, 200, 212, 500, 20), 0) << "no headers";
    EXPECT_EQ(dark(w, 820, 174, 80, 20), 0) << "no page label";
    EXPECT_GT(dark(w, 200, 330, 620, 70), 0) << "the empty list's text";
  }
  for (int i = 0; i < 9; ++i) {
    levelswindow::makeLevel("lvl" + std::to_string(i), i == 2 ? "A very long level name that cannot fit in its column at all"
                                                               : "Level " + std::to_string(i),
                            i % 3 == 1, ", \"author\": \"Ann\"");
  }
  {
    PlayerLevelsWindow win;
    settle(win);
    win.rows[1]->pointerPressed(1, 1, 0);
    win.rows[1]->pointerReleased(1, 1, 0);
    win.update(16);
    ASSERT_EQ(win.selected, 1);
    draw(w, win, "levels_own.png");
    const int x0 = win.previousPage->getX() + win.previousPage->getWidth() + 14;
    EXPECT_EQ(w.at(x0, 242 + 35 + 3), 0xF8D3D3) << "the selected row's highlight";
    EXPECT_NE(w.at(x0, 242 + 3), 0xF8D3D3) << "only the selected row";
    EXPECT_GT(dark(w, x0, 212, 300, 20), 0) << "the headers";
    EXPECT_GT(dark(w, x0, 249, 200, 20), 0) << "the first row's name";
    EXPECT_GT(dark(w, 800, 174, 100, 20), 0) << "the page label right of 900";
    EXPECT_EQ(dark(w, 902, 174, 40, 20), 0) << "the page label ends at 900";
    EXPECT_EQ(win.pageLabel(), "1\xE2\x80\x93" "8 / 9");
    // The long name is cut to its column with the ellipsis.
    const auto cols = win.columns(x0, win.nextPage->getX() - x0 - 14, {2499, 2500, 2503, 2469, 2488});
    const std::string cut = fit(win.rowCells(2)[0], 2, cols[0].second);
    EXPECT_NE(cut, win.rowCells(2)[0]);
    EXPECT_EQ(cut.substr(cut.size() - 3), "\xE2\x80\xA6");
    // The confirmation in the status line.
    win.deleteButton->pointerPressed(1, 1, 0);
    win.deleteButton->pointerReleased(1, 1, 0);
    win.update(16);
    ASSERT_EQ(win.message, 2467);
    draw(w, win, "levels_own.png");
    EXPECT_GT(dark(w, 300, 655, 424, 30), 0) << "the status line";
  }
  {
    // An online page with a rated level.
    const testsupport::TestUser u = service.createUser("drawer");
    for (const char* name : {"Rooftop run", "Harbour hunt", "Night market"}) {
      const std::string map = levelswindow::mapText(false);
      const std::string body = std::string("{\"name\":\"") + name +
                               "\",\"base\":\"resource_11\",\"mode\":\"race\",\"data\":\"" +
                               port::online::base64Encode(map.data(), map.size()) + "\"}";
      ASSERT_EQ(service.post("/games/clovent/levels", body, u.token).status, 201);
    }
    PlayerLevelsWindow win;
    settle(win);
    win.onlineTab->pointerPressed(1, 1, 0);
    win.onlineTab->pointerReleased(1, 1, 0);
    win.update(16);
    settle(win);
    ASSERT_EQ(win.rowsOnPage(), 3);
    draw(w, win, "levels_online.png");
    EXPECT_GT(dark(w, 200, 212, 500, 20), 0) << "the online headers";
    EXPECT_EQ(win.pageLabel(), "1\xE2\x80\x93" "3 / 3");
  }
}

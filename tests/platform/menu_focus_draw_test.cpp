// The focus frame drawn over the game's windows on GL (Mesa's software renderer): the chapter
// ribbon of chapter select framed with its arrows, then the select button below it; the
// end-of-level prompt with its next button framed first. Screenshots go to OSTREL_SHOT_DIR.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "game/AppEngine.h"
#include "game/GameData.h"
#include "game/GameHooks.h"
#include "game/ui/ChapterSelectWindows.h"
#include "game/ui/EndOfLevelPrompts.h"
#include "game/ui/WindowStore.h"
#include "platform/focus/MenuFocus.h"
#include "gfx/glstate/GLES.h"
#include "runtime/stream/ByteArrayStream.h"
#include "support/files/Files.h"
#include "support/gamecopy/EngineData.h"
#include "support/gamecopy/GameData.h"
#include "support/gamecopy/LevelTable.h"
#include "support/gamecopy/PlayerFolder.h"
#include "support/gamewindow/WindowQuads.h"
#include "support/gamewindow/WindowWorld.h"

namespace pp = port::platform;
namespace fd = port::platform::focus_detail;

namespace {

std::vector<std::string> pool1() {
  std::vector<std::string> p(400, "");
  auto set = [&](int id, const char* s) { p[static_cast<size_t>(id - 2048)] = s; };
  set(2049, "The Harbour");
  set(2068, "Menu");
  set(2069, "Next");
  set(2071, "Story");
  set(2073, "Chapters");
  set(2094, "Go");
  set(2095, "Close");
  set(2226, "Chapter");
  set(2227, "completed");
  return p;
}

struct World : testsupport::WindowWorld {
  bool open() {
    return WindowWorld::open([](gamecopy::GameCopy& copy) {
      copy.addFile("res/strings/en.lproj/text0.bin", gamecopy::stringPool({"English"}));
      copy.addFile("res/strings/en.lproj/text1.bin", gamecopy::stringPool(pool1()));
      copy.addFile("res/strings/ru.lproj/text0.bin", gamecopy::stringPool({"Russkii"}));
      copy.addFile("res/strings/ru.lproj/text1.bin", gamecopy::stringPool(pool1()));
      std::vector<std::pair<int, std::string>> fonts(40, {22, ""});
      fonts[16] = {34, ""};
      copy.addFile("res/strings/fonts.bin", gamecopy::fontTable(fonts));
      copy.addFile("res/quads.bin", gamecopy::quadTable(testsupport::windowQuadTable()));
    });
  }
};

World& world() {
  static World* w = [] {
    auto* w = new World;
    if (!w->open()) std::fprintf(stderr, "focus draw world did not open: %s\n", w->ctx.error.c_str());
    return w;
  }();
  return *w;
}

testing::Environment* const kEnv = testing::AddGlobalTestEnvironment(new gamecopy::PlayerFolder);

void loadLevels(std::vector<int> const& types, std::vector<int> const& complete) {
  gamecopy::loadLevelTable(types, complete, 0);
}

struct FocusDraw : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(world().calibrated) << "the copy, the engine or GL did not open";
    resetGameHooks();
    fd::reset();
  }
  void TearDown() override {
    for (int i = 0; i < 100 && store()->getWindowCount() > 0; ++i) {
      if (UI::Window* w = store()->topmostOpenWindow()) w->close(0);
      store()->update(16);
    }
    fd::reset();
  }
  static UI::WindowStore* store() { return world().engine->getWindowStore(); }
  static void step(int command) {
    if (command != pp::FOCUS_NONE) pp::menuFocusPost(command);
    pp::menuFocusApply();
    store()->update(16);
  }
  // The store's windows and the focus frame over them, read back and kept as name.png.
  static void draw(const char* name) {
    World& w = world();
    w.clear();
    store()->render(w.g());
    ostrel_menu_focus_draw(w.g());
    w.read();
    const std::string path = testsupport::shotPath(std::string(name) + ".png");
    EXPECT_TRUE(w.screenshot(path)) << path;
  }
  // Opaque red pixels in a square of side 2r around (x, y).
  static int redNear(int x, int y, int r = 6) {
    int n = 0;
    for (int yy = y - r; yy < y + r; ++yy)
      for (int xx = x - r; xx < x + r; ++xx) n += world().at(xx, yy) == 0xFF0000;
    return n;
  }
  // All four corners of a frame carry their bracket.
  static bool bracketed(pp::FocusRect f) {
    return redNear(f.x + 2, f.y + 2) > 10 && redNear(f.x + f.w - 3, f.y + 2) > 10 &&
           redNear(f.x + 2, f.y + f.h - 3) > 10 && redNear(f.x + f.w - 3, f.y + f.h - 3) > 10;
  }
};

}  // namespace

TEST_F(FocusDraw, TheChapterRibbonIsFramedWithItsArrowsThenTheSelectButton) {
  loadLevels({0, 0, 0}, {0, 1});
  auto* w = static_cast<UI::ChapterSelectWindow*>(store()->createWindow(UI::WindowStore::CHAPTER_SELECT_STORY, 0, 0, 0, 0));
  store()->update(16);
  step(pp::FOCUS_RIGHT);
  ASSERT_EQ(fd::focused(), &w->getSlider());
  ASSERT_GT(w->getLeftArrow().getWidth(), 0) << "the copy's arrows have their size";
  draw("focus-chapter-ribbon");
  const pp::FocusRect f = fd::frameRect();
  EXPECT_EQ(f.x, w->getLeftArrow().getX() - 10) << "the frame takes in the left arrow";
  EXPECT_TRUE(bracketed(f));
  EXPECT_EQ(redNear(w->getSlider().getX() + w->getSlider().getWidth() / 2, f.y + 1, 3), 0)
      << "brackets at the corners only";

  step(pp::FOCUS_DOWN);
  UI::WindowElement* button = static_cast<UI::WindowElement*>(fd::focused());
  ASSERT_TRUE(button == &w->getSelectButton() || button == &w->getCloseButton());
  draw("focus-chapter-button");
  const pp::FocusRect b = fd::frameRect();
  EXPECT_TRUE(bracketed(b));
  EXPECT_LT(b.x, button->getX());
  EXPECT_GT(b.x + b.w, button->getX() + button->getWidth() - 4);
  EXPECT_EQ(redNear(f.x + 2, f.y + 2), 0) << "the ribbon's frame is gone";
}

TEST_F(FocusDraw, TheEndOfLevelPromptFramesItsNextButtonFirst) {
  loadLevels({1, 1, 1, 1, 2}, {0});
  ASSERT_TRUE(AppEngine::getLevelData()->setCurrentLevelByIndex(0, 1));
  auto* p = static_cast<UI::EndOfLevelPrompt*>(store()->createWindow(UI::WindowStore::STORY_END_OF_LEVEL, 0, 0, 0, 0));
  store()->update(16);
  pp::menuFocusPost(pp::FOCUS_NONE);  // keys drive the focus: the frame shows
  step(pp::FOCUS_NONE);
  ASSERT_EQ(fd::focused(), &p->getNextButton());
  draw("focus-prompt-next");
  EXPECT_TRUE(bracketed(fd::frameRect()));
  step(pp::FOCUS_LEFT);
  EXPECT_EQ(fd::focused(), &p->getMiddleButton()) << "the story prompt has no again button";
  draw("focus-prompt-menu");
  EXPECT_TRUE(bracketed(fd::frameRect()));
}

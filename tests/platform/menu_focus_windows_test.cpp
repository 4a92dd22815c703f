// Menu focus over the game's own windows in the store, on an engine over a synthetic copy with the
// game scene running: chapter select (the chapter ribbon steps, stops and starts its chapter), the
// multiplayer chapter window (its members by mode, the focus following a mode switched by keys,
// the solo bag hunt), the end-of-level prompts (which button is focused first, and an activate that
// chooses as a tap does), the end-of-game results and the leaderboard's parked buttons.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "apple/files/Files.h"
#include "apple/uikittext/RuntimeFonts.h"
#include "game/AppEngine.h"
#include "game/GameData.h"
#include "game/GameHooks.h"
#include "game/Scene.h"
#include "game/ui/ChapterSelectWindows.h"
#include "game/ui/EndOfLevelPrompts.h"
#include "game/ui/LeaderboardWindow.h"
#include "game/ui/WindowStore.h"
#include "online/Brevon.h"
#include "orvo/Account.h"
#include "platform/focus/MenuFocus.h"
#include "runtime/stream/ByteArrayStream.h"
#include "support/child/RunIsolated.h"
#include "support/gamecopy/EngineData.h"
#include "support/gamecopy/GameData.h"
#include "support/gamecopy/GameSceneRig.h"
#include "support/gamecopy/GameScreenData.h"
#include "support/gamecopy/LevelTable.h"
#include "support/gamecopy/PlayerFolder.h"

namespace pp = port::platform;
namespace fd = port::platform::focus_detail;

namespace {

struct Rig : gamecopy::GameSceneRig {
  UI::WindowStore* store() { return engine->getWindowStore(); }
  // A window of the store's, in the store once the next update has taken it.
  UI::Window* create(int kind) {
    UI::Window* w = store()->createWindow(kind, 0, 0, 0, 0);
    store()->update(16);
    return w;
  }
  // One game frame: the command (if any), the focus step, then the windows' update.
  void step(int command = pp::FOCUS_NONE) {
    press(command);
    store()->update(16);
  }
  // The focus step alone: a window it closes is still there to look at until the next update.
  void press(int command) {
    if (command != pp::FOCUS_NONE) pp::menuFocusPost(command);
    pp::menuFocusApply();
  }
  // Frames without a command until done holds; false when it never does.
  bool settle(std::function<bool()> const& done, int frames = 2000) {
    for (int i = 0; i < frames; ++i) {
      if (done()) return true;
      step();
    }
    return done();
  }
};

void loadLevels(std::vector<int> const& types, std::vector<int> const& complete = {}) {
  gamecopy::loadLevelTable(types, complete, 4);
}

void isolated(std::function<void(Rig&)> const& body) {
  EXPECT_ISOLATED([&] {
    Rig rig;
    ASSERT_TRUE(rig.open());
    fd::reset();
    body(rig);
    resetGameHooks();
  });
}

// The elements a window offers this frame.
std::set<void*> targetsOf(UI::Window* w) {
  std::vector<pp::Target> v;
  fd::collectWindow(w, v, 0, 0);
  std::set<void*> out;
  for (auto const& t : v) out.insert(t.element);
  return out;
}

void releaseOn(UI::Window& w, UI::WindowElement const& e) {
  const int x = e.getX() + e.getWidth() / 2, y = e.getY() + e.getHeight() / 2;
  w.pointerPressed(x, y, 0);
  w.pointerReleased(x, y, 0);
}

bool g_solo = false, g_hostChooses = false, g_together = false;

void useHooks() {
  LevelChoiceHooks levelChoice;
  RaceHooks race;
  levelChoice.soloBagsChoosing = [] { return g_solo; };
  race.splitScreenChosen = [] { return true; };
  race.raceHostChooses = [] { return g_hostChooses; };
  race.raceTogether = [] { return g_together; };
  resetGameHooks();
  registerGameHooks(levelChoice);
  registerGameHooks(race);
}

}  // namespace

TEST(MenuFocusWindows, TheChapterRibbonStepsStopsAndStartsItsChapter) {
  isolated([](Rig& rig) {
    loadLevels({0, 0, 0, 1}, {0, 1});  // three story chapters reached
    for (int kind : {UI::WindowStore::CHAPTER_SELECT_STORY, UI::WindowStore::CHAPTER_SELECT_SPEEDRUN}) {
      SCOPED_TRACE(kind);
      fd::reset();
      auto* w = static_cast<UI::ChapterSelectWindow*>(rig.create(kind));
      ASSERT_NE(w, nullptr);
      UI::NotchedSlider& ribbon = w->getSlider();
      // This copy has no arrow images: give the arrows a size, as the game's would have.
      w->getLeftArrow().setDimensions(40, 40);
      w->getRightArrow().setDimensions(40, 40);
      EXPECT_EQ(targetsOf(w), (std::set<void*>{&w->getCloseButton(), &w->getSelectButton(), &ribbon}))
          << "the arrows draw with the ribbon but are not targets of their own";
      rig.step(pp::FOCUS_RIGHT);
      ASSERT_EQ(fd::focused(), &ribbon) << "the ribbon is the top-left target";
      const int last = ribbon.getItemCount() - 1;
      ASSERT_GE(last, 1);
      EXPECT_EQ(ribbon.getTargetNotch(), 1) << "right steps the ribbon";
      // The frame spans the arrows; the left arrow is drawn left of the ribbon.
      EXPECT_EQ(fd::frameRect().x, w->getLeftArrow().getX() - 10);
      EXPECT_EQ(fd::frameRect().x + fd::frameRect().w,
                w->getRightArrow().getX() + w->getRightArrow().getWidth() + 10);
      EXPECT_TRUE(fd::frameTint());
      for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(rig.settle([&] { return ribbon.isIdle(); }));
        rig.step(pp::FOCUS_RIGHT);
      }
      ASSERT_TRUE(rig.settle([&] { return ribbon.isIdle() && ribbon.getSelectedNotch() == last; }));
      EXPECT_EQ(fd::focused(), &ribbon) << "at its last notch nothing lies to the right: the focus stays";
      rig.step(pp::FOCUS_DOWN);
      EXPECT_TRUE(fd::focused() == &w->getSelectButton() || fd::focused() == &w->getCloseButton());
      EXPECT_FALSE(fd::frameTint());
      rig.step(pp::FOCUS_UP);
      EXPECT_EQ(fd::focused(), &ribbon);
      Level* shown = w->getSelectedLevel();
      ASSERT_NE(shown, nullptr);
      rig.press(pp::FOCUS_ACTIVATE);
      EXPECT_TRUE(w->isClosed()) << "activate on the ribbon presses the select button";
      EXPECT_EQ(w->getWindowResult(), 0);
      EXPECT_EQ(AppEngine::getLevelData()->getCurrentLevelObject(), shown) << "the chapter the ribbon shows";
      rig.settle([&] { return rig.store()->getWindowCount() == 0; });
    }
    // No chapter to choose: activate does nothing; back closes through the close button.
    loadLevels({});
    auto* w = rig.create(UI::WindowStore::CHAPTER_SELECT_STORY);
    fd::reset();
    rig.step(pp::FOCUS_ACTIVATE);
    EXPECT_FALSE(w->isClosed());
    rig.step(pp::FOCUS_BACK);
    EXPECT_TRUE(rig.settle([&] { return rig.store()->getWindowCount() == 0; }, 10))
        << "back is the close button's tap";
  });
}

TEST(MenuFocusWindows, TheMultiplayerWindowsMembersFollowItsModeAndTheFocusFollowsAKeyedSwitch) {
  isolated([](Rig& rig) {
    useHooks();
    loadLevels({1, 2, 1, 2});
    g_solo = false;
    auto* w = static_cast<UI::ChapterSelectMultiplayerWindow*>(
        rig.create(UI::WindowStore::CHAPTER_SELECT_MULTIPLAYER));
    rig.step();
    ASSERT_TRUE(w->isRaceMode());
    UI::ChapterArrowedScroller& mode = w->getModeScroller();
    const std::set<void*> common = {&w->getCloseButton(), &w->getGoButton(), &mode, &w->getCombatBox()};
    std::set<void*> race = common;
    race.insert(&w->getRaceScroller());
    EXPECT_EQ(targetsOf(w), race) << "race mode: no time boxes, the race scroller";

    // Right on the mode ribbon switches to the bag hunt; the focus goes to its chapters.
    pp::menuFocusSet(&mode);
    rig.step(pp::FOCUS_RIGHT);
    EXPECT_EQ(fd::focused(), &mode);
    ASSERT_TRUE(rig.settle([&] { return !w->isRaceMode(); }));
    rig.step();
    EXPECT_EQ(fd::focused(), &w->getBagScroller()) << "the scroller the new mode shows";
    std::set<void*> bags = common;
    bags.insert(&w->getBagScroller());
    for (int i = 0; i < 3; ++i) bags.insert(&w->getLimitBox(i));
    EXPECT_EQ(targetsOf(w), bags);

    // A time box is alone in its row: right checks it (the others clear, as a tap does), and a
    // left on a checked box keeps it, as the window's radio buttons do.
    pp::menuFocusSet(&w->getLimitBox(0));
    rig.step(pp::FOCUS_RIGHT);
    EXPECT_EQ(w->getRivalTimeMillis(), 120000);
    EXPECT_FALSE(w->getLimitBox(1).getChecked());
    rig.step(pp::FOCUS_LEFT);
    EXPECT_TRUE(w->getLimitBox(0).getChecked());
    EXPECT_EQ(fd::focused(), &w->getLimitBox(0));

    pp::menuFocusSet(&w->getBagScroller());
    rig.press(pp::FOCUS_ACTIVATE);
    EXPECT_TRUE(w->isClosed()) << "activate on the chapters presses go";
    EXPECT_EQ(w->getWindowResult(), 0);
    EXPECT_EQ(AppEngine::getLevelData()->getGameMode(), LevelData::MODE_RIVALS);
    EXPECT_EQ(AppEngine::getLevelData()->getLevelTimeLimitMillis(), 120000);
    rig.settle([&] { return rig.store()->getWindowCount() == 0; });

    // Choosing a solo bag hunt: neither the mode ribbon nor the combat box.
    g_solo = true;
    auto* solo = static_cast<UI::ChapterSelectMultiplayerWindow*>(
        rig.create(UI::WindowStore::CHAPTER_SELECT_MULTIPLAYER));
    std::set<void*> hunt = {&solo->getCloseButton(), &solo->getGoButton(), &solo->getBagScroller()};
    for (int i = 0; i < 3; ++i) hunt.insert(&solo->getLimitBox(i));
    EXPECT_EQ(targetsOf(solo), hunt);
    g_solo = false;
  });
}

TEST(MenuFocusWindows, APromptFocusesItsNextButtonFirstUnlessARaceDecides) {
  isolated([](Rig& rig) {
    useHooks();
    LevelData* levels = AppEngine::getLevelData();
    struct Case {
      const char* what;
      int mode, level;
      std::vector<int> complete;
      bool hostChooses, together, next;
    };
    // Five levels, 0 … 3 story, 4 a bag hunt.
    for (Case c : {
             Case{"story, a middle chapter", 0, 1, {0}, false, false, true},
             Case{"speed run, the last unlocked chapter: no next button", 1, 0, {}, false, false, false},
             Case{"speed run, an earlier chapter", 1, 1, {0, 1, 2, 3}, false, false, true},
             Case{"speed run, the host chooses", 1, 1, {0, 1, 2, 3}, true, false, false},
             Case{"speed run, raced together", 1, 1, {0, 1, 2, 3}, false, true, false},
             Case{"a multiplayer race", 3, 1, {0, 1, 2, 3}, false, false, false},
         }) {
      SCOPED_TRACE(c.what);
      fd::reset();
      loadLevels({1, 1, 1, 1, 2}, c.complete);
      ASSERT_TRUE(levels->setCurrentLevelByIndex(c.mode, c.level));
      g_hostChooses = c.hostChooses, g_together = c.together;
      auto* p = static_cast<UI::EndOfLevelPrompt*>(rig.create(c.mode == 0 ? UI::WindowStore::STORY_END_OF_LEVEL : UI::WindowStore::SPEED_RUN_END_OF_LEVEL));
      ASSERT_NE(p, nullptr);
      const bool nextShown = p->getNextButton().getX() >= 0;
      rig.step();
      if (c.next) {
        ASSERT_TRUE(nextShown);
        EXPECT_EQ(fd::focused(), &p->getNextButton());
      } else {
        EXPECT_NE(fd::focused(), &p->getNextButton());
        EXPECT_NE(fd::focused(), nullptr);
      }
      std::vector<pp::Target> v;
      fd::collectWindow(p, v, 0, 0);
      for (auto const& t : v) EXPECT_GE(t.x, 0) << "only buttons on screen";
      p->close(0);
      rig.settle([&] { return rig.store()->getWindowCount() == 0; });
      g_hostChooses = g_together = false;
    }

    // Activate on the focused next button chooses as a tap does: the same exit state.
    loadLevels({1, 1, 1, 1, 2}, {0});
    ASSERT_TRUE(levels->setCurrentLevelByIndex(0, 1));
    rig.scene->setExitState(static_cast<SceneGame::GameState>(0));
    auto* tapped = static_cast<UI::EndOfLevelPrompt*>(
        rig.create(UI::WindowStore::STORY_END_OF_LEVEL));
    releaseOn(*tapped, tapped->getNextButton());
    const auto byTap = rig.scene->getExitState();
    tapped->close(0);
    rig.settle([&] { return rig.store()->getWindowCount() == 0; });
    rig.scene->setExitState(static_cast<SceneGame::GameState>(0));
    fd::reset();
    auto* keyed = static_cast<UI::EndOfLevelPrompt*>(
        rig.create(UI::WindowStore::STORY_END_OF_LEVEL));
    pp::menuFocusPost(pp::FOCUS_ACTIVATE);
    pp::menuFocusApply();
    EXPECT_EQ(rig.scene->getExitState(), byTap);
    EXPECT_EQ(byTap, static_cast<SceneGame::GameState>(UI::EndOfLevelPrompt::EXIT_NEXT));
    EXPECT_TRUE(keyed->isChosen());
  });
}

// A signed-in speed run of the last unlocked chapter: again, the challenge and continue lie
// apart along the foot, so left and right step through all three in order.
TEST(MenuFocusWindows, TheSpeedRunPromptsChallengeIsReachedFromBothSides) {
  isolated([](Rig& rig) {
    useHooks();
    port::online::saveAccount("t", "vessa");
    rig.engine->setBrevonSession("u1", new Brevon::Token("", ""));
    ASSERT_TRUE(rig.engine->IsBrevonSessionValid());
    loadLevels({1, 1, 1, 1, 2}, {});
    ASSERT_TRUE(AppEngine::getLevelData()->setCurrentLevelByIndex(1, 0));
    auto* p = static_cast<UI::SpeedRunEndOfLevelPrompt*>(rig.create(UI::WindowStore::SPEED_RUN_END_OF_LEVEL));
    ASSERT_NE(p, nullptr);
    ASSERT_GE(p->getChallengeButton().getX(), 0) << "offered";
    ASSERT_LT(p->getNextButton().getX(), 0) << "no next button";
    rig.step();
    for (int i = 0; i < 4; ++i) rig.step(pp::FOCUS_RIGHT);
    EXPECT_EQ(fd::focused(), &p->getMiddleButton()) << "continue is the rightmost";
    rig.step(pp::FOCUS_LEFT);
    EXPECT_EQ(fd::focused(), &p->getChallengeButton()) << "from continue";
    rig.step(pp::FOCUS_LEFT);
    EXPECT_EQ(fd::focused(), &p->getFirstButton());
    rig.step(pp::FOCUS_RIGHT);
    EXPECT_EQ(fd::focused(), &p->getChallengeButton()) << "from again";
    p->close(0);
    rig.settle([&] { return rig.store()->getWindowCount() == 0; });
  });
}

TEST(MenuFocusWindows, TheResultsOfferTheirButtonAndTheBoardsParkedButtonsAreSkipped) {
  isolated([](Rig& rig) {
    loadLevels({1, 1, 1, 1, 1, 1});
    auto* r = static_cast<UI::EndOfGameResultsWindow*>(
        rig.create(UI::WindowStore::END_OF_GAME_RESULTS));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(targetsOf(r), (std::set<void*>{&r->getOkButton()}));
    rig.press(pp::FOCUS_ACTIVATE);
    EXPECT_TRUE(r->isClosed());
    EXPECT_EQ(r->getWindowResult(), 1) << "as the button's tap closes it";
    rig.settle([&] { return rig.store()->getWindowCount() == 0; });

    UI::LeaderboardWindow board;
    const std::set<void*> offered = targetsOf(&board);
    EXPECT_TRUE(offered.count(&board.getCloseButton()));
    EXPECT_TRUE(offered.count(&board.getSlider()));
    EXPECT_FALSE(offered.count(&board.getFriendsButton())) << "parked at (−3000, −3000)";
    EXPECT_FALSE(offered.count(&board.getGlobalButton()));
    board.getFriendsButton().setPosition(100, 700);
    EXPECT_TRUE(targetsOf(&board).count(&board.getFriendsButton())) << "once on screen it is offered";
  });
}

// The end-of-level prompts and the end-of-game results on an engine over a synthetic copy with a
// level table of our own and the game scene running: button placement per mode and progress (the
// last story chapter the first time and again, the last unlocked speed-run chapter, the race host
// who chooses), the challenge button only with a valid online session and challenges allowed, a
// tie lost, the exit states and what the scene does next, and the results' rows.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "apple/files/Files.h"
#include "apple/uikittext/RuntimeFonts.h"
#include "game/AppEngine.h"
#include "game/GameData.h"
#include "game/GameHooks.h"
#include "game/Scene.h"
#include "game/ui/EndOfLevelPrompts.h"
#include "game/ui/WindowStore.h"
#include "online/Brevon.h"
#include "orvo/Account.h"
#include "runtime/stream/ByteArrayStream.h"
#include "support/child/RunIsolated.h"
#include "support/gamecopy/EngineData.h"
#include "support/gamecopy/GameData.h"
#include "support/gamecopy/GameSceneRig.h"
#include "support/gamecopy/GameScreenData.h"
#include "support/gamecopy/PlayerFolder.h"

namespace {

using Rig = gamecopy::GameSceneRig;

// Story levels of type 1 (the last entry a bag hunt, which is not a story level).
void loadLevels(int count) {
  std::vector<gamecopy::LevelSpec> specs;
  for (int i = 0; i < count; ++i) {
    gamecopy::LevelSpec s;
    s.type = i == count - 1 ? 2 : 1;
    s.nameId = 2049;
    s.unique = "L" + std::to_string(i);
    s.bags = 4;
    specs.push_back(s);
  }
  const std::string bytes = gamecopy::levelTable(specs);
  midp::array<signed char> a(static_cast<int>(bytes.size()));
  for (size_t i = 0; i < bytes.size(); ++i) a[static_cast<int>(i)] = static_cast<signed char>(bytes[i]);
  midp::ReferenceCountedPointer<midp::InputStream> in(new midp::ByteArrayInputStream(a));
  ASSERT_TRUE(AppEngine::getLevelData()->loadData(in));
}

void isolated(std::function<void(Rig&)> const& body) {
  EXPECT_ISOLATED([&] {
    Rig rig;
    ASSERT_TRUE(rig.open());
    body(rig);
    resetGameHooks();
  });
}

bool onScreen(UI::WindowElement const& e) { return e.getX() >= 0 && e.getY() >= 0; }

void releaseOn(UI::Window& w, UI::WindowElement const& e) {
  const int x = e.getX() + e.getWidth() / 2, y = e.getY() + e.getHeight() / 2;
  w.pointerPressed(x, y, 0);
  w.pointerReleased(x, y, 0);
}

bool g_hostChooses = false, g_together = false, g_host = false, g_allowed = true;

void useRaceHooks() {
  RaceHooks race;
  ChallengeLevelHooks challengeLevel;
  race.raceHostChooses = [] { return g_hostChooses; };
  race.raceTogether = [] { return g_together; };
  race.raceIsHost = [] { return g_host; };
  challengeLevel.challengeAllowed = [] { return g_allowed; };
  resetGameHooks();
  registerGameHooks(race);
  registerGameHooks(challengeLevel);
}

}  // namespace

TEST(EndOfLevelPrompts, ButtonPlacementByModeAndProgress) {
  isolated([](Rig&) {
    useRaceHooks();
    LevelData* levels = AppEngine::getLevelData();
    struct Case {
      const char* what;
      int mode, level;
      bool completeAllFirst, finish, hostChooses;
      bool first, middle, next;
    };
    // Five levels: 0 … 3 story, 4 a bag hunt; level 3 is the last story chapter.
    for (Case c : {
             Case{"story, a middle chapter", 0, 1, false, false, false, false, true, true},
             Case{"story, the last chapter the first time", 0, 3, false, true, false, false, false, true},
             Case{"story, the last chapter again", 0, 3, true, true, false, false, true, false},
             Case{"speed run, the last unlocked chapter", 1, 0, false, false, false, true, true, false},
             Case{"speed run, the last unlocked chapter, the host chooses", 1, 0, false, false, true, true, true, true},
             Case{"speed run, an earlier chapter", 1, 1, true, false, false, true, true, true},
             Case{"race, the last level", 3, 4, true, false, false, true, true, false},
         }) {
      SCOPED_TRACE(c.what);
      loadLevels(5);
      if (c.completeAllFirst)
        for (int i = 0; i < 5; ++i) levels->getLevel(i)->complete = true;
      else
        for (int i = 0; i < c.level; ++i) levels->getLevel(i)->complete = true;
      ASSERT_TRUE(levels->setCurrentLevelByIndex(c.mode, c.level));
      if (c.finish) levels->setLevelComplete(1000, 2);
      g_hostChooses = c.hostChooses;
      std::unique_ptr<UI::EndOfLevelPrompt> p;
      if (c.mode == 0)
        p.reset(new UI::StoryEndOfLevelPrompt());
      else
        p.reset(new UI::SpeedRunEndOfLevelPrompt());
      EXPECT_EQ(onScreen(p->getFirstButton()), c.first);
      EXPECT_EQ(onScreen(p->getMiddleButton()), c.middle);
      EXPECT_EQ(onScreen(p->getNextButton()), c.next);
      if (c.first) {
        EXPECT_EQ(p->getFirstButton().getX(), 60);
      }
      if (c.next) {
        EXPECT_EQ(p->getNextButton().getX() + p->getNextButton().getWidth(), 1024 - 60) << "right-aligned";
      }
      EXPECT_EQ(p->getNextButton().getStringId(), c.hostChooses ? 2511 : 2069);
    }
    g_hostChooses = false;
  });
}

TEST(EndOfLevelPrompts, TheChallengeButtonNeedsASessionAndChallengesAllowed) {
  isolated([](Rig& rig) {
    useRaceHooks();
    loadLevels(5);
    LevelData* levels = AppEngine::getLevelData();
    ASSERT_TRUE(levels->setCurrentLevelByIndex(1, 0));
    {
      UI::SpeedRunEndOfLevelPrompt p;
      EXPECT_EQ(p.getChallengeButton().getX(), -3000) << "no session";
    }
    port::online::saveAccount("t", "vessa");
    rig.engine->setBrevonSession("u1", new Brevon::Token("", ""));
    ASSERT_TRUE(rig.engine->IsBrevonSessionValid());
    // With no next button (the last unlocked chapter) and with one, and the copy's wide button
    // faces: the challenge stands apart from the first and the middle button, so a tap or the
    // focus reaches each one alone.
    for (int level : {0, 1}) {
      SCOPED_TRACE(level);
      for (int i = 0; i < 5; ++i) levels->getLevel(i)->complete = level > 0;
      ASSERT_TRUE(levels->setCurrentLevelByIndex(1, level));
      UI::SpeedRunEndOfLevelPrompt p;
      UI::MajorButton const& c = p.getChallengeButton();
      EXPECT_EQ(onScreen(p.getNextButton()), level > 0);
      EXPECT_EQ(c.getY(), p.getFirstButton().getY());
      EXPECT_GE(c.getX(), p.getFirstButton().getX() + p.getFirstButton().getWidth());
      EXPECT_LE(c.getX() + c.getWidth(), p.getMiddleButton().getX());
    }
    for (int i = 0; i < 5; ++i) levels->getLevel(i)->complete = false;
    ASSERT_TRUE(levels->setCurrentLevelByIndex(1, 0));
    g_allowed = false;
    {
      UI::SpeedRunEndOfLevelPrompt p;
      EXPECT_EQ(p.getChallengeButton().getX(), -3000) << "a player level without a board";
    }
    g_allowed = true;
    g_together = true;
    {
      UI::SpeedRunEndOfLevelPrompt p;
      EXPECT_EQ(p.getChallengeButton().getX(), -3000) << "a joint race";
      EXPECT_FALSE(onScreen(p.getFirstButton())) << "the guest waits for the host";
      EXPECT_FALSE(onScreen(p.getNextButton()));
    }
    g_host = true;
    {
      UI::SpeedRunEndOfLevelPrompt p;
      EXPECT_TRUE(onScreen(p.getFirstButton())) << "the host chooses";
    }
    g_together = g_host = false;
    ASSERT_TRUE(levels->setCurrentLevelByIndex(2, 1));
    {
      UI::ChallengeEndOfLevelPrompt p;
      EXPECT_FALSE(onScreen(p.getNextButton()));
      EXPECT_EQ(p.getChallengeButton().getX() + p.getChallengeButton().getWidth(), 1024 - 60)
          << "in the next button's place, right-aligned";
      EXPECT_EQ(p.getChallengeButton().getY(), p.getFirstButton().getY());
    }
    // The run's time is 0 at the level's start: a tie is lost, a slower target won.
    rig.engine->setChallengeTime(rig.scene->getRaceTime());
    EXPECT_FALSE(UI::ChallengeEndOfLevelPrompt().isWon());
    rig.engine->setChallengeTime(rig.scene->getRaceTime() + 1);
    EXPECT_TRUE(UI::ChallengeEndOfLevelPrompt().isWon());
  });
}

TEST(EndOfLevelPrompts, ButtonsSetTheExitStateAndMoveTheSceneOn) {
  isolated([](Rig& rig) {
    loadLevels(5);
    LevelData* levels = AppEngine::getLevelData();
    struct Case {
      int mode;
      int button;  // 0 first, 1 middle, 2 next
      SceneGame::GameState exit;
    };
    for (Case c : {Case{0, 1, SceneGame::STATE_EXIT}, Case{0, 2, SceneGame::STATE_NEXT_LEVEL},
                   Case{1, 0, SceneGame::STATE_RESTART}, Case{2, 1, SceneGame::STATE_EXIT}}) {
      SCOPED_TRACE(testing::Message() << "mode " << c.mode << " button " << c.button);
      for (int i = 0; i < 3; ++i) levels->getLevel(i)->complete = true;
      ASSERT_TRUE(levels->setCurrentLevelByIndex(c.mode, 1));
      std::unique_ptr<UI::EndOfLevelPrompt> p;
      if (c.mode == 0)
        p.reset(new UI::StoryEndOfLevelPrompt());
      else if (c.mode == 2)
        p.reset(new UI::ChallengeEndOfLevelPrompt());
      else
        p.reset(new UI::SpeedRunEndOfLevelPrompt());
      UI::MajorButton& b = c.button == 0 ? p->getFirstButton() : c.button == 1 ? p->getMiddleButton() : p->getNextButton();
      ASSERT_TRUE(onScreen(b));
      rig.scene->setExitState(SceneGame::STATE_NONE);
      releaseOn(*p, b);
      EXPECT_TRUE(p->isChosen());
      EXPECT_EQ(rig.scene->getExitState(), c.exit);
      EXPECT_FALSE(p->isClosed()) << "the next update acts";
      p->update(16);
      EXPECT_TRUE(p->isClosed());
      EXPECT_EQ(p->getWindowResult(), 0);
      // Speed run and challenge pass the upload offer, which goes straight on to the fade.
      EXPECT_EQ(rig.scene->getState(), SceneGame::STATE_FADE_TO_EXIT);
    }
    // A press that slides off a button and is released elsewhere chooses nothing.
    ASSERT_TRUE(levels->setCurrentLevelByIndex(1, 1));
    UI::SpeedRunEndOfLevelPrompt p;
    UI::MajorButton& first = p.getFirstButton();
    p.pointerPressed(first.getX() + 5, first.getY() + 5, 0);
    EXPECT_TRUE(first.isPressed());
    p.pointerDragged(500, 300, 0);
    EXPECT_FALSE(first.isPressed());
    p.pointerReleased(500, 300, 0);
    EXPECT_FALSE(p.isChosen());

    // The challenge button goes to the friends list and closes with 3.
    port::online::saveAccount("t", "vessa");
    rig.engine->setBrevonSession("u1", new Brevon::Token("", ""));
    UI::SpeedRunEndOfLevelPrompt c;
    releaseOn(c, c.getChallengeButton());
    EXPECT_TRUE(c.isClosed());
    EXPECT_EQ(c.getWindowResult(), 3);
    EXPECT_EQ(rig.scene->getState(), SceneGame::STATE_CHALLENGE_USERS);
  });
}

// Next from a finished network race: the host leaves for the menu's level choice and tells the
// race so; any other player goes on to the following level.
TEST(EndOfLevelPrompts, TheHostsNextLeavesForTheLevelChoice) {
  isolated([](Rig& rig) {
    static int s_chosen = 0;
    RaceHooks race;
    race.raceHostChooses = [] { return g_hostChooses; };
    race.raceChooseNext = [] { ++s_chosen; };
    registerGameHooks(race);
    loadLevels(5);
    LevelData* levels = AppEngine::getLevelData();
    for (int i = 0; i < 5; ++i) levels->getLevel(i)->complete = true;
    for (bool host : {true, false}) {
      SCOPED_TRACE(host);
      g_hostChooses = host;
      s_chosen = 0;
      ASSERT_TRUE(levels->setCurrentLevelByIndex(1, 1));
      rig.scene->stateTransition(SceneGame::STATE_NEXT_LEVEL);
      rig.scene->update(16);
      EXPECT_EQ(s_chosen, host ? 1 : 0);
      EXPECT_EQ(rig.engine->takeTwoPlayerMenu(), host);
      EXPECT_EQ(rig.engine->getNextScene(), host ? Scene::SCENE_MENU : Scene::SCENE_GAME);
      EXPECT_EQ(levels->getCurrentLevelIndex(), host ? 1 : 2);
    }
    g_hostChooses = false;
  });
}

TEST(EndOfGameResults, EveryLevelButTheLastFourAndNeverFewerThanNone) {
  struct Rows {
    int levels, rows;
  };
  for (Rows r : {Rows{0, 0}, Rows{3, 0}, Rows{4, 0}, Rows{5, 1}, Rows{12, 8}})
    EXPECT_EQ(UI::EndOfGameResultsWindow::rowCount(r.levels), r.rows) << r.levels;
  isolated([](Rig&) {
    UI::EndOfGameResultsWindow w;
    EXPECT_EQ(w.getOkButton().getX() + w.getOkButton().getWidth(), 1024 - 50);
    EXPECT_EQ(w.getOkButton().getY() + w.getOkButton().getHeight(), 768 - 50);
    UI::MajorButton& ok = w.getOkButton();
    w.pointerPressed(ok.getX() + 3, ok.getY() + 3, 0);
    w.pointerDragged(10, 10, 0);
    EXPECT_FALSE(ok.isPressed());
    w.pointerReleased(10, 10, 0);
    EXPECT_FALSE(w.isClosed());
    releaseOn(w, ok);
    EXPECT_TRUE(w.isClosed());
    EXPECT_EQ(w.getWindowResult(), 1);
  });
}

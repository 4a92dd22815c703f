// The chapter select windows on an engine over a synthetic copy with level tables of our own: the
// story and speed-run lists by level type and unlock state (also tables of zero, four and five
// levels), the star group of the speed-run window, the multiplayer lists with and without race
// levels and with player levels, the time-limit boxes as radio buttons, the go button's choice
// and selectLastPlayed.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "apple/files/Files.h"
#include "apple/uikittext/RuntimeFonts.h"
#include "game/AppEngine.h"
#include "game/GameData.h"
#include "game/GameHooks.h"
#include "game/QuadManager.h"
#include "game/Scene.h"
#include "game/ui/ChapterSelectWindows.h"
#include "runtime/stream/ByteArrayStream.h"
#include "support/child/RunIsolated.h"
#include "support/gamecopy/EngineData.h"
#include "support/gamecopy/GameData.h"
#include "support/gamecopy/GameSceneRig.h"
#include "support/gamecopy/GameScreenData.h"
#include "support/gamecopy/LevelTable.h"
#include "support/gamecopy/PlayerFolder.h"

namespace {

struct Rig : gamecopy::GameSceneRig {
  bool open() { return openEngine(); }
};

// Level i has type types[i] and unique name "L<i>"; the first `complete` levels are complete.
void loadLevels(std::vector<int> const& types, std::vector<int> const& complete = {}) {
  gamecopy::loadLevelTable(types, complete, 5);
}

// The level indexes a slider lists.
std::vector<int> listed(UI::NotchedSlider const& s) {
  std::vector<int> out;
  LevelData* levels = AppEngine::getLevelData();
  for (int i = 0; i < s.getItemCount(); ++i) {
    Level* l = static_cast<UI::ChapterSelectItem*>(s.getItem(i))->getLevelObject();
    for (int j = 0; j < levels->getLevelNum(); ++j)
      if (levels->getLevel(j) == l) out.push_back(j);
  }
  return out;
}

std::vector<int> modeItems(UI::ChapterArrowedScroller const& s) {
  std::vector<int> out;
  for (int i = 0; i < s.getItemCount(); ++i) out.push_back(static_cast<UI::NotchedItemStringId*>(s.getItem(i))->getStringId());
  return out;
}

void isolated(std::function<void(Rig&)> const& body) {
  EXPECT_ISOLATED([&] {
    Rig rig;
    ASSERT_TRUE(rig.open());
    body(rig);
    resetGameHooks();
  });
}

void releaseOn(UI::Window& w, UI::WindowElement const& e) {
  const int x = e.getX() + e.getWidth() / 2, y = e.getY() + e.getHeight() / 2;
  w.pointerPressed(x, y, 0);
  w.pointerReleased(x, y, 0);
}

}  // namespace

TEST(ChapterSelect, StoryAndSpeedRunListsFollowTypesAndUnlocks) {
  isolated([](Rig&) {
    struct Case {
      std::vector<int> types, complete, story, speedRun;
    };
    // Types: 0 story, 1 story and race, 2 bag hunt. Unlocked = completed in a row + 1.
    for (Case const& c : {
             Case{{}, {}, {}, {}},
             Case{{0, 1, 2, 1}, {}, {0, 1}, {0}},
             Case{{0, 1, 2, 1}, {0, 1, 2, 3}, {0, 1, 3}, {0, 1, 3}},
             Case{{0, 1, 2, 1, 0}, {0, 1, 2}, {0, 1, 3, 4}, {0, 1, 3}},
             // A completed level beyond the unlocked ones is still in the speed-run list.
             Case{{0, 0, 0, 1, 1}, {0, 3}, {0, 1, 2}, {0, 1, 3}},
         }) {
      loadLevels(c.types, c.complete);
      SCOPED_TRACE(testing::Message() << c.types.size() << " levels, unlocked "
                                      << AppEngine::getLevelData()->getNumUnlockedLevels());
      UI::ChapterSelectStoryWindow story;
      EXPECT_EQ(listed(story.getSlider()), c.story);
      UI::ChapterSelectSpeedrunWindow speed;
      EXPECT_EQ(listed(speed.getSlider()), c.speedRun);
      story.update(16);
      EXPECT_FALSE(story.getLeftArrow().isEnabled());
      EXPECT_EQ(story.getRightArrow().isEnabled(), c.story.size() > 1);
    }
  });
}

TEST(ChapterSelect, SpeedRunStarsShowWhileTheWindowExistsAndSelectingStartsTheLevel) {
  isolated([](Rig& rig) {
    loadLevels({0, 1, 1}, {0, 1});
    QuadManager* q = rig.engine->getQuadManager();
    q->setGroupVisible(72, false);
    {
      UI::ChapterSelectSpeedrunWindow w;
      EXPECT_TRUE(q->isGroupVisible(72)) << "the star group shows while the window is open";
    }
    EXPECT_FALSE(q->isGroupVisible(72)) << "and is hidden when it goes";

    // Selecting the second chapter of the story list starts it in story mode.
    UI::ChapterSelectStoryWindow story;
    story.getSlider().next();
    for (int i = 0; i < 200; ++i) story.update(16);
    ASSERT_EQ(story.getSelectedLevel(), AppEngine::getLevelData()->getLevel(1));
    releaseOn(story, story.getSelectButton());
    EXPECT_TRUE(story.isClosed());
    EXPECT_EQ(story.getWindowResult(), 0);
    EXPECT_EQ(AppEngine::getLevelData()->getGameMode(), LevelData::MODE_STORY);
    EXPECT_EQ(AppEngine::getLevelData()->getCurrentLevelIndex(), 1);
  });
}

TEST(ChapterSelect, MultiplayerListsWithAndWithoutRaceLevelsAndPlayerLevels) {
  isolated([](Rig&) {
    // No race level: only the bag hunt.
    loadLevels({0, 2, 0, 2});
    {
      UI::ChapterSelectMultiplayerWindow w;
      w.update(16);
      EXPECT_EQ(modeItems(w.getModeScroller()), std::vector<int>({2370}));
      EXPECT_FALSE(w.isRaceMode());
      EXPECT_FALSE(w.isRaceAvailable());
      EXPECT_EQ(listed(w.getBagScroller()), std::vector<int>({1, 3}));
      EXPECT_EQ(w.getRaceScroller().getItemCount(), 0);
    }
    // Race levels: the first is always offered, later ones when unlocked or complete.
    loadLevels({1, 0, 1, 1, 2, 1}, {1});
    {
      UI::ChapterSelectMultiplayerWindow w;
      w.update(16);
      EXPECT_EQ(modeItems(w.getModeScroller()), std::vector<int>({2369, 2370, 2369, 2370}));
      EXPECT_TRUE(w.isRaceMode());
      EXPECT_EQ(listed(w.getRaceScroller()), std::vector<int>({0}));
      EXPECT_FALSE(w.getRaceScroller().isLooped()) << "one race chapter does not loop";
      EXPECT_EQ(listed(w.getBagScroller()), std::vector<int>({4}));
    }
    AppEngine::getLevelData()->getLevel(0)->complete = true;
    AppEngine::getLevelData()->getLevel(5)->complete = true;
    {
      UI::ChapterSelectMultiplayerWindow w;
      EXPECT_EQ(listed(w.getRaceScroller()), std::vector<int>({0, 2, 5}));
      EXPECT_TRUE(w.getRaceScroller().isLooped());
    }
    // Player levels join the race list; choosing a solo bag hunt leaves the race out.
    loadLevels({0, 2});
    LevelChoiceHooks h;
    h.mpAddPlayerLevels = [](UI::ChapterArrowedScroller* race, UI::ChapterArrowedScroller*) {
      if (race == nullptr) return false;
      race->addItem(new UI::ChapterSelectItemMultiplayer(*AppEngine::getLevelData()->getLevel(0)));
      return true;
    };
    registerGameHooks(h);
    {
      UI::ChapterSelectMultiplayerWindow w;
      EXPECT_TRUE(w.isRaceAvailable());
      EXPECT_EQ(w.getModeScroller().getItemCount(), 4);
      EXPECT_EQ(w.getRaceScroller().getItemCount(), 1);
    }
    h.soloBagsChoosing = [] { return true; };
    registerGameHooks(h);
    {
      UI::ChapterSelectMultiplayerWindow w;
      EXPECT_FALSE(w.isRaceAvailable());
      EXPECT_FALSE(w.modeShown());
      EXPECT_FALSE(w.getCombatAllowed()) << "a solo bag hunt has no combat";
      EXPECT_EQ(w.getRaceScroller().getItemCount(), 0);
    }
  });
}

TEST(ChapterSelect, TimeBoxesAreRadioButtonsAndTheGoButtonChooses) {
  isolated([](Rig&) {
    loadLevels({0, 2, 2});
    RaceHooks h;
    h.splitScreenChosen = [] { return true; };
    registerGameHooks(h);
    UI::ChapterSelectMultiplayerWindow w;
    w.update(16);
    EXPECT_EQ(w.getRivalTimeMillis(), 180000) << "three minutes at first";
    EXPECT_TRUE(w.getCombatAllowed());
    for (int i = 0; i < 3; ++i) w.getLimitBox(i).setChecked(false);
    EXPECT_EQ(w.getRivalTimeMillis(), 0) << "no box checked";
    w.getLimitBox(0).setChecked(true), w.getLimitBox(2).setChecked(true);
    EXPECT_EQ(w.getRivalTimeMillis(), 120000) << "the first checked wins";
    releaseOn(w, w.getLimitBox(2));
    EXPECT_TRUE(w.getLimitBox(2).getChecked()) << "a checked box stays checked";
    EXPECT_TRUE(w.getLimitBox(0).getChecked());
    releaseOn(w, w.getLimitBox(1));
    EXPECT_EQ(w.getRivalTimeMillis(), 180000);
    EXPECT_FALSE(w.getLimitBox(0).getChecked());
    EXPECT_FALSE(w.getLimitBox(2).getChecked());
    releaseOn(w, w.getCombatBox());
    EXPECT_FALSE(w.getCombatAllowed());

    w.update(16);
    releaseOn(w, w.getGoButton());
    EXPECT_TRUE(w.isClosed());
    EXPECT_EQ(w.getWindowResult(), 0);
    LevelData* levels = AppEngine::getLevelData();
    EXPECT_EQ(levels->getGameMode(), LevelData::MODE_RIVALS);
    EXPECT_EQ(levels->getCurrentLevelIndex(), 1);
    EXPECT_EQ(levels->getLevelTimeLimitMillis(), 180000);
    EXPECT_FALSE(levels->isMultiplayerCombatAllowed());

    // Without a peer, split screen or solo hunt the go button goes back to the lobby.
    resetGameHooks();
    UI::ChapterSelectMultiplayerWindow lobby;
    releaseOn(lobby, lobby.getGoButton());
    EXPECT_EQ(lobby.getWindowResult(), 1);
  });
}

TEST(ChapterSelect, SelectLastPlayedFindsTheCurrentLevelAndItsSettings) {
  isolated([](Rig&) {
    loadLevels({1, 2, 1, 2, 2}, {0, 1, 2});
    LevelData* levels = AppEngine::getLevelData();
    ASSERT_TRUE(levels->setCurrentLevelByIndex(LevelData::MODE_RIVALS, 3));
    levels->setLevelTimeLimitMillis(300000);
    levels->setMultiplayerCombatAllowed(false);
    UI::ChapterSelectMultiplayerWindow w;
    w.selectLastPlayed();
    EXPECT_EQ(w.getModeScroller().getTargetNotch(), 1) << "the bag hunt";
    EXPECT_EQ(w.getBagScroller().getTargetNotch(), 1) << "level 3 is the second bag-hunt chapter";
    EXPECT_EQ(w.getRivalTimeMillis(), 300000);
    EXPECT_FALSE(w.getLimitBox(1).getChecked());
    EXPECT_FALSE(w.getCombatAllowed());

    levels->setLevelTimeLimitMillis(45000);
    w.selectLastPlayed();
    EXPECT_EQ(w.getRivalTimeMillis(), 180000) << "any other limit is three minutes";

    ASSERT_TRUE(levels->setCurrentLevelByIndex(LevelData::MODE_RACE, 2));
    levels->setMultiplayerCombatAllowed(true);
    UI::ChapterSelectMultiplayerWindow race;
    race.selectLastPlayed();
    EXPECT_EQ(race.getRaceScroller().getTargetNotch(), 1);
    EXPECT_TRUE(race.getCombatAllowed());
  });
}

// The in-game screen on an engine over a synthetic copy (its quads, strings and interface sounds):
// the state table with entry and exit actions and the resume state, the countdown's sounds with one
// and two screens, the death fade with the rivals bag, the pause menu's choices, confirmations,
// checkpoints and bags; the touches: split halves and their band, swipe steps, taps and holds on
// the frame clock, two-finger pairs and the pause, a third touch and releases without a press.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "apple/files/Files.h"
#include "apple/uikittext/RuntimeFonts.h"
#include "audio/OpenAL.h"
#include "game/AppEngine.h"
#include "game/GameHooks.h"
#include "game/GameScreen.h"
#include "game/GameStrings.h"
#include "game/GameUI.h"
#include "game/Scene.h"
#include "runtime/app/MinimalAudio.h"
#include "runtime/display/GLES20Engine.h"
#include "runtime/file/File.h"
#include "runtime/media/Player.h"
#include "support/child/RunIsolated.h"
#include "support/gamecopy/EngineData.h"
#include "support/gamecopy/GameData.h"
#include "support/gamecopy/GameScreenData.h"
#include "support/gamecopy/PlayerFolder.h"
#include "support/gamecopy/SoundTables.h"

namespace {

// The shell's classifier as the mouse has it: 30 pixels, a 90-degree vertical sector.
int mouseSwipe(int dx, int dy, int) {
  const int ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
  if (ax <= ay) return ay >= 30 ? (dy < 0 ? 4 : 8) : 0;
  return ax >= 30 ? (dx < 0 ? 1 : 2) : 0;
}

int g_gaveBags = 0, g_restarts = 0, g_quits = 0;
bool g_opponent = false;

struct Rig {
  gamecopy::TempDir tmp;
  midp::ReferenceCountedPointer<AppEngine> engine;
  SceneGame* scene = nullptr;

  bool open(bool oneLanguage = false, bool split = false) {
    gamecopy::GameCopy copy;
    if (oneLanguage) {
      gamecopy::addGameData(copy, {.strings = false});
      copy.addFolder("en.lproj");
      copy.addFile("res/strings/en.lproj/text0.bin", gamecopy::stringPool(gamecopy::menuStrings("en")));
    } else {
      gamecopy::addGameData(copy);
    }
    gamecopy::addGameScreenData(copy);
    // Interface sounds 35 … 37 with four copies each, long enough to stay playing.
    port::audio::useLoopback(48000);
    std::vector<gamecopy::SoundEventRecord> events(38, {38, 0, 4, 1, 1.0f});
    copy.addFile("res/soundevents.bin", gamecopy::soundEvents({0}, events));
    copy.addFile("res/" + gamecopy::resourceName(ResourceManager::SOUND_DATA_SETS[38]), gamecopy::squareWav(5));
    ::setenv("OSTREL_LANG", "en", 1);
    if (!port::files::openGame(copy.writeApp(tmp.path()), nullptr)) return false;
    InputHooks input;
    RaceHooks race;
    input.touchSwipe = mouseSwipe;
    race.rivalsGiveBag = [] { ++g_gaveBags; };
    race.raceUserRestart = [] { ++g_restarts; };
    race.raceUserQuit = [] { ++g_quits; };
    race.raceOpponent = [] { return g_opponent; };
    if (split) race.splitScreenChosen = [] { return true; };
    resetGameHooks();
    registerGameHooks(input);
    registerGameHooks(race);
    port::uikit::registerRuntimeFonts();
    engine = new AppEngine();
    engine->getTextManager()->loadStrings();
    engine->getTextManager()->loadFonts();
    if (!engine->getQuadManager()->loadData()) return false;
    engine->loadSounds();
    if (split) AppEngine::getLevelData()->setGameMode(LevelData::MODE_RIVALS);
    engine->changeScene(Scene::SCENE_GAME);
    engine->runLoop(16);
    scene = engine->getSceneGame();
    return scene != nullptr;
  }
  // Started copies of a sound event: each play takes one and keeps it for the sound's length.
  int playing(int event) {
    int n = 0;
    for (int i = 0; i < 4; ++i)
      if (midp::Player* p = engine->getSoundManager()->getInstancePlayer(event, i))
        n += p->getState() == midp::Player::STARTED;
    return n;
  }
  QuadManager* quads() { return engine->getQuadManager(); }
};

// A screen of its own with its own player, for the scene of the rig.
struct View {
  midp::ReferenceCountedPointer<GameObjectPlayer> player;
  midp::ReferenceCountedPointer<GameScreen> screen;
  View(SceneGame* scene, GameScreen::ScreenType type, int index)
      : player(new GameObjectPlayer(index)), screen(new GameScreen(scene, type, nullptr)) {
    screen->setPlayerObject(player);
  }
  GameScreen* operator->() const { return screen; }
};

void isolated(std::function<void(Rig&)> const& body, bool oneLanguage = false, bool split = false) {
  EXPECT_ISOLATED([&] {
    Rig rig;
    ASSERT_TRUE(rig.open(oneLanguage, split));
    body(rig);
    resetGameHooks();
  });
}

// ---- states

TEST(GameScreenStates, EntryAndExitActionsMakeAndDropEachPanel) {
  isolated([](Rig& rig) {
    View v(rig.scene, GameScreen::TYPE_FULL, 0);
    GameScreen* s = v.screen;
    EXPECT_EQ(s->getState(), GameScreen::STATE_RUNNING);
    EXPECT_EQ(s->getLocalWidth(), 1024);
    EXPECT_EQ(s->getLocalHeight(), 768);
    struct Row {
      GameScreen::ScreenState state;
      bool sound, help, results, confirmation, countdown;
    };
    const Row rows[] = {
        {GameScreen::STATE_COUNTDOWN_3, false, false, false, false, true},
        {GameScreen::STATE_COUNTDOWN_2, false, false, false, false, true},
        {GameScreen::STATE_COUNTDOWN_1, false, false, false, false, true},
        {GameScreen::STATE_DEATH_FADE, false, false, false, false, false},
        {GameScreen::STATE_PAUSE_MENU, false, false, false, false, false},
        {GameScreen::STATE_SOUND_SETTINGS, true, false, false, false, false},
        {GameScreen::STATE_HELP, false, true, false, false, false},
        {GameScreen::STATE_MULTIPLAYER_RESULTS, false, false, true, false, false},
        {GameScreen::STATE_CONFIRM_RESTART, false, false, false, true, false},
        {GameScreen::STATE_CONFIRM_QUIT, false, false, false, true, false},
        {GameScreen::STATE_RUNNING, false, false, false, false, false},
    };
    for (Row const& r : rows) {
      SCOPED_TRACE(r.state);
      s->primaryPointer().press(3, 1, 1, 1, 1);
      s->stateTransition(r.state);
      EXPECT_EQ(s->getState(), r.state);
      EXPECT_EQ(s->getSoundSettings() != nullptr, r.sound);
      EXPECT_EQ(s->getHelpText() != nullptr, r.help);
      EXPECT_EQ(s->getResults() != nullptr, r.results);
      EXPECT_EQ(s->getConfirmation() != nullptr, r.confirmation);
      EXPECT_EQ(s->getCountdownText() != nullptr, r.countdown);
      EXPECT_FALSE(s->primaryPointer().isPressed()) << "every change lets the touches go";
    }
    EXPECT_TRUE(s->getPauseMenu().isCreated());
    EXPECT_EQ(s->getPauseMenu().getSelectionIndex(), -1);
  });
}

TEST(GameScreenStates, TheResumeStateIsTheInGameStateLastLeft) {
  isolated([](Rig& rig) {
    View v(rig.scene, GameScreen::TYPE_FULL, 0);
    GameScreen* s = v.screen;
    s->stateTransition(GameScreen::STATE_COUNTDOWN_2);
    s->menuPause();
    s->stateTransition(GameScreen::STATE_SOUND_SETTINGS);
    s->stateTransition(GameScreen::STATE_PAUSE_MENU);
    EXPECT_EQ(s->getResumeState(), GameScreen::STATE_COUNTDOWN_2);
    s->menuResume();
    EXPECT_EQ(s->getState(), GameScreen::STATE_COUNTDOWN_2) << "not the sound panel";
    s->stateTransition(GameScreen::STATE_DEATH_FADE);
    s->menuResume();
    EXPECT_EQ(s->getState(), GameScreen::STATE_DEATH_FADE) << "an in-game state stays";

    // Entering 5 again rebuilds nothing but closes the ribbons; 6 again makes a fresh panel.
    s->menuPause();
    MenuMainSubMenu* options = s->getPauseMenu().getSubMenu(3);
    s->getPauseMenu().setSubMenuOpen(3, 1);
    EXPECT_TRUE(options->isActive());
    s->menuPause();
    EXPECT_EQ(s->getPauseMenu().getSubMenu(3), options);
    EXPECT_FALSE(options->isActive());
    s->stateTransition(GameScreen::STATE_SOUND_SETTINGS);
    GameUI::SoundSettings* first = s->getSoundSettings();
    midp::ReferenceCountedPointer<GameUI::SoundSettings> keep(first);
    s->stateTransition(GameScreen::STATE_SOUND_SETTINGS);
    EXPECT_NE(s->getSoundSettings(), first);

    // The level reset leaves only the results.
    s->stateTransition(GameScreen::STATE_CONFIRM_RESTART);
    s->resetLevel();
    EXPECT_EQ(s->getState(), GameScreen::STATE_CONFIRM_RESTART);
    s->stateTransition(GameScreen::STATE_MULTIPLAYER_RESULTS);
    s->resetLevel();
    EXPECT_EQ(s->getState(), GameScreen::STATE_RUNNING);
  });
}

TEST(GameScreenStates, TheCountdownBeepsOncePerDigitAndEachScreenSoundsTheStart) {
  isolated([](Rig& rig) {
    for (int screens = 1; screens <= 2; ++screens) {
      SCOPED_TRACE(screens);
      for (int event : {35, 37})
        for (int i = 0; i < 4; ++i) rig.engine->getSoundManager()->stopEvent(event | i << 16);
      std::vector<View> views;
      for (int i = 0; i < screens; ++i)
        views.emplace_back(rig.scene, screens == 1 ? GameScreen::TYPE_FULL : GameScreen::ScreenType(1 + i), i);
      for (View& v : views) v->stateTransition(GameScreen::STATE_COUNTDOWN_3);
      EXPECT_EQ(rig.playing(37), 1);
      EXPECT_EQ(gameStringUtf8(views[0]->getCountdownText()), "3");
      std::vector<int> digits;
      for (int t = 0; t < 3000; t += 100) {
        for (View& v : views) v->update(100);
        if (views[0]->isInRaceStart()) digits.push_back(views[0]->getState());
      }
      EXPECT_EQ(views[0]->getState(), GameScreen::STATE_RUNNING);
      EXPECT_EQ(rig.playing(37), 3) << "one beep per digit";
      EXPECT_EQ(rig.playing(35), screens) << "the start sounds on every screen";
      EXPECT_EQ(digits.front(), 1);
      EXPECT_EQ(digits.back(), 3);
    }
  });
}

TEST(GameScreenStates, TheDeathFadeEndsAtTheCheckpointAndHandsARivalsBagOver) {
  isolated([](Rig& rig) {
    LevelData* levels = AppEngine::getLevelData();
    levels->setGameMode(LevelData::MODE_RIVALS);
    View a(rig.scene, GameScreen::TYPE_UPPER, 0), b(rig.scene, GameScreen::TYPE_LOWER, 1);
    EXPECT_EQ(a->bagMesh(), 73);
    EXPECT_EQ(b->bagMesh(), 74);
    EXPECT_EQ(b->fadeMesh(), 85);
    EXPECT_EQ(b->getEffectScope(), 32);
    a.player->incNumCollectablesCollected();
    a.player->incNumCollectablesCollected();
    // The scene's screens stand in for the pair (the other of player 0 is screen 1).
    a->stateTransition(GameScreen::STATE_DEATH_FADE);
    EXPECT_TRUE(rig.quads()->isAnimating(a->fadeAnim()));
    a->update(16);
    EXPECT_EQ(a->getState(), GameScreen::STATE_DEATH_FADE) << "the fade still runs";
    rig.quads()->update(400);
    a->update(16);
    EXPECT_EQ(a->getState(), GameScreen::STATE_RUNNING);
    EXPECT_TRUE(rig.quads()->getAnimPlayer(a->fadeAnim())->isAnimatingBackward()) << "back from black";
    EXPECT_EQ(a.player->getNumCollectablesCollected(), 1) << "one bag lost";
    EXPECT_EQ(g_gaveBags, 1) << "the scene has one screen: the bag goes to the network opponent";

    // Without a bag nothing moves; leaving the fade for the pause keeps the bag.
    View c(rig.scene, GameScreen::TYPE_FULL, 0);
    c->stateTransition(GameScreen::STATE_DEATH_FADE);
    c->menuPause();
    EXPECT_EQ(c.player->getNumCollectablesCollected(), 0);
    a->stateTransition(GameScreen::STATE_DEATH_FADE);
    a->menuPause();
    EXPECT_EQ(a.player->getNumCollectablesCollected(), 1);
    EXPECT_EQ(g_gaveBags, 1);

    // Outside rivals mode a death costs nothing.
    levels->setGameMode(LevelData::MODE_STORY);
    a->stateTransition(GameScreen::STATE_DEATH_FADE);
    a->stateTransition(GameScreen::STATE_RUNNING);
    EXPECT_EQ(a.player->getNumCollectablesCollected(), 1);
  });
}

TEST(GameScreenStates, ASplitScreenSceneSharesTheCountdownTheBagsAndTheResults) {
  isolated(
      [](Rig& rig) {
        SceneGame* scene = rig.scene;
        ASSERT_EQ(scene->numGameScreens(), 2);
        GameScreen* up = scene->getGameScreen(0);
        GameScreen* low = scene->getGameScreen(1);
        EXPECT_EQ(up->getScreenType(), GameScreen::TYPE_UPPER);
        EXPECT_EQ(low->getScreenType(), GameScreen::TYPE_LOWER);
        EXPECT_EQ(low->getPlayerObject()->getPlayerIndex(), 1);
        EXPECT_EQ(up->getPauseMenu().getMenuWidth(), 120) << "each half has its narrow pause menu";

        // The scene's countdown moves both halves: one beep per digit, the start sound twice.
        scene->stateTransition(SceneGame::STATE_COUNTDOWN);
        for (int t = 0; t < 3200; t += 16) rig.engine->runLoop(16);
        EXPECT_EQ(scene->getState(), SceneGame::STATE_RUN);
        EXPECT_EQ(up->getState(), GameScreen::STATE_RUNNING);
        EXPECT_EQ(rig.playing(37), 3);
        EXPECT_EQ(rig.playing(35), 2);

        // A touch in the lower half is the lower screen's, in its own coordinates.
        rig.engine->pointerPressed(300, 700, 0, 1);
        rig.engine->runLoop(16);
        ASSERT_NE(low->getPointer(0), nullptr);
        EXPECT_EQ(low->getPointer(0)->pressY, 700 - 389);
        EXPECT_EQ(up->getPointer(0), nullptr);
        rig.engine->pointerReleased(300, 700, 0);
        rig.engine->runLoop(16);

        // Dying with two bags hands one to the other half once the fade has ended.
        GameObjectPlayer* first = up->getPlayerObject();
        first->incNumCollectablesCollected();
        first->incNumCollectablesCollected();
        up->stateTransition(GameScreen::STATE_DEATH_FADE);
        for (int t = 0; t < 600 && up->getState() == GameScreen::STATE_DEATH_FADE; t += 16) rig.engine->runLoop(16);
        EXPECT_EQ(up->getState(), GameScreen::STATE_RUNNING);
        EXPECT_EQ(first->getNumCollectablesCollected(), 1);
        EXPECT_EQ(low->getPlayerObject()->getNumCollectablesCollected(), 1);
        EXPECT_EQ(g_gaveBags, 0) << "nothing goes to a network peer";

        // Both halves show their own result, and no online buttons even for a host.
        RaceHooks h = raceHooks();
        h.rivalsNetwork = [] { return true; };
        h.raceIsHost = [] { return true; };
        registerGameHooks(h);
        first->incNumCollectablesCollected();
        scene->stateTransition(SceneGame::STATE_LEVEL_COMPLETE_RESULTS);
        ASSERT_NE(up->getResults(), nullptr);
        ASSERT_NE(low->getResults(), nullptr);
        EXPECT_EQ(up->getResults()->resultString(), GameUI::EndOfLevelResults::STRING_WON);
        EXPECT_EQ(low->getResults()->resultString(), GameUI::EndOfLevelResults::STRING_LOST);
        EXPECT_EQ(up->getResults()->netButton(0), nullptr);
        EXPECT_EQ(low->getResults()->netButton(0), nullptr);
        // Continue in the lower half leaves the level.
        GameUI::Button& cont = low->getResults()->continueButton();
        const int x = cont.getX() + 5, y = cont.getY() + 5 + 389;
        rig.engine->pointerPressed(x, y, 0, 1);
        rig.engine->pointerReleased(x, y, 0);
        rig.engine->runLoop(16);
        EXPECT_EQ(scene->getExitState(), SceneGame::STATE_EXIT);
        EXPECT_EQ(scene->getState(), SceneGame::STATE_FADE_TO_EXIT);
      },
      false, true);
}

TEST(GameScreenStates, PauseMenuChoicesAndConfirmations) {
  isolated([](Rig& rig) {
    GameScreen* s = rig.scene->getGameScreen(0);
    ASSERT_NE(s, nullptr);
    rig.scene->stateTransition(SceneGame::STATE_RUN);
    rig.scene->stateTransition(SceneGame::STATE_PAUSE);
    EXPECT_EQ(s->getState(), GameScreen::STATE_PAUSE_MENU) << "the scene pauses its screens";
    MenuPause& menu = s->getPauseMenu();
    // Options ribbon items: sound, game options, help.
    EXPECT_EQ(menu.getSubMenu(3)->getLength(), 3);
    struct Row {
      int ribbon, item;
      GameScreen::ScreenState screen;
    };
    const Row rows[] = {{1, 0, GameScreen::STATE_CONFIRM_RESTART},
                        {2, 0, GameScreen::STATE_CONFIRM_QUIT},
                        {3, 0, GameScreen::STATE_SOUND_SETTINGS},
                        {3, 2, GameScreen::STATE_HELP}};
    for (Row const& r : rows) {
      SCOPED_TRACE(r.ribbon * 10 + r.item);
      s->menuPause();
      menu.setSubMenuOpen(r.ribbon, r.item);
      MenuMainSubMenu* rb = menu.getSubMenu(r.ribbon);
      if (rb->getCapacity() == 0) {
        rb->pointerOn(0, 0);
      } else {
        rb->animateToSelection(r.item, false);
        rig.quads()->update(600);
        rb->update(600);
        rb->pointerReleased(0, 768 - 180 - 90 * r.item, nullptr);
      }
      s->update(16);
      EXPECT_EQ(s->getState(), r.screen);
    }
    // Confirmations: no goes back to the menu, yes restarts or leaves.
    s->stateTransition(GameScreen::STATE_CONFIRM_RESTART);
    s->confirmResult(false);
    EXPECT_EQ(s->getState(), GameScreen::STATE_PAUSE_MENU);
    s->stateTransition(GameScreen::STATE_CONFIRM_RESTART);
    s->confirmResult(true);
    EXPECT_EQ(g_restarts, 1);
    EXPECT_EQ(rig.scene->getState(), SceneGame::STATE_CAMERA_FLYOVER);
    EXPECT_EQ(s->getState(), GameScreen::STATE_RUNNING);
    rig.scene->stateTransition(SceneGame::STATE_PAUSE);
    s->stateTransition(GameScreen::STATE_CONFIRM_QUIT);
    s->confirmResult(true);
    EXPECT_EQ(g_quits, 1);
    EXPECT_EQ(rig.scene->getState(), SceneGame::STATE_EXIT);
    s->confirmResult(true);
    EXPECT_EQ(g_quits, 1) << "outside a confirmation nothing happens";

    // Resume from the menu: the scene goes back to what the pause covered.
    rig.scene->stateTransition(SceneGame::STATE_RUN);
    rig.scene->stateTransition(SceneGame::STATE_PAUSE);
    menu.setSubMenuOpen(0, -1);
    menu.getSubMenu(0)->pointerOn(0, 0);
    s->update(16);
    EXPECT_EQ(rig.scene->getState(), SceneGame::STATE_RUN);
    EXPECT_EQ(s->getState(), GameScreen::STATE_RUNNING);
  });
}

TEST(GameScreenStates, CheckpointsAndBags) {
  isolated([](Rig& rig) {
    View v(rig.scene, GameScreen::TYPE_FULL, 0);
    midp::ReferenceCountedPointer<GameObjectCheckpoint> one(new GameObjectCheckpoint(1)), two(new GameObjectCheckpoint(2));
    v->setCheckpointObject(one);
    EXPECT_EQ(v->getCheckpointObject(), one);
    EXPECT_FALSE(one->isDishTurning());
    v->setCheckpointObject(two);
    EXPECT_TRUE(one->isDishTurning()) << "the previous dish turns back";
    EXPECT_EQ(v->getCheckpointObject(), two);
    v->resetLevel();
    EXPECT_EQ(v->getCheckpointObject(), nullptr);

    AppEngine::getLevelData()->setGameMode(LevelData::MODE_RIVALS);
    View r(rig.scene, GameScreen::TYPE_FULL, 0);
    EXPECT_EQ(r->bagAnim(), 2);
    r->incNumCollectablesCollected();
    EXPECT_EQ(r.player->getNumCollectablesCollected(), 1);
    EXPECT_EQ(r->getBagCounterTime(), 4000);
    EXPECT_TRUE(rig.quads()->getAnimPlayer(2)->isAnimatingBackward());
    r->decNumCollectablesCollected();
    EXPECT_TRUE(rig.quads()->getAnimPlayer(2)->isAnimatingForward());
    r->updateEffectAnims(*rig.quads(), 1000);
    EXPECT_EQ(r->getBagCounterTime(), 3000);
  });
}

// ---- touches

TEST(GameScreenTouch, SplitHalvesAndTheBandBetweenThem) {
  isolated([](Rig& rig) {
    View up(rig.scene, GameScreen::TYPE_UPPER, 0), low(rig.scene, GameScreen::TYPE_LOWER, 1);
    EXPECT_EQ(up->getLocalHeight(), 379);
    struct Row {
      int y;
      bool upper, lower;
      int lowerLocal;
    };
    const Row rows[] = {{0, true, false, 0}, {379, true, false, 0}, {380, false, false, 0}, {388, false, false, 0},
                        {389, false, true, 0}, {767, false, true, 378}};
    for (Row const& r : rows) {
      SCOPED_TRACE(r.y);
      int lx = 0, ly = 0;
      EXPECT_EQ(up->calcLocalCoordinates(500, r.y, lx, ly), r.upper);
      EXPECT_EQ(lx, 500);
      EXPECT_EQ(low->calcLocalCoordinates(500, r.y, lx, ly), r.lower);
      if (r.lower) {
        EXPECT_EQ(ly, r.lowerLocal);
        int gx = 0, gy = 0;
        low->calcGlobalCoordinates(lx, ly, gx, gy);
        EXPECT_EQ(gy, r.y);
      }
      EXPECT_EQ(up->pointerPressed(500, r.y, 7), r.upper);
      EXPECT_EQ(low->pointerPressed(500, r.y, 7), r.lower);
      up->pointerReleased(7);
      low->pointerReleased(7);
    }
  });
}

// One step of a touch script: press, drag to, release, or let dt ms pass.
struct Step {
  char kind = 't';  // p press, d drag, r release, t time
  int id = 0, x = 0, y = 0;
};

int run(GameScreen* s, std::vector<Step> const& steps) {
  for (Step const& st : steps) {
    if (st.kind == 'p') s->pointerPressed(st.x, st.y, st.id);
    if (st.kind == 'd') s->pointerDragged(st.x, st.y, st.id);
    if (st.kind == 'r') s->pointerReleased(st.id);
    if (st.kind == 't') s->updatePointers(st.x);
  }
  return s->getGestureFlags();
}

TEST(GameScreenTouch, SwipesTapsAndHoldsBecomeFlagsAndGestures) {
  isolated([](Rig& rig) {
    View v(rig.scene, GameScreen::TYPE_FULL, 0);
    v.player->setState(GameObjectPlayer::STATE_ZIPLINE_HANG);  // its tap is 64, told apart from the hold
    auto held = [](int ms) {
      std::vector<Step> s{{'p', 0, 500, 400}};
      for (int t = 0; t < ms; t += 100) s.push_back({'t', 0, 100, 0});
      s.push_back({'r', 0, 0, 0});
      return s;
    };
    struct Row {
      const char* what;
      std::vector<Step> steps;
      int flags, gestures;
    };
    const std::vector<Row> rows = {
        {"hold 600 then release", held(600), 0x30, 64 | 16},
        {"hold 800", held(800), 0x20, 16},
        {"tap after 300", held(300), 0x10, 64},
        {"swipe before the hold",
         {{'p', 0, 500, 400}, {'t', 0, 200}, {'d', 0, 460, 400}, {'t', 0, 400}, {'r', 0}},
         0x1,
         1},
        {"left then right", {{'p', 0, 500, 400}, {'d', 0, 460, 400}, {'d', 0, 500, 400}, {'r', 0}}, 0x3, 1 | 4},
        {"left twice", {{'p', 0, 500, 400}, {'d', 0, 460, 400}, {'d', 0, 420, 400}, {'r', 0}}, 0x1, 1},
        {"short drag", {{'p', 0, 500, 400}, {'d', 0, 480, 410}, {'r', 0}}, 0x10, 64},
        {"up, then down changes nothing", {{'p', 0, 500, 400}, {'d', 0, 500, 360}, {'d', 0, 500, 400}, {'r', 0}}, 0x4,
         128},
        {"down", {{'p', 0, 500, 400}, {'d', 0, 500, 440}, {'r', 0}}, 0x8, 32},
        {"two fingers left",
         {{'p', 0, 500, 300}, {'p', 1, 500, 400}, {'d', 0, 460, 300}, {'d', 1, 460, 400}},
         0x41,
         2},
        {"two fingers right",
         {{'p', 0, 500, 300}, {'p', 1, 500, 400}, {'d', 0, 540, 300}, {'d', 1, 540, 400}},
         0x82,
         8},
        {"second finger alone", {{'p', 0, 500, 300}, {'p', 1, 500, 400}, {'d', 1, 460, 400}}, 0x40, 0},
        {"up with a second finger held", {{'p', 0, 500, 300}, {'p', 1, 500, 400}, {'d', 0, 500, 260}}, 0x4, 128},
    };
    for (Row const& r : rows) {
      SCOPED_TRACE(r.what);
      v->stateTransition(GameScreen::STATE_RUNNING);  // lets both fingers go
      v.player->takeGestures();
      EXPECT_EQ(run(v.screen, r.steps), r.flags);
      v->applyGestures();
      EXPECT_EQ(v->getGestureFlags(), 0);
      EXPECT_EQ(v.player->takeGestures(), r.gestures);
    }
  });
}

TEST(GameScreenTouch, TwoFingersDownPauseExceptDuringANetworkRaceStart) {
  isolated([](Rig& rig) {
    GameScreen* s = rig.scene->getGameScreen(0);
    const std::vector<Step> twoDown = {{'p', 0, 400, 300}, {'p', 1, 600, 300}, {'d', 0, 400, 340}, {'d', 1, 600, 340}};
    struct Row {
      bool opponent;
      SceneGame::GameState state;
      bool pauses;
    };
    const Row rows[] = {{false, SceneGame::STATE_RUN, true},
                        {false, SceneGame::STATE_COUNTDOWN, true},
                        {true, SceneGame::STATE_RUN, true},
                        {true, SceneGame::STATE_COUNTDOWN, false}};
    for (Row const& r : rows) {
      SCOPED_TRACE(std::to_string(r.opponent) + " " + std::to_string(r.state));
      g_opponent = r.opponent;
      rig.scene->stateTransition(r.state);
      s->stateTransition(GameScreen::STATE_RUNNING);
      EXPECT_EQ(run(s, twoDown), 0x208);
      s->applyGestures();
      EXPECT_EQ(rig.scene->getState() == SceneGame::STATE_PAUSE, r.pauses);
      if (r.pauses) {
        EXPECT_EQ(s->getState(), GameScreen::STATE_PAUSE_MENU);
      }
    }
    g_opponent = false;
  });
}

TEST(GameScreenTouch, AThirdTouchAndReleasesWithoutAPressAreNotTaken) {
  isolated([](Rig& rig) {
    View v(rig.scene, GameScreen::TYPE_FULL, 0);
    EXPECT_FALSE(v->pointerReleased(4)) << "never pressed";
    EXPECT_FALSE(v->pointerDragged(10, 10, 4));
    EXPECT_TRUE(v->pointerPressed(100, 100, 0));
    EXPECT_TRUE(v->pointerPressed(200, 100, 1));
    EXPECT_TRUE(v->pointerPressed(300, 100, 2)) << "taken by the view, but not tracked";
    EXPECT_EQ(v->getPointer(2), nullptr);
    EXPECT_FALSE(v->pointerReleased(2));
    // A new first touch while only the secondary is held takes the primary and frees the other.
    EXPECT_TRUE(v->pointerReleased(0));
    EXPECT_TRUE(v->secondaryPointer().isPressed());
    v->pointerPressed(400, 100, 5);
    EXPECT_EQ(v->getPointer(5), &v->primaryPointer());
    EXPECT_FALSE(v->secondaryPointer().isPressed());
    EXPECT_FALSE(v->pointerReleased(1));
    EXPECT_EQ(v->getPointer(-1), nullptr);
  });
}

// ---- widgets

TEST(GameUIWidgets, ButtonsFireOnlyWhenPressAndReleaseAreOnThem) {
  isolated([](Rig&) {
    GameUI::Button b(69, 136, 2053);
    b.setTopLeft(100, 200);
    EXPECT_EQ(b.getHeight(), 60);
    EXPECT_GE(b.getWidth(), 180);
    struct Row {
      const char* what;
      int px, py, dx, dy, rx, ry;
      bool fires, lit;
    };
    const int right = 100 + b.getWidth(), bottom = 260;
    const Row rows[] = {
        {"on, off, back on", 150, 230, 10, 10, 150, 230, true, false},
        {"the far corner counts", right, bottom, right, bottom, right, bottom, true, true},
        {"pressed off, released on", 99, 230, 150, 230, 150, 230, false, false},
        {"pressed on, released off", 150, 230, 150, 230, 150, 261, false, true},
    };
    for (Row const& r : rows) {
      SCOPED_TRACE(r.what);
      b.pointerPressed(r.px, r.py);
      b.pointerDragged(r.px, r.py, r.dx, r.dy);
      EXPECT_EQ(b.isHighlighted(), r.lit);
      EXPECT_EQ(b.pointerReleased(r.px, r.py, r.rx, r.ry, nullptr), r.fires);
      EXPECT_FALSE(b.isHighlighted());
    }
    GameUI::Button none(69, 136, GameUI::NO_STRING);
    EXPECT_EQ(none.getWidth(), 0);
    EXPECT_FALSE(none.pointerReleased(0, 0, 0, 0, nullptr)) << "a button without a label never fires";

    // A label of 2048 characters makes a wide button and nothing worse.
    AppEngine::getCanvas()->getTextManager()->setDynamicString(-20, newGameString(std::string(2048, 'W')));
    GameUI::Button wide(69, 136, -20);
    EXPECT_GT(wide.getWidth(), 2048);
    wide.render3D(nullptr);
    wide.render2D(nullptr);
  });
}

TEST(GameUIWidgets, BottomButtonsAndTheSecondButtonWithoutALabel) {
  isolated([](Rig& rig) {
    View v(rig.scene, GameScreen::TYPE_LOWER, 1);
    GameUI::BottomButtonSet set(2095, v.screen);
    GameUI::Button& close = set.primary();
    EXPECT_EQ(close.getX(), 1024 - close.getWidth() - 30);
    EXPECT_EQ(close.getY(), 379 - 60 - 30) << "placed in the half's own coordinates";
    const int x = close.getX() + 5, y = close.getY() + 5;
    set.pointerPressed(x, y);
    EXPECT_EQ(set.pointerReleased(x, y, x, y), 1);
    EXPECT_EQ(set.pointerReleased(0, 0, 0, 0), 0) << "the unlabelled second button never answers";
  });
}

TEST(GameUIWidgets, SolidRectanglesAreOpaqueWithoutAlphaAndAFullCanvasCoversTheMargins) {
  EXPECT_EQ(static_cast<unsigned>(GameUI::opaqueIfNoAlpha(0x123456)), 0xFF123456u);
  EXPECT_EQ(static_cast<unsigned>(GameUI::opaqueIfNoAlpha(0)), 0xFF000000u);
  EXPECT_EQ(GameUI::opaqueIfNoAlpha(0x01000000), 0x01000000);
  EXPECT_EQ(static_cast<unsigned>(GameUI::opaqueIfNoAlpha(static_cast<int>(0x99FFFFFFu))), 0x99FFFFFFu);
  isolated([](Rig& rig) {
    midp::FrameGeometryHook wide;
    wide.wideExtra = [] { return 100; };
    midp::registerFrameGeometry(wide);
    QuadManager* q = rig.quads();
    struct Row {
      int x, y, w, h, colour;
      float left, width, alpha;
    };
    const Row rows[] = {{0, 0, 1024, 768, 0x123456, -100, 1224, 1.0f},
                        {1, 0, 1023, 768, 0x123456, 1, 1023, 1.0f},
                        {0, 0, 1024, 767, 0x123456, 0, 1024, 1.0f},
                        {10, 20, 30, 40, 0x01000000, 10, 30, 1.0f / 255.0f}};
    for (Row const& r : rows) {
      SCOPED_TRACE(r.x * 1000 + r.h);
      GameUI::SolidRect rect(r.colour);
      rect.render3D(nullptr);
      rect.setBounds(r.x, r.y, r.w, r.h);
      rect.render3D(nullptr);
      EXPECT_EQ(q->getMeshX(GameUI::MESH_SOLID), r.left);
      EXPECT_EQ(q->getMeshWidth(GameUI::MESH_SOLID), r.width);
      EXPECT_NEAR(q->getMeshAlpha(GameUI::MESH_SOLID), r.alpha, 1e-4f);
      EXPECT_FALSE(q->getMeshVisible(GameUI::MESH_SOLID)) << "hidden again after its draw";
    }
    midp::registerFrameGeometry(midp::FrameGeometryHook{});
  });
}

TEST(GameUIWidgets, BackingsAndTheTitledHeader) {
  isolated([](Rig&) {
    GameUI::WindowBacking b;
    b.setBounds(10, 20, 100, 50);
    EXPECT_TRUE(b.isPointWithin(10, 20));
    EXPECT_TRUE(b.isPointWithin(110, 70));
    EXPECT_FALSE(b.isPointWithin(111, 70));
    EXPECT_FALSE(b.isPointWithin(9, 20));
    GameUI::WindowBackingTitled t(2263, 2078);
    t.setBounds(10, 20, 100, 200, true);
    EXPECT_EQ(t.getTop(), 20 + t.getHeaderHeight());
    EXPECT_EQ(t.getHeight(), 200 - t.getHeaderHeight());
    EXPECT_GT(t.getHeaderHeight(), 22);
  });
}

TEST(GameUIWidgets, HelpTextScrollsUnderTheFingerAndAFlingStopsAtTheEnd) {
  isolated([](Rig& rig) {
    View v(rig.scene, GameScreen::TYPE_FULL, 0);
    // The fixture's help text fits: no bar, no drag, no movement.
    GameUI::ScrollingText shortText(rig.scene, v.screen, 2051, 2078, 2052);
    EXPECT_FALSE(shortText.hasScrollBar());
    const GameUI::WindowBacking& bs = shortText.getBacking();
    shortText.pointerPressed(bs.getLeft() + 20, bs.getTop() + 20, 0);
    EXPECT_FALSE(shortText.isDragging());
    shortText.update(16);
    EXPECT_EQ(shortText.getScroll(), 0);

    std::string text;
    for (int i = 0; i < 38; ++i) text += "Line " + std::to_string(i) + " of the long help text.\n";
    rig.engine->getTextManager()->setDynamicString(-21, newGameString(text));
    GameUI::ScrollingText help(rig.scene, v.screen, 2051, 2078, -21);
    ASSERT_TRUE(help.hasScrollBar());
    const int limit = help.getTextHeight() - help.getViewHeight();
    // Longer than the finger moves it, short enough for the fling to reach the end.
    ASSERT_GT(limit, 200);
    ASSERT_LT(limit, 440);
    const GameUI::WindowBacking& b = help.getBacking();
    int y = b.getTop() + b.getHeight() - 10;
    help.pointerPressed(b.getLeft() + 20, y, 3);
    ASSERT_TRUE(help.isDragging());
    for (int i = 0; i < 4; ++i) {
      y -= 30;
      help.pointerDragged(0, 0, b.getLeft() + 20, y, 3);
      help.update(16);
    }
    EXPECT_EQ(help.getScroll(), 120) << "the text follows the finger";
    EXPECT_EQ(help.pointerReleased(0, 0, b.getLeft() + 20, y, 3), 0);
    EXPECT_FALSE(help.isDragging());
    int last = help.getScroll(), most = last;
    for (int f = 0; f < 400; ++f) {
      help.update(16);
      most = std::max(most, help.getScroll());
      EXPECT_GE(help.getScroll(), last) << "a fling only goes on";
      last = help.getScroll();
    }
    EXPECT_EQ(last, limit) << "the fling carried the text to its end";
    EXPECT_LE(most, limit) << "never past it";
    // Dragged past the top, the finger must come back as far before the text moves.
    help.pointerPressed(b.getLeft() + 20, 300, 4);
    help.pointerDragged(0, 0, b.getLeft() + 20, 300 + last + 50, 4);
    EXPECT_EQ(help.getScroll(), 0);
    help.pointerDragged(0, 0, b.getLeft() + 20, 300 + last + 20, 4);
    EXPECT_EQ(help.getScroll(), 0);
    help.pointerDragged(0, 0, b.getLeft() + 20, 300 + last - 10, 4);
    EXPECT_EQ(help.getScroll(), 10);
    // The close button answers 1.
    GameUI::Button& close = help.closeButton();
    const int cx = close.getX() + 3, cy = close.getY() + 3;
    help.pointerPressed(cx, cy, 5);
    EXPECT_EQ(help.pointerReleased(cx, cy, cx, cy, 5), 1);
  });
}

TEST(GameUIPanels, SlidersLockAcrossTheHalvesAndFollowTheOtherPlayer) {
  isolated([](Rig& rig) {
    SoundManager* sound = rig.engine->getSoundManager();
    sound->setVolumeMusic(0.5f);
    sound->setVolumeSFX(0.5f);
    View a(rig.scene, GameScreen::TYPE_UPPER, 0), b(rig.scene, GameScreen::TYPE_LOWER, 1);
    midp::ReferenceCountedPointer<GameUI::SoundSettings> pa(new GameUI::SoundSettings(rig.scene, a.screen));
    midp::ReferenceCountedPointer<GameUI::SoundSettings> pb(new GameUI::SoundSettings(rig.scene, b.screen));
    GameUI::SoundSlider& music = pa->musicSlider();
    EXPECT_NEAR(music.getValue(), 0.5f, 1e-6f);
    EXPECT_LT(music.getY(), pa->effectsSlider().getY());
    const int k = static_cast<int>(music.knobX());
    // 5 pixels beside the knob's quad still grab it, 6 do not (the knob is 30 wide).
    music.pointerPressed(k + 21, music.getY(), 1);
    EXPECT_FALSE(music.isPressed());
    music.pointerPressed(k + 20, music.getY(), 1);
    EXPECT_TRUE(music.isPressed());
    music.pointerReleased(1);

    pa->pointerPressed(k, music.getY(), 1);
    EXPECT_EQ(rig.scene->getSoundMusicModifying(), 0);
    EXPECT_FALSE(pb->canModifyMusicSlider());
    EXPECT_TRUE(pb->canModifyEffectSlider());
    GameUI::SoundSlider& other = pb->musicSlider();
    pb->pointerPressed(static_cast<int>(other.knobX()), other.getY(), 2);
    EXPECT_FALSE(other.isPressed()) << "the locked slider does not react";
    pa->pointerDragged(k, music.getY(), music.getTrackRight() + 100, music.getY(), 1);
    EXPECT_EQ(music.getValue(), 1.0f) << "pinned at the end";
    EXPECT_EQ(sound->getVolumeMusic(), 1.0f);
    pb->render3D(nullptr);
    EXPECT_EQ(other.getValue(), 1.0f) << "the other half follows";
    pa->pointerDragged(k, music.getY(), music.getTrackLeft() - 100, music.getY(), 1);
    EXPECT_EQ(sound->getVolumeMusic(), 0.0f);
    pa->pointerReleased(k, music.getY(), 0, 0, 1);
    EXPECT_EQ(rig.scene->getSoundMusicModifying(), -1);
    EXPECT_TRUE(pb->canModifyMusicSlider());

    // Effects: a change plays the sample sound, no change plays nothing.
    GameUI::SoundSlider& fx = pa->effectsSlider();
    const int fk = static_cast<int>(fx.knobX());
    pa->pointerPressed(fk, fx.getY(), 1);
    EXPECT_EQ(rig.scene->getSoundEffectsModifying(), 0);
    pa->pointerDragged(fk, fx.getY(), fk, fx.getY(), 1);
    EXPECT_EQ(rig.playing(35), 0);
    pa->pointerDragged(fk, fx.getY(), fk + 40, fx.getY(), 1);
    EXPECT_EQ(rig.playing(35), 1);
    EXPECT_GT(sound->getVolumeSFX(), 0.5f);
    EXPECT_EQ(pa->pointerReleased(fk, fx.getY(), 0, 0, 1), 0);
    EXPECT_EQ(rig.scene->getSoundEffectsModifying(), -1);
  });
}

TEST(GameUIPanels, WithTheUsersOwnMusicOnlyTheEffectsSliderShows) {
  isolated([](Rig& rig) {
    port::audio::setOwnMusicPlaying(true);
    View a(rig.scene, GameScreen::TYPE_FULL, 0);
    midp::ReferenceCountedPointer<GameUI::SoundSettings> p(new GameUI::SoundSettings(rig.scene, a.screen));
    const GameUI::WindowBackingTitled& f = p->frame();
    EXPECT_EQ(p->effectsSlider().getY(), f.getTop() + (f.getHeight() >> 1)) << "alone in the middle";
    GameUI::SoundSlider& music = p->musicSlider();
    p->pointerPressed(static_cast<int>(music.knobX()), music.getY(), 1);
    EXPECT_FALSE(music.isPressed());
    EXPECT_EQ(rig.scene->getSoundMusicModifying(), -1);
  });
}

TEST(GameUIPanels, ConfirmationYesAndNo) {
  isolated([](Rig&) {
    GameUI::Confirmation c(2315, 1024, 768, 2053, 2054);
    GameUI::Button& yes = c.yesButton();
    GameUI::Button& no = c.noButton();
    EXPECT_EQ(no.getX() + no.getWidth(), 1024 - 30);
    EXPECT_EQ(yes.getX() + yes.getWidth() + 16, no.getX());
    EXPECT_EQ(yes.getY(), no.getY());
    EXPECT_EQ(c.backing().getLeft(), 120);
    const int yx = yes.getX() + 5, nx = no.getX() + 5, y = yes.getY() + 5;
    struct Row {
      int press, release, answer;
    };
    const Row rows[] = {{yx, yx, 1}, {nx, nx, 2}, {nx, yx, 0}, {yx, nx, 0}};
    for (Row const& r : rows) {
      c.pointerPressed(r.press, y);
      EXPECT_EQ(c.pointerReleased(r.press, y, r.release, y, nullptr), r.answer);
    }
  });
}

TEST(GameUIPanels, ResultsShowWinsDrawsAndTheHostsOnlineButtons) {
  isolated([](Rig& rig) {
    LevelData* levels = AppEngine::getLevelData();
    levels->setGameMode(LevelData::MODE_RIVALS);
    View single(rig.scene, GameScreen::TYPE_FULL, 0);
    {
      midp::ReferenceCountedPointer<GameUI::EndOfLevelResults> guest(new GameUI::EndOfLevelResults(rig.scene, single.screen));
      EXPECT_EQ(guest->netButton(0), nullptr);
      EXPECT_EQ(guest->resultString(), GameUI::EndOfLevelResults::STRING_DRAW) << "0 against the peer's 0";
      single.player->incNumCollectablesCollected();
      EXPECT_EQ(guest->resultString(), GameUI::EndOfLevelResults::STRING_WON);
      EXPECT_TRUE(guest->bagIcon().isSet());
    }
    RaceHooks h = raceHooks();
    h.rivalsNetwork = [] { return true; };
    h.raceIsHost = [] { return true; };
    h.rivalsRemoteBags = [] { return 3; };
    registerGameHooks(h);
    midp::ReferenceCountedPointer<GameUI::EndOfLevelResults> host(new GameUI::EndOfLevelResults(rig.scene, single.screen));
    EXPECT_EQ(host->resultString(), GameUI::EndOfLevelResults::STRING_LOST) << "1 against the peer's 3";
    GameUI::Button* again = host->netButton(0);
    GameUI::Button* next = host->netButton(1);
    ASSERT_NE(again, nullptr);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(host->netButton(2), nullptr);
    EXPECT_EQ(host->netButton(-1), nullptr);
    GameUI::Button& cont = host->continueButton();
    EXPECT_EQ(next->getX() + next->getWidth() + 16, cont.getX());
    EXPECT_EQ(again->getX() + again->getWidth() + 16, next->getX()) << "button 0 leftmost";
    EXPECT_EQ(again->getY(), cont.getY());
    {
      // A later panel takes the buttons; the earlier one no longer sees them.
      midp::ReferenceCountedPointer<GameUI::EndOfLevelResults> later(new GameUI::EndOfLevelResults(rig.scene, single.screen));
      EXPECT_EQ(host->netButton(0), nullptr);
      EXPECT_NE(later->netButton(0), nullptr);
      const int x = later->netButton(0)->getX() + 5, y = cont.getY() + 5;
      later->pointerPressed(x, y);
      EXPECT_EQ(later->pointerReleased(x, y, x, y, single.screen), 0);
      EXPECT_EQ(rig.scene->getExitState(), SceneGame::STATE_RESTART);
      EXPECT_EQ(rig.scene->getState(), SceneGame::STATE_FADE_TO_EXIT);
    }
    EXPECT_EQ(host->netButton(0), nullptr) << "the owner's end cleared them";
    const int x = cont.getX() + 5, y = cont.getY() + 5;
    host->pointerPressed(x, y);
    EXPECT_EQ(host->pointerReleased(x, y, x, y, single.screen), 1);
    resetGameHooks();

    // A race: the victorious player won.
    levels->setGameMode(LevelData::MODE_RACE);
    midp::ReferenceCountedPointer<GameUI::EndOfLevelResults> race(new GameUI::EndOfLevelResults(rig.scene, single.screen));
    EXPECT_EQ(race->resultString(), GameUI::EndOfLevelResults::STRING_LOST);
    single.player->setVictorious(true);
    EXPECT_EQ(race->resultString(), GameUI::EndOfLevelResults::STRING_WON);
    EXPECT_FALSE(race->bagIcon().isSet());
  });
}

// ---- menus

TEST(MenuStrings, CreateKeepsAnArrayOfTheSameCapacityAndAppendsStopAtIt) {
  isolated([](Rig&) {
    MenuStringChoice c;
    EXPECT_EQ(c.getTitleId(), 2048);
    c.create(4, 2078);
    for (int id : {11, 12, 13, 14, 15}) c.append(id);
    EXPECT_EQ(c.getLength(), 4) << "the fifth is past the capacity";
    c.create(4, 2078);
    c.append(21);
    c.append(22);
    EXPECT_EQ(c.getItem(3), 14) << "the old array stays";
    EXPECT_EQ(c.getItem(0), 21);
    c.create(3, 2048, 2078);
    EXPECT_EQ(c.getItem(2), 0) << "a new capacity is a new array";
    c.append(2263);
    c.append(2051);
    c.setSelectedItem(2051);
    EXPECT_EQ(c.getSelectedIndex(), 1);
    c.setSelectedItem(9999);
    EXPECT_EQ(c.getSelectedIndex(), 1);
    EXPECT_EQ(c.getSelectedItem(), 2051);
    c.wrapStrings(7, 160, true);
    ASSERT_TRUE(c.isStringsWrapped());
    EXPECT_EQ(gameStringUtf8(c.getMenuItemWrappedString(1)->getLine(0)), "HELP");
    EXPECT_EQ(c.getMenuItemWrappedString(2), nullptr);
    EXPECT_EQ(gameStringUtf8(c.getThisTitleAllCapsString()), "OPTIONS");
    MenuStringChoice copy = c;
    EXPECT_EQ(copy.getSelectedItem(), 2051);
    EXPECT_TRUE(copy.isStringsWrapped());

    // No choices: the title stands for the choice.
    MenuStringChoice empty;
    empty.create(0, 2089);
    empty.append(5);
    empty.wrapStrings(7, 160, true);
    EXPECT_EQ(empty.getLength(), 0);
    EXPECT_FALSE(empty.isStringsWrapped());
    EXPECT_EQ(empty.getSelectedItem(), 2089);
    empty.setSelectedItem(0);
    EXPECT_EQ(empty.getSelectedIndex(), 0);
  });
}

TEST(MenuStrings, TheTitleMenuHasTwoOptionsWithOneLanguage) {
  isolated([](Rig& rig) {
    EXPECT_EQ(rig.engine->getTextManager()->getLanguageCount(), 1);
    MenuMain m;
    m.create();
    EXPECT_EQ(m.getSubMenu(1)->getLength(), 2);
  }, true);
  isolated([](Rig& rig) {
    EXPECT_EQ(rig.engine->getTextManager()->getLanguageCount(), 2);
    MenuMain m;
    m.create();
    MenuMainSubMenu* options = m.getSubMenu(1);
    EXPECT_EQ(options->getLength(), 3);
    EXPECT_EQ(options->getItem(2), 2307);
    MenuMainSubMenu* third = m.getSubMenu(2);
    EXPECT_EQ((std::vector<int>{third->getItem(0), third->getItem(1), third->getItem(2), third->getItem(3), third->getItem(4)}),
              (std::vector<int>{2085, 2305, 2077, 2462, 2352}));
    EXPECT_EQ(m.getSubMenu(3)->getTitleId(), 2396);
    EXPECT_FALSE(rig.quads()->getMeshVisible(94));
  });
}

// Drives a menu of the full canvas: presses, drags and releases in canvas pixels, and frames that
// advance the quad layer's players and the menu alike.
struct MenuDriver {
  Menu& menu;
  QuadManager* quads;
  void press(int x, int y) { menu.pointerPressed(x, y, x, y, 1024, 768, nullptr); }
  void drag(int x, int y) { menu.pointerDragged(x, y, x, y, 1024, 768, nullptr); }
  bool release(int x, int y) { return menu.pointerReleased(x, y, x, y, 1024, 768, nullptr); }
  bool tap(int x, int y) { return press(x, y), release(x, y); }
  void frames(int ms) {
    for (int t = 0; t < ms; t += 16) {
      quads->update(16);
      menu.update(16);
    }
  }
};
int button(int i) { return gamecopy::ribbonButtonX(i) + 80; }
constexpr int kButtonY = gamecopy::RIBBON_BUTTON_TOP + 40;
int itemY(int j) { return 768 - 180 - 90 * j; }

TEST(MenuRibbons, OpeningClosingAndChoosing) {
  isolated([](Rig& rig) {
    MenuPause m;
    m.createSingle();
    MenuDriver d{m, rig.quads()};
    MenuMainSubMenu* options = m.getSubMenu(3);
    EXPECT_EQ(options->getLength(), 3);
    EXPECT_EQ(options->getItem(1), 2082);

    // Pressed on one button, released on another: nothing.
    d.press(button(0), kButtonY);
    EXPECT_FALSE(d.release(button(1), kButtonY));
    EXPECT_EQ(m.getSelectionIndex(), -1);

    // The options ribbon opens; while it unrolls releases are ignored.
    EXPECT_TRUE(d.tap(button(3), kButtonY));
    EXPECT_EQ(options->getAnimState(), MenuMainSubMenu::OPENING);
    EXPECT_FALSE(d.tap(button(3), kButtonY));
    d.frames(400);
    EXPECT_TRUE(options->isActive());
    EXPECT_FALSE(m.isItemSelected());

    // Dragging over items moves the bar; a target asked for while it moves waits.
    d.press(button(3), itemY(1));
    EXPECT_EQ(options->getBarTarget(), 1);
    EXPECT_TRUE(options->isBarMoving());
    d.drag(button(3), itemY(2));
    EXPECT_EQ(options->getQueuedTarget(), 2);
    d.drag(button(3), itemY(1));
    EXPECT_EQ(options->getQueuedTarget(), -1) << "back to the bar's own target";
    d.drag(button(3), itemY(2));
    d.frames(510);
    EXPECT_EQ(options->getBarTarget(), 2) << "the queued target once the bar stood";
    EXPECT_TRUE(options->isBarMoving());
    // A release on an item the bar is not on chooses nothing.
    EXPECT_FALSE(d.release(button(3), itemY(0)));
    EXPECT_FALSE(m.isItemSelected());
    // Pressed on item 1 and released there while the bar moves to it: chosen once it stops.
    d.frames(600);
    d.press(button(3), itemY(1));
    EXPECT_FALSE(d.release(button(3), itemY(1)));
    EXPECT_FALSE(m.isItemSelected()) << "the bar still moves";
    d.frames(600);
    EXPECT_TRUE(m.isItemSelected());
    EXPECT_EQ(m.getSelectedSubMenu()->getSelectedItem(), 2082);

    // Touching the open ribbon's button closes it.
    EXPECT_TRUE(d.tap(button(3), kButtonY));
    EXPECT_EQ(options->getAnimState(), MenuMainSubMenu::CLOSING);
    d.frames(400);
    EXPECT_EQ(options->getAnimState(), MenuMainSubMenu::IDLE);

    // An itemless ribbon is chosen at once.
    m.reset();
    EXPECT_TRUE(d.tap(button(1), kButtonY));
    EXPECT_TRUE(m.isItemSelected());
    EXPECT_EQ(m.getSelectedSubMenu()->getSelectedItem(), 2090);
    EXPECT_EQ(m.getSubMenu(1)->getAnimState(), MenuMainSubMenu::IDLE) << "it does not unroll";

    // The right edge of a view whose width is not a multiple of 4 is ribbon 3.
    m.reset();
    m.pointerPressed(1022, kButtonY, 1022, kButtonY, 1023, 768, nullptr);
    EXPECT_EQ(m.getPressedRibbon(), -1) << "no button there";
    m.pointerPressed(button(3), kButtonY, button(3), kButtonY, 1023, 768, nullptr);
    EXPECT_EQ(m.getPressedRibbon(), 3);
  });
}

TEST(MenuRibbons, SwayAndScrollWhileClosed) {
  isolated([](Rig& rig) {
    MenuMain m;
    m.create();
    MenuDriver d{m, rig.quads()};
    MenuMainSubMenu* r = m.getSubMenu(2);
    std::vector<float> targets;
    for (int t = 0; t < 12000; t += 16) {
      d.frames(16);
      if (targets.empty() || targets.back() != r->getSwayTarget()) targets.push_back(r->getSwayTarget());
      EXPECT_LE(std::abs(r->getSway()), 8.0f);
      EXPECT_GE(r->getScroll1(), 0.0f);
      EXPECT_LT(r->getScroll1(), 1.0f);
    }
    ASSERT_GE(targets.size(), 5u) << "a new offset every 2.25 s";
    for (size_t i = 2; i < targets.size(); ++i) EXPECT_LE(targets[i] * targets[i - 1], 0.0f) << "side to side";
    d.tap(button(2), kButtonY);
    EXPECT_EQ(r->getSwayTarget(), 0.0f) << "an opening ribbon stands straight";
  });
}

TEST(MenuRibbons, PauseMenusSingleAndSplit) {
  isolated([](Rig& rig) {
    struct Row {
      int layout;  // 0 full, 1 upper, 2 lower
      int group, width, firstButton, firstAnim, options;
    };
    const Row rows[] = {{0, 49, 160, 90, 12, 3}, {1, 74, 120, 166, 20, 2}, {2, 74, 120, 166, 24, 2}};
    for (Row const& r : rows) {
      SCOPED_TRACE(r.layout);
      MenuPause m;
      if (r.layout == 0)
        m.createSingle();
      else
        m.createSplit(r.layout == 1, 379);
      EXPECT_EQ(m.getQuadGroup(), r.group);
      EXPECT_EQ(m.getMenuWidth(), r.width);
      EXPECT_EQ(m.getSubMenu(0)->getButtonMeshId(), r.firstButton);
      EXPECT_EQ(m.getSubMenu(1)->getAnimation(), r.firstAnim + 1);
      EXPECT_EQ(m.getSubMenu(3)->getLength(), r.options);
      for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(m.getSubMenu(j)->getCapacity(), 0);
        EXPECT_EQ(m.getSubMenu(j)->getSelectedItem(), 2089 + j);
      }
      EXPECT_EQ(gameStringUtf8(m.getHeading()), "PAUSED");
    }
    // During a player level its title is the menu's top line.
    PlayerLevelHooks h = playerLevelHooks();
    h.playerLevelTitle = []() -> midp::String* { return newGameString("Roof garden"); };
    registerGameHooks(h);
    MenuPause m;
    m.createSingle();
    EXPECT_EQ(gameStringUtf8(m.getTitle()), "ROOF GARDEN");
    // The screen builds the split layout for its half.
    View low(rig.scene, GameScreen::TYPE_LOWER, 1);
    low->menuPause();
    EXPECT_EQ(low->getPauseMenu().getSubMenu(0)->getAnimation(), 24);
    EXPECT_EQ(low->getPauseMenu().getSubMenu(0)->getRibbonHeight(), 379);
    EXPECT_TRUE(low->getPauseMenu().getSubMenu(3)->isStringsWrapped());
  });
}

}  // namespace

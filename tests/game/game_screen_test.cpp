// The in-game screen on an engine over a synthetic copy (its quads, strings and interface sounds):
// the state table with entry and exit actions and the resume state, the countdown's sounds with one
// and two screens, the death fade with the rivals bag, the pause menu's choices, confirmations,
// checkpoints and bags; the touches: split halves and their band, swipe steps, taps and holds on
// the frame clock, two-finger pairs and the pause, a third touch and releases without a press.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apple/files/Files.h"
#include "audio/OpenAL.h"
#include "game/AppEngine.h"
#include "game/GameHooks.h"
#include "game/GameScreen.h"
#include "game/GameStrings.h"
#include "game/GameUI.h"
#include "game/Scene.h"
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

  bool open() {
    gamecopy::GameCopy copy;
    gamecopy::addGameData(copy);
    gamecopy::addGameScreenData(copy);
    // Interface sounds 35 … 37 with four copies each, long enough to stay playing.
    port::audio::useLoopback(48000);
    std::vector<gamecopy::SoundEventRecord> events(38, {38, 0, 4, 1, 1.0f});
    copy.addFile("res/soundevents.bin", gamecopy::soundEvents({0}, events));
    copy.addFile("res/" + gamecopy::resourceName(ResourceManager::SOUND_DATA_SETS[38]), gamecopy::squareWav(5));
    ::setenv("OSTREL_LANG", "en", 1);
    if (!port::files::openGame(copy.writeApp(tmp.path()), nullptr)) return false;
    GameHooks h;
    h.touchSwipe = mouseSwipe;
    h.rivalsGiveBag = [] { ++g_gaveBags; };
    h.raceUserRestart = [] { ++g_restarts; };
    h.raceUserQuit = [] { ++g_quits; };
    h.raceOpponent = [] { return g_opponent; };
    registerGameHooks(h);
    engine = new AppEngine();
    engine->getTextManager()->loadStrings();
    engine->getTextManager()->loadFonts();
    if (!engine->getQuadManager()->loadData()) return false;
    engine->loadSounds();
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

void isolated(std::function<void(Rig&)> const& body) {
  EXPECT_ISOLATED([&] {
    Rig rig;
    ASSERT_TRUE(rig.open());
    body(rig);
    registerGameHooks(GameHooks{});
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
    r->update(1000);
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

}  // namespace

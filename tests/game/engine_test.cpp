// The engine without a window: its random numbers against java.util.Random, the language it picks,
// the scenes from start-up through a whole level and back to the menu, and bad input.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <cmath>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "apple/files/Files.h"
#include "apple/objc/MainThread.h"
#include "game/AppEngine.h"
#include "game/GameHooks.h"
#include "game/GameStrings.h"
#include "game/LocaleManager.h"
#include "game/PellickApp.h"
#include "game/ResourceManager.h"
#include "orvo/Account.h"
#include "platform/settings/Settings.h"
#include "runtime/app/Runtime.h"
#include "runtime/display/Accelerometer.h"
#include "runtime/display/TextBox.h"
#include "runtime/file/File.h"
#include "game/ui/ChapterSelectWindows.h"
#include "game/ui/Window.h"
#include "audio/OpenAL.h"
#include "runtime/media/Player.h"
#include "support/gamecopy/EngineData.h"
#include "support/gamecopy/GameData.h"
#include "support/gamecopy/LevelTable.h"
#include "runtime/stream/ByteArrayStream.h"
#include "support/gamecopy/SoundTables.h"
#include "support/capture/StderrCapture.h"
#include "support/child/RunIsolated.h"
#include "support/gamecopy/PlayerFolder.h"
#include "support/wait/WaitUntil.h"

namespace {

testing::Environment* const kEnv = testing::AddGlobalTestEnvironment(new gamecopy::PlayerFolder);

TEST(EngineRandom, MatchesJavaUtilRandomForEveryBound) {
  midp::ReferenceCountedPointer<AppEngine> engine(new AppEngine());
  int checked = 0;
#define RAND(seed, low, high, ...)                                                      \
  {                                                                                     \
    engine->getRandom()->setSeed(seed);                                                 \
    const std::vector<int> want = __VA_ARGS__;                                          \
    std::vector<int> got;                                                               \
    for (size_t i = 0; i < want.size(); ++i) got.push_back(engine->rand(low, high));    \
    EXPECT_EQ(got, want) << "seed " << (seed) << " bounds " << (low) << ".." << (high); \
    ++checked;                                                                          \
  }
#define RANDN(seed, n, ...)                                                    \
  {                                                                            \
    engine->getRandom()->setSeed(seed);                                        \
    const std::vector<int> want = __VA_ARGS__;                                 \
    std::vector<int> got;                                                      \
    for (size_t i = 0; i < want.size(); ++i) got.push_back(engine->rand(n));   \
    EXPECT_EQ(got, want) << "seed " << (seed) << " n " << (n);                 \
    ++checked;                                                                 \
  }
#define PERCENT(seed, ...)                                                                 \
  {                                                                                        \
    engine->getRandom()->setSeed(seed);                                                    \
    const std::vector<float> want = __VA_ARGS__;                                           \
    std::vector<float> got;                                                                \
    for (size_t i = 0; i < want.size(); ++i) got.push_back(engine->randPercentile());      \
    EXPECT_EQ(got, want) << "seed " << (seed);                                             \
    ++checked;                                                                             \
  }
#include "data/engine_rand_table.inc"
#undef RAND
#undef RANDN
#undef PERCENT
  EXPECT_EQ(checked, 4 * (16 + 6 + 1));
}

// Inverted ranges are not refused: one draw, as before, and an answer of low.
TEST(EngineRandom, InvertedAndEmptyRangesAnswerLowWithOneDraw) {
  midp::ReferenceCountedPointer<AppEngine> engine(new AppEngine());
  struct Case {
    int low, high;
  } const cases[] = {{0, -1}, {5, 3}, {INT32_MAX, INT32_MIN}, {INT32_MAX, -5}};
  for (auto const& c : cases) {
    engine->getRandom()->setSeed(99);
    util::JRandom reference;
    reference.setSeed(99);
    EXPECT_EQ(engine->rand(c.low, c.high), c.low) << c.low << ".." << c.high;
    reference.next(31);
    EXPECT_EQ(engine->getRandom()->getSeed(), reference.getSeed()) << "one draw: " << c.low << ".." << c.high;
  }
}

TEST(Locale, ChoiceFollowsTheFixedLanguageThenTheSystemThenEnglish) {
  const std::vector<std::string> copy = {"de", "en", "es_ES", "fr", "ru", "zh_CN"};
  struct Case {
    const char* fixed;
    std::vector<std::string> preferred;
    std::vector<std::string> locales;
    std::string want;
  } const cases[] = {
      {"ru", {"de", "en"}, copy, "ru"},  // fixed outside the game
      {"es_ES", {"en"}, copy, "es_ES"},  // a table code the copy has
      {"ja", {"fr", "en"}, copy, "fr"},  // fixed but missing: the game's own choice
      {nullptr, {"ru_RU", "ru", "en"}, copy, "ru"},
      {nullptr, {"es", "en"}, copy, "es_ES"},  // language part finds the regional locale
      {nullptr, {"zh_TW", "zh", "en"}, copy, "zh_CN"},
      {nullptr, {"pt_BR", "pt", "en"}, copy, "en"},
      {nullptr, {"pt"}, {"fr", "it"}, "fr"},  // neither the system's nor English: the first
      {nullptr, {"en"}, {}, ""},              // no locales: none chosen
  };
  for (auto const& c : cases)
    EXPECT_EQ(LocaleManager::chooseLocale(c.locales, c.fixed, c.preferred), c.want)
        << (c.fixed ? c.fixed : "auto") << " / " << c.preferred.front();
}

// The copy's folders give the locales; the language hook and OSTREL_LANG choose among them, and
// start-up's rebuild in place reads them again.
TEST(Locale, TheSingleManagerIsRebuiltInPlaceFromTheCopy) {
  EXPECT_ISOLATED([] {
    gamecopy::TempDir tmp;
    gamecopy::GameCopy copy;
    gamecopy::addGameData(copy);
    copy.addFolder("de.lproj");
    ::setenv("OSTREL_LANG", "de_AT", 1);
    ASSERT_TRUE(port::files::openGame(copy.writeApp(tmp.path()), nullptr));
    LocaleManager* lm = LocaleManager::getInstance();
    EXPECT_EQ(lm->getLocales(), (std::vector<std::string>{"en", "ru", "de"}));
    EXPECT_EQ(gameStringUtf8(lm->getLocale()), "de");

    DesktopHooks h;
    h.language = []() -> const char* { return "ru"; };
    registerGameHooks(h);
    lm->~LocaleManager();
    new (lm) LocaleManager();
    EXPECT_EQ(LocaleManager::getInstance(), lm);
    EXPECT_EQ(gameStringUtf8(lm->getLocale()), "ru");

    // The texts follow the locale.
    TextManager text;
    text.loadStrings();
    EXPECT_EQ(text.getText(0), "ИСТОРИЯ");
    EXPECT_EQ(text.getText(3), "НАСТРОЙКИ");
    EXPECT_EQ(text.getText(4), "") << "past the pool";
    EXPECT_EQ(text.getText(-5), "");
    EXPECT_EQ(text.getText(1 << 20), "");
    EXPECT_FALSE(lm->setLocale("xx"));
    EXPECT_EQ(lm->getLocaleName(), "ru");
  });
}

TEST(Locale, WithoutLocalisationsNoneIsChosenAndTextsAreEmpty) {
  EXPECT_ISOLATED([] {
    gamecopy::TempDir tmp;
    gamecopy::GameCopy copy;
    gamecopy::GameDataOptions opt;
    opt.strings = false;
    gamecopy::addGameData(copy, opt);
    ASSERT_TRUE(port::files::openGame(copy.writeApp(tmp.path()), nullptr));
    EXPECT_EQ(LocaleManager::getInstance()->getLocale(), nullptr);
    TextManager text;
    testing::internal::CaptureStderr();
    text.loadStrings();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("ostrel: нет строк игры strings/text0.bin"), std::string::npos) << log;
    ASSERT_NE(text.getString(0), nullptr);
    EXPECT_EQ(text.getText(0), "");
  });
}

// Runs frames of 16 ms until the condition holds; false after a generous number of frames.
template <class F>
bool runUntil(AppEngine* e, F done, int maxFrames = 2000) {
  for (int i = 0; i < maxFrames; ++i) {
    if (done()) return true;
    e->runLoop(16);
  }
  return done();
}

void tap(AppEngine* e, int x, int y) {
  e->pointerPressed(x, y, 0, 1);
  e->pointerReleased(x, y, 0);
}

TEST(Scenes, StartUpMenuAndAWholeLevelBackToTheMenu) {
  EXPECT_ISOLATED([] {
    gamecopy::TempDir tmp;
    gamecopy::GameCopy copy;
    gamecopy::addGameData(copy);
    // Events 0 … 37 of one sound in group 6 (the slow-motion group); one long track.
    port::audio::useLoopback(48000);
    std::vector<gamecopy::SoundEventRecord> events(38, {38, 6, 1, 1, 1.0f});
    copy.addFile("res/soundevents.bin", gamecopy::soundEvents({0, 0, 0, 0, 0, 0, 2}, events));
    copy.addFile("res/" + gamecopy::resourceName(ResourceManager::SOUND_DATA_SETS[38]),
                 gamecopy::squareWav(5));
    copy.addFile("res/sound_sequencer.bin", gamecopy::soundSequencer({{0, 1000000, {}, {}, {}}}));
    ::setenv("OSTREL_LANG", "en", 1);
    ASSERT_TRUE(port::files::openGame(copy.writeApp(tmp.path()), nullptr));
    std::vector<int> levelStarts;
    static int s_levelStarts = 0;
    CaptureHooks h;
    h.captureLevelStart = [] { ++s_levelStarts; };
    registerGameHooks(h);
    static std::atomic<bool> s_lookRead{false};
    DressingHooks dressing;
    dressing.playerDressed = [] { return s_lookRead.load(); };
    registerGameHooks(dressing);

    midp::ReferenceCountedPointer<AppEngine> e(new AppEngine());
    EXPECT_EQ(AppEngine::getCanvas(), e);
    EXPECT_EQ(e->getSceneId(), Scene::SCENE_STARTUP);
    EXPECT_EQ(e->getSceneMenu(), nullptr);
    // The lobby and the chapter choice read the level data in the menu: it lives for the run.
    LevelData* const levels = AppEngine::getLevelData();
    ASSERT_NE(levels, nullptr);
    ASSERT_TRUE(runUntil(e, [&] { return e->getSceneId() == Scene::SCENE_MENU; }));
    SoundManager* sound = e->getSoundManager();
    EXPECT_EQ(sound->getEventCount(), 38) << "the sound data was read";
    for (int id = 0; id < 38; ++id)
      EXPECT_EQ(sound->isEventLoaded(id), id >= 35) << "the interface and timer sounds only: " << id;

    SceneMenu* menu = e->getSceneMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->getMenuState(), SceneMenu::MENU_STATE_MAIN);
    EXPECT_TRUE(menu->isMainMenu());
    MenuMain* main = menu->getMainMenu();
    ASSERT_TRUE(main->isCreated());
    ASSERT_EQ(main->getSubMenuCount(), 4);
    EXPECT_EQ(e->getTextManager()->getText(main->getSubMenu(0)->getTitleId()), gamecopy::menuStrings("en")[0]);
    EXPECT_EQ(main->getSubMenu(0)->getCapacity(), 0) << "the scene's own ribbon starts the game";
    EXPECT_FALSE(menu->hasRibbons()) << "the copy's quad table has no ribbons: a tap starts the game";

    tap(e, 500, 300);
    ASSERT_TRUE(runUntil(e, [&] { return e->getSceneGame() != nullptr; }));
    SceneGame* game = e->getSceneGame();
    EXPECT_EQ(e->getSceneId(), Scene::SCENE_GAME);
    EXPECT_EQ(AppEngine::getLevelData(), levels);
    EXPECT_EQ(&game->getSoundSequencer()->getSoundPoolManager(), game->getSoundEventPools());
    EXPECT_EQ(&game->getSoundSequencer()->getSoundManager(), sound);
    EXPECT_EQ(game->numGameScreens(), 1);
    EXPECT_NE(game->getGameScreen(0)->getPlayerObject(), nullptr);
    EXPECT_EQ(game->getGameScreen(1), nullptr);
    EXPECT_EQ(game->getGameScreen(-1), nullptr);

    // The loading page waits for the heroine's look, a tap notwithstanding.
    ASSERT_TRUE(runUntil(e, [&] { return game->getLoadingStep() == SceneGame::LOADING_STEPS; }));
    tap(e, 500, 400);
    for (int i = 0; i < 30; ++i) e->runLoop(16);
    EXPECT_EQ(game->getLoadingStep(), SceneGame::LOADING_STEPS);
    EXPECT_EQ(game->getState(), SceneGame::STATE_LOADING);
    s_lookRead = true;

    // Loading counts its steps; the ready level waits for the player.
    std::vector<int> steps;
    ASSERT_TRUE(runUntil(e, [&] {
      steps.push_back(game->getLoadingStep());
      return game->isLevelReady();
    }));
    EXPECT_EQ(steps.back(), SceneGame::LOADING_STEPS + 1);
    EXPECT_EQ(game->getSoundSequencer()->getTrackCount(), 1) << "the sequencer read its tracks while loading";
    for (int i = 0; i < 30; ++i) e->runLoop(16);
    EXPECT_EQ(game->getState(), SceneGame::STATE_LOADING);
    EXPECT_EQ(s_levelStarts, 0);

    // The states pass in order; each is seen for at least one frame.
    tap(e, 500, 400);
    std::vector<int> seen;
    auto record = [&] {
      if (seen.empty() || seen.back() != game->getState()) seen.push_back(game->getState());
    };
    ASSERT_TRUE(runUntil(e, [&] {
      record();
      return game->getState() == SceneGame::STATE_RUN;
    }));
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(s_levelStarts, 1) << "after the loading screen faded out";

    // The pause button pauses; a tap anywhere goes on.
    tap(e, 500, 400);
    e->runLoop(16);
    EXPECT_EQ(game->getState(), SceneGame::STATE_RUN) << "not the pause button";
    tap(e, 1000, 40);
    e->runLoop(16);
    EXPECT_EQ(game->getState(), SceneGame::STATE_PAUSE);
    ASSERT_EQ(game->getSoundSequencer()->playSequence(0, nullptr), 0);
    SequencerTrackPlayer* track = game->getSoundSequencer()->getPlayer(0);
    const int seqTime = track->getElapsed();
    e->runLoop(16);
    EXPECT_EQ(track->getElapsed(), seqTime) << "game time stands still in pause";
    tap(e, 500, 400);
    e->runLoop(16);
    EXPECT_EQ(game->getState(), SceneGame::STATE_RUN);
    e->runLoop(16);
    EXPECT_GT(track->getElapsed(), seqTime);
    ASSERT_EQ(sound->playEvent(36, 1.0f), 36);  // pitch lives on a playing copy's source
    sound->setGroupPitch(6, 0.5f);
    ASSERT_EQ(sound->getInstancePlayer(36, 0)->getPitchControl()->getPitchFactor(), 0.5f);
    e->runLoop(16);
    EXPECT_EQ(sound->getInstancePlayer(36, 0)->getPitchControl()->getPitchFactor(), 1.0f)
        << "each frame gives group 6 the game's time factor";
    sound->stopEvent(36);

    game->completeLevel();
    seen.clear();
    ASSERT_TRUE(runUntil(e, [&] {
      record();
      return game->getState() == SceneGame::STATE_LEVEL_COMPLETE_RESULTS;
    }));
    EXPECT_EQ(seen, (std::vector<int>{6, 7}));
    tap(e, 500, 400);
    ASSERT_TRUE(runUntil(e, [&] { return e->getSceneId() == Scene::SCENE_MENU; }));
    EXPECT_EQ(e->getSceneMenu()->getMenuState(), SceneMenu::MENU_STATE_MAIN_RETURN);
    EXPECT_TRUE(e->getSceneMenu()->isMainMenu());
    resetGameHooks();
  });
}

// A copy without executable, strings or sound files: every load fails and is said, and the scenes
// still go from start-up through the menu into a level.
TEST(Scenes, ABareCopyStillReachesTheGame) {
  EXPECT_ISOLATED([] {
    gamecopy::TempDir tmp;
    gamecopy::GameCopy copy;
    ASSERT_TRUE(port::files::openGame(copy.writeApp(tmp.path()), nullptr));
    testing::internal::CaptureStderr();
    midp::ReferenceCountedPointer<AppEngine> e(new AppEngine());
    ASSERT_TRUE(runUntil(e, [&] { return e->getSceneId() == Scene::SCENE_MENU; }));
    EXPECT_EQ(e->getTextManager()->getText(e->getSceneMenu()->getMainMenu()->getSubMenu(0)->getTitleId()),
              "");
    tap(e, 500, 300);
    ASSERT_TRUE(runUntil(e, [&] { return e->getSceneGame() && e->getSceneGame()->isLevelReady(); }));
    EXPECT_EQ(ResourceManager::loadBinaryFile(ResourceManager::SOUND_EVENTS_RESOURCE), nullptr);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("ostrel: нет строк игры strings/text0.bin"), std::string::npos) << log;
    EXPECT_NE(log.find("нет таблицы ресурсов"), std::string::npos) << log;
  });
}

TEST(Scenes, AutostartAndTestRunsStartAReadyLevelWithoutATap) {
  for (int which = 0; which < 2; ++which) {
    CaptureHooks capture;
    PlayerLevelHooks playerLevel;
    if (which == 0)
      capture.captureAutostart = [] { return true; };
    else
      playerLevel.testRun = [] { return true; };
    resetGameHooks();
    registerGameHooks(capture);
    registerGameHooks(playerLevel);
    midp::ReferenceCountedPointer<AppEngine> e(new AppEngine());
    e->changeScene(Scene::SCENE_GAME);
    e->runLoop(16);
    SceneGame* game = e->getSceneGame();
    ASSERT_NE(game, nullptr);
    EXPECT_TRUE(runUntil(e, [&] { return game->getState() == SceneGame::STATE_RUN; })) << which;
  }
  resetGameHooks();
}

// The application pauses from the main thread while the game thread owns the scene and may be
// replacing it: the pause is carried out by the next frame, never by the caller.
TEST(Scenes, APauseFromTheMainThreadIsCarriedOutByTheNextFrame) {
  CaptureHooks h;
  h.captureAutostart = [] { return true; };
  registerGameHooks(h);
  midp::ReferenceCountedPointer<AppEngine> e(new AppEngine());
  e->changeScene(Scene::SCENE_GAME);
  e->runLoop(16);
  SceneGame* game = e->getSceneGame();
  ASSERT_NE(game, nullptr);
  ASSERT_TRUE(runUntil(e, [&] { return game->getState() == SceneGame::STATE_RUN; }));
  e->pause();
  EXPECT_EQ(game->getState(), SceneGame::STATE_RUN) << "the caller's thread left the scene alone";
  e->runLoop(16);
  EXPECT_EQ(game->getState(), SceneGame::STATE_PAUSE);
  e->resume();

  // Pauses while frames keep replacing the scene.
  std::atomic<bool> stop{false};
  std::thread main([&] {
    while (!stop.load()) {
      e->pause();
      e->resume();
    }
  });
  for (int i = 0; i < 300; ++i) {
    e->changeScene(i % 2 ? Scene::SCENE_GAME : Scene::SCENE_MENU);
    e->runLoop(16);
  }
  stop.store(true);
  main.join();
  resetGameHooks();
}

// Input and diagnostics read the current scene on their own threads while the game thread may
// replace it: a scene read just before a change stays usable, and the scene asked for is always
// of the kind asked for.
TEST(Scenes, AReplacedSceneOutlivesItsReaders) {
  midp::ReferenceCountedPointer<AppEngine> e(new AppEngine());
  e->changeScene(Scene::SCENE_GAME);
  e->runLoop(16);
  SceneGame* game = e->getSceneGame();
  ASSERT_NE(game, nullptr);
  e->changeScene(Scene::SCENE_MENU);
  e->runLoop(16);
  EXPECT_EQ(e->getSceneGame(), nullptr);
  ASSERT_NE(e->getSceneMenu(), nullptr);
  EXPECT_EQ(game->getState(), SceneGame::STATE_LOADING) << "read after the change";

  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop.load()) {
      if (SceneGame* g = e->getSceneGame()) {
        EXPECT_EQ(g->getId(), Scene::SCENE_GAME);
      }
      if (SceneMenu* m = e->getSceneMenu()) {
        EXPECT_EQ(m->getId(), Scene::SCENE_MENU);
      }
    }
  });
  for (int i = 0; i < 300; ++i) {
    e->changeScene(i % 2 ? Scene::SCENE_GAME : Scene::SCENE_MENU);
    e->runLoop(16);
  }
  stop.store(true);
  reader.join();
}

// A replaced scene is let go only after the main thread has run a pass since the change, so a
// scene the main thread read during its pass is never freed under it; after that pass it goes.
TEST(Scenes, AReplacedSceneGoesOnceTheMainThreadHasPassed) {
  midp::ReferenceCountedPointer<AppEngine> e(new AppEngine());
  e->changeScene(Scene::SCENE_GAME);
  e->runLoop(16);
  port::objc::runMainThreadQueue();
  midp::ReferenceCountedPointer<SceneGame> held(e->getSceneGame());
  ASSERT_NE(held, nullptr);
  const int32_t alone = held->getRefCount();
  e->changeScene(Scene::SCENE_MENU);
  e->runLoop(16);
  e->runLoop(16);
  EXPECT_EQ(held->getRefCount(), alone) << "still kept while the main thread has not passed";
  port::objc::runMainThreadQueue();
  e->runLoop(16);
  EXPECT_EQ(held->getRefCount(), alone - 1) << "released at the first frame after the pass";
}

TEST(Scenes, TiltFollowsTheAccelerometerFasterWithPreciseInput) {
  midp::ReferenceCountedPointer<AppEngine> e(new AppEngine());
  e->changeScene(Scene::SCENE_GAME);
  e->runLoop(16);
  SceneGame* game = e->getSceneGame();
  // Tilted by a quarter of a quarter turn: reading (0, −sin a, −cos a) with a = π/8.
  const float a = static_cast<float>(M_PI) / 8;
  midp::AccelerometerIPhone::getStaticAccelerometer()->accelerate(0, -std::sin(a), -std::cos(a));
  float after[2];
  for (int precise = 0; precise < 2; ++precise) {
    InputHooks h;
    if (precise) h.preciseInput = [] { return true; };
    registerGameHooks(h);
    SceneGame fresh(e);
    fresh.updateAccelerometer(16);
    after[precise] = fresh.getAccelerometerTilt();
    for (int i = 0; i < 200; ++i) fresh.updateAccelerometer(16);
    EXPECT_NEAR(fresh.getAccelerometerTilt(), 0.25f, 1e-4f) << precise;
    EXPECT_NEAR(fresh.getSinglePlayerObject()->getAccelerometerTilt(false), 0.25f, 1e-4f);
    EXPECT_NEAR(fresh.getSinglePlayerObject()->getAccelerometerTilt(true), -0.25f, 1e-4f);
  }
  EXPECT_GT(after[1], after[0]);
  EXPECT_GT(after[0], 0.0f);
  (void)game;
  midp::AccelerometerIPhone::getStaticAccelerometer()->accelerate(0, 0, -1);
  resetGameHooks();
}

// A scene and a window that note every pointer event they get.
std::vector<std::string> g_pointerLog;

class LoggingWindow : public UI::Window {
 public:
  bool pointerPressed(int x, int y, int p) override { return log("window press", x, y, p); }
  bool pointerDragged(int x, int y, int p) override { return log("window drag", x, y, p); }
  bool pointerReleased(int x, int y, int p) override { return log("window release", x, y, p); }
  void update(int dt) override { g_pointerLog.push_back("window update " + std::to_string(dt)); }

 private:
  static bool log(const char* what, int x, int y, int p) {
    g_pointerLog.push_back(std::string(what) + " " + std::to_string(x) + "," + std::to_string(y) + "#" +
                           std::to_string(p));
    return true;
  }
};

// Every event is queued for the scene's next frame and handed to the window store, with the same
// x, y and pointer: an open window does not take the event from the scene. The windows get the
// events on the game thread, at the start of the next frame, before their own step.
TEST(Pointers, EveryEventReachesTheSceneAndTheWindowStore) {
  midp::ReferenceCountedPointer<AppEngine> e(new AppEngine());
  e->runLoop(16);
  Scene* scene = e->getScene();
  ASSERT_NE(scene, nullptr);
  LoggingWindow window;
  e->getWindowStore()->push(&window);
  e->runLoop(16);
  g_pointerLog.clear();
  e->pointerPressed(10, 20, 1, 1);
  e->pointerDragged(11, 22, 1);
  e->pointerReleased(12, 24, 1);
  EXPECT_TRUE(g_pointerLog.empty()) << "nothing of the window runs on the input thread";
  e->runLoop(16, 250);
  EXPECT_EQ(g_pointerLog, (std::vector<std::string>{"window press 10,20#1", "window drag 11,22#1",
                                                    "window release 12,24#1", "window update 250"}))
      << "the windows get the frame time before clamping";
  EXPECT_EQ(e->getWindowStore()->getLastUpdateTime(), 250);
  e->getWindowStore()->remove(&window);
}

// The quad layer is changed by the game thread while the main thread reads mesh extents and the
// fade: no race, whatever the interleaving (ThreadSanitizer's build checks this one), and every
// value read is one the layer can hold, read while the changes went on.
TEST(Pointers, TheQuadLayerIsSafeToReadFromAnotherThread) {
  midp::ReferenceCountedPointer<AppEngine> e(new AppEngine());
  QuadManager* q = e->getQuadManager();
  std::atomic<bool> stop{false};
  std::atomic<long> reads{0}, badFades{0}, badWidths{0};
  std::thread reader([&] {
    while (!stop.load()) {
      const float fade = q->getFade();
      if (!(fade >= 0.0f && fade <= 1.0f)) badFades.fetch_add(1);
      const int last = q->getMeshCount() - 1;
      const int width = q->getMeshWidth(last);
      // The last mesh is the one added below, or gone again, or a scene's own of no size.
      if (width != 0 && width != 48 && width != 96) badWidths.fetch_add(1);
      (void)q->isFadeFinished();
      reads.fetch_add(1);
    }
  });
  ASSERT_TRUE(testsupport::waitUntil([&] { return reads.load() > 0; }));
  const long before = reads.load();
  // The changes go on until the reader has run among them: a loaded machine may not schedule it
  // during the first few hundred.
  for (int i = 0; i < 200 || (reads.load() - before < 100 && i < 200000); ++i) {
    e->changeScene(i % 2 ? Scene::SCENE_GAME : Scene::SCENE_MENU);
    e->runLoop(16);
    q->addMesh(10, 10, i % 2 ? 48 : 96, 8, 0xFF0000);
    if (i % 20 == 0) q->fadeOut(100);
    if (i % 20 == 10) q->fadeIn(100);
  }
  const long during = reads.load() - before;
  stop.store(true);
  reader.join();
  EXPECT_GT(during, 0) << "the reader ran while the layer changed";
  EXPECT_EQ(badFades.load(), 0) << "a fade outside 0 … 1";
  EXPECT_EQ(badWidths.load(), 0) << "a width no mesh had";
}

// The paint's order: the scene, the windows, the menu focus, the top quad layer and the banner,
// then the skin preview and the level preview, every frame.
TEST(Order, PaintDrawsInItsOrder) {
  midp::ReferenceCountedPointer<AppEngine> e(new AppEngine());
  e->runLoop(16);
  static std::vector<std::string> s_order;
  class Recording : public UI::Window {
   public:
    void render(midp::Graphics*) override { s_order.push_back("windows"); }
  } window;
  e->getWindowStore()->push(&window);
  e->runLoop(16);  // a pushed window opens at the next update
  MenuFocusHooks menuFocus;
  SkinPreviewHooks skinPreview;
  LevelPreviewHooks levelPreview;
  menuFocus.menuFocusDraw = [](midp::Graphics*) { s_order.push_back("focus"); };
  skinPreview.skinPreview = [](midp::Graphics*) {
    s_order.push_back("skin");
    return true;
  };
  levelPreview.levelPreview = [](midp::Graphics*) {
    s_order.push_back("level");
    return false;
  };
  resetGameHooks();
  registerGameHooks(menuFocus);
  registerGameHooks(skinPreview);
  registerGameHooks(levelPreview);
  for (int i = 0; i < 2; ++i) e->paint(nullptr);
  EXPECT_EQ(s_order, (std::vector<std::string>{"windows", "focus", "skin", "level", "windows", "focus", "skin", "level"}));
  e->getWindowStore()->remove(&window);
  resetGameHooks();
}

// A frame: the windows first (with the time before clamping), then a pending scene change, then the
// new scene's own update in the same frame.
TEST(Order, UpdateRunsWindowsThenTheSceneChangeThenTheScene) {
  midp::ReferenceCountedPointer<AppEngine> e(new AppEngine());
  e->runLoop(16);
  LoggingWindow window;
  e->getWindowStore()->push(&window);
  e->runLoop(16);  // a pushed window opens at the next update
  g_pointerLog.clear();
  e->changeScene(Scene::SCENE_GAME);
  e->runLoop(100, 180);
  EXPECT_EQ(g_pointerLog, (std::vector<std::string>{"window update 180"}));
  ASSERT_NE(e->getSceneGame(), nullptr);
  EXPECT_EQ(e->getSceneGame()->getLoadingStep(), 1) << "the new scene ran its first update";
  e->getWindowStore()->remove(&window);
}

// Scene numbers through the change, and every kind of bad input the engine's callers may give.
TEST(Order, UnknownIdsAndLevelsAreRefusedWithoutACrash) {
  midp::ReferenceCountedPointer<AppEngine> e(new AppEngine());
  e->changeScene(99);
  e->runLoop(16);
  EXPECT_EQ(e->getSceneId(), Scene::SCENE_STARTUP) << "an unknown scene id is the start-up scene";
  e->changeScene(Scene::SCENE_MENU);
  e->runLoop(16);
  EXPECT_EQ(e->getSceneId(), Scene::SCENE_MENU);
  TextManager* t = e->getTextManager();
  EXPECT_EQ(t->getText(-1), "");
  EXPECT_EQ(t->getText(99999), "");
  t->drawString(nullptr, -1, 3, 0, 0, 0);
  t->drawString(nullptr, static_cast<midp::StringBuffer*>(nullptr), 3, 0, 0, 0);
  e->drawStatString(nullptr, 7, -1, AppEngine::STAT_INT, 4, 0, 0, 0);
  EXPECT_EQ(e->timeToBrevonScore(1000, 99), -1000) << "a level out of range has no requirement";
  testing::internal::CaptureStderr();
  EXPECT_FALSE(AppEngine::getLevelData()->setCurrentLevelByIndex(0, 99));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("уровня 99"), std::string::npos);
  EXPECT_EQ(e->getQuadManager()->getAnimPlayer(-1), nullptr);
  e->notifyAchievementComplete(nullptr);
  EXPECT_TRUE(e->getAchievementQueue().empty());
  EXPECT_EQ(AppEngine::getAchievementData()->getAchievement(-1), nullptr);
}

// The player-level and challenge paths through the menu and the game scene, each with its hooks.
TEST(Flows, PlayerLevelsChallengesAndSoloBags) {
  static std::vector<std::string> s_calls;
  static int s_poll = 0;
  PlayerLevelHooks playerLevel;
  PlayerLevelsWindowHooks playerLevelsWindow;
  ChallengeLevelHooks challengeLevel;
  SoloBagsHooks soloBags;
  RaceHooks race;
  playerLevel.playerLevelBase = [] { return 4; };
  playerLevel.playerLevelApply = [](int base) { s_calls.push_back("apply " + std::to_string(base)); };
  playerLevelsWindow.wantPlayerLevels = [] { s_calls.push_back("want"); };
  playerLevelsWindow.takePlayerLevels = [] { return 1; };
  challengeLevel.challengeLevelBegin = [](const char* code) {
    s_calls.push_back(std::string("begin ") + code);
    return 1;
  };
  challengeLevel.challengeLevelPoll = [](int* base, int* textId) {
    if (s_poll == 1) *base = 1;
    if (s_poll < 0) *textId = 2523;
    return s_poll;
  };
  soloBags.soloBags = [] { return 1; };
  soloBags.soloBagsResult = [](int bags, int total, int ms) {
    s_calls.push_back("bags " + std::to_string(bags) + "/" + std::to_string(total) + " " + std::to_string(ms));
  };
  race.raceHoldStart = [] { return s_poll == 7; };
  resetGameHooks();
  registerGameHooks(playerLevel);
  registerGameHooks(playerLevelsWindow);
  registerGameHooks(challengeLevel);
  registerGameHooks(soloBags);
  registerGameHooks(race);

  // Start-up: a player level asked for goes straight into the game.
  midp::ReferenceCountedPointer<AppEngine> e(new AppEngine());
  testing::internal::CaptureStderr();
  ASSERT_TRUE(runUntil(e, [&] { return e->getSceneId() != Scene::SCENE_STARTUP; }));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(e->getSceneId(), Scene::SCENE_GAME);
  EXPECT_EQ(s_calls, (std::vector<std::string>{"apply 4"}));

  // The third ribbon's entries; 2462 asks for the player levels, whose window takes the help state.
  e->changeScene(Scene::SCENE_MENU);
  e->runLoop(16);
  SceneMenu* menu = e->getSceneMenu();
  ASSERT_NE(menu, nullptr);
  MenuStringChoice& third = *menu->getMainMenu()->getSubMenu(Menu::THIRD_RIBBON);
  ASSERT_EQ(third.getLength(), 5);
  EXPECT_EQ((std::vector<int>{third.getItem(0), third.getItem(1), third.getItem(2), third.getItem(3), third.getItem(4)}),
            (std::vector<int>{2085, 2305, 2077, 2462, 2352}));
  menu->getMainMenu()->activateSubMenu(Menu::THIRD_RIBBON, nullptr, 0);
  third.setSelectedIndex(3);
  s_calls.clear();
  menu->processMenuSelect();
  EXPECT_EQ(menu->getMenuState(), SceneMenu::MENU_STATE_HELP);
  EXPECT_EQ(s_calls, (std::vector<std::string>{"want"}));
  EXPECT_FALSE(menu->isHelpOpen()) << "the player-levels window took it";

  // A challenge: begin with its stat code, poll until ready, then into the game in mode 2 at the
  // level the poll names.
  gamecopy::LevelSpec l0, l1;
  l0.unique = "a", l1.unique = "b", l1.bags = 6;
  midp::array<signed char> bytes(0);
  {
    const std::string t = gamecopy::levelTable({l0, l1});
    bytes = midp::array<signed char>(static_cast<int>(t.size()));
    for (size_t i = 0; i < t.size(); ++i) bytes[static_cast<int>(i)] = static_cast<signed char>(t[i]);
  }
  midp::ReferenceCountedPointer<midp::InputStream> table(new midp::ByteArrayInputStream(bytes));
  ASSERT_TRUE(AppEngine::getLevelData()->loadData(table));
  s_calls.clear();
  s_poll = 0;
  menu->launchChallenge("challenge_u1v2", 45000, 0);
  e->runLoop(16);
  EXPECT_EQ(e->getChallengeTime(), 45000);
  e->runLoop(16);
  EXPECT_EQ(menu->getMenuState(), SceneMenu::MENU_STATE_LAUNCHING_CHALLENGE) << "waits for the poll";
  s_poll = -2;
  e->runLoop(16);
  EXPECT_EQ(menu->getChallengeFailure(), -2);
  EXPECT_EQ(menu->getChallengeFailureText(), 2523);
  EXPECT_TRUE(menu->isChallengeRetryable());
  s_poll = 0;
  menu->launchChallenge("challenge_u1v2", 45000, 0);
  e->runLoop(16);
  s_poll = 1;
  e->runLoop(16);
  EXPECT_EQ(menu->getMenuState(), SceneMenu::MENU_STATE_START_GAME);
  EXPECT_EQ(AppEngine::getLevelData()->getGameMode(), LevelData::MODE_CHALLENGE);
  EXPECT_EQ(AppEngine::getLevelData()->getCurrentLevelIndex(), 1);
  EXPECT_EQ(s_calls, (std::vector<std::string>{"begin challenge_u1v2", "begin challenge_u1v2"}));
  ASSERT_TRUE(runUntil(e, [&] { return e->getSceneGame() != nullptr; }));

  // The intro waits while the race holds the start; a solo bag hunt's end reports its bags.
  SceneGame* game = e->getSceneGame();
  s_poll = 7;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(runUntil(e, [&] { return game->isLevelReady(); }));
  testing::internal::GetCapturedStderr();
  tap(e, 500, 400);
  ASSERT_TRUE(runUntil(e, [&] { return game->getState() == SceneGame::STATE_CAMERA_FLYOVER; }));
  for (int i = 0; i < 200; ++i) e->runLoop(16);
  EXPECT_EQ(game->getState(), SceneGame::STATE_CAMERA_FLYOVER) << "held";
  s_poll = 0;
  ASSERT_TRUE(runUntil(e, [&] { return game->getState() == SceneGame::STATE_RUN; }));
  game->getSinglePlayerObject()->incNumCollectablesCollected();
  for (int i = 0; i < 10; ++i) e->runLoop(16);
  s_calls.clear();
  game->completeLevel();
  EXPECT_EQ(s_calls, (std::vector<std::string>{"bags 1/6 " + std::to_string(game->getRaceTime())}));
  EXPECT_GE(game->getRaceTime(), 160);
  resetGameHooks();
}

// The title menu's two-player entry enters the multiplayer state, which pushes the lobby the race
// makes and goes back on its answer.
TEST(Flows, TheMultiplayerStatePushesTheLobbyAndActsOnItsResult) {
  static LoggingWindow s_lobby;
  RaceHooks h;
  h.createLobbyWindow = []() -> UI::Window* { return &s_lobby; };
  registerGameHooks(h);
  midp::ReferenceCountedPointer<AppEngine> e(new AppEngine());
  e->changeScene(Scene::SCENE_MENU);
  e->runLoop(16);
  SceneMenu* menu = e->getSceneMenu();
  MenuStringChoice& third = *menu->getMainMenu()->getSubMenu(Menu::THIRD_RIBBON);
  menu->getMainMenu()->activateSubMenu(Menu::THIRD_RIBBON, nullptr, 0);
  third.setSelectedIndex(4);
  ASSERT_EQ(third.getItem(4), Menu::MULTIPLAYER_ITEM);
  menu->processMenuSelect();
  EXPECT_EQ(menu->getMenuState(), SceneMenu::MENU_STATE_MULTIPLAYER);
  EXPECT_EQ(menu->getLobbyWindow(), &s_lobby);
  e->runLoop(16);
  EXPECT_TRUE(e->getWindowStore()->contains(&s_lobby)) << "open from the update after its push";
  EXPECT_FALSE(s_lobby.deleteOnClosed()) << "its maker keeps it";
  EXPECT_EQ(menu->getMenuState(), SceneMenu::MENU_STATE_MULTIPLAYER) << "no answer yet";
  e->getWindowStore()->setWindowResult(SceneMenu::LOBBY_TO_LEVEL_CHOICE);
  e->runLoop(16);
  EXPECT_EQ(e->getWindowStore()->getWindowResult(), 0) << "read and cleared";
  EXPECT_FALSE(e->getWindowStore()->contains(&s_lobby));
  EXPECT_EQ(menu->getMenuState(), SceneMenu::MENU_STATE_CHAPTERS_MULTIPLAYER) << "on to the level choice";
  // Its go button without a peer answers 1: back to the lobby.
  e->getWindowStore()->setWindowResult(1);
  e->runLoop(16);
  EXPECT_EQ(menu->getMenuState(), SceneMenu::MENU_STATE_MULTIPLAYER);
  EXPECT_EQ(menu->getLobbyWindow(), &s_lobby);
  e->getWindowStore()->setWindowResult(SceneMenu::LOBBY_LEAVE);
  e->runLoop(16);
  EXPECT_EQ(menu->getMenuState(), SceneMenu::MENU_STATE_MAIN);
  // The level choice closed any other way goes back in the menu, not to a new lobby.
  menu->stateTransition(SceneMenu::MENU_STATE_CHAPTERS_MULTIPLAYER);
  e->getWindowStore()->setWindowResult(3);
  e->runLoop(16);
  EXPECT_EQ(menu->getMenuState(), SceneMenu::MENU_STATE_MAIN);
  EXPECT_EQ(menu->getLobbyWindow(), nullptr);

  // Choosing a solo bag hunt goes straight to the level choice; a program without the network
  // race has no lobby: one line, and the menu.
  LevelChoiceHooks solo;
  solo.soloBagsChoosing = [] { return true; };
  registerGameHooks(solo);
  menu->stateTransition(SceneMenu::MENU_STATE_MULTIPLAYER);
  EXPECT_EQ(menu->getMenuState(), SceneMenu::MENU_STATE_CHAPTERS_MULTIPLAYER);
  EXPECT_EQ(menu->getLobbyWindow(), nullptr);
  e->getWindowStore()->setWindowResult(3);
  e->runLoop(16);
  resetGameHooks();
  testsupport::StderrCapture err;
  menu->stateTransition(SceneMenu::MENU_STATE_MULTIPLAYER);
  EXPECT_EQ(menu->getMenuState(), SceneMenu::MENU_STATE_MAIN);
  EXPECT_NE(err.text().find("ostrel: игры вдвоём нет в этой сборке — назад в меню\n"), std::string::npos) << err.text();
}

// The race host who left a level to choose what comes next gets the menu in its two-player
// state and there the level choice at once, without a lobby; the choice is taken once. A solo
// bag hunt left open is closed first, so the choice is the two-player one.
TEST(Flows, TheHostsWhatNextChoiceOpensTheLevelChoiceWithoutALobby) {
  static LoggingWindow s_lobby;
  static int s_lobbies = 0, s_choices = 1;
  static std::vector<int> s_soloMenu{1};  // opened, then every flag it is given
  RaceHooks h;
  h.createLobbyWindow = []() -> UI::Window* { return ++s_lobbies, &s_lobby; };
  h.takeChooseNext = [] { return std::exchange(s_choices, 0) > 0; };
  registerGameHooks(h);
  LevelChoiceHooks solo;
  solo.soloBagsMenu = [](int flag) { s_soloMenu.push_back(flag); };
  solo.soloBagsChoosing = [] { return s_soloMenu.back() != 0; };
  registerGameHooks(solo);
  midp::ReferenceCountedPointer<AppEngine> e(new AppEngine());
  ASSERT_NO_FATAL_FAILURE(gamecopy::loadLevelTable({1, 2}, {}, 4));  // a race and an arena
  e->requestTwoPlayerMenu();
  e->changeScene(Scene::SCENE_MENU);
  e->runLoop(16);
  e->runLoop(16);
  SceneMenu* menu = e->getSceneMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->getMenuState(), SceneMenu::MENU_STATE_CHAPTERS_MULTIPLAYER);
  EXPECT_EQ(menu->getLobbyWindow(), nullptr);
  EXPECT_EQ(s_lobbies, 0);
  EXPECT_EQ(s_choices, 0) << "taken";
  EXPECT_EQ(s_soloMenu, (std::vector<int>{1, 0})) << "the solo hunt closed once";
  auto* choice = dynamic_cast<UI::ChapterSelectMultiplayerWindow*>(e->getWindowStore()->topmostOpenWindow());
  ASSERT_NE(choice, nullptr);
  EXPECT_TRUE(choice->modeShown());
  EXPECT_TRUE(choice->isRaceAvailable()) << "built in its two-player form";
  for (int i = 0; i < 3; ++i) e->runLoop(16);
  EXPECT_EQ(menu->getMenuState(), SceneMenu::MENU_STATE_CHAPTERS_MULTIPLAYER) << "asked once";
  // Its go button without a peer answers 1: now a lobby, the choice being spent.
  e->getWindowStore()->setWindowResult(1);
  e->runLoop(16);
  EXPECT_EQ(menu->getMenuState(), SceneMenu::MENU_STATE_MULTIPLAYER);
  EXPECT_EQ(s_lobbies, 1);
  e->getWindowStore()->setWindowResult(SceneMenu::LOBBY_LEAVE);
  e->runLoop(16);
  EXPECT_EQ(menu->getMenuState(), SceneMenu::MENU_STATE_MAIN);
  // Without a what-next choice an open solo hunt stays open and has its own level choice.
  s_soloMenu = {1};
  menu->stateTransition(SceneMenu::MENU_STATE_MULTIPLAYER);
  EXPECT_EQ(menu->getMenuState(), SceneMenu::MENU_STATE_CHAPTERS_MULTIPLAYER);
  EXPECT_EQ(s_soloMenu, std::vector<int>{1});
  EXPECT_EQ(s_lobbies, 1);
  e->runLoop(16);
  choice = dynamic_cast<UI::ChapterSelectMultiplayerWindow*>(e->getWindowStore()->topmostOpenWindow());
  ASSERT_NE(choice, nullptr);
  EXPECT_FALSE(choice->isRaceAvailable()) << "the solo form";
  e->getWindowStore()->setWindowResult(3);
  e->runLoop(16);
  resetGameHooks();
}

TEST(Challenges, ReceivedChallengesQueueAndSurviveARestart) {
  EXPECT_ISOLATED([] {
    gamecopy::TempDir tmp;
    gamecopy::GameCopy copy;
    ASSERT_TRUE(port::files::openGame(copy.writeApp(tmp.path()), nullptr));
    {
      midp::ReferenceCountedPointer<midp::String> docs(midp::File::getDocumentsFolder());
      std::filesystem::create_directories(gameStringUtf8(docs));
    }
    midp::ReferenceCountedPointer<AppEngine> e(new AppEngine());
    e->receivedNotification({{"challengeId", "c-17"}, {"alert", "Vessa dares you"}});
    e->receivedNotification({{"alert", "no id"}});
    ASSERT_EQ(e->getPendingChallengeCount(), 2);
    EXPECT_EQ(e->getPendingChallenges()[1].challengeId, "") << "an absent key reads as empty";
    ASSERT_TRUE(e->savePendingChallenges());
    e = nullptr;
    midp::ReferenceCountedPointer<AppEngine> again(new AppEngine());
    again->loadPendingChallenges();
    ASSERT_EQ(again->getPendingChallengeCount(), 2);
    EXPECT_EQ(again->getPendingChallenges()[0].alert, "Vessa dares you");
    EXPECT_FALSE(again->IsBrevonSessionValid());
    again->setBrevonSession("u1", new Brevon::Token("", ""));
    EXPECT_FALSE(again->IsBrevonSessionValid()) << "nobody signed in";
    port::online::saveAccount("t", "vessa");
    again->setBrevonSession("u1", new Brevon::Token("", ""));
    EXPECT_TRUE(again->IsBrevonSessionValid());
    again->setBrevonSession("", new Brevon::Token("", ""));
    EXPECT_FALSE(again->IsBrevonSessionValid()) << "no user id";

    // The session follows the program's own sign-in: in, another account, the same again (the
    // session kept), out.
    struct Step {
      const char* token;
      const char* user;
      bool valid;
      const char* id;
      bool kept;  // the session before stands
    } const steps[] = {{"t1", "vessa", true, "vessa", false}, {"t2", "bo", true, "bo", false},
                       {"t2", "bo", true, "bo", true},         {"t3", "", true, "player", false},
                       {"", "", false, "", false}};
    for (Step const& st : steps) {
      port::online::saveAccount(st.token, st.user);
      Brevon::Token* before = again->getBrevonToken();
      again->followOnlineAccount();
      EXPECT_EQ(again->IsBrevonSessionValid(), st.valid) << st.token;
      EXPECT_EQ(again->getUserId(), st.id) << st.token;
      EXPECT_EQ(again->getBrevonToken() == before, st.kept) << st.token;
    }
    // Another process's sign-in: the settings file replaced under this one's store.
    port::platform::settings::Store other(port::platform::settings::path());
    other.set("online_token", "t4");
    other.set("online_user", "cass");
    other.set("online_token_server", port::online::serverUrl());
    ASSERT_TRUE(other.save());
    again->followOnlineAccount();
    EXPECT_TRUE(again->IsBrevonSessionValid());
    EXPECT_EQ(again->getUserId(), "cass");
  });
}

TEST(Achievements, TheCountIsSetAtStartUpFromTheSaveOrTheGamesOwn) {
  EXPECT_ISOLATED([] {
    gamecopy::TempDir tmp;
    gamecopy::GameCopy copy;
    ASSERT_TRUE(port::files::openGame(copy.writeApp(tmp.path()), nullptr));
    {
      midp::ReferenceCountedPointer<AppEngine> e(new AppEngine());
      EXPECT_EQ(AppEngine::getAchievementData()->getAchievementNum(), AchievementData::DEFAULT_ACHIEVEMENT_COUNT);
      AppEngine::getAchievementData()->registerAchievementComplete(3);
      EXPECT_TRUE(AppEngine::getAchievementData()->isComplete(3)) << "a game unlock registers";
    }
    // A save of 5 achievements with 1 and 4 unlocked.
    std::string save(68 + 5, '\0');
    save[3] = 5;
    save[68 + 1] = 1;
    save[68 + 4] = 7;
    midp::ReferenceCountedPointer<midp::String> path(
        midp::File::getDocumentsFilename(newGameString("achievements_data")));
    std::filesystem::create_directories(std::filesystem::path(gameStringUtf8(path)).parent_path());
    {
      FILE* f = std::fopen(gameStringUtf8(path).c_str(), "wb");
      ASSERT_NE(f, nullptr);
      std::fwrite(save.data(), 1, save.size(), f);
      std::fclose(f);
    }
    {
      midp::ReferenceCountedPointer<AppEngine> e(new AppEngine());
      AchievementData* a = AppEngine::getAchievementData();
      EXPECT_EQ(a->getAchievementNum(), 5);
      EXPECT_EQ(a->getBadgeCount(), 2);
      EXPECT_TRUE(a->isComplete(1));
      EXPECT_TRUE(a->isComplete(4));
    }
    // Cut short: said, and read as no save.
    {
      FILE* f = std::fopen(gameStringUtf8(path).c_str(), "wb");
      std::fwrite(save.data(), 1, 70, f);
      std::fclose(f);
    }
    testing::internal::CaptureStderr();
    midp::ReferenceCountedPointer<AppEngine> e(new AppEngine());
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("сохранение ачивок повреждено"), std::string::npos) << log;
    EXPECT_EQ(AppEngine::getAchievementData()->getAchievementNum(), AchievementData::DEFAULT_ACHIEVEMENT_COUNT);
    EXPECT_EQ(AppEngine::getAchievementData()->getBadgeCount(), 0);
  });
}

TEST(Scenes, EveryScenesRecordIsNamedGameScene) {
  midp::ReferenceCountedPointer<AppEngine> e(new AppEngine());
  midp::ReferenceCountedPointer<Scene> scenes[] = {new SceneStartup(e), new SceneMenu(e, false),
                                                   new SceneGame(e)};
  for (auto& scene : scenes) {
    midp::ReferenceCountedPointer<midp::Class> cls(scene->getClass());
    midp::ReferenceCountedPointer<midp::String> name(cls->getName());
    EXPECT_EQ(gameStringUtf8(name), "game.Scene") << scene->getId();
  }
}

TEST(BadInput, APointerBeforeTheEngineExistsGoesNowhere) {
  EXPECT_EQ(AppEngine::getCanvas(), nullptr);
  midp::Runtime::getRuntime()->pointerPressed(10, 20, 0, 1);
  midp::Runtime::getRuntime()->pointerReleased(10, 20, 0);
  EXPECT_EQ(midp::Runtime::getRuntime()->getPointerStatus(0).state.load(), 0);
}

// The text box is made on the main thread, so the entry runs on a game thread while this one
// serves the main-thread queue.
TEST(BadInput, AnInputStringThatIsCancelledAnswersNullAndGoesBack) {
  midp::ReferenceCountedPointer<midp::DisplayIPhone> display(new midp::DisplayIPhone(768, 1024, nullptr));
  midp::ReferenceCountedPointer<PellickApp> app(new PellickApp());
  app->setDisplay(display);
  midp::ReferenceCountedPointer<AppEngine> screen(new AppEngine());
  display->setCurrent(screen);
  for (int confirm = 0; confirm < 2; ++confirm) {
    std::atomic<bool> done{false};
    std::string answer = "<unset>";
    std::thread game([&] {
      midp::ReferenceCountedPointer<midp::String> s(app->getInputString(newGameString("Name?"), 12));
      answer = s ? gameStringUtf8(s) : "<null>";
      done = true;
    });
    midp::TextBox* box = nullptr;
    ASSERT_TRUE(testsupport::waitUntil([&] {
      port::objc::runMainThreadQueue();
      box = dynamic_cast<midp::TextBox*>(display->getCurrent());
      return box != nullptr;
    }));
    EXPECT_EQ(gameStringUtf8(box->getTitle()), "Name?");
    EXPECT_EQ(box->getMaxSize(), 12);
    if (confirm) {
      box->setString(newGameString("Vessa"));
    } else {
      app->cancelInput();
    }
    EXPECT_TRUE(testsupport::waitUntil([&] {
      port::objc::runMainThreadQueue();
      return done.load();
    }));
    game.join();
    EXPECT_EQ(answer, confirm ? "Vessa" : "<null>");
    EXPECT_EQ(display->getCurrent(), static_cast<midp::Displayable*>(screen.operator->()));
  }
  port::objc::runMainThreadQueue();
  display->setCurrent(nullptr);
  port::objc::runMainThreadQueue();
}

// Termination comes on the main thread while a frame of the game thread waits for work it posted
// there: the wait for the thread keeps serving that work, so the thread stops at once.
TEST(BadInput, DestroyingTheApplicationServesTheMainThreadItsFrameWaitsFor) {
  static std::atomic<int> s_posted{0};
  DesktopHooks desktop;
  DiagnosticsHooks diagnostics;
  desktop.frameTimerRate = [] { return 0; };
  diagnostics.perfFrame = [](double) { port::objc::onMainThread([] { s_posted.fetch_add(1); }, true); };
  resetGameHooks();
  registerGameHooks(desktop);
  registerGameHooks(diagnostics);
  midp::ReferenceCountedPointer<midp::DisplayIPhone> display(new midp::DisplayIPhone(768, 1024, nullptr));
  midp::ReferenceCountedPointer<PellickApp> app(new PellickApp());
  app->setDisplay(display);
  app->startApp();
  ASSERT_TRUE(testsupport::waitUntil([&] {
    port::objc::runMainThreadQueue();
    return s_posted.load() >= 3;
  }));
  testing::internal::CaptureStderr();
  app->destroyApp(true);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.find("ostrel: игровой поток не остановился"), std::string::npos) << log;
  EXPECT_EQ(app->getThread(), nullptr);
  resetGameHooks();
  port::objc::runMainThreadQueue();
}

// Quitting while the game thread waits for a line: the entry ends without one, so the thread can
// stop and shutdown does not hang.
TEST(BadInput, AnInputStringEndsWhenTheApplicationIsDestroyed) {
  midp::ReferenceCountedPointer<midp::DisplayIPhone> display(new midp::DisplayIPhone(768, 1024, nullptr));
  midp::ReferenceCountedPointer<PellickApp> app(new PellickApp());
  app->setDisplay(display);
  std::atomic<bool> done{false};
  std::thread game([&] {
    midp::ReferenceCountedPointer<midp::String> s(app->getInputString(newGameString("Name?"), 12));
    EXPECT_FALSE(s);
    done = true;
  });
  EXPECT_TRUE(testsupport::waitUntil([&] {
    port::objc::runMainThreadQueue();
    return dynamic_cast<midp::TextBox*>(display->getCurrent()) != nullptr;
  }));
  app->destroyApp(true);
  EXPECT_TRUE(testsupport::waitUntil([&] {
    port::objc::runMainThreadQueue();
    return done.load();
  })) << "the entry still waits";
  if (!done) app->cancelInput();  // so that the thread can be joined either way
  game.join();
  port::objc::runMainThreadQueue();
  display->setCurrent(nullptr);
  port::objc::runMainThreadQueue();
}

}  // namespace

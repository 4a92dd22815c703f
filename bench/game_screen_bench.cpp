// GameScreen::render over the synthetic copy's HUD and pause quads, drawn by the GL ES 2.0 Graphics
// into an offscreen Mesa framebuffer: one full view against the two halves of a split screen. The
// quads_created counter is the quad table's growth per frame (the HUD only shows and hides quads).
#include <benchmark/benchmark.h>

#include <memory>

#include "support/glwindow/GLContext.h"

#include "apple/files/Files.h"
#include "apple/uikittext/RuntimeFonts.h"
#include "game/AppEngine.h"
#include "game/GameScreen.h"
#include "game/Scene.h"
#include "runtime/display/Display.h"
#include "runtime/display/Graphics.h"
#include "scene3d/Group.h"
#include "support/gamecopy/EngineData.h"
#include "support/gamecopy/GameData.h"
#include "support/gamecopy/GameScreenData.h"
#include "support/gamecopy/PlayerFolder.h"
#include "support/gamewindow/CalibratedFrame.h"

namespace {

struct Rig {
  testsupport::CalibratedFrame frame;
  gamecopy::TempDir tmp;
  midp::ReferenceCountedPointer<AppEngine> engine;
  bool ok = false;

  Rig() {
    if (!frame.openGL()) return;
    gamecopy::GameCopy copy = gamecopy::gameScreenCopy();
    ::setenv("OSTREL_LANG", "en", 1);
    if (!port::files::openGame(copy.writeApp(tmp.path()), nullptr)) return;
    port::uikit::registerRuntimeFonts();
    engine = new AppEngine();
    engine->getTextManager()->loadStrings();
    engine->getTextManager()->loadFonts();
    if (!engine->getQuadManager()->loadData()) return;
    engine->changeScene(Scene::SCENE_GAME);
    engine->runLoop(16);
    ok = engine->getSceneGame() != nullptr;
  }
  midp::Graphics* g() { return frame.display->getGraphics(); }
};

Rig& rig() {
  static Rig* r = new Rig();
  return *r;
}

struct Screen {
  midp::ReferenceCountedPointer<GameObjectPlayer> player;
  midp::ReferenceCountedPointer<m3g::World> world;
  midp::ReferenceCountedPointer<GameScreen> screen;
  Screen(GameScreen::ScreenType type, int index)
      : player(new GameObjectPlayer(index)), world(new m3g::World()),
        screen(new GameScreen(rig().engine->getSceneGame(), type, world)) {
    screen->setPlayerObject(player);
    screen->getGameCamera()->startSmoothTracking(player, false);
    screen->updateCamera(0);
    screen->incNumCollectablesCollected();  // the bag counter shows
  }
};

void renderScreens(benchmark::State& state, bool split) {
  Rig& r = rig();
  if (!r.ok) {
    state.SkipWithError("no GL context or engine");
    return;
  }
  std::unique_ptr<Screen> a, b;
  if (split) {
    a = std::make_unique<Screen>(GameScreen::TYPE_UPPER, 0);
    b = std::make_unique<Screen>(GameScreen::TYPE_LOWER, 1);
  } else {
    a = std::make_unique<Screen>(GameScreen::TYPE_FULL, 0);
  }
  QuadManager* q = r.engine->getQuadManager();
  const int before = q->getMeshCount();
  for (auto _ : state) {
    a->screen->render(r.g());
    if (b) {
      b->screen->setupLocatorQuadForRender(a->player);
      b->screen->render(r.g());
    }
  }
  static auto finish = testgl::driverFn<PFNGLFINISHPROC>("glFinish");
  finish();
  state.counters["quads_created"] = static_cast<double>(q->getMeshCount() - before);
}

void BM_GameScreenRenderOne(benchmark::State& state) { renderScreens(state, false); }
BENCHMARK(BM_GameScreenRenderOne);

void BM_GameScreenRenderSplit(benchmark::State& state) { renderScreens(state, true); }
BENCHMARK(BM_GameScreenRenderSplit);

}  // namespace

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
#include "gfx/glstate/GLES.h"
#include "runtime/display/Display.h"
#include "runtime/display/Graphics.h"
#include "runtime/display/HostView.h"
#include "scene3d/Group.h"
#include "scene3d/ShaderSupport.h"
#include "support/gamecopy/EngineData.h"
#include "support/gamecopy/GameData.h"
#include "support/gamecopy/GameScreenData.h"
#include "support/gamecopy/PlayerFolder.h"

namespace {

class Host : public midp::HostView {
 public:
  int getGLESMajorVersion() override { return 2; }
  int getGLESMinorVersion() override { return 0; }
  midp::GLES* getGL() override { return gl; }
  void draw() override {}
  midp::GLES* gl = nullptr;
};

class Canvas : public midp::Canvas {
 public:
  void paint(midp::Graphics*) override {}
};

struct Rig {
  testgl::Context ctx;
  std::unique_ptr<midp::GLES> gl;
  Host host;
  midp::DisplayIPhone* display = nullptr;
  gamecopy::TempDir tmp;
  midp::ReferenceCountedPointer<AppEngine> engine;
  bool ok = false;

  Rig() {
    if (!ctx.open(3, 0)) return;
    gl.reset(midp::GLES::InstanceCachedGLES20());
    host.gl = gl.get();
    midp::OpenGLESManager::setGLES(gl.get());
    m3g::OpenGLES20ShaderSupport::getInstance()->getStockShader(4);
    m3g::OpenGLES20ShaderSupport::getInstance()->getStockShader(5);
    display = new midp::DisplayIPhone(768, 1024, &host);
    midp::INCREF(display);
    display->setOrientation(2);
    display->setCurrent(new Canvas());
    unsigned fbo = 0, rb = 0;
    gl->glGenFramebuffers(1, &fbo);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, static_cast<int>(fbo));
    gl->glGenRenderbuffers(1, &rb);
    gl->glBindRenderbuffer(GL_RENDERBUFFER, static_cast<int>(rb));
    gl->glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, 768, 1024);
    gl->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, static_cast<int>(rb));
    gamecopy::GameCopy copy;
    gamecopy::addGameData(copy);
    gamecopy::addGameScreenData(copy);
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
  midp::Graphics* g() { return display->getGraphics(); }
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

// The game as the program runs it, on a real window: the shell's host view and the runtime's
// display, the runtime's launch and activation starting the application and its game thread, taps
// through the runtime, and a screenshot of every scene and game state.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "apple/files/Files.h"
#include "apple/objc/MainThread.h"
#include "apple/uikittext/RuntimeFonts.h"
#include "game/AppEngine.h"
#include "game/GameHooks.h"
#include "game/PellickApp.h"
#include "game/Scene.h"
#include "game/ui/Controls.h"
#include "game/ui/WindowStore.h"
#include "gfx/glstate/GLES.h"
#include "platform/geometry/Geometry.h"
#include "platform/hostview/HostView.h"
#include "platform/present/Present.h"
#include "platform/screenshot/Screenshot.h"
#include "platform/window/Window.h"
#include "runtime/app/Runtime.h"
#include "runtime/display/Display.h"
#include "runtime/display/Font.h"
#include "scene3d/Graphics3D.h"
#include "support/gamecopy/GameData.h"
#include "support/gamecopy/GameScreenData.h"
#include "support/shot/Shot.h"
#include "support/wait/WaitUntil.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::atomic<bool> g_finish{false};
std::atomic<bool> g_openChapters{false};  // taken on the game thread: the menu opens story chapters
// The game's time step per frame, through the capture clock: the test stops game time while it
// photographs a state that lasts only so long, however slowly frames come.
std::atomic<int> g_dt{16};
std::atomic<midp::Graphics*> g_focusDrawnOn{nullptr};
std::atomic<int> g_focusDraws{0};

using testsupport::Shot;

class GameProgram : public testing::Test {
 protected:
  void SetUp() override {
    // The driver stays loaded after SDL lets go of it, so that what it still holds is named.
    for (const char* lib :
         {"libEGL.so.1", "libGLESv2.so.2", "libEGL_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
      ::dlopen(lib, RTLD_NOW | RTLD_NODELETE);
    if (!::getenv("DISPLAY")) ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ::setenv("OSTREL_DATA", (tmp_.path() + "/data").c_str(), 1);
    ::setenv("OSTREL_LANG", "en", 1);
    ::setenv("OSTREL_WINDOW_SIZE", "1024x768", 1);
    const char* shots = ::getenv("OSTREL_SHOT_DIR");
    shotDir_ = shots && *shots ? shots : tmp_.path() + "/shots";
    fs::create_directories(shotDir_);

    gamecopy::GameCopy copy;
    gamecopy::addGameData(copy);
    gamecopy::addGameScreenData(copy);
    copy.addFile("res/levels.bin", gamecopy::chapterLevels());
    // One loading page: a centred title and a text under it (string indexes 0 and 2 of the page
    // lookup: 2267 and 2268).
    std::vector<std::string> pool = gamecopy::gameScreenStrings();
    pool[2267 - 2048] = "Rooftops at dawn";
    pool[2268 - 2048] = "Run, jump and keep the bags you find on the way.";
    copy.addFile("res/strings/en.lproj/text1.bin", gamecopy::stringPool(pool));
    gamecopy::DataWriter page;
    page.i32(1).u8(1).i32(2);
    page.u8(0).u16(0).u16(0).u16(0).u16(2 | 8).i32(1).i32(2).i32(3).i32(4);
    page.u8(0).u16(2).u16(0).u16(2).u16(1 | 8).i32(0).i32(0).i32(0).i32(0);
    copy.addFile("res/" + gamecopy::resourceName(201), page.bytes);
    ASSERT_TRUE(port::files::openGame(copy.writeApp(tmp_.path()), nullptr));

    ASSERT_TRUE(port::platform::createWindow("Corvanta"));
    port::platform::setFrameGeometry({0, 1.0f});
    ASSERT_TRUE(port::platform::createFramebuffer(port::platform::FramebufferOptions{}));

    // What start-up does: the host view on GL ES 2.0, the display on it, the hooks the game needs.
    port::platform::HostViewRecord* v = port::platform::view();
    v->view.major = 2;
    v->view.minor = 0;
    v->view.gles = midp::GLES::InstanceCachedGLES20();
    midp::OpenGLESManager::setGLES(v->view.gles);
    v->view.gles->glBindFramebuffer(0x8D40 /* GL_FRAMEBUFFER */,
                                    static_cast<int>(port::platform::framebuffer()));
    v->view.gles->glViewport(0, 0, port::platform::framebufferPixelWidth(),
                             port::platform::framebufferPixelHeight());
    port::uikit::registerRuntimeFonts();
    m3g::Graphics3D::getInstance();  // links the engine that provides the 2D layer's stock programs
    display_ = new midp::DisplayIPhone(768, 1024, &v->view);
    midp::INCREF(display_);
    v->display = display_;
    midp::setApplicationFactory(&implementation_getMIDlet);

    DesktopHooks desktop;
    ScriptHooks script;
    PlayerLevelHooks playerLevel;
    CaptureHooks capture;
    MenuFocusHooks menuFocus;
    desktop.inBackground = port::platform::inBackground;
    desktop.releaseContext = port::platform::releaseContext;
    desktop.presentSplash = port::platform::presentSplash;
    desktop.presentCount = port::platform::presentCount;
    script.takeScriptFinish = [] { return g_finish.exchange(false); };
    playerLevel.playerLevelFrame = [] {
      if (!g_openChapters.exchange(false)) return;
      if (SceneMenu* menu = AppEngine::getCanvas()->getSceneMenu())
        menu->stateTransition(SceneMenu::MENU_STATE_CHAPTERS_STORY);
    };
    desktop.captureActive = [] { return true; };
    capture.captureFrameBegin = [] { return g_dt.load(); };
    menuFocus.menuFocusDraw = [](midp::Graphics* g) {
      g_focusDrawnOn = g;
      ++g_focusDraws;
    };
    resetGameHooks();
    registerGameHooks(desktop);
    registerGameHooks(script);
    registerGameHooks(playerLevel);
    registerGameHooks(capture);
    registerGameHooks(menuFocus);
  }

  void TearDown() override {
    auto* rt = static_cast<midp::RuntimeIPhone*>(midp::Runtime::getRuntime());
    rt->applicationWillTerminate(nullptr);
    port::objc::runMainThreadQueue();
    port::platform::acquireContext();
    port::platform::view()->display = nullptr;
    midp::DECREF(display_);
    resetGameHooks();
    midp::setUIFontCalls(nullptr);
    port::platform::destroyWindow();
  }

  // Serves the main thread (events and its queue) until the condition holds (the shared bounded wait).
  bool serveUntil(std::function<bool()> const& done) {
    return testsupport::waitUntil([&] {
      if (done()) return true;
      SDL_PumpEvents();
      port::objc::runMainThreadQueue();
      return done();
    });
  }

  // A screenshot of the whole window from the next frame.
  Shot shoot(std::string const& name) {
    const std::string path = shotDir_ + "/" + name + ".png";
    fs::remove(path);
    port::platform::requestScreenshot(path);
    EXPECT_TRUE(serveUntil([&] { return !port::platform::shotPending() && fs::exists(path); })) << name;
    return testsupport::loadShot(path);
  }

  // The runtime's pointer calls, as the shell's input makes them on the main thread.
  static void tap(int x, int y) {
    midp::Runtime::getRuntime()->pointerPressed(x, y, 0, 1);
    midp::Runtime::getRuntime()->pointerReleased(x, y, 0);
  }

  gamecopy::TempDir tmp_;
  std::string shotDir_;
  midp::DisplayIPhone* display_ = nullptr;
};

// The window shows the landscape canvas: the middle of the window is the middle of the frame. The
// world is read at a point of the canvas where nothing 2D is drawn.
void expectWorld(Shot const& s, int rgb, const char* what, int x = 512, int y = 384) {
  ASSERT_GT(s.w, 0) << what;
  const unsigned char* p = s.pixel(x * s.w / 1024, y * s.h / 768);
  EXPECT_NEAR(p[0], (rgb >> 16) & 255, 3) << what;
  EXPECT_NEAR(p[1], (rgb >> 8) & 255, 3) << what;
  EXPECT_NEAR(p[2], rgb & 255, 3) << what;
}

// Dark pixels in a rectangle of the canvas, on a shot of the window.
int inkIn(Shot const& s, int x, int y, int w, int h) {
  int n = 0;
  for (int j = y; j < y + h; ++j)
    for (int i = x; i < x + w; ++i) {
      const unsigned char* p = s.pixel(i * s.w / 1024, j * s.h / 768);
      n += p[0] + p[1] + p[2] < 3 * 0x70;
    }
  return n;
}

// Each ribbon of the menu stands on the canvas with its button at its foot, and the button carries
// the ribbon's title in capitals in the idle ribbons' font, centred on it: the text's ink lands in
// its box, and the rest of the button is bare.
void expectRibbonTexts(Shot const& s, AppEngine* e, std::vector<std::string> const& titles) {
  ASSERT_GT(s.w, 0);
  CachedStringRenderer& text = e->getTextManager()->getRenderer();
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(titles[static_cast<size_t>(i)]);
    const CachedStringRenderer::Entry* t = text.find(titles[static_cast<size_t>(i)], 8);
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->image, nullptr);
    const int left = gamecopy::ribbonButtonX(i), top = gamecopy::RIBBON_BUTTON_TOP;
    int x = left + gamecopy::RIBBON_BUTTON_W / 2 - 3, y = top + gamecopy::RIBBON_BUTTON_H / 2 - 1;
    CachedStringRenderer::anchorOffset(18, t->width, t->height, t->baseline, x, y);
    EXPECT_GT(inkIn(s, x, y, t->width, t->height), 20);
    EXPECT_EQ(inkIn(s, left + 2, top + 2, x - left - 3, gamecopy::RIBBON_BUTTON_H - 4), 0) << "left of the text";
    EXPECT_EQ(inkIn(s, x + t->width + 1, top + 2, left + gamecopy::RIBBON_BUTTON_W - x - t->width - 3,
                    gamecopy::RIBBON_BUTTON_H - 4),
              0)
        << "right of the text";
    // The button's own colour beside the text.
    const unsigned char* p = s.pixel((left + 6) * s.w / 1024, (top + 6) * s.h / 768);
    EXPECT_NEAR(p[0], (gamecopy::RIBBON_COLOURS[i] >> 16) & 255, 3);
    EXPECT_NEAR(p[2], gamecopy::RIBBON_COLOURS[i] & 255, 3);
  }
}

// The middle of ribbon i's button.
int ribbonX(int i) { return gamecopy::ribbonButtonX(i) + gamecopy::RIBBON_BUTTON_W / 2; }
constexpr int kRibbonY = gamecopy::RIBBON_BUTTON_TOP + 10;

TEST_F(GameProgram, StartUpMenuAndALevelOnTheRealWindow) {
  EXPECT_EQ(AppEngine::getCanvas(), nullptr);
  tap(100, 100);  // before the engine exists: nobody to receive it

  auto* rt = static_cast<midp::RuntimeIPhone*>(midp::Runtime::getRuntime());
  rt->applicationDidFinishLaunching(nullptr);
  rt->applicationDidBecomeActive(nullptr);
  port::platform::releaseContext();  // start-up hands the context to the game thread
  auto* app = dynamic_cast<PellickApp*>(rt->getCurrentMIDlet());
  ASSERT_NE(app, nullptr);
  ASSERT_NE(AppEngine::getCanvas(), nullptr);
  AppEngine* e = AppEngine::getCanvas();
  EXPECT_EQ(display_->getCurrent(), static_cast<midp::Displayable*>(e));

  shoot("1-startup");
  ASSERT_TRUE(serveUntil([&] { return e->getSceneId() == Scene::SCENE_MENU && e->isFadeFinished(); }));
  const Shot menu = shoot("2-menu");
  expectWorld(menu, 0x1E3C78, "menu", 230, 384);  // between the ribbons
  const std::vector<std::string> titles = {gamecopy::menuStrings("en")[0], "OPTIONS", "EXTRAS", "MORE"};
  expectRibbonTexts(menu, e, titles);

  tap(ribbonX(0), kRibbonY);  // the scene's own ribbon: itself the choice that starts the game
  ASSERT_TRUE(serveUntil([&] {
    // The scene itself only once its id says it is in place.
    SceneGame* g = e->getSceneId() == Scene::SCENE_GAME ? e->getSceneGame() : nullptr;
    return g && g->isLevelReady() && e->isFadeFinished();
  }));
  // The chapter's loading page (256 wide, a short one: in the middle) over the loading colour.
  const Shot loading = shoot("3-game-loading");
  expectWorld(loading, 0x202020, "loading", 200, 384);
  // Its black texts on the loading colour: pixels away from that colour.
  auto texts = [&](int x0, int y0, int w, int h) {
    int n = 0;
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) {
        const unsigned char* p = loading.pixel(x * loading.w / 1024, y * loading.h / 768);
        n += std::abs(p[0] - 0x20) + std::abs(p[1] - 0x20) + std::abs(p[2] - 0x20) > 24;
      }
    return n;
  };
  EXPECT_GT(texts(384, 128, 256, 512), 200) << "the page's texts";
  EXPECT_EQ(texts(100, 128, 256, 512), 0) << "nothing beside the page";
  SceneGame* game = e->getSceneGame();

  tap(500, 400);
  ASSERT_TRUE(
      serveUntil([&] { return game->getState() == SceneGame::STATE_CAMERA_FLYOVER && e->isFadeFinished(); }));
  g_dt = 0;
  expectWorld(shoot("4-game-flyover"), 0x2E6E9E, "fly-over");
  g_dt = 16;
  ASSERT_TRUE(serveUntil([&] { return game->getState() == SceneGame::STATE_COUNTDOWN; }));
  g_dt = 0;
  expectWorld(shoot("5-game-countdown"), 0x9E7A2E, "countdown");
  g_dt = 16;
  ASSERT_TRUE(serveUntil([&] { return game->getState() == SceneGame::STATE_RUN; }));
  expectWorld(shoot("6-game-run"), 0x3A8E3A, "run");

  // Deactivation pauses the application, and with it the running level; activation resumes it
  // on the same game thread.
  midp::Thread* thread = app->getThread();
  rt->applicationWillResignActive(nullptr);
  EXPECT_TRUE(e->isPaused());
  ASSERT_TRUE(serveUntil([&] { return game->getState() == SceneGame::STATE_PAUSE; }));
  rt->applicationDidBecomeActive(nullptr);
  EXPECT_FALSE(e->isPaused());
  EXPECT_EQ(app->getThread(), thread);
  const uint64_t presents = port::platform::presentCount();
  ASSERT_TRUE(serveUntil([&] { return port::platform::presentCount() > presents + 5; }));
  GameScreen* screen = game->getGameScreen(0);
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->getState(), GameScreen::STATE_PAUSE_MENU);
  tap(500, 400);  // not a ribbon
  ASSERT_TRUE(serveUntil([&] { return port::platform::presentCount() > presents + 10; }));
  EXPECT_EQ(game->getState(), SceneGame::STATE_PAUSE);
  tap(ribbonX(0), kRibbonY);  // resume
  ASSERT_TRUE(serveUntil([&] { return game->getState() == SceneGame::STATE_RUN; }));
  EXPECT_EQ(screen->getState(), GameScreen::STATE_RUNNING);

  tap(1000, 40);  // the pause button
  ASSERT_TRUE(serveUntil([&] { return game->getState() == SceneGame::STATE_PAUSE; }));
  const Shot paused = shoot("7-game-pause");
  expectWorld(paused, 0xBDBDC3, "pause");  // the pause colour under the 0x99FFFFFF dim
  expectRibbonTexts(paused, e, {"RESUME", "RESTART", "QUIT", "OPTIONS"});

  // The panels of the pause menu: the options ribbon's sound panel and help text, and the quit
  // question answered no; each closes back to the menu by its button at the bottom right.
  auto frames = [&](int n) {
    const uint64_t at = port::platform::presentCount();
    return serveUntil([&] { return port::platform::presentCount() > at + static_cast<uint64_t>(n); });
  };
  auto screenIn = [&](GameScreen::ScreenState st) { return serveUntil([&] { return screen->getState() == st; }); };
  const int closeX = 1024 - 30 - 20, closeY = 768 - 30 - 20;
  struct Panel {
    const char* shot;
    int ribbon, item;
    GameScreen::ScreenState state;
  };
  const Panel panels[] = {{"7a-sound", 3, 0, GameScreen::STATE_SOUND_SETTINGS},
                          {"7b-help", 3, 2, GameScreen::STATE_HELP},
                          {"7c-quit-question", 2, -1, GameScreen::STATE_CONFIRM_QUIT}};
  for (Panel const& p : panels) {
    SCOPED_TRACE(p.shot);
    tap(ribbonX(p.ribbon), kRibbonY);
    if (p.item >= 0) {
      ASSERT_TRUE(frames(30));  // the ribbon unrolls
      tap(ribbonX(p.ribbon), 768 - 180 - 90 * p.item);
    }
    ASSERT_TRUE(screenIn(p.state));
    const Shot panel = shoot(p.shot);
    // The dimmed level behind the panel, and the panel's button face at the bottom right.
    const unsigned char* dim = panel.pixel(20 * panel.w / 1024, 20 * panel.h / 768);
    EXPECT_GT(dim[0], 0x5A + 40) << "the white veil lightens the level";
    const unsigned char* face = panel.pixel(closeX * panel.w / 1024, (closeY + 15) * panel.h / 768);
    EXPECT_NEAR(face[2], gamecopy::BUTTON_FACE & 255, 3);
    tap(closeX, closeY);  // close, or no
    ASSERT_TRUE(screenIn(GameScreen::STATE_PAUSE_MENU));
  }
  EXPECT_EQ(game->getState(), SceneGame::STATE_PAUSE);
  tap(ribbonX(0), kRibbonY);
  ASSERT_TRUE(serveUntil([&] { return game->getState() == SceneGame::STATE_RUN; }));

  g_finish = true;  // the scripted finish completes the running level
  ASSERT_TRUE(serveUntil([&] { return game->getState() == SceneGame::STATE_LEVEL_COMPLETE_RESULTS; }));
  ASSERT_TRUE(serveUntil([&] { return e->getWindowStore()->getWindowCount() == 1; }));
  const Shot prompt = shoot("8-game-complete");
  expectWorld(prompt, 0xC8A040, "level complete", 500, 400);
  // The story prompt: no again button, the menu and next buttons along the bottom right.
  const UI::MajorButton probe(2068);
  const int row = 768 - probe.getHeight() - 40, menuX = 1024 - 2 * probe.getWidth() - 76;
  EXPECT_GT(inkIn(prompt, 40, 40, 400, 80), 20) << "the heading and the chapter's title";
  EXPECT_EQ(inkIn(prompt, 60, row, probe.getWidth(), probe.getHeight()), 0) << "no again button";
  const unsigned char* face = prompt.pixel((menuX + 4) * prompt.w / 1024, (row + 15) * prompt.h / 768);
  EXPECT_NEAR(face[2], gamecopy::BUTTON_FACE & 255, 3) << "the menu button";
  tap(menuX + probe.getWidth() / 2, row + probe.getHeight() / 2);
  ASSERT_TRUE(serveUntil([&] { return e->getSceneId() == Scene::SCENE_MENU && e->isFadeFinished(); }));
  const Shot again = shoot("9-menu-again");
  expectWorld(again, 0x1E3C78, "menu again", 230, 384);
  expectRibbonTexts(again, e, titles);

  // Story chapter select over the menu: the chapters reached so far (the first two).
  g_openChapters = true;
  ASSERT_TRUE(serveUntil([&] { return e->getWindowStore()->getWindowCount() == 1; }));
  const Shot chapters = shoot("10-chapter-select");
  EXPECT_GT(inkIn(chapters, 150, 134, 724, 160), 20) << "the chapter's name on the slider";

  // Every painted frame ends with the menu focus, on the display's own surface.
  EXPECT_GT(g_focusDraws.load(), 60);
  EXPECT_EQ(g_focusDrawnOn.load(), display_->getGraphics());

  // The frame rate comes from the presents the shell counted.
  ASSERT_TRUE(serveUntil([&] { return app->getThread()->getFramesPerSecond() > 0; }));
  EXPECT_GT(port::platform::presentCount(), 60u);
}

}  // namespace

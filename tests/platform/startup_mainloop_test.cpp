// The main loop's pass and event handler on a real window, each case in a child process (the
// window, the runtime and the quit flag are process-wide).
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "apple/objc/MainThread.h"
#include "platform/process/SdlStart.h"
#include "game/GameHooks.h"
#include "platform/capture/Capture.h"
#include "platform/devices/Tilt.h"
#include "platform/settings/Settings.h"
#include "platform/hostview/HostView.h"
#include "platform/startup/Startup.h"
#include "platform/video/VideoSettings.h"
#include "platform/window/Window.h"
#include "platform/window/WindowModes.h"
#include "runtime/app/Runtime.h"
#include "runtime/display/Accelerometer.h"
#include "runtime/display/TextField.h"
#include "support/fakegame/FakeGame.h"
#include "support/gamecopy/GameCopy.h"
#include "support/child/RunIsolated.h"
#include "support/wait/WaitUntil.h"

namespace text_field_state {
extern std::atomic<UITextField*> s_active;
}

namespace {

using port::platform::EventRoute;
using port::platform::routeEvent;

SDL_Event key(SDL_Keycode sym, bool repeat = false, Uint16 mod = KMOD_NONE) {
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = sym;
  e.key.keysym.mod = mod;
  e.key.repeat = repeat ? 1 : 0;
  return e;
}

SDL_Event ofType(Uint32 type) {
  SDL_Event e;
  SDL_zero(e);
  e.type = type;
  return e;
}

SDL_Event windowEvent(Uint8 what) {
  SDL_Event e = ofType(SDL_WINDOWEVENT);
  e.window.event = what;
  return e;
}

TEST(MainLoopRoute, EachEventGoesWhereItBelongs) {
  struct Case {
    const char* name;
    SDL_Event event;
    bool splash;
    EventRoute route;
  } cases[] = {
      {"F12", key(SDLK_F12), false, EventRoute::screenshot},
      {"F12 held", key(SDLK_F12, true), false, EventRoute::swallowed},
      {"F11", key(SDLK_F11), false, EventRoute::fullscreen},
      {"F11 held", key(SDLK_F11, true), false, EventRoute::swallowed},
      {"Alt+Return", key(SDLK_RETURN, false, KMOD_LALT), false, EventRoute::fullscreen},
      {"right Alt+Return held", key(SDLK_RETURN, true, KMOD_RALT), false, EventRoute::swallowed},
      {"Return", key(SDLK_RETURN), false, EventRoute::input},
      {"Ctrl+Return", key(SDLK_RETURN, false, KMOD_LCTRL), false, EventRoute::input},
      {"a letter", key(SDLK_a), false, EventRoute::input},
      {"focus lost", windowEvent(SDL_WINDOWEVENT_FOCUS_LOST), false, EventRoute::focusLost},
      {"minimised", windowEvent(SDL_WINDOWEVENT_MINIMIZED), false, EventRoute::focusLost},
      {"focus gained", windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED), false, EventRoute::focusGained},
      {"restored", windowEvent(SDL_WINDOWEVENT_RESTORED), false, EventRoute::focusGained},
      {"resized", windowEvent(SDL_WINDOWEVENT_RESIZED), false, EventRoute::swallowed},
      {"resized during the splash", windowEvent(SDL_WINDOWEVENT_RESIZED), true, EventRoute::swallowed},
      {"quit", ofType(SDL_QUIT), false, EventRoute::quit},
      {"quit during the splash", ofType(SDL_QUIT), true, EventRoute::quit},
      {"mouse press", ofType(SDL_MOUSEBUTTONDOWN), false, EventRoute::input},
      // The splash: presses end it and go no further; a pad plugged in or out is still noticed.
      {"key during the splash", key(SDLK_a), true, EventRoute::skipSplash},
      {"F12 during the splash", key(SDLK_F12), true, EventRoute::screenshot},
      {"mouse press during the splash", ofType(SDL_MOUSEBUTTONDOWN), true, EventRoute::skipSplash},
      {"pad button during the splash", ofType(SDL_CONTROLLERBUTTONDOWN), true, EventRoute::skipSplash},
      {"finger during the splash", ofType(SDL_FINGERDOWN), true, EventRoute::skipSplash},
      {"pad added during the splash", ofType(SDL_CONTROLLERDEVICEADDED), true, EventRoute::input},
      {"pad removed during the splash", ofType(SDL_CONTROLLERDEVICEREMOVED), true, EventRoute::input},
      {"mouse release during the splash", ofType(SDL_MOUSEBUTTONUP), true, EventRoute::dropped},
      {"key release during the splash", ofType(SDL_KEYUP), true, EventRoute::dropped},
      {"motion during the splash", ofType(SDL_MOUSEMOTION), true, EventRoute::dropped},
      {"wake event during the splash", ofType(SDL_USEREVENT), true, EventRoute::dropped},
  };
  for (const Case& c : cases) EXPECT_EQ(routeEvent(c.event, c.splash), c.route) << c.name;
}

TEST(MainLoopWait, IsTheNextTimerWhenSoonerThanTheInputPoll) {
  struct Case {
    int64_t timer;
    int poll;
    int wait;
  } cases[] = {{-1, 33, 33}, {0, 33, 1},   {1, 33, 1},    {12, 33, 12},
               {32, 33, 32}, {33, 33, 33}, {500, 16, 16}, {-1, 16, 16}};
  for (const Case& c : cases) EXPECT_EQ(port::platform::mainLoopWait(c.timer, c.poll), c.wait) << c.timer;
}

TEST(MainLoopScreenshot, FolderFollowsHomeAndPictures) {
  gamecopy::TempDir tmp;
  EXPECT_ISOLATED([&] {
    char buffer[4096];
    ::unsetenv("HOME");
    EXPECT_STREQ(port::platform::screenshotFolder(buffer, sizeof buffer), "./Corvanta");
    ::setenv("HOME", tmp.path().c_str(), 1);
    EXPECT_EQ(std::string(port::platform::screenshotFolder(buffer, sizeof buffer)), tmp / "Corvanta");
    gamecopy::makeDirs(tmp / "Pictures");
    EXPECT_EQ(std::string(port::platform::screenshotFolder(buffer, sizeof buffer)),
              tmp / "Pictures/Corvanta");
  });
}

TEST(QuitHooks, OneQuitEventForTheLifeOfTheProcess) {
  EXPECT_ISOLATED([] {
    ASSERT_EQ(port::platform::startSdl(SDL_INIT_EVENTS), 0);
    port::platform::registerStartupHooks();
    ostrel_quit_game();
    ostrel_quit_game();
    ostrel_back_to_launcher();
    SDL_PumpEvents();
    EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT), 1);
    SDL_Quit();
  });
}

bool hasX() { return std::getenv("DISPLAY") && *std::getenv("DISPLAY"); }

// A child with the game window, the runtime told the application launched and became active.
class Started : public testing::Test {
 protected:
  void SetUp() override {
    if (!hasX()) GTEST_SKIP() << "needs the X server of test.sh";
  }
  // Runs body in a child that has the window; the child ends itself when it hangs.
  void inWindow(const std::function<void()>& body) {
    EXPECT_ISOLATED([&] {
      ::alarm(120);
      ::setenv("HOME", (tmp_ / "home").c_str(), 1);
      ::setenv("OSTREL_DATA", (tmp_ / "data").c_str(), 1);
      ::setenv("OSTREL_WINDOW_SIZE", "320x240", 1);
      ::unsetenv("OSTREL_SHOT");
      gamecopy::makeDirs(tmp_ / "home/Pictures");
      ASSERT_TRUE(port::platform::createWindow("Corvanta"));
      fakegame::install();
      auto* rt = static_cast<midp::RuntimeIPhone*>(midp::Runtime::getRuntime());
      rt->applicationDidFinishLaunching(nullptr);
      port::platform::setApplicationActive(true);
      body();
    });
  }
  std::string shots() const { return tmp_ / "home/Pictures/Corvanta"; }
  gamecopy::TempDir tmp_;
};

int fileCount(const std::string& folder) {
  std::error_code ec;
  int n = 0;
  for (auto it = std::filesystem::directory_iterator(folder, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    ++n;
  return n;
}

TEST_F(Started, OneScreenshotPerF12Press) {
  inWindow([&] {
    const SDL_Event presses[] = {key(SDLK_F12), key(SDLK_F12, true), key(SDLK_F12, true), key(SDLK_F12)};
    const int expected[] = {1, 1, 1, 2};
    for (int i = 0; i < 4; ++i) {
      port::platform::handle(presses[i]);
      port::platform::draw();  // the shot is written at the next present
      EXPECT_EQ(fileCount(shots()), expected[i]) << "after press " << i;
    }
  });
}

TEST_F(Started, OneFullScreenTogglePerPress) {
  inWindow([&] {
    using port::platform::WindowMode;
    auto mode = [] { return port::platform::currentMode(port::platform::sdlWindow()); };
    ASSERT_EQ(mode(), WindowMode::window);
    port::platform::handle(key(SDLK_F11));
    const WindowMode full = mode();
    EXPECT_NE(full, WindowMode::window);
    port::platform::handle(key(SDLK_F11, true));
    EXPECT_EQ(mode(), full);
    port::platform::handle(key(SDLK_RETURN, false, KMOD_LALT));
    EXPECT_EQ(mode(), WindowMode::window);
    port::platform::handle(key(SDLK_RETURN, true, KMOD_RALT));
    port::platform::handle(key(SDLK_RETURN));
    EXPECT_EQ(mode(), WindowMode::window);
  });
}

TEST_F(Started, FocusChangesReachTheRuntimeOnlyWhenTheStateChanges) {
  inWindow([&] {
    auto& n = fakegame::counts();
    ASSERT_EQ(n.starts.load(), 1);
    port::platform::handle(windowEvent(SDL_WINDOWEVENT_FOCUS_LOST));
    port::platform::handle(windowEvent(SDL_WINDOWEVENT_MINIMIZED));
    EXPECT_EQ(n.pauses.load(), 1);
    EXPECT_FALSE(port::platform::applicationActive());
    port::platform::handle(windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED));
    port::platform::handle(windowEvent(SDL_WINDOWEVENT_RESTORED));
    EXPECT_EQ(n.starts.load(), 2);
    EXPECT_TRUE(port::platform::applicationActive());
    // With pausing switched off a focus loss keeps the game running.
    port::platform::setPauseOnFocusLossSetting(false);
    port::platform::handle(windowEvent(SDL_WINDOWEVENT_FOCUS_LOST));
    EXPECT_EQ(n.pauses.load(), 1);
    EXPECT_TRUE(port::platform::applicationActive());
  });
}

TEST_F(Started, AQuitInABurstLeavesTheLaterEventsQueued) {
  inWindow([&] {
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    for (Uint32 type :
         {Uint32(SDL_USEREVENT), Uint32(SDL_QUIT), Uint32(SDL_USEREVENT), Uint32(SDL_USEREVENT)}) {
      SDL_Event e = ofType(type);
      ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    port::platform::mainLoopPass();
    EXPECT_TRUE(port::platform::quitRequested());
    EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_USEREVENT, SDL_USEREVENT), 2);
  });
}

// The main loop steps the accelerometer with the tilt every 33 ms; while a run is captured the game
// thread feeds it once a frame instead, so the loop leaves it alone.
TEST_F(Started, TheLoopFeedsTheAccelerometerUnlessARunIsCaptured) {
  inWindow([&] {
    namespace pp = port::platform;
    midp::AccelerometerIPhone* acc = midp::AccelerometerIPhone::getStaticAccelerometer();
    auto sampleY = [acc] {
      float x = 0, y = 0, z = 0;
      acc->getRawXYZ(&x, &y, &z);
      return y;
    };
    // Passes on the loop's own clock: two, each a step's time after the one before.
    static std::atomic<uint32_t> s_now{1000};
    pp::setMainLoopClock([] { return s_now.load(); });
    auto twoSteps = [] {
      for (int i = 0; i < 2; ++i) {
        s_now += 34;
        pp::mainLoopPass();
      }
    };
    // A device reading: the tilt step of the input pass leaves it alone at rest.
    pp::tiltFromDevice(1.0f);
    acc->accelerate(0, 0, 0);
    twoSteps();
    EXPECT_EQ(sampleY(), -1.0f) << "full right tilt";

    pp::capture::setMode(pp::capture::recording);
    pp::tiltFromDevice(-1.0f);
    twoSteps();
    twoSteps();
    EXPECT_EQ(sampleY(), -1.0f) << "a captured run's accelerometer belongs to the game thread";

    pp::capture::setMode(pp::capture::off);
    twoSteps();
    EXPECT_EQ(sampleY(), 1.0f) << "full left tilt once capture is off";
  });
}

// The game thread holds the context and waits for work it posted to the main thread, while the
// main thread shows the text-entry line: neither may wait for the other.
TEST_F(Started, AGameThreadWaitingOnTheMainThreadWithTheContextNeverBlocksTheTextLine) {
  for (bool postFirst : {true, false}) {
    SCOPED_TRACE(postFirst ? "posted before the pass" : "posted during the passes");
    inWindow([&] {
      port::objc::setMainThreadWaker(&port::platform::wakeMainLoop);
      port::platform::releaseContext();
      UITextField field(nullptr, "name");
      text_field_state::s_active.store(&field);
      std::atomic<bool> holding{false}, ran{false}, done{false};
      std::atomic<int> passes{0};
      std::thread game([&] {
        port::platform::acquireContext();
        holding.store(true);
        // Posted during the passes: once the main thread has made some while this thread holds on.
        if (!postFirst) testsupport::waitUntil([&] { return passes.load() >= 3; });
        port::objc::onMainThread([&] { ran.store(true); }, true);
        port::platform::releaseContext();
        done.store(true);
      });
      ASSERT_TRUE(testsupport::waitUntil([&] { return holding.load(); }));
      for (int i = 0; i < 1000 && !done.load(); ++i, ++passes) port::platform::mainLoopPass();
      game.join();
      EXPECT_TRUE(ran.load());
      EXPECT_TRUE(done.load());
      text_field_state::s_active.store(nullptr);
    });
  }
}

}  // namespace

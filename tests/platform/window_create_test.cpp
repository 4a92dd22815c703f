// Window creation as start-up does it, each case in its own process (SDL and Mesa read their
// environment once).
#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <string>
#include <thread>

#include "apple/objc/MainThread.h"
#include "platform/geometry/Geometry.h"
#include "platform/settings/Settings.h"
#include "platform/window/Window.h"
#include "platform/window/WindowModes.h"
#include "support/files/Files.h"

namespace pp = port::platform;

namespace {

// One player folder made by the test process and removed when it exits. The death tests' children
// (some leave by _exit) use their parent's, named by the variable they inherit.
void usePrivatePlayerFolder() {
  if (!GTEST_FLAG_GET(internal_run_death_test).empty()) return;
  static const testsupport::TempDir dir;
  setenv("OSTREL_DATA", dir.path().c_str(), 1);
}

bool hasX() {
  const char* d = std::getenv("DISPLAY");
  return d != nullptr && *d != 0;
}

// Creates the window with the given environment and settings; exits 0 when check passes, 1 when
// creation failed, 2 when check fails.
template <class Check>
void createAndExit(Check check) {
  usePrivatePlayerFolder();
  testing::internal::CaptureStderr();
  const bool ok = pp::createWindow("Corvanta");
  const std::string log = testing::internal::GetCapturedStderr();
  std::fputs(log.c_str(), stderr);
  if (!ok) std::exit(1);
  std::exit(check(log) ? 0 : 2);
}

bool contains(const std::string& log, const std::string& line) { return log.find(line) != std::string::npos; }

}  // namespace

class WindowCreateDeathTest : public testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    usePrivatePlayerFolder();
  }
};

TEST_F(WindowCreateDeathTest, AVideoDriverThatDoesNotExistFailsWithAClearMessage) {
  EXPECT_EXIT(
      {
        setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
        createAndExit([](const std::string&) { return true; });
      },
      testing::ExitedWithCode(1), "ostrel: SDL_Init: [^\n]+\n");
}

TEST_F(WindowCreateDeathTest, ForcedSizeGivesAWindowOfThatSize) {
  if (!hasX()) GTEST_SKIP() << "needs the X server of test.sh";
  EXPECT_EXIT(
      {
        setenv("OSTREL_WINDOW_SIZE", "800x600", 1);
        createAndExit([](const std::string& log) {
          int w = 0, h = 0;
          SDL_GetWindowSize(pp::sdlWindow(), &w, &h);
          return w == 800 && h == 600 && pp::currentMode(pp::sdlWindow()) == pp::WindowMode::window &&
                 pp::requestedVersion() == 31 && pp::holdsContext() && pp::framebufferPixelWidth() == 600 &&
                 pp::framebufferPixelHeight() == 800 && pp::plainFramebuffer() != 0 &&
                 contains(log, "ostrel: окно: window, масштаб экрана 1.00, монитор 0 (") &&
                 contains(log,
                          "ostrel: кадр 1024x768 (холст 1024×768 по центру, +0 с каждой стороны), буфер "
                          "800x600 пикселей\n") &&
                 contains(log, "(запрошен ES 3.1), окно — x11\n");
        });
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(WindowCreateDeathTest, UnusableForcedSizesAreIgnored) {
  if (!hasX()) GTEST_SKIP() << "needs the X server of test.sh";
  for (const char* value : {"0x0", "junk"}) {
    SCOPED_TRACE(value);
    EXPECT_EXIT(
        {
          setenv("OSTREL_WINDOW_SIZE", value, 1);
          createAndExit([](const std::string& log) {
            // No "window" setting: borderless at the desktop's size.
            SDL_DisplayMode d;
            SDL_GetDesktopDisplayMode(0, &d);
            const int a = d.w * 768 / d.h;
            const int extra = std::max(0, (std::min(a, 1792) - 1024) / 2);
            return pp::currentMode(pp::sdlWindow()) == pp::WindowMode::borderless &&
                   pp::wideExtra() == extra && contains(log, "ostrel: окно: borderless, масштаб экрана 1.00");
          });
        },
        testing::ExitedWithCode(0), "");
  }
}

TEST_F(WindowCreateDeathTest, AnEs2DriverStartsWithoutMultisampling) {
  if (!hasX()) GTEST_SKIP() << "needs the X server of test.sh";
  EXPECT_EXIT(
      {
        setenv("MESA_GLES_VERSION_OVERRIDE", "2.0", 1);
        setenv("OSTREL_WINDOW_SIZE", "640x480", 1);
        usePrivatePlayerFolder();
        pp::settings::set("msaa", "4");
        createAndExit([](const std::string& log) {
          return pp::requestedVersion() == 20 && pp::samples() == 0 &&
                 contains(log, "ostrel: контекст OpenGL ES 3.1: ") &&
                 contains(log, "ostrel: контекст OpenGL ES 3.0: ") && contains(log, "(запрошен ES 2.0)") &&
                 contains(log, "ostrel: сглаживание MSAA — нужен OpenGL ES 3.0, выключено\n");
        });
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(WindowCreateDeathTest, MultisamplingIsClampedToWhatTheDriverGives) {
  if (!hasX()) GTEST_SKIP() << "needs the X server of test.sh";
  EXPECT_EXIT(
      {
        setenv("OSTREL_WINDOW_SIZE", "640x480", 1);
        usePrivatePlayerFolder();
        pp::settings::set("msaa", "8");
        createAndExit([](const std::string& log) {
          return pp::samples() == 4 && pp::framebuffer() != pp::plainFramebuffer() &&
                 contains(log, "ostrel: сглаживание MSAA 4x\n");
        });
      },
      testing::ExitedWithCode(0), "");
}

namespace {
void destroyAndExit() {
  usePrivatePlayerFolder();
  setenv("OSTREL_WINDOW_SIZE", "320x240", 1);
  if (!pp::createWindow("Corvanta")) _exit(1);
  const bool had =
      pp::sdlWindow() != nullptr && pp::glContext() != nullptr && pp::wakeEventType() != Uint32(-1);
  pp::destroyWindow();
  int w = 0, h = 0;
  pp::windowSize(&w, &h);
  const bool cleared = pp::sdlWindow() == nullptr && pp::glContext() == nullptr &&
                       pp::requestedVersion() == 0 && pp::wakeEventType() == Uint32(-1) && w == 1024 &&
                       h == 768;
  // _exit: the driver went with SDL, so its allocations cannot be told apart at exit.
  _exit(had && cleared ? 0 : 2);
}
}  // namespace

TEST_F(WindowCreateDeathTest, DestroyingClearsTheWindowAndTheContext) {
  if (!hasX()) GTEST_SKIP() << "needs the X server of test.sh";
  EXPECT_EXIT(destroyAndExit(), testing::ExitedWithCode(0), "");
}

namespace {
// Work posted from another thread pushes one wake event for the main loop's event wait.
void postAndExit() {
  usePrivatePlayerFolder();
  setenv("OSTREL_WINDOW_SIZE", "320x240", 1);
  if (!pp::createWindow("Corvanta")) std::exit(1);
  const Uint32 wake = pp::wakeEventType();
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  std::thread poster([] { port::objc::onMainThread([] {}, false); });
  poster.join();
  SDL_Event events[4];
  const int woken = SDL_PeepEvents(events, 4, SDL_GETEVENT, wake, wake);
  const bool ran = port::objc::runMainThreadQueue();
  std::exit(wake != Uint32(-1) && woken == 1 && ran ? 0 : 2);
}
}  // namespace

TEST_F(WindowCreateDeathTest, WorkPostedToTheMainThreadWakesTheMainLoop) {
  if (!hasX()) GTEST_SKIP() << "needs the X server of test.sh";
  EXPECT_EXIT(postAndExit(), testing::ExitedWithCode(0), "");
}

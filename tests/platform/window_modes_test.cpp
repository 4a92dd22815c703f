// Window modes, the forced window size and the screen scale of a real window under X (Xvfb).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/settings/Settings.h"
#include "platform/video/VideoSettings.h"
#include "platform/window/Window.h"
#include "platform/window/WindowModes.h"
#include "support/files/Files.h"
#include "support/glwindow/GLWindow.h"

namespace pp = port::platform;

namespace {

struct EnvVar {
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~EnvVar() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }
  const char* name_;
  std::string old_;
  bool had_ = false;
};

}  // namespace

TEST(WindowSize, ForcedSizeNeedsTwoPositiveNumbers) {
  struct Case {
    const char* value;
    bool forced;
    int w, h;
  } cases[] = {{"1280x720", true, 1280, 720}, {"640x480junk", true, 640, 480},
               {"0x0", false, 0, 0},          {"0x720", false, 0, 0},
               {"-5x100", false, 0, 0},       {"junk", false, 0, 0},
               {"800x", false, 0, 0},         {"", false, 0, 0},
               {nullptr, false, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "unset");
    EnvVar env("OSTREL_WINDOW_SIZE", c.value);
    int w = -1, h = -1;
    EXPECT_EQ(pp::forcedWindowSize(&w, &h), c.forced);
    if (c.forced) {
      EXPECT_EQ(w, c.w);
      EXPECT_EQ(h, c.h);
    } else {
      EXPECT_EQ(w, -1) << "left alone";
    }
  }
}

class WindowModesTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    static const testsupport::TempDir dir;
    setenv("OSTREL_DATA", dir.path().c_str(), 1);
  }
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == 0) GTEST_SKIP() << "needs the X server of test.sh";
    std::string error;
    ASSERT_TRUE(testgl::initVideo(&error)) << error;
    w_ = testgl::openGameWindow(1024, 768);
    ASSERT_NE(w_.window, nullptr) << SDL_GetError();
  }
  void TearDown() override { testgl::closeGameWindow(w_); }
  testgl::Window w_;
};

TEST_F(WindowModesTest, ModesSwitchAndReadBack) {
  EXPECT_EQ(pp::currentMode(w_.window), pp::WindowMode::window);
  for (pp::WindowMode m : {pp::WindowMode::borderless, pp::WindowMode::window, pp::WindowMode::fullscreen,
                           pp::WindowMode::window}) {
    SCOPED_TRACE(pp::modeName(m));
    pp::applyMode(w_.window, m);
    EXPECT_EQ(pp::currentMode(w_.window), m);
  }
}

TEST_F(WindowModesTest, FullscreenUsesTheDesktopModeOrTheClosestToTheResolutionSetting) {
  SDL_DisplayMode desktop;
  ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0);
  pp::settings::set("resolution", "");
  SDL_DisplayMode m;
  ASSERT_TRUE(pp::fullscreenDisplayMode(-3, &m));  // a negative monitor counts as 0
  EXPECT_EQ(m.w, desktop.w);
  EXPECT_EQ(m.h, desktop.h);
  pp::settings::set("resolution", std::to_string(desktop.w) + "x" + std::to_string(desktop.h));
  ASSERT_TRUE(pp::fullscreenDisplayMode(0, &m));
  EXPECT_EQ(m.w, desktop.w);
  pp::settings::set("resolution", "640x480");
  SDL_DisplayMode want = desktop, closest;
  want.w = 640;
  want.h = 480;
  ASSERT_TRUE(pp::fullscreenDisplayMode(0, &m));
  if (SDL_GetClosestDisplayMode(0, &want, &closest) != nullptr) {
    EXPECT_EQ(m.w, closest.w);
    EXPECT_EQ(m.h, closest.h);
  } else {
    EXPECT_EQ(m.w, desktop.w) << "no closer mode: the desktop's stays";
  }
  EXPECT_FALSE(pp::fullscreenDisplayMode(99, &m)) << "no such monitor";
  pp::settings::set("resolution", "");
}

TEST_F(WindowModesTest, ToggleGoesToTheFullscreenKindAndBackAndStoresIt) {
  pp::setFullscreenKind(pp::WindowMode::borderless);
  testing::internal::CaptureStderr();
  pp::toggleFullscreen();
  EXPECT_EQ(pp::currentMode(w_.window), pp::WindowMode::borderless);
  pp::toggleFullscreen();
  EXPECT_EQ(pp::currentMode(w_.window), pp::WindowMode::window);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ostrel: окно: borderless\nostrel: окно: window\n");
  EXPECT_EQ(pp::settings::get("window", ""), "window");
  EXPECT_EQ(pp::settings::get("fullscreen", ""), "borderless");

  pp::setFullscreenKind(pp::WindowMode::fullscreen);
  testing::internal::CaptureStderr();
  pp::toggleFullscreen();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ostrel: окно: fullscreen\n");
  EXPECT_EQ(pp::currentMode(w_.window), pp::WindowMode::fullscreen);
  EXPECT_EQ(pp::settings::get("window", ""), "fullscreen");
  EXPECT_EQ(pp::settings::get("fullscreen", ""), "fullscreen");
  EXPECT_EQ(pp::fullscreenKindSetting(), pp::WindowMode::fullscreen);
  pp::toggleFullscreen();
  EXPECT_EQ(pp::currentMode(w_.window), pp::WindowMode::window);
}

TEST_F(WindowModesTest, UiScaleFromTheEnvironmentWithinItsRange) {
  EnvVar none("OSTREL_UI_SCALE", nullptr);
  const float dpiScale = pp::displayScale(w_.window, 0);
  EXPECT_GE(dpiScale, 1.0f);
  EXPECT_LE(dpiScale, 4.0f);
  EXPECT_EQ(pp::displayScale(w_.window, 100000), 1.0f) << "the system scales already";
  struct Case {
    const char* value;
    float scale;
  } cases[] = {{"2", 2.0f},     {"0.5", 0.5f},     {"4", 4.0f},       {"1.25", 1.25f},
               {"5", dpiScale}, {"0.4", dpiScale}, {"abc", dpiScale}, {"", dpiScale}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EnvVar env("OSTREL_UI_SCALE", c.value);
    EXPECT_FLOAT_EQ(pp::displayScale(w_.window, 0), c.scale);
  }
}

TEST_F(WindowModesTest, AWindowGrowsByTheScaleWithinTheMonitor) {
  EnvVar env("OSTREL_UI_SCALE", "2");
  SDL_Rect usable;
  ASSERT_EQ(SDL_GetDisplayUsableBounds(std::max(0, SDL_GetWindowDisplayIndex(w_.window)), &usable), 0);
  const float limit = std::min(usable.h * 0.92f / 768.0f, usable.w * 0.92f / 1024.0f);
  float expect = std::min(2.0f, limit);
  if (expect <= 1.0f) expect = 1.0f;
  EXPECT_FLOAT_EQ(pp::placeWindow(w_.window, pp::WindowMode::window, false), expect);
  int w = 0, h = 0;
  SDL_GetWindowSize(w_.window, &w, &h);
  if (expect > 1.01f) {
    EXPECT_EQ(w, static_cast<int>(1024 * expect));
    EXPECT_EQ(h, static_cast<int>(768 * expect));
  } else {
    EXPECT_EQ(w, 1024);
  }
  // A forced size keeps its size and scale 1.
  SDL_SetWindowSize(w_.window, 800, 600);
  EXPECT_FLOAT_EQ(pp::placeWindow(w_.window, pp::WindowMode::window, true), 1.0f);
  SDL_GetWindowSize(w_.window, &w, &h);
  EXPECT_EQ(w, 800);
}

TEST_F(WindowModesTest, ScreenSizeForEachMode) {
  SDL_DisplayMode desktop;
  ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0);
  SDL_SetWindowSize(w_.window, 1000, 700);
  int w = 0, h = 0;
  pp::screenSize(w_.window, pp::WindowMode::window, true, 1600, 900, &w, &h);
  EXPECT_EQ(w * 10000 + h, 1600 * 10000 + 900) << "forced";
  pp::screenSize(w_.window, pp::WindowMode::window, false, 0, 0, &w, &h);
  EXPECT_EQ(w * 10000 + h, 1000 * 10000 + 700) << "window";
  pp::screenSize(w_.window, pp::WindowMode::borderless, false, 0, 0, &w, &h);
  EXPECT_EQ(w * 10000 + h, desktop.w * 10000 + desktop.h) << "borderless";
  pp::settings::set("resolution", "");
  testing::internal::CaptureStderr();
  pp::screenSize(w_.window, pp::WindowMode::fullscreen, false, 0, 0, &w, &h);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(w * 10000 + h, desktop.w * 10000 + desktop.h) << "fullscreen";
  EXPECT_EQ(log, "ostrel: во весь экран: " + std::to_string(desktop.w) + "x" + std::to_string(desktop.h) +
                     ", " + std::to_string(desktop.refresh_rate) + " Гц\n");
}

TEST_F(WindowModesTest, WindowSizeAsTheGameSeesIt) {
  SDL_SetWindowSize(w_.window, 900, 650);
  int w = 0, h = 0;
  pp::windowSize(&w, &h);
  EXPECT_EQ(w * 10000 + h, 900 * 10000 + 650);
  int dw = 0, dh = 0;
  pp::drawableSize(&dw, &dh);
  EXPECT_GT(dw, 0);
  testgl::closeGameWindow(w_);
  pp::windowSize(&w, &h);
  EXPECT_EQ(w * 10000 + h, 1024 * 10000 + 768) << "no window";
}

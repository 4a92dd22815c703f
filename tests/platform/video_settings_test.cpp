#include <gtest/gtest.h>
#include <SDL.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/settings/Settings.h"
#include "platform/process/SdlStart.h"
#include "platform/video/VideoSettings.h"
#include "support/glwindow/GLWindow.h"
#include "support/capture/StderrCapture.h"
#include "support/files/Files.h"

namespace settings = port::platform::settings;
using namespace port::platform;

namespace {

void usePrivatePlayerFolder() {
  static testsupport::TempDir root;
  static bool once = [] {
    setenv("OSTREL_DATA", root.file("player").c_str(), 1);
    return true;
  }();
  (void)once;
}

class VideoSettings : public testing::Test {
 protected:
  void SetUp() override { usePrivatePlayerFolder(); }
};

// Runs f with a key set to text (or absent for nullptr) and gives its result.
template <typename F>
auto readWith(const char* key, const char* text, F f) {
  if (text)
    settings::set(key, text);
  else
    settings::erase(key);
  return f();
}

}  // namespace

// Every reader on its default, good values and junk.
TEST_F(VideoSettings, ReadersTurnTextIntoValues) {
  struct IntCase {
    const char* key;
    const char* text;
    std::function<int()> read;
    int want;
  };
  auto fps = [] { return frameRateSetting(); };
  auto filter = [] { return textureFilterSetting(); };
  auto msaa = [] { return msaaSetting(); };
  auto mode = [] { return int(windowModeSetting()); };
  auto upscale = [] { return int(upscaleSetting()); };
  auto driver = [] { return int(videoDriverSetting()); };
  auto vsync = [] { return int(vsyncSetting()); };
  auto wide = [] { return int(widescreenSetting()); };
  auto original = [] { return int(originalGraphics()); };
  auto kind = [] { return int(fullscreenKindSetting()); };
  const IntCase cases[] = {
      {"fps", nullptr, fps, -1},
      {"fps", "display", fps, -1},
      {"fps", "unlimited", fps, 0},
      {"fps", "5", fps, -1},
      {"fps", "10", fps, 10},
      {"fps", "1000", fps, 1000},
      {"fps", "1001", fps, -1},
      {"fps", "sixty", fps, -1},
      {"fps", "60hz", fps, -1},
      {"fps", "", fps, -1},
      {"fps", "99999999999999999999", fps, -1},
      {"texture_filter", nullptr, filter, 16},
      {"texture_filter", "8", filter, 8},
      {"texture_filter", "4", filter, 4},
      {"texture_filter", "ipad", filter, 0},
      {"texture_filter", "2", filter, 0},
      {"msaa", nullptr, msaa, 0},
      {"msaa", "4", msaa, 4},
      {"msaa", "8", msaa, 8},
      {"msaa", "16", msaa, 0},
      {"msaa", "on", msaa, 0},
      {"window", nullptr, mode, int(WindowMode::borderless)},
      {"window", "", mode, int(WindowMode::borderless)},
      {"window", "fullscreen", mode, int(WindowMode::fullscreen)},
      {"window", "borderless", mode, int(WindowMode::borderless)},
      {"window", "window", mode, int(WindowMode::window)},
      {"window", "Window", mode, int(WindowMode::window)},
      {"window", "junk", mode, int(WindowMode::window)},
      {"fullscreen", nullptr, kind, int(WindowMode::borderless)},
      {"fullscreen", "fullscreen", kind, int(WindowMode::fullscreen)},
      {"fullscreen", "Fullscreen", kind, int(WindowMode::borderless)},
      {"upscale", nullptr, upscale, int(Upscale::fsr)},
      {"upscale", "linear", upscale, int(Upscale::linear)},
      {"upscale", "nearest", upscale, int(Upscale::nearest)},
      {"upscale", "temporal", upscale, int(Upscale::temporal)},
      {"upscale", "bicubic", upscale, int(Upscale::fsr)},
      {"video_driver", nullptr, driver, int(VideoDriver::autoChoice)},
      {"video_driver", "wayland", driver, int(VideoDriver::wayland)},
      {"video_driver", "x11", driver, int(VideoDriver::x11)},
      {"video_driver", "X11", driver, int(VideoDriver::autoChoice)},
      {"vsync", nullptr, vsync, 1},
      {"vsync", "off", vsync, 0},
      {"vsync", "no", vsync, 1},
      {"widescreen", nullptr, wide, 1},
      {"widescreen", "off", wide, 0},
      {"widescreen", "Off", wide, 1},
      {"graphics", nullptr, original, 0},
      {"graphics", "original", original, 1},
      {"graphics", "Original", original, 0},
  };
  for (const IntCase& c : cases)
    EXPECT_EQ(readWith(c.key, c.text, c.read), c.want) << c.key << "=" << (c.text ? c.text : "(absent)");

  struct FloatCase {
    const char* text;
    float want;
  };
  for (const FloatCase& c : {FloatCase{nullptr, 0.8f},
                             {"0.25", 0.25f},
                             {"-1", 0.f},
                             {"2", 1.f},
                             {"sharp", 0.8f},
                             {"", 0.8f},
                             {"nan", 0.8f},
                             {"0.5x", 0.8f}})
    EXPECT_FLOAT_EQ(readWith("sharpness", c.text, sharpnessSetting), c.want)
        << (c.text ? c.text : "(absent)");

  struct RenderCase {
    const char* text;
    int percent, w, h;
  };
  for (const RenderCase& c : {RenderCase{nullptr, 100, 0, 0},
                              {"24", 100, 0, 0},
                              {"25", 25, 0, 0},
                              {"100", 100, 0, 0},
                              {"101", 100, 0, 0},
                              {"0", 0, 0, 0},
                              {"ipad", 0, 0, 0},
                              {"1600x900", 0, 1600, 900},
                              {"0x900", 0, 0, 0},
                              {"-50", 100, 0, 0}}) {
    RenderResolution r = readWith("render", c.text, renderResolution);
    EXPECT_EQ(r.percent, c.percent) << (c.text ? c.text : "(absent)");
    EXPECT_EQ(r.width, c.w) << (c.text ? c.text : "(absent)");
    EXPECT_EQ(r.height, c.h) << (c.text ? c.text : "(absent)");
  }

  struct SizeCase {
    const char* text;
    bool ok;
    int w, h;
  };
  for (const SizeCase& c : {SizeCase{nullptr, false, 0, 0},
                            {"desktop", false, 0, 0},
                            {"1920x1080", true, 1920, 1080},
                            {"0x1080", false, 0, 0},
                            {"1920x-1", false, 0, 0}}) {
    int w = 0, h = 0;
    EXPECT_EQ(readWith("resolution", c.text, [&] { return resolutionSetting(&w, &h); }), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(w, c.w);
      EXPECT_EQ(h, c.h);
    }
  }
}

// Writers store the text the readers expect, and never save.
TEST_F(VideoSettings, WritersStoreTheirText) {
  const std::string before = testsupport::readFile(settings::path());
  struct Case {
    std::function<void()> write;
    const char* key;
    const char* text;
  };
  const Case cases[] = {
      {[] { setFrameRateSetting(0); }, "fps", "unlimited"},
      {[] { setFrameRateSetting(-1); }, "fps", "display"},
      {[] { setFrameRateSetting(144); }, "fps", "144"},
      {[] { setVsyncSetting(false); }, "vsync", "off"},
      {[] { setVideoDriverSetting(VideoDriver::x11); }, "video_driver", "x11"},
      {[] { setVideoDriverSetting(VideoDriver(7)); }, "video_driver", "auto"},
      {[] { setResolutionSetting(0, 1080); }, "resolution", "desktop"},
      {[] { setResolutionSetting(2560, 1440); }, "resolution", "2560x1440"},
      {[] { setUpscaleSetting(Upscale::temporal, 0.333f); }, "upscale", "temporal"},
      {[] { setUpscaleSetting(Upscale::temporal, 0.333f); }, "sharpness", "0.33"},
      {[] { setUpscaleSetting(Upscale(9), 1.f); }, "upscale", "fsr"},
      {[] {
         setRenderResolution({50, 0, 0});
       },
       "render", "50"},
      {[] {
         setRenderResolution({0, 1280, 720});
       },
       "render", "1280x720"},
      {[] {
         setRenderResolution({0, 0, 720});
       },
       "render", "0"},
      {[] { setTextureFilterSetting(8); }, "texture_filter", "8"},
      {[] { setTextureFilterSetting(3); }, "texture_filter", "ipad"},
      {[] { setMsaaSetting(4); }, "msaa", "4"},
      {[] { setMsaaSetting(16); }, "msaa", "off"},
      {[] { setWidescreenSetting(false); }, "widescreen", "off"},
      {[] { setOriginalGraphics(true); }, "graphics", "original"},
      {[] { setOriginalGraphics(false); }, "graphics", "remastered"},
      {[] { setWindowModeSetting(WindowMode::window); }, "window", "window"},
      {[] { setWindowModeSetting(WindowMode::fullscreen); }, "fullscreen", "fullscreen"},
      {[] { setWindowModeSetting(WindowMode::borderless); }, "fullscreen", "borderless"},
  };
  for (const Case& c : cases) {
    c.write();
    EXPECT_EQ(settings::get(c.key, "(absent)"), c.text) << c.key;
  }
  // Choosing a window keeps the full-screen kind F11 returns to.
  setWindowModeSetting(WindowMode::fullscreen);
  setWindowModeSetting(WindowMode::window);
  EXPECT_EQ(windowModeSetting(), WindowMode::window);
  EXPECT_EQ(fullscreenKindSetting(), WindowMode::fullscreen);
  EXPECT_EQ(testsupport::readFile(settings::path()), before);
}

TEST(FrameRates, ChoicesAndPacing) {
  const struct {
    int hz;
    std::vector<int> choices;
  } rates[] = {{30, {30}},
               {59, {30, 60}},
               {60, {30, 60}},
               {119, {30, 60, 120}},
               {143, {30, 60, 120, 144}},
               {165, {30, 60, 120, 144, 165}},
               {240, {30, 60, 120, 144, 165}}};
  for (auto& r : rates) EXPECT_EQ(frameRateChoicesFor(r.hz), r.choices) << r.hz;

  const struct {
    int fps, hz;
    bool vsync;
    int swap, timer;
  } pacing[] = {{-1, 60, true, 1, 90},  {-1, 59, false, 1, 88}, {-1, 144, true, 1, 216},
                {0, 60, true, 0, 1000}, {30, 144, true, 1, 30}, {30, 144, false, 0, 30}};
  for (auto& p : pacing) {
    FramePacing got = framePacing(p.fps, p.hz, p.vsync);
    EXPECT_EQ(got.swapInterval, p.swap) << p.fps << "@" << p.hz;
    EXPECT_EQ(got.timerRate, p.timer) << p.fps << "@" << p.hz;
  }
}

// The driver choice is what SDL reads as its video driver hint.
TEST_F(VideoSettings, DriverChoiceSetsSdlHint) {
  const char* vars[] = {"SDL_VIDEODRIVER", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP",
                        "GAMESCOPE_WAYLAND_DISPLAY", "SteamGamepadUI"};
  struct Case {
    const char* setting;
    std::vector<std::pair<const char*, const char*>> env;
    const char* hint;  // nullptr: no hint
  };
  const Case cases[] = {
      {"auto", {{"WAYLAND_DISPLAY", "wayland-0"}}, "wayland,x11"},
      {"wayland", {{"WAYLAND_DISPLAY", "wayland-0"}}, "wayland,x11"},
      {"x11", {{"WAYLAND_DISPLAY", "wayland-0"}}, "x11,wayland"},
      {"auto", {{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}}, nullptr},
      {"auto", {{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_CURRENT_DESKTOP", "GameScope"}}, "x11,wayland"},
      {"auto",
       {{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_CURRENT_DESKTOP", "GNOME"}, {"SteamGamepadUI", "1"}},
       "x11,wayland"},
      {"auto",
       {{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_CURRENT_DESKTOP", "GNOME"}, {"SteamGamepadUI", "0"}},
       nullptr},
      {"auto", {{"WAYLAND_DISPLAY", "wayland-0"}, {"GAMESCOPE_WAYLAND_DISPLAY", ""}}, "x11,wayland"},
      {"wayland", {}, nullptr},  // no Wayland: no choice
      {"wayland",
       {{"WAYLAND_DISPLAY", "wayland-0"}, {"SDL_VIDEODRIVER", "x11"}},
       nullptr},  // the user's choice
      {"x11", {{"WAYLAND_DISPLAY", "wayland-0"}, {"SDL_VIDEODRIVER", ""}}, "x11,wayland"},
  };
  for (const Case& c : cases) {
    for (const char* v : vars) unsetenv(v);
    for (auto& [k, v] : c.env) setenv(k, v, 1);
    SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    settings::set("video_driver", c.setting);
    applyVideoDriver(false);
    const char* hint = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    std::string trace = std::string(c.setting) + " env:";
    for (auto& [k, v] : c.env) trace += std::string(" ") + k + "=" + v;
    if (c.hint) {
      ASSERT_NE(hint, nullptr) << trace;
      EXPECT_STREQ(hint, c.hint) << trace;
    } else if (std::getenv("SDL_VIDEODRIVER") == nullptr || !*std::getenv("SDL_VIDEODRIVER")) {
      EXPECT_EQ(hint, nullptr) << trace;
    }
  }
  for (const char* v : vars) unsetenv(v);
}

// After the launcher ran SDL with another driver, the video subsystem is shut
// down so the game starts on the chosen one.
TEST_F(VideoSettings, RestartLeavesAnotherDriver) {
  for (const char* v :
       {"SDL_VIDEODRIVER", "XDG_CURRENT_DESKTOP", "GAMESCOPE_WAYLAND_DISPLAY", "SteamGamepadUI"})
    unsetenv(v);
  unsetenv("WAYLAND_DISPLAY");
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
  ASSERT_EQ(port::platform::startSdl(SDL_INIT_VIDEO), 0) << SDL_GetError();
  port::platform::startSdl(SDL_INIT_VIDEO);  // counted twice, as after a launcher and a window
  ASSERT_STREQ(SDL_GetCurrentVideoDriver(), "offscreen");
  EXPECT_EQ(displaySetting(), 0);
  EXPECT_GT(displayRefreshRate(0), 0);
  EXPECT_EQ(frameRateChoices(-3), frameRateChoicesFor(displayRefreshRate(0)));
  setDisplaySetting(0);
  EXPECT_EQ(displaySetting(), 0);
  settings::set("display", "7:no such monitor");
  EXPECT_EQ(displaySetting(), 0);

  setenv("WAYLAND_DISPLAY", "wayland-0", 1);
  settings::set("video_driver", "x11");
  testsupport::StderrCapture err;
  applyVideoDriver(true);
  EXPECT_EQ(err.stop(), "ostrel: оконная система offscreen -> x11\n");
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
  EXPECT_STREQ(SDL_GetHint(SDL_HINT_VIDEODRIVER), "x11,wayland");
  unsetenv("WAYLAND_DISPLAY");
  SDL_Quit();
}

// Window creation's pacing step on a real GL context: the timer follows the frame-rate choice, and
// the logged vertical sync is the one in force: the one asked for, or the driver's own when it
// refuses the request.
TEST_F(VideoSettings, FramePacingOnAWindow) {
  testgl::Window w = testgl::openGameWindow(64, 64);
  ASSERT_NE(w.context, nullptr) << SDL_GetError();
  int hz = displayRefreshRate(0);
  const struct {
    const char* fps;
    const char* graphics;
    const char* vsync;
    int timer;
    int interval;  // asked for
    std::string line;  // up to the vertical sync word
  } cases[] = {
      {"display", "remastered", "on", hz * 3 / 2, 1,
       "ostrel: частота кадров: как у экрана, экран " + std::to_string(hz) + " Гц, вертикальная синхронизация "},
      {"unlimited", "remastered", "on", 1000, 0,
       "ostrel: частота кадров: без ограничения, экран " + std::to_string(hz) + " Гц, вертикальная синхронизация "},
      {"144", "original", "off", 30, 0,
       "ostrel: частота кадров: 30, экран " + std::to_string(hz) + " Гц, вертикальная синхронизация "},
  };
  for (auto& c : cases) {
    settings::set("fps", c.fps);
    settings::set("graphics", c.graphics);
    settings::set("vsync", c.vsync);
    testsupport::StderrCapture err;
    applyFramePacing(0);
    const std::string text = err.stop();
    EXPECT_EQ(frameTimerRate(), c.timer) << c.fps;
    const bool refused = text.find("ostrel: вертикальная синхронизация: ") != std::string::npos;
    const bool on = refused ? SDL_GL_GetSwapInterval() != 0 : c.interval != 0;
    if (!refused) {
      EXPECT_EQ(SDL_GL_GetSwapInterval(), c.interval) << c.fps;
    }
    // The pacing line comes last either way.
    EXPECT_EQ(text.substr(text.rfind("ostrel: частота")),
              c.line + (on ? "вкл." : "выкл.") + ", таймер " + std::to_string(c.timer) + "\n")
        << text;
  }
  settings::erase("graphics");
  testgl::closeGameWindow(w);
}

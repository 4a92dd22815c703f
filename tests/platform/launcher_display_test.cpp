// The launcher's Display tab and its scripted mode: the display snapshot (read when the window
// opens, written only on Play, in its order), Reset, the frame-rate entries by refresh rate, the
// monitor labels and resolution lists of monitors given through the display query, the custom
// render size, which controls Original and the other choices disable; and the automation of the
// window (key frames, the screenshot's frame, its waits and their caps, browse and download),
// run for real on SDL's offscreen driver against the project's service.
#include <SDL.h>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dialogs/FileDialog.h"
#include "platform/process/SdlStart.h"
#include "platform/launcher/GameCopyCheck.h"
#include "platform/launcher/GameDownload.h"
#include "platform/launcher/Language.h"
#include "platform/launcher/Launcher.h"
#include "platform/launcher/LauncherTabs.h"
#include "platform/launcher/LauncherWindow.h"
#include "platform/launcher/LevelOperations.h"
#include "platform/levels/LevelFile.h"
#include "platform/settings/Settings.h"
#include "platform/textures/HdTextures.h"
#include "platform/update/UpdateState.h"
#include "platform/video/VideoSettings.h"
#include "support/gamecopy/GameCopy.h"
#include "support/launcher/LauncherEnvironment.h"
#include "support/imgui/HeadlessGui.h"
#include "support/service/ServiceProcess.h"

namespace launcher = port::platform;
namespace settings = port::platform::settings;
namespace check = port::platform::copycheck;
namespace fs = std::filesystem;

namespace {

using Environment = testlauncher::LauncherEnvironment;
[[maybe_unused]] auto* const s_environment =
    ::testing::AddGlobalTestEnvironment(new Environment({.unsetWayland = true}));
using testlauncher::readText;
using testlauncher::shotIn;

// Monitors as a test describes them; the display settings and the tab see only these.
struct Monitor {
  std::string name;
  bool desktopKnown = true;
  launcher::DisplayMode desktop;
  std::vector<launcher::DisplayMode> modes;
};
std::vector<Monitor> s_monitors;
void useMonitors(std::vector<Monitor> monitors) {
  s_monitors = std::move(monitors);
  launcher::DisplayQuery q;
  q.count = [] { return static_cast<int>(s_monitors.size()); };
  q.name = [](int i) { return i >= 0 && i < static_cast<int>(s_monitors.size()) ? s_monitors[i].name : std::string(); };
  q.desktop = [](int i, launcher::DisplayMode* m) {
    if (i < 0 || i >= static_cast<int>(s_monitors.size()) || !s_monitors[i].desktopKnown) return false;
    *m = s_monitors[i].desktop;
    return true;
  };
  q.modes = [](int i) {
    return i >= 0 && i < static_cast<int>(s_monitors.size()) ? s_monitors[i].modes : std::vector<launcher::DisplayMode>{};
  };
  launcher::setDisplayQuery(std::move(q));
}
Monitor monitorAt(const std::string& name, int hz) { return Monitor{name, true, {1920, 1080, hz}, {{1920, 1080, hz}}}; }

// The stored text of every display key ("-" when missing).
std::map<std::string, std::string> displayKeys() {
  std::map<std::string, std::string> out;
  for (const char* key : launcher::kDisplayKeys) out[key] = settings::get(key, "-");
  return out;
}
void eraseDisplayKeys() {
  for (const char* key : launcher::kDisplayKeys) settings::erase(key);
}

TEST(DisplayRules, FrameRateEntriesFollowTheRefreshRate) {
  struct Case {
    int hz;
    std::vector<int> entries;
  } cases[] = {{144, {-1, 30, 60, 120, 144, 0}}, {59, {-1, 30, 60, 0}}, {50, {-1, 30, 0}},
               {165, {-1, 30, 60, 120, 144, 165, 0}}, {119, {-1, 30, 60, 120, 0}}};
  for (const Case& c : cases) {
    useMonitors({monitorAt("DP-1", c.hz)});
    EXPECT_EQ(launcher::frameRateEntries(0), c.entries) << c.hz;
  }
  useMonitors({monitorAt("DP-1", 60)});
  EXPECT_EQ(launcher::frameRateLabel(-1, 0, false), "Same as the display — 60 Hz");
  EXPECT_EQ(launcher::frameRateLabel(-1, 0, true), "Как у экрана — 60 Гц");
  EXPECT_EQ(launcher::frameRateLabel(30, 0, false), "30 — as on the iPad");
  EXPECT_EQ(launcher::frameRateLabel(60, 0, false), "60");
  EXPECT_EQ(launcher::frameRateLabel(0, 0, false), "Unlimited (no vertical sync)");
  // An unknown desktop rate: the fastest mode.
  useMonitors({Monitor{"DP-1", false, {}, {{1280, 720, 50}, {1920, 1080, 144}}}});
  EXPECT_EQ(launcher::frameRateEntries(0), (std::vector<int>{-1, 30, 60, 120, 144, 0}));
}

TEST(DisplayRules, StoredRatesThatAreNotOfferedBecomeTheDisplaysRate) {
  useMonitors({monitorAt("DP-1", 60)});
  // 75 is a valid stored rate but no entry on a 60 Hz display.
  for (auto [text, corrected, stored] : std::vector<std::tuple<const char*, int, const char*>>{
           {"75", -1, "display"}, {"60", 60, "60"}, {"unlimited", 0, "unlimited"}, {"144", -1, "display"},
           {"abc", -1, "display"}, {"5", -1, "display"}}) {
    settings::set("fps", text);
    launcher::DisplayValues v;
    v.load();
    launcher::correctDisplayValues(&v, 1);
    EXPECT_EQ(v.fps, corrected) << text;
    v.handOverLook();
    EXPECT_EQ(settings::get("fps", ""), stored) << text;
  }
  useMonitors({monitorAt("DP-1", 144)});
  settings::set("fps", "144");
  launcher::DisplayValues v;
  v.load();
  launcher::correctDisplayValues(&v, 1);
  EXPECT_EQ(v.fps, 144);
  settings::erase("fps");
}

TEST(DisplayRules, MonitorLabelsAndResolutionLists) {
  useMonitors({Monitor{"HDMI-1", true, {1920, 1080, 60}, {{1920, 1080, 60}, {1280, 720, 60}, {2560, 1440, 60}, {1280, 720, 50},
                                                         {1440, 960, 60}, {1600, 864, 60}}},
               Monitor{"", true, {1280, 1024, 75}, {}}, Monitor{"DP-2", false, {}, {{800, 600, 60}}}});
  EXPECT_EQ(launcher::modeText(1920, 1080), "1920×1080");
  EXPECT_EQ(launcher::monitorLabel(0, false), "1: HDMI-1 — 1920×1080, 60 Hz");
  EXPECT_EQ(launcher::monitorLabel(1, false), "2: Monitor — 1280×1024, 75 Hz");
  EXPECT_EQ(launcher::monitorLabel(1, true), "2: Монитор — 1280×1024, 75 Гц");
  EXPECT_EQ(launcher::monitorLabel(2, false), "3: DP-2") << "no desktop mode: the label ends after the name";

  const launcher::ResolutionList list = launcher::resolutionList(0);
  EXPECT_EQ(list.desktopWidth, 1920);
  EXPECT_EQ(list.desktopHeight, 1080);
  // Distinct sizes, the largest pixel count first; 1440x960 and 1600x864 have equal counts.
  EXPECT_EQ(list.sizes, (std::vector<std::pair<int, int>>{{2560, 1440}, {1920, 1080}, {1600, 864}, {1440, 960}, {1280, 720}}));
  const launcher::ResolutionList unknown = launcher::resolutionList(2);
  EXPECT_EQ(unknown.desktopWidth, 0);
  EXPECT_EQ(unknown.desktopHeight, 0);
  EXPECT_EQ(unknown.sizes, (std::vector<std::pair<int, int>>{{800, 600}}));

  // The stored monitor is found by its name, wherever it went.
  settings::set("display", "0:DP-2");
  EXPECT_EQ(launcher::displaySetting(), 2);
  launcher::setDisplaySetting(0);
  EXPECT_EQ(settings::get("display", ""), "0:HDMI-1");
  settings::erase("display");
}

TEST(DisplayRules, CustomRenderSizesAreClamped) {
  for (auto [typed, w, h] : std::vector<std::tuple<int, int, int>>{
           {100, 320, 240}, {10000, 8192, 8192}, {1024, 1024, 1024}, {-5, 320, 240}, {300, 320, 300}})
    EXPECT_EQ(std::make_pair(launcher::customRenderWidth(typed), launcher::customRenderHeight(typed)), std::make_pair(w, h))
        << typed;
}

TEST(DisplayRules, WhatEachChoiceDisables) {
  launcher::DisplayValues v;
  v.windowMode = 1;
  v.fps = 60;
  v.taa = true;
  v.post = 1;
  v.ssr = true;
  launcher::DisplayEnables e = launcher::displayEnables(v, 2, false, true);
  EXPECT_TRUE(e.monitor && e.resolution && e.widescreen && e.remastered && e.vsync && e.sharpness &&
              e.renderResolution && e.taa && e.taaStrength && e.postStrength && e.ssrStrength && e.hdButton);

  // Original: the look is left alone, the monitor, window and HD-texture controls stay usable.
  v.original = true;
  e = launcher::displayEnables(v, 2, false, true);
  EXPECT_FALSE(e.widescreen || e.remastered || e.vsync || e.sharpness || e.renderResolution || e.taa || e.taaStrength ||
               e.postStrength || e.ssrStrength);
  EXPECT_TRUE(e.monitor && e.resolution && e.hdButton);
  v.original = false;

  EXPECT_FALSE(launcher::displayEnables(v, 1, false, true).monitor) << "one monitor";
  EXPECT_FALSE(launcher::displayEnables(v, 2, true, true).hdButton) << "a job runs";
  EXPECT_FALSE(launcher::displayEnables(v, 2, false, false).hdButton) << "no checked copy";
  for (int mode : {0, 2}) {
    v.windowMode = mode;
    EXPECT_FALSE(launcher::displayEnables(v, 2, false, true).resolution) << mode;
  }
  for (int fps : {-1, 0}) {
    v.fps = fps;
    EXPECT_FALSE(launcher::displayEnables(v, 2, false, true).vsync) << fps;
  }
  v.upscale = 2;  // integer pixels
  e = launcher::displayEnables(v, 2, false, true);
  EXPECT_FALSE(e.renderResolution || e.sharpness);
  v.upscale = 3;  // temporal
  e = launcher::displayEnables(v, 2, false, true);
  EXPECT_FALSE(e.taa);
  EXPECT_TRUE(e.sharpness && e.renderResolution);
  v.upscale = 1;
  v.taa = v.ssr = false;
  v.post = 0;
  e = launcher::displayEnables(v, 2, false, true);
  EXPECT_FALSE(e.sharpness || e.taaStrength || e.ssrStrength || e.postStrength);
}

TEST(DisplayRules, TheWindowSystemRowNeedsWayland) {
  const std::string driver = std::getenv("SDL_VIDEODRIVER");
  launcher::DisplayValues v;
  v.screen.videoDriver = 7;
  launcher::correctDisplayValues(&v, 1);
  EXPECT_EQ(v.screen.videoDriver, 7) << "without Wayland the value is left alone";
  EXPECT_FALSE(launcher::displayEnables(v, 1, false, true).windowSystemShown);

  ::setenv("WAYLAND_DISPLAY", "wayland-0", 1);
  launcher::correctDisplayValues(&v, 1);
  EXPECT_EQ(v.screen.videoDriver, 0);
  ::setenv("SDL_VIDEODRIVER", "x11", 1);
  launcher::DisplayEnables e = launcher::displayEnables(v, 1, false, true);
  EXPECT_TRUE(e.windowSystemShown);
  EXPECT_FALSE(e.windowSystem) << "chosen by SDL_VIDEODRIVER";
  ::setenv("SDL_VIDEODRIVER", "", 1);
  EXPECT_TRUE(launcher::displayEnables(v, 1, false, true).windowSystem) << "an empty variable chooses nothing";
  ::setenv("SDL_VIDEODRIVER", driver.c_str(), 1);
  ::unsetenv("WAYLAND_DISPLAY");

  // A monitor that is gone: the first one.
  for (int index : {-1, 2, 5}) {
    v.screen.display = index;
    launcher::correctDisplayValues(&v, 2);
    EXPECT_EQ(v.screen.display, 0) << index;
  }
  v.screen.display = 0;
  launcher::correctDisplayValues(&v, 0);
  EXPECT_EQ(v.screen.display, 0) << "no monitor counts as one";
}

TEST(DisplaySnapshot, ReadersGiveTheDefaultsAndThePlayOrderIsKept) {
  useMonitors({monitorAt("HDMI-1", 60)});
  eraseDisplayKeys();
  settings::erase("language");
  settings::erase("hrtf");
  launcher::TabValues values;
  values.load();
  const launcher::DisplayValues& d = values.display;
  const launcher::DisplayValues defaults;
  EXPECT_EQ(d.original, false);
  EXPECT_EQ(d.windowMode, 2);
  EXPECT_EQ(d.fps, -1);
  EXPECT_EQ(d.upscale, 0);
  EXPECT_FLOAT_EQ(d.sharpness, 0.8f);
  EXPECT_TRUE(d.widescreen);
  EXPECT_EQ(d.render.percent, 100);
  EXPECT_EQ(d.render.width, 0);
  EXPECT_EQ(d.textureFilter, 16);
  EXPECT_EQ(d.msaa, 0);
  EXPECT_TRUE(d.texturePack);
  EXPECT_EQ(d.post, 0);
  EXPECT_FLOAT_EQ(d.postStrength, 0.5f);
  EXPECT_FALSE(d.godRays || d.motionBlur || d.ssr || d.runnerShadows || d.lensFlare || d.taa || d.smaa);
  EXPECT_FLOAT_EQ(d.ssrStrength, 0.25f);
  EXPECT_EQ(d.grade, 0);
  EXPECT_FLOAT_EQ(d.taaStrength, 0.6f);
  EXPECT_EQ(d.screen.display, 0);
  EXPECT_EQ(d.screen.width, 0);
  EXPECT_EQ(d.screen.height, 0);
  EXPECT_TRUE(d.screen.vsync);
  EXPECT_EQ(d.screen.videoDriver, 0);

  // Written into a store without them, the keys fall in the order they were written.
  values.handOver();
  ASSERT_TRUE(settings::save());
  const std::string file = readText(settings::path());
  const char* order[] = {"window",         "fullscreen", "fps",        "upscale",      "sharpness", "widescreen",
                         "render",         "texture_filter", "msaa",   "texture_pack", "post",      "post_strength",
                         "god_rays",       "motion_blur", "ssr",       "ssr_strength", "runner_shadows", "lens_flare",
                         "grade",          "taa",        "taa_strength", "smaa",       "graphics",  "language",
                         "display",        "resolution", "vsync",      "video_driver", "hrtf"};
  size_t at = 0;
  for (const char* key : order) {
    const size_t found = file.find(settings::quote(key) + ":");
    ASSERT_NE(found, std::string::npos) << key << "\n" << file;
    EXPECT_GT(found, at) << key << " comes after the one before it";
    at = found;
  }
  const std::map<std::string, std::string> want = {
      {"graphics", "remastered"}, {"window", "borderless"}, {"fullscreen", "borderless"}, {"fps", "display"},
      {"upscale", "fsr"},         {"sharpness", "0.80"},    {"widescreen", "on"},         {"render", "100"},
      {"texture_filter", "16"},   {"msaa", "off"},          {"texture_pack", "on"},       {"post", "ipad"},
      {"post_strength", "0.50"},  {"god_rays", "off"},      {"motion_blur", "off"},       {"ssr", "off"},
      {"ssr_strength", "0.25"},   {"runner_shadows", "off"}, {"lens_flare", "off"},       {"grade", "off"},
      {"taa", "off"},             {"taa_strength", "0.60"}, {"smaa", "off"},              {"display", "0:HDMI-1"},
      {"resolution", "desktop"},  {"vsync", "on"},          {"video_driver", "auto"}};
  EXPECT_EQ(displayKeys(), want);
  (void)defaults;

  // Values outside their ranges are stored as the writers' fallbacks and read back in range.
  launcher::DisplayValues odd;
  odd.windowMode = 0;
  odd.render = launcher::RenderResolution{0, 1280, 720};
  odd.textureFilter = 3;
  odd.msaa = 5;
  odd.grade = 9;
  odd.ssr = true;
  odd.ssrStrength = 0.01f;
  odd.screen.width = 2560;
  odd.screen.height = 1440;
  odd.screen.videoDriver = 9;
  odd.handOverLook();
  odd.handOverScreen();
  EXPECT_EQ(settings::get("window", ""), "window");
  EXPECT_EQ(settings::get("fullscreen", ""), "borderless") << "the last full-screen kind stays";
  EXPECT_EQ(settings::get("render", ""), "1280x720");
  EXPECT_EQ(settings::get("texture_filter", ""), "ipad");
  EXPECT_EQ(settings::get("msaa", ""), "off");
  EXPECT_EQ(settings::get("grade", ""), "off");
  EXPECT_EQ(settings::get("ssr", ""), "on");
  EXPECT_EQ(settings::get("resolution", ""), "2560x1440");
  EXPECT_EQ(settings::get("video_driver", ""), "auto");
  launcher::DisplayValues back;
  back.load();
  EXPECT_TRUE(back.ssr);
  EXPECT_FLOAT_EQ(back.ssrStrength, 0.05f);
  EXPECT_EQ(back.render.width, 1280);
  EXPECT_EQ(back.screen.width, 2560);
  eraseDisplayKeys();
}

TEST(DisplaySnapshot, ResetRemovesTheKeysAndReadsTheDefaults) {
  useMonitors({monitorAt("HDMI-1", 60), monitorAt("DP-2", 144)});
  settings::set("graphics", "original");
  settings::set("window", "fullscreen");
  settings::set("fullscreen", "fullscreen");
  settings::set("fps", "144");
  settings::set("ssr", "on");
  settings::set("ssr_strength", "0.70");
  settings::set("display", "1:DP-2");
  settings::set("resolution", "1280x720");
  settings::set("vsync", "off");
  settings::set("video_driver", "x11");
  ASSERT_TRUE(settings::save());
  const std::string before = readText(settings::path());
  launcher::DisplayValues v;
  v.load();
  EXPECT_TRUE(v.original);
  EXPECT_EQ(v.screen.display, 1);
  EXPECT_TRUE(v.ssr);
  EXPECT_FLOAT_EQ(v.ssrStrength, 0.7f);
  launcher::resetDisplaySettings(&v);
  for (const auto& [key, value] : displayKeys()) EXPECT_EQ(value, "-") << key;
  EXPECT_FALSE(v.original);
  EXPECT_EQ(v.windowMode, 2);
  EXPECT_EQ(v.fps, -1);
  EXPECT_FALSE(v.ssr);
  EXPECT_FLOAT_EQ(v.ssrStrength, 0.25f);
  EXPECT_EQ(v.screen.display, 0);
  EXPECT_EQ(v.screen.width, 0);
  EXPECT_TRUE(v.screen.vsync);
  EXPECT_EQ(v.screen.videoDriver, 0);
  EXPECT_EQ(readText(settings::path()), before) << "the file changes only at the next save";
}

// The tab drawn in a bare frame: the corrections it makes, and the custom size Custom… gives.
TEST(DisplayTabDrawing, DrawingCorrectsTheValues) {
  useMonitors({monitorAt("HDMI-1", 60)});
  testui::HeadlessGui gui;
  launcher::DisplayValues v;
  v.fps = 75;
  v.screen.display = 3;
  v.msaa = 5;
  v.render = launcher::RenderResolution{0, 100, 10000};
  gui.begin();
  launcher::displayTab(&v, 1.0f);
  gui.end();
  EXPECT_EQ(v.fps, -1);
  EXPECT_EQ(v.screen.display, 0);
  EXPECT_EQ(v.msaa, 5) << "a combo's fallback entry keeps the value until another is picked";
  EXPECT_EQ(v.render.width, 100) << "only an edited size is clamped";
}

// --- The window ---
int s_frames = 0;
void (*s_onFrame)(launcher::WindowState&, int frame) = nullptr;
void observe(launcher::WindowState& w) {
  ++s_frames;
  if (s_onFrame != nullptr) s_onFrame(w, s_frames);
}
// Keeps the frames coming: each frame's wait returns at the next event.
void nudge() {
  SDL_Event e{};
  e.type = SDL_USEREVENT;
  SDL_PushEvent(&e);
}

constexpr const char* kVariables[] = {"OSTREL_LAUNCHER_SHOT",     "OSTREL_LAUNCHER_TAB",     "OSTREL_LAUNCHER_KEYS",
                                      "OSTREL_LAUNCHER_SCROLL",   "OSTREL_LAUNCHER_BROWSE",  "OSTREL_LAUNCHER_DOWNLOAD",
                                      "OSTREL_LAUNCHER_DOWNLOAD_CANCEL", "OSTREL_LAUNCHER_LEVEL", "OSTREL_LAUNCHER_UPDATE"};
bool launch(const std::map<std::string, std::string>& env, std::string path = Environment::good) {
  for (const char* v : kVariables) ::unsetenv(v);
  for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
  if (env.count("OSTREL_LAUNCHER_SHOT") != 0) std::remove(env.at("OSTREL_LAUNCHER_SHOT").c_str());
  s_frames = 0;
  launcher::setLauncherFrameObserver(&observe);
  const bool result = launcher::runWindow(path);
  launcher::setLauncherFrameObserver(nullptr);
  s_onFrame = nullptr;
  for (const char* v : kVariables) ::unsetenv(v);
  return result;
}
bool bmpExists(const std::string& path) {
  SDL_Surface* s = SDL_LoadBMP(path.c_str());
  if (s == nullptr) return false;
  SDL_FreeSurface(s);
  return true;
}

TEST(DisplayWindow, QuitWritesNothingAndPlayWritesTheEdits) {
  useMonitors({monitorAt("HDMI-1", 144), monitorAt("DP-2", 60)});
  eraseDisplayKeys();
  settings::set("fps", "144");
  settings::set("msaa", "2");
  const std::map<std::string, std::string> before = displayKeys();
  s_onFrame = [](launcher::WindowState& w, int frame) {
    if (frame != 1) return;
    w.values.display.msaa = 8;
    w.values.display.fps = 120;
    w.values.display.original = true;
    w.values.display.screen.display = 1;
  };
  EXPECT_FALSE(launch({{"OSTREL_LAUNCHER_TAB", "1"}, {"OSTREL_LAUNCHER_KEYS", "Escape"}}));
  EXPECT_EQ(displayKeys(), before) << "Quit hands nothing over";

  s_onFrame = [](launcher::WindowState& w, int frame) {
    if (frame != 1) return;
    w.values.display.msaa = 8;
    w.values.display.original = true;
    w.values.display.screen.display = 1;
  };
  EXPECT_TRUE(launch({{"OSTREL_LAUNCHER_TAB", "1"}, {"OSTREL_LAUNCHER_SHOT", shotIn("display-play.bmp")}}));
  EXPECT_EQ(settings::get("msaa", ""), "8");
  EXPECT_EQ(settings::get("graphics", ""), "original");
  EXPECT_EQ(settings::get("fps", ""), "display") << "144 is no entry on the 60 Hz monitor chosen";
  EXPECT_EQ(settings::get("display", ""), "1:DP-2");
  eraseDisplayKeys();
}

TEST(DisplayWindow, ResetThenClosingWithoutPlayingLeavesTheKeysOut) {
  useMonitors({monitorAt("HDMI-1", 60)});
  settings::set("fps", "60");
  settings::set("graphics", "original");
  settings::set("smaa", "on");
  ASSERT_TRUE(settings::save());
  const std::string file = readText(settings::path());
  s_onFrame = [](launcher::WindowState& w, int frame) {
    if (frame == 2) launcher::resetDisplaySettings(&w.values.display);
  };
  EXPECT_FALSE(launch({{"OSTREL_LAUNCHER_TAB", "1"}, {"OSTREL_LAUNCHER_KEYS", "Escape"}}));
  for (const auto& [key, value] : displayKeys()) EXPECT_EQ(value, "-") << key;
  EXPECT_EQ(readText(settings::path()), file) << "nothing saved the store";
}

TEST(DisplayWindow, TheTabIsShot) {
  useMonitors({Monitor{"HDMI-1", true, {2560, 1440, 144}, {{2560, 1440, 144}, {1920, 1080, 144}}},
               monitorAt("DP-2", 60)});
  ::setenv("WAYLAND_DISPLAY", "wayland-0", 1);
  settings::set("window", "fullscreen");
  settings::set("resolution", "1920x1080");
  settings::set("render", "1280x720");
  settings::set("post", "enhanced");
  settings::set("ssr", "on");
  launcher::hd::registerJob({[](const std::string&, bool) {},
                             [] {
                               launcher::hd::Status s;
                               s.running = true;
                               s.message = "Upscaling textures…";
                               s.done = 12;
                               s.total = 40;
                               return s;
                             },
                             [](bool) {}});
  for (const char* scroll : {"0", "600", "4000"}) {
    const std::string shot = shotIn(std::string("display-") + scroll + ".bmp");
    EXPECT_TRUE(launch({{"OSTREL_LAUNCHER_TAB", "1"}, {"OSTREL_LAUNCHER_SHOT", shot}, {"OSTREL_LAUNCHER_SCROLL", scroll}}));
    EXPECT_TRUE(bmpExists(shot)) << scroll;
  }
  launcher::hd::registerJob({});
  ::unsetenv("WAYLAND_DISPLAY");
  launcher::s_russian = true;
  settings::set("graphics", "original");
  const std::string russian = shotIn("display-ru.bmp");
  EXPECT_TRUE(launch({{"OSTREL_LAUNCHER_TAB", "1"}, {"OSTREL_LAUNCHER_SHOT", russian}}));
  EXPECT_TRUE(bmpExists(russian));
  launcher::s_russian = false;
  eraseDisplayKeys();
}

// --- Automation ---
// Key presses as they are pushed, with the frame they were pushed in.
struct Pushed {
  int frame;
  SDL_Keycode key;
  Uint16 mod;
  bool down;
};
std::vector<Pushed> s_pushed;
int SDLCALL watchKeys(void*, SDL_Event* e) {
  if (e->type == SDL_KEYDOWN || e->type == SDL_KEYUP)
    s_pushed.push_back({s_frames, e->key.keysym.sym, e->key.keysym.mod, e->type == SDL_KEYDOWN});
  return 1;
}

TEST(LauncherAutomation, KeysComeEveryThirdFrameAndTheShotWaitsForThem) {
  port::platform::startSdl(SDL_INIT_EVENTS);
  SDL_AddEventWatch(&watchKeys, nullptr);
  s_pushed.clear();
  const std::string shot = shotIn("keys.bmp");
  EXPECT_TRUE(launch({{"OSTREL_LAUNCHER_SHOT", shot}, {"OSTREL_LAUNCHER_TAB", "2"},
                      {"OSTREL_LAUNCHER_KEYS", "Ctrl+Tab,Nonsense,Shift+Alt+F13"}}));
  SDL_DelEventWatch(&watchKeys, nullptr);
  ASSERT_EQ(s_pushed.size(), 6u);
  EXPECT_EQ(s_pushed[0].frame, 3);
  EXPECT_EQ(s_pushed[0].key, SDLK_TAB);
  EXPECT_TRUE(s_pushed[0].down);
  EXPECT_EQ(s_pushed[0].mod, KMOD_LCTRL);
  EXPECT_FALSE(s_pushed[1].down);
  EXPECT_EQ(s_pushed[2].key, SDLK_LCTRL) << "the modifier is let go";
  EXPECT_EQ(s_pushed[2].mod, 0);
  EXPECT_FALSE(s_pushed[2].down);
  EXPECT_EQ(s_pushed[3].frame, 6) << "an unknown name is skipped, not waited for";
  EXPECT_EQ(s_pushed[3].key, SDLK_F13);
  EXPECT_EQ(s_pushed[3].mod, KMOD_LSHIFT | KMOD_LALT);
  EXPECT_EQ(s_pushed[5].key, SDLK_LCTRL);
  EXPECT_EQ(launcher::s_tab, 3) << "Ctrl+Tab went on to the Sound tab";
  EXPECT_EQ(s_frames, 3 * 2 + 6) << "the shot comes once the key frame counter reaches 3 x keys + 6";
  EXPECT_TRUE(bmpExists(shot));

  // The plain pair: Ctrl+Tab on frame 3, Return on frame 6.
  s_pushed.clear();
  SDL_AddEventWatch(&watchKeys, nullptr);
  launch({{"OSTREL_LAUNCHER_SHOT", shotIn("return.bmp")}, {"OSTREL_LAUNCHER_KEYS", "Ctrl+Tab,Return"}});
  SDL_DelEventWatch(&watchKeys, nullptr);
  std::vector<std::pair<int, SDL_Keycode>> downs;
  for (const Pushed& p : s_pushed)
    if (p.down) downs.emplace_back(p.frame, p.key);
  EXPECT_EQ(downs, (std::vector<std::pair<int, SDL_Keycode>>{{3, SDLK_TAB}, {6, SDLK_RETURN}}));

  // Ctrl++ is the plus key with Ctrl; a list of names SDL does not know holds nothing up.
  s_pushed.clear();
  SDL_AddEventWatch(&watchKeys, nullptr);
  EXPECT_TRUE(launch({{"OSTREL_LAUNCHER_SHOT", shotIn("plus.bmp")}, {"OSTREL_LAUNCHER_KEYS", "Ctrl++"}}));
  SDL_DelEventWatch(&watchKeys, nullptr);
  ASSERT_FALSE(s_pushed.empty());
  EXPECT_EQ(s_pushed[0].key, SDLK_PLUS);
  EXPECT_EQ(s_pushed[0].mod, KMOD_LCTRL);
  EXPECT_TRUE(launch({{"OSTREL_LAUNCHER_SHOT", shotIn("unknown.bmp")}, {"OSTREL_LAUNCHER_KEYS", "Nonsense,Bogus"}}));
  EXPECT_EQ(s_frames, 4);
}

TEST(LauncherAutomation, WithNothingPendingTheShotIsTheFourthFrame) {
  const std::string shot = shotIn("plain.bmp");
  EXPECT_TRUE(launch({{"OSTREL_LAUNCHER_SHOT", shot}}));
  EXPECT_EQ(s_frames, 4);
  EXPECT_TRUE(bmpExists(shot));
  // With a copy that does not fit the shot ends the window as Quit.
  const std::string bad = shotIn("bad.bmp");
  EXPECT_FALSE(launch({{"OSTREL_LAUNCHER_SHOT", bad}}, "/nowhere/copy.ipa"));
  EXPECT_EQ(s_frames, 4);
  EXPECT_TRUE(bmpExists(bad));
  // An unwritable path: no file, and the window still ends.
  EXPECT_TRUE(launch({{"OSTREL_LAUNCHER_SHOT", "/nonexistent-folder/shot.bmp"}}));
  EXPECT_EQ(s_frames, 4);
}

TEST(LauncherAutomation, WaitsAreCappedAt400And600Frames) {
  namespace update = port::platform::update;
  // Hundreds of frames: the smallest window keeps them cheap.
  settings::set("launcher_size", "560x440");
  // A level operation that never ends: frame 400.
  {
    std::lock_guard<std::mutex> lock(launcher::s_publish.mutex);
    launcher::s_publish.busy = true;
  }
  EXPECT_TRUE(launch({{"OSTREL_LAUNCHER_SHOT", shotIn("level-wait.bmp")}, {"OSTREL_LAUNCHER_LEVEL", "take:nothing"}}));
  EXPECT_EQ(s_frames, 401);
  {
    std::lock_guard<std::mutex> lock(launcher::s_publish.mutex);
    launcher::s_publish.busy = false;
  }
  // The Levels tab with no levels, so no check is ever started: frame 400 as well.
  fs::remove_all(launcher::levelsDir());
  EXPECT_TRUE(launch({{"OSTREL_LAUNCHER_SHOT", shotIn("levels-wait.bmp")}, {"OSTREL_LAUNCHER_TAB", "6"}}));
  EXPECT_EQ(s_frames, 401);

  // An update check that never ends: frame 600.
  update::Status checking;
  checking.state = 1;
  update::detail::set(checking);
  s_onFrame = [](launcher::WindowState&, int) { nudge(); };
  EXPECT_TRUE(launch({{"OSTREL_LAUNCHER_SHOT", shotIn("update-wait.bmp")}}));
  EXPECT_EQ(s_frames, 601);
  // An offered update does not hold the shot without OSTREL_LAUNCHER_UPDATE.
  update::Status offered;
  offered.state = 3;
  offered.version = "9.9.9";
  update::detail::set(offered);
  EXPECT_TRUE(launch({{"OSTREL_LAUNCHER_SHOT", shotIn("update-offered.bmp")}}));
  EXPECT_EQ(s_frames, 4);
  update::resetForTest();
  settings::erase("launcher_size");
}

// A listener that takes connections and never answers: a download to it runs until cancelled.
class SilentServer {
 public:
  SilentServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 4);
    socklen_t n = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
  }
  ~SilentServer() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST(LauncherAutomation, DownloadsStartAndAreCancelled) {
  SilentServer silent;
  const std::string link = "https://127.0.0.1:" + std::to_string(silent.port()) + "/copy.ipa";
  EXPECT_TRUE(launch({{"OSTREL_LAUNCHER_SHOT", shotIn("download-cancel.bmp")},
                      {"OSTREL_LAUNCHER_DOWNLOAD", link},
                      {"OSTREL_LAUNCHER_DOWNLOAD_CANCEL", "300"}}));
  EXPECT_EQ(launcher::downloadLink(), link);
  EXPECT_EQ(launcher::s_downloadNote, "The download is cancelled — the file is deleted, the game copy is unchanged.");
  EXPECT_FALSE(fs::exists(launcher::downloadPart()));

  // Not https: the download refuses it and says so; an overlong link is cut to the field.
  EXPECT_TRUE(launch({{"OSTREL_LAUNCHER_SHOT", shotIn("download-http.bmp")}, {"OSTREL_LAUNCHER_DOWNLOAD", "http://example.org/a.ipa"}}));
  EXPECT_EQ(launcher::downloadLink(), "http://example.org/a.ipa");
  EXPECT_EQ(launcher::s_downloadNote.rfind("The download failed: ", 0), 0u) << launcher::s_downloadNote;
  const std::string longLink = "https://127.0.0.1:1/" + std::string(2000, 'a');
  launcher::setDownloadLink(longLink);
  EXPECT_EQ(launcher::downloadLink(), longLink.substr(0, 1023));
  launcher::setDownloadLink("");
}

// A dialog program that notes its arguments and answers with a fixed choice.
void fakeZenity(const std::string& dir, const std::string& log, const std::string& answer) {
  fs::create_directories(dir);
  const std::string script = dir + "/zenity";
  std::ofstream(script) << "#!/bin/sh\necho \"$@\" >> '" << log << "'\necho '" << answer << "'\n";
  fs::permissions(script, fs::perms::owner_all);
}

TEST(LauncherAutomation, BrowseOpensTheDialogOnTheThirdFrame) {
  const std::string bin = Environment::player->path() + "/bin";
  const std::string log = Environment::player->path() + "/zenity.log";
  const std::string music = Environment::player->path() + "/tunes";
  fs::create_directories(music);
  fakeZenity(bin, log, music);
  const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  ::setenv("PATH", (bin + ":" + path).c_str(), 1);
  ::unsetenv("XDG_CURRENT_DESKTOP");
  static std::string s_log, s_music;
  static bool s_early = false, s_chosen = false;
  s_log = log;
  s_music = music;
  s_early = s_chosen = false;
  std::remove(log.c_str());
  s_onFrame = [](launcher::WindowState& w, int frame) {
    nudge();
    if (frame < 3 && (fs::exists(s_log) || port::platform::dialog::busy())) s_early = true;
    if (w.values.sound.folder == s_music) {
      s_chosen = true;
      w.quit = true;
    }
    if (frame > 1500) w.quit = true;  // the answer never came
  };
  EXPECT_FALSE(launch({{"OSTREL_LAUNCHER_BROWSE", "music"}, {"OSTREL_LAUNCHER_TAB", "3"}}));
  ::setenv("PATH", path.c_str(), 1);
  EXPECT_FALSE(s_early) << "nothing opens before the third frame";
  EXPECT_TRUE(s_chosen) << "the folder dialog's answer became the music folder";
  const std::string args = readText(log);
  EXPECT_NE(args.find("--directory"), std::string::npos) << args;
}

}  // namespace

#include "platform/video/VideoSettings.h"

#include <SDL.h>
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/settings/Settings.h"
#include "platform/log/Print.h"

namespace port::platform {

namespace {

std::atomic<int> s_timerRate{60};

std::string text(const char* key, const char* fallback) { return settings::get(key, fallback); }

// The whole text as a decimal integer.
bool parseInt(const std::string& s, long* out) {
  if (s.empty()) return false;
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  if (errno != 0 || end == s.c_str() || *end != 0) return false;
  *out = v;
  return true;
}

bool parseSize(const std::string& s, int* w, int* h) {
  int a = 0, b = 0;
  if (std::sscanf(s.c_str(), "%dx%d", &a, &b) != 2 || a <= 0 || b <= 0) return false;
  *w = a;
  *h = b;
  return true;
}

const char* envOrNull(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

std::mutex s_queryMutex;
DisplayQuery s_query;

DisplayQuery query() {
  std::lock_guard<std::mutex> lock(s_queryMutex);
  return s_query;
}

}  // namespace

void setDisplayQuery(DisplayQuery q) {
  std::lock_guard<std::mutex> lock(s_queryMutex);
  s_query = std::move(q);
}

int displayCount() {
  const DisplayQuery q = query();
  if (q.count) return q.count();
  return std::max(0, SDL_GetNumVideoDisplays());
}

std::string displayName(int index) {
  const DisplayQuery q = query();
  if (q.name) return q.name(index);
  const char* name = SDL_GetDisplayName(index);
  return name != nullptr ? name : "";
}

bool displayDesktopMode(int index, DisplayMode* mode) {
  const DisplayQuery q = query();
  DisplayMode m;
  bool ok = false;
  if (q.desktop) {
    ok = q.desktop(index, &m);
  } else {
    SDL_DisplayMode d{};
    ok = SDL_GetDesktopDisplayMode(index, &d) == 0;
    if (ok) m = DisplayMode{d.w, d.h, d.refresh_rate};
  }
  if (ok && mode != nullptr) *mode = m;
  return ok;
}

std::vector<DisplayMode> displayModes(int index) {
  const DisplayQuery q = query();
  if (q.modes) return q.modes(index);
  std::vector<DisplayMode> out;
  const int n = SDL_GetNumDisplayModes(index);
  for (int i = 0; i < n; ++i) {
    SDL_DisplayMode d{};
    if (SDL_GetDisplayMode(index, i, &d) == 0) out.push_back({d.w, d.h, d.refresh_rate});
  }
  return out;
}

WindowMode modeByName(const std::string& name) {
  if (name == "fullscreen") return WindowMode::fullscreen;
  if (name == "borderless") return WindowMode::borderless;
  return WindowMode::window;
}

const char* modeName(WindowMode mode) {
  switch (mode) {
    case WindowMode::fullscreen:
      return "fullscreen";
    case WindowMode::borderless:
      return "borderless";
    default:
      return "window";
  }
}

WindowMode windowModeSetting() {
  std::string t = text("window", "");
  if (t.empty()) return WindowMode::borderless;
  return modeByName(t);
}

void setWindowModeSetting(WindowMode mode) {
  settings::set("window", modeName(mode));
  if (mode != WindowMode::window) settings::set("fullscreen", modeName(mode));
}

WindowMode fullscreenKindSetting() {
  return text("fullscreen", "") == "fullscreen" ? WindowMode::fullscreen : WindowMode::borderless;
}

int frameRateSetting() {
  std::string t = text("fps", "display");
  if (t == "unlimited") return 0;
  long v = 0;
  if (t != "display" && parseInt(t, &v) && v >= 10 && v <= 1000) return int(v);
  return -1;
}

void setFrameRateSetting(int fps) {
  if (fps == 0)
    settings::set("fps", "unlimited");
  else if (fps == -1)
    settings::set("fps", "display");
  else
    settings::set("fps", std::to_string(fps));
}

bool vsyncSetting() { return text("vsync", "on") != "off"; }
void setVsyncSetting(bool on) { settings::set("vsync", on ? "on" : "off"); }

VideoDriver videoDriverSetting() {
  std::string t = text("video_driver", "auto");
  if (t == "wayland") return VideoDriver::wayland;
  if (t == "x11") return VideoDriver::x11;
  return VideoDriver::autoChoice;
}

void setVideoDriverSetting(VideoDriver driver) {
  settings::set("video_driver", driver == VideoDriver::wayland ? "wayland"
                                : driver == VideoDriver::x11   ? "x11"
                                                               : "auto");
}

int displaySetting() {
  std::string t = text("display", "");
  int n = displayCount();
  if (t.empty() || n <= 0) return 0;
  std::string name = t;
  size_t colon = t.find(':');
  if (colon != std::string::npos) {
    name = t.substr(colon + 1);
    long index = 0;
    if (parseInt(t.substr(0, colon), &index) && index >= 0 && index < n) {
      if (name == displayName(int(index))) return int(index);
    }
  }
  for (int i = 0; i < n; ++i) {
    if (name == displayName(i)) return i;
  }
  return 0;
}

void setDisplaySetting(int index) { settings::set("display", std::to_string(index) + ":" + displayName(index)); }

bool resolutionSetting(int* width, int* height) {
  int w = 0, h = 0;
  if (!parseSize(text("resolution", ""), &w, &h)) return false;
  if (width) *width = w;
  if (height) *height = h;
  return true;
}

void setResolutionSetting(int width, int height) {
  if (width < 1 || height < 1)
    settings::set("resolution", "desktop");
  else
    settings::set("resolution", std::to_string(width) + "x" + std::to_string(height));
}

Upscale upscaleSetting() {
  std::string t = text("upscale", "fsr");
  if (t == "linear") return Upscale::linear;
  if (t == "nearest") return Upscale::nearest;
  if (t == "temporal") return Upscale::temporal;
  return Upscale::fsr;
}

void setUpscaleSetting(Upscale kind, float sharpness) {
  static const char* const names[] = {"fsr", "linear", "nearest", "temporal"};
  int k = int(kind);
  settings::set("upscale", k >= 1 && k <= 3 ? names[k] : "fsr");
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", double(sharpness));
  settings::set("sharpness", buf);
}

float sharpnessSetting() {
  std::string t = text("sharpness", "0.8");
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(t.c_str(), &end);
  // Text that is no number keeps the default rather than reading as 0.
  if (t.empty() || end == t.c_str() || *end != 0 || std::isnan(v)) v = 0.8;
  if (v < 0) v = 0;
  if (v > 1) v = 1;
  return float(v);
}

RenderResolution renderResolution() {
  std::string t = text("render", "100");
  RenderResolution r;
  if (parseSize(t, &r.width, &r.height)) {
    r.percent = 0;
    return r;
  }
  r.width = r.height = 0;
  long p = 0;
  if (!parseInt(t, &p) || p == 0)
    r.percent = 0;
  else if (p >= 25 && p <= 100)
    r.percent = int(p);
  else
    r.percent = 100;
  return r;
}

void setRenderResolution(const RenderResolution& r) {
  if (r.width >= 1 && r.height >= 1)
    settings::set("render", std::to_string(r.width) + "x" + std::to_string(r.height));
  else
    settings::set("render", std::to_string(r.percent));
}

int textureFilterSetting() {
  long v = 0;
  if (parseInt(text("texture_filter", "16"), &v) && (v == 4 || v == 8 || v == 16)) return int(v);
  return 0;
}

void setTextureFilterSetting(int n) {
  settings::set("texture_filter", n == 4 || n == 8 || n == 16 ? std::to_string(n) : std::string("ipad"));
}

int msaaSetting() {
  long v = 0;
  if (parseInt(text("msaa", "off"), &v) && (v == 2 || v == 4 || v == 8)) return int(v);
  return 0;
}

void setMsaaSetting(int n) {
  settings::set("msaa", n == 2 || n == 4 || n == 8 ? std::to_string(n) : std::string("off"));
}

bool widescreenSetting() { return text("widescreen", "on") != "off"; }
void setWidescreenSetting(bool on) { settings::set("widescreen", on ? "on" : "off"); }
bool originalGraphics() { return text("graphics", "remastered") == "original"; }
void setOriginalGraphics(bool on) { settings::set("graphics", on ? "original" : "remastered"); }

bool gamescopeSession() {
  if (std::getenv("GAMESCOPE_WAYLAND_DISPLAY")) return true;
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  if (desktop && strcasecmp(desktop, "gamescope") == 0) return true;
  const char* steam = std::getenv("SteamGamepadUI");
  return steam && *steam && std::strcmp(steam, "0") != 0;
}

std::string videoDriverList() {
  switch (videoDriverSetting()) {
    case VideoDriver::wayland:
      return "wayland,x11";
    case VideoDriver::x11:
      return "x11,wayland";
    default:
      break;
  }
  if (gamescopeSession()) return "x11,wayland";
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  if (desktop && std::strstr(desktop, "GNOME")) return "";
  return "wayland,x11";
}

void applyVideoDriver(bool restart) {
  // The user's own choice stands; without Wayland there is nothing to choose.
  if (envOrNull("SDL_VIDEODRIVER") || !std::getenv("WAYLAND_DISPLAY")) return;
  // SDL reads an empty variable before the hint and then picks by itself.
  if (std::getenv("SDL_VIDEODRIVER")) unsetenv("SDL_VIDEODRIVER");
  std::string list = videoDriverList();
  if (restart && !list.empty() && SDL_WasInit(SDL_INIT_VIDEO)) {
    const char* current = SDL_GetCurrentVideoDriver();
    std::string first = list.substr(0, list.find(','));
    if (!current || first != current) {
      port::log::print("ostrel: оконная система %s -> %.*s\n", current ? current : "", int(first.size()),
                       first.c_str());
      for (int i = 0; i < 4 && SDL_WasInit(SDL_INIT_VIDEO); ++i) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
  }
  if (list.empty())
    SDL_ResetHint(SDL_HINT_VIDEODRIVER);
  else
    SDL_SetHint(SDL_HINT_VIDEODRIVER, list.c_str());
}

int displayRefreshRate(int monitor) {
  if (monitor < 0) monitor = 0;
  DisplayMode mode;
  if (displayDesktopMode(monitor, &mode) && mode.refresh > 0) return mode.refresh;
  int best = 0;
  for (const DisplayMode& m : displayModes(monitor)) best = std::max(best, m.refresh);
  return best > 0 ? best : 60;
}

std::vector<int> frameRateChoicesFor(int hz) {
  std::vector<int> out{30};
  if (hz >= 59) out.push_back(60);
  if (hz >= 119) out.push_back(120);
  if (hz >= 143) out.push_back(144);
  if (hz >= 164) out.push_back(165);
  return out;
}

std::vector<int> frameRateChoices(int monitor) { return frameRateChoicesFor(displayRefreshRate(monitor)); }

FramePacing framePacing(int fps, int hz, bool vsync) {
  FramePacing p;
  if (fps < 0) {
    p.swapInterval = 1;
    p.timerRate = hz * 3 / 2;
  } else if (fps == 0) {
    p.swapInterval = 0;
    p.timerRate = 1000;
  } else {
    p.swapInterval = vsync ? 1 : 0;
    p.timerRate = fps;
  }
  return p;
}

void applyFramePacing(int monitor) {
  int fps = originalGraphics() ? 30 : frameRateSetting();
  int hz = displayRefreshRate(monitor);
  FramePacing p = framePacing(fps, hz, vsyncSetting());
  s_timerRate.store(p.timerRate);
  bool synced = p.swapInterval != 0;
  if (SDL_GL_SetSwapInterval(p.swapInterval) != 0) {
    port::log::print("ostrel: вертикальная синхронизация: %s\n", SDL_GetError());
    synced = SDL_GL_GetSwapInterval() != 0;  // refused: the driver's own interval stays
  }
  std::string rate = fps < 0 ? "как у экрана" : fps == 0 ? "без ограничения" : std::to_string(fps);
  port::log::print("ostrel: частота кадров: %s, экран %d Гц, вертикальная синхронизация %s, таймер %d\n",
                   rate.c_str(), hz, synced ? "вкл." : "выкл.", p.timerRate);
}

int frameTimerRate() { return s_timerRate.load(); }
void setFrameTimerRate(int rate) { s_timerRate.store(rate); }

}  // namespace port::platform

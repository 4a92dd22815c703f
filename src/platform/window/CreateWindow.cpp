// Window creation, display modes and the full-screen toggle: the parts of the window that read the
// video settings and call presentation.
#include <SDL.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "apple/objc/MainThread.h"
#include "platform/branding/Branding.h"
#include "platform/present/Present.h"
#include "platform/process/SdlStart.h"
#include "platform/screenshot/Screenshot.h"
#include "platform/geometry/Geometry.h"
#include "platform/settings/Settings.h"
#include "platform/turn/Turn.h"
#include "platform/video/VideoSettings.h"
#include "platform/window/GLTable.h"
#include "platform/window/Window.h"
#include "platform/window/WindowModes.h"
#include "platform/window/WindowState.h"
#include "platform/log/Print.h"

namespace port::platform {

// Whether the post-processing chain needs a depth buffer of 24 bits.
bool postNeedsDepth();  // platform/post/PostSettings.h

using namespace window_state;

namespace {
const char* nameOf(WindowMode m) { return modeName(m); }
}  // namespace

FrameInputs frameInputsFromSettings() {
  FrameInputs in;
  in.original = originalGraphics();
  in.nearest = upscaleSetting() == Upscale::nearest;
  in.widescreen = widescreenSetting();
  const RenderResolution r = renderResolution();
  in.renderPercent = r.percent;
  in.renderWidth = r.width;
  in.renderHeight = r.height;
  return in;
}

namespace {

// A closed terminal ends the program as a terminate does, through SDL's quit event and the
// shutdown, rather than at once.
void hangup(int) { std::raise(SIGTERM); }

// SDL passes over a display it cannot open to its next driver, down to the offscreen one, whose
// window nobody sees: said, unless that driver was asked for.
void sayWhenNoDisplayOpened() {
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  if (driver == nullptr || (asked != nullptr && *asked != 0)) return;
  if (std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0) return;
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  port::log::print(
      "ostrel: окно: не открылся ни дисплей X %s, ни Wayland %s — окна не видно (драйвер SDL %s)\n",
      x && *x ? x : "(DISPLAY не задан)", wayland && *wayland ? wayland : "(WAYLAND_DISPLAY не задан)",
      driver);
}

void handleHangupAsTerminate() {
  struct sigaction action {};
  action.sa_handler = hangup;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGHUP, &action, nullptr);
}

}  // namespace

bool createWindow(const char* title) {
  setAppId();
  if (port::platform::startSdl(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS) != 0) {
    port::log::print("ostrel: SDL_Init: %s\n", SDL_GetError());
    return false;
  }
  sayWhenNoDisplayOpened();
  handleHangupAsTerminate();
  s_wakeEvent.store(SDL_RegisterEvents(1));
  // Work posted to the main thread interrupts the main loop's event wait.
  port::objc::setMainThreadWaker(&wakeMainLoop);

  requestStartupShot();

  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);

  int fw = 0, fh = 0;
  const bool forced = forcedWindowSize(&fw, &fh);
  const int monitor = displaySetting();
  SDL_Window* window = s_window;
  if (window == nullptr) {
    window = SDL_CreateWindow(title ? title : "", SDL_WINDOWPOS_CENTERED_DISPLAY(monitor),
                              SDL_WINDOWPOS_CENTERED_DISPLAY(monitor), forced ? fw : 1024, forced ? fh : 768,
                              SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (window == nullptr) {
      port::log::print("ostrel: окно: %s\n", SDL_GetError());
      return false;
    }
    s_window = window;
  }
  setWindowIcon(window);

  const WindowMode mode = forced ? WindowMode::window : windowModeSetting();
  setFullscreenKind(mode != WindowMode::window ? mode : fullscreenKindSetting());
  const float scale = placeWindow(window, mode, forced);
  const int shown = SDL_GetWindowDisplayIndex(window);
  const char* monitorName = SDL_GetDisplayName(shown < 0 ? 0 : shown);
  port::log::print("ostrel: окно: %s, масштаб экрана %.2f, монитор %d (%s)\n", nameOf(mode), scale, shown,
                   monitorName ? monitorName : "?");

  int version = 0;
  SDL_GLContext context = createContext(window, &version);
  if (context == nullptr) return false;
  adoptWindow(window, context, version);

  int sw = 0, sh = 0;
  screenSize(window, mode, forced, fw, fh, &sw, &sh);
  setupFrameGeometry(sw, sh, frameInputsFromSettings());
  applyFramePacing(shown < 0 ? 0 : shown);
  setPresentUpscale(originalGraphics() ? kUpscaleNearest : static_cast<int>(upscaleSetting()));
  setPresentSharpness(sharpnessSetting());

  if (!loadGL()) return false;
  const char* driver = SDL_GetCurrentVideoDriver();
  port::log::print("ostrel: %s, %s (запрошен ES %d.%d), окно — %s\n",
                   reinterpret_cast<const char*>(gl.glGetString(GL_VERSION)),
                   reinterpret_cast<const char*>(gl.glGetString(GL_RENDERER)), version / 10, version % 10,
                   driver ? driver : "?");
  if (!createProgram()) return false;
  return createFramebuffer();
}

}  // namespace port::platform

// Display modes of the game window, the full-screen toggle and the window size as the game sees it.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "platform/settings/Settings.h"
#include "platform/turn/Turn.h"
#include "platform/video/VideoSettings.h"
#include "platform/window/Window.h"
#include "platform/window/WindowModes.h"
#include "platform/window/WindowState.h"
#include "platform/log/Print.h"

namespace port::platform {

using namespace window_state;

namespace {
std::atomic<WindowMode> s_fullKind{WindowMode::borderless};
const char* nameOf(WindowMode m) { return modeName(m); }
}  // namespace

void setFullscreenKind(WindowMode mode) {
  s_fullKind.store(mode == WindowMode::window ? WindowMode::borderless : mode);
}

bool fullscreenDisplayMode(int monitor, SDL_DisplayMode* mode) {
  SDL_DisplayMode desktop;
  if (monitor < 0) monitor = 0;
  if (SDL_GetDesktopDisplayMode(monitor, &desktop) != 0) return false;
  SDL_DisplayMode chosen = desktop;
  int w = 0, h = 0;
  if (resolutionSetting(&w, &h) && (w != desktop.w || h != desktop.h)) {
    SDL_DisplayMode want = desktop;
    want.w = w;
    want.h = h;
    SDL_DisplayMode closest;
    if (SDL_GetClosestDisplayMode(monitor, &want, &closest) != nullptr) chosen = closest;
  }
  if (mode) *mode = chosen;
  return true;
}

void applyMode(SDL_Window* window, WindowMode mode) {
  if (window == nullptr) return;
  switch (mode) {
    case WindowMode::window:
      SDL_SetWindowFullscreen(window, 0);
      break;
    case WindowMode::borderless:
      SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
      break;
    case WindowMode::fullscreen: {
      SDL_DisplayMode m;
      if (fullscreenDisplayMode(SDL_GetWindowDisplayIndex(window), &m)) SDL_SetWindowDisplayMode(window, &m);
      SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN);
      break;
    }
  }
}

WindowMode currentMode(SDL_Window* window) {
  if (window == nullptr) return WindowMode::window;
  const Uint32 flags = SDL_GetWindowFlags(window);
  if ((flags & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP) return WindowMode::borderless;
  if (flags & SDL_WINDOW_FULLSCREEN) return WindowMode::fullscreen;
  return WindowMode::window;
}

WindowMode fullscreenKind() { return s_fullKind.load(); }

void toggleFullscreen() {
  SDL_Window* window = s_window;
  if (window == nullptr) return;
  const WindowMode next = currentMode(window) != WindowMode::window ? WindowMode::window : s_fullKind.load();
  applyMode(window, next);
  setWindowModeSetting(next);
  settings::set("fullscreen", nameOf(s_fullKind.load()));
  if (!settings::save()) port::log::print("ostrel: не записать %s\n", settings::path().c_str());
  port::log::print("ostrel: окно: %s\n", nameOf(next));
}

void windowSize(int* width, int* height) {
  SDL_Window* window = s_window.load();
  if (window == nullptr) {
    if (width) *width = 1024;
    if (height) *height = 768;
    return;
  }
  turn::size(window, width, height);
}

float placeWindow(SDL_Window* window, WindowMode mode, bool forced) {
  if (mode != WindowMode::window) {
    applyMode(window, mode);
    return 1.0f;
  }
  if (forced) return 1.0f;
  int dw = 0, dh = 0;
  SDL_GL_GetDrawableSize(window, &dw, &dh);
  float scale = displayScale(window, dw);
  const int monitor = SDL_GetWindowDisplayIndex(window);
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(monitor < 0 ? 0 : monitor, &usable) == 0 && usable.w > 0 && usable.h > 0) {
    const float limit = std::min(usable.h * 0.92f / 768.0f, usable.w * 0.92f / 1024.0f);
    scale = std::min(scale, limit);
  }
  if (scale <= 1.0f) scale = 1.0f;
  if (scale > 1.01f) {
    SDL_SetWindowSize(window, static_cast<int>(1024 * scale), static_cast<int>(768 * scale));
    const int m = monitor < 0 ? 0 : monitor;
    SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED_DISPLAY(m), SDL_WINDOWPOS_CENTERED_DISPLAY(m));
  }
  return scale;
}

void screenSize(SDL_Window* window, WindowMode mode, bool forced, int fw, int fh, int* w, int* h) {
  const int monitor = std::max(0, SDL_GetWindowDisplayIndex(window));
  if (forced) {
    *w = fw;
    *h = fh;
    return;
  }
  if (mode == WindowMode::fullscreen) {
    SDL_DisplayMode m;
    if (fullscreenDisplayMode(monitor, &m)) {
      port::log::print("ostrel: во весь экран: %dx%d, %d Гц\n", m.w, m.h, m.refresh_rate);
      *w = m.w;
      *h = m.h;
      return;
    }
    mode = WindowMode::borderless;
  }
  if (mode == WindowMode::borderless) {
    SDL_DisplayMode d;
    if (SDL_GetDesktopDisplayMode(monitor, &d) == 0) {
      *w = d.w;
      *h = d.h;
      return;
    }
  }
  SDL_GetWindowSize(window, w, h);
}

}  // namespace port::platform

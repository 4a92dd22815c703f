#include "platform/window/Window.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/window/WindowState.h"
#include "runtime/display/TextField.h"
#include "runtime/thread/Thread.h"
#include "runtime/core/Clock.h"
#include "platform/log/Print.h"

namespace port::platform {

namespace window_state {
std::atomic<SDL_Window*> s_window{nullptr};
std::atomic<SDL_GLContext> s_context{nullptr};
std::atomic<int> s_requested{0};
std::atomic<Uint32> s_wakeEvent{static_cast<Uint32>(-1)};
}  // namespace window_state

using namespace window_state;

namespace {

// No thread holds the context when s_owner is the default id.
std::mutex s_ctxMutex;
std::condition_variable s_ctxFree;
std::thread::id s_owner;
std::thread::id s_mainThread;
int s_waiting = 0;
std::atomic<bool> s_background{false};
std::atomic<long long> s_waitIntervalMs{2000};

const std::thread::id kNobody{};

}  // namespace

SDL_Window* sdlWindow() { return s_window.load(); }
SDL_GLContext glContext() { return s_context.load(); }
int requestedVersion() { return s_requested.load(); }
Uint32 wakeEventType() { return s_wakeEvent.load(); }

void setContextWaitInterval(std::chrono::milliseconds interval) {
  s_waitIntervalMs.store(interval.count() > 0 ? interval.count() : 1);
}

bool forcedWindowSize(int* width, int* height) {
  const char* v = std::getenv("OSTREL_WINDOW_SIZE");
  int w = 0, h = 0;
  char tail = 0;
  if (v == nullptr || std::sscanf(v, "%dx%d%c", &w, &h, &tail) < 2 || w <= 0 || h <= 0) return false;
  if (width) *width = w;
  if (height) *height = h;
  return true;
}

SDL_GLContext createContext(SDL_Window* window, int* version) {
  static const int kVersions[][2] = {{3, 1}, {3, 0}, {2, 0}};
  for (const auto& v : kVersions) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, v[0]);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, v[1]);
    SDL_GLContext ctx = SDL_GL_CreateContext(window);
    if (ctx != nullptr) {
      if (version) *version = v[0] * 10 + v[1];
      return ctx;
    }
    port::log::print("ostrel: контекст OpenGL ES %d.%d: %s\n", v[0], v[1], SDL_GetError());
  }
  return nullptr;
}

void adoptWindow(SDL_Window* window, SDL_GLContext context, int version) {
  std::lock_guard<std::mutex> lock(s_ctxMutex);
  s_window = window;
  s_context = context;
  s_requested.store(version);
  s_owner = context ? std::this_thread::get_id() : kNobody;
  s_mainThread = std::this_thread::get_id();
  s_waiting = 0;
  static const TextFieldWindow fields{&startTextInput, &stopTextInput, &setWindowTitle};
  setTextFieldWindow(&fields);
  midp::Thread::setYieldHook(&ostrel_on_yield);
}

void destroyWindow() {
  {
    std::lock_guard<std::mutex> lock(s_ctxMutex);
    if (SDL_GLContext context = s_context.exchange(nullptr)) SDL_GL_DeleteContext(context);
    if (SDL_Window* window = s_window.exchange(nullptr)) SDL_DestroyWindow(window);
    s_requested.store(0);
    s_owner = kNobody;
  }
  s_wakeEvent.store(static_cast<Uint32>(-1));
  SDL_Quit();
}

void acquireContext() {
  std::unique_lock<std::mutex> lock(s_ctxMutex);
  const auto self = std::this_thread::get_id();
  if (s_owner == self) return;
  ++s_waiting;
  while (s_owner != kNobody) {
    const auto deadline = port::clock::now() + std::chrono::milliseconds(s_waitIntervalMs.load());
    if (s_ctxFree.wait_until(lock, deadline) == std::cv_status::timeout && s_owner != kNobody)
      port::log::text("ostrel: жду контекст GL у другого потока\n");
  }
  --s_waiting;
  if (SDL_GL_MakeCurrent(s_window, s_context) != 0)
    port::log::print("ostrel: контекст GL не сделать текущим: %s\n", SDL_GetError());
  // Owner even on failure: a broken driver then shows in the log instead of blocking the game.
  s_owner = self;
}

bool tryAcquireContext() {
  std::lock_guard<std::mutex> lock(s_ctxMutex);
  const auto self = std::this_thread::get_id();
  if (s_owner == self) return true;
  if (s_owner != kNobody) return false;
  if (SDL_GL_MakeCurrent(s_window, s_context) != 0)
    port::log::print("ostrel: контекст GL не сделать текущим: %s\n", SDL_GetError());
  s_owner = self;
  return true;
}

void releaseContext() {
  std::lock_guard<std::mutex> lock(s_ctxMutex);
  if (s_owner != std::this_thread::get_id()) return;
  SDL_GL_MakeCurrent(s_window, nullptr);
  s_owner = kNobody;
  s_ctxFree.notify_all();
}

void yieldContext() {
  int waiting;
  {
    std::lock_guard<std::mutex> lock(s_ctxMutex);
    waiting = s_waiting;
  }
  if (waiting > 0) releaseContext();
}

bool holdsContext() {
  std::lock_guard<std::mutex> lock(s_ctxMutex);
  return s_owner == std::this_thread::get_id();
}

bool makeCurrent(bool current) {
  return SDL_GL_MakeCurrent(s_window.load(), current ? s_context.load() : nullptr) == 0;
}

void surfaceDestroying() {
  s_background.store(true);
  std::unique_lock<std::mutex> lock(s_ctxMutex);
  const bool freed = s_ctxFree.wait_for(lock, std::chrono::milliseconds(400),
                                        [] { return s_owner == kNobody || s_owner == s_mainThread; });
  if (!freed) port::log::text("ostrel: уход в фон — поток игры не отдал контекст GL за 400 мс\n");
}

bool inBackground() { return s_background.load(); }

void wakeMainLoop() {
  const Uint32 type = s_wakeEvent.load();
  if (type == static_cast<Uint32>(-1)) return;
  SDL_Event e;
  SDL_zero(e);
  e.type = type;
  SDL_PushEvent(&e);
}

void drawableSize(int* width, int* height) {
  int w = 0, h = 0;
  if (SDL_Window* window = s_window.load()) SDL_GL_GetDrawableSize(window, &w, &h);
  if (width) *width = w;
  if (height) *height = h;
}

void swapWindow() {
  if (SDL_Window* window = s_window.load()) SDL_GL_SwapWindow(window);
}

void setWindowTitle(const char* text) {
  if (SDL_Window* window = s_window.load()) SDL_SetWindowTitle(window, text ? text : "");
}

void startTextInput() { SDL_StartTextInput(); }
void stopTextInput() { SDL_StopTextInput(); }

float displayScale(SDL_Window* window, int drawableWidth) {
  if (const char* v = std::getenv("OSTREL_UI_SCALE")) {
    char* end = nullptr;
    const double s = std::strtod(v, &end);
    if (end != v && s >= 0.5 && s <= 4.0) return static_cast<float>(s);
  }
  int w = 0, h = 0;
  if (window != nullptr) SDL_GetWindowSize(window, &w, &h);
  // A drawable larger than the window: the system scales already.
  if (w > 0 && w + w / 100 < drawableWidth) return 1.0f;
  float ddpi = 0;
  const int monitor = window != nullptr ? SDL_GetWindowDisplayIndex(window) : 0;
  if (SDL_GetDisplayDPI(monitor < 0 ? 0 : monitor, &ddpi, nullptr, nullptr) != 0 || ddpi < 96.0f) return 1.0f;
  const float s = ddpi / 96.0f;
  return s > 4.0f ? 4.0f : s;
}

}  // namespace port::platform

extern "C" void ostrel_on_yield() {
  if (port::platform::textInputActive()) port::platform::releaseContext();
}

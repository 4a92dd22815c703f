// The main thread's loop: SDL events, input, the text-entry line, the main-thread queue, Cocoa
// timers, the accelerometer and the hand-over of the GL context.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "apple/cocoa/CocoaTimer.h"
#include "apple/files/Files.h"
#include "apple/foundation/Foundation.h"
#include "apple/objc/MainThread.h"
#include "net/Net.h"
#include "platform/capture/Capture.h"
#include "platform/devices/Tilt.h"
#include "platform/input/Input.h"
#include "platform/overlay/Overlay.h"
#include "platform/overlay/Splash.h"
#include "platform/present/Present.h"
#include "platform/present/Services.h"
#include "platform/screenshot/Screenshot.h"
#include "platform/settings/Settings.h"
#include "platform/startup/Startup.h"
#include "platform/startup/StartupState.h"
#include "platform/turn/Turn.h"
#include "platform/window/Window.h"
#include "runtime/app/Runtime.h"
#include "runtime/display/TextField.h"
#include "runtime/core/Clock.h"
#include "platform/log/Print.h"

namespace port::platform {

using namespace startup_state;

namespace {

std::atomic<uint32_t (*)()> s_ticks{&port::clock::ticksMs};

midp::RuntimeIPhone* runtime() { return static_cast<midp::RuntimeIPhone*>(midp::Runtime::getRuntime()); }

bool isPress(const SDL_Event& e) {
  return e.type == SDL_KEYDOWN || e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_CONTROLLERBUTTONDOWN ||
         e.type == SDL_FINGERDOWN;
}

void takeScreenshot() {
  char folder[4096];
  screenshotFolder(folder, sizeof folder);
  if (!port::files::makeFolders(folder, 0755)) return;
  // A second press in the same second gets a name of its own instead of replacing the first.
  requestNewScreenshot(timestampedShotPath(folder, "screen-"));
}

// A focus loss that must not pause: a race that forbids it, a recorded or replayed run, or the
// player's choice.
bool keepRunningOnFocusLoss() {
  return port::net::raceNoPause() || capture::active() || !pauseOnFocusLossSetting();
}

}  // namespace

const char* screenshotFolder(char* buffer, size_t size) {
  const char* home = std::getenv("HOME");
  std::string folder = home ? home : ".";
  struct stat st;
  const std::string pictures = folder + "/Pictures";
  if (::stat(pictures.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) folder = pictures;
  folder += "/Corvanta";
  std::snprintf(buffer, size, "%s", folder.c_str());
  return buffer;
}

EventRoute routeEvent(const SDL_Event& e, bool splashShowing) {
  if (e.type == SDL_KEYDOWN) {
    const SDL_Keycode key = e.key.keysym.sym;
    const bool alt = (e.key.keysym.mod & KMOD_ALT) != 0;
    if (key == SDLK_F12) return e.key.repeat ? EventRoute::swallowed : EventRoute::screenshot;
    if (key == SDLK_F11 || (key == SDLK_RETURN && alt))
      return e.key.repeat ? EventRoute::swallowed : EventRoute::fullscreen;
  }
  if (e.type == SDL_WINDOWEVENT) {
    switch (e.window.event) {
      case SDL_WINDOWEVENT_FOCUS_LOST:
      case SDL_WINDOWEVENT_MINIMIZED:
        return EventRoute::focusLost;
      case SDL_WINDOWEVENT_FOCUS_GAINED:
      case SDL_WINDOWEVENT_RESTORED:
        return EventRoute::focusGained;
      default:
        return EventRoute::swallowed;
    }
  }
  if (e.type == SDL_QUIT) return EventRoute::quit;
  if (splashShowing) {
    if (isPress(e)) return EventRoute::skipSplash;
    if (e.type == SDL_CONTROLLERDEVICEADDED || e.type == SDL_CONTROLLERDEVICEREMOVED)
      return EventRoute::input;
    return EventRoute::dropped;
  }
  return EventRoute::input;
}

bool quitRequested() { return s_running.load(); }
bool applicationActive() { return s_active.load(); }

void setApplicationActive(bool active) {
  if (s_active.load() == active) return;
  s_active.store(active);
  if (active) {
    runtime()->applicationDidBecomeActive(nullptr);
  } else {
    inputReset();
    runtime()->applicationWillResignActive(nullptr);
  }
}

void handle(const SDL_Event& e) {
  switch (routeEvent(e, splashActive())) {
    case EventRoute::screenshot:
      takeScreenshot();
      break;
    case EventRoute::fullscreen:
      toggleFullscreen();
      break;
    case EventRoute::focusLost:
      if (keepRunningOnFocusLoss())
        inputReset();
      else
        setApplicationActive(false);
      break;
    case EventRoute::focusGained:
      setApplicationActive(true);
      break;
    case EventRoute::quit:
      s_running.store(true);
      break;
    case EventRoute::skipSplash:
      splashSkip();
      break;
    case EventRoute::input:
      inputEvent(e);
      break;
    case EventRoute::swallowed:
    case EventRoute::dropped:
      break;
  }
}

int mainLoopWait(int64_t t, int p) {
  if (t < 0 || t >= p) return p;
  // The timer service rounds down: 0 also means "less than a millisecond away", and waiting 0
  // then would spin the loop until the timer is due. One millisecond late is nothing to a timer.
  return t == 0 ? 1 : static_cast<int>(t);
}

void mainLoopPass() {
  NSAutoreleasePool* pool = NSAutoreleasePool::alloc()->init();
  SDL_Event e;
  auto dispatch = [](SDL_Event& event) {
    turn::event(&event);
    handle(event);
  };
  if (SDL_WaitEventTimeout(&e, mainLoopWait(msUntilNextTimer(), inputPollMs()))) {
    dispatch(e);
    // A quit ends the burst: what follows it stays queued.
    while (!s_running.load() && SDL_PollEvent(&e)) dispatch(e);
  }
  inputUpdate();
  if (textInputActive()) presentTextField();
  port::objc::runMainThreadQueue();
  runTimers();
  const uint32_t now = s_ticks.load()();
  if (now - s_lastAccel >= 33 && !capture::active()) {
    s_lastAccel = now;
    runAccelerometer();
  }
  yieldContext();
  pool->release();
}

void setMainLoopClock(uint32_t (*ticks)()) { s_ticks.store(ticks ? ticks : &port::clock::ticksMs); }

}  // namespace port::platform

#include "platform/script/Script.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "game/AppEngine.h"
#include "game/GameHooks.h"
#include "game/Scene.h"
#include "game/ui/WindowStore.h"
#include "platform/focus/MenuFocus.h"
#include "platform/input/InputMapping.h"
#include "platform/screenshot/Screenshot.h"
#include "runtime/display/TextField.h"
#include "platform/log/Print.h"

namespace port::platform {

namespace {

// Longer items are not steps anyone wrote by hand.
constexpr uint32_t kHoldMs = 100;

std::deque<ScriptStep> s_steps;
// How long the "until:" steps so far have held the script: the later steps are due that much later.
int64_t s_held = 0;
bool s_holding = false;
SDL_Joystick* s_scriptPad = nullptr;
struct PadRelease {
  uint32_t due;
  int button;
};
std::vector<PadRelease> s_padReleases;
std::atomic<bool> s_scriptFinish{false};
std::atomic<int> s_scriptAchievement{-1};
int s_shots = 0;
// The script's last shot is not written yet: a present takes one request only, and the steps after
// a shot must not show in it.
bool s_shotWaiting = false;
bool s_shotWaitLogged = false;

void registerHooks() {
  static bool done = false;
  if (done) return;
  done = true;
  ScriptHooks h;
  h.takeScriptFinish = [] { return takeScriptFinish(); };
  h.takeScriptAchievement = [] { return takeScriptAchievement(); };
  registerGameHooks(h);
}

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Limited to ±INT_MAX: a long does not fit an int, and a wheel turn is negated.
int number(const char* p) {
  const long n = std::strtol(p, nullptr, 10);
  return n < -INT_MAX ? -INT_MAX : n > INT_MAX ? INT_MAX : static_cast<int>(n);
}

// X after the "@", Y after the first "/" of the step (0 when there is none), kept on the
// 1024 x 768 canvas.
void point(const std::string& step, size_t at, int* x, int* y) {
  *x = std::clamp(number(step.c_str() + at + 1), 0, 1023);
  const size_t slash = step.find('/');
  *y = std::clamp(slash == std::string::npos ? 0 : number(step.c_str() + slash + 1), 0, 767);
}

void pushKey(SDL_Keycode key, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.sym = key;
  e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
  SDL_PushEvent(&e);
}

void pushFocus(Uint8 kind) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = kind;
  SDL_PushEvent(&e);
}

bool scriptPad() {
  if (s_scriptPad) return true;
  const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 21, 0);
  if (index >= 0) s_scriptPad = SDL_JoystickOpen(index);
  if (!s_scriptPad) {
    port::log::print("ostrel: сценарий: геймпада нет: %s\n", SDL_GetError());
    if (index >= 0) SDL_JoystickDetachVirtual(index);
    return false;
  }
  return true;
}

// Pad steps made before the input mapping has opened the controller, in order: SDL reports
// buttons and axes only of a controller that is open.
std::vector<std::string> s_padWaiting;

bool scriptPadOpen() {
  return s_scriptPad && SDL_GameControllerFromInstanceID(SDL_JoystickInstanceID(s_scriptPad)) != nullptr;
}

void applyPadStep(const std::string& what);

void applyWaitingPadSteps() {
  if (s_padWaiting.empty() || !scriptPadOpen()) return;
  std::vector<std::string> waiting;
  waiting.swap(s_padWaiting);
  for (const std::string& what : waiting) applyPadStep(what);
}

void padStep(const std::string& what) {
  if (!scriptPad()) return;
  applyWaitingPadSteps();
  if (!s_padWaiting.empty() || !scriptPadOpen()) {
    s_padWaiting.push_back(what);
    return;
  }
  applyPadStep(what);
}

void applyPadStep(const std::string& what) {
  const size_t eq = what.find('=');
  if (eq == std::string::npos) {
    const SDL_GameControllerButton b = SDL_GameControllerGetButtonFromString(what.c_str());
    if (b == SDL_CONTROLLER_BUTTON_INVALID) return;
    SDL_JoystickSetVirtualButton(s_scriptPad, b, SDL_PRESSED);
    s_padReleases.push_back({inputNow() + kHoldMs, b});
    return;
  }
  const std::string name = what.substr(0, eq);
  const SDL_GameControllerAxis a = SDL_GameControllerGetAxisFromString(name.c_str());
  if (a == SDL_CONTROLLER_AXIS_INVALID) return;
  double v = std::strtod(what.c_str() + eq + 1, nullptr);
  if (!(v >= -1.0)) v = v > 0 ? 1.0 : -1.0;  // NaN counts as a full push left, like −inf
  if (v > 1.0) v = 1.0;
  SDL_JoystickSetVirtualAxis(s_scriptPad, a, static_cast<Sint16>(std::trunc(v * 32767.0)));
}

// "mouse" / "finger" + VERB + "@X/Y"; false when the step has no "@" (it is then a key name).
bool touchStep(const std::string& step, size_t prefix, bool finger) {
  const size_t at = step.find('@');
  if (at == std::string::npos) return false;
  const std::string verb = step.substr(prefix, at - prefix);
  int x = 0, y = 0;
  point(step, at, &x, &y);
  const TouchKey key = syntheticKey(finger ? kScriptFingerKey : kMouseKey);
  if (verb == "down") {
    menuFocusPointer();  // as a real press does: the focus frame goes away
    if (finger && pauseButton(static_cast<float>(x), static_cast<float>(y))) return true;
    setTouchPlay(finger);
    touchBegan(key, x < 0 ? 0 : x > 1023 ? 1023 : x, y < 0 ? 0 : y > 767 ? 767 : y);
  } else if (verb == "move") {
    touchMoved(key, x, y);
  } else if (verb == "up") {
    touchEnded(key, x, y);
  }
  return true;
}

void keyStep(const std::string& step, const std::string& name, int presses) {
  const SDL_Keycode key = SDL_GetKeyFromName(name.c_str());
  if (key == SDLK_UNKNOWN) {
    port::log::print("ostrel: сценарий: нет клавиши %s\n", step.c_str());
    return;
  }
  if (presses & 1) pushKey(key, true);
  if (presses & 2) pushKey(key, false);
}

SceneGame* sceneGame() {
  AppEngine* engine = AppEngine::getCanvas();
  return engine ? engine->getSceneGame() : nullptr;
}

template <SceneGame::GameState S>
bool inSceneState() {
  SceneGame* game = sceneGame();
  return game && game->getState() == S;
}

// The title menu, faded in: a shot shows it, a tap reaches its ribbons.
bool titleMenu() {
  AppEngine* engine = AppEngine::getCanvas();
  SceneMenu* menu = engine ? engine->getSceneMenu() : nullptr;
  return menu && menu->isMainMenu() && engine->isFadeFinished();
}

// A window is open and the keys' menu focus has counted what it offers.
bool windowOpen() {
  AppEngine* engine = AppEngine::getCanvas();
  return engine && engine->getWindowStore()->getWindowCount() > 0 && menuFocusActive();
}

// The states an "until:" step waits for: all are atomics or locked, readable from this thread.
struct Awaited {
  const char* name;
  bool (*reached)();
};
constexpr Awaited kAwaited[] = {
    {"menu", titleMenu},
    {"window", windowOpen},
    {"loading", inSceneState<SceneGame::STATE_LOADING>},
    {"flyover", inSceneState<SceneGame::STATE_CAMERA_FLYOVER>},
    {"countdown", inSceneState<SceneGame::STATE_COUNTDOWN>},
    {"run", inSceneState<SceneGame::STATE_RUN>},
    {"complete", inSceneState<SceneGame::STATE_LEVEL_COMPLETE>},
    {"results", inSceneState<SceneGame::STATE_LEVEL_COMPLETE_RESULTS>},
    {"pause", inSceneState<SceneGame::STATE_PAUSE>},
    {"hint", inSceneState<SceneGame::STATE_HINT>},
};

// Whether the game is in the state an "until:" step names; an unknown name holds nothing.
bool awaitedReached(const std::string& name) {
  for (const Awaited& a : kAwaited)
    if (name == a.name) return a.reached();
  port::log::print("ostrel: сценарий: нет состояния %s\n", name.c_str());
  return true;
}

}  // namespace

void loadScriptText(const std::string& text) {
  registerHooks();
  const std::vector<ScriptStep> steps = parseScript(text);
  s_steps.assign(steps.begin(), steps.end());
  s_held = 0;
  s_holding = false;
  s_shotWaiting = false;
  s_shotWaitLogged = false;
}

void loadScript() {
  registerHooks();
  const char* text = std::getenv("OSTREL_SCRIPT");
  if (text && *text) loadScriptText(text);
}

int pendingScriptSteps() { return static_cast<int>(s_steps.size()); }

void runScriptSteps(uint32_t now) {
  if (s_shotWaiting) {
    if (shotPending()) {
      if (!s_shotWaitLogged && !s_steps.empty() && static_cast<int64_t>(now) >= s_steps.front().time + s_held)
        port::log::print("ostrel: сценарий: ждём снимок %d\n", s_shots);
      s_shotWaitLogged = true;
      return;
    }
    s_shotWaiting = false;
    s_shotWaitLogged = false;
  }
  // A step may post input that runs no step, so taking the front before running it is enough.
  while (!s_steps.empty() && static_cast<int64_t>(now) >= s_steps.front().time + s_held) {
    if (startsWith(s_steps.front().text, "until:")) {
      // The game's phases follow its own clock, which falls behind ours when frames run long: the
      // script holds until the game gets there, and what follows keeps its spacing from then.
      const std::string name = s_steps.front().text.substr(6);
      if (!awaitedReached(name)) {
        if (!s_holding) port::log::print("ostrel: сценарий: ждём %s\n", name.c_str());
        s_holding = true;
        return;
      }
      s_holding = false;
      s_held = static_cast<int64_t>(now) - s_steps.front().time;
    }
    const std::string step = std::move(s_steps.front().text);
    s_steps.pop_front();
    runStep(step);
    // The shot is taken as this frame is shown: the steps after it, due by now too when a frame
    // ran long, wait for the next pass, so that the shot shows nothing of them.
    if (step == "shot") break;
  }
}

void runStep(const std::string& step) {
  port::log::print("ostrel: сценарий: %s\n", step.c_str());
  if (step == "shot") {
    const char* dir = std::getenv("OSTREL_SHOT_DIR");
    const std::string base = dir && *dir ? dir : ".";
    requestScreenshot(base + "/shot-" + std::to_string(++s_shots) + ".png");
    s_shotWaiting = true;
  } else if (startsWith(step, "text:")) {
    textInput(step.c_str() + 5);
  } else if (startsWith(step, "until:")) {
    // Only the script's passes wait (runScriptSteps); on its own the step does nothing.
  } else if (step == "finish") {
    s_scriptFinish.store(true);
  } else if (startsWith(step, "achievement:")) {
    const long n = std::strtol(step.c_str() + 12, nullptr, 10);
    s_scriptAchievement.store(n < INT_MIN ? INT_MIN : n > INT_MAX ? INT_MAX : static_cast<int>(n));
  } else if (startsWith(step, "pad:")) {
    padStep(step.substr(4));
  } else if (startsWith(step, "wheel:")) {
    const int n = number(step.c_str() + 6);
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = -n;
    e.wheel.preciseY = -static_cast<float>(n);
    SDL_PushEvent(&e);
  } else if (step == "blur") {
    pushFocus(SDL_WINDOWEVENT_FOCUS_LOST);
  } else if (step == "focus") {
    pushFocus(SDL_WINDOWEVENT_FOCUS_GAINED);
  } else if (startsWith(step, "tap@")) {
    int x = 0, y = 0;
    point(step, 3, &x, &y);
    touchBegan(syntheticKey(kScriptTapKey), x, y);
    queueRelease(inputNow() + kHoldMs, kScriptTapKey);
  } else if (startsWith(step, "mouse") && touchStep(step, 5, false)) {
  } else if (startsWith(step, "finger") && touchStep(step, 6, true)) {
  } else if (startsWith(step, "keydown:")) {
    keyStep(step, step.substr(8), 1);
  } else if (startsWith(step, "keyup:")) {
    keyStep(step, step.substr(6), 2);
  } else {
    keyStep(step, step, 3);
  }
}

void releaseScriptButtons(uint32_t now) {
  applyWaitingPadSteps();
  size_t kept = 0;
  for (const PadRelease& r : s_padReleases) {
    if (static_cast<int32_t>(now - r.due) >= 0) {
      if (s_scriptPad) SDL_JoystickSetVirtualButton(s_scriptPad, r.button, SDL_RELEASED);
      continue;
    }
    s_padReleases[kept++] = r;
  }
  s_padReleases.resize(kept);
}

bool takeScriptFinish() { return s_scriptFinish.exchange(false); }

int takeScriptAchievement() { return s_scriptAchievement.exchange(-1); }

}  // namespace port::platform

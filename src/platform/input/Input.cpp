#include "platform/input/Input.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "game/AppEngine.h"
#include "game/GameHooks.h"
#include "platform/balance/Balance.h"
#include "platform/capture/Capture.h"
#include "platform/focus/MenuFocus.h"
#include "platform/geometry/Geometry.h"
#include "platform/input/GameView.h"
#include "platform/input/Gestures.h"
#include "platform/input/InputMapping.h"
#include "platform/input/TouchSwipe.h"
#include "platform/present/Present.h"
#include "platform/script/Script.h"
#include "platform/settings/Settings.h"
#include "runtime/display/TextField.h"
#include "platform/turn/Turn.h"
#include "platform/window/Window.h"
#include "runtime/app/Runtime.h"
#include "runtime/display/Graphics.h"
#include "runtime/display/TextField.h"
#include "runtime/core/Clock.h"

namespace port::platform {

namespace {

constexpr uint32_t kMouseAfterFingerMs = 800;
constexpr uint32_t kMouseStillMs = 800;
constexpr uint32_t kTapMs = 349;
constexpr int kTapDistance = 29;

uint32_t sdlClock() { return port::clock::ticksMs(); }

std::atomic<InputClock> s_clock{&sdlClock};

TouchTable s_touches;

struct Release {
  uint32_t due;
  int64_t key;
};
// Pending synthetic releases, oldest first; a fixed array so that a swipe never allocates.
constexpr int kMaxReleases = 64;
Release s_releases[kMaxReleases];
int s_releaseCount = 0;

struct LastTap {
  int x = -1000, y = -1000, count = 0;
  uint32_t time = 0;
} s_lastTap;

thread_local bool s_mouseCall = false;
bool s_fingerSeen = false;
uint32_t s_fingerAt = 0;
uint32_t s_mouseAt = 0;
bool s_warping = false;
bool s_cursorOn = false;
bool s_fromPad = false;
std::atomic<bool> s_touchPlay{false};
std::atomic<bool> s_precise{false};
float s_wheel = 0.0f;
uint32_t s_lastUpdate = 0;
bool s_started = false;
std::atomic<int (*)()> s_pingBottom{nullptr};

void registerHooks() {
  InputHooks h;
  h.preciseInput = [] { return preciseInput(); };
  h.pointerMouse = [] { return ostrel_pointer_mouse(); };
  h.touchSwipe = [](int dx, int dy, int direction) { return ostrel_touch_swipe(dx, dy, direction != 0); };
  h.pauseButton = ostrel_pause_button;
  h.balanceMeter = ostrel_balance_meter;
  h.platformerMoveDir = [](GameObjectPlayer* p) { return p ? platformerMoveDir(p->getPlayerIndex()) : 0; };
  registerGameHooks(h);
}

// The game learns of our input functions on the first event or pass.
void ensureHooks() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  registerHooks();
}

bool downAt(midp::PointerStatus& r, int x, int y) {
  return r.state.load() != 0 && r.x.load() == x && r.y.load() == y;
}

void send(int kind, TouchKey key, int x, int y, int prevX, int prevY, int extra) {
  const bool mouse = !key.finger && key.id == kMouseKey;
  if (capture::active())
    capture::postPointer(kind, x, y, prevX, prevY, extra, mouse);
  else
    pointerCall(kind, x, y, prevX, prevY, extra, mouse);
}

void showPointer() {
  if (!s_cursorOn) return;
  SDL_ShowCursor(SDL_ENABLE);
  s_cursorOn = false;
}

void hidePointer() {
  if (s_cursorOn) return;
  SDL_ShowCursor(SDL_DISABLE);
  s_cursorOn = true;
}

// Mouse events made by SDL from touches, and any within 800 ms of a finger, are not a second touch.
bool mouseFiltered(uint32_t which, uint32_t now) {
  if (which == SDL_TOUCH_MOUSEID) return true;
  return s_fingerSeen && now - s_fingerAt < kMouseAfterFingerMs;
}

void mouseActive(uint32_t now) {
  showPointer();
  menuFocusPointer();
  s_fromPad = false;
  s_touchPlay.store(false);
  s_mouseAt = now;
}

int pingTop(int w) {
  int (*ping)() = s_pingBottom.load();
  const int bottom = ping ? ping() : 0;
  return w <= 95 && bottom > 0 ? bottom + 12 : 24;
}

bool platformerDrop(const SDL_Event& e) {
  switch (e.type) {
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      break;
    case SDL_MOUSEMOTION:
      if (!(e.motion.state & SDL_BUTTON_LMASK)) return false;
      break;
    default:
      return false;
  }
  return inGameplay() && platformerModeSetting();
}

bool keyEvent(const SDL_KeyboardEvent& k, bool down) {
  if (down && k.keysym.sym != SDLK_AC_BACK) s_touchPlay.store(false);
  if (textInputActive() || textLineActive()) {
    if (down) {
      switch (k.keysym.sym) {
        case SDLK_BACKSPACE:
          textKey(8);
          break;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
          textKey(13);
          break;
        case SDLK_ESCAPE:
          textKey(27);
          break;
        default:
          break;
      }
    }
    return true;
  }
  return key(k, down);
}

void releasesDue(uint32_t now) {
  int kept = 0;
  for (int i = 0; i < s_releaseCount; ++i) {
    const Release r = s_releases[i];
    if (static_cast<int32_t>(now - r.due) >= 0) {
      // A release may queue nothing, but keep the array consistent before calling out.
      // A release reaches only the runtime, never this array, so compacting in place is safe.
      touchEnded(syntheticKey(r.key));
      continue;
    }
    s_releases[kept++] = r;
  }
  s_releaseCount = kept;
}

}  // namespace

void setInputClock(InputClock clock) { s_clock.store(clock ? clock : &sdlClock); }

uint32_t inputNow() { return s_clock.load()(); }

void setPingBottom(int (*pingBottom)()) { s_pingBottom.store(pingBottom); }

int pointerCall(int kind, int x, int y, int prevX, int prevY, int extra, bool mouse) {
  midp::Runtime* rt = midp::Runtime::getRuntime();
  midp::PointerStatus& r0 = rt->getPointerStatus(0);
  midp::PointerStatus& r1 = rt->getPointerStatus(1);
  int n = 2;
  if (kind == 0) {
    n = r0.state.load() == 0 ? 0 : r1.state.load() == 0 ? 1 : 2;
  } else if (kind == 1) {
    n = downAt(r0, prevX, prevY) ? 0 : downAt(r1, prevX, prevY) ? 1 : 2;
  } else {
    n = downAt(r0, prevX, prevY) || downAt(r0, x, y)   ? 0
        : downAt(r1, prevX, prevY) || downAt(r1, x, y) ? 1
                                                       : 2;
  }
  s_mouseCall = mouse;
  pointerApply(kind, x, y, n, extra);
  s_mouseCall = false;
  return n;
}

void pointerApply(int kind, int x, int y, int touchNumber, int extra) {
  midp::Runtime* rt = midp::Runtime::getRuntime();
  if (kind == 0)
    rt->pointerPressed(x, y, touchNumber, extra);
  else if (kind == 1)
    rt->pointerDragged(x, y, touchNumber);
  else
    rt->pointerReleased(x, y, touchNumber);
}

void touchBegan(TouchKey key, int x, int y) {
  if (!s_touches.insert(key, x, y)) return;
  const uint32_t now = inputNow();
  // In 64 bits: points far apart must not overflow the difference.
  const bool near = std::llabs(static_cast<long long>(x) - s_lastTap.x) <= kTapDistance &&
                    std::llabs(static_cast<long long>(y) - s_lastTap.y) <= kTapDistance;
  const int count = now - s_lastTap.time <= kTapMs && near ? s_lastTap.count + 1 : 1;
  s_lastTap = {x, y, count, now};
  send(0, key, x, y, x, y, count);
}

void touchMoved(TouchKey key, int x, int y) {
  int ox = 0, oy = 0;
  if (!s_touches.move(key, x, y, &ox, &oy)) return;
  send(1, key, x, y, ox, oy, 0);
}

void touchEnded(TouchKey key, int x, int y) {
  int lx = 0, ly = 0;
  if (!s_touches.remove(key, &lx, &ly)) return;
  send(2, key, x, y, lx, ly, 0);
}

void touchEnded(TouchKey key) {
  int x = 0, y = 0;
  if (s_touches.get(key, &x, &y)) touchEnded(key, x, y);
}

bool touchPosition(TouchKey key, int* x, int* y) { return s_touches.get(key, x, y); }

void queueRelease(uint32_t due, int64_t key) {
  if (s_releaseCount == kMaxReleases) {
    // Never expected; the oldest goes now rather than a touch staying down.
    const int64_t oldest = s_releases[0].key;
    std::memmove(s_releases, s_releases + 1, sizeof(Release) * (kMaxReleases - 1));
    --s_releaseCount;
    touchEnded(syntheticKey(oldest));
  }
  s_releases[s_releaseCount++] = {due, key};
}

int pendingReleases() { return s_releaseCount; }

int touchCount() { return s_touches.size(); }

void setPrecise(bool on) { s_precise.store(on); }
bool precise() { return s_precise.load(); }
bool touchPlay() { return s_touchPlay.load(); }
void setTouchPlay(bool on) { s_touchPlay.store(on); }

void padActivity() {
  s_fromPad = true;
  s_touchPlay.store(false);
  hidePointer();
}

void setWarping() { s_warping = true; }

bool inGameplay() {
  AppEngine* engine = AppEngine::getCanvas();
  SceneGame* game = engine ? engine->getSceneGame() : nullptr;
  if (!game || game->getState() != SceneGame::STATE_RUN) return false;
  return view::screenCount(game) == 0 || view::screenState(view::screen(game, 0)) <= 4;
}

bool countdownPausable() {
  AppEngine* engine = AppEngine::getCanvas();
  SceneGame* game = engine ? engine->getSceneGame() : nullptr;
  return game && game->getState() == SceneGame::STATE_COUNTDOWN && !raceHooks().raceOpponent();
}

bool popupShown() {
  AppEngine* engine = AppEngine::getCanvas();
  SceneGame* game = engine ? engine->getSceneGame() : nullptr;
  return game && game->getState() == SceneGame::STATE_HINT;
}

void fingerPoint(const SDL_TouchFingerEvent& event, int* x, int* y) {
  int W = 1024, H = 768;
  if (SDL_Window* w = sdlWindow()) turn::size(w, &W, &H);
  toScreen(static_cast<int>(W * event.x), static_cast<int>(H * event.y), x, y);
}

void cursorPoint(int* x, int* y) {
  int mx = 0, my = 0;
  SDL_GetMouseState(&mx, &my);
  turn::point(SDL_GetMouseFocus(), &mx, &my);
  toScreen(mx, my, x, y);
}

bool pauseButton(float fx, float fy) {
  AppEngine* engine = AppEngine::getCanvas();
  SceneGame* game = engine ? engine->getSceneGame() : nullptr;
  if (!game || !s_touchPlay.load()) return false;
  const int n = view::screenCount(game);
  for (int j = 0; j < n; ++j) {
    GameScreen* screen = view::screen(game, j);
    if (game->getState() != SceneGame::STATE_RUN || !view::inGameState(screen)) continue;
    int lx = 0, ly = 0;
    if (!view::toLocal(screen, static_cast<int>(std::floor(fx)), static_cast<int>(std::floor(fy)), &lx, &ly))
      continue;
    const int w = wideExtra();
    const int top = pingTop(w);
    if (lx >= 12 - w && lx < 108 - w && ly >= top - 12 && ly < top + 84) {
      gesture("пауза (кнопка)");
      swipe(j, 0, 1, true);
      return true;
    }
  }
  return false;
}

bool inputEvent(const SDL_Event& e) {
  ensureHooks();
  if (capture::replaying()) {
    if (e.type == SDL_CONTROLLERDEVICEADDED || e.type == SDL_CONTROLLERDEVICEREMOVED) padEvent(e);
    return true;
  }
  if (platformerDrop(e)) return true;
  switch (e.type) {
    case SDL_MOUSEMOTION: {
      const uint32_t now = inputNow();
      if (mouseFiltered(e.motion.which, now)) return true;
      if (s_warping) {
        s_warping = false;
        return true;
      }
      mouseActive(now);
      if (e.motion.state & SDL_BUTTON_LMASK) {
        int x = 0, y = 0;
        toScreen(e.motion.x, e.motion.y, &x, &y);
        touchMoved(syntheticKey(kMouseKey), x, y);
      }
      return true;
    }
    case SDL_MOUSEBUTTONDOWN: {
      const uint32_t now = inputNow();
      if (mouseFiltered(e.button.which, now) || e.button.button != SDL_BUTTON_LEFT) return true;
      mouseActive(now);
      s_precise.store(false);
      int x = 0, y = 0;
      toScreen(e.button.x, e.button.y, &x, &y);
      touchBegan(syntheticKey(kMouseKey), x, y);
      return true;
    }
    case SDL_MOUSEBUTTONUP: {
      if (mouseFiltered(e.button.which, inputNow()) || e.button.button != SDL_BUTTON_LEFT) return true;
      int x = 0, y = 0;
      toScreen(e.button.x, e.button.y, &x, &y);
      touchEnded(syntheticKey(kMouseKey), x, y);
      return true;
    }
    case SDL_MOUSEWHEEL: {
      if (inGameplay()) return true;
      float v = e.wheel.preciseY;
      if (e.wheel.direction != SDL_MOUSEWHEEL_FLIPPED) v = -v;
      if (!std::isfinite(v)) return true;
      s_wheel += v;
      const float whole = std::trunc(s_wheel);
      s_wheel -= whole;
      menuFocusScroll(static_cast<int>(std::trunc(v * 48.0f)), static_cast<int>(whole));
      return true;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      return keyEvent(e.key, e.type == SDL_KEYDOWN);
    case SDL_TEXTINPUT:
      textInput(e.text.text);
      return true;
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
      padEvent(e);
      return true;
    case SDL_CONTROLLERAXISMOTION:
      return true;
    case SDL_FINGERDOWN: {
      s_fingerSeen = true;
      s_fingerAt = inputNow();
      // A finger takes over from keys and pads as the mouse does: the focus frame goes away.
      menuFocusPointer();
      int W = 1024, H = 768;
      if (SDL_Window* w = sdlWindow()) turn::size(w, &W, &H);
      float fx = 0, fy = 0;
      toFrame(static_cast<int>(W * e.tfinger.x), static_cast<int>(H * e.tfinger.y), &fx, &fy);
      if (pauseButton(fx, fy)) return true;
      s_touchPlay.store(true);
      s_precise.store(false);
      int x = 0, y = 0;
      fingerPoint(e.tfinger, &x, &y);
      touchBegan(fingerKey(e.tfinger.fingerId), x, y);
      return true;
    }
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
      s_fingerSeen = true;
      s_fingerAt = inputNow();
      int x = 0, y = 0;
      fingerPoint(e.tfinger, &x, &y);
      if (e.type == SDL_FINGERMOTION)
        touchMoved(fingerKey(e.tfinger.fingerId), x, y);
      else
        touchEnded(fingerKey(e.tfinger.fingerId), x, y);
      return true;
    }
    default:
      return false;
  }
}

void inputUpdate() {
  ensureHooks();
  const uint32_t now = inputNow();
  if (!s_started) {
    s_started = true;
    loadScript();
    openAllPads();
  }
  runScriptSteps(now);
  if (capture::replaying()) return;
  float dt = s_lastUpdate == 0 ? 0.0f : static_cast<float>(now - s_lastUpdate) / 1000.0f;
  s_lastUpdate = now;
  releasesDue(now);
  releaseScriptButtons(now);
  if (dt > 0.1f) dt = 0.1f;
  padsUpdate(dt);
  tiltStep(dt);
  heldRepeat(now);
  if (inGameplay() && (s_fromPad || now - s_mouseAt > kMouseStillMs)) hidePointer();
}

int inputPollMs() { return padCount() > 0 || s_releaseCount > 0 || heldRepeating() ? 16 : 33; }

void inputReset() {
  s_touches.clear();
  s_releaseCount = 0;
  clearPlatformerKeys();
}

}  // namespace port::platform

extern "C" bool ostrel_pointer_mouse() { return port::platform::s_mouseCall; }

extern "C" void ostrel_pause_button(midp::Graphics* g, GameScreen* screen) {
  namespace pp = port::platform;
  AppEngine* engine = AppEngine::getCanvas();
  SceneGame* game = engine ? engine->getSceneGame() : nullptr;
  if (!g || !screen || !game || !pp::s_touchPlay.load() || game->getState() != SceneGame::STATE_RUN ||
      !pp::view::inGameState(screen))
    return;
  const int w = pp::wideExtra();
  const int top = pp::pingTop(w);
  auto global = [screen](int lx, int ly, int* x, int* y) { pp::view::toGlobal(screen, lx, ly, x, y); };
  auto rectBetween = [&](int ax, int ay, int bx, int by) {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    global(ax, ay, &x0, &y0);
    global(bx, by, &x1, &y1);
    g->fillRect(x0 < x1 ? x0 : x1, y0 < y1 ? y0 : y1, std::abs(x1 - x0), std::abs(y1 - y0));
  };
  const int cx = g->getClipX(), cy = g->getClipY(), cw = g->getClipWidth(), ch = g->getClipHeight();
  g->setClip(24 - w, top, 80, 80);
  int x = 0, y = 0;
  g->setColor(0, 0, 0, 80);
  global(63 - w, top + 41, &x, &y);
  g->fillArc(x, y, 72, 72, 0, 360);
  g->setColor(236, 0, 0, 230);
  global(60 - w, top + 36, &x, &y);
  g->fillArc(x, y, 72, 72, 0, 360);
  g->setColor(255, 255, 255, 255);
  rectBetween(48 - w, top + 22, 57 - w, top + 50);
  rectBetween(63 - w, top + 22, 72 - w, top + 50);
  g->setClip(cx, cy, cw, ch);
}

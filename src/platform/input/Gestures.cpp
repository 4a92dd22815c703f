#include "platform/input/Gestures.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "game/AppEngine.h"
#include "platform/balance/Balance.h"
#include "platform/capture/Capture.h"
#include "platform/capture/FrameInput.h"
#include "platform/focus/MenuFocus.h"
#include "platform/input/Bindings.h"
#include "platform/input/GameView.h"
#include "platform/input/InputMapping.h"
#include "platform/present/Present.h"
#include "platform/settings/Settings.h"
#include "platform/log/Print.h"

namespace port::platform {

namespace {

using bindings::Action;

constexpr uint32_t kRepeatMs = 220;
constexpr uint32_t kSwipeReleaseMs = 80;
constexpr int kSwipeLength = 100;
constexpr int kFingerSpacing = 60;
constexpr float kAxisMax = 32767.0f;

struct Gesture {
  int dx, dy;
  bool two;
  int focusCommand;
};
// Per action: the swipe it makes in gameplay and the menu focus command it posts.
constexpr Gesture kGestures[bindings::kActionCount] = {
    {0, -1, false, 3}, {0, 1, false, 4}, {-1, 0, false, 1}, {1, 0, false, 2}, {-1, 0, true, 1},
    {1, 0, true, 2},   {0, 0, false, 5}, {0, 0, false, 0},  {0, 0, false, 0}, {0, 1, true, 6},
};

struct Pad {
  SDL_GameController* handle;
  SDL_JoystickID id;
  int player;
  bool latched;
  float cursorX, cursorY;
  float scroll;
};

// Changed on the main thread only; the game thread reads it for the run direction under the lock.
std::mutex s_padMu;
std::vector<Pad> s_pads;

int s_heldDx = 0, s_heldDy = 0;
bool s_heldTwo = false;
uint32_t s_heldNext = 0;
std::atomic<bool> s_keyLeftHeld{false}, s_keyRightHeld{false};
std::atomic<int> s_keyHoldDir{0};

bool isDirection(int a) { return a >= bindings::up && a <= bindings::twoRight; }

int keyAction(SDL_Keycode sym) {
  switch (sym) {
    case SDLK_RIGHT:
      return bindings::right;
    case SDLK_LEFT:
      return bindings::left;
    case SDLK_DOWN:
      return bindings::down;
    case SDLK_UP:
      return bindings::up;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return bindings::tap;
    case SDLK_p:
    case SDLK_AC_BACK:
      return bindings::pause;
    default:
      return bindings::actionOfKey(sym);
  }
}

float axis(SDL_GameController* c, SDL_GameControllerAxis a) {
  const float v = static_cast<float>(SDL_GameControllerGetAxis(c, a)) / kAxisMax;
  return v < -1.0f ? -1.0f : v > 1.0f ? 1.0f : v;
}

Pad* findPad(SDL_JoystickID id) {
  for (Pad& p : s_pads)
    if (p.id == id) return &p;
  return nullptr;
}

// The centre of game screen n as a canvas point, with the screen (null without game screens).
GameScreen* screenCentre(int n, int* lx, int* ly) {
  AppEngine* engine = AppEngine::getCanvas();
  SceneGame* game = engine ? engine->getSceneGame() : nullptr;
  const int count = view::screenCount(game);
  if (count <= 0) {
    *lx = 512;
    *ly = 384;
    return nullptr;
  }
  GameScreen* s = view::screen(game, n >= 0 && n < count ? n : 0);
  *lx = view::localWidth(s) / 2;
  *ly = view::localHeight(s) / 2;
  return s;
}

// The pause key on the pause menu goes on with the level, as the menu's resume ribbon does.
bool resumePausedGame() {
  AppEngine* engine = AppEngine::getCanvas();
  SceneGame* game = engine ? engine->getSceneGame() : nullptr;
  if (!game || game->getState() != SceneGame::STATE_PAUSE) return false;
  // A recorded run takes it at the start of a game frame, as it takes touches.
  if (!capture::postResume()) game->requestMenuResume();
  return true;
}

void directionSwipe(int screen, int a, bool two, bool log) {
  const Gesture& g = kGestures[a];
  if (log) gesture(two ? "свайп двумя пальцами" : "свайп");
  swipe(screen, g.dx, g.dy, two);
}

void padButton(Pad& pad, int button, bool down) {
  padActivity();
  const bool play = inGameplay();
  const bool focus = !play && menuFocusActive();
  const int p = pad.player;
  if (play) {
    setPrecise(true);
  } else if (down && focus) {
    if (button == SDL_CONTROLLER_BUTTON_A || button == bindings::button(bindings::tap)) {
      menuFocusPost(5);
      return;
    }
    if (button == SDL_CONTROLLER_BUTTON_B || button == bindings::button(bindings::pause)) {
      menuFocusPost(6);
      return;
    }
  }
  if (popupShown()) {
    if (down)
      tapDown(p);
    else
      touchEnded(syntheticKey(tapKey(p)));
    return;
  }
  if (button == SDL_CONTROLLER_BUTTON_A && !play && !focus) {
    const TouchKey k = syntheticKey(padClickKey(p));
    if (down) {
      int x = 0, y = 0;
      cursorPoint(&x, &y);
      touchBegan(k, x, y);
    } else {
      touchEnded(k);
    }
    return;
  }
  int a = bindings::actionOfButton(button);
  if (a < 0) {
    switch (button) {
      case SDL_CONTROLLER_BUTTON_DPAD_UP:
        a = bindings::up;
        break;
      case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
        a = bindings::down;
        break;
      case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
        a = bindings::left;
        break;
      case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
        a = bindings::right;
        break;
      default:
        break;
    }
  }
  const bool side = a == bindings::left || a == bindings::right;
  if (p == 0 && play && side && onBalance(0)) {
    setPrecise(true);
    setArrowTilt(a == bindings::left ? -1 : 1, down);
    return;
  }
  if (play && side && platformerModeSetting()) {
    setPrecise(true);
    if (down) gesture(a == bindings::left ? "бег влево" : "бег вправо");
    return;
  }
  if (a == bindings::tap) {
    if (play && platformerModeSetting()) {
      if (down) {
        gesture("прыжок");
        swipe(p, 0, -1, false);
      }
    } else if (down) {
      gesture("тап");
      tapDown(p);
    } else {
      tapUp(p);
    }
    return;
  }
  if (!down || a < 0) return;
  if (focus) {
    if (isDirection(a)) menuFocusPost(kGestures[a].focusCommand);
    return;
  }
  if (!play) {
    if (a == bindings::pause && countdownPausable()) {
      gesture("пауза");
      swipe(p, 0, 1, true);
    } else if (a == bindings::pause && resumePausedGame()) {
      gesture("продолжить");
    }
    return;
  }
  if (isDirection(a)) {
    directionSwipe(p, a, kGestures[a].two, true);
  } else if (a == bindings::pause) {
    gesture("пауза");
    swipe(p, 0, 1, true);
  }
}

void padSticks(Pad& pad, float dt, float dz) {
  SDL_GameController* c = pad.handle;
  const float rx = axis(c, SDL_CONTROLLER_AXIS_RIGHTX);
  if (pad.player == 0) {
    float tilt = 0.0f;
    if (std::fabs(rx) >= dz) tilt = rx > 0 ? (rx - dz) / (1 - dz) : (rx + dz) / (1 - dz);
    setPadTilt(tilt);
    if (tilt != 0.0f) setPrecise(true);
  }
  const float x = axis(c, SDL_CONTROLLER_AXIS_LEFTX), y = axis(c, SDL_CONTROLLER_AXIS_LEFTY);
  const float m = std::sqrt(x * x + y * y);
  const bool play = inGameplay();
  bool focus = !play && menuFocusActive();
  if (play || focus) {
    if (!pad.latched && m > std::max(0.5f, dz + 0.35f)) {
      pad.latched = true;
      padActivity();
      const bool horizontal = std::fabs(x) > std::fabs(y);
      const int dx = horizontal ? (x >= 0 ? 1 : -1) : 0;
      const int dy = horizontal ? 0 : (y >= 0 ? 1 : -1);
      if (play) {
        if (!(horizontal && (onBalance(pad.player) || platformerModeSetting()))) {
          gesture("свайп");
          setPrecise(true);
          swipe(pad.player, dx, dy, false);
        }
      } else {
        menuFocusPost(horizontal ? (dx < 0 ? 1 : 2) : (dy < 0 ? 3 : 4));
      }
    } else if (pad.latched && m < dz + 0.1f) {
      pad.latched = false;
    }
  }
  if (play) return;
  if (focus) {
    const float ry = axis(c, SDL_CONTROLLER_AXIS_RIGHTY);
    if (std::fabs(ry) > dz) {
      const float s = (std::fabs(ry) - dz) / (1 - dz);
      float v = 900.0f * s * s * dt;
      if (ry < 0) v = -v;
      v += pad.scroll;
      const float whole = std::trunc(v);
      pad.scroll = v - whole;
      if (whole != 0.0f) menuFocusScroll(static_cast<int>(whole), 0);
    }
    focus = menuFocusActive();
    if (focus) return;
  }
  // Neither gameplay nor focus: the sticks move the mouse pointer.
  pad.latched = m > dz + 0.1f;
  const float Rx = rx, Ry = axis(c, SDL_CONTROLLER_AXIS_RIGHTY);
  const float r = std::sqrt(Rx * Rx + Ry * Ry);
  const bool useRight = r > m;
  const float M = std::max(r, m);
  if (M < dz) return;
  padActivity();
  const float speed = 1100.0f * ((M - dz) / (1 - dz)) * ((M - dz) / (1 - dz)) / M;
  pad.cursorX += speed * (useRight ? Rx : x) * dt;
  pad.cursorY += speed * (useRight ? Ry : y) * dt;
  const int ix = static_cast<int>(std::trunc(pad.cursorX)), iy = static_cast<int>(std::trunc(pad.cursorY));
  if (ix == 0 && iy == 0) return;
  pad.cursorX -= static_cast<float>(ix);
  pad.cursorY -= static_cast<float>(iy);
  int cx = 0, cy = 0;
  cursorPoint(&cx, &cy);
  cx = std::clamp(cx + ix, 0, 1023);
  cy = std::clamp(cy + iy, 0, 767);
  setWarping();
  warpPointer(cx, cy);
  const TouchKey held = syntheticKey(padClickKey(pad.player));
  int hx = 0, hy = 0;
  if (touchPosition(held, &hx, &hy)) touchMoved(held, cx, cy);
}

}  // namespace

void gesture(const char* text) {
  const char* d = std::getenv("OSTREL_DEBUG");
  if (d && *d && std::strcmp(d, "0") != 0) port::log::print("ostrel: жест: %s\n", text);
}

bool key(const SDL_KeyboardEvent& event, bool down) {
  const int a = keyAction(event.keysym.sym);
  if (a < 0) return false;
  const bool play = inGameplay();
  if (play) setPrecise(true);
  const bool focus = !play && menuFocusActive();
  const bool repeat = event.repeat != 0;
  if (a == bindings::left || a == bindings::right) {
    const int side = a == bindings::left ? -1 : 1;
    if (!down) {
      s_keyLeftHeld.store(false);
      s_keyRightHeld.store(false);
    }
    if (onBalance(0)) {
      setArrowTilt(side, down);
      if (down) gesture(side < 0 ? "баланс влево" : "баланс вправо");
      return true;
    }
    if (play && platformerModeSetting()) {
      (side < 0 ? s_keyLeftHeld : s_keyRightHeld).store(down);
      if (down) {
        s_keyHoldDir.store(side);
        gesture(side < 0 ? "бег влево" : "бег вправо");
      }
      return true;
    }
  }
  if (a == bindings::tiltLeft || a == bindings::tiltRight) {
    const int side = a == bindings::tiltLeft ? -1 : 1;
    setKeyTilt(side, down);
    if (down) gesture(side < 0 ? "наклон влево" : "наклон вправо");
    return true;
  }
  if (a == bindings::pause) {
    if (!down || repeat) return true;
    if (play || countdownPausable()) {
      gesture("пауза");
      swipe(0, 0, 1, true);
    } else if (focus) {
      menuFocusPost(6);
    } else if (resumePausedGame()) {
      gesture("продолжить");
    }
    return true;
  }
  if (a == bindings::tap) {
    if (repeat) return true;
    if (play && platformerModeSetting()) {
      if (down) {
        gesture("прыжок");
        swipe(0, 0, -1, false);
      }
    } else if (play || popupShown()) {
      if (down) {
        gesture("тап");
        tapDown(0);
      } else {
        tapUp(0);
      }
    } else if (focus) {
      if (down) menuFocusPost(5);
    } else {
      const TouchKey k = syntheticKey(kReturnClickKey);
      if (down) {
        int x = 0, y = 0;
        cursorPoint(&x, &y);
        touchBegan(k, x, y);
      } else {
        touchEnded(k);
      }
    }
    return true;
  }
  // The four directions and the two-finger swipes.
  const Gesture& g = kGestures[a];
  if (down) {
    const bool two = g.two || (event.keysym.mod & KMOD_SHIFT) != 0;
    if (focus) {
      menuFocusPost(g.focusCommand);
    } else if (!repeat) {
      directionSwipe(0, a, two, true);
      if (play) {
        s_heldDx = g.dx;
        s_heldDy = g.dy;
        s_heldTwo = two;
        s_heldNext = inputNow() + kRepeatMs;
      }
    }
  } else if (s_heldDx == g.dx && s_heldDy == g.dy) {
    s_heldDx = 0;
    s_heldDy = 0;
  }
  return true;
}

void heldRepeat(uint32_t now) {
  if (s_heldDx == 0 && s_heldDy == 0) return;
  if (!inGameplay()) {
    s_heldDx = 0;
    s_heldDy = 0;
    return;
  }
  if (static_cast<int32_t>(now - s_heldNext) < 0) return;
  swipe(0, s_heldDx, s_heldDy, s_heldTwo);
  s_heldNext = now + kRepeatMs;
}

bool heldRepeating() { return s_heldDx != 0 || s_heldDy != 0; }

void clearPlatformerKeys() {
  s_keyLeftHeld.store(false);
  s_keyRightHeld.store(false);
  s_keyHoldDir.store(0);
}

void swipe(int n, int dx, int dy, bool two) {
  int cx = 0, cy = 0;
  GameScreen* screen = screenCentre(n, &cx, &cy);
  const uint32_t now = inputNow();
  for (int i = 0; i < (two ? 2 : 1); ++i) {
    const TouchKey k = syntheticKey(swipeKey(n, i));
    // An earlier swipe of this finger not yet let go ends first.
    touchEnded(k);
    int sx = cx + (dy != 0 ? kFingerSpacing * i : 0), sy = cy + (dx != 0 ? kFingerSpacing * i : 0);
    int ex = sx + kSwipeLength * dx, ey = sy + kSwipeLength * dy;
    if (screen) {
      view::toGlobal(screen, sx, sy, &sx, &sy);
      view::toGlobal(screen, ex, ey, &ex, &ey);
    }
    touchBegan(k, sx, sy);
    touchMoved(k, ex, ey);
    queueRelease(now + kSwipeReleaseMs, k.id);
  }
}

void tapDown(int n) {
  int x = 0, y = 0;
  if (GameScreen* screen = screenCentre(n, &x, &y)) view::toGlobal(screen, x, y, &x, &y);
  touchBegan(syntheticKey(tapKey(n)), x, y);
}

void tapUp(int n) { touchEnded(syntheticKey(tapKey(n))); }

void openPad(int index) {
  if (!SDL_IsGameController(index)) return;
  const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);
  if (findPad(id)) return;
  SDL_GameController* c = SDL_GameControllerOpen(index);
  if (!c) return;
  // The smallest number no open pad has, so two pads never share a player.
  int player = 0;
  while (std::any_of(s_pads.begin(), s_pads.end(), [player](const Pad& p) { return p.player == player; }))
    ++player;
  {
    std::lock_guard<std::mutex> lock(s_padMu);
    s_pads.push_back({c, id, player, false, 0.0f, 0.0f, 0.0f});
  }
  const char* name = SDL_GameControllerName(c);
  port::log::print("ostrel: геймпад %s — игрок %d\n", name ? name : "?", player + 1);
}

void openAllPads() {
  const int n = SDL_NumJoysticks();
  for (int i = 0; i < n; ++i) openPad(i);
}

void padEvent(const SDL_Event& e) {
  switch (e.type) {
    case SDL_CONTROLLERDEVICEADDED:
      openPad(e.cdevice.which);
      break;
    case SDL_CONTROLLERDEVICEREMOVED: {
      Pad* pad = findPad(e.cdevice.which);
      if (!pad) break;
      // A click held on this pad would otherwise stay pressed in the game.
      touchEnded(syntheticKey(padClickKey(pad->player)));
      SDL_GameController* c = pad->handle;
      {
        std::lock_guard<std::mutex> lock(s_padMu);
        s_pads.erase(s_pads.begin() + (pad - s_pads.data()));
      }
      SDL_GameControllerClose(c);
      break;
    }
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
      // Buttons of a controller that was never opened are ignored.
      if (Pad* pad = findPad(e.cbutton.which))
        padButton(*pad, e.cbutton.button, e.type == SDL_CONTROLLERBUTTONDOWN);
      break;
    default:
      break;
  }
}

void padsUpdate(float dt) {
  setPadTilt(0.0f);
  if (s_pads.empty()) return;
  const float dz = bindings::deadzone();
  for (size_t i = 0; i < s_pads.size(); ++i) padSticks(s_pads[i], dt, dz);
}

int padCount() { return static_cast<int>(s_pads.size()); }

int padPlayer(int index) {
  return index >= 0 && index < static_cast<int>(s_pads.size()) ? s_pads[index].player : -1;
}

int platformerMoveDir(int player) {
  const int fixed = capture::frameMoveDir(player);
  return fixed != capture::kNotFixed ? fixed : liveMoveDir(player);
}

int liveMoveDir(int player) {
  if (!platformerModeSetting()) return 0;
  int dir = 0;
  if (player == 0) {
    const bool l = s_keyLeftHeld.load(), r = s_keyRightHeld.load();
    dir = l && r ? s_keyHoldDir.load() : r ? 1 : l ? -1 : 0;
  }
  const int rightButton = bindings::button(bindings::right), leftButton = bindings::button(bindings::left);
  const float dz = bindings::deadzone();
  std::lock_guard<std::mutex> lock(s_padMu);
  for (const Pad& p : s_pads) {
    if (p.player != player) continue;
    auto pressed = [&p](int b) {
      return b >= 0 && SDL_GameControllerGetButton(p.handle, static_cast<SDL_GameControllerButton>(b)) != 0;
    };
    const bool r = pressed(rightButton) || pressed(SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
    const bool l = pressed(leftButton) || pressed(SDL_CONTROLLER_BUTTON_DPAD_LEFT);
    if (r != l) {
      dir = r ? 1 : -1;
    } else {
      const float x = axis(p.handle, SDL_CONTROLLER_AXIS_LEFTX);
      if (x > dz)
        dir = 1;
      else if (x < -dz)
        dir = -1;
    }
  }
  return dir;
}

bool preciseInput() {
  // A captured run fixes it per frame: a replay must see what the recorded frame saw.
  const int fixed = capture::framePrecise();
  return fixed >= 0 ? fixed != 0 : precise();
}

}  // namespace port::platform

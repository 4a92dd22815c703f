#include "platform/balance/Balance.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <string>

#include "game/AppEngine.h"
#include "platform/devices/Tilt.h"
#include "platform/input/Bindings.h"
#include "platform/input/GameView.h"
#include "platform/input/InputMapping.h"
#include "platform/settings/Settings.h"
#include "runtime/display/Graphics.h"

namespace port::platform {

namespace {
std::atomic<bool> s_keyTiltLeft{false}, s_keyTiltRight{false};
std::atomic<bool> s_arrowTiltLeft{false}, s_arrowTiltRight{false};
std::atomic<float> s_padTilt{0.0f};

constexpr int kBalanceRunning = 5;

GameObjectPlayer* firstPlayer() {
  AppEngine* engine = AppEngine::getCanvas();
  SceneGame* game = engine ? engine->getSceneGame() : nullptr;
  if (!game || view::screenCount(game) < 1) return nullptr;
  GameScreen* screen = view::screen(game, 0);
  return screen ? screen->getPlayerObject() : nullptr;
}

}  // namespace

bool onBalance(int player) {
  if (player != 0 || !inGameplay()) return false;
  AppEngine* engine = AppEngine::getCanvas();
  LevelData* level = engine ? engine->getLevelData() : nullptr;
  if (!level || level->isMultiplayerMode()) return false;
  GameObjectPlayer* p = firstPlayer();
  if (!p) return false;
  const int s = p->getState();
  return s == kBalanceRunning || s == 24 || s == 26;
}

void setKeyTilt(int side, bool held) { (side < 0 ? s_keyTiltLeft : s_keyTiltRight).store(held); }
void setArrowTilt(int side, bool held) { (side < 0 ? s_arrowTiltLeft : s_arrowTiltRight).store(held); }
void setPadTilt(float tilt) { s_padTilt.store(tilt); }

TiltInputs tiltInputs() {
  return {s_keyTiltLeft.load(), s_keyTiltRight.load(), s_arrowTiltLeft.load(), s_arrowTiltRight.load(),
          s_padTilt.load()};
}

float tiltLean() {
  const TiltInputs in = tiltInputs();
  if (in.pad != 0.0f) return in.pad;
  const float r = in.keyRight || in.arrowRight ? 1.0f : 0.0f;
  const float l = in.keyLeft || in.arrowLeft ? 1.0f : 0.0f;
  return r - l;
}

void tiltStep(float dt) {
  const bool balancing = onBalance(0);
  if (!balancing) {
    s_arrowTiltLeft.store(false);
    s_arrowTiltRight.store(false);
  }
  if (!(dt > 0.0f)) return;
  if (!balanceDriftSetting()) {
    tiltBalanceReset();
    return;
  }
  tiltDrift(tiltLean(), balancing, dt);
  GameObjectPlayer* p = balancing ? firstPlayer() : nullptr;
  tiltBeam(p && p->getState() == kBalanceRunning, dt);
}

}  // namespace port::platform

namespace {

// The meter's label, kept between frames: remade only when the bindings change. Game thread only.
std::string& cachedLabelText() {
  static std::string* text = new std::string();
  return *text;
}
midp::ReferenceCountedPointer<midp::String>& cachedLabel() {
  static auto* label = new midp::ReferenceCountedPointer<midp::String>();
  return *label;
}

std::string labelText() {
  namespace b = port::platform::bindings;
  const std::string a = b::keyLabel(b::left) + "/" + b::keyLabel(b::right);
  const std::string t = b::keyLabel(b::tiltLeft) + "/" + b::keyLabel(b::tiltRight);
  return a == t ? a : a + "  " + t;
}

}  // namespace

extern "C" void ostrel_balance_meter(midp::Graphics* g, GameScreen* screen) {
  namespace pp = port::platform;
  if (!g || !screen || !pp::balanceMeterSetting() || pp::view::screenType(screen) != 0 || !pp::onBalance(0))
    return;
  AppEngine* engine = AppEngine::getCanvas();
  SceneGame* game = engine ? engine->getSceneGame() : nullptr;
  if (!game || pp::view::screenCount(game) < 1 || pp::view::screen(game, 0) != screen) return;
  GameObjectPlayer* player = screen->getPlayerObject();
  if (!player) return;
  float t = player->getAccelerometerTilt(true);
  t = t < -1.0f ? -1.0f : t > 1.0f ? 1.0f : t;
  const int c = pp::view::localWidth(screen) / 2;
  const int h = pp::view::localHeight(screen);
  auto rectBetween = [&](int ax, int ay, int bx, int by) {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    pp::view::toGlobal(screen, ax, ay, &x0, &y0);
    pp::view::toGlobal(screen, bx, by, &x1, &y1);
    const int w = std::abs(x1 - x0), hh = std::abs(y1 - y0);
    g->fillRect(x0 < x1 ? x0 : x1, y0 < y1 ? y0 : y1, w > 1 ? w : 1, hh > 1 ? hh : 1);
  };
  const int cx = g->getClipX(), cy = g->getClipY(), cw = g->getClipWidth(), ch = g->getClipHeight();
  g->setClip(0, 0, engine->getWidth(), engine->getHeight());
  g->setColor(0, 0, 0, 160);
  rectBetween(c - 110, h - 48, c + 110, h - 38);
  if (player->getState() == 5) {
    g->setColor(236, 0, 0, 220);
    rectBetween(c - 110, h - 48, c - 110 + 17, h - 48 + 10);
    rectBetween(c + 93, h - 48, c + 93 + 17, h - 48 + 10);
  }
  const int m = c + static_cast<int>(std::trunc(t * 106.0f));
  g->setColor(255, 255, 255, 255);
  rectBetween(m - 2, h - 51, m + 2, h - 35);
  const std::string text = labelText();
  if (text != cachedLabelText() || !cachedLabel()) {
    cachedLabelText() = text;
    cachedLabel() = new midp::String(CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8));
  }
  if (TextManager* tm = engine->getTextManager()) {
    int x = 0, y = 0;
    pp::view::toGlobal(screen, c - 110, h - 54, &x, &y);
    tm->drawString(g, cachedLabel(), 14, x, y, 65);
  }
  g->setClip(cx, cy, cw, ch);
}

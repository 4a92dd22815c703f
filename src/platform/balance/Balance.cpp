#include "platform/balance/Balance.h"

#include <atomic>

#include "game/AppEngine.h"
#include "platform/input/InputMapping.h"

namespace port::platform {

namespace {
std::atomic<bool> s_keyTiltLeft{false}, s_keyTiltRight{false};
std::atomic<bool> s_arrowTiltLeft{false}, s_arrowTiltRight{false};
std::atomic<float> s_padTilt{0.0f};
}  // namespace

bool onBalance(int player) {
  if (player != 0 || !inGameplay()) return false;
  AppEngine* engine = AppEngine::getCanvas();
  LevelData* level = engine ? engine->getLevelData() : nullptr;
  if (!level || level->isMultiplayerMode()) return false;
  SceneGame* game = engine->getSceneGame();
  if (!game || game->numGameScreens() < 1) return false;
  GameScreen* screen = game->getGameScreen(0);
  GameObjectPlayer* p = screen ? screen->getPlayerObject() : nullptr;
  if (!p) return false;
  const int s = p->getState();
  return s == 5 || s == 24 || s == 26;
}

void setKeyTilt(int side, bool held) { (side < 0 ? s_keyTiltLeft : s_keyTiltRight).store(held); }
void setArrowTilt(int side, bool held) { (side < 0 ? s_arrowTiltLeft : s_arrowTiltRight).store(held); }
void setPadTilt(float tilt) { s_padTilt.store(tilt); }

TiltInputs tiltInputs() {
  return {s_keyTiltLeft.load(), s_keyTiltRight.load(), s_arrowTiltLeft.load(), s_arrowTiltRight.load(),
          s_padTilt.load()};
}

void tiltStep(float) {
  if (!onBalance(0)) {
    s_arrowTiltLeft.store(false);
    s_arrowTiltRight.store(false);
  }
}

}  // namespace port::platform

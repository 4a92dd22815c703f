#include "game/GameObject.h"

#include "game/GameHooks.h"

void GameObjectPlayer::applyGestures() {
  GameHooks const& h = gameHooks();
  moveDir_ = h.platformerMoveDir(this);
  precise_ = h.preciseInput();
}

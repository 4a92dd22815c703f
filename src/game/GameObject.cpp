#include "game/GameObject.h"

#include <cmath>

#include "game/AppEngine.h"
#include "game/GameHooks.h"
#include "game/M3GAssets.h"
#include "game/SkyrendMap.h"
#include "scene3d/Node.h"

GameObject::~GameObject() { midp::DECREF(node_); }

void GameObject::setObjectNode(m3g::Node* node) {
  INCREF(node);
  midp::DECREF(node_);
  node_ = node;
}

CollBounds GameObject::getGlobalBounds() const {
  if (shape_) return shape_->getBounds();
  return {position.x, position.y, position.z, position.x, position.y, position.z};
}

// ---- GameObjectCheckpoint

void GameObjectCheckpoint::checkpointActivated() {
  checkpointActive_ = true;
  updateDishSelection();
}

void GameObjectCheckpoint::resetCheckpoint() { updateDishSelection(); }

void GameObjectCheckpoint::resetLevel() {
  checkpointActive_ = false;
  dish_.start(DISH_IDLE_ANGLE, DISH_IDLE_ANGLE, 0, InterpolationTimed::LINEAR);
}

void GameObjectCheckpoint::updateDishSelection() {
  dish_.start(dish_.getCurrentValue(), checkpointActive_ ? DISH_ACTIVE_ANGLE : DISH_IDLE_ANGLE, DISH_TURN_MS,
              InterpolationTimed::QUADRATIC_OUT);
}

// ---- GameObjectRunner

void GameObjectRunner::setVisualAssets(m3g::Node* model, int variant) {
  setObjectNode(model);
  visualVariant_ = variant;
}

// ---- GameObjectPlayer

GameObjectPlayer::GameObjectPlayer(int playerIndex, SkyrendMap* map)
    : GameObjectRunner(map, TYPE_PLAYER), playerIndex_(playerIndex) {
  AppEngine* engine = AppEngine::getCanvas();
  M3GAssets* assets = engine ? engine->getM3GAssets() : nullptr;
  if (playerIndex_ != 0) {
    figure_ = OTHER_PLAYER_FIGURE;
    if (assets) setVisualAssets(assets->loadModel(figure_, M3GAssets::CACHE_KEEP), 0);
    return;
  }
  // The heroine: the level's figure, or the skin's when it names a model the catalogue has.
  figure_ = map ? map->getModelId(1) : 0;
  const int asked = dressingHooks().playerModel(figure_);
  if (assets && asked >= 0 && asked < assets->getModelCount()) figure_ = asked;
  m3g::Node* node = assets ? assets->loadModel(figure_, M3GAssets::CACHE_KEEP) : nullptr;
  setVisualAssets(node, 0);
  dressingHooks().dressPlayer(node);
}

void GameObjectPlayer::applyGestures() {
  moveDir_ = inputHooks().platformerMoveDir(this);
  precise_ = inputHooks().preciseInput();
}

void GameObjectPlayer::meleeByPlayer() {
  if (isImmuneToOtherPlayer()) return;
  --health_;
  immuneMs_ = IMMUNE_MS;
}

void GameObjectPlayer::update(int dt) {
  if (immuneMs_ > 0) immuneMs_ = std::max(0, immuneMs_ - std::max(dt, 0));
}

void GameObjectPlayer::resetLevel() {
  bags_ = 0;
  health_ = MAX_HEALTH;
  victorious_ = false;
  attacking_ = false;
  immuneMs_ = 0;
  gestures_ = 0;
}

// ---- GameObjectPolice

void GameObjectPolice::stateTransition(int state) {
  npcState = state;
  stateTimer = 0;
  raceHooks().enemyChanged(this);
}

void GameObjectPolice::setTakedownState(int state) {
  takedownState = state;
  raceHooks().enemyChanged(this);
}

void GameObjectPolice::beginAim(int player) {
  aiming = true;
  targetPlayer = player;
  raceHooks().enemyAimBegin(this);
}

void GameObjectPolice::endAim() {
  aiming = false;
  raceHooks().enemyAimEnd();
}

GameObject* GameObjectPolice::fire(float direction) {
  GameObject* shot = raceHooks().enemyBullet(map_, position.x, position.y, position.z, direction);
  if (shot == nullptr) {
    shot = new GameObjectBullet(map_, position.x, position.y, position.z, direction);
    if (map_) map_->addObject(shot);
  }
  return shot;
}

void GameObjectPolice::playRandomGruntSound() {
  AppEngine* engine = AppEngine::getCanvas();
  if (engine == nullptr) return;
  static constexpr int kGrunts[3] = {60, 61, 62};
  engine->getSoundManager()->playEvent(kGrunts[engine->rand(3)], 1.0f);
}

// ---- GameObjectBullet

GameObjectBullet::GameObjectBullet(SkyrendMap* map, float x, float y, float z, float direction)
    : GameObject(TYPE_BULLET), map_(map), direction_(direction) {
  position = MathVector(x, y, z);
  velocity = MathVector(std::cos(direction) * SPEED, std::sin(direction) * SPEED, 0.0f);
}

void GameObjectBullet::update(int dt) {
  if (!isActive() || dt <= 0) return;
  position = position + velocity * static_cast<float>(dt);
  age_ += dt;
  float t = 0;
  if (age_ >= LIFE_MS || (map_ && map_->intersects(MathLine(position - velocity * static_cast<float>(dt), position), 0, t, 1)))
    deactivate();
}

// ---- GameObjectCulledGraphic

GameObjectCulledGraphic::GameObjectCulledGraphic(m3g::Node* node, CollBounds const& bounds)
    : GameObject(TYPE_CULLED_GRAPHIC), bounds_(bounds) {
  setObjectNode(node);
}

void GameObjectCulledGraphic::setVisible(bool visible) {
  visible_ = visible;
  if (node_) node_->setRenderingEnable(visible);
}

// ---- GameObjectCollectable

bool GameObjectCollectable::collect(GameObjectPlayer* player) {
  if (!isActive() || player == nullptr) return false;
  deactivate();
  player->incNumCollectablesCollected();
  if (AppEngine::getLevelData()->isMultiplayerMode()) raceHooks().rivalsBagTaken(this);
  return true;
}

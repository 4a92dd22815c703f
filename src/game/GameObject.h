#pragma once
// The game objects: what every object of a level has (type, id, position, velocity, activity,
// collision shape, scene node) and the kinds the screens, the race and the desktop call on. Only
// the behaviour those callers name is here; running and physics rules are not.
#include <string>

#include "game/Collision.h"
#include "game/Interpolation.h"
#include "game/MathTypes.h"
#include "runtime/core/Object.h"
#include "runtime/core/ReferenceCountedPointer.h"

namespace m3g {
class Node;
}  // namespace m3g

class SkyrendMap;
class GameObjectCulledGraphic;

class GameObject : public midp::Object {
 public:
  enum Type {
    TYPE_NONE = 0,
    TYPE_PLAYER = 1,
    TYPE_REMOTE_RUNNER = 2,
    TYPE_RUNNER = 3,
    TYPE_CHECKPOINT = 4,
    TYPE_COLLECTABLE = 5,
    TYPE_POLICE = 6,
    TYPE_BULLET = 7,
    TYPE_CULLED_GRAPHIC = 8,
  };
  explicit GameObject(int type = TYPE_NONE, int id = -1) : type_(type), id_(id) {}
  ~GameObject() override;

  int getType() const { return type_; }
  int getID() const { return id_; }
  void setID(int id) { id_ = id; }
  bool isActive() const { return active_; }
  void deactivate() { active_ = false; }
  void activate() { active_ = true; }
  MathVector const& getPosition() const { return position; }
  MathVector const& getVelocity() const { return velocity; }
  float getDistanceToSq(GameObject const* other) const {
    return other ? position.distanceSq(other->position) : 0.0f;
  }
  // The collision shape's bounds, or a point box at the position without a shape.
  CollBounds getGlobalBounds() const;
  CollShape* getCollShape() const { return shape_; }
  void setCollShape(CollShape* shape) { shape_ = shape; }
  GameObjectCulledGraphic* getCulledGraphic() const { return culled_; }
  void setCulledGraphic(GameObjectCulledGraphic* g) { culled_ = g; }
  // The object's scene node, or null.
  virtual m3g::Node* getObjectNode() const { return node_; }
  void setObjectNode(m3g::Node* node);

  // The level's events: a checkpoint was taken, the run went back to it, the level restarted.
  virtual void checkpointActivated() {}
  virtual void resetCheckpoint() {}
  virtual void resetLevel() {}
  virtual bool validateCollShape() { return shape_ != nullptr; }
  virtual void collidedWith(GameObject* other) { (void)other; }
  virtual void update(int dt) { (void)dt; }

  MathVector position;
  MathVector velocity;

 protected:
  int type_;
  int id_;
  bool active_ = true;
  midp::ReferenceCountedPointer<CollShape> shape_;
  GameObjectCulledGraphic* culled_ = nullptr;  // held by the map
  m3g::Node* node_ = nullptr;                  // counted
};

// A checkpoint's dish turns toward its active look when taken and back when the run resets past it.
class GameObjectCheckpoint : public GameObject {
 public:
  static constexpr int DISH_TURN_MS = 750;
  static constexpr float DISH_ACTIVE_ANGLE = 180.0f, DISH_IDLE_ANGLE = 0.0f;
  explicit GameObjectCheckpoint(int id = -1) : GameObject(TYPE_CHECKPOINT, id) {}
  void checkpointActivated() override;
  void resetCheckpoint() override;
  void resetLevel() override;
  void update(int dt) override { dish_.update(dt); }
  bool isCheckpointActive() const { return checkpointActive_; }
  void setCheckpointActive(bool on) { checkpointActive_ = on; }
  // Starts the dish's turn from where it is toward its active or idle look.
  void updateDishSelection();
  float getDishAngle() const { return dish_.getCurrentValue(); }
  bool isDishTurning() const { return !dish_.isFinished(); }

 private:
  bool checkpointActive_ = false;
  InterpolationFloatTimed dish_;
};

// A runner figure: its visual is index << 3 | type << 1 | facing (1 when facing +x).
class GameObjectRunner : public GameObject {
 public:
  GameObjectRunner(SkyrendMap* map, int type) : GameObject(type), map_(map) {}
  static int hashVisual(int type, int index, bool facingPositive) {
    return index << 3 | type << 1 | (facingPositive ? 1 : 0);
  }
  virtual void updateAnimation(int dt) { (void)dt; }
  virtual void setVisual(int code) { visual_ = code; }
  virtual void setOffsetVisual(int offset) { visual_ += offset; }
  virtual void animationStopped() {}
  int getVisual() const { return visual_; }
  int getVisualType() const { return (visual_ >> 1) & 3; }
  int getVisualIndex() const { return visual_ >> 3; }
  int getFacingDir() const { return facing_; }
  void setFacingDir(int dir) { facing_ = dir < 0 ? -1 : 1; }
  float get3WayAnimationBlendWeights() const { return blend_; }
  void set3WayAnimationBlendWeights(float w) { blend_ = w; }
  // The figure (an asset model's root) and its variant.
  void setVisualAssets(m3g::Node* model, int variant);
  SkyrendMap* getMap() const { return map_; }

 protected:
  SkyrendMap* map_;
  int visual_ = 0;
  int facing_ = 1;
  float blend_ = 0.0f;
  int visualVariant_ = 0;
};

class GameObjectPlayer : public GameObjectRunner {
 public:
  static constexpr int GESTURE_TAP = 16, GESTURE_TAP_ZIPLINE = 64;
  static constexpr int STATE_ZIPLINE_HANG = 15;
  static constexpr int OTHER_PLAYER_FIGURE = 16;
  static constexpr int MAX_HEALTH = 10;

  explicit GameObjectPlayer(int playerIndex = 0, SkyrendMap* map = nullptr);
  // The movement state number (5 balance running, 24 ramp slide, 26 zip line, ...).
  int getState() const { return state_; }
  void setState(int state) { state_ = state; }
  int getPlayerIndex() const { return playerIndex_; }
  // Surface material under the heroine, 0 … 7.
  int getCurrentMaterial() const { return material_; }
  void setCurrentMaterial(int m) { material_ = m >= 0 && m < 8 ? m : 0; }
  // The tilt used for balancing: the scene's filtered tilt, turned for a mirrored run.
  float getAccelerometerTilt(bool mirrored) const { return mirrored ? -tilt_ : tilt_; }
  void setAccelerometerTilt(float t) { tilt_ = t; }
  // Reads the desktop's run direction and input precision into this frame's gestures.
  void applyGestures();
  int getMoveDir() const { return moveDir_; }
  bool getPreciseInput() const { return precise_; }
  // Gesture bits wait until the player's next update takes them.
  void addGesture(int bits) { gestures_ |= bits; }
  int getGestures() const { return gestures_; }
  int takeGestures() {
    const int g = gestures_;
    gestures_ = 0;
    return g;
  }
  // A tap means "let go" on the zip line, else a plain tap.
  int getTapGesture() const { return state_ == STATE_ZIPLINE_HANG ? GESTURE_TAP_ZIPLINE : GESTURE_TAP; }
  int getNumCollectablesCollected() const { return bags_; }
  void incNumCollectablesCollected() { ++bags_; }
  void decNumCollectablesCollected() {
    if (bags_ > 0) --bags_;
  }
  int getHealth() const { return health_; }
  void setHealth(int h) { health_ = h; }
  float getHealthFraction() const { return static_cast<float>(health_ > 0 ? health_ : 0) * 0.1f; }
  bool isVictorious() const { return victorious_; }
  void setVictorious(bool v) { victorious_ = v; }
  bool isAttacking() const { return attacking_; }
  void setAttacking(bool a) { attacking_ = a; }
  bool isImmuneToOtherPlayer() const { return immuneMs_ > 0; }
  // Struck in melee by the other player: a hit and a moment of immunity.
  void meleeByPlayer();
  void update(int dt) override;
  MathVector const& getCheckpointPosition() const { return checkpoint_; }
  void setCheckpointPosition(MathVector const& p) { checkpoint_ = p; }
  // The figure number the player was built with (the skin hook may have replaced the level's).
  int getFigure() const { return figure_; }
  void resetLevel() override;

  static constexpr int IMMUNE_MS = 1500;

 private:
  int playerIndex_;
  int state_ = 0;
  int material_ = 0;
  float tilt_ = 0.0f;
  int moveDir_ = 0;
  bool precise_ = false;
  int gestures_ = 0;
  int bags_ = 0;
  int health_ = MAX_HEALTH;
  bool victorious_ = false;
  bool attacking_ = false;
  int immuneMs_ = 0;
  MathVector checkpoint_;
  int figure_ = -1;
};

// A police officer: its takedown and NPC states, aim and shots, which the race mirrors.
class GameObjectPolice : public GameObject {
 public:
  enum Takedown { KNOCKED_DOWN = 6, FELL = 7, DISARMED = 8, KNOCKED_DOWN_FROM_GROUND = 9, OUT = 10 };
  explicit GameObjectPolice(SkyrendMap* map = nullptr, int id = -1) : GameObject(TYPE_POLICE, id), map_(map) {}
  // Active outside the takedown states 6 … 10.
  bool isOfficerActive() const { return takedownState < KNOCKED_DOWN || takedownState > OUT; }
  // Changes the NPC state and tells the race.
  void stateTransition(int npcState);
  void setTakedownState(int state);
  void animStateTransition(int state) { animState = state; }
  void beginAim(int targetPlayer);
  void endAim();
  // A shot: the race may make the bullet (toward the opponent); otherwise the officer's own.
  GameObject* fire(float direction);
  void playRandomGruntSound();

  int takedownState = 0;
  int npcState = 0;
  int animState = 0;
  MathVector anchor;
  float facingAngle = 0.0f, targetFacingAngle = 0.0f;  // radians
  int stateTimer = 0;                                  // ms
  bool aiming = false;
  int targetPlayer = 0;
  int frontSight = 0, rearSight = 0;

 private:
  SkyrendMap* map_;
};

// A bullet flying in a straight line along its direction (radians from +x in the x-y plane).
class GameObjectBullet : public GameObject {
 public:
  static constexpr float SPEED = 0.03f;  // world units per ms
  static constexpr int LIFE_MS = 3000;
  GameObjectBullet(SkyrendMap* map, float x, float y, float z, float direction);
  void update(int dt) override;
  float getDirection() const { return direction_; }

 private:
  SkyrendMap* map_;
  float direction_;
  int age_ = 0;
};

// A scene node shown only while its bounds are in view.
class GameObjectCulledGraphic : public GameObject {
 public:
  GameObjectCulledGraphic(m3g::Node* node, CollBounds const& bounds);
  void setVisible(bool visible);
  bool isVisible() const { return visible_; }
  CollBounds const& getBounds() const { return bounds_; }

 private:
  CollBounds bounds_;
  bool visible_ = true;
};

// A bag: counted for the player who takes it; in a multiplayer mode the race is told.
class GameObjectCollectable : public GameObject {
 public:
  explicit GameObjectCollectable(int id = -1) : GameObject(TYPE_COLLECTABLE, id) {}
  // Counts the bag for the player once; answers whether it was taken now.
  bool collect(GameObjectPlayer* player);
  void resetLevel() override { activate(); }
};

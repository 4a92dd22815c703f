#pragma once
// The game objects as far as the desktop and the sound read them: position, velocity and the
// heroine's movement state, material and tilt.
class MathVector {
 public:
  MathVector() = default;
  MathVector(float x, float y, float z) : x(x), y(y), z(z) {}
  float x = 0.0f, y = 0.0f, z = 0.0f;
};

class GameObject {
 public:
  virtual ~GameObject() = default;
  MathVector const& getPosition() const { return position; }
  MathVector const& getVelocity() const { return velocity; }

  MathVector position;
  MathVector velocity;
};

class GameObjectPlayer : public GameObject {
 public:
  explicit GameObjectPlayer(int playerIndex = 0) : playerIndex_(playerIndex) {}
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

 private:
  int playerIndex_;
  int state_ = 0;
  int material_ = 0;
  float tilt_ = 0.0f;
  int moveDir_ = 0;
  bool precise_ = false;
};

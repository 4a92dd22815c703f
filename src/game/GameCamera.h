#pragma once
// The game camera: where it looks from and to, how it follows its target (smoothed), shakes and
// bumps, its lens, state and transform, and the 3D camera it drives.
#include "game/GameObject.h"
#include "game/Interpolation.h"
#include "game/MathTypes.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "scene3d/Camera.h"

class GameCamera {
 public:
  // The look-from offset from the target and the look-at offset, for one screen and for a split one.
  static constexpr float CAMERA_OFFSET[3] = {0.0f, 1.0f, 10.0f};
  static constexpr float CAMERA_TARGET_OFFSET[3] = {0.0f, 1.0f, 0.0f};
  static constexpr float CAMERA_OFFSET_SPLIT[3] = {0.0f, 1.0f, 15.0f};
  static constexpr float CAMERA_TARGET_OFFSET_SPLIT[3] = {0.0f, 1.0f, 0.0f};
  // The helicopter's gun relative to it, and the point on the player it aims at.
  static constexpr float CHOPPER_GUN_OFFSET[3] = {0.0f, 2.9f, 0.8f};
  static constexpr float PLAYER_AIM_OFFSET[3] = {0.0f, 1.3f, 0.0f};
  static constexpr float DEFAULT_FOV = 60.0f, NEAR_CLIP = 0.5f, FAR_CLIP = 200.0f;
  static constexpr int SMOOTH_TRACKING_MS = 600;

  explicit GameCamera(bool split = false);

  MathVector from, target, vel, at;
  // The smoothed look-at values.
  float lookAt[3] = {0.0f, 0.0f, 0.0f};
  float fov = DEFAULT_FOV;
  float blend = 0.0f;
  int state = 0;
  bool animationRunning = false;
  // Its transform, 16 floats row by row (as m3g::Transform::get gives them).
  float transform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

  int getState() const { return state; }
  bool isAnimationRunning() const { return animationRunning; }
  void getTransform(float* out16) const {
    for (int i = 0; i < 16; ++i) out16[i] = transform[i];
  }

  void setM3GCamera(m3g::Camera* camera);
  m3g::Camera* getM3GCamera() const { return camera_; }
  // The camera animations of the level (none are read yet: the camera follows its target only).
  void loadM3GAnims() {}
  // Follows the target: smoothly over a while after startSmoothTracking, else at once.
  void startSmoothTracking(GameObject* object, bool smooth);
  void startShake(float strength, int ms);
  // Advances tracking, shake and the projection by dt ms; aspect is the view's width / height.
  void update(int dt, float aspect);

  float getLookFromX() const { return from.x; }
  float getLookFromY() const { return from.y; }
  float getLookFromZ() const { return from.z; }
  float getLookAtX() const { return at.x; }
  float getLookAtY() const { return at.y; }
  float getLookAtZ() const { return at.z; }
  float getNearClip() const { return NEAR_CLIP; }
  float getFarClip() const { return FAR_CLIP; }
  // Degrees, horizontal.
  float getFOV() const { return fov; }
  float getShakeOffset() const { return shakeOffset_; }

  // The field of view widened by `extra` pixels each side of the 1024-wide view, and the horizontal
  // field of a vertical one for a w × h view; both in degrees.
  static float wideFov(float fov, int extra);
  static float horFov(float fov, float w, float h);
  // wideFov with the display's own wide-screen extra.
  static float wideFov(float fov);

 private:
  void place(float k);
  bool split_;
  GameObject* tracked_ = nullptr;  // not counted: the map holds its objects
  InterpolationFloatTimed smooth_;
  float shakeStrength_ = 0.0f;
  int shakeMs_ = 0, shakeTotal_ = 0, shakeTime_ = 0;
  float shakeOffset_ = 0.0f;
  midp::ReferenceCountedPointer<m3g::Camera> camera_;
};

// The same under the names the game code calls (C linkage).
extern "C" {
float ostrel_wide_fov(float fov);
float ostrel_hor_fov(float fov, float w, float h);
}

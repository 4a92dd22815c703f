#pragma once
// The game camera as the desktop reads it: where it looks from and to, how it is smoothed, its
// lens, state and transform.
#include "game/GameObject.h"

class GameCamera {
 public:
  MathVector from, target, vel, at;
  // The smoothed look-at values.
  float lookAt[3] = {0.0f, 0.0f, 0.0f};
  float fov = 60.0f;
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
};

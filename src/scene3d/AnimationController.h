#pragma once
// Maps world time to sequence time and gives the weight of the tracks it drives.
#include <cstdint>

#include "scene3d/Object3D.h"

namespace m3g {

class AnimationController : public Object3D {
 public:
  AnimationController() = default;

  int getM3GUniqueClassID() const override { return kAnimationControllerID; }

  // Kept and copied only: a controller is active at every time.
  void setActiveInterval(int start, int end) {
    m_activeStart = start;
    m_activeEnd = end;
  }
  int getActiveIntervalStart() const { return m_activeStart; }
  int getActiveIntervalEnd() const { return m_activeEnd; }

  void setWeight(float weight) { m_weight = weight; }
  float getWeight() const { return m_weight; }
  // True for +-0, subnormals and magnitudes below 2^-63: the top two exponent bits are clear.
  bool isZeroWeight() const;

  void setPosition(float sequenceTime, int worldTime) {
    m_refSequenceTime = sequenceTime;
    m_refWorldTime = worldTime;
  }
  // Rebases first, so the sequence time does not jump at worldTime.
  void setSpeed(float speed, int worldTime);
  float getSpeed() const { return m_speed; }
  float getPosition(int worldTime) const;

  // A new controller at count 0 with the user ID, the shared tracks and the six values.
  AnimationController* duplicate();

 private:
  int32_t m_activeStart = 0;
  int32_t m_activeEnd = 0;
  float m_weight = 1.0f;
  float m_speed = 1.0f;
  float m_refSequenceTime = 0.0f;
  int32_t m_refWorldTime = 0;
};

}  // namespace m3g

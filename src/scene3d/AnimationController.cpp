#include "scene3d/AnimationController.h"

#include <cstring>

namespace m3g {

bool AnimationController::isZeroWeight() const {
  uint32_t bits;
  std::memcpy(&bits, &m_weight, sizeof bits);
  return (bits & 0x60000000u) == 0;
}

void AnimationController::setSpeed(float speed, int worldTime) {
  m_refSequenceTime = getPosition(worldTime);
  m_speed = speed;
  m_refWorldTime = worldTime;
}

float AnimationController::getPosition(int worldTime) const {
  // The difference wraps in 32 bits like the times themselves.
  auto delta = static_cast<int32_t>(static_cast<uint32_t>(worldTime) - static_cast<uint32_t>(m_refWorldTime));
  return m_refSequenceTime + m_speed * static_cast<float>(delta);
}

AnimationController* AnimationController::duplicate() {
  auto* copy = new AnimationController();
  Object3D::duplicateTo(copy);
  copy->m_activeStart = m_activeStart;
  copy->m_activeEnd = m_activeEnd;
  copy->m_weight = m_weight;
  copy->m_speed = m_speed;
  copy->m_refSequenceTime = m_refSequenceTime;
  copy->m_refWorldTime = m_refWorldTime;
  return copy;
}

}  // namespace m3g

#include "scene3d/AnimationTrack.h"

#include "scene3d/AnimationController.h"
#include "scene3d/KeyframeSequence.h"
#include "scene3d/CountedSlot.h"

namespace m3g {

AnimationTrack::~AnimationTrack() {
  replaceCounted<KeyframeSequence>(m_sequence, nullptr);
  replaceCounted<AnimationController>(m_controller, nullptr);
}

midp::Class* AnimationTrack::getClass() const { return new AnimationTrackClass(); }

void AnimationTrack::setKeyframeSequence(KeyframeSequence* sequence) {
  replaceCounted(m_sequence, sequence);
  m_sample = midp::array<float>(sequence ? sequence->getComponentCount() : 0);
}

void AnimationTrack::setController(AnimationController* controller) {
  replaceCounted(m_controller, controller);
}

midp::array<float> const& AnimationTrack::getSampleValue(int worldTime) {
  if (!m_controller || !m_sequence) return m_empty;
  // A sequence resized after it was set gets a buffer of its new size.
  if (m_sample.length != m_sequence->getComponentCount())
    m_sample = midp::array<float>(m_sequence->getComponentCount());
  if (m_sample.length == 0) return m_empty;
  m_sequence->sample(m_controller->getPosition(worldTime), 0, m_sample);
  float weight = m_controller->getWeight();
  float* v = &m_sample[0];
  for (int i = 0; i < m_sample.length; ++i) v[i] *= weight;
  return m_sample;
}

void AnimationTrack::findReferences(Object3DFinder& finder) const {
  Object3D::findReferences(finder);
  finder.find(m_sequence);
  finder.find(m_controller);
}

int AnimationTrack::getReferences(midp::array<Object3D*>& references) const {
  int count = Object3D::getReferences(references);
  addReference(references, count, m_sequence);
  addReference(references, count, m_controller);
  return count;
}

void AnimationTrack::duplicateTo(Object3D* target) {
  Object3D::duplicateTo(target);
  auto* copy = static_cast<AnimationTrack*>(target);
  copy->setProperty(m_property);
  copy->setController(m_controller);
  copy->setKeyframeSequence(m_sequence);
}

}  // namespace m3g

#pragma once
// Binds a keyframe sequence and a controller to one property of the object it is added to.
#include <cstdint>

#include "runtime/core/Array.h"
#include "scene3d/Object3D.h"

namespace m3g {

class AnimationController;
class KeyframeSequence;

class AnimationTrack : public Object3D {
 public:
  AnimationTrack() = default;
  ~AnimationTrack() override;

  midp::Class* getClass() const override;
  int getM3GUniqueClassID() const override { return kAnimationTrackID; }
  void findReferences(Object3DFinder& finder) const override;
  int getReferences(midp::array<Object3D*>& references) const override;
  void duplicateTo(Object3D* target) override;

  // Also makes the sample buffer, one entry per component of the sequence.
  void setKeyframeSequence(KeyframeSequence* sequence);
  KeyframeSequence* getKeyframeSequence() const { return m_sequence; }
  void setController(AnimationController* controller);
  AnimationController* getController() const { return m_controller; }
  void setProperty(int property) { m_property = property; }
  int getTargetProperty() const { return m_property; }

  // The weighted sample at the controller's sequence time; empty without controller or sequence.
  // The buffer is the track's own and is overwritten by the next call.
  midp::array<float> const& getSampleValue(int worldTime);

 private:
  KeyframeSequence* m_sequence = nullptr;
  AnimationController* m_controller = nullptr;
  int32_t m_property = 0;
  midp::array<float> m_sample;
  midp::array<float> m_empty;
};

class AnimationTrackClass : public midp::Class {
 public:
  midp::String* getName() const override { return newName("javax.microedition.m3g.AnimationTrack"); }
  midp::Object* newInstance() const override { return new AnimationTrack(); }
};

}  // namespace m3g

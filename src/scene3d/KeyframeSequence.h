#pragma once
// Timed vectors and their interpolation: linear, slerp, spline (squad alike) and step, looping or
// held at the ends, over a valid range of keyframes. Sampling fills caches of the gaps between
// keyframes and of the spline tangents, rebuilt after the changes that make them stale.
#include <cstdint>

#include "runtime/core/Array.h"
#include "scene3d/Object3D.h"

namespace m3g {

class KeyframeSequence : public Object3D {
 public:
  enum Interpolation : int { kLinear = 176, kSlerp = 177, kSpline = 178, kSquad = 179, kStep = 180 };
  enum RepeatMode : int { kConstant = 192, kLoop = 193 };

  KeyframeSequence() = default;
  KeyframeSequence(int keyframes, int components, int interpolation);
  ~KeyframeSequence() override;

  int getM3GUniqueClassID() const override { return kKeyframeSequenceID; }

  void setInterpolation(int interpolation);
  int getInterpolationType() const { return m_interpolation; }
  // New arrays, zero-filled; the caches are dropped so that they are remade at the new size.
  void setKeyframeSize(int keyframes, int components);
  void setRepeatMode(int mode);
  int getRepeatMode() const { return m_repeatMode; }
  void setValidRange(int first, int last);
  int getValidRangeFirst() const { return m_validFirst; }
  int getValidRangeLast() const { return m_validLast; }
  // In loop mode a duration of 0 or less means the sequence does not wrap.
  void setDuration(int duration);
  int getDuration() const { return m_duration; }

  // Indexes outside 0 ... count-1 are ignored by the setters (getters answer 0 or null).
  void setKeyframeTime(int index, int time);
  void setKeyframeValue(int index, float const* values);
  void setKeyframe(int index, int time, float const* values);
  void setKeyframe(int index, int time, midp::array<float> const& values);

  int getKeyframeCount() const { return m_keyframeCount; }
  int getComponentCount() const { return m_componentCount; }
  int getKeyframeTime(int index) const;
  float const* getKeyframeValue(int index) const;
  void getKeyframeValue(int index, float* out) const;
  void getKeyframeValue(int index, midp::array<float>& out) const;
  float getDeltaTime(int index);
  float const* getIncomingTangent(int index);
  float const* getOutgoingTangent(int index);

  // Writes component-count floats; the channel is not used. A sequence without keyframes or with a
  // valid range outside its keyframes leaves `out` as it is.
  void sample(float time, int channel, float* out);
  void sample(float time, int channel, midp::array<float>& out);
  // The first component, for one-component sequences.
  float sample(float time, int channel);

  void invalidateDeltaTimeCache();
  void invalidateTangentCache() { m_tangentsValid = false; }
  void updateDeltaTimeCache();
  void updateTangentCache();

  int getCurrentIndex() const { return m_current; }
  int getNextIndex() const { return m_next; }

  // The steps of sampling.
  static int calcCurrentIndex(int time, int low, int high, int const* times);
  static int calcPrevIndex(int index, int first, int last, int mode);
  static int calcNextIndex(int index, int first, int last, int mode);
  static void calcIndicesAndTimes(KeyframeSequence& sequence, int time, int mode);
  static float getInterpolant(KeyframeSequence& sequence, int index, float time);
  // out = a alpha + b beta, componentwise.
  static void interpolateValue(float* out, float const* a, float alpha, float const* b, float beta, int n);
  static void interpolateValueLINEAR(KeyframeSequence& sequence, float s, float* out);
  static void interpolateValueSLERP(KeyframeSequence& sequence, float s, float* out);
  static void interpolateValueSPLINE(KeyframeSequence& sequence, float s, float* out);

 private:
  bool rangeUsable() const;

  int32_t m_keyframeCount = 0;
  int32_t m_componentCount = 0;
  int32_t m_interpolation = 0;
  int32_t m_duration = 0;
  int32_t m_repeatMode = 0;
  int32_t m_validFirst = 0;
  int32_t m_validLast = 0;
  int32_t* m_times = nullptr;
  float* m_values = nullptr;
  int32_t m_current = 0;
  int32_t m_next = 0;
  float* m_deltas = nullptr;
  // Per keyframe i: the incoming vector at 2 i components, the outgoing one right after it.
  midp::array<float> m_tangents;
  int32_t m_firstValidTime = 0;
  int32_t m_lastValidTime = 0;
  bool m_deltasValid = false;
  bool m_tangentsValid = false;
};

}  // namespace m3g

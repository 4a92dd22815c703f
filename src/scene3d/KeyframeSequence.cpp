#include "scene3d/KeyframeSequence.h"

#include <vector>

#include "scene3d/FixedPoint.h"

namespace m3g {

namespace {

// Time differences wrap in 32 bits, as the stored times do.
int32_t sub32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

}  // namespace

KeyframeSequence::KeyframeSequence(int keyframes, int components, int interpolation) {
  setInterpolation(interpolation);
  setKeyframeSize(keyframes, components);
  m_repeatMode = kConstant;
  m_validFirst = 0;
  m_validLast = keyframes - 1;
}

KeyframeSequence::~KeyframeSequence() {
  delete[] m_times;
  delete[] m_values;
  delete[] m_deltas;
}

void KeyframeSequence::invalidateDeltaTimeCache() {
  m_deltasValid = false;
  m_tangentsValid = false;
}

void KeyframeSequence::setInterpolation(int interpolation) {
  m_interpolation = interpolation;
  invalidateDeltaTimeCache();
}

void KeyframeSequence::setKeyframeSize(int keyframes, int components) {
  if (keyframes < 0) keyframes = 0;
  if (components < 0) components = 0;
  delete[] m_times;
  delete[] m_values;
  delete[] m_deltas;
  m_keyframeCount = keyframes;
  m_componentCount = components;
  m_times = new int32_t[keyframes]();
  m_values = new float[static_cast<size_t>(keyframes) * static_cast<size_t>(components)]();
  // Caches of the old size would be read past their end.
  m_deltas = nullptr;
  m_tangents = midp::array<float>();
  m_current = m_next = 0;
  invalidateDeltaTimeCache();
}

void KeyframeSequence::setRepeatMode(int mode) {
  if (mode == m_repeatMode) return;
  m_repeatMode = mode;
  invalidateDeltaTimeCache();
}

void KeyframeSequence::setValidRange(int first, int last) {
  if (first != m_validFirst || last != m_validLast) invalidateDeltaTimeCache();
  m_validFirst = first;
  m_validLast = last;
}

void KeyframeSequence::setDuration(int duration) {
  if (duration == m_duration) return;
  m_duration = duration;
  invalidateDeltaTimeCache();
}

void KeyframeSequence::setKeyframeTime(int index, int time) {
  if (index < 0 || index >= m_keyframeCount) return;
  if (m_times[index] == time) return;
  m_times[index] = time;
  invalidateDeltaTimeCache();
}

void KeyframeSequence::setKeyframeValue(int index, float const* values) {
  if (index < 0 || index >= m_keyframeCount || !values) return;
  float* v = m_values + static_cast<size_t>(index) * static_cast<size_t>(m_componentCount);
  for (int k = 0; k < m_componentCount; ++k) v[k] = values[k];
  m_tangentsValid = false;
}

void KeyframeSequence::setKeyframe(int index, int time, float const* values) {
  setKeyframeTime(index, time);
  setKeyframeValue(index, values);
}

void KeyframeSequence::setKeyframe(int index, int time, midp::array<float> const& values) {
  setKeyframeTime(index, time);
  if (values.length >= m_componentCount) setKeyframeValue(index, static_cast<float const*>(values.data()));
}

int KeyframeSequence::getKeyframeTime(int index) const {
  if (index < 0 || index >= m_keyframeCount) return 0;
  return m_times[index];
}

float const* KeyframeSequence::getKeyframeValue(int index) const {
  if (index < 0 || index >= m_keyframeCount) return nullptr;
  return m_values + static_cast<size_t>(index) * static_cast<size_t>(m_componentCount);
}

void KeyframeSequence::getKeyframeValue(int index, float* out) const {
  float const* v = getKeyframeValue(index);
  if (!v || !out) return;
  for (int k = 0; k < m_componentCount; ++k) out[k] = v[k];
}

void KeyframeSequence::getKeyframeValue(int index, midp::array<float>& out) const {
  if (out.length < m_componentCount) return;
  getKeyframeValue(index, static_cast<float*>(out.data()));
}

float KeyframeSequence::getDeltaTime(int index) {
  updateDeltaTimeCache();
  if (index < 0 || index >= m_keyframeCount) return 0.0f;
  return m_deltas[index];
}

float const* KeyframeSequence::getIncomingTangent(int index) {
  updateTangentCache();
  if (index < 0 || index >= m_keyframeCount || m_tangents.length == 0) return nullptr;
  return &m_tangents[2 * index * m_componentCount];
}

float const* KeyframeSequence::getOutgoingTangent(int index) {
  updateTangentCache();
  if (index < 0 || index >= m_keyframeCount || m_tangents.length == 0) return nullptr;
  return &m_tangents[(2 * index + 1) * m_componentCount];
}

bool KeyframeSequence::rangeUsable() const {
  return m_keyframeCount > 0 && m_componentCount > 0 && m_validFirst >= 0 && m_validFirst < m_keyframeCount &&
         m_validLast >= 0 && m_validLast < m_keyframeCount;
}

void KeyframeSequence::updateDeltaTimeCache() {
  if (m_deltasValid) return;
  if (!m_deltas) m_deltas = new float[m_keyframeCount > 0 ? m_keyframeCount : 1]();
  if (!rangeUsable()) {
    m_firstValidTime = m_lastValidTime = 0;
    m_deltasValid = true;
    return;
  }
  int first = m_validFirst;
  int last = m_validLast;
  bool loop = m_repeatMode == kLoop;
  if (first < last) {
    int32_t p = m_times[first];
    for (int j = 0; j < m_keyframeCount; ++j) {
      if (first <= j && j < last) {
        m_deltas[j] = static_cast<float>(sub32(m_times[j + 1], p));
        p = m_times[j + 1];
      } else if (j == last && loop) {
        // The gap from the last keyframe round to the first.
        m_deltas[j] = static_cast<float>(sub32(m_duration, sub32(p, m_times[first])));
      } else {
        m_deltas[j] = 0.0f;
      }
    }
  }
  if (first == last) m_deltas[first] = loop ? static_cast<float>(m_duration) : 0.0f;
  m_firstValidTime = m_times[first];
  m_lastValidTime = m_times[last];
  m_deltasValid = true;
}

void KeyframeSequence::updateTangentCache() {
  if (m_tangentsValid) return;
  updateDeltaTimeCache();
  int n = m_componentCount;
  int size = 2 * m_keyframeCount * n;
  if (m_tangents.length != size) m_tangents = midp::array<float>(size);
  int first = m_validFirst;
  int last = m_validLast;
  if (rangeUsable() && last >= first) {
    for (int i = 0; i < m_keyframeCount; ++i) {
      int prev = i;
      int next = i;
      float fIn = 0.0f;
      float fOut = 0.0f;
      if (first <= i && i <= last) {
        prev = calcPrevIndex(i, first, last, m_repeatMode);
        next = calcNextIndex(i, first, last, m_repeatMode);
        // The held ends of a constant sequence start and stop flat.
        if (!(m_repeatMode == kConstant && (i == first || i == last))) {
          float dC = m_deltas[i];
          float dP = m_deltas[prev];
          float s = dC + dP;
          if (dC > 0.0f && s > 0.0f) fIn = 2.0f * dC / s;
          if (dP > 0.0f && s > 0.0f) fOut = 2.0f * dP / s;
        }
      }
      float const* vPrev = m_values + static_cast<size_t>(prev) * n;
      float const* vNext = m_values + static_cast<size_t>(next) * n;
      float* in = &m_tangents[2 * i * n];
      float* out = in + n;
      for (int k = 0; k < n; ++k) {
        float d = (vNext[k] - vPrev[k]) * 0.5f;
        in[k] = d * fIn;
        out[k] = d * fOut;
      }
    }
  }
  m_tangentsValid = true;
}

int KeyframeSequence::calcCurrentIndex(int time, int low, int high, int const* times) {
  while (high - low > 5) {
    int mid = (low + high) >> 1;
    if (time < times[mid]) {
      high = mid;
    } else {
      low = mid;
    }
  }
  int i = high;
  while (i > low && time < times[i]) --i;
  return i;
}

int KeyframeSequence::calcPrevIndex(int index, int first, int last, int mode) {
  if (index != first) return index - 1;
  return mode == kLoop ? last : first;
}

int KeyframeSequence::calcNextIndex(int index, int first, int last, int mode) {
  if (index != last) return index + 1;
  return mode == kLoop ? first : last;
}

void KeyframeSequence::calcIndicesAndTimes(KeyframeSequence& s, int time, int mode) {
  s.updateDeltaTimeCache();
  int first = s.m_validFirst;
  int last = s.m_validLast;
  if (last < first) return;
  if (time >= s.m_firstValidTime && time < s.m_lastValidTime) {
    s.m_current = calcCurrentIndex(time, first, last, s.m_times);
    s.m_next = calcNextIndex(s.m_current, first, last, mode);
  } else {
    // Before the first or from the last keyframe on: the segment from the last back to the first.
    s.m_current = last;
    s.m_next = first;
  }
}

float KeyframeSequence::getInterpolant(KeyframeSequence& s, int index, float time) {
  float d = time - static_cast<float>(s.m_times[index]);
  if (d < 0.0f) d += static_cast<float>(s.m_duration);
  float delta = s.m_deltas[index];
  if (delta == 0.0f) return 1.0f;
  return d < delta ? d / delta : 1.0f;
}

void KeyframeSequence::interpolateValue(float* out, float const* a, float alpha, float const* b, float beta,
                                        int n) {
  for (int k = 0; k < n; ++k) out[k] = a[k] * alpha + b[k] * beta;
}

void KeyframeSequence::interpolateValueLINEAR(KeyframeSequence& s, float t, float* out) {
  interpolateValue(out, s.getKeyframeValue(s.m_current), 1.0f - t, s.getKeyframeValue(s.m_next), t,
                   s.m_componentCount);
}

void KeyframeSequence::interpolateValueSLERP(KeyframeSequence& s, float t, float* out) {
  float const* a = s.getKeyframeValue(s.m_current);
  float const* b = s.getKeyframeValue(s.m_next);
  float dot = 0.0f;
  int n = s.m_componentCount < 4 ? s.m_componentCount : 4;
  for (int k = 0; k < n; ++k) dot += a[k] * b[k];
  // Take the shorter way round; the orientation setter normalises the blend.
  interpolateValue(out, a, 1.0f - t, b, dot < 0.0f ? -t : t, s.m_componentCount);
}

void KeyframeSequence::interpolateValueSPLINE(KeyframeSequence& s, float t, float* out) {
  s.updateTangentCache();
  int n = s.m_componentCount;
  float t2 = t * t;
  float t3 = t2 * t;
  float h00 = 2.0f * t3 - 3.0f * t2 + 1.0f;
  float h01 = 1.0f - h00;
  float h10 = t3 - 2.0f * t2 + t;
  float h11 = t3 - t2;
  float const* a = s.getKeyframeValue(s.m_current);
  float const* b = s.getKeyframeValue(s.m_next);
  float const* ta = &s.m_tangents[2 * s.m_current * n];
  float const* tb = &s.m_tangents[(2 * s.m_next + 1) * n];
  for (int k = 0; k < n; ++k) out[k] = h00 * a[k] + h01 * b[k] + h10 * ta[k] + h11 * tb[k];
}

void KeyframeSequence::sample(float time, int, float* out) {
  if (!out || !rangeUsable()) return;
  int32_t b = saturatingTruncate(time);
  // A duration of 0 or less cannot be wrapped by: such a loop just runs on.
  if (m_repeatMode == kLoop && m_duration > 0 && b >= m_duration) {
    time -= static_cast<float>(b - b % m_duration);
    b = saturatingTruncate(time);
  }
  if (m_repeatMode == kConstant) {
    if (b < m_times[m_validFirst]) {
      getKeyframeValue(m_validFirst, out);
      return;
    }
    if (b >= m_times[m_validLast]) {
      getKeyframeValue(m_validLast, out);
      return;
    }
  }
  calcIndicesAndTimes(*this, b, m_repeatMode);
  if (m_interpolation == kStep) {
    getKeyframeValue(m_current, out);
    return;
  }
  float s = getInterpolant(*this, m_current, time);
  switch (m_interpolation) {
    case kLinear:
      interpolateValueLINEAR(*this, s, out);
      break;
    case kSlerp:
      interpolateValueSLERP(*this, s, out);
      break;
    case kSpline:
    case kSquad:
      interpolateValueSPLINE(*this, s, out);
      break;
    default:
      break;
  }
}

void KeyframeSequence::sample(float time, int channel, midp::array<float>& out) {
  if (out.length < m_componentCount) return;
  sample(time, channel, static_cast<float*>(out.data()));
}

float KeyframeSequence::sample(float time, int channel) {
  if (m_componentCount <= 0) return 0.0f;
  float small[16] = {};
  std::vector<float> large;
  float* out = small;
  if (m_componentCount > 16) {
    large.resize(static_cast<size_t>(m_componentCount));
    out = large.data();
  }
  sample(time, channel, out);
  return out[0];
}

}  // namespace m3g

#include "scene3d/Transformable.h"

#include <cmath>

#include "runtime/lang/System.h"
#include "scene3d/FixedPoint.h"

namespace m3g {

void Transformable::setTranslation(float x, float y, float z) {
  if (x == m_translation[0] && y == m_translation[1] && z == m_translation[2]) return;
  m_translation[0] = x;
  m_translation[1] = y;
  m_translation[2] = z;
  m_compositeValid = false;
}

void Transformable::translate(float dx, float dy, float dz) {
  if (dx == 0.0f && dy == 0.0f && dz == 0.0f) return;
  m_translation[0] += dx;
  m_translation[1] += dy;
  m_translation[2] += dz;
  m_compositeValid = false;
}

void Transformable::getTranslation(float* xyz) const {
  for (int i = 0; i < 3; ++i) xyz[i] = m_translation[i];
}

void Transformable::getTranslation(midp::array<float>& xyz) const {
  if (xyz.length < 3) return;
  getTranslation(&xyz[0]);
}

void Transformable::setScale(float x, float y, float z) {
  if (x == m_scale[0] && y == m_scale[1] && z == m_scale[2]) return;
  m_scale[0] = x;
  m_scale[1] = y;
  m_scale[2] = z;
  m_compositeValid = false;
}

void Transformable::setScalex(int x, int y, int z) {
  setScale(static_cast<float>(x) / 65536.0f, static_cast<float>(y) / 65536.0f,
           static_cast<float>(z) / 65536.0f);
}

void Transformable::getScale(float* xyz) const {
  for (int i = 0; i < 3; ++i) xyz[i] = m_scale[i];
}

void Transformable::setOrientation(float angle, float ax, float ay, float az) {
  setOrientationx(toFixedRounded(angle), toFixedRounded(ax), toFixedRounded(ay), toFixedRounded(az));
}

void Transformable::setOrientationx(int angle, int ax, int ay, int az) {
  int q[4];
  Transform::angleAxisToQuatx(angle, ax, ay, az, q);
  setOrientationQuatx(q[0], q[1], q[2], q[3]);
}

void Transformable::setOrientationQuat(float x, float y, float z, float w) {
  setOrientationQuatx(toFixedRounded(x), toFixedRounded(y), toFixedRounded(z), toFixedRounded(w));
}

void Transformable::setOrientationQuatx(int x, int y, int z, int w) {
  int const in[4] = {x, y, z, w};
  float sum = 0.0f;
  for (int v : in) {
    float f = static_cast<float>(v) / 65536.0f;
    sum += f * f;
  }
  float r = midp::Math::sqrt(sum);
  if (!(r > 0.0f)) return;
  float kf = 65536.0f / r;
  // |component| <= 65536 r, so k * component stays within 2^32 and the product cannot overflow.
  if (!std::isfinite(kf)) return;
  int64_t k = static_cast<int64_t>(kf);
  int32_t out[4];
  for (int i = 0; i < 4; ++i) out[i] = static_cast<int32_t>((k * in[i]) >> 16);
  if (out[0] == m_orientation[0] && out[1] == m_orientation[1] && out[2] == m_orientation[2] &&
      out[3] == m_orientation[3]) {
    return;
  }
  for (int i = 0; i < 4; ++i) m_orientation[i] = out[i];
  m_compositeValid = false;
}

void Transformable::getOrientationQuatx(int* xyzw) const {
  for (int i = 0; i < 4; ++i) xyzw[i] = m_orientation[i];
}

void Transformable::setTransform(Transform const* transform) {
  if (!transform) {
    m_generic = nullptr;
  } else if (m_generic) {
    m_generic->set(*transform);
  } else {
    m_generic = new Transform(*transform);
  }
  m_compositeValid = false;
}

void Transformable::updateCachedTransform() {
  if (m_compositeValid) return;
  m_composite.setIdentity();
  if (m_translation[0] != 0.0f || m_translation[1] != 0.0f || m_translation[2] != 0.0f) {
    m_composite.postTranslate(m_translation[0], m_translation[1], m_translation[2]);
  }
  if (m_orientation[0] != 0 || m_orientation[1] != 0 || m_orientation[2] != 0 || m_orientation[3] != 65536) {
    m_composite.postRotateQuatx(m_orientation[0], m_orientation[1], m_orientation[2], m_orientation[3]);
  }
  if (m_scale[0] != 1.0f || m_scale[1] != 1.0f || m_scale[2] != 1.0f) {
    m_composite.postScale(m_scale[0], m_scale[1], m_scale[2]);
  }
  if (m_generic) m_composite.postMultiply(*m_generic);
  m_compositeValid = true;
}

void Transformable::getCompositeTransform(Transform& out) {
  updateCachedTransform();
  out.set(m_composite);
}

void Transformable::getCompositeTransformCumulative(Transform& out) {
  updateCachedTransform();
  out.postMultiply(m_composite);
}

void Transformable::updateAnimationProperty(int property, midp::array<float> const& value) {
  Object3D::updateAnimationProperty(property, value);
  // A track with fewer components than its property needs (a damaged file) is ignored.
  switch (property) {
    case kPropertyTranslation:
      if (value.length < 3) return;
      m_translationAnimated = true;
      for (int i = 0; i < 3; ++i) m_accumulator[i] += value[i];
      break;
    case kPropertyScale:
      if (value.length < 3) return;
      m_scaleAnimated = true;
      for (int i = 0; i < 3; ++i) m_accumulator[3 + i] += value[i];
      break;
    case kPropertyOrientation: {
      if (value.length < 4) return;
      m_orientationAnimated = true;
      float dot = 0.0f;
      for (int i = 0; i < 4; ++i) dot += m_accumulator[6 + i] * value[i];
      // Opposite quaternions are the same rotation: flip rather than let them cancel.
      float sign = dot >= 0.0f ? 1.0f : -1.0f;
      for (int i = 0; i < 4; ++i) m_accumulator[6 + i] += sign * value[i];
      break;
    }
    default:
      break;
  }
}

void Transformable::postAnimate(int worldTime) {
  Object3D::postAnimate(worldTime);
  float* a = m_accumulator;
  if (m_translationAnimated) setTranslation(a[0], a[1], a[2]);
  if (m_scaleAnimated) setScale(a[3], a[4], a[5]);
  if (m_orientationAnimated && a[6] * a[6] + a[7] * a[7] + a[8] * a[8] + a[9] * a[9] != 0.0f) {
    setOrientationQuat(a[6], a[7], a[8], a[9]);
  }
  for (float& v : m_accumulator) v = 0.0f;
  m_translationAnimated = m_scaleAnimated = m_orientationAnimated = false;
}

void Transformable::duplicateTo(Object3D* target) {
  Object3D::duplicateTo(target);
  auto* copy = static_cast<Transformable*>(target);
  for (int i = 0; i < 3; ++i) {
    copy->m_translation[i] = m_translation[i];
    copy->m_scale[i] = m_scale[i];
  }
  for (int i = 0; i < 4; ++i) copy->m_orientation[i] = m_orientation[i];
  copy->setTransform(m_generic);
  copy->m_compositeValid = false;
}

TransformStack::~TransformStack() { delete[] m_entries; }

void TransformStack::setCapacity(int capacity) {
  if (m_entries || capacity <= 0) return;
  m_entries = new Transform[capacity];
  m_capacity = capacity;
  m_top = 0;
}

void TransformStack::push() {
  if (m_top + 1 >= m_capacity) return;
  m_entries[m_top + 1].set(m_entries[m_top]);
  ++m_top;
}

void TransformStack::pop() {
  if (m_top > 0) --m_top;
}

void TransformStack::loadAndClear(Transform const& t) {
  if (!m_entries) return;
  m_top = 0;
  m_entries[0].set(t);
}

}  // namespace m3g

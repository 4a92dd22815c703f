#pragma once
// Translation, orientation, scale and a generic matrix, composed as T R S M into a cached matrix
// that only changes of those four make stale.
#include <cstdint>

#include "runtime/core/ReferenceCountedPointer.h"
#include "scene3d/Object3D.h"
#include "scene3d/Transform.h"

namespace m3g {

// Animation target properties (the JSR-184 numbers).
enum AnimationProperty : int {
  kPropertyAlpha = 256,
  kPropertyOrientation = 268,
  kPropertyScale = 270,
  kPropertyTranslation = 275,
  kPropertyVisibility = 276,
};

class Transformable : public Object3D {
 public:
  Transformable() = default;

  void setTranslation(float x, float y, float z);
  void translate(float dx, float dy, float dz);
  void getTranslation(float* xyz) const;
  void getTranslation(midp::array<float>& xyz) const;

  void setScale(float x, float y, float z);
  void setScalex(int x, int y, int z);
  void getScale(float* xyz) const;

  void setOrientation(float angle, float ax, float ay, float az);
  void setOrientationx(int angle, int ax, int ay, int az);
  void setOrientationQuat(float x, float y, float z, float w);
  // Normalised in 16.16; a zero quaternion has no direction and leaves the orientation as it was.
  void setOrientationQuatx(int x, int y, int z, int w);
  void getOrientationQuatx(int* xyzw) const;

  // Null removes the generic matrix; otherwise it is copied.
  void setTransform(Transform const* transform);
  void getCompositeTransform(Transform& out);
  // out := out x composite.
  void getCompositeTransformCumulative(Transform& out);
  void updateCachedTransform();
  bool isCompositeValid() const { return m_compositeValid; }

  void updateAnimationProperty(int property, midp::array<float> const& value) override;
  using Object3D::updateAnimationProperty;
  void postAnimate(int worldTime) override;
  void duplicateTo(Object3D* target) override;

 private:
  float m_translation[3] = {0.0f, 0.0f, 0.0f};
  float m_scale[3] = {1.0f, 1.0f, 1.0f};
  int32_t m_orientation[4] = {0, 0, 0, 65536};
  // Weighted sums of one animation pass: translation 0-2, scale 3-5, orientation 6-9.
  float m_accumulator[10] = {};
  bool m_translationAnimated = false;
  bool m_scaleAnimated = false;
  bool m_orientationAnimated = false;
  midp::ReferenceCountedPointer<Transform> m_generic;
  Transform m_composite;
  bool m_compositeValid = false;
};

// Fixed-depth matrix stack of the renderers; it never grows.
class TransformStack {
 public:
  TransformStack() = default;
  explicit TransformStack(int capacity) { setCapacity(capacity); }
  ~TransformStack();
  TransformStack(TransformStack const&) = delete;
  TransformStack& operator=(TransformStack const&) = delete;

  // Once, on a stack without storage.
  void setCapacity(int capacity);
  int capacity() const { return m_capacity; }
  int depth() const { return m_top; }
  Transform& top() { return m_entries[m_top]; }
  // A push past the capacity or a pop of the first entry is ignored.
  void push();
  void pop();
  void translate(float x, float y, float z) { top().postTranslate(x, y, z); }
  void scale(float x, float y, float z) { top().postScale(x, y, z); }
  void loadAndClear(Transform const& t);
  void loadIdentity() { top().setIdentity(); }

 private:
  int m_capacity = 0;
  int m_top = 0;
  Transform* m_entries = nullptr;
};

}  // namespace m3g

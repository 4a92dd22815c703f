#pragma once
// 4x4 float matrix, row-major (element 4r + c), acting on column vectors from the left (v' = M v).
#include "runtime/core/Class.h"
#include "scene3d/MatrixMath.h"

namespace m3g {

class Transform : public midp::Object {
 public:
  Transform() { setIdentity(); }
  Transform(Transform const& other) : midp::Object() { set(other); }
  // Copies the matrix only; the reference count stays with each object.
  Transform& operator=(Transform const& other) {
    set(other);
    return *this;
  }

  virtual midp::Class* getClass() const;

  void setIdentity();
  void set(Transform const& other) { set(other.m_matrix); }
  void set(float const* matrix);
  void get(float* out) const;
  float const* data() const { return m_matrix; }

  // this := this x t, a full product; t may be this.
  void postMultiply(Transform const& t) { VFPMatrixMultiply(m_matrix, t.m_matrix, m_matrix); }
  void postTranslate(float x, float y, float z);
  void postScale(float x, float y, float z);
  void postRotate(float angle, float ax, float ay, float az);
  void postRotateQuat(float x, float y, float z, float w);
  void postRotateQuatx(int x, int y, int z, int w);
  // Affine inverse in place; a singular 3x3 part gives non-finite elements.
  void invert();
  // Replaces each whole group of four floats by M v.
  void transform(float* vectors, int count) const;

  static void angleAxisToQuat(float angle, float ax, float ay, float az, float* quat);
  static void angleAxisToQuatx(int angle, int ax, int ay, int az, int* quat);
  // m[a][i] m[b][j] - m[a][j] m[b][i]
  static float cofactor2(int a, int b, int i, int j, float const* m);
  // Replaces the 4-vector at vectors + offset by m times it.
  static void transform4(float const* m, float* vectors, int offset);

  float determinant3x3() const;
  void invert3x3();
  // this := this x t for affine matrices: the bottom row is left alone.
  void postMultiply_34(Transform const& t);

 private:
  float m_matrix[16];
};

class TransformClass : public midp::Class {
 public:
  midp::String* getName() const override { return newName("javax.microedition.m3g.Transform"); }
  midp::Object* newInstance() const override { return new Transform(); }
};

}  // namespace m3g

#include "scene3d/Transform.h"

#include "runtime/lang/System.h"
#include "scene3d/MatrixMath.h"

namespace m3g {

using midp::Math;

midp::Class* Transform::getClass() const { return new TransformClass(); }

void Transform::setIdentity() {
  for (int i = 0; i < 16; ++i) m_matrix[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

void Transform::set(float const* matrix) {
  for (int i = 0; i < 16; ++i) m_matrix[i] = matrix[i];
}

void Transform::get(float* out) const {
  for (int i = 0; i < 16; ++i) out[i] = m_matrix[i];
}

void Transform::postTranslate(float x, float y, float z) {
  for (int r = 0; r < 3; ++r) {
    float* row = m_matrix + 4 * r;
    row[3] += row[0] * x + row[1] * y + row[2] * z;
  }
}

void Transform::postScale(float x, float y, float z) {
  for (int r = 0; r < 4; ++r) {
    float* row = m_matrix + 4 * r;
    row[0] *= x;
    row[1] *= y;
    row[2] *= z;
  }
}

void Transform::postRotate(float angle, float ax, float ay, float az) {
  float q[4];
  angleAxisToQuat(angle, ax, ay, az, q);
  postRotateQuat(q[0], q[1], q[2], q[3]);
}

void Transform::postRotateQuat(float x, float y, float z, float w) {
  float len = Math::sqrt(x * x + y * y + z * z + w * w);
  // A zero quaternion names no rotation; dividing by its length would fill the matrix with NaN.
  if (!(len > 0.0f)) return;
  float inv = 1.0f / len;
  x *= inv;
  y *= inv;
  z *= inv;
  w *= inv;
  Transform r;
  float* m = r.m_matrix;
  m[0] = 1 - 2 * y * y - 2 * z * z;
  m[1] = 2 * x * y - 2 * z * w;
  m[2] = 2 * x * z + 2 * y * w;
  m[4] = 2 * x * y + 2 * z * w;
  m[5] = 1 - 2 * x * x - 2 * z * z;
  m[6] = 2 * y * z - 2 * x * w;
  m[8] = 2 * x * z - 2 * y * w;
  m[9] = 2 * y * z + 2 * x * w;
  m[10] = 1 - 2 * x * x - 2 * y * y;
  postMultiply_34(r);
}

void Transform::postRotateQuatx(int x, int y, int z, int w) {
  constexpr float k = 1.0f / 65536.0f;
  postRotateQuat(static_cast<float>(x) * k, static_cast<float>(y) * k, static_cast<float>(z) * k,
                 static_cast<float>(w) * k);
}

void Transform::angleAxisToQuat(float angle, float ax, float ay, float az, float* quat) {
  if (angle == 0.0f || (ax == 0.0f && ay == 0.0f && az == 0.0f)) {
    quat[0] = quat[1] = quat[2] = 0.0f;
    quat[3] = 1.0f;
    return;
  }
  float h = angle * 3.1415927f * 0.0027777778f;
  float len = Math::sqrt(ax * ax + ay * ay + az * az);
  float s = Math::sin(h);
  quat[0] = ax / len * s;
  quat[1] = ay / len * s;
  quat[2] = az / len * s;
  quat[3] = Math::cos(h);
}

void Transform::angleAxisToQuatx(int angle, int ax, int ay, int az, int* quat) {
  if (angle == 0 || (ax == 0 && ay == 0 && az == 0)) {
    quat[0] = quat[1] = quat[2] = 0;
    quat[3] = 65536;
    return;
  }
  float h = static_cast<float>(angle) * 3.1415927f * 4.2385526e-8f;
  float fx = static_cast<float>(ax) / 65536.0f;
  float fy = static_cast<float>(ay) / 65536.0f;
  float fz = static_cast<float>(az) / 65536.0f;
  float r = Math::sqrt(fx * fx + fy * fy + fz * fz);
  float s = Math::sin(h);
  quat[0] = static_cast<int>(static_cast<float>(ax) * s / r + 0.5f);
  quat[1] = static_cast<int>(static_cast<float>(ay) * s / r + 0.5f);
  quat[2] = static_cast<int>(static_cast<float>(az) * s / r + 0.5f);
  quat[3] = static_cast<int>(Math::cos(h) * 65536.0f + 0.5f);
}

float Transform::cofactor2(int a, int b, int i, int j, float const* m) {
  return m[4 * a + i] * m[4 * b + j] - m[4 * a + j] * m[4 * b + i];
}

void Transform::transform4(float const* m, float* vectors, int offset) {
  float* v = vectors + offset;
  float out[4];
  for (int r = 0; r < 4; ++r) {
    out[r] = m[4 * r] * v[0] + m[4 * r + 1] * v[1] + m[4 * r + 2] * v[2] + m[4 * r + 3] * v[3];
  }
  for (int r = 0; r < 4; ++r) v[r] = out[r];
}

void Transform::transform(float* vectors, int count) const {
  for (int i = 0; i + 4 <= count; i += 4) transform4(m_matrix, vectors, i);
}

float Transform::determinant3x3() const {
  float const* m = m_matrix;
  return m[0] * cofactor2(1, 2, 1, 2, m) + m[1] * cofactor2(1, 2, 2, 0, m) + m[2] * cofactor2(1, 2, 0, 1, m);
}

void Transform::invert3x3() {
  // Cyclic index pairs give the cofactor signs without a sign table.
  static constexpr int kPair[3][2] = {{1, 2}, {2, 0}, {0, 1}};
  float const* m = m_matrix;
  float cof[3][3];
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) cof[r][c] = cofactor2(kPair[r][0], kPair[r][1], kPair[c][0], kPair[c][1], m);
  }
  float inv = 1.0f / determinant3x3();
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) m_matrix[4 * r + c] = cof[c][r] * inv;
  }
}

void Transform::invert() {
  float tx = m_matrix[3];
  float ty = m_matrix[7];
  float tz = m_matrix[11];
  m_matrix[3] = m_matrix[7] = m_matrix[11] = 0.0f;
  m_matrix[12] = m_matrix[13] = m_matrix[14] = 0.0f;
  m_matrix[15] = 1.0f;
  invert3x3();
  postTranslate(-tx, -ty, -tz);
}

void Transform::postMultiply_34(Transform const& t) {
  float const* b = t.m_matrix;
  for (int r = 0; r < 3; ++r) {
    float* row = m_matrix + 4 * r;
    float a[4] = {row[0], row[1], row[2], row[3]};
    row[0] = fdot3<4>(a, b + 0);
    row[1] = fdot3<4>(a, b + 1);
    row[2] = fdot3<4>(a, b + 2);
    row[3] = fdot3<4>(a, b + 3) + a[3];
  }
}

}  // namespace m3g

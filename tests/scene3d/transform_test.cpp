#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "scene3d/Camera.h"
#include "scene3d/MatrixMath.h"
#include "scene3d/Transform.h"
#include "scene3d/Transformable.h"

namespace {

using m3g::Transform;

// GLM keeps columns; ours are rows. Element 4r + c of ours is column c, row r of GLM's.
glm::mat4 toGlm(Transform const& t) { return glm::transpose(glm::make_mat4(t.data())); }

Transform fromGlm(glm::mat4 const& m) {
  glm::mat4 rows = glm::transpose(m);
  Transform t;
  t.set(glm::value_ptr(rows));
  return t;
}

void expectNear(Transform const& actual, glm::mat4 const& expected, float tolerance, char const* what) {
  glm::mat4 a = toGlm(actual);
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      EXPECT_NEAR(a[c][r], expected[c][r], tolerance) << what << ": row " << r << " column " << c;
    }
  }
}

struct Random {
  std::mt19937 gen{1234};
  float next(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(gen); }
  glm::mat4 matrix() {
    glm::mat4 m;
    for (int c = 0; c < 4; ++c) {
      for (int r = 0; r < 4; ++r) m[c][r] = next(-3.0f, 3.0f);
    }
    return m;
  }
  glm::vec3 axis() {
    glm::vec3 v(next(-1, 1), next(-1, 1), next(-1, 1));
    return glm::length(v) < 0.1f ? glm::vec3(0, 1, 0) : v;
  }
  // Translation, rotation and a non-uniform scale: the kind of matrix nodes carry.
  glm::mat4 affine() {
    glm::mat4 m = glm::translate(glm::mat4(1.0f), glm::vec3(next(-5, 5), next(-5, 5), next(-5, 5)));
    m = glm::rotate(m, next(-3.0f, 3.0f), glm::normalize(axis()));
    return glm::scale(m, glm::vec3(next(0.3f, 3), next(0.3f, 3), next(0.3f, 3)));
  }
};

TEST(Transform, ProductsMatchReferenceIncludingAliasing) {
  Random rnd;
  for (int i = 0; i < 50; ++i) {
    glm::mat4 a = rnd.matrix();
    glm::mat4 b = rnd.matrix();
    Transform t = fromGlm(a);
    t.postMultiply(fromGlm(b));
    expectNear(t, a * b, 1e-4f, "a x b");

    Transform self = fromGlm(a);
    self.postMultiply(self);
    expectNear(self, a * a, 1e-4f, "a x a through one object");

    float out[16];
    float left[16];
    fromGlm(a).get(left);
    Transform right = fromGlm(b);
    m3g::VFPMatrixMultiply(left, right.data(), left);
    fromGlm(a).get(out);
    m3g::VFPMatrixMultiply(out, right.data(), out);
    for (int k = 0; k < 16; ++k) EXPECT_EQ(left[k], out[k]);
  }
}

TEST(Transform, AffineStepsMatchReference) {
  Random rnd;
  for (int i = 0; i < 20; ++i) {
    glm::mat4 base = rnd.affine();
    float x = rnd.next(-4, 4), y = rnd.next(-4, 4), z = rnd.next(-4, 4);

    Transform t = fromGlm(base);
    t.postTranslate(x, y, z);
    expectNear(t, glm::translate(base, glm::vec3(x, y, z)), 1e-4f, "postTranslate");

    t = fromGlm(base);
    t.postScale(x, y, z);
    expectNear(t, glm::scale(base, glm::vec3(x, y, z)), 1e-4f, "postScale");

    float angle = rnd.next(-360, 360);
    glm::vec3 axis = rnd.axis();
    t = fromGlm(base);
    t.postRotate(angle, axis.x, axis.y, axis.z);
    expectNear(t, glm::rotate(base, glm::radians(angle), glm::normalize(axis)), 1e-4f, "postRotate");

    // Not normalised on purpose: the rotation divides by the length.
    glm::quat q(rnd.next(-2, 2), rnd.next(-2, 2), rnd.next(-2, 2), rnd.next(-2, 2));
    t = fromGlm(base);
    t.postRotateQuat(q.x, q.y, q.z, q.w);
    expectNear(t, base * glm::mat4_cast(glm::normalize(q)), 1e-4f, "postRotateQuat");

    t = fromGlm(base);
    t.postRotateQuatx(static_cast<int>(q.x * 65536), static_cast<int>(q.y * 65536),
                      static_cast<int>(q.z * 65536), static_cast<int>(q.w * 65536));
    expectNear(t, base * glm::mat4_cast(glm::normalize(q)), 1e-3f, "postRotateQuatx");
  }
}

TEST(Transform, InvertMatchesReference) {
  Random rnd;
  for (int i = 0; i < 50; ++i) {
    glm::mat4 m = rnd.affine();
    Transform t = fromGlm(m);
    t.invert();
    expectNear(t, glm::inverse(m), 1e-3f, "inverse");
    t.postMultiply(fromGlm(m));
    expectNear(t, glm::mat4(1.0f), 1e-4f, "inverse x original");
  }
}

TEST(Transform, TransformsGroupsOfFourFloats) {
  Random rnd;
  glm::mat4 m = rnd.matrix();
  float v[9] = {1, 2, 3, 1, -4, 5, 0.5f, 0, 42};
  fromGlm(m).transform(v, 9);
  glm::vec4 a = m * glm::vec4(1, 2, 3, 1);
  glm::vec4 b = m * glm::vec4(-4, 5, 0.5f, 0);
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(v[k], a[k], 1e-4f);
    EXPECT_NEAR(v[4 + k], b[k], 1e-4f);
  }
  EXPECT_EQ(v[8], 42.0f) << "a partial group is left alone";
}

TEST(Transform, AffineOperationsKeepTheBottomRow) {
  float m[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  Transform t;
  t.set(m);
  t.postTranslate(1, 2, 3);
  t.postRotate(30, 0, 1, 0);
  float out[16];
  t.get(out);
  for (int k = 12; k < 16; ++k) EXPECT_EQ(out[k], m[k]);
  // postScale scales columns in every row, the bottom one too.
  t.set(m);
  t.postScale(2, 3, 4);
  t.get(out);
  EXPECT_EQ(out[12], 26.0f);
  EXPECT_EQ(out[13], 42.0f);
  EXPECT_EQ(out[14], 60.0f);
  EXPECT_EQ(out[15], 16.0f);
}

TEST(Transform, DegenerateRotationsChangeNothing) {
  Random rnd;
  glm::mat4 m = rnd.affine();
  struct Case {
    float angle, x, y, z;
  } cases[] = {{0, 1, 0, 0}, {90, 0, 0, 0}, {0, 0, 0, 0}};
  for (Case const& c : cases) {
    Transform t = fromGlm(m);
    t.postRotate(c.angle, c.x, c.y, c.z);
    expectNear(t, m, 0.0f, "degenerate postRotate");
  }
  Transform t = fromGlm(m);
  t.postRotateQuat(0, 0, 0, 0);
  expectNear(t, m, 0.0f, "zero quaternion");
}

TEST(Transform, AngleAxisToQuaternion) {
  struct Case {
    float angle, x, y, z;
  } cases[] = {{90, 0, 0, 1}, {-45, 1, 0, 0}, {180, 0, 2, 0}, {30, 1, 1, 1}, {720, 0.3f, -0.2f, 0.9f}};
  for (Case const& c : cases) {
    float q[4];
    Transform::angleAxisToQuat(c.angle, c.x, c.y, c.z, q);
    glm::quat ref = glm::angleAxis(glm::radians(c.angle), glm::normalize(glm::vec3(c.x, c.y, c.z)));
    EXPECT_NEAR(q[0], ref.x, 1e-6f);
    EXPECT_NEAR(q[1], ref.y, 1e-6f);
    EXPECT_NEAR(q[2], ref.z, 1e-6f);
    EXPECT_NEAR(q[3], ref.w, 1e-6f);

    int qx[4];
    Transform::angleAxisToQuatx(static_cast<int>(c.angle * 65536), static_cast<int>(c.x * 65536),
                                static_cast<int>(c.y * 65536), static_cast<int>(c.z * 65536), qx);
    EXPECT_NEAR(qx[0], std::lround(ref.x * 65536.0), 1);
    EXPECT_NEAR(qx[1], std::lround(ref.y * 65536.0), 1);
    EXPECT_NEAR(qx[2], std::lround(ref.z * 65536.0), 1);
    EXPECT_NEAR(qx[3], std::lround(ref.w * 65536.0), 1);
  }
  int qx[4];
  Transform::angleAxisToQuatx(90 << 16, 0, 0, 1 << 16, qx);
  EXPECT_EQ(qx[2], 46341);
  EXPECT_EQ(qx[3], 46341);
  Transform::angleAxisToQuatx(0, 0, 65536, 0, qx);
  EXPECT_EQ(qx[3], 65536);
  Transform::angleAxisToQuatx(65536, 0, 0, 0, qx);
  EXPECT_EQ(qx[0] | qx[1] | qx[2], 0);
  EXPECT_EQ(qx[3], 65536);
}

TEST(Camera, ProjectionsMatchReference) {
  m3g::Camera camera;
  Transform out;
  float m[16];
  // A new camera is generic with the identity.
  out.postScale(2, 2, 2);
  EXPECT_EQ(camera.getProjection(&out), 48);
  expectNear(out, glm::mat4(1.0f), 0.0f, "new camera");

  struct Case {
    float fovy, aspect, near, far;
  } cases[] = {{60, 4.0f / 3.0f, 0.1f, 100}, {45, 0.75f, 1, 5000}, {90, 1, 0.5f, 2}};
  for (Case const& c : cases) {
    camera.setPerspective(c.fovy, c.aspect, c.near, c.far);
    EXPECT_EQ(camera.getProjection(&out), 50);
    expectNear(out, glm::perspective(glm::radians(c.fovy), c.aspect, c.near, c.far), 1e-4f, "perspective");

    float h = c.fovy / 10.0f;
    float w = h * c.aspect;
    camera.setParallel(h, c.aspect, c.near, c.far);
    EXPECT_EQ(camera.getProjection(&out), 49);
    expectNear(out, glm::ortho(-w / 2, w / 2, -h / 2, h / 2, c.near, c.far), 1e-5f, "parallel");
  }

  // Without a matrix only the type is answered; the given matrix is not touched.
  camera.setPerspective(60, 1, 1, 10);
  EXPECT_EQ(camera.getProjection(nullptr), 50);

  Random rnd;
  glm::mat4 g = rnd.matrix();
  camera.setGeneric(fromGlm(g));
  EXPECT_EQ(camera.getProjection(&out), 48);
  out.get(m);
  expectNear(out, g, 0.0f, "generic");
}

}  // namespace

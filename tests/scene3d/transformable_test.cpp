#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "runtime/core/ReferenceCountedPointer.h"
#include "scene3d/Group.h"
#include "scene3d/Transformable.h"

namespace {

using m3g::Group;
using m3g::Transform;
using midp::ReferenceCountedPointer;

glm::mat4 toGlm(Transform const& t) { return glm::transpose(glm::make_mat4(t.data())); }

int orientationOf(m3g::Transformable const& t, int i) {
  int q[4];
  t.getOrientationQuatx(q);
  return q[i];
}

TEST(Transformable, OrientationIsNormalisedInFixedPoint) {
  struct Case {
    int in[4];
    int stored[4];
  } cases[] = {
      {{0, 0, 0, 131072}, {0, 0, 0, 65536}},
      {{0, 0, 0, -65536}, {0, 0, 0, -65536}},
      {{65536, 0, 0, 65536}, {46340, 0, 0, 46340}},          // k = trunc(65536 / sqrt 2)
      {{3 * 65536, 0, 4 * 65536, 0}, {39321, 0, 52428, 0}},  // k = 13107
      {{1, 0, 0, 0}, {65536, 0, 0, 0}},                      // the smallest length still has a direction
      {{-1, 0, 0, 0}, {-65536, 0, 0, 0}},
      {{32768, 32768, 32768, 32768}, {32768, 32768, 32768, 32768}},
  };
  for (Case const& c : cases) {
    Group node;
    node.setOrientationQuatx(c.in[0], c.in[1], c.in[2], c.in[3]);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(orientationOf(node, i), c.stored[i]) << "component " << i;
  }

  Group node;
  node.setOrientationQuatx(0, 65536, 0, 0);
  node.setOrientationQuatx(0, 0, 0, 0);  // no direction: kept as it was
  EXPECT_EQ(orientationOf(node, 1), 65536);
  node.setOrientation(0, 0, 0, 0);
  EXPECT_EQ(orientationOf(node, 3), 65536);
  EXPECT_EQ(orientationOf(node, 1), 0);
  node.setOrientationQuat(0, 0, 0.6f, 0.8f);
  EXPECT_EQ(orientationOf(node, 2), 39321);
  EXPECT_EQ(orientationOf(node, 3), 52428);
}

TEST(Transformable, CompositeIsTranslateRotateScaleMatrix) {
  Group node;
  node.setTranslation(1, -2, 3);
  node.setOrientation(40, 1, 2, 0.5f);
  node.setScale(2, 0.5f, 3);
  glm::mat4 generic =
      glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(0.5f, 0, -1)), 0.7f, glm::vec3(0, 0, 1));
  glm::mat4 rows = glm::transpose(generic);
  Transform m;
  m.set(glm::value_ptr(rows));
  node.setTransform(&m);

  glm::mat4 expected =
      glm::translate(glm::mat4(1.0f), glm::vec3(1, -2, 3)) *
      glm::rotate(glm::mat4(1.0f), glm::radians(40.0f), glm::normalize(glm::vec3(1, 2, 0.5f))) *
      glm::scale(glm::mat4(1.0f), glm::vec3(2, 0.5f, 3)) * generic;
  Transform out;
  node.getCompositeTransform(out);
  glm::mat4 actual = toGlm(out);
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(actual[c][r], expected[c][r], 2e-4f);
  }

  // The cumulative form multiplies from the right.
  Transform acc;
  acc.postTranslate(10, 0, 0);
  node.getCompositeTransformCumulative(acc);
  actual = toGlm(acc);
  expected = glm::translate(glm::mat4(1.0f), glm::vec3(10, 0, 0)) * expected;
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(actual[c][r], expected[c][r], 2e-4f);
  }

  // The generic matrix is a copy: changing the caller's afterwards changes nothing.
  m.postScale(5, 5, 5);
  Transform again;
  node.getCompositeTransform(again);
  for (int k = 0; k < 16; ++k) EXPECT_EQ(again.data()[k], out.data()[k]);
}

TEST(Transformable, CompositeCacheInvalidation) {
  struct Case {
    char const* what;
    std::function<void(Group&)> change;
    bool staysValid;
  } cases[] = {
      {"same translation", [](Group& g) { g.setTranslation(1, 2, 3); }, true},
      {"new translation", [](Group& g) { g.setTranslation(1, 2, 4); }, false},
      {"zero offset", [](Group& g) { g.translate(0, 0, 0); }, true},
      {"offset", [](Group& g) { g.translate(0, 0.5f, 0); }, false},
      {"same scale", [](Group& g) { g.setScale(2, 2, 2); }, true},
      {"new scale", [](Group& g) { g.setScale(2, 2, 1); }, false},
      {"same scale in fixed point", [](Group& g) { g.setScalex(131072, 131072, 131072); }, true},
      {"same orientation, other length", [](Group& g) { g.setOrientationQuatx(0, 0, 0, 131072); }, true},
      {"same orientation as angle 0", [](Group& g) { g.setOrientation(0, 1, 0, 0); }, true},
      {"new orientation", [](Group& g) { g.setOrientation(10, 1, 0, 0); }, false},
      {"matrix removed that was never set", [](Group& g) { g.setTransform(nullptr); }, false},
      {"identity matrix",
       [](Group& g) {
         Transform t;
         g.setTransform(&t);
       },
       false},
      {"parent moved", [](Group& g) { static_cast<Group*>(g.getParent())->setTranslation(9, 9, 9); }, true},
      {"read back",
       [](Group& g) {
         float v[3];
         g.getTranslation(v);
         g.getScale(v);
       },
       true},
  };
  for (Case const& c : cases) {
    ReferenceCountedPointer<Group> parent(new Group());
    ReferenceCountedPointer<Group> node(new Group());
    parent->addChild(node);
    node->setTranslation(1, 2, 3);
    node->setScale(2, 2, 2);
    EXPECT_FALSE(node->isCompositeValid()) << c.what;
    node->updateCachedTransform();
    parent->updateCachedTransform();
    ASSERT_TRUE(node->isCompositeValid());
    c.change(*node);
    EXPECT_EQ(node->isCompositeValid(), c.staysValid) << c.what;
  }
}

TEST(Transformable, TranslationReadBack) {
  Group node;
  node.setTranslation(1, 2, 3);
  node.translate(1, 1, 1);
  midp::array<float> out(3);
  node.getTranslation(out);
  EXPECT_EQ(out[0], 2.0f);
  EXPECT_EQ(out[1], 3.0f);
  EXPECT_EQ(out[2], 4.0f);
  midp::array<float> tooShort(2);
  node.getTranslation(tooShort);  // too small for three values: nothing written
  EXPECT_EQ(tooShort[0], 0.0f);
}

TEST(TransformStack, PushCopiesTopAndPopReturns) {
  m3g::TransformStack stack(2);
  EXPECT_EQ(stack.capacity(), 2);
  Transform start;
  start.postTranslate(1, 0, 0);
  stack.loadAndClear(start);
  stack.push();
  EXPECT_EQ(stack.depth(), 1);
  EXPECT_EQ(stack.top().data()[3], 1.0f);
  stack.translate(0, 2, 0);
  stack.scale(3, 3, 3);
  EXPECT_EQ(stack.top().data()[7], 2.0f);
  EXPECT_EQ(stack.top().data()[0], 3.0f);
  stack.push();  // full: ignored
  EXPECT_EQ(stack.depth(), 1);
  stack.pop();
  EXPECT_EQ(stack.depth(), 0);
  EXPECT_EQ(stack.top().data()[7], 0.0f);
  EXPECT_EQ(stack.top().data()[3], 1.0f);
  stack.pop();  // the first entry stays
  EXPECT_EQ(stack.depth(), 0);
  stack.loadIdentity();
  EXPECT_EQ(stack.top().data()[3], 0.0f);
}

}  // namespace

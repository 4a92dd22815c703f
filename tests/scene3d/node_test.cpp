#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <thread>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "runtime/core/ReferenceCountedPointer.h"
#include "scene3d/Background.h"
#include "scene3d/Camera.h"
#include "scene3d/Group.h"

namespace {

using namespace m3g;
using midp::ReferenceCountedPointer;

glm::mat4 toGlm(Transform const& t) { return glm::transpose(glm::make_mat4(t.data())); }

glm::mat4 localOf(Node& n) {
  Transform t;
  n.getCompositeTransform(t);
  return toGlm(t);
}

bool near(Transform const& actual, glm::mat4 const& expected, float tolerance) {
  glm::mat4 a = toGlm(actual);
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      if (std::abs(a[c][r] - expected[c][r]) > tolerance) return false;
    }
  }
  return true;
}

// root -> a -> b -> c, and a sibling of b; every node moved, turned and scaled differently.
struct Chain : ::testing::Test {
  void SetUp() override {
    root = new Group();
    a = new Group();
    b = new Group();
    sibling = new Group();
    c = new Camera();
    root->addChild(a);
    a->addChild(b);
    a->addChild(sibling);
    b->addChild(c);
    Node* nodes[] = {root, a, b, sibling, c};
    for (int i = 0; i < 5; ++i) {
      nodes[i]->setTranslation(static_cast<float>(i), 1.0f - static_cast<float>(i), 2.0f);
      nodes[i]->setOrientation(20.0f * static_cast<float>(i + 1), 0.0f, 1.0f, static_cast<float>(i));
      nodes[i]->setScale(1.0f + 0.25f * static_cast<float>(i), 1.0f, 0.5f + static_cast<float>(i));
    }
  }
  ReferenceCountedPointer<Group> root, a, b, sibling;
  ReferenceCountedPointer<Camera> c;
};

TEST_F(Chain, TransformToAncestorDescendantAndUnrelated) {
  glm::mat4 cToA = localOf(*b) * localOf(*c);
  Transform out;
  ASSERT_TRUE(c->getTransformTo(a, out));
  EXPECT_TRUE(near(out, cToA, 1e-4f));
  ASSERT_TRUE(a->getTransformTo(c, out));
  EXPECT_TRUE(near(out, glm::inverse(cToA), 1e-4f));
  ASSERT_TRUE(b->getTransformTo(a, out));
  EXPECT_TRUE(near(out, localOf(*b), 0.0f)) << "child to parent is the child's own matrix";
  ASSERT_TRUE(c->getTransformTo(root, out));
  EXPECT_TRUE(near(out, localOf(*a) * cToA, 1e-4f));
  ASSERT_TRUE(b->getTransformTo(b, out));
  EXPECT_TRUE(near(out, glm::mat4(1.0f), 0.0f));

  Transform untouched;
  untouched.postTranslate(5, 6, 7);
  glm::mat4 before = toGlm(untouched);
  ReferenceCountedPointer<Group> stranger(new Group());
  EXPECT_FALSE(c->getTransformTo(sibling, untouched)) << "cousins are not related";
  EXPECT_FALSE(b->getTransformTo(sibling, untouched)) << "siblings are not related";
  EXPECT_FALSE(stranger->getTransformTo(root, untouched));
  EXPECT_FALSE(root->getTransformTo(stranger, untouched));
  EXPECT_FALSE(root->getTransformTo(nullptr, untouched));
  EXPECT_TRUE(near(untouched, before, 0.0f));
}

TEST_F(Chain, TransformToFromSeveralThreads) {
  glm::mat4 down = localOf(*a) * localOf(*b) * localOf(*c);
  glm::mat4 up = glm::inverse(down);
  // Stale caches with unchanged matrices: the threads also rebuild them, under the path lock.
  a->setTransform(nullptr);
  b->setTransform(nullptr);
  c->setTransform(nullptr);

  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      Transform out;
      for (int i = 0; i < 500; ++i) {
        bool ok = (t % 2 == 0) ? c->getTransformTo(root, out) && near(out, down, 1e-3f)
                               : root->getTransformTo(c, out) && near(out, up, 1e-3f);
        if (!ok) ++failures;
        if (sibling->getTransformTo(c, out)) ++failures;
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST(Group, ChildListRules) {
  ReferenceCountedPointer<Group> g(new Group());
  ReferenceCountedPointer<Group> other(new Group());
  ReferenceCountedPointer<Group> n(new Group());
  g->addChild(n);
  g->addChild(n);
  EXPECT_EQ(g->getChildCount(), 2) << "added twice, listed twice";
  EXPECT_EQ(n->getRefCount(), 3);
  g->removeChild(n);
  EXPECT_EQ(g->getChildCount(), 1);
  EXPECT_EQ(g->getChild(0), n);
  EXPECT_EQ(g->getChild(1), nullptr);

  // Removing through a group that does not list it still clears the parent.
  other->removeChild(n);
  EXPECT_EQ(n->getParent(), nullptr);
  EXPECT_EQ(g->getChildCount(), 1);

  // What would make the tree walks endless is refused, and so is null.
  g->addChild(nullptr);
  g->addChild(g);
  n->setParent(g);
  n->addChild(g);
  EXPECT_EQ(g->getChildCount(), 1);
  EXPECT_EQ(n->getChildCount(), 0);
  g->removeChild(nullptr);

  // A group going away leaves its children parentless.
  ReferenceCountedPointer<Group> kept(new Group());
  {
    ReferenceCountedPointer<Group> temp(new Group());
    temp->addChild(kept);
    EXPECT_EQ(kept->getParent(), temp);
  }
  EXPECT_EQ(kept->getParent(), nullptr);
  EXPECT_EQ(kept->getRefCount(), 1);
}

TEST(Node, AlphaFactorRoundsAndScopeDefaults) {
  struct Case {
    float in;
    int stored;
  } cases[] = {{0.5f, 32768},
               {1.0f, 65536},
               {0.25f, 16384},
               {0.00001f, 1},
               {0.99999f, 65535},
               {0.0f, 0},
               // Out of the 16.16 range: saturated, never undefined.
               {1e6f, INT32_MAX},
               {-1e6f, INT32_MIN},
               {NAN, 0}};
  Group n;
  EXPECT_EQ(n.getAlphaFactorx(), 65536);
  EXPECT_EQ(n.getScope(), -1);
  EXPECT_TRUE(n.isRenderingEnabled());
  for (Case const& c : cases) {
    n.setAlphaFactor(c.in);
    EXPECT_EQ(n.getAlphaFactorx(), c.stored) << c.in;
    EXPECT_EQ(n.getAlphaFactor(), static_cast<float>(c.stored) / 65536.0f) << c.in;
  }
}

TEST(World, HoldsCameraAndBackground) {
  ReferenceCountedPointer<Camera> camera(new Camera());
  ReferenceCountedPointer<Background> background(new Background());
  EXPECT_EQ(background->getColor(), 0);
  EXPECT_TRUE(background->isColorClearEnabled());
  EXPECT_TRUE(background->isDepthClearEnabled());
  {
    ReferenceCountedPointer<World> world(new World());
    world->setActiveCamera(camera);
    world->setActiveCamera(camera);
    world->setBackground(background);
    EXPECT_EQ(world->getActiveCamera(), camera);
    EXPECT_EQ(world->getBackground(), background);
    EXPECT_EQ(camera->getRefCount(), 2);
    world->setBackground(nullptr);
    EXPECT_EQ(background->getRefCount(), 1);
    world->setBackground(background);
  }
  EXPECT_EQ(camera->getRefCount(), 1);
  EXPECT_EQ(background->getRefCount(), 1);
}

}  // namespace

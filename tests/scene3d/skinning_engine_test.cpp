#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "runtime/core/Nio.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "scene3d/AnimationController.h"
#include "scene3d/Appearance.h"
#include "scene3d/Camera.h"
#include "scene3d/Cast.h"
#include "scene3d/Group.h"
#include "scene3d/Image2D.h"
#include "scene3d/SkinnedMesh.h"
#include "scene3d/SkinningEngine.h"
#include "scene3d/Texture2D.h"

namespace {

using namespace m3g;
using midp::ReferenceCountedPointer;

glm::mat4 toGlm(Transform const& t) { return glm::transpose(glm::make_mat4(t.data())); }

// A float view of n floats over fresh direct memory.
struct Floats {
  explicit Floats(int n) {
    bytes = nio::ByteBuffer::allocateDirect(4 * n);
    bytes->order(nio::ByteOrder::nativeOrder());
    view = bytes->asFloatBuffer();
    float* p = view->lockBuffer();
    for (int i = 0; i < n; ++i) p[i] = -777.0f;
    view->unlock();
  }
  float at(int i) {
    float v = view->lockBuffer()[i];
    view->unlock();
    return v;
  }
  ReferenceCountedPointer<nio::ByteBuffer> bytes;
  ReferenceCountedPointer<nio::FloatBuffer> view;
};

// Bone matrices: each a different turn, scale and move.
std::vector<ReferenceCountedPointer<Transform>> makeBones(int n) {
  std::vector<ReferenceCountedPointer<Transform>> bones;
  for (int i = 0; i < n; ++i) {
    ReferenceCountedPointer<Transform> t(new Transform());
    t->postTranslate(static_cast<float>(i), -0.5f * static_cast<float>(i), 2.0f);
    t->postRotate(10.0f + 7.0f * static_cast<float>(i), 0.3f, 1.0f, static_cast<float>(i % 3));
    t->postScale(1.0f + 0.05f * static_cast<float>(i), 1.0f, 0.75f);
    bones.push_back(t);
  }
  return bones;
}

midp::array<Transform*> pointers(std::vector<ReferenceCountedPointer<Transform>> const& bones) {
  midp::array<Transform*> out(static_cast<int>(bones.size()));
  for (size_t i = 0; i < bones.size(); ++i) out[static_cast<int>(i)] = bones[i];
  return out;
}

// Vertices interleaved as the committed buffers hold them: position (12 bytes), weights (16),
// indices (4), stride 32.
struct Interleaved {
  explicit Interleaved(int n) : block(static_cast<size_t>(32 * n)) {
    positions = new VertexArray(n, 3, kComponentFloat, block.data(), 0, 32);
    weights = new VertexArray(n, 4, kComponentFloat, block.data(), 12, 32);
    indices = new VertexArray(n, 4, kComponentByte, block.data(), 28, 32);
  }
  void put(int v, glm::vec3 p, std::vector<int> idx, std::vector<float> w) {
    positions->set(v, 1, &p.x);
    weights->set(v, 1, w.data());
    std::vector<signed char> b(idx.begin(), idx.end());
    indices->set(v, 1, b.data());
  }
  std::vector<unsigned char> block;
  ReferenceCountedPointer<VertexArray> positions, weights, indices;
};

TEST(OptimizedSkinningEngine, SkinsTableOfVerticesAgainstGlm) {
  auto bones = makeBones(201);
  OptimizedSkinningEngine::setMatrixPalette(pointers(bones));
  struct Case {
    char const* name;
    std::vector<int> indices;
    std::vector<float> weights;
    int used;  // slots that count
  };
  std::vector<Case> cases = {
      {"one bone", {3, 0, 0, 0}, {1, 0, 0, 0}, 1},
      {"two halves", {1, 2, 7, 9}, {0.5f, 0.5f, 0, 0}, 2},
      {"stops at the first zero", {4, 5, 6, 7}, {0.6f, 0, 0.4f, 0}, 1},
      {"1e-30 is no weight", {4, 5, 6, 7}, {0.9f, 1e-30f, 0.1f, 0}, 1},
      {"negative weights count", {8, 9, 10, 11}, {1.5f, -0.5f, 0, 0}, 2},
      {"all four", {12, 13, 14, 15}, {0.4f, 0.3f, 0.2f, 0.1f}, 4},
      {"slot 0 counts with weight 0", {16, 17, 0, 0}, {0, 0.25f, 0, 0}, 2},
      // Bone numbers past 127 name their own matrix, not a negative offset.
      {"bones past 127", {200, 128, 0, 0}, {0.7f, 0.3f, 0, 0}, 2},
  };
  int n = static_cast<int>(cases.size());
  Interleaved in(n);
  std::vector<glm::vec3> points;
  for (int v = 0; v < n; ++v) {
    points.emplace_back(1.0f + static_cast<float>(v), -2.0f, 0.5f * static_cast<float>(v));
    in.put(v, points.back(), cases[static_cast<size_t>(v)].indices, cases[static_cast<size_t>(v)].weights);
  }
  Floats out(3 * n + 3);
  out.view->position(6);  // writing starts at the first float whatever the position
  OptimizedSkinningEngine::setInput(in.positions, in.indices, in.weights);
  OptimizedSkinningEngine::processSkin(out.view, n, 4);
  for (int v = 0; v < n; ++v) {
    Case const& c = cases[static_cast<size_t>(v)];
    SCOPED_TRACE(c.name);
    glm::vec4 expected(0.0f);
    for (int k = 0; k < c.used; ++k) {
      expected += c.weights[static_cast<size_t>(k)] *
                  (toGlm(*bones[static_cast<size_t>(c.indices[static_cast<size_t>(k)])]) *
                   glm::vec4(points[static_cast<size_t>(v)], 1.0f));
    }
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(out.at(3 * v + i), expected[i], 1e-4f) << i;
  }
  EXPECT_EQ(out.at(3 * n), -777.0f);  // nothing past the last vertex
  auto* native = static_cast<nio::NativeDirectFloatBuffer*>(static_cast<nio::FloatBuffer*>(out.view));
  EXPECT_EQ(native->lockCount(), 0);
}

TEST(OptimizedSkinningEngine, BoneNumbersPastThePaletteAreNotRead) {
  auto bones = makeBones(4);
  OptimizedSkinningEngine::setMatrixPalette(pointers(bones));
  Interleaved in(2);
  in.put(0, {1, 2, 3}, {9, 0, 0, 0}, {1, 0, 0, 0});
  in.put(1, {1, 2, 3}, {2, 250, 1, 0}, {0.5f, 0.25f, 0.25f, 0});
  Floats out(6);
  OptimizedSkinningEngine::setInput(in.positions, in.indices, in.weights);
  OptimizedSkinningEngine::processSkin(out.view, 2, 4);
  // Slot 0 out of range: the vertex stays put. Later slots out of range end the list.
  EXPECT_EQ(out.at(0), 1.0f);
  EXPECT_EQ(out.at(1), 2.0f);
  EXPECT_EQ(out.at(2), 3.0f);
  glm::vec4 expected = 0.5f * (toGlm(*bones[2]) * glm::vec4(1, 2, 3, 1));
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(out.at(3 + i), expected[i], 1e-5f);

  // A vertex count beyond the arrays or the buffer is cut to them.
  Floats small(3);
  OptimizedSkinningEngine::processSkin(small.view, 50, 4);
  EXPECT_EQ(small.at(0), 1.0f);
}

// Arrays of another layout than three floats, float weights and byte indices are not read: their
// own strides are shorter than what the loop takes per vertex.
TEST(OptimizedSkinningEngine, OtherArrayLayoutsAreNotRead) {
  auto bones = makeBones(2);
  OptimizedSkinningEngine::setMatrixPalette(pointers(bones));
  ReferenceCountedPointer<VertexArray> floats3(new VertexArray(2, 3, kComponentFloat));
  ReferenceCountedPointer<VertexArray> shorts3(new VertexArray(2, 3, kComponentShort));
  ReferenceCountedPointer<VertexArray> floats2(new VertexArray(2, 2, kComponentFloat));
  ReferenceCountedPointer<VertexArray> bytes1(new VertexArray(2, 1, kComponentByte));
  ReferenceCountedPointer<VertexArray> weights1(new VertexArray(2, 1, kComponentFloat));
  ReferenceCountedPointer<VertexArray> halves1(new VertexArray(2, 1, kComponentHalf));
  float const ones[6] = {1, 1, 1, 1, 1, 1};
  floats3->set(0, 2, ones);
  weights1->set(0, 2, ones);
  signed char const zeros[4] = {};
  bytes1->set(0, 2, zeros);
  struct Case {
    const char* what;
    VertexArray* positions;
    VertexArray* indices;
    VertexArray* weights;
    bool skinned;
  } cases[] = {
      {"three floats, byte indices, float weights", floats3, bytes1, weights1, true},
      {"short positions", shorts3, bytes1, weights1, false},
      {"two-component positions", floats2, bytes1, weights1, false},
      {"half weights", floats3, bytes1, halves1, false},
      {"float indices", floats3, weights1, weights1, false},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    Floats out(6);
    OptimizedSkinningEngine::setInput(c.positions, c.indices, c.weights);
    OptimizedSkinningEngine::processSkin(out.view, 2, 1);
    EXPECT_EQ(out.at(5) != -777.0f, c.skinned);
  }
}

TEST(OptimizedSkinningEngine, PaletteGrowsAndStays) {
  midp::array<float>& palette = OptimizedSkinningEngine::palette();
  EXPECT_GE(palette.length, 384);
  auto many = makeBones(300);
  OptimizedSkinningEngine::setMatrixPalette(pointers(many));
  int grown = OptimizedSkinningEngine::palette().length;
  EXPECT_EQ(grown, 16 * 300);
  EXPECT_EQ(OptimizedSkinningEngine::paletteMatrices(), 300);
  auto ten = makeBones(10);
  OptimizedSkinningEngine::setMatrixPalette(pointers(ten));
  EXPECT_EQ(OptimizedSkinningEngine::palette().length, grown);
  EXPECT_EQ(OptimizedSkinningEngine::paletteMatrices(), 10);
  // Column-major: the translation of bone 3 sits in its last column.
  float const* p = &OptimizedSkinningEngine::palette()[16 * 3];
  float rowMajor[16];
  ten[3]->get(rowMajor);
  EXPECT_EQ(p[12], rowMajor[3]);
  EXPECT_EQ(p[13], rowMajor[7]);
  EXPECT_EQ(p[1], rowMajor[4]);
}

TEST(VertexMaths, ZeroWeightsTransformsAndScaleBias) {
  struct W {
    float weight;
    bool zero;
  };
  float below = std::nextafter(std::ldexp(1.0f, -95), 0.0f);
  for (W w : {W{0.0f, true}, W{-0.0f, true}, W{1e-30f, true}, W{below, true}, W{std::ldexp(1.0f, -95), false},
              W{-0.5f, false}, W{1.0f, false}, W{std::numeric_limits<float>::infinity(), false}}) {
    EXPECT_EQ(isZeroWeight(w.weight), w.zero) << w.weight;
  }

  // Column-major m: out = (M p) weight, then accumulated.
  auto bones = makeBones(3);
  float m[16];
  OptimizedSkinningEngine::uploadTransposed(bones[2], m);
  float position[3] = {2.0f, -1.0f, 4.0f};
  float out[4] = {9, 9, 9, 9};
  vfpTransformBeta(position, out, 0.5f, m);
  glm::vec4 expected = 0.5f * (toGlm(*bones[2]) * glm::vec4(2, -1, 4, 1));
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i], expected[i], 1e-5f);
  vfpTransformBetaAccumulate(position, out, 0.5f, m);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i], 2.0f * expected[i], 1e-5f);

  float scaleBias[4] = {0.5f, 1.0f, 2.0f, 3.0f};
  short s[3] = {4, -6, 100};
  float f[3] = {4.0f, -6.0f, 100.0f};
  float a[3], b[3];
  scaleAndBiasVertex<3, short>(scaleBias, a, s);
  scaleAndBiasVertex<3, float>(scaleBias, b, f);
  EXPECT_EQ(a[0], 3.0f);
  EXPECT_EQ(a[1], -1.0f);
  EXPECT_EQ(a[2], 53.0f);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(a[i], b[i]);
}

TEST(M3GCast, AcceptsExactlyTheTableOfClassIDs) {
  ReferenceCountedPointer<Group> group(new Group());
  ReferenceCountedPointer<World> world(new World());
  ReferenceCountedPointer<Camera> camera(new Camera());
  ReferenceCountedPointer<Mesh> mesh(new Mesh());
  ReferenceCountedPointer<SkinnedMesh> skinned(new SkinnedMesh());
  ReferenceCountedPointer<Image2D> image(new Image2D());
  ReferenceCountedPointer<AnimationController> controller(new AnimationController());
  ReferenceCountedPointer<Texture2D> texture(new Texture2D());
  ReferenceCountedPointer<Appearance> appearance(new Appearance());
  ReferenceCountedPointer<VertexBuffer> vertices(new VertexBuffer());
  struct Row {
    Object3D* object;
    bool controller, group, image, mesh, node, skinned;
  };
  std::vector<Row> rows = {
      {group, false, true, false, false, true, false},
      {world, false, true, false, false, true, false},
      {camera, false, false, false, false, true, false},
      {mesh, false, false, false, true, true, false},
      {skinned, false, false, false, true, true, true},
      {image, false, false, true, false, false, false},
      {controller, true, false, false, false, false, false},
      {texture, false, false, false, false, false, false},
      {appearance, false, false, false, false, false, false},
      {vertices, false, false, false, false, false, false},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.object->getM3GUniqueClassID());
    EXPECT_EQ(m3g_cast<AnimationController>(r.object) != nullptr, r.controller);
    EXPECT_EQ(m3g_cast<Group>(r.object) != nullptr, r.group);
    EXPECT_EQ(m3g_cast<Image2D>(r.object) != nullptr, r.image);
    EXPECT_EQ(m3g_cast<Mesh>(r.object) != nullptr, r.mesh);
    EXPECT_EQ(m3g_cast<Node>(r.object) != nullptr, r.node);
    EXPECT_EQ(m3g_cast<SkinnedMesh>(r.object) != nullptr, r.skinned);
    Object3D const* constant = r.object;
    EXPECT_EQ(m3g_cast<Group>(constant) != nullptr, r.group);
    EXPECT_EQ(m3g_cast<Mesh>(constant) != nullptr, r.mesh);
    EXPECT_EQ(m3g_cast<SkinnedMesh>(constant) != nullptr, r.skinned);
  }
  // The answer is the same object, seen as the target class.
  EXPECT_EQ(m3g_cast<Mesh>(static_cast<Object3D*>(skinned)), static_cast<Mesh*>(skinned));
  EXPECT_EQ(m3g_cast<Group>(static_cast<Object3D*>(world)), static_cast<Group*>(world));
  EXPECT_EQ(m3g_cast<Group>(static_cast<Object3D*>(nullptr)), nullptr);
}

TEST(PathToParent, WalksUpToTheAncestor) {
  ReferenceCountedPointer<Group> root(new Group()), a(new Group()), b(new Group()), other(new Group());
  root->addChild(a);
  a->addChild(b);
  util::VectorSE<Node> path;
  EXPECT_TRUE(getPathToParent(b, b, path));
  EXPECT_EQ(path.size(), 0);
  EXPECT_TRUE(getPathToParent(b, root, path));
  ASSERT_EQ(path.size(), 2);
  EXPECT_EQ(path.elementAt(0), b.operator->());
  EXPECT_EQ(path.elementAt(1), a.operator->());
  path.removeAllElements();
  EXPECT_FALSE(getPathToParent(b, other, path));
}

}  // namespace

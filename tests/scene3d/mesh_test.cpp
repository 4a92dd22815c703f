#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "support/capture/StderrCapture.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "scene3d/Camera.h"
#include "scene3d/Mesh.h"
#include "scene3d/SkinnedMesh.h"

namespace {

using namespace m3g;
using midp::ReferenceCountedPointer;

midp::array<int> ints(std::vector<int> const& v) {
  midp::array<int> a(static_cast<int>(v.size()));
  for (size_t i = 0; i < v.size(); ++i) a[static_cast<int>(i)] = v[i];
  return a;
}

ReferenceCountedPointer<VertexBuffer> floatPositions(int n) {
  ReferenceCountedPointer<VertexBuffer> vb(new VertexBuffer());
  ReferenceCountedPointer<VertexArray> p(new VertexArray(n, 3, kComponentFloat));
  std::vector<float> values;
  for (int i = 0; i < 3 * n; ++i) values.push_back(static_cast<float>(i));
  p->set(0, n, values.data());
  vb->setPositions(p, 1.0f, static_cast<float const*>(nullptr));
  return vb;
}

glm::mat4 toGlm(Transform const& t) { return glm::transpose(glm::make_mat4(t.data())); }

// The product of the composites from `node` up to (not including) `ancestor`, composed with GLM.
glm::mat4 chainToAncestor(Node* node, Node* ancestor) {
  glm::mat4 m(1.0f);
  for (Node* n = node; n != ancestor; n = n->getParent()) {
    Transform t;
    n->getCompositeTransform(t);
    m = toGlm(t) * m;
  }
  return m;
}

float maxDifference(glm::mat4 const& a, glm::mat4 const& b) {
  float d = 0.0f;
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) d = std::fmax(d, std::fabs(a[c][r] - b[c][r]));
  return d;
}

TEST(Mesh, CommitGivesEachMeshItsOwnBufferAndPlainIndexBuffers) {
  ReferenceCountedPointer<VertexBuffer> shared = floatPositions(4);
  ReferenceCountedPointer<IndexBuffer> plain(new IndexBuffer(kPrimitiveTriangles, 1, ints({0, 1, 2})));
  ReferenceCountedPointer<TriangleStripArray> strip(new TriangleStripArray(0, ints({4})));
  ReferenceCountedPointer<Appearance> look(new Appearance());
  ReferenceCountedPointer<Mesh> a(new Mesh(2, 0));
  ReferenceCountedPointer<Mesh> b(new Mesh(shared, plain, look));
  a->setVertexBuffer(shared);
  a->setIndexBuffer(0, strip);
  a->setIndexBuffer(1, plain);
  a->setAppearance(1, look);
  a->setIndexBuffer(2, plain);  // outside the range: ignored
  EXPECT_EQ(a->getIndexBuffer(2), nullptr);
  EXPECT_EQ(a->getAppearance(-1), nullptr);

  a->commit();
  b->commit();
  EXPECT_FALSE(a->isMutable());
  VertexBuffer* va = a->getVertexBuffer();
  VertexBuffer* vb = b->getVertexBuffer();
  EXPECT_NE(va, shared.operator->());
  EXPECT_NE(vb, shared.operator->());
  EXPECT_NE(va, vb);
  EXPECT_FALSE(va->verifyMutable());
  EXPECT_TRUE(shared->verifyMutable());
  EXPECT_EQ(va->getPositions(nullptr)->getVertexCount(), 4);
  // The strip array became a plain triangle list; the plain buffer is still the shared one.
  IndexBuffer* first = a->getIndexBuffer(0);
  EXPECT_EQ(first->getM3GUniqueClassID(), kIndexBufferID);
  EXPECT_EQ(first->getIndexCount(), 6);
  EXPECT_EQ(a->getIndexBuffer(1), plain.operator->());
  EXPECT_EQ(b->getIndexBuffer(0), plain.operator->());

  // Frozen: these are ignored, while the appearance and the default colour stay changeable.
  ReferenceCountedPointer<Appearance> other(new Appearance());
  a->setAppearance(0, other);
  a->setVertexBuffer(shared);
  a->setSubmeshCount(5);
  a->setIndexBuffer(1, strip);
  EXPECT_EQ(a->getAppearance(0), nullptr);
  EXPECT_EQ(a->getVertexBuffer(), va);
  EXPECT_EQ(a->getSubmeshCount(), 2);
  EXPECT_EQ(a->getIndexBuffer(1), plain.operator->());
  look->setLayer(3);
  va->setDefaultColor(0x7F000000);
  EXPECT_EQ(va->getDefaultColor(), 0x7F000000);
  a->commit();
  EXPECT_EQ(a->getVertexBuffer(), va);

  // A copy of a committed mesh is committed and shares the committed buffers.
  ReferenceCountedPointer<Object3D> copyHolder(a->duplicate());
  auto* copy = static_cast<Mesh*>(static_cast<Object3D*>(copyHolder));
  EXPECT_FALSE(copy->isMutable());
  EXPECT_EQ(copy->getVertexBuffer(), va);
  EXPECT_EQ(copy->getIndexBuffer(0), first);
  EXPECT_EQ(copy->getAppearance(1), look.operator->());
}

TEST(Mesh, CommitOfIncompleteMeshes) {
  // No index buffer in a submesh, no vertex buffer, no positions: committed without a crash.
  ReferenceCountedPointer<Mesh> noIndices(new Mesh(2, 0));
  noIndices->setVertexBuffer(floatPositions(3));
  noIndices->commit();
  EXPECT_FALSE(noIndices->isMutable());
  EXPECT_EQ(noIndices->getIndexBuffer(0), nullptr);
  EXPECT_FALSE(noIndices->getVertexBuffer()->verifyMutable());

  ReferenceCountedPointer<Mesh> nothing(new Mesh());
  nothing->commit();
  EXPECT_FALSE(nothing->isMutable());
  EXPECT_EQ(nothing->getSubmeshCount(), 0);

  ReferenceCountedPointer<Mesh> noPositions(new Mesh(1, 0));
  noPositions->setVertexBuffer(new VertexBuffer());
  noPositions->commit();
  EXPECT_EQ(noPositions->getVertexBuffer()->getBlock(), nullptr);
}

TEST(Mesh, ReferencesCountTheVertexBufferEvenWhenAbsent) {
  ReferenceCountedPointer<IndexBuffer> ib(new IndexBuffer(kPrimitiveTriangles, 1, 0));
  ReferenceCountedPointer<Appearance> look(new Appearance());
  ReferenceCountedPointer<Mesh> mesh(new Mesh(2, 0));
  mesh->setIndexBuffer(1, ib);
  mesh->setAppearance(0, look);
  midp::array<Object3D*> none;
  EXPECT_EQ(mesh->getReferences(none), 3);
  midp::array<Object3D*> refs(3);
  mesh->getReferences(refs);
  EXPECT_EQ(refs[0], look.operator->());
  EXPECT_EQ(refs[1], ib.operator->());
  EXPECT_EQ(refs[2], nullptr);

  // find: the vertex buffer, then appearances, then index buffers.
  ReferenceCountedPointer<VertexBuffer> vb = floatPositions(1);
  mesh->setVertexBuffer(vb);
  vb->setUserID(7);
  look->setUserID(7);
  ib->setUserID(8);
  EXPECT_EQ(mesh->find(7), vb.operator->());
  EXPECT_EQ(mesh->find(8), ib.operator->());
}

TEST(Mesh, PreparePositionsForSkinning) {
  // Short positions with scale 0.01 and bias (1, 2, 3) become plain floats.
  ReferenceCountedPointer<VertexBuffer> vb(new VertexBuffer());
  ReferenceCountedPointer<VertexArray> shorts(new VertexArray(2, 3, kComponentShort));
  short values[6] = {100, 200, -300, 0, 50, 1000};
  shorts->set(0, 2, values);
  float bias[3] = {1.0f, 2.0f, 3.0f};
  vb->setPositions(shorts, 0.01f, bias);
  ReferenceCountedPointer<Mesh> mesh(new Mesh(vb, nullptr, nullptr));
  mesh->preparePositionsForSkinning();
  float sb[4];
  VertexArray* p = vb->getPositions(sb);
  ASSERT_NE(p, shorts.operator->());
  EXPECT_EQ(p->getComponentType(), kComponentFloat);
  EXPECT_EQ(p->getComponentCount(), 3);
  EXPECT_EQ(sb[0], 1.0f);
  EXPECT_EQ(sb[1], 0.0f);
  EXPECT_EQ(sb[3], 0.0f);
  float out[6];
  p->get(0, 2, out);
  float expected[6] = {2.0f, 4.0f, 0.0f, 1.0f, 2.5f, 13.0f};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(out[i], expected[i], 1e-5f) << i;

  // Already plain floats, or not 3 components: left as they are.
  struct Case {
    int type, components;
    float scale;
    float bias0;
  };
  for (Case c : {Case{kComponentFloat, 3, 1.0f, 0.0f}, Case{kComponentShort, 2, 0.5f, 1.0f},
                 Case{kComponentFloat, 4, 2.0f, 0.0f}}) {
    ReferenceCountedPointer<VertexBuffer> buffer(new VertexBuffer());
    ReferenceCountedPointer<VertexArray> a(new VertexArray(2, c.components, c.type));
    float b[3] = {c.bias0, 0.0f, 0.0f};
    buffer->setPositions(a, c.scale, b);
    ReferenceCountedPointer<Mesh> m(new Mesh(buffer, nullptr, nullptr));
    m->preparePositionsForSkinning();
    EXPECT_EQ(buffer->getPositions(sb), a.operator->());
    EXPECT_EQ(sb[0], c.scale);
  }
}

// A skinned mesh of 8 vertices over a skeleton with five bones: skeleton -> b1 -> b2, skeleton ->
// b3, b4, b5; every node placed differently.
struct Skin : ::testing::Test {
  void SetUp() override {
    mesh = new SkinnedMesh();
    mesh->setVertexBuffer(floatPositions(8));
    skeleton = new Group();
    for (int i = 0; i < 5; ++i) bones[i] = new Group();
    skeleton->addChild(bones[0]);
    bones[0]->addChild(bones[1]);
    for (int i = 2; i < 5; ++i) skeleton->addChild(bones[i]);
    mesh->setTranslation(5.0f, 0.0f, -2.0f);
    skeleton->setTranslation(0.0f, 1.0f, 0.0f);
    for (int i = 0; i < 5; ++i) {
      bones[i]->setTranslation(static_cast<float>(i), 0.5f * static_cast<float>(i), 1.0f);
      bones[i]->setOrientation(15.0f * static_cast<float>(i + 1), 1.0f, static_cast<float>(i), 0.0f);
      bones[i]->setScale(1.0f, 1.0f + 0.1f * static_cast<float>(i), 1.0f);
    }
    mesh->setSkeleton(skeleton);
  }
  Node* bone(int n) { return bones[n - 1]; }
  std::vector<int> indicesAt(int v) {
    auto const* p = static_cast<uint8_t const*>(mesh->getSkinIndices()->getData());
    return {p[4 * v], p[4 * v + 1], p[4 * v + 2], p[4 * v + 3]};
  }
  std::vector<float> weightsAt(int v) {
    auto const* p = static_cast<float const*>(mesh->getSkinWeights()->getData());
    return {p[4 * v], p[4 * v + 1], p[4 * v + 2], p[4 * v + 3]};
  }

  ReferenceCountedPointer<SkinnedMesh> mesh;
  ReferenceCountedPointer<Group> skeleton;
  ReferenceCountedPointer<Group> bones[5];
};

TEST_F(Skin, IndexAndWeightTables) {
  // Bones are numbered in the order of their first transform, after the skeleton (bone 0).
  mesh->addTransform(bone(1), 5, 0, 1);
  mesh->addTransform(bone(2), 3, 0, 1);
  for (int b = 1; b <= 5; ++b) mesh->addTransform(bone(b), b, 1, 1);
  mesh->addTransform(bone(1), 2, 2, 1);
  mesh->addTransform(bone(2), 2, 2, 1);
  // vertex 3: no weight at all
  mesh->addTransform(bone(3), 2, 4, 1);
  mesh->addTransform(bone(3), 3, 4, 1);
  mesh->addTransform(bone(4), 7, 5, 3);  // vertices 5 to 7

  EXPECT_EQ(mesh->getBoneCount(), 6);
  midp::array<Node*> const& order = mesh->getBoneArray();
  EXPECT_EQ(order[0], skeleton.operator->());
  for (int b = 1; b <= 5; ++b) EXPECT_EQ(order[b], bone(b));
  midp::array<int>* legacy = mesh->getWeights(skeleton);
  ASSERT_NE(legacy, nullptr);
  for (int v = 0; v < 8; ++v) EXPECT_EQ((*legacy)[v], 0);
  EXPECT_EQ((*mesh->getWeights(bone(3)))[4], 5);

  struct Row {
    int vertex;
    std::vector<int> indices;
    std::vector<float> weights;
  };
  std::vector<Row> rows = {
      {0, {1, 2, 0, 0}, {0.625f, 0.375f, 0, 0}},
      {1, {5, 4, 3, 2}, {5.0f / 14, 4.0f / 14, 3.0f / 14, 2.0f / 14}},
      {2, {1, 2, 0, 0}, {0.5f, 0.5f, 0, 0}},  // a tie keeps the order of adding
      {3, {0, 0, 0, 0}, {1, 0, 0, 0}},
      {4, {3, 0, 0, 0}, {1, 0, 0, 0}},
      {7, {4, 0, 0, 0}, {1, 0, 0, 0}},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.vertex);
    EXPECT_EQ(indicesAt(r.vertex), r.indices);
    std::vector<float> w = weightsAt(r.vertex);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(w[k], r.weights[k], 1e-6f) << k;
  }
  EXPECT_EQ(mesh->getSkinIndices()->getComponentType(), kComponentByte);
  EXPECT_EQ(mesh->getSkinWeights()->getComponentType(), kComponentFloat);

  // Built once: later transforms do not reach the tables.
  VertexArray* before = mesh->getSkinIndices();
  mesh->addTransform(bone(5), 100, 0, 1);
  EXPECT_EQ(mesh->getSkinIndices(), before);
  EXPECT_EQ(indicesAt(0), (std::vector<int>{1, 2, 0, 0}));
  EXPECT_EQ((*mesh->getWeights(bone(5)))[0], 100);
}

TEST_F(Skin, BoneMatricesAreIdentityInTheBindPoseAndFollowTheBones) {
  for (int b = 1; b <= 5; ++b) mesh->addTransform(bone(b), 1, 0, 8);
  midp::array<Transform*> const& first = mesh->getBoneTransforms();
  ASSERT_EQ(first.length, 6);
  for (int i = 0; i < 6; ++i) EXPECT_LT(maxDifference(toGlm(*first[i]), glm::mat4(1.0f)), 1e-5f) << i;

  // Bind-time mesh-to-bone transforms, composed independently.
  std::vector<glm::mat4> bind;
  for (int b = 1; b <= 5; ++b) bind.push_back(glm::inverse(chainToAncestor(bone(b), mesh)));
  bones[1]->setOrientation(70.0f, 0.0f, 0.0f, 1.0f);
  bones[0]->translate(0.0f, -3.0f, 0.5f);
  skeleton->setScale(2.0f, 2.0f, 2.0f);
  Transform* reused = first[2];
  midp::array<Transform*> const& now = mesh->getBoneTransforms();
  EXPECT_EQ(now[2], reused);
  for (int b = 1; b <= 5; ++b) {
    glm::mat4 expected = chainToAncestor(bone(b), mesh) * bind[b - 1];
    EXPECT_LT(maxDifference(toGlm(*now[b]), expected), 1e-4f) << b;
  }
  // The rest transform can be replaced in place.
  mesh->getBoneTransform(bone(3))->setIdentity();
  glm::mat4 expected = chainToAncestor(bone(3), mesh);
  EXPECT_LT(maxDifference(toGlm(*mesh->getBoneTransforms()[3]), expected), 1e-4f);
  EXPECT_EQ(mesh->getBoneTransform(mesh), nullptr);
}

TEST_F(Skin, BoneCutOffFromTheMeshStaysInItsBindPose) {
  ReferenceCountedPointer<Group> stray(new Group());
  stray->setTranslation(1.0f, 2.0f, 3.0f);
  mesh->addTransform(stray, 1, 0, 8);
  for (int call = 0; call < 3; ++call) {
    midp::array<Transform*> const& m = mesh->getBoneTransforms();
    EXPECT_LT(maxDifference(toGlm(*m[1]), glm::mat4(1.0f)), 1e-6f) << call;
  }
}

TEST_F(Skin, DuplicateRebuildsBonesOverTheCopiedSkeleton) {
  mesh->addTransform(bone(2), 4, 0, 2);
  mesh->addTransform(bone(4), 6, 1, 3);
  mesh->addTransform(bone(1), 1, 7, 1);
  ReferenceCountedPointer<Object3D> holder(mesh->duplicate());
  auto* copy = static_cast<SkinnedMesh*>(static_cast<Object3D*>(holder));
  ASSERT_NE(copy->getSkeleton(), nullptr);
  EXPECT_NE(copy->getSkeleton(), skeleton.operator->());
  EXPECT_EQ(copy->getSkeleton()->getParent(), copy);
  midp::array<Node*> const& bonesOfCopy = copy->getBoneArray();
  ASSERT_EQ(bonesOfCopy.length, 4);
  Group* s = copy->getSkeleton();
  // Depth first over the copy: b1 (under it b2), then b4.
  Node* c1 = s->getChild(0);
  Node* c2 = static_cast<Group*>(c1)->getChild(0);
  Node* c4 = s->getChild(2);
  EXPECT_EQ(bonesOfCopy[0], s);
  EXPECT_EQ(bonesOfCopy[1], c1);
  EXPECT_EQ(bonesOfCopy[2], c2);
  EXPECT_EQ(bonesOfCopy[3], c4);
  EXPECT_EQ((*copy->getWeights(c2))[1], 4);
  EXPECT_EQ((*copy->getWeights(c4))[3], 6);
  EXPECT_EQ((*copy->getWeights(c4))[0], 0);
  EXPECT_EQ(copy->getM3GUniqueClassID(), kSkinnedMeshID);

  // The copy's bones are in their bind pose too.
  midp::array<Transform*> const& m = copy->getBoneTransforms();
  for (int i = 0; i < m.length; ++i) EXPECT_LT(maxDifference(toGlm(*m[i]), glm::mat4(1.0f)), 1e-5f) << i;

  // References: the mesh's and the skeleton.
  midp::array<Object3D*> none;
  EXPECT_EQ(copy->getReferences(none), 2);
}

// A camera is left out of a duplicated skeleton: the bones after it keep their own weights.
TEST(SkinnedMesh, DuplicateSkipsChildrenThatAreNotCopied) {
  ReferenceCountedPointer<SkinnedMesh> mesh(new SkinnedMesh());
  mesh->setVertexBuffer(floatPositions(4));
  ReferenceCountedPointer<Group> skeleton(new Group());
  ReferenceCountedPointer<Camera> camera(new Camera());
  ReferenceCountedPointer<Group> a(new Group()), b(new Group());
  skeleton->addChild(camera);
  skeleton->addChild(a);
  skeleton->addChild(b);
  mesh->setSkeleton(skeleton);
  mesh->addTransform(a, 3, 0, 2);
  mesh->addTransform(b, 5, 2, 1);

  ReferenceCountedPointer<Object3D> holder(mesh->duplicate());
  auto* copy = static_cast<SkinnedMesh*>(static_cast<Object3D*>(holder));
  Group* s = copy->getSkeleton();
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->getChildCount(), 2);
  Node* a2 = s->getChild(0);
  Node* b2 = s->getChild(1);
  ASSERT_NE(copy->getWeights(a2), nullptr);
  ASSERT_NE(copy->getWeights(b2), nullptr);
  EXPECT_EQ((*copy->getWeights(a2))[0], 3);
  EXPECT_EQ((*copy->getWeights(a2))[1], 3);
  EXPECT_EQ((*copy->getWeights(a2))[2], 0);
  EXPECT_EQ((*copy->getWeights(b2))[2], 5);
  EXPECT_EQ((*copy->getWeights(b2))[0], 0);
  midp::array<Node*> const& bonesOfCopy = copy->getBoneArray();
  ASSERT_EQ(bonesOfCopy.length, 3);
  EXPECT_EQ(bonesOfCopy[0], s);
  EXPECT_EQ(bonesOfCopy[1], a2);
  EXPECT_EQ(bonesOfCopy[2], b2);
}

TEST_F(Skin, BonesPastWhatAByteNamesAreLeftOutWithALogLine) {
  std::vector<ReferenceCountedPointer<Group>> many;
  for (int i = 0; i < 300; ++i) {
    many.emplace_back(new Group());
    skeleton->addChild(many.back());
    mesh->addTransform(many.back(), i == 299 ? 9 : 0, 0, 8);
  }
  mesh->addTransform(many[4], 2, 1, 1);  // bone number 5
  testsupport::StderrCapture capture;
  VertexArray* indices = mesh->getSkinIndices();
  std::string log = capture.text();
  EXPECT_NE(log.find("ostrel: SkinnedMesh: 301"), std::string::npos) << log;
  ASSERT_NE(indices, nullptr);
  // Vertex 0's only weight is on bone 300: not representable, so it follows the skeleton.
  EXPECT_EQ(indicesAt(0), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(weightsAt(0)[0], 1.0f);
  EXPECT_EQ(indicesAt(1), (std::vector<int>{5, 0, 0, 0}));
}

TEST(SkinnedMesh, SkeletonOutlivingTheMeshLosesItsParent) {
  ReferenceCountedPointer<Group> skeleton(new Group());
  {
    ReferenceCountedPointer<SkinnedMesh> mesh(new SkinnedMesh());
    mesh->setVertexBuffer(floatPositions(2));
    mesh->setSkeleton(skeleton);
    EXPECT_EQ(skeleton->getParent(), mesh.operator->());
    EXPECT_TRUE(mesh->isLegacy());
  }
  EXPECT_EQ(skeleton->getParent(), nullptr);
}

}  // namespace

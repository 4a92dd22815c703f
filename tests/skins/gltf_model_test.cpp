// Converting a read scene into the skinned model: the chosen skin, bones, shared vertex runs,
// the four strongest influences and the refusals.
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/skins/Gltf.h"
#include "support/files/Files.h"
#include "support/gltf/GltfFiles.h"

namespace gltf = port::platform::gltf;

namespace {

// A primitive of n vertices along x, each bound wholly to joint 0 unless weights are given.
gltf::Primitive primitive(size_t n, std::vector<int32_t> indices, const std::string& key) {
  gltf::Primitive p;
  for (size_t v = 0; v < n; ++v) p.positions.insert(p.positions.end(), {float(v), 0, 0});
  p.uvs.assign(2 * n, 0.5f);
  p.joints.assign(8 * n, 0);
  p.weights.assign(8 * n, 0.0f);
  for (size_t v = 0; v < n; ++v) p.weights[8 * v] = 1;
  p.indices = std::move(indices);
  p.vertexKey = key;
  return p;
}

// Node 0 carries mesh 0 and skin 0; nodes 1..bones are the joints, each the child of the one before.
gltf::Scene scene(size_t bones, std::vector<gltf::Primitive> primitives) {
  gltf::Scene s;
  s.nodes.resize(1 + bones);
  s.nodes[0].mesh = 0;
  s.nodes[0].skin = 0;
  gltf::Skin skin;
  for (size_t j = 0; j < bones; ++j) {
    s.nodes[1 + j].name = "bone" + std::to_string(j);
    s.nodes[1 + j].parent = j == 0 ? -1 : int32_t(j);
    s.nodes[1 + j].local[12] = float(j);
    skin.joints.push_back(int32_t(1 + j));
    for (int k = 0; k < 16; ++k) skin.inverseBind.push_back(float(k + j));
  }
  s.skins.push_back(skin);
  s.meshes.push_back({"mesh", std::move(primitives)});
  return s;
}

void influences(gltf::Primitive* p, size_t v, std::vector<std::pair<uint16_t, float>> list) {
  for (size_t k = 0; k < 8; ++k) p->joints[8 * v + k] = 0, p->weights[8 * v + k] = 0;
  for (size_t k = 0; k < list.size(); ++k) p->joints[8 * v + k] = list[k].first, p->weights[8 * v + k] = list[k].second;
}

bool convert(const gltf::Scene& s, gltf::Model* m, std::string* error) { return gltf::toModel(s, m, error); }

}  // namespace

TEST(GltfModel, BonesAndSharedVertexRuns) {
  // Two primitives sharing their vertex accessors, one with its own, and the same mesh on a second node.
  gltf::Scene s = scene(3, {primitive(4, {0, 1, 2}, "0/1/2/3/-1/-1/"), primitive(4, {1, 2, 3}, "0/1/2/3/-1/-1/"),
                            primitive(3, {0, 1, 2}, "4/5/6/7/-1/-1/")});
  s.nodes.push_back({});
  s.nodes.back().mesh = 0;
  s.nodes.back().skin = 0;
  s.nodes.push_back({});  // another skin's node is left out
  s.nodes.back().mesh = 0;
  s.nodes.back().skin = 1;
  s.skins.push_back(s.skins[0]);
  s.nodes[1].parent = 0;  // the mesh node as an armature: not a joint, so no parent bone
  gltf::Model m;
  std::string error;
  ASSERT_TRUE(convert(s, &m, &error)) << error;
  ASSERT_EQ(m.bones.size(), 3u);
  EXPECT_EQ(m.bones[0].name, "bone0");
  EXPECT_EQ(m.bones[0].parent, -1);
  EXPECT_EQ(m.bones[2].parent, 1);
  EXPECT_EQ(m.bones[2].local[12], 2.0f);
  EXPECT_EQ(m.inverseBind.size(), 48u);
  EXPECT_EQ(m.inverseBind[16], 1.0f);
  EXPECT_EQ(m.positions.size(), 3u * 7);  // 4 shared + 3 own; the second node adds none
  EXPECT_EQ(m.uvs.size(), 2u * 7);
  EXPECT_EQ(m.joints.size(), 4u * 7);
  ASSERT_EQ(m.parts.size(), 6u);
  EXPECT_EQ(m.indices, (std::vector<uint32_t>{0, 1, 2, 1, 2, 3, 4, 5, 6, 0, 1, 2, 1, 2, 3, 4, 5, 6}));
  for (size_t k = 0; k < m.parts.size(); ++k) {
    EXPECT_EQ(m.parts[k].first, 3 * k);
    EXPECT_EQ(m.parts[k].count, 3u);
  }
}

// The four strongest influences of each vertex, normalised; a vertex with none goes to bone 0.
TEST(GltfModel, FourStrongestInfluences) {
  struct Case {
    const char* what;
    std::vector<std::pair<uint16_t, float>> in;
    std::vector<uint16_t> joints;
    std::vector<float> weights;
  };
  const std::vector<Case> cases = {
      {"one", {{2, 0.5f}}, {2, 0, 0, 0}, {1, 0, 0, 0}},
      {"six, top four rescaled", {{1, 0.1f}, {2, 0.3f}, {3, 0.05f}, {4, 0.2f}, {5, 0.25f}, {6, 0.1f}},
       {2, 5, 4, 6}, {0.3f / 0.85f, 0.25f / 0.85f, 0.2f / 0.85f, 0.1f / 0.85f}},
      {"all zero", {{3, 0}, {4, 0}}, {0, 0, 0, 0}, {1, 0, 0, 0}},
      {"negative weights left out", {{3, -1}, {4, 0.5f}}, {4, 0, 0, 0}, {1, 0, 0, 0}},
      {"equal weights: larger joint first", {{1, 0.25f}, {7, 0.25f}, {3, 0.25f}, {5, 0.25f}}, {7, 5, 3, 1}, {0.25f, 0.25f, 0.25f, 0.25f}},
      {"fifth past the skeleton dropped", {{1, 0.3f}, {2, 0.3f}, {3, 0.2f}, {4, 0.1f}, {40, 0.05f}}, {2, 1, 3, 4},
       {0.3f / 0.9f, 0.3f / 0.9f, 0.2f / 0.9f, 0.1f / 0.9f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gltf::Primitive p = primitive(3, {0, 1, 2}, "k");
    influences(&p, 1, c.in);
    gltf::Model m;
    std::string error;
    ASSERT_TRUE(convert(scene(30, {p}), &m, &error)) << error;
    EXPECT_EQ(std::vector<uint16_t>(m.joints.begin() + 4, m.joints.begin() + 8), c.joints);
    for (size_t k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(m.weights[4 + k], c.weights[k]) << k;
    EXPECT_EQ(std::vector<uint16_t>(m.joints.begin(), m.joints.begin() + 4), (std::vector<uint16_t>{0, 0, 0, 0}));
  }
}

TEST(GltfModel, PartsTakeTheirMaterial) {
  gltf::Scene s = scene(1, {primitive(3, {0, 1, 2}, "a"), primitive(3, {0, 1, 2}, "b"), primitive(3, {0, 1, 2}, "c"),
                            primitive(3, {}, "d")});
  s.meshes[0].primitives[0].material = 0;
  s.meshes[0].primitives[1].material = 1;
  s.meshes[0].primitives[2].material = 7;
  s.materials.resize(2);
  s.materials[0].image = 1;
  s.materials[0].alphaMask = true;
  s.materials[1].image = 5;  // past the images: no texture, flags still taken
  s.materials[1].doubleSided = true;
  s.images.resize(2);
  s.images[1].data = "PNGDATA";
  s.images[1].mimeType = "image/jpeg";
  gltf::Model m;
  std::string error;
  ASSERT_TRUE(convert(s, &m, &error)) << error;
  ASSERT_EQ(m.parts.size(), 3u);  // the primitive without indices makes no part
  EXPECT_EQ(m.parts[0].image, "PNGDATA");
  EXPECT_EQ(m.parts[0].mime, "image/jpeg");
  EXPECT_TRUE(m.parts[0].alphaMask);
  EXPECT_TRUE(m.parts[1].image.empty());
  EXPECT_TRUE(m.parts[1].doubleSided);
  EXPECT_FALSE(m.parts[2].alphaMask || m.parts[2].doubleSided || !m.parts[2].image.empty());
  // The vertices of the primitive without triangles are not kept.
  EXPECT_EQ(m.positions.size(), 3u * 3 * 3);
}

TEST(GltfModel, RefusalsInBothLanguages) {
  struct Case {
    const char* what;
    gltf::Scene scene;
    std::string english, russian;
  };
  std::vector<Case> cases;
  {
    gltf::Scene s = scene(2, {primitive(3, {0, 1, 2}, "k")});
    s.nodes[0].mesh = 5;  // past the two meshes: passed over
    s.meshes.push_back({});
    cases.push_back({"no node with a usable mesh and skin", s, "no skinned mesh (a node with mesh and skin)",
                     "нет сетки со скелетом (узел с mesh и skin)"});
  }
  {
    gltf::Scene s = scene(2, {primitive(3, {0, 1, 2}, "k")});
    s.skins.insert(s.skins.begin(), gltf::Skin{});  // the first skinned node's skin is empty
    s.nodes.push_back(s.nodes[0]);
    s.nodes.back().skin = 1;
    cases.push_back({"empty skeleton first", s, "the skeleton has no bones", "у скелета нет костей"});
  }
  {
    gltf::Scene s = scene(2, {primitive(3, {0, 1, 2}, "k")});
    s.meshes[0].primitives[0].joints.clear();
    s.meshes[0].primitives[0].weights.clear();
    cases.push_back({"no skin data", s, "the mesh is not bound to the skeleton (no JOINTS_0/WEIGHTS_0)",
                     "сетка не привязана к скелету (нет JOINTS_0/WEIGHTS_0)"});
  }
  {
    gltf::Primitive p = primitive(3, {0, 1, 2}, "k");
    influences(&p, 2, {{1, 0.4f}, {2, 0.3f}, {40, 0.2f}, {3, 0.1f}});
    cases.push_back({"third influence past the skeleton", scene(30, {p}), "a vertex weight refers to a bone outside the skeleton",
                     "вес вершины — на кость не из скелета"});
  }
  cases.push_back({"line-only mesh", scene(2, {}), "the mesh has no triangles", "в сетке нет треугольников"});
  for (bool russian : {false, true}) {
    gltf::setRussian(russian);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      gltf::Model m;
      std::string error;
      EXPECT_FALSE(convert(c.scene, &m, &error));
      EXPECT_EQ(error, russian ? c.russian : c.english);
    }
  }
  gltf::setRussian(false);
}

TEST(GltfModel, ReadConvertsAFile) {
  testsupport::TempDir dir;
  ASSERT_TRUE(testsupport::writeFile(dir / "quad.gltf", testsupport::gltf::skinnedQuad(false)));
  gltf::Model m;
  std::string error;
  ASSERT_TRUE(gltf::read(dir / "quad.gltf", &m, &error)) << error;
  ASSERT_EQ(m.bones.size(), 2u);
  EXPECT_EQ(m.bones[0].name, "hips");
  EXPECT_EQ(m.bones[1].parent, 0);
  EXPECT_EQ(m.bones[1].local[13], 1.0f);
  EXPECT_EQ(m.indices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
  EXPECT_EQ(std::vector<float>(m.weights.begin(), m.weights.begin() + 4), (std::vector<float>{0.75f, 0.25f, 0, 0}));
  EXPECT_EQ(std::vector<uint16_t>(m.joints.begin(), m.joints.begin() + 4), (std::vector<uint16_t>{0, 1, 0, 0}));
  // Ties put the larger joint first.
  EXPECT_EQ(std::vector<uint16_t>(m.joints.begin() + 4, m.joints.begin() + 8), (std::vector<uint16_t>{1, 0, 0, 0}));
  gltf::Model none;
  EXPECT_FALSE(gltf::read(dir / "none.gltf", &none, &error));
  EXPECT_EQ(error, "cannot open " + dir / "none.gltf");
}

// Copies of one list handed to another thread: each side reads its own values while the other
// writes or lets go of its copy (the ThreadSanitizer build checks there is no race).
TEST(GltfModel, SharedListsCopiedAcrossThreads) {
  for (int round = 0; round < 200; ++round) {
    gltf::SharedList<float> mine(std::vector<float>(64, 1.0f));
    gltf::SharedList<float> theirs = mine;
    float sum = 0;
    std::thread reader([copy = std::move(theirs), &sum]() mutable {
      for (float v : copy.list()) sum += v;
    });
    mine[3] = 2.0f;
    reader.join();
    EXPECT_EQ(sum, 64.0f);
    EXPECT_EQ(mine[3], 2.0f);
    // A list no longer shared is written in place.
    const float* before = mine.data();
    mine[4] = 3.0f;
    EXPECT_EQ(mine.data(), before);
  }
}

// The heroine template: the stand-in fixtures themselves (the template model is a well-formed,
// validator-clean humanoid; the figure holds the same body), the skeleton table, and the export
// of a figure's skinned body as the template model.
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/skins/Gltf.h"
#include "platform/skins/HeroineModel.h"
#include "scene3d/Cast.h"
#include "scene3d/IndexBuffer.h"
#include "scene3d/SkinnedMesh.h"
#include "scene3d/VertexBuffer.h"
#include "support/files/Files.h"
#include "support/heroine/HeroineFixtures.h"
#include "support/child/Start.h"

namespace gltf = port::platform::gltf;
namespace heroine = port::platform::heroine;
using midp::ReferenceCountedPointer;

namespace {

using M4 = std::array<float, 16>;  // column-major

M4 mul(const M4& a, const M4& b) {
  M4 r{};
  for (int c = 0; c < 4; ++c)
    for (int rr = 0; rr < 4; ++rr)
      for (int k = 0; k < 4; ++k) r[size_t(c * 4 + rr)] += a[size_t(k * 4 + rr)] * b[size_t(c * 4 + k)];
  return r;
}

M4 inverseBindOf(const gltf::Model& m, size_t b) {
  M4 r;
  std::copy(m.inverseBind.begin() + std::ptrdiff_t(16 * b), m.inverseBind.begin() + std::ptrdiff_t(16 * b + 16), r.begin());
  return r;
}

std::map<int, float> influences(const gltf::Model& m, size_t v) {
  std::map<int, float> w;
  for (size_t k = 0; k < 4; ++k)
    if (m.weights[4 * v + k] > 0) w[m.joints[4 * v + k]] += m.weights[4 * v + k];
  return w;
}

m3g::SkinnedMesh* skinnedOf(m3g::Group* figure) { return heroine::findSkinned(figure); }

std::vector<m3g::Node*> bonesOf(m3g::SkinnedMesh* mesh) {
  std::vector<m3g::Node*> nodes;
  std::vector<int> parents;
  heroine::bonesOf(mesh->getSkeleton(), -1, &nodes, &parents);
  return nodes;
}

std::string validate(const std::string& path) {
  const std::string command = std::string("'") + GLTF_NODE + "' '" + GLTF_VALIDATE_SCRIPT + "' '" + GLTF_VALIDATOR +
                              "' '" + path + "' 2>&1";
  FILE* pipe = testsupport::openCommand(command.c_str());
  if (!pipe) return "popen failed";
  std::string out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  if (testsupport::closeCommand(pipe) != 0) out = "exit status not 0: " + out;
  return out;
}

}  // namespace

TEST(HeroineSkeleton, NamesOrderAndParents) {
  EXPECT_EQ(heroine::boneCount(), 25);
  EXPECT_STREQ(heroine::boneName(0), "root");
  EXPECT_STREQ(heroine::boneName(12), "head_top");
  EXPECT_STREQ(heroine::boneName(24), "toe_r");
  for (int bad : {25, -1, 1000, -1000}) EXPECT_STREQ(heroine::boneName(bad), "") << bad;
  // Every parent comes before its child.
  for (int b = 1; b < 25; ++b) EXPECT_LT(heroine::boneParent(b), b);
  EXPECT_EQ(heroine::boneParent(0), -1);
}

// The template fixture: the skeleton's table, matrices that agree, a humanoid in the template's
// frame, blended weights, and a file the Khronos validator passes.
TEST(HeroineFixture, TemplateIsAWellFormedHumanoid) {
  const gltf::Model m = heroinefixture::templateModel();
  ASSERT_EQ(m.bones.size(), 25u);
  ASSERT_EQ(m.inverseBind.size(), 25u * 16);
  std::vector<M4> world(25);
  for (size_t b = 0; b < 25; ++b) {
    EXPECT_EQ(m.bones[b].name, heroine::boneName(int(b)));
    EXPECT_EQ(m.bones[b].parent, heroine::boneParent(int(b)));
    world[b] = m.bones[b].parent < 0 ? m.bones[b].local : mul(world[size_t(m.bones[b].parent)], m.bones[b].local);
    const M4 product = mul(world[b], inverseBindOf(m, b));
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(product[size_t(i)], i % 5 == 0 ? 1.0f : 0.0f, 1e-6f) << m.bones[b].name;
    if (m.bones[b].name.ends_with("_l")) {
      EXPECT_GT(world[b][12], 0.0f) << m.bones[b].name;
    }
    if (m.bones[b].name.ends_with("_r")) {
      EXPECT_LT(world[b][12], 0.0f) << m.bones[b].name;
    }
  }
  // Toes in front of the ankles: facing +z.
  EXPECT_GT(world[5][14], world[4][14]);

  const size_t n = m.positions.size() / 3;
  ASSERT_GT(n, 100u);
  ASSERT_EQ(m.uvs.size(), 2 * n);
  ASSERT_EQ(m.joints.size(), 4 * n);
  float lo = 1e9f, hi = -1e9f;
  size_t soles = 0, hands = 0, fourWay = 0, gapViolations = 0;
  for (size_t v = 0; v < n; ++v) {
    const float x = m.positions[3 * v], y = m.positions[3 * v + 1];
    lo = std::min(lo, y), hi = std::max(hi, y);
    if (y < 0.03f) ++soles;
    if (std::fabs(x) > 0.7f) ++hands;
    if (y < heroinefixture::kCrotch - 0.02f && std::fabs(x) < 0.015f) ++gapViolations;
    float sum = 0;
    int nonzero = 0;
    for (size_t k = 0; k < 4; ++k) {
      sum += m.weights[4 * v + k];
      nonzero += m.weights[4 * v + k] > 0;
      if (k > 0) {
        EXPECT_GE(m.weights[4 * v + k - 1], m.weights[4 * v + k]);
      }
      EXPECT_LT(m.joints[4 * v + k], 25);
    }
    EXPECT_NEAR(sum, 1.0f, 1e-5f);
    fourWay += nonzero == 4;
  }
  EXPECT_NEAR(lo, 0.0f, 1e-6f);
  EXPECT_NEAR(hi, heroinefixture::kHeight, 1e-6f);
  EXPECT_GT(soles, 8u);
  EXPECT_GT(hands, 16u);
  EXPECT_GT(fourWay, 0u);
  EXPECT_EQ(gapViolations, 0u);
  ASSERT_EQ(m.parts.size(), 1u);
  EXPECT_EQ(m.parts[0].count, m.indices.size());
  for (uint32_t i : m.indices) EXPECT_LT(i, n);

  testsupport::TempDir dir;
  const std::string path = dir / "vessa-template.glb";
  std::string error;
  ASSERT_TRUE(gltf::write(path, m, &error)) << error;
  ASSERT_TRUE(testsupport::readFile(std::string(GLTF_VALIDATOR) + "/package.json").size() > 0)
      << "the glTF validator is missing (scripts/install-deps.sh installs it): " << GLTF_VALIDATOR;
  const std::string report = validate(path);
  EXPECT_EQ(report.compare(0, 9, "errors 0 "), 0) << report;
  gltf::Model back;
  ASSERT_TRUE(gltf::read(path, &back, &error)) << error;
  ASSERT_EQ(back.bones.size(), 25u);
  for (size_t b = 0; b < 25; ++b) EXPECT_EQ(back.bones[b].name, m.bones[b].name);
}

// The figure's skinned body comes back as the template it was made from.
TEST(VessaTemplate, ExportsTheFigureAsTheTemplate) {
  const gltf::Model want = heroinefixture::templateModel();
  auto figure = heroinefixture::heroineFigure();
  gltf::Model got;
  std::string error;
  ASSERT_TRUE(heroine::vessaTemplate(m3g::m3g_cast<m3g::Group>(figure->find(102)), heroinefixture::png(), &got, &error))
      << error;
  ASSERT_EQ(got.bones.size(), 25u);
  for (size_t b = 0; b < 25; ++b) {
    EXPECT_EQ(got.bones[b].name, want.bones[b].name);
    EXPECT_EQ(got.bones[b].parent, want.bones[b].parent);
    for (size_t i = 0; i < 16; ++i) {
      EXPECT_NEAR(got.bones[b].local[i], want.bones[b].local[i], 1e-5f) << b << " " << i;
      EXPECT_NEAR(got.inverseBind[16 * b + i], want.inverseBind[16 * b + i], 1e-5f) << b << " " << i;
    }
  }
  ASSERT_EQ(got.positions.size(), want.positions.size());
  for (size_t i = 0; i < want.positions.size(); ++i) ASSERT_NEAR(got.positions[i], want.positions[i], 1e-6f) << i;
  ASSERT_EQ(got.uvs, want.uvs);
  ASSERT_EQ(got.weights.size(), want.weights.size());
  for (size_t v = 0; v < want.positions.size() / 3; ++v) {
    const auto a = influences(got, v), b = influences(want, v);
    ASSERT_EQ(a.size(), b.size()) << v;
    for (const auto& [bone, w] : b) ASSERT_NEAR(a.count(bone) ? a.at(bone) : -1.0f, w, 2e-3f) << v << " bone " << bone;
    for (size_t k = 1; k < 4; ++k) ASSERT_GE(got.weights[4 * v + k - 1], got.weights[4 * v + k]);
  }
  EXPECT_EQ(got.indices, want.indices);
  ASSERT_EQ(got.parts.size(), 1u);
  EXPECT_EQ(got.parts[0].first, 0u);
  EXPECT_EQ(got.parts[0].count, got.indices.size());
  EXPECT_EQ(got.parts[0].image, heroinefixture::png());
  EXPECT_EQ(got.parts[0].mime, "image/png");
  EXPECT_FALSE(got.parts[0].alphaMask);
  EXPECT_FALSE(got.parts[0].doubleSided);
}

TEST(VessaTemplate, RefusesOtherSkeletonsAndAddsNothing) {
  struct Case {
    int nodes;
    bool russian;
    const char* message;
  } cases[] = {
      {24, false, "skeleton bones: 24, expected 25"},
      {26, false, "skeleton bones: 26, expected 25"},
      {24, true, "у скелета костей: 24, ждали 25"},
  };
  for (const Case& c : cases) {
    gltf::setRussian(c.russian);
    heroinefixture::FigureOptions options;
    options.skeletonNodes = c.nodes;
    auto figure = heroinefixture::heroineFigure(options);
    gltf::Model out;
    std::string error;
    EXPECT_FALSE(heroine::vessaTemplate(figure, "png", &out, &error));
    EXPECT_EQ(error, c.message);
    EXPECT_TRUE(out.bones.empty() && out.positions.empty() && out.parts.empty() && out.inverseBind.empty());
  }
  // No skinned mesh: a figure of plain groups, a skinned mesh without a skeleton.
  ReferenceCountedPointer<m3g::Group> empty(new m3g::Group());
  ReferenceCountedPointer<m3g::SkinnedMesh> bare(new m3g::SkinnedMesh());
  for (bool russian : {false, true}) {
    gltf::setRussian(russian);
    for (m3g::Node* node : {static_cast<m3g::Node*>(empty.operator->()), static_cast<m3g::Node*>(bare.operator->()),
                            static_cast<m3g::Node*>(nullptr)}) {
      gltf::Model out;
      std::string error;
      EXPECT_FALSE(heroine::vessaTemplate(node, "", &out, &error));
      EXPECT_EQ(error, russian ? "нет сетки со скелетом" : "no skinned mesh");
      EXPECT_TRUE(out.bones.empty());
    }
  }
  gltf::setRussian(false);
}

// Integer positions come out with their scale and bias applied.
TEST(VessaTemplate, BytesAndShortsWithScaleAndBias) {
  const gltf::Model want = heroinefixture::templateModel();
  heroinefixture::FigureOptions shorts;
  shorts.positionType = m3g::kComponentShort;
  shorts.positionScale = 1.0f / 256;
  gltf::Model got;
  std::string error;
  ASSERT_TRUE(heroine::vessaTemplate(heroinefixture::heroineFigure(shorts), "", &got, &error)) << error;
  ASSERT_EQ(got.positions.size(), want.positions.size());
  for (size_t i = 0; i < want.positions.size(); ++i) ASSERT_NEAR(got.positions[i], want.positions[i], 0.5f / 256 + 1e-6f);

  // Bytes with a bias: the figure's positions replaced by a byte array of the same length.
  auto figure = heroinefixture::heroineFigure();
  m3g::SkinnedMesh* mesh = skinnedOf(figure);
  const int n = mesh->getVertexBuffer()->getVertexCount();
  ReferenceCountedPointer<m3g::VertexArray> bytes(new m3g::VertexArray(n, 3, m3g::kComponentByte));
  std::vector<signed char> values;
  for (int i = 0; i < 3 * n; ++i) values.push_back(static_cast<signed char>((i * 7) % 255 - 127));
  bytes->set(0, n, values.data());
  const float bias[3] = {0.5f, 1.0f, -0.25f};
  mesh->getVertexBuffer()->setPositions(bytes, 1.0f / 256, bias);
  gltf::Model out;
  ASSERT_TRUE(heroine::vessaTemplate(figure, "", &out, &error)) << error;
  ASSERT_EQ(out.positions.size(), size_t(3 * n));
  for (int i = 0; i < 3 * n; ++i) ASSERT_FLOAT_EQ(out.positions[size_t(i)], float(values[size_t(i)]) / 256 + bias[i % 3]) << i;
}

// Four heaviest of six, ties to the higher bone, a vertex with no weight wholly on the root.
TEST(VessaTemplate, KeepsFourInfluencesPerVertex) {
  auto figure = heroinefixture::heroineFigure();
  m3g::SkinnedMesh* mesh = skinnedOf(figure);
  const std::vector<m3g::Node*> bones = bonesOf(mesh);
  const gltf::Model want = heroinefixture::templateModel();
  // Vertices 0 to 2 lie on the pelvis' lowest ring, on the pelvis alone.
  for (size_t v = 0; v < 3; ++v) ASSERT_EQ(influences(want, v), (std::map<int, float>{{1, 1.0f}}));
  const int six[6] = {3, 5, 7, 9, 11, 13};
  for (int k = 0; k < 6; ++k) mesh->addTransform(bones[size_t(six[k])], 60000 - 10000 * k, 0, 1);
  mesh->addTransform(bones[4], 5000, 1, 1);
  mesh->addTransform(bones[20], 5000, 1, 1);
  mesh->addTransform(bones[1], -1000, 2, 1);  // cancels vertex 2's only weight

  gltf::Model got;
  std::string error;
  ASSERT_TRUE(heroine::vessaTemplate(figure, "", &got, &error)) << error;
  const std::vector<uint16_t> j0(got.joints.begin(), got.joints.begin() + 4), j1(got.joints.begin() + 4, got.joints.begin() + 8),
      j2(got.joints.begin() + 8, got.joints.begin() + 12);
  EXPECT_EQ(j0, (std::vector<uint16_t>{3, 5, 7, 9}));
  EXPECT_NEAR(got.weights[0], 60.0f / 180, 1e-6f);
  EXPECT_NEAR(got.weights[3], 30.0f / 180, 1e-6f);
  EXPECT_EQ(j1, (std::vector<uint16_t>{20, 4, 1, 0}));
  EXPECT_NEAR(got.weights[4], 5.0f / 11, 1e-6f);
  EXPECT_NEAR(got.weights[6], 1.0f / 11, 1e-6f);
  EXPECT_EQ(got.weights[7], 0.0f);
  EXPECT_EQ(j2, (std::vector<uint16_t>{0, 0, 0, 0}));
  EXPECT_EQ(std::vector<float>(got.weights.begin() + 8, got.weights.begin() + 12), (std::vector<float>{1, 0, 0, 0}));
}

// Without texture coordinates the coordinates are zeros and the part still carries the image;
// a submesh that ends in a broken triangle gives only its whole ones.
TEST(VessaTemplate, NoTexCoordsAndBrokenTriangles) {
  heroinefixture::FigureOptions options;
  options.texCoords = false;
  auto figure = heroinefixture::heroineFigure(options);
  m3g::SkinnedMesh* mesh = skinnedOf(figure);
  const int first = mesh->getIndexBuffer(0)->getIndexCount();
  midp::array<int> seven(7);
  for (int i = 0; i < 7; ++i) seven[i] = i;
  ReferenceCountedPointer<m3g::IndexBuffer> ragged(new m3g::IndexBuffer(m3g::kPrimitiveTriangles, 2, seven));
  ASSERT_EQ(ragged->getIndexCount(), 7);
  mesh->setIndexBuffer(1, ragged);

  gltf::Model got;
  std::string error;
  ASSERT_TRUE(heroine::vessaTemplate(figure, heroinefixture::png(), &got, &error)) << error;
  EXPECT_EQ(got.uvs, std::vector<float>(got.positions.size() / 3 * 2, 0.0f));
  ASSERT_EQ(got.indices.size(), size_t(first) + 6);
  EXPECT_EQ(std::vector<uint32_t>(got.indices.end() - 6, got.indices.end()), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
  ASSERT_EQ(got.parts.size(), 1u);
  EXPECT_EQ(got.parts[0].count, got.indices.size());
  EXPECT_EQ(got.parts[0].image, heroinefixture::png());
}

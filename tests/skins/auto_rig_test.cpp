// Fitting scenes onto the heroine: the stand-in template re-exported under other bone names, with
// extra bones, without a skeleton, turned and lying down, at the vertex limit, as a VRM humanoid;
// the weight transfer's grid search; the textures of fitted models.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gfx/png/Png.h"
#include "platform/skins/AutoRig.h"
#include "platform/skins/Gltf.h"
#include "platform/skins/StopPoint.h"
#include "support/files/Files.h"
#include "support/heroine/HeroineFixtures.h"
#include "support/child/Start.h"

namespace autorig = port::platform::autorig;
namespace gltf = port::platform::gltf;
using autorig::V3;

namespace {

constexpr int kParents[25] = {-1, 0, 1, 2, 3, 4, 1, 6, 7, 8, 9, 9, 9, 7, 13, 14, 15, 7, 17, 18, 19, 1, 21, 22, 23};
const std::vector<std::string>& kMixamo = heroinefixture::mixamoNames();

using Mat = std::array<float, 9>;  // rows
const Mat kIdentity{1, 0, 0, 0, 1, 0, 0, 0, 1};
Mat aboutY(float degrees) {
  const float a = degrees * 3.14159265f / 180, c = std::cos(a), s = std::sin(a);
  return {c, 0, s, 0, 1, 0, -s, 0, c};
}
Mat aboutX(float degrees) {
  const float a = degrees * 3.14159265f / 180, c = std::cos(a), s = std::sin(a);
  return {1, 0, 0, 0, c, -s, 0, s, c};
}
V3 mul(const Mat& m, V3 v) {
  return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z, m[6] * v.x + m[7] * v.y + m[8] * v.z};
}
// Column-major rigid transform: rotation m, then translation t.
std::array<float, 16> rigid(const Mat& m, V3 t) {
  return {m[0], m[3], m[6], 0, m[1], m[4], m[7], 0, m[2], m[5], m[8], 0, t.x, t.y, t.z, 1};
}

struct SceneOptions {
  std::vector<std::string> names = kMixamo;
  Mat turn = kIdentity;
  float scale = 1.0f;
  bool skinned = true;
  bool bones = true;          // without, the scene is one plain mesh
  bool extras = false;        // a finger bone under hand_l and a hair bone under head, with weight
  int paddingVertices = 0;    // copies of vertex 0 in a second primitive
  bool vrm = false;           // VRM humanoid table, nondescript node names
  std::string image = heroinefixture::png();
  std::array<float, 4> color{1, 1, 1, 1};
};

// The stand-in heroine as an imported scene: bones as nodes, a skin over them, one mesh.
gltf::Scene sceneOf(const SceneOptions& options) {
  const gltf::Model t = heroinefixture::templateModel();
  const auto& joints = heroinefixture::joints();
  gltf::Scene scene;
  auto world = [&](V3 at) { return rigid(options.turn, mul(options.turn, at * options.scale)); };
  gltf::Skin skin;
  if (options.bones) {
    for (int b = 0; b < 25; ++b) {
      gltf::Node n;
      n.name = options.vrm ? "Bone." + std::to_string(b) : options.names[size_t(b)];
      n.parent = kParents[b];
      const V3 j{joints[size_t(b)][0], joints[size_t(b)][1], joints[size_t(b)][2]};
      n.world = world(j);
      scene.nodes.push_back(n);
    }
    if (options.extras) {
      gltf::Node finger;
      finger.name = "mixamorig:LeftHandIndex1";
      finger.parent = 16;
      finger.world = world({0.8f, joints[16][1], joints[16][2]});
      scene.nodes.push_back(finger);
      gltf::Node hair;
      hair.name = "hair_01";
      hair.parent = 9;
      hair.world = world({0, joints[9][1] + 0.1f, joints[9][2]});
      scene.nodes.push_back(hair);
    }
    for (size_t b = 0; b < scene.nodes.size(); ++b) {
      skin.joints.push_back(int32_t(b));
      // The inverse of a rigid world: the transposed turn, then minus the bind position.
      const auto& w = scene.nodes[b].world;
      const Mat back{w[0], w[1], w[2], w[4], w[5], w[6], w[8], w[9], w[10]};
      const V3 at = mul(back, {w[12], w[13], w[14]});
      const auto inverse = rigid(back, {-at.x, -at.y, -at.z});
      skin.inverseBind.insert(skin.inverseBind.end(), inverse.begin(), inverse.end());
    }
    scene.skins.push_back(skin);
  }
  if (options.vrm) {
    const char* human[25] = {nullptr,        "hips",          "leftUpperLeg", "leftLowerLeg", "leftFoot",
                             "leftToes",     "spine",         "chest",        "neck",         "head",
                             "leftEye",      "rightEye",      nullptr,        "leftShoulder", "leftUpperArm",
                             "leftLowerArm", "leftHand",      "rightShoulder", "rightUpperArm", "rightLowerArm",
                             "rightHand",    "rightUpperLeg", "rightLowerLeg", "rightFoot",    "rightToes"};
    for (int b = 0; b < 25; ++b)
      if (human[b]) scene.humanBones[human[b]] = b;
  }
  gltf::Node body;
  body.name = "Body";
  body.world = rigid(kIdentity, {0, 0, 0});  // the vertices below are already turned
  body.mesh = 0;
  body.skin = options.bones && options.skinned ? 0 : -1;
  scene.nodes.push_back(body);

  gltf::Mesh mesh;
  gltf::Primitive p;
  const size_t n = t.positions.size() / 3;
  for (size_t i = 0; i < n; ++i) {
    const V3 v = mul(options.turn, V3{t.positions[i * 3], t.positions[i * 3 + 1], t.positions[i * 3 + 2]} * options.scale);
    p.positions.insert(p.positions.end(), {v.x, v.y, v.z});
    for (size_t k = 0; k < 8; ++k) {
      uint16_t joint = k < 4 ? t.joints[i * 4 + k] : 0;
      const float w = k < 4 ? t.weights[i * 4 + k] : 0.0f;
      // The tip of the left hand rides the finger bone, the top of the head the hair bone.
      if (options.extras && k == 0 && joint == 16 && t.positions[i * 3] > 0.8f) joint = 25;
      if (options.extras && k == 0 && joint == 9 && t.positions[i * 3 + 1] > joints[9][1] + 0.1f) joint = 26;
      p.joints.push_back(joint);
      p.weights.push_back(w);
    }
  }
  p.uvs = t.uvs;
  p.indices.assign(t.indices.begin(), t.indices.end());
  p.material = 0;
  p.vertexKey = "0";
  mesh.primitives.push_back(p);
  if (options.paddingVertices) {
    gltf::Primitive pad;
    for (int i = 0; i < options.paddingVertices; ++i) {
      pad.positions.insert(pad.positions.end(), p.positions.begin(), p.positions.begin() + 3);
      pad.uvs.insert(pad.uvs.end(), {0, 0});
      pad.joints.insert(pad.joints.end(), p.joints.begin(), p.joints.begin() + 8);
      pad.weights.insert(pad.weights.end(), p.weights.begin(), p.weights.begin() + 8);
    }
    pad.indices = {0, 1, 2};
    pad.material = 0;
    pad.vertexKey = "1";
    mesh.primitives.push_back(pad);
  }
  scene.meshes.push_back(mesh);
  gltf::Material m;
  m.image = 0;
  m.color = options.color;
  scene.materials.push_back(m);
  scene.images.push_back({options.image, "image/png"});
  return scene;
}

float meanDistance(const gltf::Model& a, const gltf::Model& b, size_t count) {
  double sum = 0;
  for (size_t i = 0; i < count; ++i) {
    const float dx = a.positions[i * 3] - b.positions[i * 3], dy = a.positions[i * 3 + 1] - b.positions[i * 3 + 1],
                dz = a.positions[i * 3 + 2] - b.positions[i * 3 + 2];
    sum += std::sqrt(dx * dx + dy * dy + dz * dz);
  }
  return float(sum / double(count));
}

// What every fitted skin must be: the template's bones, four weights summing to 1 on them, a
// PNG per part, and a file that reads back and passes the Khronos validator.
void expectSkin(const gltf::Model& m, const gltf::Model& tmpl, const std::string& path) {
  ASSERT_EQ(m.bones.size(), tmpl.bones.size());
  for (size_t b = 0; b < m.bones.size(); ++b) EXPECT_EQ(m.bones[b].name, tmpl.bones[b].name);
  EXPECT_EQ(m.inverseBind, tmpl.inverseBind);
  const size_t n = m.positions.size() / 3;
  ASSERT_EQ(m.joints.size(), n * 4);
  ASSERT_EQ(m.uvs.size(), n * 2);
  for (size_t v = 0; v < n; ++v) {
    float sum = 0;
    for (size_t k = 0; k < 4; ++k) {
      EXPECT_LT(m.joints[v * 4 + k], 25);
      sum += m.weights[v * 4 + k];
      if (k) {
        EXPECT_LE(m.weights[v * 4 + k], m.weights[v * 4 + k - 1]);
      }
    }
    ASSERT_NEAR(sum, 1.0f, 1e-4f) << v;
  }
  for (const gltf::Part& p : m.parts) {
    EXPECT_EQ(p.mime, "image/png");
    port::gfx::Image image;
    EXPECT_TRUE(port::gfx::decodePNG(reinterpret_cast<const unsigned char*>(p.image.data()), p.image.size(), image, false));
  }
  std::string error;
  ASSERT_TRUE(gltf::write(path, m, &error)) << error;
  gltf::Model back;
  ASSERT_TRUE(gltf::read(path, &back, &error)) << error;
  EXPECT_EQ(back.positions.size(), m.positions.size());
  const std::string command = std::string("'") + GLTF_NODE + "' '" + GLTF_VALIDATE_SCRIPT + "' '" + GLTF_VALIDATOR +
                              "' '" + path + "' 2>&1";
  FILE* pipe = testsupport::openCommand(command.c_str());
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buf[4096];
  for (size_t k; (k = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, k);
  EXPECT_EQ(testsupport::closeCommand(pipe), 0) << out;
  EXPECT_EQ(out.compare(0, 9, "errors 0 "), 0) << out;
}

const std::vector<std::string> kAllRequired = {"pelvis", "head",   "upperarm_l", "forearm_l", "upperarm_r",
                                               "forearm_r", "thigh_l", "calf_l",     "thigh_r",   "calf_r"};

TEST(Fit, SkeletonsAndShapesEndInHerPose) {
  testsupport::TempDir dir;
  const gltf::Model tmpl = heroinefixture::templateModel();
  const size_t n = tmpl.positions.size() / 3;
  struct Case {
    const char* name;
    SceneOptions options;
    bool skeleton;
    bool turned;
    std::vector<std::string> missing;
    std::string rig;
    float tolerance;  // mean distance from the template's own vertices
  };
  SceneOptions plain;
  SceneOptions bigTurned;
  bigTurned.turn = aboutY(90);
  bigTurned.scale = 2.5f;
  SceneOptions back;
  back.turn = aboutY(180);
  SceneOptions lying;
  lying.turn = aboutX(-90);
  SceneOptions shape;
  shape.bones = false;
  SceneOptions shapeBack = shape;
  shapeBack.turn = aboutY(180);
  SceneOptions shapeSide = shape;
  shapeSide.turn = aboutY(90);
  SceneOptions vrm;
  vrm.vrm = true;
  SceneOptions crossed;
  crossed.names = kMixamo;
  for (auto [l, r] : std::vector<std::pair<int, int>>{{2, 21}, {3, 22}, {4, 23}, {5, 24}})
    std::swap(crossed.names[size_t(l)], crossed.names[size_t(r)]);
  const Case cases[] = {
      {"mixamo", plain, true, false, {}, "Mixamo", 1e-4f},
      {"quarter turned and larger", bigTurned, true, true, {}, "Mixamo", 1e-4f},
      {"half turned", back, true, true, {}, "Mixamo", 1e-4f},
      {"lying on its back", lying, true, true, {}, "Mixamo", 1e-4f},
      {"vrm", vrm, true, false, {}, "VRM", 1e-4f},
      {"shape", shape, false, false, kAllRequired, "", 0.04f},
      {"shape facing back", shapeBack, false, true, kAllRequired, "", 0.04f},
      {"shape sideways", shapeSide, false, true, kAllRequired, "", 0.04f},
      {"legs labelled opposite", crossed, false, false, {"?"}, "Mixamo", 0.04f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    autorig::Report report;
    gltf::Model out;
    std::string error;
    ASSERT_TRUE(autorig::fit(sceneOf(c.options), tmpl, &out, &report, &error)) << error;
    EXPECT_EQ(report.skeleton, c.skeleton);
    EXPECT_EQ(report.turned, c.turned);
    EXPECT_EQ(report.missing, c.missing);
    EXPECT_EQ(report.rig, c.rig);
    EXPECT_EQ(report.partCount, 1);
    EXPECT_FALSE(report.downscaled);
    if (c.skeleton) {
      EXPECT_EQ(report.unboned, 0);
    } else {
      EXPECT_EQ(report.matched + report.merged + report.unboned, 0);
    }
    ASSERT_EQ(out.positions.size(), tmpl.positions.size());
    EXPECT_LT(meanDistance(out, tmpl, n), c.tolerance);
    expectSkin(out, tmpl, dir.path() + "/fit.glb");
  }
}

TEST(Fit, ExtraBonesMergeIntoTheirMappedAncestors) {
  SceneOptions options;
  options.extras = true;
  const gltf::Model tmpl = heroinefixture::templateModel();
  autorig::Report report;
  gltf::Model out;
  std::string error;
  ASSERT_TRUE(autorig::fit(sceneOf(options), tmpl, &out, &report, &error)) << error;
  EXPECT_TRUE(report.skeleton);
  EXPECT_EQ(report.merged, 2);
  EXPECT_EQ(report.unboned, 0);
  // Finger tips and hair weigh on the hand and the head.
  const size_t n = out.positions.size() / 3;
  for (size_t v = 0; v < n; ++v) {
    if (tmpl.positions[v * 3] > 0.8f && tmpl.joints[v * 4] == 16) {
      EXPECT_EQ(out.joints[v * 4], 16) << v;
    }
  }
  SceneOptions plain;
  autorig::Report plainReport;
  ASSERT_TRUE(autorig::fit(sceneOf(plain), tmpl, &out, &plainReport, &error)) << error;
  EXPECT_EQ(plainReport.merged, 0);
  EXPECT_EQ(report.matched, plainReport.matched);
}

TEST(Fit, VertexLimit) {
  const gltf::Model tmpl = heroinefixture::templateModel();
  const int n = int(tmpl.positions.size() / 3);
  for (int total : {65535, 65536}) {
    SCOPED_TRACE(total);
    SceneOptions options;
    options.paddingVertices = total - n;
    autorig::Report report;
    gltf::Model out;
    std::string error;
    const bool ok = autorig::fit(sceneOf(options), tmpl, &out, &report, &error);
    if (total == 65535) {
      ASSERT_TRUE(ok) << error;
      EXPECT_EQ(out.positions.size(), size_t(total) * 3);
      EXPECT_EQ(report.partCount, 1);
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(error, "more than 65535 vertices (65536): simplify the model (Decimate in Blender)");
      EXPECT_TRUE(out.positions.empty());
    }
  }
}

// A cancel is taken inside the long steps, not only between them: at the largest model the fitting
// takes, a shape rigged vertex by vertex, the work passes a stop point at least once a vertex, and
// a cancel ends the fitting at the point where it was asked, the output untouched.
TEST(Fit, CancelEndsALongStepAtItsNextStopPoint) {
  namespace skins = port::platform::skins;
  const gltf::Model tmpl = heroinefixture::templateModel();
  SceneOptions options;
  options.bones = false;  // placed by its shape, weighted from her nearest surface
  options.paddingVertices = 65535 - int(tmpl.positions.size() / 3);
  const gltf::Scene scene = sceneOf(options);
  size_t points = 0;
  {
    const skins::StopScope counting(nullptr, [&points] { ++points; });
    autorig::Progress progress;
    autorig::Report report;
    gltf::Model out;
    std::string error;
    ASSERT_TRUE(autorig::fit(scene, tmpl, &out, &report, &error, &progress)) << error;
  }
  EXPECT_GE(points, size_t(65535));
  for (const size_t at : {size_t(1), points / 4, points / 2, points - points / 8}) {
    SCOPED_TRACE(at);
    autorig::Progress progress;
    size_t passed = 0;
    const skins::StopScope cancelling(nullptr, [&] {
      if (++passed == at) progress.cancel.store(true);
    });
    autorig::Report report;
    gltf::Model out;
    std::string error;
    EXPECT_FALSE(autorig::fit(scene, tmpl, &out, &report, &error, &progress));
    EXPECT_EQ(error, "the fitting was cancelled");
    EXPECT_EQ(passed, at) << "points passed after the cancel";
    EXPECT_TRUE(out.positions.empty());
    EXPECT_LT(progress.permille.load(), 1000);
  }
}

TEST(Fit, FailuresLeaveTheOutputAlone) {
  const gltf::Model tmpl = heroinefixture::templateModel();
  gltf::Model noBone = tmpl;
  noBone.bones[7].name = "chest2";
  gltf::Model singular = tmpl;
  std::fill(singular.inverseBind.begin() + 16 * 3, singular.inverseBind.begin() + 16 * 4, 0.0f);
  gltf::Model noSole = tmpl;
  for (size_t i = 0; i < noSole.positions.size(); i += 3)
    if (noSole.positions[i + 1] < 0.03f) noSole.positions[i + 1] = 0.03f;
  gltf::Model shortBinds = tmpl;
  shortBinds.inverseBind.resize(16 * 24);

  SceneOptions lyingShape;
  lyingShape.bones = false;
  lyingShape.turn = aboutX(-90);
  gltf::Scene empty;
  gltf::Scene flat = sceneOf(SceneOptions{});
  for (size_t i = 1; i < flat.meshes[0].primitives[0].positions.size(); i += 3) flat.meshes[0].primitives[0].positions[i] = 0;
  for (auto& node : flat.nodes) node.world = rigid(kIdentity, {0, 0, 0});
  flat.skins[0].inverseBind.assign(flat.skins[0].inverseBind.size() / 16 * 16, 0);
  for (size_t j = 0; j < flat.skins[0].joints.size(); ++j)
    for (int d = 0; d < 4; ++d) flat.skins[0].inverseBind[j * 16 + size_t(d) * 5] = 1;
  // Vertices that no bone moves, all hung far above the skeleton's head.
  gltf::Scene headDown = sceneOf(SceneOptions{});
  for (float& w : headDown.meshes[0].primitives[0].weights) w = 0;
  headDown.nodes.back().world[13] = 3.0f;

  struct Case {
    const char* name;
    gltf::Scene scene;
    const gltf::Model* tmpl;
    std::string message;
  };
  const Case cases[] = {
      {"template without chest", sceneOf(SceneOptions{}), &noBone, "the Vessa template is wrong (no bone chest)"},
      {"template with too few binds", sceneOf(SceneOptions{}), &shortBinds, "the Vessa template is wrong (no bone toe_r)"},
      {"singular bind", sceneOf(SceneOptions{}), &singular, "the Vessa template is wrong"},
      {"template without a sole", sceneOf(SceneOptions{}), &noSole, "the Vessa template is wrong"},
      {"no mesh", empty, &tmpl, "the file has no triangle mesh"},
      {"flat", flat, &tmpl, "the model is flat"},
      {"lying without a skeleton", sceneOf(lyingShape), &tmpl,
       "the model is lying down: stand it upright (up is glTF +Y, +Z in Blender)"},
      {"head below the feet", headDown, &tmpl, "the head is below the feet"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gltf::Model out;
    out.positions = {1, 2, 3};
    autorig::Report report;
    std::string error;
    EXPECT_FALSE(autorig::fit(c.scene, *c.tmpl, &out, &report, &error));
    EXPECT_EQ(error, c.message);
    EXPECT_EQ(out.positions, (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(report.partCount, 0);
  }
  gltf::setRussian(true);
  gltf::Model out;
  autorig::Report report;
  std::string error;
  EXPECT_FALSE(autorig::fit(empty, tmpl, &out, &report, &error));
  EXPECT_EQ(error, "в файле нет сетки из треугольников");
  gltf::setRussian(false);
}

TEST(Fit, DebugLinesWithoutAFile) {
  testsupport::TempDir dir;
  const std::string cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  ::setenv("OSTREL_AUTORIG_DEBUG", "1", 1);
  testing::internal::CaptureStderr();
  autorig::Report report;
  gltf::Model out;
  std::string error;
  const bool ok = autorig::fit(sceneOf(SceneOptions{}), heroinefixture::templateModel(), &out, &report, &error);
  const std::string log = testing::internal::GetCapturedStderr();
  ::unsetenv("OSTREL_AUTORIG_DEBUG");
  EXPECT_TRUE(ok) << error;
  int lines = 0;
  for (char c : log) lines += c == '\n';
  EXPECT_EQ(lines, 26) << log;
  EXPECT_NE(log.find("autorig: pelvis     mixamorig:Hips"), std::string::npos) << log;
  EXPECT_NE(log.find("autorig: масштаб 1.0000, L (1.00 0.00 0.00) U (0.00 1.00 0.00)"), std::string::npos) << log;
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  EXPECT_FALSE(std::filesystem::exists("1"));

  const std::string dump = dir.path() + "/dump.txt";
  ::setenv("OSTREL_AUTORIG_DEBUG", dump.c_str(), 1);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(autorig::fit(sceneOf(SceneOptions{}), heroinefixture::templateModel(), &out, &report, &error));
  testing::internal::GetCapturedStderr();
  ::unsetenv("OSTREL_AUTORIG_DEBUG");
  std::ifstream in(dump);
  size_t rows = 0;
  for (std::string line; std::getline(in, line);) ++rows;
  EXPECT_EQ(rows, out.positions.size() / 3);
  std::filesystem::current_path(cwd);
}

TEST(Fit, RigNamesSharedVerticesPartsAndAHat) {
  const gltf::Model tmpl = heroinefixture::templateModel();
  const size_t n = tmpl.positions.size() / 3;
  // The tool behind a skeleton, by the names of nodes beside a shape-path body.
  const std::vector<std::pair<std::vector<std::string>, std::string>> rigs = {
      {{"spine_01"}, ""},
      {{"spine_01", "upperarm_l"}, "Unreal"},
      {{"DEF-spine"}, "Rigify"},
      {{"hand.L"}, "Blender"},
      {{".L"}, ""},
      {{"CC_Base_Hip"}, "Character Creator"},
      {{"J_Bip_C_Hips", "DEF-spine"}, "VRoid"},
      {{"mixamorig:Hips", "J_Bip_C_Hips"}, "Mixamo"},
  };
  SceneOptions shape;
  shape.bones = false;
  for (const auto& [names, rig] : rigs) {
    SCOPED_TRACE(rig);
    gltf::Scene scene = sceneOf(shape);
    for (const std::string& name : names) {
      gltf::Node extra;
      extra.name = name;
      extra.world = scene.nodes[0].world;
      scene.nodes.push_back(extra);
    }
    autorig::Report report;
    gltf::Model out;
    std::string error;
    ASSERT_TRUE(autorig::fit(scene, tmpl, &out, &report, &error)) << error;
    EXPECT_EQ(report.rig, rig);
    EXPECT_FALSE(report.skeleton);
  }

  // Two primitives over one set of vertices with two materials, a primitive whose material has
  // no whole triangle, and the mesh used by a second node.
  gltf::Scene split = sceneOf(shape);
  gltf::Primitive whole = split.meshes[0].primitives[0];
  gltf::Primitive first = whole, second = whole, stray = whole;
  const size_t half = whole.indices.size() / 6 * 3;
  first.indices.resize(half);
  second.indices.erase(second.indices.begin(), second.indices.begin() + long(half));
  second.material = 1;
  stray.indices = {0, 1};
  stray.material = 2;
  split.meshes[0].primitives = {first, second, stray};
  split.materials.resize(3);
  split.materials[1].color = {0, 0, 1, 1};
  split.materials[1].doubleSided = true;
  autorig::Report report;
  gltf::Model out;
  std::string error;
  ASSERT_TRUE(autorig::fit(split, tmpl, &out, &report, &error)) << error;
  EXPECT_EQ(out.positions.size(), n * 3) << "shared vertices count once";
  ASSERT_EQ(report.partCount, 2);
  EXPECT_EQ(out.parts[0].count, half);
  EXPECT_EQ(out.parts[1].first, half);
  EXPECT_TRUE(out.parts[1].doubleSided);
  EXPECT_FALSE(out.parts[0].doubleSided);
  split.nodes.push_back(split.nodes.back());
  ASSERT_TRUE(autorig::fit(split, tmpl, &out, &report, &error)) << error;
  EXPECT_EQ(out.positions.size(), n * 6) << "once per node";

  // A hat: a plain mesh under the head bone of a skeleton moves with the head.
  gltf::Scene hatted = sceneOf(SceneOptions{});
  gltf::Mesh hat;
  gltf::Primitive cap;
  cap.positions = {-0.05f, 0, 0, 0.05f, 0, 0, 0, 0.08f, 0};
  cap.uvs.assign(6, 0);
  cap.indices = {0, 1, 2};
  cap.vertexKey = "hat";
  hat.primitives.push_back(cap);
  hatted.meshes.push_back(hat);
  gltf::Node hatNode;
  hatNode.name = "Hat";
  hatNode.parent = 9;
  hatNode.mesh = int32_t(hatted.meshes.size() - 1);
  hatNode.world = hatted.nodes[9].world;
  hatNode.world[13] += 0.15f;
  hatted.nodes.push_back(hatNode);
  autorig::Report hatReport;
  ASSERT_TRUE(autorig::fit(hatted, tmpl, &out, &hatReport, &error)) << error;
  EXPECT_TRUE(hatReport.skeleton);
  EXPECT_EQ(hatReport.merged, 0) << "a node with a mesh is no merged bone";
  EXPECT_EQ(hatReport.partCount, 2);
  const size_t hatFirst = n;  // the hat's node comes after the body's
  for (size_t v = hatFirst; v < hatFirst + 3; ++v) {
    EXPECT_EQ(out.joints[v * 4], 9) << v;
    EXPECT_FLOAT_EQ(out.weights[v * 4], 1.0f);
  }
}

// A grid-search check on a tiny body: one or two triangles with known weights.
autorig::Vessa tinyVessa(std::vector<V3> verts, std::vector<uint32_t> idx, std::vector<std::pair<int, float>> infl) {
  autorig::Vessa v;
  v.verts = std::move(verts);
  v.idx = std::move(idx);
  v.infl = std::move(infl);
  return v;
}

std::array<autorig::Bone, 25> stillBones() {
  std::array<autorig::Bone, 25> bones{};
  return bones;  // from = to = 0, identity turns: her pose is the model's
}

TEST(WeightTransfer, NearestTriangleOfThePosedBody) {
  const auto bones = stillBones();
  using Pairs = std::vector<std::pair<int, float>>;
  // Triangle 0 (bones 3, 4, 5) and, a cell away and mirrored, triangle 1 (bones 6, 7, 8).
  const autorig::Vessa v = tinyVessa({{0, 0, 0}, {0.1f, 0, 0}, {0, 0.1f, 0}, {0, 0, 0.2f}, {0.1f, 0, 0.2f}, {0, 0.1f, 0.2f}},
                                     {0, 1, 2, 3, 4, 5},
                                     {{3, 1}, {0, 0}, {0, 0}, {0, 0}, {4, 0.5f}, {9, 0.5f}, {0, 0}, {0, 0},
                                      {5, 1}, {0, 0}, {0, 0}, {0, 0}, {6, 1}, {0, 0}, {0, 0}, {0, 0},
                                      {7, 1}, {0, 0}, {0, 0}, {0, 0}, {8, 1}, {0, 0}, {0, 0}, {0, 0}});
  const autorig::Transfer t = autorig::Transfer::build(v, bones.data(), {{0, 0, 0.1f}});
  EXPECT_EQ(t.cells.size(), size_t(t.dims[0]) * size_t(t.dims[1]) * size_t(t.dims[2]));
  struct Case {
    V3 p;
    Pairs want;
  };
  const Case cases[] = {
      {{0.1f, 0, 0}, {{4, 0.5f}, {9, 0.5f}}},            // on a corner: its pairs as they are
      {{0.05f, 0, -0.3f}, {{9, 0.25f}, {4, 0.25f}, {3, 0.5f}}},  // nearest an edge, beyond the body
      {{0.0f, 0.1f, 0.15f}, {{8, 1.0f}}},                // nearer the far triangle
      {{0.0f, 0.0f, 0.1f}, {{3, 1.0f}}},                 // both corners as near: the one met first wins
  };
  for (const Case& c : cases) {
    const Pairs got = t.lookup(c.p);
    ASSERT_EQ(got.size(), c.want.size()) << c.p.x << " " << c.p.y << " " << c.p.z;
    std::map<int, float> g(got.begin(), got.end()), w(c.want.begin(), c.want.end());
    for (const auto& [r, wt] : w) EXPECT_NEAR(g[r], wt, 1e-5f) << r;
  }
  // A body without triangles leaves everything on the pelvis.
  const autorig::Vessa none = tinyVessa({{0, 0, 0}}, {}, {{3, 1}, {0, 0}, {0, 0}, {0, 0}});
  const autorig::Transfer empty = autorig::Transfer::build(none, bones.data(), {{5, 5, 5}});
  EXPECT_EQ(empty.lookup({0, 0, 0}), (Pairs{{1, 1.0f}}));
}

TEST(WeightTransfer, GridHasAtMostTwoHundredCellsPerAxis) {
  const auto bones = stillBones();
  const autorig::Vessa v = tinyVessa({{0, 0, 0}, {0.1f, 0, 0}, {0, 0.1f, 0}}, {0, 1, 2},
                                     {{3, 1}, {0, 0}, {0, 0}, {0, 0}, {4, 1}, {0, 0}, {0, 0}, {0, 0},
                                      {5, 1}, {0, 0}, {0, 0}, {0, 0}});
  const autorig::Transfer t = autorig::Transfer::build(v, bones.data(), {{100, 0.05f, 0}});
  EXPECT_EQ(t.dims[0], 200);
  EXPECT_EQ(t.dims[1], 3);  // (0.1 + 0.02) / 0.06 + 1
  EXPECT_EQ(t.dims[2], 1);
  // Far points land in the border cell and still find the body.
  EXPECT_EQ(t.lookup({100, 0.05f, 0}).front().first, 4);
}

// A PNG of w × h, each pixel from f(x, y).
template <typename F>
std::string pngOf(int w, int h, F f) {
  std::vector<unsigned char> px(size_t(w) * size_t(h) * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::array<unsigned char, 4> c = f(x, y);
      std::copy(c.begin(), c.end(), px.begin() + (long(y) * w + x) * 4);
    }
  std::string out;
  port::gfx::encodePNG(w, h, px.data(), &out);
  return out;
}

port::gfx::Image decoded(const std::string& png) {
  port::gfx::Image image;
  EXPECT_TRUE(port::gfx::decodePNG(reinterpret_cast<const unsigned char*>(png.data()), png.size(), image, false));
  return image;
}

TEST(FitTextures, SizesColoursAndTheBudget) {
  auto solid = [](int w, int h) { return pngOf(w, h, [](int, int) { return std::array<unsigned char, 4>{10, 20, 30, 255}; }); };
  // A 2×2 block: two transparent pixels, two opaque; and a wholly transparent one.
  const std::string block = pngOf(2, 2, [](int x, int y) {
    return y == 0 ? std::array<unsigned char, 4>{200, 0, 0, 0} : std::array<unsigned char, 4>{0, 100, 0, uint8_t(x ? 255 : 51)};
  });
  const std::string clear = pngOf(4, 2, [](int x, int y) {
    return std::array<unsigned char, 4>{uint8_t(x * 10 + y * 2), 40, 7, 0};
  });
  // A PNG whose header claims 9000 × 4.
  std::string huge = solid(9, 4);
  huge[16] = 0, huge[17] = 0, huge[18] = char(0x23), huge[19] = char(0x28);
  struct Case {
    const char* name;
    std::string image;
    std::array<float, 4> color;
    int vertices;
    int wantW, wantH;
    bool downscaled;
    std::array<unsigned char, 4> firstPixel;  // {0,0,0,0}: not checked
  };
  const Case cases[] = {
      {"2048 square", solid(2048, 2048), {1, 1, 1, 1}, 100, 1024, 1024, true, {10, 20, 30, 255}},
      {"1000 square", solid(1000, 1000), {1, 1, 1, 1}, 100, 1000, 1000, false, {10, 20, 30, 255}},
      {"5 by 3", solid(5, 3), {1, 1, 1, 1}, 100, 5, 3, false, {10, 20, 30, 255}},
      {"2049 by 1", solid(2049, 1), {1, 1, 1, 1}, 100, 1024, 1, true, {10, 20, 30, 255}},
      {"red, no image", "", {1, 0, 0, 1}, 100, 4, 4, false, {255, 0, 0, 255}},
      {"tinted", solid(2, 2), {0.5f, 1, 1, 0.5f}, 100, 2, 2, false, {5, 20, 30, 128}},
      {"undecodable", "not a picture", {1, 1, 1, 1}, 100, 4, 4, false, {255, 255, 255, 255}},
      {"header above 8192", huge, {1, 1, 1, 1}, 100, 4, 4, false, {255, 255, 255, 255}},
      {"over the budget at every pass", solid(64, 64), {1, 1, 1, 1}, 160000, 64, 64, true, {10, 20, 30, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gltf::Scene scene;
    gltf::Material m;
    m.color = c.color;
    if (!c.image.empty()) {
      m.image = 0;
      scene.images.push_back({c.image, "image/png"});
    }
    scene.materials.push_back(m);
    std::vector<gltf::Part> parts(1);
    autorig::Report report;
    autorig::fitTextures(scene, {0}, {0}, size_t(c.vertices), &parts, &report);
    EXPECT_EQ(parts[0].mime, "image/png");
    const port::gfx::Image image = decoded(parts[0].image);
    EXPECT_EQ(image.width, c.wantW);
    EXPECT_EQ(image.height, c.wantH);
    EXPECT_EQ(report.downscaled, c.downscaled);
    ASSERT_GE(image.pixels.size(), 4u);
    EXPECT_EQ((std::array<unsigned char, 4>{image.pixels[0], image.pixels[1], image.pixels[2], image.pixels[3]}), c.firstPixel);
  }

  // Halving: colour weighted by alpha with integer sums, a fully transparent block averaged plainly.
  for (const auto& [name, png, want] :
       std::vector<std::tuple<const char*, std::string, std::array<unsigned char, 4>>>{
           {"mixed alpha", block, {0, 100, 0, 77}}, {"transparent", clear, {6, 40, 7, 0}}}) {
    SCOPED_TRACE(name);
    // Stacked on 2046 empty rows, the picture halves once in the first pass.
    const port::gfx::Image src = decoded(png);
    gltf::Scene scene;
    gltf::Material m;
    m.image = 0;
    scene.materials.push_back(m);
    std::vector<unsigned char> big(size_t(src.width) * 2048 * 4, 0);
    std::copy(src.pixels.begin(), src.pixels.end(), big.begin());
    std::string bigPng;
    port::gfx::encodePNG(src.width, 2048, big.data(), &bigPng);
    scene.images.push_back({bigPng, "image/png"});
    std::vector<gltf::Part> parts(1);
    autorig::Report report;
    autorig::fitTextures(scene, {0}, {0}, 10, &parts, &report);
    const port::gfx::Image out = decoded(parts[0].image);
    EXPECT_EQ(out.height, 1024);
    EXPECT_EQ(out.width, std::max(src.width / 2, 1));
    EXPECT_EQ((std::array<unsigned char, 4>{out.pixels[0], out.pixels[1], out.pixels[2], out.pixels[3]}), want);
  }

  // Parts without triangles get nothing; an invalid material is white.
  gltf::Scene scene;
  scene.materials.resize(1);
  scene.materials[0].color = {0, 0, 1, 1};
  std::vector<gltf::Part> parts(2);
  autorig::Report report;
  autorig::fitTextures(scene, {0, 5, -1}, {2, 0, 2}, 10, &parts, &report);
  EXPECT_EQ(decoded(parts[0].image).pixels[2], 255);
  EXPECT_EQ(decoded(parts[0].image).pixels[0], 0);
  EXPECT_EQ(decoded(parts[1].image).pixels[0], 255);
}

// Materials that show one image in one colour share one fitted picture, made once: 2,000 materials
// over one 2048² picture cost one decode and one PNG, and the written skin holds it once.
TEST(FitTextures, MaterialsOfOnePictureShareIt) {
  std::vector<unsigned char> rgba(size_t(2048) * 2048 * 4, 90);
  std::string png;
  ASSERT_TRUE(port::gfx::encodePNG(2048, 2048, rgba.data(), &png));
  gltf::Scene scene;
  scene.images.push_back({png, "image/png"});
  std::vector<int32_t> materials, triangles;
  for (int i = 0; i < 2000; ++i) {
    gltf::Material m;
    m.image = 0;
    m.color = i == 1999 ? std::array<float, 4>{1, 0.5f, 1, 1} : std::array<float, 4>{1, 1, 1, 1};
    scene.materials.push_back(m);
    materials.push_back(i);
    triangles.push_back(i);
  }
  std::vector<gltf::Part> parts(2000);
  autorig::Report report;
  autorig::fitTextures(scene, materials, triangles, 100, &parts, &report);
  EXPECT_TRUE(report.downscaled);
  for (size_t k = 1; k < 1999; ++k) ASSERT_EQ(parts[k].image.identity(), parts[0].image.identity()) << k;
  EXPECT_NE(parts[1999].image.identity(), parts[0].image.identity()) << "another colour is another picture";
  EXPECT_EQ(decoded(parts[0].image).width, 1024);
}

// A skin is also worn: sixteen colours over a 1024² picture would take 64 MiB worn at 1024, one
// more past it, so the first pass is refused for that and the pictures come at 512; sixteen stay.
TEST(FitTextures, PicturesStayWithinWhatWearingTakes) {
  std::vector<unsigned char> rgba(size_t(1024) * 1024 * 4, 255);
  std::string png;
  ASSERT_TRUE(port::gfx::encodePNG(1024, 1024, rgba.data(), &png));
  for (int colours : {16, 17}) {
    SCOPED_TRACE(colours);
    gltf::Scene scene;
    scene.images.push_back({png, "image/png"});
    std::vector<int32_t> materials, triangles;
    for (int i = 0; i < colours; ++i) {
      gltf::Material m;
      m.image = 0;
      m.color = {1, 1 - 0.01f * float(i), 1, 1};
      scene.materials.push_back(m);
      materials.push_back(i);
      triangles.push_back(i);
    }
    std::vector<gltf::Part> parts(static_cast<size_t>(colours));
    autorig::Report report;
    autorig::fitTextures(scene, materials, triangles, 100, &parts, &report);
    EXPECT_EQ(report.downscaled, colours == 17);
    EXPECT_EQ(decoded(parts[0].image).width, colours == 17 ? 512 : 1024);
  }
}

TEST(FitTextures, JpegBecomesPng) {
  // A small baseline JPEG: made with the system's cjpeg when it is there.
  testsupport::TempDir dir;
  const std::string ppm = dir.path() + "/a.ppm", jpg = dir.path() + "/a.jpg";
  {
    std::ofstream out(ppm, std::ios::binary);
    out << "P6 8 8 255\n";
    for (int i = 0; i < 64; ++i) out << char(200) << char(100) << char(50);
  }
  if (testsupport::runCommand(("cjpeg -quality 95 '" + ppm + "' > '" + jpg + "' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "no cjpeg";
  gltf::Scene scene;
  gltf::Material m;
  m.image = 0;
  scene.materials.push_back(m);
  scene.images.push_back({testsupport::readFile(jpg), "image/jpeg"});
  std::vector<gltf::Part> parts(1);
  autorig::Report report;
  autorig::fitTextures(scene, {0}, {0}, 10, &parts, &report);
  EXPECT_EQ(parts[0].mime, "image/png");
  const port::gfx::Image image = decoded(parts[0].image);
  EXPECT_EQ(image.width, 8);
  EXPECT_NEAR(image.pixels[0], 200, 6);
  EXPECT_NEAR(image.pixels[1], 100, 6);
}

}  // namespace

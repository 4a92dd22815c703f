// The rigging code on outside models: the first byte chooses what the rest is. 0: a glTF or GLB
// file whose skeleton is mapped onto the heroine's bones; 1: little-endian floats, three a point
// and the points in threes a triangle, sampled, scanned for the crotch and searched for joints;
// 2: one bone name; 3: a glTF or GLB file fitted onto a small template. The clouds are kept small: every scan is a set of linear passes. Every walk must end, every answer stay in range.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/skins/AutoRig.h"
#include "platform/skins/Gltf.h"

namespace autorig = port::platform::autorig;
namespace gltf = port::platform::gltf;

namespace {

// The template's joints in its frame, rounded: what the rigging code knows of the heroine.
autorig::Vessa heroine() {
  autorig::Vessa v;
  const float joints[25][3] = {{0, 0, 0},      {0, .95f, 0},    {.09f, .9f, 0},  {.09f, .5f, 0},  {.09f, .08f, 0},
                               {.09f, .02f, .13f}, {0, 1.05f, 0}, {0, 1.25f, 0},   {0, 1.45f, 0},  {0, 1.55f, 0},
                               {.035f, 1.62f, .08f}, {-.035f, 1.62f, .08f}, {0, 1.75f, 0}, {.03f, 1.42f, 0}, {.17f, 1.42f, 0},
                               {.45f, 1.42f, 0}, {.7f, 1.42f, 0}, {-.03f, 1.42f, 0}, {-.17f, 1.42f, 0}, {-.45f, 1.42f, 0},
                               {-.7f, 1.42f, 0}, {-.09f, .9f, 0}, {-.09f, .5f, 0}, {-.09f, .08f, 0}, {-.09f, .02f, .13f}};
  for (int r = 0; r < 25; ++r) v.joint[size_t(r)] = {joints[r][0], joints[r][1], joints[r][2]};
  v.height = 1.75f;
  v.crotch = 0.85f;
  v.footMinZ = -0.05f;
  v.footMaxZ = 0.21f;
  v.reach = 0.18f;
  return v;
}

// The template's bones at the joints above, with one sole triangle and a head vertex, every weight
// on the pelvis: enough for fitting to measure.
gltf::Model smallTemplate() {
  static const char* const names[25] = {"root", "pelvis", "thigh_l", "calf_l", "foot_l", "toe_l", "spine",
                                        "chest", "neck", "head", "eye_l", "eye_r", "head_top", "clavicle_l",
                                        "upperarm_l", "forearm_l", "hand_l", "clavicle_r", "upperarm_r",
                                        "forearm_r", "hand_r", "thigh_r", "calf_r", "foot_r", "toe_r"};
  const autorig::Vessa v = heroine();
  gltf::Model m;
  for (int b = 0; b < 25; ++b) {
    gltf::Bone bone;
    bone.name = names[b];
    m.bones.push_back(bone);
    const autorig::V3 j = v.joint[size_t(b)];
    const float inverse[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -j.x, -j.y, -j.z, 1};
    m.inverseBind.insert(m.inverseBind.end(), inverse, inverse + 16);
  }
  m.positions = {0.1f, 0, -0.05f, 0.1f, 0, 0.2f, 0.05f, 0, 0, 0, 1.75f, 0};
  m.uvs.assign(8, 0);
  m.joints = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  m.weights = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  m.indices = {0, 1, 2, 0, 2, 3};
  return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  if (size == 0) return 0;
  const std::string rest(reinterpret_cast<char const*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0: {
      gltf::Scene scene;
      std::string error;
      if (!gltf::readSceneData(rest, "/nonexistent-skin-rig-fuzz/", &scene, &error)) return 0;
      autorig::Mapping m;
      autorig::mapBones(scene, &m);
      if (m.roleOfNode.size() != scene.nodes.size()) std::abort();
      for (int32_t role : m.roleOfNode)
        if (role < -1 || role >= autorig::kRoles) std::abort();
      for (int32_t node : m.nodeOfRole)
        if (node < -1 || node >= int32_t(scene.nodes.size())) std::abort();
      break;
    }
    case 1: {
      std::vector<autorig::V3> points;
      for (size_t at = 0; at + 12 <= rest.size() && points.size() < 64; at += 12) {
        autorig::V3 p;
        std::memcpy(&p, rest.data() + at, 12);
        points.push_back(p);
      }
      std::vector<uint32_t> triangles;
      for (uint32_t i = 0; i < points.size(); ++i) triangles.push_back(i);
      const std::vector<autorig::V3> cloud = autorig::surface(points, triangles, 0.05f);
      if (cloud.size() < points.size()) std::abort();
      (void)autorig::crotchHeight(cloud, 0.2f, 1.7f);
      const autorig::Vessa v = heroine();
      autorig::V3 joints[25];
      std::string error;
      if (autorig::shapeJoints(cloud, v, joints, &error)) {
        autorig::Bone bones[25];
        autorig::boneTransforms(v, joints, bones);
      } else if (error.empty()) {
        std::abort();
      }
      break;
    }
    case 2: {
      const int32_t role = autorig::classify(rest);
      if (role < -1 || role >= autorig::kRoles) std::abort();
      break;
    }
    default: {
      gltf::Scene scene;
      std::string error;
      if (!gltf::readSceneData(rest, "/nonexistent-skin-rig-fuzz/", &scene, &error)) return 0;
      static const gltf::Model tmpl = smallTemplate();
      gltf::Model out;
      autorig::Report report;
      if (autorig::fit(scene, tmpl, &out, &report, &error)) {
        const size_t n = out.positions.size() / 3;
        if (n > 65535 || out.joints.size() != 4 * n || out.bones.size() != 25) std::abort();
        for (uint16_t j : out.joints)
          if (j >= 25) std::abort();
        for (uint32_t i : out.indices)
          if (i >= n) std::abort();
      } else if (error.empty()) {
        std::abort();
      }
    }
  }
  return 0;
}

#pragma once
// The rigging code's tools: which node of an imported skeleton stands for which heroine bone,
// and, from the shape alone, where a model's joints are and how each body part moves onto hers.
// A role is a heroine bone index (0..24).
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/skins/Gltf.h"

namespace port::platform::autorig {

constexpr int kRoles = 25;

// The role each scene node stands for (-1 none) and the one node chosen per role (-1 none).
struct Mapping {
  std::vector<int32_t> roleOfNode;
  std::array<int32_t, kRoles> nodeOfRole{};
};

// The role a bone name stands for, -1 for none.
int32_t classify(const std::string& name);
// Fills out (replacing it) from the scene's VRM humanoid table, else from its bone names, then
// repairs pelvis, chest, spine and neck from the tree.
void mapBones(const gltf::Scene& scene, Mapping* out);

struct V3 {
  float x = 0, y = 0, z = 0;
};

// Row by row, applied to column vectors.
struct M3 {
  std::array<float, 9> m{1, 0, 0, 0, 1, 0, 0, 0, 1};
};

// What the rigging code knows of the template, in its frame (y up, feet at 0, left at +x).
struct Vessa {
  std::array<int32_t, kRoles> bone{};
  std::array<V3, kRoles> joint{};
  std::vector<V3> verts;
  std::vector<std::pair<int, float>> infl;  // 4 per vertex
  std::vector<uint32_t> idx;
  float height = 0;
  float footMinZ = 0;
  float footMaxZ = 0;
  float crotch = 0;
  float reach = 0;
};

// The motion of one role from the model onto the heroine: p goes to to + fwd·(p − from).
struct Bone {
  V3 from;
  V3 to;
  M3 fwd;
  M3 back;
};

// The points followed by points spread over the triangles at about spacing apart, up to a cap
// of 600 000 points.
std::vector<V3> surface(const std::vector<V3>& points, const std::vector<uint32_t>& triangles, float spacing);
// The highest height at which the legs are still apart, or -1.
float crotchHeight(const std::vector<V3>& points, float halfWidth, float height);
// The 25 joints of a model in a T or A pose, from its points. False with the message in error,
// joints untouched.
bool shapeJoints(const std::vector<V3>& points, const Vessa& vessa, V3* joints, std::string* error);
// The shortest turn taking from's direction onto to's.
M3 rotation(V3 from, V3 to);
// Per role, the motion from the model's 25 joints onto the heroine's.
void boneTransforms(const Vessa& vessa, const V3* joints, Bone* bones);

struct Transfer {
  // The four heaviest influences (above 0.001), heaviest first, normalised; the pelvis alone
  // when there are none.
  static std::vector<std::pair<int, float>> top4(const std::map<int, float>& weights);
};

}  // namespace port::platform::autorig

#pragma once
// The rigging code's tools: which node of an imported skeleton stands for which heroine bone,
// and, from the shape alone, where a model's joints are and how each body part moves onto hers.
// A role is a heroine bone index (0..24).
#include <array>
#include <atomic>
#include <cmath>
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

inline V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 operator*(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline float length(V3 a) { return std::sqrt(dot(a, a)); }
// The unit vector along a; zero for a vector too short to have a direction.
inline V3 normalised(V3 a) {
  const float l = length(a);
  return l > 1e-12f ? a * (1.0f / l) : V3{};
}
inline V3 apply(const M3& m, V3 v) {
  return {m.m[0] * v.x + m.m[1] * v.y + m.m[2] * v.z, m.m[3] * v.x + m.m[4] * v.y + m.m[5] * v.z,
          m.m[6] * v.x + m.m[7] * v.y + m.m[8] * v.z};
}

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

// Vessa's body posed like the model, with a uniform grid over its triangles, for borrowing the
// weights of the nearest point of her body.
struct Transfer {
  const Vessa& vessa;
  std::vector<V3> posed;
  V3 corner;
  std::array<int32_t, 3> dims{1, 1, 1};
  std::vector<std::vector<uint32_t>> cells;  // (z × dims y + y) × dims x + x; triangles ascending

  static constexpr float kCell = 0.06f;

  // Poses vessa with the rig bones and builds the grid over her triangles and the model points.
  static Transfer build(const Vessa& vessa, const Bone* bones, const std::vector<V3>& modelPoints);
  // Up to four (role, weight) pairs, strongest first, summing to 1: her weights at p.
  std::vector<std::pair<int, float>> lookup(V3 p) const;

  // The four heaviest influences (above 0.001), heaviest first, normalised; the pelvis alone
  // when there are none.
  static std::vector<std::pair<int, float>> top4(const std::map<int, float>& weights);
};

// What fitting did, for the player to see.
struct Report {
  bool skeleton = false;
  std::string rig;
  std::vector<std::string> missing;
  int32_t matched = 0;
  int32_t merged = 0;
  int32_t unboned = 0;
  bool turned = false;
  bool downscaled = false;
  int32_t partCount = 0;
};

// The average of the points with |y − y0| < halfY that accept takes; false, result untouched,
// when there is none.
template <typename Accept>
bool slab(const std::vector<V3>& points, float y0, float halfY, Accept accept, V3* result) {
  double x = 0, y = 0, z = 0;
  size_t n = 0;
  for (const V3& p : points) {
    if (!(std::fabs(p.y - y0) < halfY) || !accept(p)) continue;
    x += p.x, y += p.y, z += p.z;
    ++n;
  }
  if (!n) return false;
  *result = {float(x / double(n)), float(y / double(n)), float(z / double(n))};
  return true;
}

// How far a fitting running on another thread has come (thousandths), and the request to stop it.
struct Progress {
  std::atomic<int32_t> permille{0};
  std::atomic<bool> cancel{false};
  bool cancelled() const { return cancel.load(std::memory_order_relaxed); }
  void reach(int32_t value) { permille.store(value, std::memory_order_relaxed); }
};

// Binds any scene to the heroine's skeleton: out gets the template's bones and inverse binds,
// vertices in her bind pose at her size, four template-bone weights per vertex and one PNG per
// part. False with the message in error, out untouched; also when progress (optional) is
// cancelled, which it checks between steps and between pictures.
bool fit(const gltf::Scene& source, const gltf::Model& tmpl, gltf::Model* out, Report* report, std::string* error,
         Progress* progress = nullptr);

// One PNG per part that a triangle uses (partMaterials order), tinted by its material and halved
// until the skin fits the size budget; sets report->downscaled. progress, when given, goes from
// its value to `upTo` over the pictures; a cancel ends it early with the parts unfinished. The
// distinct pictures are weighed by their headers before any is decoded (false with the message in
// error when together they pass a worn model's), then decoded one at a time and let go.
bool fitTextures(const gltf::Scene& scene, const std::vector<int32_t>& partMaterials,
                 const std::vector<int32_t>& triangleParts, size_t vertexCount,
                 std::vector<gltf::Part>* parts, Report* report, Progress* progress = nullptr,
                 int32_t upTo = 0, std::string* error = nullptr);

}  // namespace port::platform::autorig

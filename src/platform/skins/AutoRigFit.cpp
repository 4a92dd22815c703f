// Fitting any scene onto the heroine: her measurements from the template, the scene flattened
// into one vertex list, the joints from its own skeleton or from its shape, each vertex moved
// into her bind pose and weighted on her bones.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>

#include "platform/skins/AutoRig.h"
#include "platform/skins/StopPoint.h"
#include "platform/log/Print.h"

namespace port::platform::autorig {

namespace {

using gltf::T;
using Mat4 = std::array<float, 16>;  // column-major

constexpr const char* kRoleNames[kRoles] = {
    "root",       "pelvis",     "thigh_l",   "calf_l",     "foot_l",     "toe_l",      "spine",
    "chest",      "neck",       "head",      "eye_l",      "eye_r",      "head_top",   "clavicle_l",
    "upperarm_l", "forearm_l",  "hand_l",    "clavicle_r", "upperarm_r", "forearm_r",  "hand_r",
    "thigh_r",    "calf_r",     "foot_r",    "toe_r"};
constexpr int kRequired[10] = {1, 9, 14, 15, 18, 19, 2, 3, 21, 22};
struct Derived {
  int role, from, to;
};
constexpr Derived kDerived[14] = {{6, 1, 9},   {7, 1, 9},   {8, 1, 9},   {12, 1, 9},  {10, 1, 9},
                                  {11, 1, 9},  {13, 7, 14}, {17, 7, 18}, {16, 14, 15}, {20, 18, 19},
                                  {4, 2, 3},   {23, 21, 22}, {5, 3, 4},   {24, 22, 23}};
constexpr int kMaxVertices = 65535;
constexpr int kPelvis = 1, kHead = 9;


Mat4 multiply(const Mat4& a, const Mat4& b) {
  Mat4 r{};
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += a[size_t(k * 4 + row)] * b[size_t(c * 4 + k)];
      r[size_t(c * 4 + row)] = s;
    }
  return r;
}
V3 transform(const Mat4& m, V3 v) {
  return {m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12], m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13],
          m[2] * v.x + m[6] * v.y + m[10] * v.z + m[14]};
}
V3 translation(const Mat4& m) { return {m[12], m[13], m[14]}; }

// The translation of m's inverse by cofactors; false when m is too close to singular.
bool inverseTranslation(const Mat4& m, V3* out) {
  double a[4][4];  // a[row][col]
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) a[r][c] = m[size_t(c * 4 + r)];
  auto minor3 = [&](int skipRow, int skipCol) {
    double s[3][3];
    for (int r = 0, i = 0; r < 4; ++r) {
      if (r == skipRow) continue;
      for (int c = 0, j = 0; c < 4; ++c) {
        if (c == skipCol) continue;
        s[i][j++] = a[r][c];
      }
      ++i;
    }
    return s[0][0] * (s[1][1] * s[2][2] - s[1][2] * s[2][1]) - s[0][1] * (s[1][0] * s[2][2] - s[1][2] * s[2][0]) +
           s[0][2] * (s[1][0] * s[2][1] - s[1][1] * s[2][0]);
  };
  auto cofactor = [&](int r, int c) { return ((r + c) % 2 ? -1.0 : 1.0) * minor3(r, c); };
  double det = 0;
  for (int c = 0; c < 4; ++c) det += a[0][c] * cofactor(0, c);
  if (!(std::fabs(det) >= 1e-20)) return false;
  // inverse[r][3] = cofactor(3, r) / det (the adjugate is the transposed cofactor matrix).
  *out = {float(cofactor(3, 0) / det), float(cofactor(3, 1) / det), float(cofactor(3, 2) / det)};
  return true;
}

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

struct Source {
  std::vector<V3> positions;
  std::vector<float> uvs;
  std::vector<std::vector<std::pair<int32_t, float>>> influences;
  std::vector<int32_t> indices;
  std::vector<int32_t> triangleParts;
  std::vector<int32_t> partMaterials;
};

bool makeVessa(const gltf::Model& tmpl, Vessa* v, std::string* error) {
  const std::string wrong = T("шаблон Весса не тот", "the Vessa template is wrong");
  std::vector<int> roleOfBone(tmpl.bones.size(), -1);
  for (int r = 0; r < kRoles; ++r) {
    int found = -1;
    for (size_t b = 0; b < tmpl.bones.size(); ++b)
      if (tmpl.bones[b].name == kRoleNames[r]) found = int(b);
    if (found < 0 || tmpl.inverseBind.size() < 16 * (size_t(found) + 1)) {
      *error = T("шаблон Весса не тот (нет кости ", "the Vessa template is wrong (no bone ") + kRoleNames[r] + ")";
      return false;
    }
    v->bone[size_t(r)] = found;
    roleOfBone[size_t(found)] = r;
    Mat4 m;
    std::copy_n(tmpl.inverseBind.begin() + 16 * found, 16, m.begin());
    if (!inverseTranslation(m, &v->joint[size_t(r)])) {
      *error = wrong;
      return false;
    }
  }
  for (size_t b = 0; b < tmpl.bones.size(); ++b)
    for (int r = 0; r < kRoles; ++r)
      if (tmpl.bones[b].name == kRoleNames[r]) roleOfBone[b] = r;

  const size_t count = tmpl.positions.size() / 3;
  const V3 hand = v->joint[16];
  v->height = 0, v->footMinZ = 1e9f, v->footMaxZ = -1e9f, v->reach = 0;
  v->verts.clear();
  v->infl.clear();
  for (size_t i = 0; i < count; ++i) {
    const V3 p{tmpl.positions[i * 3], tmpl.positions[i * 3 + 1], tmpl.positions[i * 3 + 2]};
    v->verts.push_back(p);
    v->height = std::max(v->height, p.y);
    if (p.y < 0.03f && p.x > 0) v->footMinZ = std::min(v->footMinZ, p.z), v->footMaxZ = std::max(v->footMaxZ, p.z);
    if (p.x > hand.x) v->reach = std::max(v->reach, length(p - hand));
    for (size_t k = 0; k < 4; ++k) {
      const size_t slot = i * 4 + k;
      const uint16_t joint = slot < tmpl.joints.size() ? tmpl.joints[slot] : 0;
      const float w = slot < tmpl.weights.size() ? tmpl.weights[slot] : 0.0f;
      int role = joint < roleOfBone.size() ? roleOfBone[joint] : -1;
      if (role < 0) role = kPelvis;
      v->infl.emplace_back(role, w);
    }
  }
  v->idx = tmpl.indices;
  v->crotch = crotchHeight(surface(v->verts, v->idx, 0.02f), 0.3f, v->height);
  if (v->crotch <= 0) v->crotch = 0.9f;
  if (v->verts.empty() || v->height <= 0 || v->footMaxZ <= v->footMinZ) {
    *error = wrong;
    return false;
  }
  return true;
}

bool flatten(const gltf::Scene& scene, Source* src, std::string* error) {
  const auto inside = [](int32_t i, size_t n) { return i >= 0 && size_t(i) < n; };
  std::vector<std::vector<Mat4>> skinMatrices(scene.skins.size());
  for (size_t s = 0; s < scene.skins.size(); ++s) {
    const gltf::Skin& skin = scene.skins[s];
    for (size_t j = 0; j < skin.joints.size(); ++j) {
      Mat4 world{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, inverse = world;
      if (inside(skin.joints[j], scene.nodes.size())) world = scene.nodes[size_t(skin.joints[j])].world;
      if (skin.inverseBind.size() >= 16 * (j + 1)) std::copy_n(skin.inverseBind.begin() + 16 * long(j), 16, inverse.begin());
      skinMatrices[s].push_back(multiply(world, inverse));
    }
  }
  const auto anyNode = [](const gltf::Node&, int32_t) { return true; };
  if (!gltf::modelFits(scene, anyNode, -1, true, error)) return false;
  std::unordered_map<std::string, int32_t> bases;
  for (size_t n = 0; n < scene.nodes.size(); ++n) {
    const gltf::Node& node = scene.nodes[n];
    if (!inside(node.mesh, scene.meshes.size())) continue;
    const gltf::Skin* skin = inside(node.skin, scene.skins.size()) ? &scene.skins[size_t(node.skin)] : nullptr;
    const std::vector<Mat4>* matrices = skin ? &skinMatrices[size_t(node.skin)] : nullptr;
    for (const gltf::Primitive& prim : scene.meshes[size_t(node.mesh)].primitives) {
      const std::string key = std::to_string(n) + ":" + prim.vertexKey;
      const size_t vertexCount = prim.positions.size() / 3;
      auto [it, fresh] = bases.emplace(key, int32_t(src->positions.size()));
      const int32_t base = it->second;
      if (fresh) {
        for (size_t v = 0; v < vertexCount; ++v) {
          if ((v & 1023) == 0) skins::stopPoint();
          const V3 p{prim.positions[v * 3], prim.positions[v * 3 + 1], prim.positions[v * 3 + 2]};
          V3 pos{};
          std::vector<std::pair<int32_t, float>> infl;
          float total = 0;
          if (skin && !prim.joints.empty()) {
            for (size_t k = 0; k < 8; ++k) {
              const size_t slot = v * 8 + k;
              if (slot >= prim.weights.size() || slot >= prim.joints.size()) break;
              const float w = prim.weights[slot];
              const uint16_t j = prim.joints[slot];
              if (!(w > 0) || j >= skin->joints.size()) continue;
              pos = pos + transform((*matrices)[j], p) * w;
              total += w;
              infl.emplace_back(skin->joints[j], w);
            }
          }
          if (total > 0) {
            pos = pos * (1.0f / total);
            for (auto& [jn, w] : infl) w /= total;
          } else {
            pos = transform(node.world, p);
            infl = {{int32_t(n), 1.0f}};
          }
          src->positions.push_back(pos);
          src->influences.push_back(std::move(infl));
          src->uvs.push_back(v * 2 < prim.uvs.size() ? prim.uvs[v * 2] : 0.0f);
          src->uvs.push_back(v * 2 + 1 < prim.uvs.size() ? prim.uvs[v * 2 + 1] : 0.0f);
        }
      }
      auto part = std::find(src->partMaterials.begin(), src->partMaterials.end(), prim.material);
      const int32_t p = int32_t(part - src->partMaterials.begin());
      if (part == src->partMaterials.end()) src->partMaterials.push_back(prim.material);
      for (size_t t = 0; t + 2 < prim.indices.size(); t += 3) {
        if ((t & 4095) == 0) skins::stopPoint();
        // An index outside its primitive's vertices would address another primitive's.
        if (uint32_t(prim.indices[t]) >= vertexCount || uint32_t(prim.indices[t + 1]) >= vertexCount ||
            uint32_t(prim.indices[t + 2]) >= vertexCount)
          continue;
        for (size_t k = 0; k < 3; ++k) src->indices.push_back(base + prim.indices[t + k]);
        src->triangleParts.push_back(p);
      }
    }
  }
  if (src->positions.empty() || src->indices.empty()) {
    *error = T("в файле нет сетки из треугольников", "the file has no triangle mesh");
    return false;
  }
  if (src->positions.size() > size_t(kMaxVertices)) {
    *error = T("вершин больше 65535 (", "more than 65535 vertices (") + std::to_string(src->positions.size()) +
             T("): упростите модель (Decimate в Blender)", "): simplify the model (Decimate in Blender)");
    return false;
  }
  return true;
}

std::string rigName(const gltf::Scene& scene) {
  if (!scene.humanBones.empty()) return "VRM";
  int a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
  for (const gltf::Node& n : scene.nodes) {
    const std::string& s = n.name;
    a += startsWith(s, "mixamorig");
    b += startsWith(s, "J_Bip_");
    c += startsWith(s, "CC_Base_");
    d += s == "spine_01" || s == "upperarm_l" || s == "lowerarm_l";
    e += startsWith(s, "DEF-");
    f += s.size() >= 3 && (s.compare(s.size() - 2, 2, ".L") == 0 || s.compare(s.size() - 2, 2, ".R") == 0);
  }
  if (a > 0) return "Mixamo";
  if (b > 0) return "VRoid";
  if (c > 0) return "Character Creator";
  if (d >= 2) return "Unreal";
  if (e > 0) return "Rigify";
  if (f > 0) return "Blender";
  return "";
}

float sideMargin(const std::vector<V3>& turned, int axisIndex, float lo, float hi) {
  std::vector<float> values;
  values.reserve(turned.size());
  for (const V3& p : turned) values.push_back(axisIndex == 0 ? p.x : p.z);
  const size_t mid = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + long(mid), values.end());
  const float m = values[mid];
  return std::min(hi - m, m - lo);
}

// The model's side (X), up (Y) and front (Z) axes.
struct Axes {
  V3 X{1, 0, 0}, Y{0, 1, 0}, Z{};
};

V3 jointAt(const gltf::Scene& source, const Mapping& mapping, int role) {
  return translation(source.nodes[size_t(mapping.nodeOfRole[size_t(role)])].world);
}

// Up from the feet to the head, the side from the right arm to the left; false (and "?" missing)
// when the skeleton gives no usable axes, which are then the scene's own.
bool skeletonAxes(const gltf::Scene& source, const Mapping& mapping, Report* report, Axes* axes) {
  bool skeleton = false;
  if (report->missing.empty()) {
    auto at = [&](int role) { return jointAt(source, mapping, role); };
    const V3 feetL = mapping.nodeOfRole[4] >= 0 ? at(4) : at(3);
    const V3 feetR = mapping.nodeOfRole[23] >= 0 ? at(23) : at(22);
    const V3 up = at(kHead) - (feetL + feetR) * 0.5f;
    const float upLength = length(up);
    axes->Y = upLength > 1e-12f ? up * (1.0f / upLength) : V3{};
    const V3 side = at(14) - at(18);
    const V3 sideFlat = side - axes->Y * dot(side, axes->Y);
    const float sideLength = length(sideFlat);
    axes->X = sideLength > 1e-12f ? sideFlat * (1.0f / sideLength) : V3{};
    if (upLength < 1e-6f || sideLength < 1e-6f * length(side) || dot(at(2) - at(21), axes->X) <= 0) {
      report->missing.emplace_back("?");
      axes->X = {1, 0, 0}, axes->Y = {0, 1, 0};
    } else {
      skeleton = true;
    }
  }
  axes->Z = cross(axes->X, axes->Y);
  return skeleton;
}

// The points in the axes' frame, with their bounds.
void turnTo(const std::vector<V3>& positions, const Axes& axes, std::vector<V3>* turned, V3* lo, V3* hi) {
  *lo = {1e9f, 1e9f, 1e9f}, *hi = {-1e9f, -1e9f, -1e9f};
  for (size_t i = 0; i < positions.size(); ++i) {
    const V3 p = positions[i];
    const V3 t{dot(axes.X, p), dot(axes.Y, p), dot(axes.Z, p)};
    (*turned)[i] = t;
    *lo = {std::min(lo->x, t.x), std::min(lo->y, t.y), std::min(lo->z, t.z)};
    *hi = {std::max(hi->x, t.x), std::max(hi->y, t.y), std::max(hi->z, t.z)};
  }
}

// From the turned model to her scale, feet on the ground and pelvis where hers is.
struct Placement {
  float s = 1, cx = 0, ry = 0, rz = 0, pelvisZ = 0;
  V3 operator()(V3 p) const { return V3{(p.x - cx) * s, (p.y - ry) * s, (p.z - rz) * s + pelvisZ}; }
};

// Without a skeleton: her height over the model's, centred on its hips' slab.
bool placeByShape(const std::vector<V3>& turned, V3 lo, V3 hi, const Vessa& vessa, Placement* place,
                  std::string* error) {
  const V3 size = hi - lo;
  if (size.y < 0.5f * std::max(size.x, size.z)) {
    *error = T("модель лежит: поставьте её вертикально (вверх — ось +Y glTF, в Blender — +Z)",
               "the model is lying down: stand it upright (up is glTF +Y, +Z in Blender)");
    return false;
  }
  place->s = vessa.height / size.y;
  place->cx = (lo.x + hi.x) / 2;
  place->ry = lo.y;
  V3 hips;
  const float width = 0.1f * size.y;
  const float cx = place->cx;
  place->rz = slab(turned, lo.y + size.y * vessa.joint[kPelvis].y / vessa.height, 0.05f * size.y,
                   [&](const V3& p) { return std::fabs(p.x - cx) < width; }, &hips)
                  ? hips.z
                  : (lo.z + hi.z) / 2;
  return true;
}

// With a skeleton: her head's height over the model's, centred on its pelvis; the mapped joints
// in the turned frame go to *joints.
bool placeBySkeleton(const gltf::Scene& source, const Mapping& mapping, const Axes& axes, V3 lo, const Vessa& vessa,
                     std::array<V3, kRoles>* joints, Placement* place, std::string* error) {
  std::array<V3, kRoles>& J = *joints;
  for (int r = 0; r < kRoles; ++r)
    if (mapping.nodeOfRole[size_t(r)] >= 0) {
      const V3 p = jointAt(source, mapping, r);
      J[size_t(r)] = {dot(axes.X, p), dot(axes.Y, p), dot(axes.Z, p)};
    }
  const float headHeight = J[kHead].y - lo.y;
  if (headHeight <= 1e-6f) {
    *error = T("голова ниже ног", "the head is below the feet");
    return false;
  }
  place->s = vessa.joint[kHead].y / headHeight;
  place->cx = J[kPelvis].x;
  place->ry = lo.y;
  place->rz = J[kPelvis].z;
  return true;
}

// The mapped joints placed; the ones the skeleton lacks from hers, turned and stretched along the
// model's span between two joints it has.
void completeSkeletonJoints(const Mapping& mapping, const Vessa& vessa, const Placement& place,
                            std::array<V3, kRoles>* joints) {
  std::array<V3, kRoles>& J = *joints;
  const auto& V = vessa.joint;
  for (int r = 0; r < kRoles; ++r)
    if (mapping.nodeOfRole[size_t(r)] >= 0) J[size_t(r)] = place(J[size_t(r)]);
  for (const Derived& d : kDerived) {
    if (mapping.nodeOfRole[size_t(d.role)] >= 0) continue;
    const V3 vessaSpan = V[size_t(d.to)] - V[size_t(d.from)];
    const V3 modelSpan = J[size_t(d.to)] - J[size_t(d.from)];
    const float k = length(vessaSpan) <= 1e-6f ? 1.0f : length(modelSpan) / length(vessaSpan);
    const M3 R = rotation(vessaSpan, modelSpan);
    J[size_t(d.role)] = J[size_t(d.from)] + apply(R, (V[size_t(d.role)] - V[size_t(d.from)]) * k);
  }
  J[0] = {J[kPelvis].x, 0, J[kPelvis].z};
}

// The joints from the shape, after a half turn when the toes point backwards.
bool jointsFromShape(const Source& src, const Vessa& vessa, std::vector<V3>* placed, Axes* axes,
                     std::array<V3, kRoles>* joints, std::string* error) {
  const auto& V = vessa.joint;
  std::vector<uint32_t> tris(src.indices.begin(), src.indices.end());
  std::vector<V3> surf = surface(*placed, tris, 0.02f);
  // The toes' depth less the ankles', on one side of the body.
  auto facing = [&](float sign) {
    double a = 0, b = 0;
    size_t na = 0, nb = 0;
    for (const V3& p : surf) {
      if (!(sign * p.x > 0.01f)) continue;
      if (std::fabs(p.y - 0.015f) < 0.02f) a += p.z, ++na;
      if (std::fabs(p.y - (V[4].y + 0.03f)) < 0.03f) b += p.z, ++nb;
    }
    return na && nb ? float(a / double(na) - b / double(nb)) : 0.0f;
  };
  if (facing(1) + facing(-1) < -0.005f) {
    const float pz2 = 2 * V[kPelvis].z;
    for (V3& p : *placed) p.x = -p.x, p.z = pz2 - p.z;
    for (V3& p : surf) p.x = -p.x, p.z = pz2 - p.z;
    axes->X = axes->X * -1.0f, axes->Z = axes->Z * -1.0f;
  }
  return shapeJoints(surf, vessa, joints->data(), error);
}

// OSTREL_AUTORIG_DEBUG: each joint beside hers, the scale and the axes.
void printJoints(const gltf::Scene& source, const Mapping& mapping, bool skeleton, const Vessa& vessa,
                 const std::array<V3, kRoles>& J, const Placement& place, const Axes& axes) {
  const auto& V = vessa.joint;
  for (int r = 0; r < kRoles; ++r) {
    const int node = skeleton ? mapping.nodeOfRole[size_t(r)] : -1;
    const std::string name = node >= 0 ? source.nodes[size_t(node)].name : "-";
    port::log::print("autorig: %-10s %-28s (%6.3f %6.3f %6.3f)  Весса (%6.3f %6.3f %6.3f)\n", kRoleNames[r],
                     name.c_str(), double(J[size_t(r)].x), double(J[size_t(r)].y), double(J[size_t(r)].z),
                     double(V[size_t(r)].x), double(V[size_t(r)].y), double(V[size_t(r)].z));
  }
  const V3 X = axes.X, Y = axes.Y;
  port::log::print("autorig: масштаб %.4f, L (%.2f %.2f %.2f) U (%.2f %.2f %.2f), пах Весса %.3f\n",
                   double(place.s), double(X.x), double(X.y), double(X.z), double(Y.x), double(Y.y),
                   double(Y.z), double(vessa.crotch));
}

using Weights = std::vector<std::pair<int, float>>;

// Each node's role: its own, else its nearest mapped ancestor's; the root counts as the pelvis
// and the eyes and head top as the head.
std::vector<int> nodeRoles(const gltf::Scene& source, const Mapping& mapping) {
  std::vector<int> nodeRole(source.nodes.size(), -1);
  for (size_t node = 0; node < source.nodes.size(); ++node) {
    int at = int(node);
    for (int step = 0; step < 999 && at >= 0 && size_t(at) < source.nodes.size(); ++step) {
      if (size_t(at) < mapping.roleOfNode.size() && mapping.roleOfNode[size_t(at)] >= 0) {
        int r = mapping.roleOfNode[size_t(at)];
        if (r == 0) r = kPelvis;
        if (r == 10 || r == 11 || r == 12) r = kHead;
        nodeRole[node] = r;
        break;
      }
      at = source.nodes[size_t(at)].parent;
    }
  }
  return nodeRole;
}

// The weights from the model's own skin, summed per role; a vertex that loses more than half its
// weight to unmapped nodes borrows its weights instead.
template <typename Borrow>
void skinWeights(const gltf::Scene& source, const Source& src, const Mapping& mapping, const std::vector<V3>& placed,
                 Borrow borrowed, std::vector<Weights>* pairs, Report* report) {
  const std::vector<int> nodeRole = nodeRoles(source, mapping);
  std::set<int> matched, merged;
  for (size_t i = 0; i < placed.size(); ++i) {
    skins::stopPoint();
    std::map<int, float> sums;
    float lost = 0;
    for (const auto& [node, w] : src.influences[i]) {
      const int r = node >= 0 && size_t(node) < nodeRole.size() ? nodeRole[size_t(node)] : -1;
      if (r < 0) {
        lost += w;
        continue;
      }
      sums[r] += w;
      matched.insert(r);
      if (mapping.nodeOfRole[size_t(r)] != node && source.nodes[size_t(node)].mesh < 0) merged.insert(node);
    }
    if (lost > 0.5f) {
      (*pairs)[i] = borrowed(placed[i]);
      ++report->unboned;
    } else {
      (*pairs)[i] = Transfer::top4(sums);
    }
  }
  report->matched = int32_t(matched.size());
  report->merged = int32_t(merged.size());
}

// Each vertex's bones and weights; those not taken from the model's skin come from her nearest
// surface, whose lookup is built only when first needed.
std::vector<Weights> vertexWeights(const gltf::Scene& source, const Source& src, const Mapping& mapping, bool skeleton,
                                   const Vessa& vessa, const Bone* bones, const std::vector<V3>& placed,
                                   Report* report) {
  std::optional<Transfer> transfer;
  auto borrowed = [&](V3 p) {
    if (!transfer) transfer.emplace(Transfer::build(vessa, bones, placed));
    return transfer->lookup(p);
  };
  std::vector<Weights> pairs(placed.size());
  if (skeleton)
    skinWeights(source, src, mapping, placed, borrowed, &pairs, report);
  else
    for (size_t i = 0; i < placed.size(); ++i) {
      skins::stopPoint();
      pairs[i] = borrowed(placed[i]);
    }
  return pairs;
}

// OSTREL_AUTORIG_DEBUG naming a file: each placed vertex and its first bone, a line each.
void writeWeightsDebug(const char* path, const std::vector<V3>& placed, const std::vector<Weights>& pairs) {
  if (FILE* f = std::fopen(path, "w")) {
    for (size_t i = 0; i < placed.size(); ++i)
      std::fprintf(f, "%.4f %.4f %.4f %d\n", double(placed[i].x), double(placed[i].y), double(placed[i].z),
                   pairs[i].front().first);
    std::fclose(f);
  }
}

// The vertices moved into her bind pose by their bones and skinned to her skeleton; a part per
// material that keeps any triangles, with the material's alpha mask and sides.
gltf::Model fittedModel(const gltf::Scene& source, const gltf::Model& tmpl, const Source& src, const Vessa& vessa,
                        const Bone* bones, const std::vector<V3>& placed, const std::vector<Weights>& pairs) {
  const size_t n = placed.size();
  gltf::Model fitted;
  fitted.positions.reserve(n * 3);
  fitted.joints.reserve(n * 4);
  fitted.weights.reserve(n * 4);
  for (size_t i = 0; i < n; ++i) {
    if ((i & 1023) == 0) skins::stopPoint();
    V3 sum{};
    for (const auto& [r, w] : pairs[i]) {
      const Bone& bone = bones[size_t(r)];
      sum = sum + (apply(bone.fwd, placed[i] - bone.from) + bone.to) * w;
    }
    fitted.positions.insert(fitted.positions.end(), {sum.x, sum.y, sum.z});
    for (size_t k = 0; k < 4; ++k) {
      const bool used = k < pairs[i].size();
      fitted.joints.push_back(used ? uint16_t(vessa.bone[size_t(pairs[i][k].first)]) : 0);
      fitted.weights.push_back(used ? pairs[i][k].second : 0.0f);
    }
  }
  fitted.uvs = src.uvs;
  fitted.bones = tmpl.bones;
  fitted.inverseBind = tmpl.inverseBind;
  for (size_t p = 0; p < src.partMaterials.size(); ++p) {
    gltf::Part part;
    part.first = uint32_t(fitted.indices.size());
    for (size_t t = 0; t < src.triangleParts.size(); ++t) {
      if ((t & 4095) == 0) skins::stopPoint();
      if (src.triangleParts[t] == int32_t(p))
        for (size_t k = 0; k < 3; ++k) fitted.indices.push_back(uint32_t(src.indices[t * 3 + k]));
    }
    part.count = uint32_t(fitted.indices.size()) - part.first;
    if (!part.count) continue;
    const int32_t m = src.partMaterials[p];
    if (m >= 0 && size_t(m) < source.materials.size()) {
      part.alphaMask = source.materials[size_t(m)].alphaMask;
      part.doubleSided = source.materials[size_t(m)].doubleSided;
    }
    fitted.parts.push_back(std::move(part));
  }
  return fitted;
}

bool fitSteps(const gltf::Scene& source, const gltf::Model& tmpl, gltf::Model* out, Report* report,
              std::string* error, Progress* progress) {
  // True, with the message, when the player stopped the fitting; else the progress moves on.
  const auto stopped = [&](int32_t permille) {
    if (!progress) return false;
    if (progress->cancelled()) {
      *error = T("привязка отменена", "the fitting was cancelled");
      return true;
    }
    progress->reach(permille);
    return false;
  };
  // The template's measurements.
  auto vessaRecord = std::make_unique<Vessa>();
  Vessa& vessa = *vessaRecord;
  if (!makeVessa(tmpl, &vessa, error)) return false;

  // The scene as one vertex list.
  Source src;
  if (!flatten(source, &src, error) || stopped(100)) return false;
  const size_t n = src.positions.size();

  // The rig's tool and the bone mapping.
  report->rig = rigName(source);
  Mapping mapping;
  mapBones(source, &mapping);
  for (int r : kRequired)
    if (mapping.nodeOfRole[size_t(r)] < 0) report->missing.emplace_back(kRoleNames[r]);

  // The model turned to the skeleton's axes; one standing sideways gets a quarter turn.
  Axes axes;
  const bool skeleton = skeletonAxes(source, mapping, report, &axes);
  std::vector<V3> turned(n);
  V3 lo, hi;
  turnTo(src.positions, axes, &turned, &lo, &hi);
  if (!skeleton && sideMargin(turned, 0, lo.x, hi.x) * 1.15f < sideMargin(turned, 2, lo.z, hi.z)) {
    axes.X = {0, 0, 1};
    axes.Z = cross(axes.X, axes.Y);
    turnTo(src.positions, axes, &turned, &lo, &hi);
  }

  // Size and placement.
  if (hi.y - lo.y <= 1e-6f) {
    *error = T("модель плоская", "the model is flat");
    return false;
  }
  std::array<V3, kRoles> J{};
  Placement place;
  place.pelvisZ = vessa.joint[kPelvis].z;
  if (skeleton ? !placeBySkeleton(source, mapping, axes, lo, vessa, &J, &place, error)
               : !placeByShape(turned, lo, hi, vessa, &place, error))
    return false;
  std::vector<V3> placed(n);
  for (size_t i = 0; i < n; ++i) placed[i] = place(turned[i]);
  if (stopped(250)) return false;

  if (skeleton)
    completeSkeletonJoints(mapping, vessa, place, &J);
  else if (!jointsFromShape(src, vessa, &placed, &axes, &J, error))
    return false;

  // The report and the debug lines.
  report->turned = axes.Y.y < 0.99f || axes.X.x < 0.99f;
  report->skeleton = skeleton;
  const char* debug = std::getenv("OSTREL_AUTORIG_DEBUG");
  if (debug) printJoints(source, mapping, skeleton, vessa, J, place, axes);

  // The rig bones, the weights and the fitted model.
  std::array<Bone, kRoles> bones{};
  boneTransforms(vessa, J.data(), bones.data());
  const std::vector<Weights> pairs = vertexWeights(source, src, mapping, skeleton, vessa, bones.data(), placed, report);
  if (debug && std::string(debug) != "1") writeWeightsDebug(debug, placed, pairs);
  gltf::Model fitted = fittedModel(source, tmpl, src, vessa, bones.data(), placed, pairs);
  if (stopped(500)) return false;

  // Textures, then the part count.
  if (!fitTextures(source, src.partMaterials, src.triangleParts, n, &fitted.parts, report, progress, 1000,
                   error) &&
      !(progress && progress->cancelled()))
    return false;
  if (stopped(1000)) return false;
  report->partCount = int32_t(fitted.parts.size());
  *out = std::move(fitted);
  return true;
}

}  // namespace

bool fit(const gltf::Scene& source, const gltf::Model& tmpl, gltf::Model* out, Report* report,
         std::string* error, Progress* progress) {
  // A cancel is taken inside the long steps too, where they pass a stop point.
  const skins::StopScope scope(progress ? &progress->cancel : nullptr);
  try {
    return fitSteps(source, tmpl, out, report, error, progress);
  } catch (const skins::Stopped&) {
    *error = T("привязка отменена", "the fitting was cancelled");
    return false;
  }
}

}  // namespace port::platform::autorig

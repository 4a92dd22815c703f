// The stand-in heroine: tubes along the bones (capped at both ends) and boxes for the feet, with
// weights blended between neighbouring bones near each joint.
#include "support/heroine/HeroineFixtures.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "runtime/core/Array.h"
#include "scene3d/Appearance.h"
#include "scene3d/Cast.h"
#include "scene3d/Image2D.h"
#include "scene3d/IndexBuffer.h"
#include "scene3d/SkinnedMesh.h"
#include "scene3d/Texture2D.h"
#include "scene3d/VertexBuffer.h"

namespace heroinefixture {

namespace {

using P = std::array<float, 3>;

const char* const kNames[kBones] = {"root",       "pelvis",     "thigh_l",    "calf_l",    "foot_l",
                                    "toe_l",      "spine",      "chest",      "neck",      "head",
                                    "eye_l",      "eye_r",      "head_top",   "clavicle_l", "upperarm_l",
                                    "forearm_l",  "hand_l",     "clavicle_r", "upperarm_r", "forearm_r",
                                    "hand_r",     "thigh_r",    "calf_r",     "foot_r",    "toe_r"};
constexpr int kParents[kBones] = {-1, 0, 1, 2, 3, 4, 1, 6, 7, 8, 9, 9, 9, 7, 13, 14, 15, 7, 17, 18, 19, 1, 21, 22, 23};

struct Vertex {
  P p;
  float u, v;
  std::map<int, float> w;
};

struct Builder {
  std::vector<Vertex> verts;
  std::vector<uint32_t> tris;
  int pieces = 0;
  static constexpr int kPieces = 22;

  uint32_t add(P p, float u, float v, std::map<int, float> w) {
    verts.push_back({p, u, v, std::move(w)});
    return uint32_t(verts.size() - 1);
  }

  // A tube of 8 sides from a to b (radii r1 along e1 and r2 along e2 at each end), weighted to
  // bone, blended into parent over its first quarter and into child over its last.
  void tube(P a, P b, P e1, P e2, std::array<float, 2> ra, std::array<float, 2> rb, int bone, int parent,
            int child, std::map<int, float> extraTop = {}) {
    const float v0 = float(pieces) / kPieces, v1 = float(pieces + 1) / kPieces;
    ++pieces;
    const float len = std::sqrt((b[0] - a[0]) * (b[0] - a[0]) + (b[1] - a[1]) * (b[1] - a[1]) + (b[2] - a[2]) * (b[2] - a[2]));
    const int rings = std::max(3, int(std::ceil(len / 0.05f)) + 1);
    auto weights = [&](float t) {
      std::map<int, float> w{{bone, 1.0f}};
      if (parent >= 0 && t < 0.25f) w[parent] += 0.5f * (1 - t / 0.25f);
      if (child >= 0 && t > 0.75f) w[child] += 0.5f * (t - 0.75f) / 0.25f;
      if (t > 0.75f)
        for (const auto& [b2, s] : extraTop) w[b2] += s * (t - 0.75f) / 0.25f;
      return w;
    };
    const uint32_t first = uint32_t(verts.size());
    for (int r = 0; r < rings; ++r) {
      const float t = float(r) / float(rings - 1);
      const P c{a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t};
      const float r1 = ra[0] + (rb[0] - ra[0]) * t, r2 = ra[1] + (rb[1] - ra[1]) * t;
      for (int k = 0; k < 8; ++k) {
        const float angle = float(k) * 3.14159265f / 4;
        const float ca = std::cos(angle), sa = std::sin(angle);
        const P p{c[0] + e1[0] * r1 * ca + e2[0] * r2 * sa, c[1] + e1[1] * r1 * ca + e2[1] * r2 * sa,
                  c[2] + e1[2] * r1 * ca + e2[2] * r2 * sa};
        add(p, float(k) / 8, v0 + (v1 - v0) * t, weights(t));
      }
    }
    for (int r = 0; r + 1 < rings; ++r)
      for (uint32_t k = 0; k < 8; ++k) {
        const uint32_t i0 = first + uint32_t(r) * 8 + k, i1 = first + uint32_t(r) * 8 + (k + 1) % 8;
        tris.insert(tris.end(), {i0, i1, i1 + 8, i0, i1 + 8, i0 + 8});
      }
    const uint32_t capA = add(a, 0.5f, v0, weights(0)), capB = add(b, 0.5f, v1, weights(1));
    const uint32_t last = first + uint32_t(rings - 1) * 8;
    for (uint32_t k = 0; k < 8; ++k) {
      tris.insert(tris.end(), {capA, first + (k + 1) % 8, first + k});
      tris.insert(tris.end(), {capB, last + k, last + (k + 1) % 8});
    }
  }

  // An axis-aligned box; corners at the far z end (front) also blend into front.
  void box(P lo, P hi, int bone, std::map<int, float> back, std::map<int, float> top) {
    const float v0 = float(pieces) / kPieces, v1 = float(pieces + 1) / kPieces;
    ++pieces;
    const uint32_t first = uint32_t(verts.size());
    for (int c = 0; c < 8; ++c) {
      const P p{c & 1 ? hi[0] : lo[0], c & 2 ? hi[1] : lo[1], c & 4 ? hi[2] : lo[2]};
      std::map<int, float> w{{bone, 1.0f}};
      if (!(c & 4))
        for (const auto& [b, s] : back) w[b] += s;
      if (c & 2)
        for (const auto& [b, s] : top) w[b] += s;
      add(p, c & 1 ? 1.0f : 0.0f, c & 4 ? v1 : v0, w);
    }
    const uint32_t faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& f : faces)
      tris.insert(tris.end(), {first + f[0], first + f[1], first + f[2], first + f[0], first + f[2], first + f[3]});
  }
};

const std::vector<Vertex>& body(std::vector<uint32_t>* triangles) {
  static std::vector<Vertex> verts;
  static std::vector<uint32_t> tris;
  if (verts.empty()) {
    Builder b;
    const P X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1};
    b.tube({0, 0.86f, 0}, {0, 1.05f, 0}, X, Z, {0.16f, 0.1f}, {0.15f, 0.1f}, 1, -1, 6);
    b.tube({0, 1.05f, 0}, {0, 1.25f, 0}, X, Z, {0.15f, 0.1f}, {0.16f, 0.11f}, 6, 1, 7);
    // The chest's top blends into the neck, the spine and both collarbones: four influences.
    b.tube({0, 1.25f, 0}, {0, 1.45f, 0}, X, Z, {0.16f, 0.11f}, {0.17f, 0.1f}, 7, 6, 8, {{13, 0.2f}, {17, 0.2f}, {6, 0.1f}});
    b.tube({0, 1.45f, 0}, {0, 1.55f, 0}, X, Z, {0.05f, 0.05f}, {0.05f, 0.05f}, 8, 7, 9);
    b.tube({0, 1.55f, 0}, {0, kHeight, 0}, X, Z, {0.09f, 0.1f}, {0.08f, 0.09f}, 9, 8, -1);
    for (int side = 0; side < 2; ++side) {
      const float s = side == 0 ? 1.0f : -1.0f;
      const int clav = side ? 17 : 13, up = side ? 18 : 14, fore = side ? 19 : 15, hand = side ? 20 : 16;
      const int thigh = side ? 21 : 2, calf = side ? 22 : 3, foot = side ? 23 : 4, toe = side ? 24 : 5;
      b.tube({s * 0.03f, 1.42f, 0}, {s * 0.17f, 1.42f, 0}, Y, Z, {0.05f, 0.05f}, {0.05f, 0.05f}, clav, 7, up);
      b.tube({s * 0.17f, 1.42f, 0}, {s * 0.45f, 1.42f, 0}, Y, Z, {0.05f, 0.05f}, {0.04f, 0.04f}, up, clav, fore);
      b.tube({s * 0.45f, 1.42f, 0}, {s * 0.7f, 1.42f, 0}, Y, Z, {0.04f, 0.04f}, {0.03f, 0.03f}, fore, up, hand);
      b.tube({s * 0.7f, 1.42f, 0}, {s * kFingerTipX, 1.42f, 0}, Y, Z, {0.03f, 0.015f}, {0.02f, 0.01f}, hand, fore, -1);
      b.tube({s * 0.09f, 0.9f, 0}, {s * 0.09f, 0.5f, 0.01f}, X, Z, {0.07f, 0.07f}, {0.05f, 0.05f}, thigh, 1, calf);
      b.tube({s * 0.09f, 0.5f, 0.01f}, {s * 0.09f, 0.1f, 0}, X, Z, {0.05f, 0.05f}, {0.035f, 0.035f}, calf, thigh, foot);
      b.box({s * 0.09f - 0.045f, 0, -0.05f}, {s * 0.09f + 0.045f, 0.1f, 0.12f}, foot, {}, {{calf, 0.3f}});
      b.box({s * 0.09f - 0.045f, 0, 0.12f}, {s * 0.09f + 0.045f, 0.05f, 0.21f}, toe, {{foot, 0.3f}}, {});
    }
    verts = std::move(b.verts);
    tris = std::move(b.tris);
  }
  *triangles = tris;
  return verts;
}

// Sorted from the largest, a tie taking the higher bone first, padded to four, summing to 1.
std::array<std::pair<uint16_t, float>, 4> four(const std::map<int, float>& w) {
  std::vector<std::pair<float, int>> list;
  for (const auto& [bone, weight] : w) list.emplace_back(weight, bone);
  std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.first != b.first ? a.first > b.first : a.second > b.second; });
  list.resize(4, {0.0f, 0});
  const float sum = list[0].first + list[1].first + list[2].first + list[3].first;
  std::array<std::pair<uint16_t, float>, 4> out;
  for (size_t k = 0; k < 4; ++k) out[k] = {uint16_t(list[k].second), list[k].first / sum};
  return out;
}

std::array<float, 16> translation(const P& t) {
  std::array<float, 16> m{};
  m[0] = m[5] = m[10] = m[15] = 1;
  m[12] = t[0], m[13] = t[1], m[14] = t[2];
  return m;
}

}  // namespace

const std::array<P, kBones>& joints() {
  static const std::array<P, kBones> j = {{
      {0, 0, 0},           {0, 0.95f, 0},        {0.09f, 0.9f, 0},     {0.09f, 0.5f, 0.01f}, {0.09f, 0.08f, 0},
      {0.09f, 0.02f, 0.13f}, {0, 1.05f, 0},      {0, 1.25f, 0},        {0, 1.45f, 0},        {0, 1.55f, 0},
      {0.035f, 1.62f, 0.08f}, {-0.035f, 1.62f, 0.08f}, {0, kHeight, 0}, {0.03f, 1.42f, 0},   {0.17f, 1.42f, 0},
      {0.45f, 1.42f, 0},   {0.7f, 1.42f, 0},     {-0.03f, 1.42f, 0},   {-0.17f, 1.42f, 0},   {-0.45f, 1.42f, 0},
      {-0.7f, 1.42f, 0},   {-0.09f, 0.9f, 0},    {-0.09f, 0.5f, 0.01f}, {-0.09f, 0.08f, 0},  {-0.09f, 0.02f, 0.13f},
  }};
  return j;
}

const std::string& png() {
  static const std::string bytes(
      "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00\x02\x08\x06\x00\x00"
      "\x00\x72\xb6\x0d\x24\x00\x00\x00\x11\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\xf0\x1f\x84\x41\x08\x0c\x01\x45\xcc"
      "\x07\xf9\xca\x27\x19\xcf\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
      74);
  return bytes;
}

const std::vector<std::string>& mixamoNames() {
  static const std::vector<std::string> names = {
      "Armature",          "mixamorig:Hips",         "mixamorig:LeftUpLeg",  "mixamorig:LeftLeg",
      "mixamorig:LeftFoot", "mixamorig:LeftToeBase", "mixamorig:Spine",      "mixamorig:Spine2",
      "mixamorig:Neck",    "mixamorig:Head",         "mixamorig:LeftEye",    "mixamorig:RightEye",
      "mixamorig:HeadTop_End", "mixamorig:LeftShoulder", "mixamorig:LeftArm", "mixamorig:LeftForeArm",
      "mixamorig:LeftHand", "mixamorig:RightShoulder", "mixamorig:RightArm", "mixamorig:RightForeArm",
      "mixamorig:RightHand", "mixamorig:RightUpLeg",  "mixamorig:RightLeg",   "mixamorig:RightFoot",
      "mixamorig:RightToeBase"};
  return names;
}

gltf::Model templateModel() {
  gltf::Model m;
  std::vector<uint32_t> tris;
  const std::vector<Vertex>& verts = body(&tris);
  for (const Vertex& v : verts) {
    m.positions.insert(m.positions.end(), v.p.begin(), v.p.end());
    m.uvs.insert(m.uvs.end(), {v.u, v.v});
    for (const auto& [bone, weight] : four(v.w)) {
      m.joints.push_back(bone);
      m.weights.push_back(weight);
    }
  }
  m.indices = tris;
  gltf::Part part;
  part.first = 0;
  part.count = uint32_t(tris.size());
  part.image = png();
  part.mime = "image/png";
  m.parts.push_back(part);
  const auto& j = joints();
  for (int b = 0; b < kBones; ++b) {
    gltf::Bone bone;
    bone.name = kNames[b];
    bone.parent = kParents[b];
    const P& up = b == 0 ? P{0, 0, 0} : j[size_t(kParents[b])];
    bone.local = translation({j[size_t(b)][0] - up[0], j[size_t(b)][1] - up[1], j[size_t(b)][2] - up[2]});
    m.bones.push_back(bone);
    const auto inverse = translation({-j[size_t(b)][0], -j[size_t(b)][1], -j[size_t(b)][2]});
    m.inverseBind.insert(m.inverseBind.end(), inverse.begin(), inverse.end());
  }
  return m;
}

midp::ReferenceCountedPointer<m3g::Group> heroineFigure(const FigureOptions& options) {
  using midp::ReferenceCountedPointer;
  const gltf::Model model = templateModel();
  const int n = int(model.positions.size() / 3);

  ReferenceCountedPointer<m3g::Group> root(new m3g::Group());
  root->setUserID(1);
  ReferenceCountedPointer<m3g::Group> holder;
  for (int id : {102, 103, 104, 105, 106, 110}) {
    ReferenceCountedPointer<m3g::Group> g(new m3g::Group());
    g->setUserID(id);
    root->addChild(g);
    if (id == 102) holder = g;
  }

  ReferenceCountedPointer<m3g::VertexBuffer> vb(new m3g::VertexBuffer());
  ReferenceCountedPointer<m3g::VertexArray> positions(new m3g::VertexArray(n, 3, options.positionType));
  if (options.positionType == m3g::kComponentFloat) {
    std::vector<float> values(model.positions);
    for (float& v : values) v /= options.positionScale;
    positions->set(0, n, values.data());
  } else if (options.positionType == m3g::kComponentShort) {
    std::vector<short> values;
    for (float v : model.positions) values.push_back(short(std::lround(v / options.positionScale)));
    positions->set(0, n, values.data());
  } else {
    std::vector<signed char> values;
    for (float v : model.positions) values.push_back(static_cast<signed char>(std::lround(v / options.positionScale)));
    positions->set(0, n, values.data());
  }
  const float bias[3] = {0, 0, 0};
  vb->setPositions(positions, options.positionScale, bias);
  if (options.texCoords) {
    ReferenceCountedPointer<m3g::VertexArray> uvs(new m3g::VertexArray(n, 2, m3g::kComponentFloat));
    uvs->set(0, n, model.uvs.data());
    const float uvBias[2] = {0, 0};
    vb->setTexCoords(0, uvs, 1.0f, uvBias);
  }

  ReferenceCountedPointer<m3g::Image2D> image(new m3g::Image2D());
  image->set(m3g::kFormatRGBA, 8, 8);
  midp::array<signed char> pixels(8 * 8 * 4);
  for (int i = 0; i < pixels.length; ++i) pixels[i] = static_cast<signed char>(i % 4 == 3 ? 255 : (i * 37) & 0xFF);
  image->commit(pixels);
  ReferenceCountedPointer<m3g::Texture2D> texture(new m3g::Texture2D(image));
  ReferenceCountedPointer<m3g::Appearance> look(new m3g::Appearance());
  look->setTexture(0, texture);

  // Two submeshes, the triangles split in half, both with the textured appearance.
  ReferenceCountedPointer<m3g::SkinnedMesh> mesh(new m3g::SkinnedMesh());
  mesh->setVertexBuffer(vb);
  mesh->setSubmeshCount(2);
  const size_t half = model.indices.size() / 6 * 3;
  for (int s = 0; s < 2; ++s) {
    const size_t from = s ? half : 0, to = s ? model.indices.size() : half;
    midp::array<int> indices(int(to - from));
    for (size_t i = from; i < to; ++i) indices[int(i - from)] = int(model.indices[i]);
    ReferenceCountedPointer<m3g::IndexBuffer> ib(new m3g::IndexBuffer(m3g::kPrimitiveTriangles, int(to - from) / 3, indices));
    mesh->setIndexBuffer(s, ib);
    mesh->setAppearance(s, look);
  }
  mesh->setUserID(1020);

  const auto& j = joints();
  std::vector<ReferenceCountedPointer<m3g::Group>> bones;
  for (int b = 0; b < kBones; ++b) {
    ReferenceCountedPointer<m3g::Group> g(new m3g::Group());
    g->setUserID(2000 + b);
    const P& up = b == 0 ? P{0, 0, 0} : j[size_t(kParents[b])];
    g->setTranslation(j[size_t(b)][0] - up[0], j[size_t(b)][1] - up[1], j[size_t(b)][2] - up[2]);
    if (b > 0 && !(options.skeletonNodes < kBones && b == 24)) bones[size_t(kParents[b])]->addChild(g);
    bones.push_back(g);
  }
  if (options.skeletonNodes > kBones) {
    ReferenceCountedPointer<m3g::Group> extra(new m3g::Group());
    extra->setTranslation(0, 0.05f, 0);
    bones[12]->addChild(extra);
  }
  mesh->setSkeleton(bones[0]);
  holder->addChild(mesh);

  for (int v = 0; v < n; ++v)
    for (int k = 0; k < 4; ++k) {
      int bone = model.joints[size_t(v) * 4 + size_t(k)];
      const int weight = int(std::lround(model.weights[size_t(v) * 4 + size_t(k)] * float(options.weightUnit)));
      if (weight <= 0) continue;
      if (bone == 24 && options.skeletonNodes < kBones) bone = 23;
      mesh->addTransform(bones[size_t(bone)], weight, v, 1);
    }

  // The runner's and the boss's bodies: plain meshes, so that a search must pass them over.
  for (int id : {103, 104}) {
    ReferenceCountedPointer<m3g::VertexBuffer> own(new m3g::VertexBuffer());
    ReferenceCountedPointer<m3g::VertexArray> corners(new m3g::VertexArray(3, 3, m3g::kComponentFloat));
    const float xyz[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    corners->set(0, 3, xyz);
    own->setPositions(corners, 1.0f, bias);
    ReferenceCountedPointer<m3g::Mesh> plain(new m3g::Mesh(own, nullptr, look));
    m3g::m3g_cast<m3g::Group>(root->find(id))->addChild(plain);
  }
  return root;
}

}  // namespace heroinefixture

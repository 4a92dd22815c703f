// Reading a piece's surfaces: one pass over its meshes, a bucketed area vote per side for the
// plane, then one pass that files each triangle under the sides it lies on.
#include "platform/pieces/PieceSurface.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <utility>

#include "scene3d/Appearance.h"
#include "scene3d/Cast.h"
#include "scene3d/Group.h"
#include "scene3d/IndexBuffer.h"
#include "scene3d/Mesh.h"
#include "scene3d/Transform.h"
#include "scene3d/VertexArray.h"
#include "scene3d/VertexBuffer.h"

namespace port::platform {
namespace {

using GroupKey = std::pair<m3g::AppearanceBase*, int>;  // appearance, sets + 4 with normals
using GroupMap = std::map<GroupKey, PieceGroup>;

struct Raw {
  PieceGroup* source;
  PieceVertex v[3];
};

// Components as floats: bytes and shorts as signed numbers, no scale or bias.
void readArray(m3g::VertexArray* array, std::vector<float>* out) {
  const int n = array->getVertexCount() * array->getComponentCount();
  out->assign(static_cast<size_t>(n > 0 ? n : 0), 0.0f);
  if (n > 0) array->get(0, array->getVertexCount(), out->data());
}

struct Cross {
  float n[3];
  float length;
};

Cross normalOf(const PieceVertex v[3]) {
  const float* a = v[0].pos;
  const float* b = v[1].pos;
  const float* c = v[2].pos;
  const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const float w[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  Cross r;
  r.n[0] = u[1] * w[2] - u[2] * w[1];
  r.n[1] = u[2] * w[0] - u[0] * w[2];
  r.n[2] = u[0] * w[1] - u[1] * w[0];
  r.length = std::sqrt(r.n[0] * r.n[0] + r.n[1] * r.n[1] + r.n[2] * r.n[2]);
  return r;
}

float meanOf(const PieceVertex v[3], int axis) { return (v[0].pos[axis] + v[1].pos[axis] + v[2].pos[axis]) / 3.0f; }

void transformPoint(const float* m, const float in[3], float w, float out[3]) {
  for (int r = 0; r < 3; ++r) out[r] = m[4 * r] * in[0] + m[4 * r + 1] * in[1] + m[4 * r + 2] * in[2] + m[4 * r + 3] * w;
}

void readMesh(m3g::Mesh* mesh, const m3g::Transform& transform, GroupMap* groups, std::vector<Raw>* raws) {
  m3g::VertexBuffer* buffer = mesh->getVertexBuffer();
  if (buffer == nullptr) return;
  float positionScaleBias[4];
  m3g::VertexArray* positions = buffer->getPositions(positionScaleBias);
  if (positions == nullptr || positions->getComponentCount() != 3) return;
  const int count = buffer->getVertexCount();
  if (count <= 0 || positions->getVertexCount() < count) return;

  std::vector<float> p, n, t0, t1;
  readArray(positions, &p);
  m3g::VertexArray* normals = buffer->getNormals();
  const bool hasNormals = normals && normals->getComponentCount() == 3 && normals->getVertexCount() >= count;
  if (hasNormals) readArray(normals, &n);
  m3g::VertexArray* colors = buffer->getColors();
  const int colorComponents = colors ? colors->getComponentCount() : 0;
  const bool hasColors = colors && (colorComponents == 3 || colorComponents == 4) && colors->getVertexCount() >= count &&
                         colors->getComponentType() == m3g::kComponentByte;
  std::vector<signed char> c;
  if (hasColors) {
    c.resize(static_cast<size_t>(colors->getVertexCount()) * static_cast<size_t>(colorComponents));
    colors->get(0, colors->getVertexCount(), c.data());
  }
  float uvScaleBias[2][4];
  int uvStride[2] = {0, 0};
  int sets = 0;
  // Set 1 counts only after set 0.
  for (int unit = 0; unit < 2; ++unit) {
    m3g::VertexArray* coords = buffer->getTexCoords(unit, uvScaleBias[unit]);
    if (!coords || coords->getComponentCount() < 2 || coords->getVertexCount() < count) break;
    readArray(coords, unit == 0 ? &t0 : &t1);
    uvStride[unit] = coords->getComponentCount();
    ++sets;
  }

  const float* m = transform.data();
  std::vector<PieceVertex> vertices(static_cast<size_t>(count));
  const uint32_t defaultColor = static_cast<uint32_t>(buffer->getDefaultColor());
  for (int i = 0; i < count; ++i) {
    PieceVertex& v = vertices[static_cast<size_t>(i)];
    float local[3];
    for (int a = 0; a < 3; ++a) local[a] = p[3 * i + a] * positionScaleBias[0] + positionScaleBias[1 + a];
    transformPoint(m, local, 1.0f, v.pos);
    v.normal[0] = v.normal[1] = v.normal[2] = 0;
    if (hasNormals) {
      float out[3];
      transformPoint(m, &n[3 * static_cast<size_t>(i)], 0.0f, out);
      const float length = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
      if (length > 0)
        for (int a = 0; a < 3; ++a) v.normal[a] = out[a] / length;
    }
    if (hasColors) {
      const signed char* rgba = &c[static_cast<size_t>(i) * static_cast<size_t>(colorComponents)];
      for (int k = 0; k < 3; ++k) v.color[k] = static_cast<uint8_t>(rgba[k]) / 255.0f;
      v.color[3] = colorComponents == 4 ? static_cast<uint8_t>(rgba[3]) / 255.0f : 1.0f;
    } else {
      v.color[0] = ((defaultColor >> 16) & 255u) / 255.0f;
      v.color[1] = ((defaultColor >> 8) & 255u) / 255.0f;
      v.color[2] = (defaultColor & 255u) / 255.0f;
      v.color[3] = ((defaultColor >> 24) & 255u) / 255.0f;
    }
    for (int k = 0; k < 4; ++k) v.uv[k] = 0;
    for (int unit = 0; unit < sets; ++unit) {
      const std::vector<float>& t = unit == 0 ? t0 : t1;
      const size_t at = static_cast<size_t>(i) * static_cast<size_t>(uvStride[unit]);
      for (int k = 0; k < 2; ++k)
        v.uv[2 * unit + k] = t[at + static_cast<size_t>(k)] * uvScaleBias[unit][0] + uvScaleBias[unit][1 + k];
    }
  }

  const int format = sets + (hasNormals ? 4 : 0);
  for (int s = 0; s < mesh->getSubmeshCount(); ++s) {
    m3g::IndexBuffer* indices = mesh->getIndexBuffer(s);
    m3g::AppearanceBase* appearance = mesh->getAppearance(s);
    if (indices == nullptr || appearance == nullptr || indices->getPrimitiveType() != m3g::kPrimitiveTriangles ||
        indices->isStripped())
      continue;
    std::vector<int> list;
    const midp::array<uint16_t>& explicitIndices = indices->getExplicitIndices();
    if (explicitIndices.length > 0) {
      list.reserve(static_cast<size_t>(explicitIndices.length));
      for (int k = 0; k < explicitIndices.length; ++k) list.push_back(explicitIndices[k]);
    } else if (indices->isImplicit() && indices->getPrimitiveCount() > 0) {
      const int64_t total = 3 * static_cast<int64_t>(indices->getPrimitiveCount());
      // Implicit indices only grow: a triple reaching the vertex count and every later one would
      // be dropped, so the list stops there.
      for (int64_t k = 0; k < total && indices->getFirstIndex() + k < count; ++k)
        list.push_back(static_cast<int>(indices->getFirstIndex() + k));
    } else {
      continue;
    }
    PieceGroup& group = (*groups)[{appearance, format}];
    group.appearance = appearance;
    group.normals = hasNormals;
    group.texCoordSets = sets;
    for (size_t k = 0; k + 2 < list.size(); k += 3) {
      if (list[k] >= count || list[k + 1] >= count || list[k + 2] >= count) continue;
      Raw raw;
      raw.source = &group;
      for (int j = 0; j < 3; ++j) raw.v[j] = vertices[static_cast<size_t>(list[k + static_cast<size_t>(j)])];
      raws->push_back(raw);
    }
  }
}

void walk(m3g::Node* node, m3g::Node* root, const m3g::Transform& rootTransform, GroupMap* groups,
          std::vector<Raw>* raws) {
  if (m3g::Mesh* mesh = m3g::m3g_cast<m3g::Mesh>(node)) {
    m3g::Transform transform = rootTransform;
    if (node != root) {
      m3g::Transform toRoot;
      if (!node->getTransformTo(root, toRoot)) return;
      transform.postMultiply(toRoot);
    }
    readMesh(mesh, transform, groups, raws);
  }
  if (m3g::Group* group = m3g::m3g_cast<m3g::Group>(node)) {
    for (int i = 0; i < group->getChildCount(); ++i) walk(group->getChild(i), root, rootTransform, groups, raws);
  }
}

// The plane of one side: triangle area summed in 0.05-wide buckets along the axis.
bool plane(const std::vector<Raw>& raws, int axis, float sign, float* out) {
  std::map<long, float> buckets;
  for (const Raw& r : raws) {
    const Cross n = normalOf(r.v);
    const float area = n.length * 0.5f;
    if (!(area > 0) || (n.n[axis] / n.length) * sign < 0.7f) continue;
    const double q = static_cast<double>(meanOf(r.v, axis)) / 0.05;
    if (!std::isfinite(q)) continue;
    buckets[std::lrint(q)] += area;  // the default rounding mode rounds ties to even
  }
  if (buckets.empty()) return false;
  long best = buckets.begin()->first;
  float bestArea = buckets.begin()->second;
  for (const auto& [bucket, area] : buckets)
    if (area > bestArea) best = bucket, bestArea = area;
  *out = static_cast<float>(best) * 0.05f;
  return true;
}

void add(std::vector<PieceGroup>* list, std::map<PieceGroup*, size_t>* index, const Raw& raw) {
  auto [it, fresh] = index->try_emplace(raw.source, list->size());
  if (fresh) {
    PieceGroup g;
    g.appearance = raw.source->appearance;
    g.normals = raw.source->normals;
    g.texCoordSets = raw.source->texCoordSets;
    list->push_back(std::move(g));
  }
  std::vector<PieceVertex>& triangles = (*list)[it->second].triangles;
  triangles.insert(triangles.end(), raw.v, raw.v + 3);
}

}  // namespace

bool readPieceSurface(m3g::Node* node, PieceSurface* out) {
  *out = PieceSurface();
  if (node == nullptr) return false;
  m3g::Transform transform;
  node->getCompositeTransform(transform);
  GroupMap groups;
  std::vector<Raw> raws;
  walk(node, node, transform, &groups, &raws);
  if (raws.empty()) return false;

  for (int a = 0; a < 3; ++a) out->min[a] = 1e30f, out->max[a] = -1e30f;
  for (const Raw& r : raws)
    for (const PieceVertex& v : r.v)
      for (int a = 0; a < 3; ++a) {
        out->min[a] = std::min(out->min[a], v.pos[a]);
        out->max[a] = std::max(out->max[a], v.pos[a]);
      }

  out->hasFront = plane(raws, 2, 1, &out->frontZ);
  out->hasTop = plane(raws, 1, 1, &out->topY);
  out->hasLeft = plane(raws, 0, -1, &out->leftX);
  out->hasRight = plane(raws, 0, 1, &out->rightX);
  if (!out->hasFront) out->frontZ = out->max[2];
  if (!out->hasTop) out->topY = out->max[1];

  std::map<PieceGroup*, size_t> frontIndex, topIndex, leftIndex, rightIndex;
  float flatMinX = 1e30f, flatMaxX = -1e30f;
  float rect[4] = {1e30f, 1e30f, -1e30f, -1e30f};
  for (const Raw& r : raws) {
    const Cross n = normalOf(r.v);
    if (!(n.length * 0.5f > 0)) continue;
    const float nx = n.n[0] / n.length, ny = n.n[1] / n.length, nz = n.n[2] / n.length;
    if (out->hasFront && meanOf(r.v, 2) >= out->frontZ - 1.5f && nz > -0.7f) {
      add(&out->fronts, &frontIndex, r);
      for (const PieceVertex& v : r.v) {
        rect[0] = std::min(rect[0], v.pos[0]);
        rect[1] = std::min(rect[1], v.pos[1]);
        rect[2] = std::max(rect[2], v.pos[0]);
        rect[3] = std::max(rect[3], v.pos[1]);
      }
      if (nz >= 0.7f && std::fabs(meanOf(r.v, 2) - out->frontZ) <= 0.1f && meanOf(r.v, 1) <= out->topY + 0.1f)
        for (const PieceVertex& v : r.v) {
          flatMinX = std::min(flatMinX, v.pos[0]);
          flatMaxX = std::max(flatMaxX, v.pos[0]);
        }
    }
    if (out->hasTop && ny >= 0.7f && std::fabs(meanOf(r.v, 1) - out->topY) <= 0.1f) add(&out->tops, &topIndex, r);
    if (out->hasLeft && nx <= -0.7f && std::fabs(meanOf(r.v, 0) - out->leftX) <= 0.1f) add(&out->lefts, &leftIndex, r);
    if (out->hasRight && nx >= 0.7f && std::fabs(meanOf(r.v, 0) - out->rightX) <= 0.1f)
      add(&out->rights, &rightIndex, r);
  }
  if (out->fronts.empty()) {
    out->frontRect[0] = out->min[0];
    out->frontRect[1] = out->min[1];
    out->frontRect[2] = out->max[0];
    out->frontRect[3] = out->max[1];
  } else {
    for (int k = 0; k < 4; ++k) out->frontRect[k] = rect[k];
    if (flatMinX < flatMaxX) out->frontRect[0] = flatMinX, out->frontRect[2] = flatMaxX;
  }
  return true;
}

}  // namespace port::platform

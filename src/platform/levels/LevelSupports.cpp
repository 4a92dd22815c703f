// Support meshes: the map's solid shapes as flat-coloured blocks and ramps, for levels that show
// their supports or give shapes a dark or white look.
#include "platform/levels/LevelSupports.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "game/Collision.h"
#include "game/GameHooks.h"
#include "game/M3GAssets.h"
#include "game/SkyrendMap.h"
#include "platform/levels/PlayerLevels.h"
#include "runtime/core/Array.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "scene3d/Appearance.h"
#include "scene3d/Node.h"
#include "scene3d/CompositingMode.h"
#include "scene3d/Group.h"
#include "scene3d/IndexBuffer.h"
#include "scene3d/Mesh.h"
#include "scene3d/VertexArray.h"
#include "scene3d/VertexBuffer.h"
#include "platform/log/Print.h"

namespace port::platform {

const SupportColors kSupportDark = {
    {{60, 64, 70}, {34, 37, 42}, {26, 28, 32}, {52, 55, 60}, {18, 19, 21}}};
const SupportColors kSupportWhite = {
    {{244, 246, 248}, {223, 227, 232}, {198, 204, 211}, {236, 239, 243}, {174, 181, 189}}};

void SupportBuilder::face(const float* corners, int count, const uint8_t rgb[3]) {
  const int b = vertexCount();
  faceStarts.push_back(b);
  for (int i = 0; i < count; ++i) {
    positions.insert(positions.end(), corners + 3 * i, corners + 3 * i + 3);
    colors.insert(colors.end(), {rgb[0], rgb[1], rgb[2], 255});
  }
  triangles.insert(triangles.end(), {b, b + 1, b + 2});
  if (count == 4) triangles.insert(triangles.end(), {b, b + 2, b + 3});
}

void SupportBuilder::block(float x0, float y0, float z0, float x1, float y1, float z1, const SupportColors& c,
                           int mask) {
  if (mask & kFaceTop) {
    const float p[] = {x0, y1, z1, x1, y1, z1, x1, y1, z0, x0, y1, z0};
    face(p, 4, c.rgb[0]);
  }
  if (mask & kFaceFront) {
    const float p[] = {x0, y0, z1, x1, y0, z1, x1, y1, z1, x0, y1, z1};
    face(p, 4, c.rgb[1]);
  }
  if (mask & kFaceLeft) {
    const float p[] = {x0, y0, z0, x0, y0, z1, x0, y1, z1, x0, y1, z0};
    face(p, 4, c.rgb[2]);
  }
  if (mask & kFaceRight) {
    const float p[] = {x1, y0, z1, x1, y0, z0, x1, y1, z0, x1, y1, z1};
    face(p, 4, c.rgb[2]);
  }
  if (mask & kFaceBack) {
    const float p[] = {x1, y0, z0, x0, y0, z0, x0, y1, z0, x1, y1, z0};
    face(p, 4, c.rgb[4]);
  }
  if (mask & kFaceBottom) {
    const float p[] = {x0, y0, z0, x1, y0, z0, x1, y0, z1, x0, y0, z1};
    face(p, 4, c.rgb[4]);
  }
}

void SupportBuilder::ramp(float x0, float y0, float z0, float x1, float y1, float z1, bool highAtMinX,
                          const SupportColors& c, int mask) {
  const float xa = highAtMinX ? x0 : x1, xb = highAtMinX ? x1 : x0;
  if (mask & kFaceFront) {
    const float p[] = {x0, y0, z1, x1, y0, z1, xa, y1, z1};
    face(p, 3, c.rgb[1]);
  }
  if (mask & kFaceBack) {
    const float p[] = {x0, y0, z0, xa, y1, z0, x1, y0, z0};
    face(p, 3, c.rgb[4]);
  }
  if (mask & (highAtMinX ? kFaceLeft : kFaceRight)) {
    const float p[] = {xa, y0, z0, xa, y0, z1, xa, y1, z1, xa, y1, z0};
    face(p, 4, c.rgb[2]);
  }
  if (mask & kFaceSlope) {
    const float p[] = {xa, y1, z1, xb, y0, z1, xb, y0, z0, xa, y1, z0};
    face(p, 4, c.rgb[3]);
  }
  if (mask & kFaceBottom) {
    const float p[] = {x0, y0, z0, x1, y0, z0, x1, y0, z1, x0, y0, z1};
    face(p, 4, c.rgb[4]);
  }
}

void quantisePositions(const float* xyz, int count, std::vector<int16_t>* out, float* scale, float bias[3]) {
  float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  for (int a = 0; a < 3; ++a) {
    if (count > 0) lo[a] = hi[a] = xyz[a];
    for (int v = 1; v < count; ++v) {
      lo[a] = std::min(lo[a], xyz[3 * v + a]);
      hi[a] = std::max(hi[a], xyz[3 * v + a]);
    }
    bias[a] = (lo[a] + hi[a]) / 2;
  }
  float extent = 0;
  for (int a = 0; a < 3; ++a) extent = std::max(extent, hi[a] - lo[a]);
  *scale = extent > 0 ? extent / 65000.0f : 1.0f;
  out->resize(static_cast<size_t>(count) * 3);
  for (int i = 0; i < 3 * count; ++i)
    (*out)[static_cast<size_t>(i)] = static_cast<int16_t>(std::lrint((xyz[i] - bias[i % 3]) / *scale));
}

namespace {

// One mesh over vertices [first, end) and the faces that start in it.
m3g::Mesh* plainMesh(const SupportBuilder& b, int first, int end, size_t faceFirst, size_t faceEnd) {
  const int n = end - first;
  std::vector<int16_t> q;
  float scale = 1, bias[3];
  quantisePositions(b.positions.data() + 3 * first, n, &q, &scale, bias);
  auto* positions = new m3g::VertexArray(n, 3, m3g::kComponentShort);
  positions->set(0, n, q.data());
  auto* colors = new m3g::VertexArray(n, 4, m3g::kComponentByte);
  colors->set(0, n, reinterpret_cast<const signed char*>(b.colors.data() + 4 * first));
  auto* buffer = new m3g::VertexBuffer();
  midp::ReferenceCountedPointer<m3g::VertexBuffer> holdBuffer(buffer);
  buffer->setPositions(positions, scale, bias);
  buffer->setColors(colors);
  std::vector<int> indices;
  for (size_t f = faceFirst; f < faceEnd; ++f) {
    const int s = b.faceStarts[f] - first;
    const int e = (f + 1 < b.faceStarts.size() ? b.faceStarts[f + 1] : b.vertexCount()) - first;
    indices.insert(indices.end(), {s, s + 1, s + 2});
    if (e - s == 4) indices.insert(indices.end(), {s, s + 2, s + 3});
  }
  midp::array<int> list(static_cast<int>(indices.size()));
  for (size_t i = 0; i < indices.size(); ++i) list[static_cast<int>(i)] = indices[i];
  auto* triangles = new m3g::IndexBuffer(m3g::kPrimitiveTriangles, static_cast<int>(indices.size() / 3), list);
  midp::ReferenceCountedPointer<m3g::IndexBuffer> holdTriangles(triangles);
  auto* appearance = new m3g::Appearance();
  midp::ReferenceCountedPointer<m3g::Appearance> holdAppearance(appearance);
  auto* mode = new m3g::PolygonMode();
  mode->setCulling(m3g::PolygonMode::kCullNone);
  appearance->setPolygonMode(mode);
  return new m3g::Mesh(buffer, triangles, appearance);
}

void transformVertex(const SurfaceAffine& a, PieceVertex* v) {
  const float p[3] = {v->pos[0], v->pos[1], v->pos[2]};
  const float n[3] = {v->normal[0], v->normal[1], v->normal[2]};
  float len = 0;
  for (int r = 0; r < 3; ++r) {
    v->pos[r] = a.m[3 * r] * p[0] + a.m[3 * r + 1] * p[1] + a.m[3 * r + 2] * p[2] + a.t[r];
    v->normal[r] = a.n[3 * r] * n[0] + a.n[3 * r + 1] * n[1] + a.n[3 * r + 2] * n[2];
    len += v->normal[r] * v->normal[r];
  }
  len = std::sqrt(len);
  for (int r = 0; r < 3; ++r) v->normal[r] = len > 0 ? v->normal[r] / len : 0.0f;
}

float distanceTo(const ClipPlane& p, const PieceVertex& v) {
  return p.nx * v.pos[0] + p.ny * v.pos[1] + p.nz * v.pos[2] - p.d;
}

PieceVertex between(const PieceVertex& a, const PieceVertex& b, float f) {
  PieceVertex r;
  const float* pa = &a.pos[0];
  const float* pb = &b.pos[0];
  float* pr = &r.pos[0];
  static_assert(sizeof(PieceVertex) == 14 * sizeof(float));
  for (int i = 0; i < 14; ++i) pr[i] = pa[i] + (pb[i] - pa[i]) * f;
  return r;
}

// Sutherland–Hodgman against one plane; the kept side is distance ≤ 0. A new corner only where
// the edge truly crosses: a corner lying on the plane is kept as it is, not doubled.
void clip(std::vector<PieceVertex>* polygon, const ClipPlane& plane) {
  std::vector<PieceVertex> out;
  const size_t n = polygon->size();
  out.reserve(n + 2);
  for (size_t k = 0; k < n; ++k) {
    const PieceVertex& a = (*polygon)[k];
    const PieceVertex& b = (*polygon)[(k + 1) % n];
    const float sa = distanceTo(plane, a), sb = distanceTo(plane, b);
    if (sa <= 0) out.push_back(a);
    if ((sa < 0 && sb > 0) || (sa > 0 && sb < 0)) out.push_back(between(a, b, sa / (sa - sb)));
  }
  polygon->swap(out);
}

// 16-bit values around the centre of [lo, hi] of one texture set: scale and bias give them back.
void quantisePairs(const std::vector<PieceVertex>& v, size_t first, size_t count, int set, std::vector<int16_t>* out,
                   float* scale, float bias[3]) {
  float lo[2] = {0, 0}, hi[2] = {0, 0};
  for (int c = 0; c < 2; ++c) {
    if (count > 0) lo[c] = hi[c] = v[first].uv[2 * set + c];
    for (size_t i = first; i < first + count; ++i) {
      lo[c] = std::min(lo[c], v[i].uv[2 * set + c]);
      hi[c] = std::max(hi[c], v[i].uv[2 * set + c]);
    }
    bias[c] = (lo[c] + hi[c]) / 2;
  }
  bias[2] = 0;
  const float extent = std::max(hi[0] - lo[0], hi[1] - lo[1]);
  *scale = extent > 0 ? extent / 65000.0f : 1.0f;
  out->resize(count * 2);
  for (size_t i = 0; i < count; ++i)
    for (int c = 0; c < 2; ++c)
      (*out)[2 * i + static_cast<size_t>(c)] =
          static_cast<int16_t>(std::lrint((v[first + i].uv[2 * set + c] - bias[c]) / *scale));
}

m3g::Mesh* pieceMesh(const SurfaceCollector::Group& g, size_t first, size_t count) {
  const int n = static_cast<int>(count);
  std::vector<float> xyz(count * 3);
  for (size_t i = 0; i < count; ++i)
    for (int a = 0; a < 3; ++a) xyz[3 * i + static_cast<size_t>(a)] = g.vertices[first + i].pos[a];
  std::vector<int16_t> q;
  float scale = 1, bias[3];
  quantisePositions(xyz.data(), n, &q, &scale, bias);
  auto* buffer = new m3g::VertexBuffer();
  midp::ReferenceCountedPointer<m3g::VertexBuffer> holdBuffer(buffer);
  auto* positions = new m3g::VertexArray(n, 3, m3g::kComponentShort);
  positions->set(0, n, q.data());
  buffer->setPositions(positions, scale, bias);
  std::vector<signed char> bytes(count * 4);
  for (size_t i = 0; i < count; ++i)
    for (int c = 0; c < 4; ++c)
      bytes[4 * i + static_cast<size_t>(c)] = static_cast<signed char>(
          static_cast<uint8_t>(std::lrint(std::clamp(g.vertices[first + i].color[c], 0.0f, 1.0f) * 255.0f)));
  auto* colors = new m3g::VertexArray(n, 4, m3g::kComponentByte);
  colors->set(0, n, bytes.data());
  buffer->setColors(colors);
  if (g.normals) {
    std::vector<signed char> normals(count * 3);
    for (size_t i = 0; i < count; ++i)
      for (int a = 0; a < 3; ++a)
        normals[3 * i + static_cast<size_t>(a)] =
            static_cast<signed char>(std::lrint(g.vertices[first + i].normal[a] * 127.0f));
    auto* array = new m3g::VertexArray(n, 3, m3g::kComponentByte);
    array->set(0, n, normals.data());
    buffer->setNormals(array);
  }
  for (int set = 0; set < g.texCoordSets && set < 2; ++set) {
    std::vector<int16_t> st;
    float uvScale = 1, uvBias[3];
    quantisePairs(g.vertices, first, count, set, &st, &uvScale, uvBias);
    auto* array = new m3g::VertexArray(n, 2, m3g::kComponentShort);
    array->set(0, n, st.data());
    buffer->setTexCoords(set, array, uvScale, uvBias);
  }
  midp::array<int> list(n);
  for (int i = 0; i < n; ++i) list[i] = i;
  auto* triangles = new m3g::IndexBuffer(m3g::kPrimitiveTriangles, n / 3, list);
  midp::ReferenceCountedPointer<m3g::IndexBuffer> holdTriangles(triangles);
  return new m3g::Mesh(buffer, triangles, g.appearance);
}

// Tile counts as large as they come, without overflow.
int64_t tileCount(float span, float step) {
  const double n = std::ceil(static_cast<double>(span) / step - 0.0001);
  if (!(n >= 2)) return 1;
  return n > 1e9 ? static_cast<int64_t>(1e9) : static_cast<int64_t>(n);
}

}  // namespace

void SurfaceCollector::emit(const std::vector<PieceGroup>& list, const SurfaceAffine& affine,
                            const std::vector<ClipPlane>& planes) {
  std::vector<PieceVertex> polygon;
  for (const PieceGroup& g : list) {
    for (size_t t = 0; t + 2 < g.triangles.size(); t += 3) {
      polygon.assign(g.triangles.begin() + static_cast<long>(t), g.triangles.begin() + static_cast<long>(t) + 3);
      for (PieceVertex& v : polygon) transformVertex(affine, &v);
      for (const ClipPlane& plane : planes) {
        if (polygon.size() < 3) break;
        clip(&polygon, plane);
      }
      if (polygon.size() < 3) continue;
      Group& out = groups[{g.appearance, (g.normals ? 4 : 0) + g.texCoordSets}];
      out.appearance = g.appearance;
      out.normals = g.normals;
      out.texCoordSets = g.texCoordSets;
      for (size_t k = 1; k + 1 < polygon.size(); ++k) {
        out.vertices.push_back(polygon[0]);
        out.vertices.push_back(polygon[k]);
        out.vertices.push_back(polygon[k + 1]);
        ++triangleCount;
      }
    }
  }
}

std::vector<m3g::Mesh*> SurfaceCollector::meshes() const {
  std::vector<m3g::Mesh*> out;
  // 65535 is a multiple of three: no triangle is cut.
  static_assert(kMaxMeshVertices % 3 == 0);
  for (const auto& [key, g] : groups)
    for (size_t first = 0; first < g.vertices.size(); first += kMaxMeshVertices)
      out.push_back(pieceMesh(g, first, std::min<size_t>(kMaxMeshVertices, g.vertices.size() - first)));
  return out;
}

int coverShape(const PieceSurface& s, int type, float x0, float y0, float z0, float x1, float y1, float z1,
               SurfaceCollector* out) {
  const float* fr = s.frontRect;
  const float stepX = std::max(fr[2] - fr[0], 0.25f);
  float stepY = s.topY - fr[1];
  if (stepY < 0.25f) stepY = std::max(fr[3] - fr[1], 0.25f);
  float stepZ = s.frontZ - s.min[2];
  if (stepZ < 0.25f) stepZ = std::max(s.max[2] - s.min[2], 0.25f);
  const int64_t nX = tileCount(x1 - x0, stepX), nY = tileCount(y1 - y0, stepY), nZ = tileCount(z1 - z0, stepZ);
  const bool ramp = type == CollShape::RAMP_NEG_X || type == CollShape::RAMP_POS_X;
  const float apexX = type == CollShape::RAMP_NEG_X ? x0 : x1;
  const float lowX = type == CollShape::RAMP_NEG_X ? x1 : x0;
  const float slope = ramp ? (y0 - y1) / (lowX - apexX) : 0.0f;
  const float intercept = ramp ? y1 - slope * apexX : 0.0f;
  int mask = !ramp ? 63
             : type == CollShape::RAMP_NEG_X ? kFaceFront | kFaceLeft | kFaceBack | kFaceBottom | kFaceSlope
                                             : kFaceFront | kFaceRight | kFaceBack | kFaceBottom | kFaceSlope;

  auto column = [&](std::vector<ClipPlane>& p, int64_t i) {
    p.push_back({-1, 0, 0, -(x0 + static_cast<float>(i) * stepX)});
    p.push_back({1, 0, 0, std::min(x0 + static_cast<float>(i + 1) * stepX, x1)});
  };
  auto row = [&](std::vector<ClipPlane>& p, int64_t j) {
    const float top = !ramp && j == 0 ? y1 + 2.5f : y1 - static_cast<float>(j) * stepY;
    p.push_back({0, 1, 0, top});
    p.push_back({0, -1, 0, -std::max(y1 - static_cast<float>(j + 1) * stepY, y0)});
  };
  auto layer = [&](std::vector<ClipPlane>& p, int64_t k) {
    p.push_back({0, 0, 1, z1 - static_cast<float>(k) * stepZ});
    p.push_back({0, 0, -1, -std::max(z1 - static_cast<float>(k + 1) * stepZ, z0)});
  };
  std::vector<ClipPlane> planes;

  if (nX * nY <= 2000 && !s.fronts.empty()) {
    for (int64_t i = 0; i < nX; ++i)
      for (int64_t j = 0; j < nY; ++j) {
        SurfaceAffine a;
        a.t[0] = x0 + static_cast<float>(i) * stepX - fr[0];
        a.t[1] = y1 - static_cast<float>(j) * stepY - s.topY;
        a.t[2] = z1 - s.frontZ;
        planes.clear();
        column(planes, i);
        row(planes, j);
        if (ramp) planes.push_back({-slope, 1, 0, intercept});
        out->emit(s.fronts, a, planes);
      }
    mask &= ~kFaceFront;
  }
  if (nX * nZ <= 2000 && !s.tops.empty()) {
    for (int64_t i = 0; i < nX; ++i)
      for (int64_t k = 0; k < nZ; ++k) {
        SurfaceAffine a;
        a.t[0] = x0 + static_cast<float>(i) * stepX - fr[0];
        a.t[1] = y1 - s.topY;
        a.t[2] = z1 - static_cast<float>(k) * stepZ - s.frontZ;
        if (ramp) {
          // Sheared onto the slope: y follows x, and normals lean against it.
          a.m[3] = slope;
          a.n[1] = -slope;
          a.t[1] = (a.t[0] - apexX) * slope + y1 - s.topY;
        }
        planes.clear();
        column(planes, i);
        layer(planes, k);
        out->emit(s.tops, a, planes);
      }
    mask &= ramp ? ~kFaceSlope : ~kFaceTop;
  }
  for (int side = 0; side < 2; ++side) {
    const bool left = side == 0;
    const std::vector<PieceGroup>& list = left ? s.lefts : s.rights;
    if (ramp && left != (type == CollShape::RAMP_NEG_X)) continue;  // only the high side
    if (list.empty() || nY * nZ > 2000) continue;
    for (int64_t j = 0; j < nY; ++j)
      for (int64_t k = 0; k < nZ; ++k) {
        SurfaceAffine a;
        a.t[0] = left ? x0 - s.leftX : x1 - s.rightX;
        a.t[1] = y1 - static_cast<float>(j) * stepY - s.topY;
        a.t[2] = z1 - static_cast<float>(k) * stepZ - s.frontZ;
        planes.clear();
        row(planes, j);
        layer(planes, k);
        out->emit(list, a, planes);
      }
    mask &= left ? ~kFaceLeft : ~kFaceRight;
  }
  return mask;
}

std::vector<m3g::Mesh*> SupportBuilder::meshes() const {
  std::vector<m3g::Mesh*> out;
  const int total = vertexCount();
  int first = 0;
  size_t faceFirst = 0;
  for (size_t f = 0; f <= faceStarts.size(); ++f) {
    const int end = f < faceStarts.size() ? faceStarts[f] : total;
    const int faceEnd = f + 1 < faceStarts.size() ? faceStarts[f + 1] : total;
    // Cut before the face that would pass the limit, and after the last face.
    const bool last = f == faceStarts.size();
    if (end > first && (last || faceEnd - first > kMaxMeshVertices)) {
      out.push_back(plainMesh(*this, first, end, faceFirst, f));
      first = end;
      faceFirst = f;
    }
  }
  return out;
}

}  // namespace port::platform

using namespace port::platform;

namespace {

// A palette piece's model: the template kept for player levels first, else the palette's own.
m3g::Node* pieceModel(MapPalette* palette, int piece) {
  m3g::Node* node = playerLevelHooks().pieceTemplate(palette, piece);
  return node != nullptr ? node : palette->getSharedNode(piece);
}

}  // namespace

void ostrel_level_supports(SkyrendMap* map, m3g::Group* group, MapPalette* palette) {
  if (map == nullptr || group == nullptr) return;
  const bool supports = ostrel_player_level_supports() != 0;
  std::vector<int32_t> values;
  SharedLevel level;
  if (currentSharedLevel(&level)) values = supportShapeValues(level.map);
  if (!supports && values.empty()) return;

  const midp::array<CollShape*>& shapes = map->getShapes();
  const midp::array<short>& first = map->getStripFirst();
  const midp::array<short>& end = map->getStripEnd();
  const int cells = std::min({map->getCellCount(), first.length, end.length});
  std::vector<bool> visited(static_cast<size_t>(std::max(shapes.length, 0)), false);
  SupportBuilder builder;
  SurfaceCollector surfaces;
  std::map<int, PieceSurface> surfaceCache;  // each piece read once per load
  int drawn = 0, covered = 0;
  // Only the solid strip (the first of four); the zone strips are never drawn.
  for (int c = 0; c < cells; ++c) {
    for (int i = first[c]; i < end[c]; ++i) {
      if (i < 0 || i >= shapes.length || visited[static_cast<size_t>(i)]) continue;
      visited[static_cast<size_t>(i)] = true;
      const int32_t value = i < static_cast<int>(values.size()) ? values[static_cast<size_t>(i)] : -1;
      const int material = value < 0 ? -1 : value & 255;
      const int piece = value < 0 ? 0 : value >> 8;
      if (material != 6 && material != 7 && piece == 0 && !supports) continue;
      const CollShape* shape = shapes[i];
      if (shape == nullptr) continue;
      const CollBounds& box = shape->getBounds();
      if (!(box.minX < box.maxX) || !(box.minY < box.maxY)) continue;
      const SupportColors& colors = material == 6 ? kSupportDark : kSupportWhite;
      const int type = shape->getShapeType();
      int mask = kFaceAll;
      if (palette != nullptr && piece != 0) {
        auto [it, fresh] = surfaceCache.try_emplace(piece);
        if (fresh && !readPieceSurface(pieceModel(palette, piece), &it->second))
          port::log::print("ostrel: уровень игрока: куска поверхности %d нет в палитре\n", piece);
        mask = coverShape(it->second, type, box.minX, box.minY, box.minZ, box.maxX, box.maxY, box.maxZ, &surfaces);
        ++covered;
      }
      if (type == CollShape::RAMP_NEG_X || type == CollShape::RAMP_POS_X)
        builder.ramp(box.minX, box.minY, box.minZ, box.maxX, box.maxY, box.maxZ, type == CollShape::RAMP_NEG_X, colors,
                     mask);
      else
        builder.block(box.minX, box.minY, box.minZ, box.maxX, box.maxY, box.maxZ, colors, mask);
      ++drawn;
    }
  }
  const std::vector<m3g::Mesh*> pieceMeshes = surfaces.meshes();
  for (m3g::Mesh* mesh : pieceMeshes) M3GAssets::addNode(group, mesh);
  if (covered > 0)
    port::log::print("ostrel: уровень игрока: поверхности кусков — %d форм, %zu треугольников, %d сеток\n",
                     covered, surfaces.triangleCount, static_cast<int>(pieceMeshes.size()));
  if (builder.vertexCount() == 0) return;
  for (m3g::Mesh* mesh : builder.meshes()) M3GAssets::addNode(group, mesh);
  port::log::print("ostrel: уровень игрока: %s — %d форм, %d вершин\n",
                   supports ? "опоры видны" : "белые формы", drawn, builder.vertexCount());
}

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
#include "scene3d/CompositingMode.h"
#include "scene3d/Group.h"
#include "scene3d/IndexBuffer.h"
#include "scene3d/Mesh.h"
#include "scene3d/VertexArray.h"
#include "scene3d/VertexBuffer.h"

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

}  // namespace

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

void ostrel_level_supports(SkyrendMap* map, m3g::Group* group, MapPalette*) {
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
  int drawn = 0;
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
      if (type == CollShape::RAMP_NEG_X || type == CollShape::RAMP_POS_X)
        builder.ramp(box.minX, box.minY, box.minZ, box.maxX, box.maxY, box.maxZ, type == CollShape::RAMP_NEG_X, colors,
                     kFaceAll);
      else
        builder.block(box.minX, box.minY, box.minZ, box.maxX, box.maxY, box.maxZ, colors, kFaceAll);
      ++drawn;
    }
  }
  if (builder.vertexCount() == 0) return;
  for (m3g::Mesh* mesh : builder.meshes()) M3GAssets::addNode(group, mesh);
  std::fprintf(stderr, "ostrel: уровень игрока: %s — %d форм, %d вершин\n", supports ? "опоры видны" : "белые формы",
               drawn, builder.vertexCount());
}

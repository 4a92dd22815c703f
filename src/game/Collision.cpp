#include "game/Collision.h"

#include <algorithm>
#include <cmath>

CollShape::CollShape(float x0, float y0, float z0, float x1, float y1, float z1) {
  bounds_ = {std::min(x0, x1), std::min(y0, y1), std::min(z0, z1),
             std::max(x0, x1), std::max(y0, y1), std::max(z0, z1)};
}

bool CollShape::contains(MathVector const& p) const {
  return p.x >= bounds_.minX && p.x <= bounds_.maxX && p.y >= bounds_.minY && p.y <= bounds_.maxY &&
         p.z >= bounds_.minZ && p.z <= bounds_.maxZ;
}

bool CollShape::intersects(MathLine const& line, float& t) const {
  // The segment's overlap with the box (slabs), then the shape itself sampled within it.
  float t0 = 0.0f, t1 = 1.0f;
  const float from[3] = {line.from.x, line.from.y, line.from.z};
  const float to[3] = {line.to.x, line.to.y, line.to.z};
  const float lo[3] = {bounds_.minX, bounds_.minY, bounds_.minZ};
  const float hi[3] = {bounds_.maxX, bounds_.maxY, bounds_.maxZ};
  for (int a = 0; a < 3; ++a) {
    const float d = to[a] - from[a];
    if (std::fabs(d) < 1e-9f) {
      if (from[a] < lo[a] || from[a] > hi[a]) return false;
      continue;
    }
    float ta = (lo[a] - from[a]) / d, tb = (hi[a] - from[a]) / d;
    if (ta > tb) std::swap(ta, tb);
    t0 = std::max(t0, ta);
    t1 = std::min(t1, tb);
    if (t0 > t1) return false;
  }
  if (getShapeType() == BOX) {
    t = t0;
    return true;
  }
  constexpr int kSteps = 64;
  for (int i = 0; i <= kSteps; ++i) {
    const float s = t0 + (t1 - t0) * static_cast<float>(i) / kSteps;
    if (contains(line.pointAt(s))) {
      t = s;
      return true;
    }
  }
  return false;
}

bool CollOrthoRampNegX::contains(MathVector const& p) const {
  if (!CollShape::contains(p)) return false;
  const float w = bounds_.maxX - bounds_.minX;
  const float top = w > 0 ? bounds_.maxY - (p.x - bounds_.minX) / w * (bounds_.maxY - bounds_.minY) : bounds_.maxY;
  return p.y <= top;
}

bool CollOrthoRampPosX::contains(MathVector const& p) const {
  if (!CollShape::contains(p)) return false;
  const float w = bounds_.maxX - bounds_.minX;
  const float top = w > 0 ? bounds_.minY + (p.x - bounds_.minX) / w * (bounds_.maxY - bounds_.minY) : bounds_.maxY;
  return p.y <= top;
}

bool CollOctahedron::contains(MathVector const& p) const {
  const float hx = (bounds_.maxX - bounds_.minX) / 2, hy = (bounds_.maxY - bounds_.minY) / 2,
              hz = (bounds_.maxZ - bounds_.minZ) / 2;
  if (hx <= 0 || hy <= 0 || hz <= 0) return false;
  const float cx = bounds_.minX + hx, cy = bounds_.minY + hy, cz = bounds_.minZ + hz;
  return std::fabs(p.x - cx) / hx + std::fabs(p.y - cy) / hy + std::fabs(p.z - cz) / hz <= 1.0f;
}

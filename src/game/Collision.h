#pragma once
// Collision shapes of the game world: axis-aligned boxes, ramps rising to one side and octahedra,
// each with its world-space bounds and a segment test.
#include "game/MathTypes.h"
#include "runtime/core/Object.h"

struct CollBounds {
  float minX = 0, minY = 0, minZ = 0, maxX = 0, maxY = 0, maxZ = 0;
  bool overlaps(CollBounds const& o) const {
    return minX <= o.maxX && o.minX <= maxX && minY <= o.maxY && o.minY <= maxY && minZ <= o.maxZ && o.minZ <= maxZ;
  }
};

class CollShape : public midp::Object {
 public:
  enum Type { BOX = 0, RAMP_NEG_X = 1, RAMP_POS_X = 2, OCTAHEDRON = 3 };
  // Every map shape spans the same depth.
  static constexpr float MAP_MIN_Z = -1.0f, MAP_MAX_Z = 1.0f;
  CollShape(float x0, float y0, float z0, float x1, float y1, float z1);
  CollBounds const& getBounds() const { return bounds_; }
  virtual int getShapeType() const = 0;
  // The first fraction t (0 … 1) along the segment at which it is inside the shape.
  virtual bool intersects(MathLine const& line, float& t) const;
  // Whether a point is inside (boundary included).
  virtual bool contains(MathVector const& p) const;

 protected:
  CollBounds bounds_;
};

class CollOrthoHexahedron : public CollShape {
 public:
  using CollShape::CollShape;
  int getShapeType() const override { return BOX; }
};

// High at minimum x, falling to its floor at maximum x.
class CollOrthoRampNegX : public CollShape {
 public:
  using CollShape::CollShape;
  int getShapeType() const override { return RAMP_NEG_X; }
  bool contains(MathVector const& p) const override;
};

// High at maximum x.
class CollOrthoRampPosX : public CollShape {
 public:
  using CollShape::CollShape;
  int getShapeType() const override { return RAMP_POS_X; }
  bool contains(MathVector const& p) const override;
};

// The octahedron inscribed in the box: |dx|/hx + |dy|/hy + |dz|/hz ≤ 1.
class CollOctahedron : public CollShape {
 public:
  using CollShape::CollShape;
  int getShapeType() const override { return OCTAHEDRON; }
  bool contains(MathVector const& p) const override;
};

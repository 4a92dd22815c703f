#pragma once
// The game world's small maths: vectors, segments, the view frustum that turns world points into
// screen fractions, and angles.
#include <cmath>

class MathVector {
 public:
  MathVector() = default;
  MathVector(float x, float y, float z) : x(x), y(y), z(z) {}
  MathVector operator+(MathVector const& o) const { return {x + o.x, y + o.y, z + o.z}; }
  MathVector operator-(MathVector const& o) const { return {x - o.x, y - o.y, z - o.z}; }
  MathVector operator*(float k) const { return {x * k, y * k, z * k}; }
  float dot(MathVector const& o) const { return x * o.x + y * o.y + z * o.z; }
  float length() const { return std::sqrt(dot(*this)); }
  float distanceSq(MathVector const& o) const { return (*this - o).dot(*this - o); }
  // This point moved the fraction t of the way to the other.
  static MathVector lerp(MathVector const& a, MathVector const& b, float t) { return a + (b - a) * t; }
  void set(float nx, float ny, float nz) { x = nx, y = ny, z = nz; }
  float x = 0.0f, y = 0.0f, z = 0.0f;
};

class MathLine {
 public:
  MathLine() = default;
  MathLine(MathVector const& from, MathVector const& to) : from(from), to(to) {}
  MathVector pointAt(float t) const { return MathVector::lerp(from, to, t); }
  MathVector from, to;
};

// The view from a point toward another, up being +y: near and far planes, a horizontal field of
// view and the screen's shape. Screen fractions run 0 … 1 from the left and from the top.
class MathFrustum {
 public:
  void set(MathVector const& from, MathVector const& at, float nearClip, float farClip, float fovDegrees,
           float width, float height);
  // False when the point lies nearer than the near plane or beyond the far one (or the view has no
  // direction); the fractions are set only when true.
  bool getScreenPositionFraction(MathVector const& p, float& fx, float& fy) const;
  // The same for any depth in front of the eye.
  bool getScreenPositionFractionNoZCheck(MathVector const& p, float& fx, float& fy) const;
  MathVector const& getFocalPoint() const { return from_; }
  MathVector const& getForward() const { return forward_; }
  float getNear() const { return near_; }
  float getFar() const { return far_; }
  // The tangents of the horizontal and vertical half-angles.
  float getTanHalfHorizontal() const { return tanH_; }
  float getTanHalfVertical() const { return tanV_; }

 private:
  bool project(MathVector const& p, bool checkDepth, float& fx, float& fy) const;
  MathVector from_, forward_, right_, up_;
  float near_ = 0.0f, far_ = 0.0f, tanH_ = 1.0f, tanV_ = 1.0f;
  bool valid_ = false;
};

namespace MathTrig {
constexpr float PI = 3.14159265358979323846f;
// The angle in degrees from straight up on the screen (y downwards) to the vector, clockwise
// negative: atan2(x, −y) × −180 / π.
inline float calcAngleFromUpToVectorDeg(float x, float y) { return std::atan2(x, -y) * -180.0f / PI; }
inline float degToRad(float d) { return d * PI / 180.0f; }
inline float radToDeg(float r) { return r * 180.0f / PI; }
}  // namespace MathTrig

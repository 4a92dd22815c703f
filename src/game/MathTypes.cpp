#include "game/MathTypes.h"

void MathFrustum::set(MathVector const& from, MathVector const& at, float nearClip, float farClip,
                      float fovDegrees, float width, float height) {
  from_ = from;
  near_ = nearClip;
  far_ = farClip;
  tanH_ = std::tan(MathTrig::degToRad(fovDegrees) / 2.0f);
  // The vertical half-angle is a little wider than the screen's shape alone gives.
  tanV_ = height > 0.0f && width > 0.0f
              ? std::tan(MathTrig::degToRad(fovDegrees) * height / width / 2.0f) * 1.1f
              : tanH_;
  MathVector f = at - from;
  const float len = f.length();
  valid_ = false;
  if (!(len > 1e-4f)) return;
  f = f * (1.0f / len);
  const float h = std::sqrt(f.x * f.x + f.z * f.z);
  forward_ = f;
  if (h > 1e-4f) {
    right_ = MathVector(-f.z / h, 0.0f, f.x / h);
    up_ = MathVector(-f.x * f.y / h, h, -f.z * f.y / h);
  } else {
    // Straight up or down: screen right is +x.
    right_ = MathVector(1.0f, 0.0f, 0.0f);
    up_ = MathVector(0.0f, 0.0f, f.y > 0 ? -1.0f : 1.0f);
  }
  valid_ = tanH_ > 0.0f && tanV_ > 0.0f;
}

bool MathFrustum::project(MathVector const& p, bool checkDepth, float& fx, float& fy) const {
  if (!valid_) return false;
  const MathVector d = p - from_;
  const float t = d.dot(forward_);
  if (checkDepth ? (t < near_ || t > far_) : !(t > 1e-6f)) return false;
  fx = 0.5f + 0.5f * d.dot(right_) / (t * tanH_);
  fy = 0.5f - 0.5f * d.dot(up_) / (t * tanV_);
  return std::isfinite(fx) && std::isfinite(fy);
}

bool MathFrustum::getScreenPositionFraction(MathVector const& p, float& fx, float& fy) const {
  return project(p, true, fx, fy);
}

bool MathFrustum::getScreenPositionFractionNoZCheck(MathVector const& p, float& fx, float& fy) const {
  return project(p, false, fx, fy);
}

// The posed humanoid as a point cloud: rings of points along each limb, filled caps on the head,
// and the faces of the feet.
#include <cmath>

#include "support/heroine/HeroineFixtures.h"

namespace heroinefixture {

namespace {

using P = std::array<float, 3>;

P lerp(const P& a, const P& b, float t) { return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t}; }
float dist(const P& a, const P& b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

struct Sampler {
  std::vector<P>& out;
  float step;

  // Rings around the segment a→b with radii (rx, rz) across it, e1 and e2 the ring's axes.
  void tube(const P& a, const P& b, const P& e1, const P& e2, float ra1, float ra2, float rb1, float rb2, bool capA, bool capB) {
    const float len = dist(a, b);
    const int rings = std::max(2, int(std::ceil(len / step)) + 1);
    for (int r = 0; r < rings; ++r) {
      const float t = float(r) / float(rings - 1);
      const P c = lerp(a, b, t);
      const float r1 = ra1 + (rb1 - ra1) * t, r2 = ra2 + (rb2 - ra2) * t;
      ring(c, e1, e2, r1, r2);
      if ((r == 0 && capA) || (r == rings - 1 && capB))
        for (float f = step; f < 1; f += step / std::max(r1, 1e-3f)) ring(c, e1, e2, r1 * (1 - f), r2 * (1 - f));
    }
  }
  void ring(const P& c, const P& e1, const P& e2, float r1, float r2) {
    const int around = std::max(8, int(std::ceil(6.2832f * std::max(r1, r2) / step)));
    for (int k = 0; k < around; ++k) {
      const float angle = 6.2832f * float(k) / float(around);
      const float ca = std::cos(angle) * r1, sa = std::sin(angle) * r2;
      out.push_back({c[0] + e1[0] * ca + e2[0] * sa, c[1] + e1[1] * ca + e2[1] * sa, c[2] + e1[2] * ca + e2[2] * sa});
    }
  }
  void box(const P& lo, const P& hi) {
    for (float x = lo[0]; x <= hi[0] + 1e-6f; x += step)
      for (float z = lo[2]; z <= hi[2] + 1e-6f; z += step) {
        out.push_back({x, lo[1], z});
        out.push_back({x, hi[1], z});
      }
    for (float y = lo[1] + step; y < hi[1]; y += step) {
      for (float x = lo[0]; x <= hi[0] + 1e-6f; x += step) out.push_back({x, y, lo[2]}), out.push_back({x, y, hi[2]});
      for (float z = lo[2]; z <= hi[2] + 1e-6f; z += step) out.push_back({lo[0], y, z}), out.push_back({hi[0], y, z});
    }
  }
};

}  // namespace

Cloud humanoidCloud(const CloudSpec& spec) {
  Cloud cloud;
  const float hs = spec.heightScale, ws = spec.widthScale;
  const auto& base = joints();
  for (int b = 0; b < kBones; ++b) cloud.joints[size_t(b)] = {base[size_t(b)][0] * ws, base[size_t(b)][1] * hs, base[size_t(b)][2] * hs};
  auto& j = cloud.joints;
  // The arms turn down about the shoulder joint.
  const float down = spec.armDown * 3.14159265f / 180;
  auto pose = [&](P p, float side) {
    const P& s = j[side > 0 ? 14 : 18];
    const float dx = p[0] - s[0], dy = p[1] - s[1];
    const float c = std::cos(down), sn = std::sin(down) * side;
    return P{s[0] + dx * c + dy * sn, s[1] - dx * sn + dy * c, p[2]};
  };
  P tip[2];
  for (int side = 0; side < 2; ++side) {
    const float s = side == 0 ? 1.0f : -1.0f;
    tip[side] = {s * kFingerTipX * ws, j[14][1], 0};  // level with the shoulder before the turn
    for (int b : side == 0 ? std::array<int, 2>{15, 16} : std::array<int, 2>{19, 20}) j[size_t(b)] = pose(j[size_t(b)], s);
    tip[side] = pose(tip[side], s);
  }
  cloud.fingerTipX = tip[0][0];

  Sampler sm{cloud.points, spec.spacing};
  const P X{1, 0, 0}, Z{0, 0, 1};
  const float top = kHeight * hs, crotch = kCrotch * hs;
  sm.tube({0, crotch, 0}, j[6], X, Z, 0.16f * ws, 0.1f * hs, 0.15f * ws, 0.1f * hs, true, false);
  sm.tube(j[6], j[7], X, Z, 0.15f * ws, 0.1f * hs, 0.16f * ws, 0.11f * hs, false, false);
  sm.tube(j[7], j[8], X, Z, 0.16f * ws, 0.11f * hs, 0.17f * ws, 0.1f * hs, false, true);
  sm.tube(j[8], j[9], X, Z, 0.05f * ws, 0.05f * hs, 0.05f * ws, 0.05f * hs, false, false);
  sm.tube(j[9], {0, top, 0}, X, Z, 0.09f * ws, 0.1f * hs, 0.08f * ws, 0.09f * hs, true, true);
  for (int side = 0; side < 2; ++side) {
    const float s = side == 0 ? 1.0f : -1.0f;
    const int up = side ? 18 : 14, fore = side ? 19 : 15, hand = side ? 20 : 16;
    const int thigh = side ? 21 : 2, calf = side ? 22 : 3, foot = side ? 23 : 4;
    // Across the arm, in the plane it turned in.
    const P e1{s * std::sin(down), std::cos(down), 0};
    sm.tube(j[size_t(up)], j[size_t(fore)], e1, Z, 0.05f * hs, 0.05f * hs, 0.04f * hs, 0.04f * hs, false, false);
    sm.tube(j[size_t(fore)], j[size_t(hand)], e1, Z, 0.04f * hs, 0.04f * hs, 0.03f * hs, 0.03f * hs, false, false);
    sm.tube(j[size_t(hand)], tip[side], e1, Z, 0.03f * hs, 0.015f * hs, 0.02f * hs, 0.01f * hs, false, true);
    sm.tube(j[size_t(thigh)], j[size_t(calf)], X, Z, 0.07f * ws, 0.07f * hs, 0.05f * ws, 0.05f * hs, false, false);
    const P ankle{j[size_t(foot)][0], 0.1f * hs, j[size_t(foot)][2]};
    sm.tube(j[size_t(calf)], ankle, X, Z, 0.05f * ws, 0.05f * hs, 0.035f * ws, 0.035f * hs, false, false);
    sm.box({j[size_t(foot)][0] - 0.045f * ws, 0, -0.05f * hs}, {j[size_t(foot)][0] + 0.045f * ws, 0.1f * hs, 0.21f * hs});
  }
  return cloud;
}

}  // namespace heroinefixture

// Weights borrowed from the heroine's body: her mesh posed like the model, its triangles in a
// uniform grid, and a ring search outwards from the model point's cell for the nearest triangle.
#include <algorithm>
#include <cmath>

#include "platform/skins/AutoRig.h"
#include "platform/skins/StopPoint.h"

namespace port::platform::autorig {

namespace {

constexpr int kMaxCells = 200;

float axis(V3 v, int a) { return a == 0 ? v.x : a == 1 ? v.y : v.z; }

int cellOf(float value, float corner, int dims) {
  const float c = std::floor((value - corner) / Transfer::kCell);
  if (!(c >= 0)) return 0;  // also NaN
  return c >= float(dims - 1) ? dims - 1 : int(c);
}

// The point of triangle abc closest to p, by Voronoi regions, with its barycentric weights.
V3 closest(V3 p, V3 a, V3 b, V3 c, float* u, float* v, float* w) {
  const V3 ab = b - a, ac = c - a, ap = p - a;
  const float d1 = dot(ab, ap), d2 = dot(ac, ap);
  auto at = [&](float uu, float vv, float ww) {
    *u = uu, *v = vv, *w = ww;
    return V3{a.x * uu + b.x * vv + c.x * ww, a.y * uu + b.y * vv + c.y * ww, a.z * uu + b.z * vv + c.z * ww};
  };
  if (d1 <= 0 && d2 <= 0) return at(1, 0, 0);
  const V3 bp = p - b;
  const float d3 = dot(ab, bp), d4 = dot(ac, bp);
  if (d3 >= 0 && d4 <= d3) return at(0, 1, 0);
  const float vc = d1 * d4 - d3 * d2;
  if (vc <= 0 && d1 >= 0 && d3 <= 0) {
    const float t = d1 / (d1 - d3);
    return at(1 - t, t, 0);
  }
  const V3 cp = p - c;
  const float d5 = dot(ab, cp), d6 = dot(ac, cp);
  if (d6 >= 0 && d5 <= d6) return at(0, 0, 1);
  const float vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) {
    const float t = d2 / (d2 - d6);
    return at(1 - t, 0, t);
  }
  const float va = d3 * d6 - d5 * d4;
  if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0) {
    const float t = (d4 - d3) / ((d4 - d3) + (d5 - d6));
    return at(0, 1 - t, t);
  }
  const float denom = va + vb + vc;
  const float vv = vb / denom, ww = vc / denom;
  return at(1 - vv - ww, vv, ww);
}

}  // namespace

Transfer Transfer::build(const Vessa& vessa, const Bone* bones, const std::vector<V3>& modelPoints) {
  Transfer t{vessa, {}, {}, {1, 1, 1}, {}};
  t.posed.reserve(vessa.verts.size());
  for (size_t i = 0; i < vessa.verts.size(); ++i) {
    const V3 v = vessa.verts[i];
    V3 sum{};
    for (size_t k = 0; k < 4; ++k) {
      const size_t slot = i * 4 + k;
      if (slot >= vessa.infl.size()) break;
      const auto [role, w] = vessa.infl[slot];
      if (!(w > 0) || role < 0 || role >= kRoles) continue;
      const Bone& bone = bones[role];
      const V3 q = apply(bone.back, (v - bone.to));
      sum.x += w * (q.x + bone.from.x), sum.y += w * (q.y + bone.from.y), sum.z += w * (q.z + bone.from.z);
    }
    t.posed.push_back(sum);
  }

  V3 lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
  auto grow = [&](V3 p) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  };
  for (const V3& p : t.posed) grow(p);
  for (const V3& p : modelPoints) grow(p);
  t.corner = {lo.x - 0.01f, lo.y - 0.01f, lo.z - 0.01f};
  for (int a = 0; a < 3; ++a) {
    const float span = std::floor((axis(hi, a) - axis(lo, a) + 0.02f) / kCell) + 1;
    t.dims[size_t(a)] = !(span >= 1) ? 1 : span >= kMaxCells ? kMaxCells : int32_t(span);
  }
  t.cells.assign(size_t(t.dims[0]) * size_t(t.dims[1]) * size_t(t.dims[2]), {});

  const auto& idx = vessa.idx;
  for (size_t tri = 0; tri + 2 < idx.size(); tri += 3) {
    if ((tri & 1023) == 0) skins::stopPoint();
    if (idx[tri] >= t.posed.size() || idx[tri + 1] >= t.posed.size() || idx[tri + 2] >= t.posed.size()) continue;
    const V3 a = t.posed[idx[tri]], b = t.posed[idx[tri + 1]], c = t.posed[idx[tri + 2]];
    std::array<int, 3> from{}, to{};
    for (int k = 0; k < 3; ++k) {
      const float mn = std::min({axis(a, k), axis(b, k), axis(c, k)});
      const float mx = std::max({axis(a, k), axis(b, k), axis(c, k)});
      from[size_t(k)] = cellOf(mn, axis(t.corner, k), t.dims[size_t(k)]);
      to[size_t(k)] = cellOf(mx, axis(t.corner, k), t.dims[size_t(k)]);
    }
    for (int z = from[2]; z <= to[2]; ++z)
      for (int y = from[1]; y <= to[1]; ++y)
        for (int x = from[0]; x <= to[0]; ++x)
          t.cells[(size_t(z) * size_t(t.dims[1]) + size_t(y)) * size_t(t.dims[0]) + size_t(x)].push_back(uint32_t(tri));
  }
  return t;
}

std::vector<std::pair<int, float>> Transfer::lookup(V3 p) const {
  const int cx = cellOf(p.x, corner.x, dims[0]), cy = cellOf(p.y, corner.y, dims[1]), cz = cellOf(p.z, corner.z, dims[2]);
  float best = 1e30f;
  int64_t found = -1;
  float bu = 0, bv = 0, bw = 0;
  const int rings = std::max({dims[0], dims[1], dims[2]});
  auto visit = [&](int x, int y, int z) {
    for (uint32_t tri : cells[(size_t(z) * size_t(dims[1]) + size_t(y)) * size_t(dims[0]) + size_t(x)]) {
      float u, v, w;
      const V3 q = closest(p, posed[vessa.idx[tri]], posed[vessa.idx[tri + 1]], posed[vessa.idx[tri + 2]], &u, &v, &w);
      const V3 d = q - p;
      const float dist = std::sqrt(dot(d, d));
      if (dist < best) best = dist, found = tri, bu = u, bv = v, bw = w;
    }
  };
  for (int r = 0; r <= rings; ++r) {
    if (found >= 0 && best <= float(r - 1) * kCell) break;
    if (r > 0) skins::stopPoint();
    for (int x = std::max(cx - r, 0); x <= std::min(cx + r, dims[0] - 1); ++x)
      for (int y = std::max(cy - r, 0); y <= std::min(cy + r, dims[1] - 1); ++y) {
        if (std::abs(x - cx) == r || std::abs(y - cy) == r) {
          for (int z = std::max(cz - r, 0); z <= std::min(cz + r, dims[2] - 1); ++z) visit(x, y, z);
        } else {
          // Inside the ring's square only its two z faces are at distance r.
          if (cz - r >= 0) visit(x, y, cz - r);
          if (r > 0 && cz + r <= dims[2] - 1) visit(x, y, cz + r);
        }
      }
  }
  std::map<int, float> sums;
  if (found >= 0) {
    const float bary[3] = {bu, bv, bw};
    for (int k = 0; k < 3; ++k) {
      const size_t vertex = vessa.idx[size_t(found) + size_t(k)];
      for (size_t s = 0; s < 4; ++s) {
        const size_t slot = vertex * 4 + s;
        if (slot >= vessa.infl.size()) break;
        const auto [role, wt] = vessa.infl[slot];
        if (wt > 0) sums[role] += wt * bary[k];
      }
    }
  }
  return top4(sums);
}

}  // namespace port::platform::autorig

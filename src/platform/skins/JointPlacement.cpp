// Joints from the shape of a point cloud, the per-bone motions onto the heroine, and the
// reduction of a vertex's influences to four. Every scan is a linear pass over the cloud; the
// walks are counted in whole steps so that no coordinate, however large, keeps one going.
#include <algorithm>
#include <cmath>

#include "platform/skins/AutoRig.h"
#include "platform/skins/StopPoint.h"

namespace port::platform::autorig {

namespace {

constexpr size_t kMaxSurfacePoints = 600000;
// The most slices one arm march or crotch scan looks at: 80 units of length, far beyond any body
// in the template's frame (1.75 high), so that a stray far-away point or a degenerate cloud
// cannot keep a scan of linear passes going for hours.
constexpr double kMaxSlices = 4096;


M3 identity() { return M3{}; }
M3 outer(V3 a, V3 b, float s) {
  return {{a.x * b.x * s, a.x * b.y * s, a.x * b.z * s, a.y * b.x * s, a.y * b.y * s, a.y * b.z * s, a.z * b.x * s,
           a.z * b.y * s, a.z * b.z * s}};
}
M3 add(M3 a, const M3& b) {
  for (int i = 0; i < 9; ++i) a.m[size_t(i)] += b.m[size_t(i)];
  return a;
}
M3 scaled(M3 a, float s) {
  for (float& v : a.m) v *= s;
  return a;
}
M3 multiply(const M3& a, const M3& b) {
  M3 r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      float s = 0;
      for (int k = 0; k < 3; ++k) s += a.m[size_t(i * 3 + k)] * b.m[size_t(k * 3 + j)];
      r.m[size_t(i * 3 + j)] = s;
    }
  return r;
}
M3 transposed(const M3& a) {
  return {{a.m[0], a.m[3], a.m[6], a.m[1], a.m[4], a.m[7], a.m[2], a.m[5], a.m[8]}};
}

// a / b, or fallback when b is too small to divide by.
float ratio(float a, float b, float fallback) { return std::fabs(b) > 1e-9f ? a / b : fallback; }

float arcLength(const std::vector<V3>& line) {
  float sum = 0;
  for (size_t i = 1; i < line.size(); ++i) sum += length(line[i] - line[i - 1]);
  return sum;
}

// The point at distance d along the polyline; its last point past the end.
V3 arcPoint(const std::vector<V3>& line, float d) {
  if (line.empty()) return {};
  for (size_t i = 1; i < line.size(); ++i) {
    const float l = length(line[i] - line[i - 1]);
    if (l >= d) return l > 0 ? line[i - 1] + (line[i] - line[i - 1]) * (d / l) : line[i - 1];
    d -= l;
  }
  return line.back();
}

float median(std::vector<float> values) {
  if (values.empty()) return 0;
  auto mid = values.begin() + std::ptrdiff_t(values.size() / 2);
  std::nth_element(values.begin(), mid, values.end());
  return *mid;
}

// The stretched turn carrying a0→a1 onto b0→b1, its stretch bounded to [lo, hi].
void stretchedTurn(V3 a0, V3 a1, V3 b0, V3 b1, float lo, float hi, M3* fwd, M3* back) {
  const V3 d = a1 - a0, e = b1 - b0;
  const float dl = length(d);
  float s = 1;
  if (dl > 1e-5f) s = std::max(std::min(length(e) / dl, hi), lo);
  const V3 u = normalised(d);
  const M3 r = rotation(d, e);
  const M3 stretch = add(identity(), outer(u, u, s - 1));
  const M3 shrink = add(identity(), outer(u, u, 1 / s - 1));
  *fwd = multiply(r, stretch);
  *back = multiply(shrink, transposed(r));
}

const std::string kArmMessage[2] = {
    "не нашёл руку: модель должна стоять в T- или A-позе, руки — в стороны от тела",
    "cannot find an arm: the model must stand in a T or A pose with the arms away from the body"};

// The arm of side s (+1 left, -1 right) from its finger tip inwards, innermost point first;
// empty when there is no arm there.
std::vector<V3> traceArm(const std::vector<V3>& points, float H, float s) {
  const V3* tip = nullptr;
  for (const V3& p : points)
    if (p.y > H / 4 && (!tip || s * p.x > s * tip->x)) tip = &p;
  if (!tip || !(s * tip->x > 0) || !std::isfinite(tip->x)) return {};

  std::vector<V3> centroids;
  std::vector<float> thicknesses;
  V3 ref = *tip;
  int misses = 0;
  const double start = double(s * tip->x) - 0.01;
  double previous = start + 1;
  for (double step = 0; step < kMaxSlices; ++step) {
    skins::stopPoint();
    const double dd = start - 0.02 * step;
    if (!(dd > 0.02) || !(dd < previous)) break;
    previous = dd;
    const float d = float(dd);
    float lo = 0, hi = 0;
    bool thick = false;
    V3 sum{};
    size_t n = 0;
    for (const V3& p : points) {
      if (!(std::fabs(s * p.x - d) <= 0.012f)) continue;
      const float dy = p.y - ref.y, dz = p.z - ref.z;
      if (dy > -0.45f && dy < 0.12f && std::fabs(dz) < 0.2f) {
        if (!thick) lo = hi = p.y;
        lo = std::min(lo, p.y);
        hi = std::max(hi, p.y);
        thick = true;
      }
      if (dy * dy + dz * dz <= 0.0144f) {
        sum = sum + p;
        ++n;
      }
    }
    if (n == 0) {
      if (++misses >= 3) break;
      continue;
    }
    const float thickness = thick ? hi - lo : 0;
    if (centroids.size() >= 3 && thick && thickness > std::max(0.25f, 2 * median(thicknesses))) break;
    const V3 centroid = sum * (1.0f / float(n));
    centroids.push_back(centroid);
    thicknesses.push_back(thickness);
    misses = 0;
    ref = centroid;
  }
  std::vector<V3> chain;
  chain.reserve(centroids.size() + 1);
  for (auto it = centroids.rbegin(); it != centroids.rend(); ++it) chain.push_back(*it);
  chain.push_back(*tip);
  return chain;
}

}  // namespace

std::vector<V3> surface(const std::vector<V3>& points, const std::vector<uint32_t>& triangles, float spacing) {
  std::vector<V3> out = points;
  for (size_t t = 0; t + 2 < triangles.size() && out.size() < kMaxSurfacePoints; t += 3) {
    if ((t & 1023) == 0) skins::stopPoint();
    const uint32_t ia = triangles[t], ib = triangles[t + 1], ic = triangles[t + 2];
    if (ia >= points.size() || ib >= points.size() || ic >= points.size()) continue;
    const V3 a = points[ia], b = points[ib], c = points[ic];
    const float longest = std::max({length(b - a), length(c - b), length(a - c)});
    const float q = longest / spacing;
    if (!(q >= 0)) continue;
    const int n = q >= 40 ? 40 : int(q);
    const float f = n >= 2 ? float(n) : 1.0f;
    for (int l = 0; l <= n; ++l)
      for (int j = 0; l + j <= n; ++j) {
        if ((l == 0 && j == 0) || (l == n && j == 0) || (l == 0 && j == n)) continue;
        out.push_back(a + (b - a) * (float(l) / f) + (c - a) * (float(j) / f));
      }
  }
  return out;
}

float crotchHeight(const std::vector<V3>& points, float halfWidth, float height) {
  const double top = 0.75 * double(height);
  if (!(top > 0.04)) return -1;
  float crotch = -1;
  int misses = 0;
  std::vector<float> xs;
  double previous = -INFINITY;
  double visited = 0;
  for (double step = 0; visited < kMaxSlices; ++step, ++visited) {
    skins::stopPoint();
    const double yd = 0.04 + 0.01 * step;
    // Far from 0 a step may no longer move the height: the scan has nowhere left to go.
    if (!(yd < top) || !(yd > previous)) break;
    previous = yd;
    const float y = float(yd);
    xs.clear();
    // The lowest point above this height, so that the empty slices up to it (which change
    // nothing) are passed over at once instead of one at a time.
    float next = INFINITY;
    for (const V3& p : points) {
      if (!(std::fabs(p.x) < halfWidth)) continue;
      const float dy = p.y - y;
      if (std::fabs(dy) < 0.006f) xs.push_back(p.x);
      if (dy > 0 && p.y < next) next = p.y;
    }
    if (xs.size() < 6) {
      if (!std::isfinite(next)) break;
      // Slices at or below next - 0.006 hold no point; one slice of margin for rounding.
      const double lastEmpty = std::floor((double(next) - 0.006 - 0.04) / 0.01) - 1;
      if (lastEmpty > step) step = lastEmpty;
      continue;
    }
    std::sort(xs.begin(), xs.end());
    bool apart = false;
    for (size_t i = 1; i < xs.size() && !apart; ++i)
      apart = xs[i] - xs[i - 1] > 0.02f && xs[i] > -0.04f && xs[i - 1] < 0.04f;
    if (apart) {
      crotch = y;
      misses = 0;
    } else if (crotch >= 0 && ++misses >= 2) {
      break;
    }
  }
  return crotch;
}

bool shapeJoints(const std::vector<V3>& points, const Vessa& vessa, V3* joints, std::string* error) {
  float H = 0;
  for (const V3& p : points)
    if (p.y > H) H = p.y;

  std::vector<V3> chains[2];
  for (int side = 0; side < 2; ++side) {
    const float s = side == 0 ? 1.0f : -1.0f;
    chains[side] = traceArm(points, H, s);
    if (chains[side].empty() || !(arcLength(chains[side]) > 0.25f)) {
      *error = gltf::T(kArmMessage[0].c_str(), kArmMessage[1].c_str());
      return false;
    }
  }

  V3 shoulder[2];
  for (int side = 0; side < 2; ++side) {
    const std::vector<V3>& chain = chains[side];
    const V3 reached = arcPoint(chain, std::min(arcLength(chain), 0.15f));
    const V3 along = reached - chain.front();
    shoulder[side] = length(along) > 1e-12f ? chain.front() - normalised(along) * 0.03f : chain.front();
  }
  const float Sy = (shoulder[0].y + shoulder[1].y) / 2;
  const float W = (std::fabs(shoulder[0].x) + std::fabs(shoulder[1].x)) / 2;
  if (!(Sy >= 0.3f * H) || !(Sy <= 0.97f * H) || !(W >= 0.05f)) {
    *error = gltf::T("не понял, где плечи: нужна T- или A-поза", "cannot tell where the shoulders are: a T or A pose is needed");
    return false;
  }

  const float VC = vessa.crotch, VS = vessa.joint[14].y, VH = vessa.height;
  float C = crotchHeight(points, W, H);
  if (C < 0.1f * H || C > Sy - 0.1f) C = ratio(VC, VS, 0.5f) * Sy;

  std::array<V3, kRoles> j{};
  const float xScale = ratio(W, std::fabs(vessa.joint[14].x), 1.0f);
  for (int r = 0; r < kRoles; ++r) {
    const V3 v = vessa.joint[size_t(r)];
    float y;
    if (v.y <= VC) y = v.y * ratio(C, VC, 1.0f);
    else if (v.y <= VS) y = (v.y - VC) * ratio(Sy - C, VS - VC, 1.0f) + C;
    else y = (v.y - VS) * ratio(H - Sy, VH - VS, 1.0f) + Sy;
    j[size_t(r)] = {v.x * xScale, y, v.z};
  }
  j[0] = {0, 0, 0};

  std::vector<float> zs;
  for (int r : {1, 6, 7, 8, 9}) {
    V3& joint = j[size_t(r)];
    joint.x = 0;
    zs.clear();
    skins::stopPoint();
    const float halfBand = std::max(0.5f * W, 0.06f);
    for (const V3& p : points)
      if (std::fabs(p.y - joint.y) < 0.03f && std::fabs(p.x) < halfBand) zs.push_back(p.z);
    if (!zs.empty()) joint.z = median(zs);
  }

  const auto& V = vessa.joint;
  j[12].z = j[9].z;
  j[10].z = j[9].z + (V[10].z - V[9].z);
  j[11].z = j[9].z + (V[11].z - V[9].z);
  j[13].z = j[7].z + (V[13].z - V[7].z);
  j[17].z = j[7].z + (V[17].z - V[7].z);

  struct SideRoles {
    int thigh, calf, foot, toe, upperarm, forearm, hand;
  };
  const SideRoles sides[2] = {{2, 3, 4, 5, 14, 15, 16}, {21, 22, 23, 24, 18, 19, 20}};
  for (int side = 0; side < 2; ++side) {
    const float s = side == 0 ? 1.0f : -1.0f;
    const SideRoles& r = sides[side];
    auto inSide = [&](const V3& p) { return s * p.x > 0.01f && std::fabs(p.x) < W; };
    // The mean of the side's points in a height band, in x (and z); false when it holds none.
    auto bandMean = [&](float y, float half, float* x, float* z) {
      double sx = 0, sz = 0;
      size_t n = 0;
      skins::stopPoint();
      for (const V3& p : points)
        if (inSide(p) && std::fabs(p.y - y) < half) sx += p.x, sz += p.z, ++n;
      if (n == 0) return false;
      *x = float(sx / double(n));
      if (z) *z = float(sz / double(n));
      return true;
    };
    bandMean(std::max(C - 0.04f, 0.05f), 0.02f, &j[size_t(r.thigh)].x, nullptr);
    j[size_t(r.thigh)].z = j[1].z;
    bandMean(j[size_t(r.calf)].y, 0.03f, &j[size_t(r.calf)].x, &j[size_t(r.calf)].z);
    bandMean(j[size_t(r.foot)].y, 0.03f, &j[size_t(r.foot)].x, &j[size_t(r.foot)].z);

    float zmin = INFINITY, zmax = -INFINITY;
    for (const V3& p : points)
      if (inSide(p) && p.y < 0.03f) zmin = std::min(zmin, p.z), zmax = std::max(zmax, p.z);
    V3& toe = j[size_t(r.toe)];
    const V3& foot = j[size_t(r.foot)];
    const float soleSpan = vessa.footMaxZ - vessa.footMinZ;
    if (zmin < zmax && std::fabs(soleSpan) > 1e-9f) {
      toe.x = foot.x;
      toe.z = zmin + (V[size_t(r.toe)].z - vessa.footMinZ) * (zmax - zmin) / soleSpan;
    } else {
      toe = foot + (V[size_t(r.toe)] - V[size_t(r.foot)]);
    }

    const std::vector<V3>& chain = chains[side];
    const float a = length(V[size_t(r.forearm)] - V[size_t(r.upperarm)]);
    const float b = length(V[size_t(r.hand)] - V[size_t(r.forearm)]);
    const float k = ratio(arcLength(chain) + 0.03f, vessa.reach + a + b, 1.0f);
    j[size_t(r.upperarm)] = shoulder[side];
    j[size_t(r.forearm)] = arcPoint(chain, std::max(a * k - 0.03f, 0.0f));
    j[size_t(r.hand)] = arcPoint(chain, std::max((a + b) * k - 0.03f, 0.0f));
  }

  std::copy(j.begin(), j.end(), joints);
  return true;
}

M3 rotation(V3 from, V3 to) {
  from = normalised(from);
  to = normalised(to);
  const V3 c = cross(from, to);
  const float s = length(c), cosine = dot(from, to);
  if (s >= 1e-6f) {
    const V3 k = c * (1.0f / s);
    const M3 skew{{0, -k.z, k.y, k.z, 0, -k.x, -k.y, k.x, 0}};
    return add(add(scaled(identity(), cosine), scaled(skew, s)), outer(k, k, 1 - cosine));
  }
  if (cosine > 0) return identity();
  const V3 k = normalised(std::fabs(from.x) >= 0.9f ? cross(from, {0, 1, 0}) : cross(from, {1, 0, 0}));
  return add(outer(k, k, 2), scaled(identity(), -1));
}

void boneTransforms(const Vessa& vessa, const V3* joints, Bone* bones) {
  const auto& V = vessa.joint;
  M3 fwd, back;
  stretchedTurn(joints[1], joints[9], V[1], V[9], 0.75f, 1.33f, &fwd, &back);
  for (int r : {0, 1, 6, 7, 8, 9, 10, 11, 12, 13, 17}) bones[r] = {joints[1], V[1], fwd, back};

  struct Row {
    int bone, child, after;  // child -1: an end bone turned as `after`
  };
  const Row rows[] = {{14, 15, -1}, {15, 16, -1}, {16, -1, 15}, {18, 19, -1}, {19, 20, -1},
                      {20, -1, 19}, {2, 3, -1},   {3, 4, -1},   {4, 5, -1},   {5, -1, 4},
                      {21, 22, -1}, {22, 23, -1}, {23, 24, -1}, {24, -1, 23}};
  std::array<M3, kRoles> turn{};
  for (const Row& row : rows) {
    Bone& bone = bones[row.bone];
    if (row.child >= 0) {
      stretchedTurn(joints[row.bone], joints[row.child], V[size_t(row.bone)], V[size_t(row.child)], 0.5f, 2.0f,
                    &bone.fwd, &bone.back);
      turn[size_t(row.bone)] = rotation(joints[row.child] - joints[row.bone], V[size_t(row.child)] - V[size_t(row.bone)]);
    } else {
      turn[size_t(row.bone)] = turn[size_t(row.after)];
      bone.fwd = turn[size_t(row.bone)];
      bone.back = transposed(bone.fwd);
    }
    bone.from = joints[row.bone];
    bone.to = V[size_t(row.bone)];
  }
}

std::vector<std::pair<int, float>> Transfer::top4(const std::map<int, float>& weights) {
  std::vector<std::pair<float, int>> kept;
  for (const auto& [role, w] : weights)
    if (w > 0.001f) kept.emplace_back(w, role);
  if (kept.empty()) return {{1, 1.0f}};
  std::sort(kept.begin(), kept.end(),
            [](const auto& a, const auto& b) { return a.first != b.first ? a.first > b.first : a.second > b.second; });
  if (kept.size() > 4) kept.resize(4);
  float sum = 0;
  for (const auto& k : kept) sum += k.first;
  std::vector<std::pair<int, float>> out;
  for (const auto& k : kept) out.emplace_back(k.second, k.first / sum);
  return out;
}

}  // namespace port::platform::autorig

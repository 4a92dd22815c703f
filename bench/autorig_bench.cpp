// Joint placement on a cloud at the 600 000-point cap: the surface sampling of the stand-in
// template, the joints from its shape and its crotch height, each a set of linear passes; beside
// the crotch scan, the same scan over a cloud sorted by height (the obvious spatial index).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/skins/AutoRig.h"
#include "support/heroine/HeroineFixtures.h"

namespace autorig = port::platform::autorig;
using autorig::V3;

namespace {

struct Input {
  std::vector<V3> verts;
  std::vector<uint32_t> tris;
  autorig::Vessa vessa;
  std::vector<V3> cloud;
};

const Input& input() {
  static const Input in = [] {
    Input i;
    const auto m = heroinefixture::templateModel();
    for (size_t k = 0; k + 2 < m.positions.size(); k += 3) i.verts.push_back({m.positions[k], m.positions[k + 1], m.positions[k + 2]});
    i.tris = m.indices;
    for (int r = 0; r < 25; ++r) {
      const auto& j = heroinefixture::joints()[size_t(r)];
      i.vessa.joint[size_t(r)] = {j[0], j[1], j[2]};
    }
    i.vessa.height = heroinefixture::kHeight;
    i.vessa.crotch = heroinefixture::kCrotch;
    i.vessa.footMinZ = -0.05f;
    i.vessa.footMaxZ = 0.21f;
    i.vessa.reach = heroinefixture::kFingerTipX - 0.7f;
    // A spacing fine enough that the sampling stops at its cap.
    i.cloud = autorig::surface(i.verts, i.tris, 0.0025f);
    return i;
  }();
  return in;
}

// The crotch scan over points sorted by height: each slice looks only at its own band.
float crotchSorted(const std::vector<V3>& sorted, float halfWidth, float height) {
  const float top = 0.75f * height;
  float crotch = -1;
  int misses = 0;
  std::vector<float> xs;
  for (int step = 0;; ++step) {
    const float y = 0.04f + 0.01f * float(step);
    if (!(y < top)) break;
    xs.clear();
    auto it = std::lower_bound(sorted.begin(), sorted.end(), y - 0.006f, [](const V3& p, float v) { return p.y < v; });
    for (; it != sorted.end() && it->y < y + 0.006f; ++it)
      if (std::fabs(it->x) < halfWidth && std::fabs(it->y - y) < 0.006f) xs.push_back(it->x);
    if (xs.size() < 6) continue;
    std::sort(xs.begin(), xs.end());
    bool apart = false;
    for (size_t i = 1; i < xs.size() && !apart; ++i) apart = xs[i] - xs[i - 1] > 0.02f && xs[i] > -0.04f && xs[i - 1] < 0.04f;
    if (apart) crotch = y, misses = 0;
    else if (crotch >= 0 && ++misses >= 2) break;
  }
  return crotch;
}

void BM_SurfaceShapeJointsCrotch(benchmark::State& state) {
  const Input& in = input();
  for (auto _ : state) {
    const std::vector<V3> cloud = autorig::surface(in.verts, in.tris, 0.0025f);
    V3 joints[25];
    std::string error;
    if (!autorig::shapeJoints(cloud, in.vessa, joints, &error)) state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(autorig::crotchHeight(cloud, 0.17f, heroinefixture::kHeight));
    state.counters["points"] = double(cloud.size());
  }
}
BENCHMARK(BM_SurfaceShapeJointsCrotch)->Unit(benchmark::kMillisecond);

void BM_ShapeJoints(benchmark::State& state) {
  const Input& in = input();
  for (auto _ : state) {
    V3 joints[25];
    std::string error;
    benchmark::DoNotOptimize(autorig::shapeJoints(in.cloud, in.vessa, joints, &error));
  }
}
BENCHMARK(BM_ShapeJoints)->Unit(benchmark::kMillisecond);

void BM_CrotchLinearPasses(benchmark::State& state) {
  const Input& in = input();
  for (auto _ : state) benchmark::DoNotOptimize(autorig::crotchHeight(in.cloud, 0.17f, heroinefixture::kHeight));
}
BENCHMARK(BM_CrotchLinearPasses)->Unit(benchmark::kMillisecond);

// The alternative, its sort counted in.
void BM_CrotchSortedByHeight(benchmark::State& state) {
  const Input& in = input();
  for (auto _ : state) {
    std::vector<V3> sorted = in.cloud;
    std::sort(sorted.begin(), sorted.end(), [](const V3& a, const V3& b) { return a.y < b.y; });
    benchmark::DoNotOptimize(crotchSorted(sorted, 0.17f, heroinefixture::kHeight));
  }
}
BENCHMARK(BM_CrotchSortedByHeight)->Unit(benchmark::kMillisecond);

}  // namespace

// Fitting a 65 535-vertex plain mesh of the stand-in heroine by its shape (every vertex borrows
// her weights through the grid) beside the same borrowing by testing every triangle; the torso
// mask of a 512 × 512 texture by each triangle's box beside a test of every texel per triangle;
// and a model skin at level start: its GLB read and worn in place of the figure's mesh.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/skins/AutoRig.h"
#include "platform/skins/Gltf.h"
#include "platform/skins/HeroineModel.h"
#include "runtime/core/Array.h"
#include "scene3d/IndexBuffer.h"
#include "scene3d/SkinnedMesh.h"
#include "scene3d/VertexArray.h"
#include "scene3d/VertexBuffer.h"
#include "support/heroine/HeroineFixtures.h"

namespace autorig = port::platform::autorig;
namespace gltf = port::platform::gltf;
namespace heroine = port::platform::heroine;
using autorig::V3;

namespace {

// The template as a plain mesh, padded to 65 535 vertices with copies along its own triangles'
// midpoints so that every vertex lies on the body.
gltf::Scene bigScene() {
  const gltf::Model t = heroinefixture::templateModel();
  gltf::Primitive p;
  p.positions = t.positions;
  p.uvs = t.uvs;
  p.indices.assign(t.indices.begin(), t.indices.end());
  for (size_t k = 0; p.positions.size() / 3 < 65535; k = (k + 3) % t.indices.size()) {
    for (int a = 0; a < 3; ++a) {
      const float m = (t.positions[t.indices[k] * 3 + size_t(a)] + t.positions[t.indices[k + 1] * 3 + size_t(a)]) / 2;
      p.positions.push_back(m);
    }
    p.uvs.insert(p.uvs.end(), {0, 0});
  }
  p.material = 0;
  p.vertexKey = "0";
  gltf::Scene scene;
  gltf::Node node;
  node.world = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  node.mesh = 0;
  scene.nodes.push_back(node);
  scene.meshes.push_back({"body", {p}});
  scene.materials.emplace_back();
  return scene;
}

void BM_FitByShape65535(benchmark::State& state) {
  const gltf::Scene scene = bigScene();
  const gltf::Model tmpl = heroinefixture::templateModel();
  for (auto _ : state) {
    gltf::Model out;
    autorig::Report report;
    std::string error;
    if (!autorig::fit(scene, tmpl, &out, &report, &error)) state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(out.weights.data());
  }
}
BENCHMARK(BM_FitByShape65535)->Unit(benchmark::kMillisecond);

// The borrowing alone: the grid's lookup, and the nearest triangle found by testing them all.
struct Borrow {
  autorig::Vessa vessa;
  std::array<autorig::Bone, 25> bones{};
  std::vector<V3> points;
};

const Borrow& borrow() {
  static const Borrow b = [] {
    Borrow b;
    const gltf::Model t = heroinefixture::templateModel();
    for (size_t i = 0; i + 2 < t.positions.size(); i += 3) b.vessa.verts.push_back({t.positions[i], t.positions[i + 1], t.positions[i + 2]});
    for (size_t i = 0; i < t.joints.size(); ++i) b.vessa.infl.emplace_back(int(t.joints[i]), t.weights[i]);
    b.vessa.idx = t.indices;
    const gltf::Scene big = bigScene();
    const auto& pos = big.meshes[0].primitives[0].positions;
    for (size_t i = 0; i + 2 < pos.size(); i += 3) b.points.push_back({pos[i] + 0.01f, pos[i + 1], pos[i + 2] + 0.01f});
    return b;
  }();
  return b;
}

float closestDistance(V3 p, V3 a, V3 b, V3 c) {
  // Distance to the triangle by clamped projection on its plane and edges.
  auto sub = [](V3 x, V3 y) { return V3{x.x - y.x, x.y - y.y, x.z - y.z}; };
  auto dot = [](V3 x, V3 y) { return x.x * y.x + x.y * y.y + x.z * y.z; };
  auto segment = [&](V3 s0, V3 s1) {
    const V3 d = sub(s1, s0);
    const float len = dot(d, d);
    const float t = len > 0 ? std::clamp(dot(sub(p, s0), d) / len, 0.0f, 1.0f) : 0.0f;
    const V3 q{s0.x + d.x * t - p.x, s0.y + d.y * t - p.y, s0.z + d.z * t - p.z};
    return std::sqrt(dot(q, q));
  };
  return std::min({segment(a, b), segment(b, c), segment(c, a)});
}

void BM_BorrowThroughGrid(benchmark::State& state) {
  const Borrow& b = borrow();
  for (auto _ : state) {
    const autorig::Transfer t = autorig::Transfer::build(b.vessa, b.bones.data(), b.points);
    for (const V3& p : b.points) benchmark::DoNotOptimize(t.lookup(p));
  }
  state.counters["vertices"] = double(b.points.size());
}
BENCHMARK(BM_BorrowThroughGrid)->Unit(benchmark::kMillisecond);

void BM_BorrowByEveryTriangle(benchmark::State& state) {
  const Borrow& b = borrow();
  const size_t sample = 2048;  // a share of the vertices; the time is scaled to all of them
  for (auto _ : state) {
    for (size_t i = 0; i < sample; ++i) {
      const V3 p = b.points[i * (b.points.size() / sample)];
      float best = 1e30f;
      size_t found = 0;
      for (size_t t = 0; t + 2 < b.vessa.idx.size(); t += 3) {
        const float d = closestDistance(p, b.vessa.verts[b.vessa.idx[t]], b.vessa.verts[b.vessa.idx[t + 1]],
                                        b.vessa.verts[b.vessa.idx[t + 2]]);
        if (d < best) best = d, found = t;
      }
      benchmark::DoNotOptimize(found);
    }
  }
  state.counters["scale_to_all"] = double(b.points.size()) / double(sample);
}
BENCHMARK(BM_BorrowByEveryTriangle)->Unit(benchmark::kMillisecond);

void BM_TorsoMask512(benchmark::State& state) {
  auto figure = heroinefixture::heroineFigure();
  std::vector<unsigned char> mask;
  for (auto _ : state) {
    heroine::torsoMask(figure, 512, 512, &mask);
    benchmark::DoNotOptimize(mask.data());
  }
}
BENCHMARK(BM_TorsoMask512)->Unit(benchmark::kMicrosecond);

// The same mask with every texel of the texture tested against every torso triangle.
void BM_TorsoMask512EveryTexel(benchmark::State& state) {
  const gltf::Model t = heroinefixture::templateModel();
  std::vector<std::array<float, 6>> torso;
  for (size_t k = 0; k + 2 < t.indices.size(); k += 3) {
    bool all = true;
    for (int c = 0; c < 3; ++c) all = all && (t.joints[t.indices[k + size_t(c)] * 4] == 6 || t.joints[t.indices[k + size_t(c)] * 4] == 7);
    if (!all) continue;
    std::array<float, 6> tri;
    for (int c = 0; c < 3; ++c)
      tri[size_t(c) * 2] = t.uvs[t.indices[k + size_t(c)] * 2] * 512, tri[size_t(c) * 2 + 1] = t.uvs[t.indices[k + size_t(c)] * 2 + 1] * 512;
    torso.push_back(tri);
  }
  std::vector<unsigned char> mask(512 * 512);
  for (auto _ : state) {
    std::fill(mask.begin(), mask.end(), 0);
    for (const auto& q : torso) {
      const float d = (q[2] - q[0]) * (q[5] - q[1]) - (q[4] - q[0]) * (q[3] - q[1]);
      if (std::fabs(d) < 1e-6f) continue;
      for (int r = 0; r < 512; ++r)
        for (int c = 0; c < 512; ++c) {
          const float px = float(c) + 0.5f, py = float(r) + 0.5f;
          const float l0 = ((q[2] - px) * (q[5] - py) - (q[4] - px) * (q[3] - py)) / d;
          const float l1 = ((q[4] - px) * (q[1] - py) - (q[0] - px) * (q[5] - py)) / d;
          if (l0 >= -0.02f && l1 >= -0.02f && 1 - l0 - l1 >= -0.02f) mask[size_t(r) * 512 + size_t(c)] = 1;
        }
    }
    benchmark::DoNotOptimize(mask.data());
  }
  state.counters["triangles"] = double(torso.size());
}
BENCHMARK(BM_TorsoMask512EveryTexel)->Unit(benchmark::kMicrosecond);

// A model skin at level start: the skin's GLB read, checked and worn on a fresh figure.
void BM_WearModelSkinAtLevelStart(benchmark::State& state) {
  const std::string path = "/tmp/skinfit_bench_model.glb";
  std::string error;
  gltf::write(path, heroinefixture::templateModel(), &error);
  for (auto _ : state) {
    state.PauseTiming();
    auto figure = heroinefixture::heroineFigure();
    state.ResumeTiming();
    gltf::Model model;
    if (!gltf::read(path, &model, &error) || !heroine::wearModel(figure, model, nullptr, &error))
      state.SkipWithError(error.c_str());
  }
  std::remove(path.c_str());
}
BENCHMARK(BM_WearModelSkinAtLevelStart)->Unit(benchmark::kMillisecond);

// The figure alone, for scale: building the stand-in's figure is what the game's own load does.
void BM_FigureAlone(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(heroinefixture::heroineFigure());
}
BENCHMARK(BM_FigureAlone)->Unit(benchmark::kMillisecond);

}  // namespace

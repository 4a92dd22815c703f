// Costs of the 3D engine's hot paths: the matrix product next to GLM's, and one animation pass
// over a node hierarchy.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "runtime/core/ReferenceCountedPointer.h"
#include "scene3d/AnimationController.h"
#include "scene3d/AnimationTrack.h"
#include "scene3d/Group.h"
#include "scene3d/KeyframeSequence.h"

namespace {

using namespace m3g;
using midp::ReferenceCountedPointer;

// The anchor computes the same product as Transform: GLM keeps its matrices column-major, so the 16
// floats of a row-major Transform are, to GLM, its transpose, and a.postMultiply(b) is GLM's
// b * a on the same floats. Each pair starts from the same floats, and a run whose two products
// disagree is refused.
glm::mat4 asGlm(Transform const& t) { return glm::make_mat4(t.data()); }

bool sameProduct(Transform a, Transform const& b) {
  glm::mat4 const want = asGlm(b) * asGlm(a);
  a.postMultiply(b);
  float const* got = a.data();
  for (int i = 0; i < 16; ++i)
    if (std::abs(got[i] - glm::value_ptr(want)[i]) > 1e-6f) return false;
  return true;
}

// Rotations keep the repeated product bounded, so no run drifts into denormals or infinities.
void chainInputs(Transform& a, Transform& b) {
  a.postRotate(17, 1, 2, 3);
  b.postRotate(3, 0.3f, -1, 0.2f);
  b.postTranslate(0.01f, 0, 0);
}

void BM_TransformPostMultiply(benchmark::State& state) {
  Transform a, b;
  chainInputs(a, b);
  if (!sameProduct(a, b)) return state.SkipWithError("the products differ");
  for (auto _ : state) {
    a.postMultiply(b);
    benchmark::DoNotOptimize(a);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_TransformPostMultiply);

void BM_GlmMat4Multiply(benchmark::State& state) {
  Transform ta, tb;
  chainInputs(ta, tb);
  glm::mat4 a = asGlm(ta);
  glm::mat4 const b = asGlm(tb);
  for (auto _ : state) {
    a = b * a;
    benchmark::DoNotOptimize(a);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_GlmMat4Multiply);

// Independent products, as when every node of a tree is multiplied by its parent's matrix: the
// two benchmarks above measure a chain where each product waits for the one before.
constexpr int kBatch = 64;

void batchInputs(std::vector<Transform>& a, Transform& b) {
  a.resize(kBatch);
  for (int i = 0; i < kBatch; ++i) a[static_cast<size_t>(i)].postRotate(static_cast<float>(i), 1, 2, 3);
  b.postRotate(3, 0.3f, -1, 0.2f);
}

void BM_TransformPostMultiplyBatch(benchmark::State& state) {
  std::vector<Transform> a;
  Transform b;
  batchInputs(a, b);
  if (!sameProduct(a[5], b)) return state.SkipWithError("the products differ");
  for (auto _ : state) {
    for (Transform& t : a) t.postMultiply(b);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_TransformPostMultiplyBatch);

void BM_GlmMat4MultiplyBatch(benchmark::State& state) {
  std::vector<Transform> ta;
  Transform tb;
  batchInputs(ta, tb);
  std::vector<glm::mat4> a;
  for (Transform const& t : ta) a.push_back(asGlm(t));
  glm::mat4 const b = asGlm(tb);
  for (auto _ : state) {
    for (glm::mat4& m : a) m = b * m;
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_GlmMat4MultiplyBatch);

// 50 nodes, ten children under each of five groups under the root, each with translation,
// orientation and scale tracks of 12 looping keyframes; the argument picks the interpolation of
// the translation and scale tracks.
struct Hierarchy {
  explicit Hierarchy(int interpolation) {
    root = new Group();
    controller = new AnimationController();
    std::vector<Group*> branches;
    for (int i = 0; i < 5; ++i) {
      auto* g = new Group();
      root->addChild(g);
      branches.push_back(g);
      animate(g, interpolation, i);
    }
    for (int i = 0; i < 45; ++i) {
      auto* n = new Group();
      branches[static_cast<size_t>(i % 5)]->addChild(n);
      animate(n, interpolation, i + 5);
    }
  }

  void animate(Group* node, int interpolation, int seed) {
    constexpr int kKeys = 12;
    constexpr int kDuration = 1200;
    int const properties[3] = {275, 268, 270};
    for (int property : properties) {
      int components = property == 268 ? 4 : 3;
      ReferenceCountedPointer<KeyframeSequence> s(
          new KeyframeSequence(kKeys, components, property == 268 ? 177 : interpolation));
      for (int k = 0; k < kKeys; ++k) {
        float a = 0.3f * static_cast<float>(k + seed);
        float v[4] = {std::sin(a), std::cos(a), 0.5f * std::sin(2 * a), std::cos(0.5f * a)};
        if (property == 270) v[0] = v[1] = v[2] = 1.0f + 0.2f * std::sin(a);
        s->setKeyframe(k, k * 100, v);
      }
      s->setRepeatMode(193);
      s->setDuration(kDuration);
      ReferenceCountedPointer<AnimationTrack> track(new AnimationTrack());
      track->setKeyframeSequence(s);
      track->setController(controller);
      track->setProperty(property);
      node->addAnimationTrack(track);
    }
  }

  ReferenceCountedPointer<Group> root;
  ReferenceCountedPointer<AnimationController> controller;
};

void BM_AnimateHierarchy50Nodes3Tracks(benchmark::State& state) {
  Hierarchy h(static_cast<int>(state.range(0)));
  int time = 0;
  for (auto _ : state) {
    h.root->animate(time);
    time += 16;
  }
  state.SetItemsProcessed(state.iterations() * 150);
}
BENCHMARK(BM_AnimateHierarchy50Nodes3Tracks)->Arg(KeyframeSequence::kLinear)->Arg(KeyframeSequence::kSpline);

// The pass followed by what a renderer then needs: every node's composite matrix.
void BM_AnimateHierarchyAndComposites(benchmark::State& state) {
  Hierarchy h(KeyframeSequence::kLinear);
  int time = 0;
  Transform out;
  for (auto _ : state) {
    h.root->animate(time);
    for (int i = 0; i < h.root->getChildCount(); ++i) {
      auto* g = static_cast<Group*>(h.root->getChild(i));
      g->getCompositeTransform(out);
      for (int j = 0; j < g->getChildCount(); ++j) g->getChild(j)->getCompositeTransform(out);
    }
    benchmark::DoNotOptimize(out);
    time += 16;
  }
}
BENCHMARK(BM_AnimateHierarchyAndComposites);

}  // namespace

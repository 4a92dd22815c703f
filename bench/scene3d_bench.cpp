// Costs of the 3D engine's hot paths: the matrix product next to GLM's, and one animation pass
// over a node hierarchy.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "runtime/core/ReferenceCountedPointer.h"
#include "scene3d/AnimationController.h"
#include "scene3d/AnimationTrack.h"
#include "scene3d/Group.h"
#include "scene3d/KeyframeSequence.h"

namespace {

using namespace m3g;
using midp::ReferenceCountedPointer;

// Rotations keep the repeated product bounded, so no run drifts into denormals or infinities.
void BM_TransformPostMultiply(benchmark::State& state) {
  Transform a;
  a.postRotate(17, 1, 2, 3);
  Transform b;
  b.postRotate(3, 0.3f, -1, 0.2f);
  b.postTranslate(0.01f, 0, 0);
  for (auto _ : state) {
    a.postMultiply(b);
    benchmark::DoNotOptimize(a);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_TransformPostMultiply);

void BM_GlmMat4Multiply(benchmark::State& state) {
  glm::mat4 a = glm::rotate(glm::mat4(1.0f), glm::radians(17.0f), glm::normalize(glm::vec3(1, 2, 3)));
  glm::mat4 b = glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(0.01f, 0, 0)), glm::radians(3.0f),
                            glm::normalize(glm::vec3(0.3f, -1, 0.2f)));
  for (auto _ : state) {
    a = a * b;
    benchmark::DoNotOptimize(a);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_GlmMat4Multiply);

// Independent products, as when every node of a tree is multiplied by its parent's matrix: the
// two benchmarks above measure a chain where each product waits for the one before.
constexpr int kBatch = 64;

void BM_TransformPostMultiplyBatch(benchmark::State& state) {
  std::vector<Transform> a(kBatch);
  for (int i = 0; i < kBatch; ++i) a[static_cast<size_t>(i)].postRotate(static_cast<float>(i), 1, 2, 3);
  Transform b;
  b.postRotate(3, 0.3f, -1, 0.2f);
  for (auto _ : state) {
    for (Transform& t : a) t.postMultiply(b);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_TransformPostMultiplyBatch);

void BM_GlmMat4MultiplyBatch(benchmark::State& state) {
  std::vector<glm::mat4> a(kBatch);
  for (int i = 0; i < kBatch; ++i) {
    a[static_cast<size_t>(i)] =
        glm::rotate(glm::mat4(1.0f), glm::radians(static_cast<float>(i)), glm::normalize(glm::vec3(1, 2, 3)));
  }
  glm::mat4 b = glm::rotate(glm::mat4(1.0f), glm::radians(3.0f), glm::normalize(glm::vec3(0.3f, -1, 0.2f)));
  for (auto _ : state) {
    for (glm::mat4& m : a) m = m * b;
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

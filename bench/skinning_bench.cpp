// CPU skinning, 4 bones per vertex: the engine's palette path next to the same loop written plainly
// with GLM. Both take the bone matrices as Transforms each frame and write 3 floats per vertex.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "runtime/core/Nio.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "scene3d/SkinningEngine.h"
#include "scene3d/Transform.h"
#include "scene3d/VertexArray.h"

namespace {

using namespace m3g;
using midp::ReferenceCountedPointer;

constexpr int kBones = 32;

struct SkinData {
  explicit SkinData(int n) : vertices(n) {
    for (int i = 0; i < kBones; ++i) {
      ReferenceCountedPointer<Transform> t(new Transform());
      t->postTranslate(0.1f * static_cast<float>(i), 0.0f, -0.2f * static_cast<float>(i));
      t->postRotate(3.0f * static_cast<float>(i), 0.2f, 1.0f, 0.1f);
      bones.push_back(t);
    }
    matrices = midp::array<Transform*>(kBones);
    for (int i = 0; i < kBones; ++i) matrices[i] = bones[static_cast<size_t>(i)];
    positions = new VertexArray(n, 3, kComponentFloat);
    indices = new VertexArray(n, 4, kComponentByte);
    weights = new VertexArray(n, 4, kComponentFloat);
    std::vector<float> p, w;
    std::vector<signed char> b;
    for (int v = 0; v < n; ++v) {
      p.insert(p.end(), {0.01f * static_cast<float>(v), 1.0f, -0.5f * static_cast<float>(v % 7)});
      for (int k = 0; k < 4; ++k) b.push_back(static_cast<signed char>((v * 5 + k * 7) % kBones));
      w.insert(w.end(), {0.4f, 0.3f, 0.2f, 0.1f});
    }
    positions->set(0, n, p.data());
    indices->set(0, n, b.data());
    weights->set(0, n, w.data());
    bytes = nio::ByteBuffer::allocateDirect(12 * n);
    bytes->order(nio::ByteOrder::nativeOrder());
    out = bytes->asFloatBuffer();
    // The same input in GLM's types.
    for (int v = 0; v < n; ++v) {
      glmPositions.emplace_back(p[3 * v], p[3 * v + 1], p[3 * v + 2]);
      glmIndices.emplace_back(b[4 * v], b[4 * v + 1], b[4 * v + 2], b[4 * v + 3]);
      glmWeights.emplace_back(w[4 * v], w[4 * v + 1], w[4 * v + 2], w[4 * v + 3]);
    }
    glmOut.resize(static_cast<size_t>(n));
  }

  int vertices;
  std::vector<ReferenceCountedPointer<Transform>> bones;
  midp::array<Transform*> matrices;
  ReferenceCountedPointer<VertexArray> positions, indices, weights;
  ReferenceCountedPointer<nio::ByteBuffer> bytes;
  ReferenceCountedPointer<nio::FloatBuffer> out;
  std::vector<glm::vec3> glmPositions;
  std::vector<glm::u8vec4> glmIndices;
  std::vector<glm::vec4> glmWeights;
  std::vector<glm::vec3> glmOut;
};

void BM_SkinEngine4Bones(benchmark::State& state) {
  SkinData d(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    d.out->rewind();
    OptimizedSkinningEngine::setMatrixPalette(d.matrices);
    OptimizedSkinningEngine::setInput(d.positions, d.indices, d.weights);
    OptimizedSkinningEngine::processSkin(d.out, d.vertices, 4);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * d.vertices);
}
BENCHMARK(BM_SkinEngine4Bones)->Arg(512)->Arg(4096);

void BM_SkinGlm4Bones(benchmark::State& state) {
  SkinData d(static_cast<int>(state.range(0)));
  std::vector<glm::mat4> palette(kBones);
  for (auto _ : state) {
    for (int i = 0; i < kBones; ++i) {
      palette[static_cast<size_t>(i)] =
          glm::transpose(glm::make_mat4(d.bones[static_cast<size_t>(i)]->data()));
    }
    for (int v = 0; v < d.vertices; ++v) {
      size_t sv = static_cast<size_t>(v);
      glm::vec4 p(d.glmPositions[sv], 1.0f);
      glm::u8vec4 idx = d.glmIndices[sv];
      glm::vec4 w = d.glmWeights[sv];
      glm::vec4 r = (palette[idx[0]] * p) * w[0];
      for (int k = 1; k < 4; ++k) {
        if (w[k] == 0.0f) break;
        r += (palette[idx[k]] * p) * w[k];
      }
      d.glmOut[sv] = glm::vec3(r);
    }
    benchmark::DoNotOptimize(d.glmOut.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * d.vertices);
}
BENCHMARK(BM_SkinGlm4Bones)->Arg(512)->Arg(4096);

}  // namespace

// Reading a piece's surfaces from a 50,000-triangle model, beside only reading its positions (the
// floor of any reader), and the runner shadows' CPU skinning for three runners a frame.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/pieces/PieceSurface.h"
#include "runtime/core/Nio.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "scene3d/Group.h"
#include "scene3d/Mesh.h"
#include "scene3d/OpenGLES20Renderer.h"
#include "scene3d/SkinnedMesh.h"
#include "scene3d/VertexArray.h"
#include "scene3d/VertexBuffer.h"
#include "support/pieces/PieceMeshes.h"

namespace {

using namespace testsupport::pieces;

// 25,000 quads (50,000 triangles) over a wall's front, top and sides.
midp::ReferenceCountedPointer<m3g::Node> bigPiece() {
  std::vector<Tri> tris;
  for (int i = 0; i < 6250; ++i) {
    const float x = static_cast<float>(i % 125) * 0.1f, y = static_cast<float>(i / 125) * 0.1f;
    for (auto& part : {front(x, y, x + 0.1f, y + 0.1f, 0.5f), top(x, -1 + y * 0.2f, x + 0.1f, -0.9f + y * 0.2f, 5),
                       side(0, y, -1, y + 0.1f, 0.5f, false), side(12.5f, y, -1, y + 0.1f, 0.5f, true)})
      tris.insert(tris.end(), part.begin(), part.end());
  }
  return midp::ReferenceCountedPointer<m3g::Node>(meshOf(tris));
}

void BM_ReadPieceSurface(benchmark::State& state) {
  auto piece = bigPiece();
  port::platform::PieceSurface s;
  for (auto _ : state) {
    port::platform::readPieceSurface(piece, &s);
    benchmark::DoNotOptimize(s.fronts.data());
  }
  state.counters["triangles"] = 50000;
}
BENCHMARK(BM_ReadPieceSurface)->Unit(benchmark::kMillisecond);

void BM_ReadPositionsOnly(benchmark::State& state) {
  auto piece = bigPiece();
  auto* mesh = static_cast<m3g::Mesh*>(static_cast<m3g::Node*>(piece));
  m3g::VertexArray* positions = mesh->getVertexBuffer()->getPositions(nullptr);
  std::vector<float> out(static_cast<size_t>(positions->getVertexCount()) * 3);
  for (auto _ : state) {
    positions->get(0, positions->getVertexCount(), out.data());
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_ReadPositionsOnly)->Unit(benchmark::kMillisecond);

// Three runners of 3,000 vertices on a 25-bone chain, skinned into one reused buffer.
void BM_ShadowSkinningThreeRunners(benchmark::State& state) {
  std::vector<midp::ReferenceCountedPointer<m3g::SkinnedMesh>> runners;
  std::vector<midp::ReferenceCountedPointer<m3g::Group>> skeletons;
  for (int r = 0; r < 3; ++r) {
    const int n = 3000;
    std::vector<float> p(static_cast<size_t>(n) * 3);
    for (int i = 0; i < n; ++i) p[3 * i] = i * 0.001f, p[3 * i + 1] = (i % 50) * 0.02f, p[3 * i + 2] = 0;
    auto* positions = new m3g::VertexArray(n, 3, m3g::kComponentFloat);
    positions->set(0, n, p.data());
    auto* vb = new m3g::VertexBuffer();
    const float bias[3] = {0, 0, 0};
    vb->setPositions(positions, 1.0f, bias);
    midp::ReferenceCountedPointer<m3g::SkinnedMesh> mesh(new m3g::SkinnedMesh());
    mesh->setVertexBuffer(vb);
    midp::ReferenceCountedPointer<m3g::Group> skeleton(new m3g::Group());
    m3g::Group* parent = skeleton;
    std::vector<m3g::Group*> bones;
    for (int b = 0; b < 25; ++b) {
      auto* bone = new m3g::Group();
      bone->setTranslation(0, 0.05f, 0);
      parent->addChild(bone);
      bones.push_back(bone);
      parent = bone;
    }
    mesh->setSkeleton(skeleton);
    for (int b = 0; b < 25; ++b) mesh->addTransform(bones[static_cast<size_t>(b)], 1, b * 120, 120);
    runners.push_back(mesh);
    skeletons.push_back(skeleton);
  }
  nio::FloatBuffer* buffer = nullptr;
  for (auto _ : state) {
    for (auto& mesh : runners) {
      float sb[4];
      const m3g::VertexArray* positions = mesh->getVertexBuffer()->getPositions(sb);
      m3g::softwareSkin(buffer, positions, mesh->getSkinIndices(), mesh->getSkinWeights(), mesh->getBoneTransforms(),
                        sb, false);
    }
    benchmark::DoNotOptimize(buffer);
  }
  midp::DECREF(buffer);
}
BENCHMARK(BM_ShadowSkinningThreeRunners)->Unit(benchmark::kMicrosecond);

}  // namespace

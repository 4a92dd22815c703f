#include "scene3d/SkinningEngine.h"

#include "scene3d/Transform.h"
#include "scene3d/VertexArray.h"

namespace m3g {

namespace {

// 24 matrices: enough for most skins without growing.
constexpr int kInitialPaletteFloats = 384;

midp::array<float> paletteStorage;
int s_paletteMatrices = 0;
VertexArray const* s_sourcePositions = nullptr;
VertexArray const* s_sourceIndices = nullptr;
VertexArray const* s_sourceWeights = nullptr;

struct initializePaletteWrapper {
  initializePaletteWrapper() { OptimizedSkinningEngine::initializePalette(); }
  ~initializePaletteWrapper() { OptimizedSkinningEngine::cleanupPalette(); }
};
initializePaletteWrapper s_paletteLifetime;

}  // namespace

void OptimizedSkinningEngine::initializePalette() {
  if (paletteStorage.length < kInitialPaletteFloats)
    paletteStorage = midp::array<float>(kInitialPaletteFloats);
}

void OptimizedSkinningEngine::cleanupPalette() {
  paletteStorage = midp::array<float>();
  s_paletteMatrices = 0;
}

midp::array<float>& OptimizedSkinningEngine::palette() { return paletteStorage; }

int OptimizedSkinningEngine::paletteMatrices() { return s_paletteMatrices; }

void OptimizedSkinningEngine::uploadTransposed(Transform const* transform, float* out) {
  transform->get(out);
  transpose(out);
}

void OptimizedSkinningEngine::setMatrixPalette(midp::array<Transform*> const& matrices) {
  int n = matrices.data() ? matrices.length : 0;
  if (paletteStorage.length < 16 * n) paletteStorage = midp::array<float>(16 * n);
  float* p = &paletteStorage[0];
  int set = 0;
  for (int i = 0; i < n; ++i) {
    if (!matrices[i]) break;
    uploadTransposed(matrices[i], p + 16 * i);
    set = i + 1;
  }
  s_paletteMatrices = set;
}

void OptimizedSkinningEngine::setInput(VertexArray const* positions, VertexArray const* indices,
                                       VertexArray const* weights) {
  s_sourcePositions = positions;
  s_sourceIndices = indices;
  s_sourceWeights = weights;
}

void OptimizedSkinningEngine::processSkin(nio::FloatBuffer* out, int vertexCount, int) {
  VertexArray const* positions = s_sourcePositions;
  VertexArray const* indices = s_sourceIndices;
  VertexArray const* weights = s_sourceWeights;
  if (!out || !positions || !indices || !weights || vertexCount <= 0) return;
  // The loop reads three floats, float weights and byte indices per vertex: other layouts would
  // be read past their ends.
  if (positions->getComponentType() != kComponentFloat || positions->getComponentCount() < 3 ||
      weights->getComponentType() != kComponentFloat || indices->getComponentType() != kComponentByte)
    return;
  auto const* pos = static_cast<unsigned char const*>(positions->getData());
  auto const* idx = static_cast<unsigned char const*>(indices->getData());
  auto const* wgt = static_cast<unsigned char const*>(weights->getData());
  if (!pos || !idx || !wgt) return;
  // Never past the arrays or the buffer.
  int n = vertexCount;
  if (n > positions->getVertexCount()) n = positions->getVertexCount();
  if (n > indices->getVertexCount()) n = indices->getVertexCount();
  if (n > weights->getVertexCount()) n = weights->getVertexCount();
  if (n > out->capacity() / 3) n = out->capacity() / 3;
  int slots = indices->getComponentCount() < weights->getComponentCount() ? indices->getComponentCount()
                                                                          : weights->getComponentCount();
  if (slots > 4) slots = 4;
  if (slots < 1) return;
  int posStride = positions->getDataStride(), idxStride = indices->getDataStride(),
      wgtStride = weights->getDataStride();
  unsigned bones = static_cast<unsigned>(s_paletteMatrices);
  float const* palette = paletteStorage.data() ? &paletteStorage[0] : nullptr;

  using detail::Float4;
  float* dst = out->lockBuffer();
  for (int v = 0; v < n; ++v, pos += posStride, idx += idxStride, wgt += wgtStride, dst += 3) {
    float p[3];
    std::memcpy(p, pos, sizeof p);
    unsigned bone = idx[0];
    if (bone >= bones) {
      std::memcpy(dst, p, sizeof p);
      continue;
    }
    // vfpTransformBeta and its accumulating form, with the position broadcast once per vertex.
    Float4 x = {p[0], p[0], p[0], p[0]};
    Float4 y = {p[1], p[1], p[1], p[1]};
    Float4 z = {p[2], p[2], p[2], p[2]};
    auto moved = [&](unsigned b, float weight) {
      float const* m = palette + 16 * b;
      Float4 w = {weight, weight, weight, weight};
      return (((detail::load4(m) * x + detail::load4(m + 4) * y) + detail::load4(m + 8) * z) +
              detail::load4(m + 12)) *
             w;
    };
    float weight;
    std::memcpy(&weight, wgt, sizeof weight);
    // Slot 0 always counts, even with weight 0.
    Float4 result = moved(bone, weight);
    for (int k = 1; k < slots; ++k) {
      bone = idx[k];
      std::memcpy(&weight, wgt + 4 * k, sizeof weight);
      if (isZeroWeight(weight) || bone >= bones) break;
      result += moved(bone, weight);
    }
    dst[0] = result[0];
    dst[1] = result[1];
    dst[2] = result[2];
  }
  out->unlock();
}

}  // namespace m3g

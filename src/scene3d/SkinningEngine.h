#pragma once
// CPU skinning: float positions deformed by a palette of column-major bone matrices, up to four per
// vertex; and the small vertex routines of the renderers' own skinning loops.
#include <cstdint>
#include <cstring>

#include "runtime/core/Array.h"
#include "runtime/core/Nio.h"
#include "scene3d/MatrixMath.h"

namespace m3g {

class Transform;
class VertexArray;

// out[r] = (m[r] x + m[r+4] y + m[r+8] z + m[r+12]) weight, m column-major, summed in that order.
inline void vfpTransformBeta(float const* position, float* out, float weight, float const* m) {
  using detail::Float4;
  Float4 x = {position[0], position[0], position[0], position[0]};
  Float4 y = {position[1], position[1], position[1], position[1]};
  Float4 z = {position[2], position[2], position[2], position[2]};
  Float4 w = {weight, weight, weight, weight};
  Float4 r = (((detail::load4(m) * x + detail::load4(m + 4) * y) + detail::load4(m + 8) * z) +
              detail::load4(m + 12)) *
             w;
  detail::store4(out, r);
}

// The same, added to out.
inline void vfpTransformBetaAccumulate(float const* position, float* out, float weight, float const* m) {
  using detail::Float4;
  Float4 x = {position[0], position[0], position[0], position[0]};
  Float4 y = {position[1], position[1], position[1], position[1]};
  Float4 z = {position[2], position[2], position[2], position[2]};
  Float4 w = {weight, weight, weight, weight};
  Float4 r = (((detail::load4(m) * x + detail::load4(m + 4) * y) + detail::load4(m + 8) * z) +
              detail::load4(m + 12)) *
             w;
  detail::store4(out, detail::load4(out) + r);
}

// A float weight (as its bits) whose top three exponent bits are clear: +-0 and every magnitude
// below 2^-95 count as no weight.
inline bool isZeroWeight(uint32_t bits) { return (bits & 0x70000000u) == 0; }

inline bool isZeroWeight(float weight) {
  uint32_t bits;
  std::memcpy(&bits, &weight, sizeof bits);
  return isZeroWeight(bits);
}

// out[i] = in[i] * scale + bias[i]; scaleBias holds scale, bias x, y, z.
template <int N, class T>
inline void scaleAndBiasVertex(float const* scaleBias, float* out, T const* in) {
  for (int i = 0; i < N; ++i) out[i] = static_cast<float>(in[i]) * scaleBias[0] + scaleBias[1 + i];
}

// The shader code calls it after its GL steps; errors are not read back.
inline void ensureNoGLError() {}

class OptimizedSkinningEngine {
 public:
  OptimizedSkinningEngine() = delete;

  // Transposes each bone's matrix into the palette, growing it (never shrinking) to fit.
  static void setMatrixPalette(midp::array<Transform*> const& matrices);
  static void uploadTransposed(Transform const* transform, float* out);
  // Float positions with 3 components, byte bone indices and float weights (strongest first);
  // not held.
  static void setInput(VertexArray const* positions, VertexArray const* indices, VertexArray const* weights);
  // Skins vertexCount vertices into out's storage from its first float, 3 floats per vertex. A
  // vertex stops at its first zero weight; a bone index past the palette's matrices also ends its
  // list (in slot 0 the vertex stays where it is). The last argument is not used.
  static void processSkin(nio::FloatBuffer* out, int vertexCount, int indexComponents);
  static midp::array<float>& palette();
  // Matrices given to the last setMatrixPalette.
  static int paletteMatrices();

  static void initializePalette();
  static void cleanupPalette();
};

}  // namespace m3g

#include "scene3d/MatrixMath.h"

#include <cstring>
#include <utility>

namespace m3g {

namespace {

// Four floats in one register (GCC and Clang vector extension); unaligned loads and stores.
typedef float Float4 __attribute__((vector_size(16)));

inline Float4 load4(float const* p) {
  Float4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void store4(float* p, Float4 v) { std::memcpy(p, &v, sizeof v); }

}  // namespace

void VFPMatrixMultiply(float* out, float const* right, float const* left) {
  // Both inputs are in registers before anything is written, so out may alias either of them.
  Float4 b0 = load4(right), b1 = load4(right + 4), b2 = load4(right + 8), b3 = load4(right + 12);
  Float4 a[4] = {load4(left), load4(left + 4), load4(left + 8), load4(left + 12)};
  // Row r of the product is the sum of right's rows weighted by row r of left; the weights are
  // broadcast inside registers, so a product just stored is never read back piecewise.
  for (int r = 0; r < 4; ++r) {
    Float4 row = a[r];
    Float4 x = {row[0], row[0], row[0], row[0]};
    Float4 y = {row[1], row[1], row[1], row[1]};
    Float4 z = {row[2], row[2], row[2], row[2]};
    Float4 w = {row[3], row[3], row[3], row[3]};
    store4(out + 4 * r, (b0 * x + b1 * y) + (b2 * z + b3 * w));
  }
}

void transpose(float* m) {
  std::swap(m[1], m[4]);
  std::swap(m[2], m[8]);
  std::swap(m[3], m[12]);
  std::swap(m[6], m[9]);
  std::swap(m[7], m[13]);
  std::swap(m[11], m[14]);
}

}  // namespace m3g

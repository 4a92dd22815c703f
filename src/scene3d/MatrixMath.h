#pragma once
// The 4x4 float matrix routines under Transform and the renderers: row-major unless said otherwise.
#include <cstring>

namespace m3g {

namespace detail {

// Four floats in one register (GCC and Clang vector extension); unaligned loads and stores.
typedef float Float4 __attribute__((vector_size(16)));

inline Float4 load4(float const* p) {
  Float4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void store4(float* p, Float4 v) { std::memcpy(p, &v, sizeof v); }

}  // namespace detail

// out := left x right. Both inputs are in registers before anything is written, so out may be
// either of them. Inline: it is called once per node and bone, and a call costs as much as the work.
inline void VFPMatrixMultiply(float* out, float const* right, float const* left) {
  using detail::Float4;
  Float4 b0 = detail::load4(right);
  Float4 b1 = detail::load4(right + 4);
  Float4 b2 = detail::load4(right + 8);
  Float4 b3 = detail::load4(right + 12);
  Float4 a[4] = {detail::load4(left), detail::load4(left + 4), detail::load4(left + 8),
                 detail::load4(left + 12)};
  // Row r of the product is the sum of right's rows weighted by row r of left. The weights are
  // broadcast inside registers, so a product just stored is never read back piecewise, and the
  // sum is a tree, which keeps a chain of products from waiting on three additions in a row.
  for (int r = 0; r < 4; ++r) {
    Float4 row = a[r];
    Float4 x = {row[0], row[0], row[0], row[0]};
    Float4 y = {row[1], row[1], row[1], row[1]};
    Float4 z = {row[2], row[2], row[2], row[2]};
    Float4 w = {row[3], row[3], row[3], row[3]};
    detail::store4(out + 4 * r, (b0 * x + b1 * y) + (b2 * z + b3 * w));
  }
}

// Three elements of a row times three elements of a column of a 4-wide matrix.
template <int Stride>
inline float fdot3(float const* row, float const* column) {
  return row[0] * column[0] + row[1] * column[Stride] + row[2] * column[2 * Stride];
}

// Transposes a 4x4 matrix in place.
void transpose(float* m);

}  // namespace m3g

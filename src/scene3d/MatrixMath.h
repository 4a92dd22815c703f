#pragma once
// The 4x4 float matrix routines under Transform and the renderers: row-major unless said otherwise.

namespace m3g {

// out := left x right. Both inputs are read in full before out is written, so out may be either.
void VFPMatrixMultiply(float* out, float const* right, float const* left);

// Three elements of a row times three elements of a column of a 4-wide matrix.
template <int Stride>
inline float fdot3(float const* row, float const* column) {
  return row[0] * column[0] + row[1] * column[Stride] + row[2] * column[2 * Stride];
}

// Transposes a 4x4 matrix in place.
void transpose(float* m);

}  // namespace m3g

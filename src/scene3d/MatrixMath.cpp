#include "scene3d/MatrixMath.h"

#include <utility>

namespace m3g {

void VFPMatrixMultiply(float* out, float const* right, float const* left) {
  float a[16];
  float b[16];
  for (int i = 0; i < 16; ++i) {
    a[i] = left[i];
    b[i] = right[i];
  }
  // Row r of the product is the sum of b's rows weighted by row r of a: whole rows at a time,
  // which the compiler turns into vector multiply-adds.
  for (int r = 0; r < 4; ++r) {
    float row[4];
    for (int c = 0; c < 4; ++c) row[c] = a[4 * r] * b[c];
    for (int k = 1; k < 4; ++k) {
      for (int c = 0; c < 4; ++c) row[c] += a[4 * r + k] * b[4 * k + c];
    }
    for (int c = 0; c < 4; ++c) out[4 * r + c] = row[c];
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

#include "scene3d/MatrixMath.h"

#include <utility>

namespace m3g {

void transpose(float* m) {
  std::swap(m[1], m[4]);
  std::swap(m[2], m[8]);
  std::swap(m[3], m[12]);
  std::swap(m[6], m[9]);
  std::swap(m[7], m[13]);
  std::swap(m[11], m[14]);
}

}  // namespace m3g

#include "platform/present/Placement.h"

#include <cmath>

namespace port::platform {

Placement place(int W, int H, int wideExtra, bool nearest) {
  Placement p;
  const int F = 1024 + 2 * wideExtra;
  if (static_cast<long long>(W) * 768 < static_cast<long long>(F) * H)
    p.s = static_cast<float>(W) / static_cast<float>(F);
  else
    p.s = static_cast<float>(H) / 768.0f;
  p.z = (nearest && p.s >= 1.0f) ? std::floor(p.s) : p.s;
  p.oW = static_cast<int>(static_cast<float>(F) * p.z + 0.5f);
  p.oH = static_cast<int>(768.0f * p.z + 0.5f);
  p.x0 = (W - p.oW) / 2;
  p.y0 = (H - p.oH) / 2;
  return p;
}

void mapToCanvas(const Placement& p, int W, int H, int wideExtra, float x, float y, float* cx, float* cy) {
  const float F = static_cast<float>(1024 + 2 * wideExtra);
  if (p.z <= 0) {
    *cx = 0;
    *cy = 0;
    return;
  }
  *cx = (x - (static_cast<float>(W) - F * p.z) / 2.0f) / p.z - static_cast<float>(wideExtra);
  *cy = (y - (static_cast<float>(H) - 768.0f * p.z) / 2.0f) / p.z;
}

bool mapToCanvasClamped(const Placement& p, int W, int H, int wideExtra, float x, float y, int* cx, int* cy) {
  float fx, fy;
  mapToCanvas(p, W, H, wideExtra, x, y, &fx, &fy);
  const bool inside = fx >= 0 && fx < 1024 && fy >= 0 && fy < 768;
  int ix = static_cast<int>(fx);
  int iy = static_cast<int>(fy);
  *cx = ix < 0 ? 0 : (ix > 1023 ? 1023 : ix);
  *cy = iy < 0 ? 0 : (iy > 767 ? 767 : iy);
  return inside;
}

void mapFromCanvas(const Placement& p, int W, int H, int wideExtra, int cx, int cy, int* x, int* y) {
  const float F = static_cast<float>(1024 + 2 * wideExtra);
  const float fx =
      (static_cast<float>(cx + wideExtra) + 0.5f) * p.z + (static_cast<float>(W) - F * p.z) / 2.0f;
  const float fy = (static_cast<float>(cy) + 0.5f) * p.z + (static_cast<float>(H) - 768.0f * p.z) / 2.0f;
  *x = static_cast<int>(fx);
  *y = static_cast<int>(fy);
}

}  // namespace port::platform

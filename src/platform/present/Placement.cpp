#include "platform/present/Placement.h"

namespace port::platform {

namespace {

// Offset of a point from the target's centre, in canvas units: (2 v - size) / (2 z).
double fromCentre(const Placement& p, double v, int size) {
  return (2.0 * v - size) * static_cast<double>(p.zDen) / (2.0 * static_cast<double>(p.zNum));
}

// Drawable pixels per window point; a surface without a drawable size counts as 1:1.
Surface complete(const Surface& s) {
  Surface c = s;
  if (c.drawableW <= 0 || c.drawableH <= 0) {
    c.drawableW = c.windowW;
    c.drawableH = c.windowH;
  }
  return c;
}

double toDrawable(double v, int drawable, int window) { return window > 0 ? v * drawable / window : v; }

}  // namespace

Placement place(int W, int H, int wideExtra, bool nearest) {
  Placement p;
  const long long F = 1024 + 2 * wideExtra;
  if (static_cast<long long>(W) * 768 < F * H) {
    p.zNum = W;
    p.zDen = F;
  } else {
    p.zNum = H;
    p.zDen = 768;
  }
  p.s = static_cast<double>(p.zNum) / static_cast<double>(p.zDen);
  if (nearest && p.zNum >= p.zDen) {
    p.zNum /= p.zDen;
    p.zDen = 1;
  }
  p.z = static_cast<double>(p.zNum) / static_cast<double>(p.zDen);
  // trunc(F z + 0.5) and trunc(768 z + 0.5), exactly.
  p.oW = static_cast<int>((2 * F * p.zNum + p.zDen) / (2 * p.zDen));
  p.oH = static_cast<int>((2 * 768 * p.zNum + p.zDen) / (2 * p.zDen));
  p.x0 = (W - p.oW) / 2;
  p.y0 = (H - p.oH) / 2;
  return p;
}

// (v - (size - extent z) / 2) / z, written as the offset from the target's centre plus the
// canvas's own centre, so that the target's centre maps to the canvas centre exactly.
void mapToCanvas(const Placement& p, int W, int H, int wideExtra, double x, double y, float* cx, float* cy) {
  (void)wideExtra;  // the frame's centre is canvas x 512 whatever the wide extra
  if (p.zNum <= 0) {
    *cx = 0;
    *cy = 0;
    return;
  }
  *cx = static_cast<float>(fromCentre(p, x, W) + 512.0);
  *cy = static_cast<float>(fromCentre(p, y, H) + 384.0);
}

bool mapToCanvasClamped(const Placement& p, int W, int H, int wideExtra, double x, double y, int* cx,
                        int* cy) {
  (void)wideExtra;
  double fx = 0, fy = 0;
  if (p.zNum > 0) {
    fx = fromCentre(p, x, W) + 512.0;
    fy = fromCentre(p, y, H) + 384.0;
  }
  const bool inside = fx >= 0 && fx < 1024 && fy >= 0 && fy < 768;
  const int ix = fx < -1e9 ? -1 : fx > 1e9 ? 1024 : static_cast<int>(fx);
  const int iy = fy < -1e9 ? -1 : fy > 1e9 ? 768 : static_cast<int>(fy);
  *cx = ix < 0 ? 0 : (ix > 1023 ? 1023 : ix);
  *cy = iy < 0 ? 0 : (iy > 767 ? 767 : iy);
  return inside;
}

// (c + 0.5) z + (size - extent z) / 2 = ((2 c + 1 - extent) zNum + size zDen) / (2 zDen), truncated.
void mapFromCanvas(const Placement& p, int W, int H, int wideExtra, int cx, int cy, int* x, int* y) {
  const long long F = 1024 + 2 * wideExtra;
  const long long nx = (2LL * (cx + wideExtra) + 1 - F) * p.zNum + static_cast<long long>(W) * p.zDen;
  const long long ny = (2LL * cy + 1 - 768) * p.zNum + static_cast<long long>(H) * p.zDen;
  *x = static_cast<int>(nx / (2 * p.zDen));
  *y = static_cast<int>(ny / (2 * p.zDen));
}

bool windowToCanvas(const Surface& s, int wideExtra, bool nearest, double x, double y, int* cx, int* cy) {
  const Surface c = complete(s);
  const Placement p = place(c.drawableW, c.drawableH, wideExtra, nearest);
  return mapToCanvasClamped(p, c.drawableW, c.drawableH, wideExtra, toDrawable(x, c.drawableW, c.windowW),
                            toDrawable(y, c.drawableH, c.windowH), cx, cy);
}

void windowToFrame(const Surface& s, int wideExtra, bool nearest, double x, double y, float* fx, float* fy) {
  const Surface c = complete(s);
  const Placement p = place(c.drawableW, c.drawableH, wideExtra, nearest);
  mapToCanvas(p, c.drawableW, c.drawableH, wideExtra, toDrawable(x, c.drawableW, c.windowW),
              toDrawable(y, c.drawableH, c.windowH), fx, fy);
}

void canvasToWindow(const Surface& s, int wideExtra, bool nearest, int cx, int cy, int* x, int* y) {
  const Surface c = complete(s);
  const Placement p = place(c.drawableW, c.drawableH, wideExtra, nearest);
  if (c.drawableW == c.windowW && c.drawableH == c.windowH) {
    mapFromCanvas(p, c.drawableW, c.drawableH, wideExtra, cx, cy, x, y);
    return;
  }
  // The pixel centre in drawable pixels, then in window points, truncated once at the end.
  const long long F = 1024 + 2 * wideExtra;
  const long long nx =
      (2LL * (cx + wideExtra) + 1 - F) * p.zNum + static_cast<long long>(c.drawableW) * p.zDen;
  const long long ny = (2LL * cy + 1 - 768) * p.zNum + static_cast<long long>(c.drawableH) * p.zDen;
  *x = static_cast<int>(nx * c.windowW / (2 * p.zDen * c.drawableW));
  *y = static_cast<int>(ny * c.windowH / (2 * p.zDen * c.drawableH));
}

}  // namespace port::platform

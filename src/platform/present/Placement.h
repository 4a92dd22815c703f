#pragma once

// Where the landscape canvas lands on a target of W by H: shared by presentation and the
// window-to-canvas point mapping, so that a pointer always hits the pixel it is drawn on.
namespace port::platform {

struct Placement {
  float s = 0;  // fit scale
  float z = 0;  // scale in use (floored for integer nearest scaling)
  int oW = 0;   // placed frame size in target pixels
  int oH = 0;
  int x0 = 0;  // placed frame origin
  int y0 = 0;
};

// F = 1024 + 2 * wideExtra canvas units wide, 768 high.
Placement place(int W, int H, int wideExtra, bool nearest);

// Target point to canvas coordinates, wide extra subtracted, not clamped.
void mapToCanvas(const Placement& p, int W, int H, int wideExtra, float x, float y, float* cx, float* cy);

// Whole canvas coordinates, clamped to the 1024 by 768 canvas; true when the point lies on it.
bool mapToCanvasClamped(const Placement& p, int W, int H, int wideExtra, float x, float y, int* cx, int* cy);

// The target point that shows the centre of canvas pixel (cx, cy).
void mapFromCanvas(const Placement& p, int W, int H, int wideExtra, int cx, int cy, int* x, int* y);

}  // namespace port::platform

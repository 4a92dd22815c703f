#pragma once

// Where the landscape canvas lands on a target of W by H: shared by presentation and the
// window-to-canvas point mapping, so that a pointer always hits the pixel it is drawn on.
// The scale is kept as an exact fraction: in floating point, results that are whole numbers
// can land just below and truncate one canvas unit short.
namespace port::platform {

struct Placement {
  double s = 0;        // fit scale
  double z = 0;        // scale in use (floored for integer nearest scaling)
  long long zNum = 0;  // z = zNum / zDen exactly
  long long zDen = 1;
  int oW = 0;  // placed frame size in target pixels
  int oH = 0;
  int x0 = 0;  // placed frame origin
  int y0 = 0;
};

// F = 1024 + 2 * wideExtra canvas units wide, 768 high.
Placement place(int W, int H, int wideExtra, bool nearest);

// Target point to canvas coordinates, wide extra subtracted, not clamped.
void mapToCanvas(const Placement& p, int W, int H, int wideExtra, double x, double y, float* cx, float* cy);

// Whole canvas coordinates, clamped to the 1024 by 768 canvas; true when the point lies on it.
bool mapToCanvasClamped(const Placement& p, int W, int H, int wideExtra, double x, double y, int* cx,
                        int* cy);

// The target point that shows the centre of canvas pixel (cx, cy).
void mapFromCanvas(const Placement& p, int W, int H, int wideExtra, int cx, int cy, int* x, int* y);

// A window of points shown through a drawable of pixels; on a high-DPI desktop the drawable is
// larger. The frame is placed on the drawable, and points are scaled by drawable / window.
struct Surface {
  int windowW = 0, windowH = 0;
  int drawableW = 0, drawableH = 0;
};

// Window point to canvas, clamped as mapToCanvasClamped; true when on the canvas.
bool windowToCanvas(const Surface& s, int wideExtra, bool nearest, double x, double y, int* cx, int* cy);
// Window point to canvas coordinates, not clamped.
void windowToFrame(const Surface& s, int wideExtra, bool nearest, double x, double y, float* fx, float* fy);
// The window point over the centre of canvas pixel (cx, cy).
void canvasToWindow(const Surface& s, int wideExtra, bool nearest, int cx, int cy, int* x, int* y);

}  // namespace port::platform

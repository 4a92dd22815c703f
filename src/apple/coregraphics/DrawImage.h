#pragma once
// Image drawing with enlargement: an image drawn at 1.5 or more device pixels per image pixel is
// first enlarged by a whole factor with a Catmull-Rom filter (hard-edged cut-outs keep a hard
// alpha edge), and a 73 x 18 picture of three stars is redrawn as vector stars. Both results are
// cached on the image's surface, so an image's pixels must not change once it has been drawn.

#include <vector>

#include <cairo.h>

namespace port::gfx {

struct Star {
  double cx = 0, cy = 0;  // image pixels, y down from the top row
  double radius = 0;
  bool upright = false;             // one point at the top
  double colour[4] = {0, 0, 0, 1};  // cairo's red, green, blue order, then alpha
};

// What a draw of a W x H image across rectWidth user units will do.
struct DrawPlan {
  double enlargement = 1;  // device pixels per image pixel across
  int factor = 1;          // 1, or 2 to 8
  bool upscaled = false;   // drawn from the Catmull-Rom copy (when there are no stars)
  cairo_filter_t filter = CAIRO_FILTER_NEAREST;
};
DrawPlan drawPlan(int width, int height, double rectWidth, double baseScale, int interpolation);

// The copy cached on the surface for factor k, made when missing or made for another factor.
cairo_surface_t* upscaledFor(cairo_surface_t* surface, int k);
// A new k*W x k*H surface; unfilled when the source has no pixels.
cairo_surface_t* upscaleCatmullRom(cairo_surface_t* surface, int k);
// True when fewer than a third of the visible pixels (alpha 17 and up) are partly transparent.
bool hardEdged(cairo_surface_t* surface);

std::vector<Star> const& starsOf(cairo_surface_t* surface);
std::vector<Star> findStars(cairo_surface_t* surface);
void drawStars(cairo_t* cr, std::vector<Star> const& stars);

}  // namespace port::gfx

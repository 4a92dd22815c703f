#pragma once
// The bitmap context's record and the drawing steps that image drawing and text share with it.
//
// Pixel memory holds R, G, B, A bytes; cairo reads the same memory as native-endian ARGB32 (B, G,
// R, A on this target), so every colour handed to cairo has red and blue exchanged.

#include <cstdint>
#include <type_traits>
#include <vector>

#include "apple/cf/Object.h"
#include "apple/coregraphics/CoreGraphics.h"
#include "apple/coregraphics/FontData.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace port::gfx {

// The first two rows of a text matrix; its translation is never used.
struct TextMatrix {
  float a = 1, b = 0, c = 0, d = 1;
};

// Saved and restored as one block with the cairo state.
struct GState {
  CGFloat fill[4] = {0, 0, 0, 1};
  CGFloat stroke[4] = {0, 0, 0, 1};
  CGFontRef font = nullptr;
  CGFloat fontSize = 12;
  TextMatrix textMatrix;
  std::int32_t textMode = kCGTextFill;
  bool antialias = true;
  std::int32_t interpolation = kCGInterpolationDefault;
  std::int32_t blendMode = kCGBlendModeNormal;
  bool shadow = false;
  CGFloat shadowX = 0, shadowY = 0;
  CGFloat shadowBlur = 0;
  CGFloat shadowColor[4] = {0, 0, 0, 0};
};

}  // namespace port::gfx

struct CGContext : port::cf::Object {
  std::int32_t width = 0;
  std::int32_t height = 0;
  unsigned char* pixels = nullptr;
  bool ownsPixels = false;
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  port::gfx::GState state;
  std::vector<port::gfx::GState> saved;
  float baseScale = 1;
  // Every font ever set, once per setting, so a restored state never points at a freed font.
  std::vector<CGFontRef> heldFonts;
  CGContext();
};

namespace port::gfx {

// Marks the surface dirty (callers write the memory directly) and sets the operator, antialias
// and line width from the state. Every drawing call starts with it.
void beginDrawing(CGContextRef c);
// Flushes the surface so callers may read the memory.
void endDrawing(CGContextRef c);
// True when the state asks for a visible shadow.
bool shadowVisible(CGContextRef c);

// Draws through the shadow: draw(cr) is run on a recording with the target's matrix, the ink is
// blurred into a mask painted in the shadow colour at the offset, then the ink itself is painted.
using DrawFn = void (*)(cairo_t* cr, void* data);
void drawShadowed(CGContextRef c, DrawFn draw, void* data);

// The common frame of a drawing call: preamble, then the drawing with or without its shadow,
// then the flush.
template <class F>
void draw(CGContextRef c, F&& drawing) {
  using Fn = std::remove_reference_t<F>;
  beginDrawing(c);
  if (shadowVisible(c)) {
    drawShadowed(
        c, [](cairo_t* cr, void* f) { (*static_cast<Fn*>(f))(cr); }, &drawing);
  } else {
    drawing(c->cr);
  }
  endDrawing(c);
}

// The shadow's alpha mask: the layer's alpha blurred by three box passes approximating a
// Gaussian with standard deviation blur / 2. An A8 surface of the layer's size.
cairo_surface_t* shadowMask(cairo_surface_t* layer, float blur);

// Draws a glyph run starting at (x, y) in user space; also used by the UIKit text emulation.
void showGlyphs(CGContextRef c, FontData& font, float size, TextMatrix const& matrix, float x, float y,
                CGGlyph const* glyphs, long count);

}  // namespace port::gfx

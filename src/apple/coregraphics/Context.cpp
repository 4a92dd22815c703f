#include "apple/coregraphics/Context.h"

#include <cairo.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "apple/cf/CFBase.h"
#include "apple/coregraphics/Images.h"
#include "platform/log/Print.h"

namespace {

void destroyContext(port::cf::Object* o) {
  auto* c = static_cast<CGContext*>(o);
  cairo_destroy(c->cr);
  cairo_surface_finish(c->surface);
  cairo_surface_destroy(c->surface);
  for (CGFontRef f : c->heldFonts) CGFontRelease(f);
  if (c->ownsPixels) std::free(c->pixels);
  delete c;
}

port::cf::Class const kContextClass = {"CGContext", destroyContext, nullptr};

// Colours go to cairo with red and blue exchanged (see Context.h).
void setSource(cairo_t* cr, CGFloat const rgba[4]) {
  cairo_set_source_rgba(cr, rgba[2], rgba[1], rgba[0], rgba[3]);
}

// Fill or stroke of the current path, which is consumed whatever happens.
void pathOperation(CGContextRef c, bool stroke) {
  cairo_t* cr = c->cr;
  if (!port::gfx::shadowVisible(c)) {
    // Without a shadow the path is used where it is, which is the same as copying it out and back.
    port::gfx::beginDrawing(c);
    setSource(cr, stroke ? c->state.stroke : c->state.fill);
    if (stroke) {
      cairo_stroke(cr);
    } else {
      cairo_fill(cr);
    }
    port::gfx::endDrawing(c);
    return;
  }
  cairo_path_t* path = cairo_copy_path(cr);
  cairo_new_path(cr);
  CGFloat const* colour = stroke ? c->state.stroke : c->state.fill;
  port::gfx::draw(c, [&](cairo_t* target) {
    cairo_append_path(target, path);
    setSource(target, colour);
    if (stroke) {
      cairo_stroke(target);
    } else {
      cairo_fill(target);
    }
  });
  cairo_path_destroy(path);
}

}  // namespace

CGContext::CGContext() : port::cf::Object(&kContextClass) {}

namespace port::gfx {

void beginDrawing(CGContextRef c) {
  cairo_surface_mark_dirty(c->surface);
  cairo_operator_t op = CAIRO_OPERATOR_OVER;
  if (c->state.blendMode == kCGBlendModeClear) op = CAIRO_OPERATOR_CLEAR;
  if (c->state.blendMode == kCGBlendModeCopy) op = CAIRO_OPERATOR_SOURCE;
  cairo_set_operator(c->cr, op);
  cairo_set_antialias(c->cr, c->state.antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
  cairo_set_line_width(c->cr, 1);
}

void endDrawing(CGContextRef c) { cairo_surface_flush(c->surface); }

bool shadowVisible(CGContextRef c) { return c->state.shadow && c->state.shadowColor[3] > 0; }

}  // namespace port::gfx

extern "C" {

CGContextRef CGBitmapContextCreate(void* data, size_t width, size_t height, size_t bitsPerComponent,
                                   size_t bytesPerRow, CGColorSpaceRef, std::uint32_t bitmapInfo) {
  bool const formatFits =
      bitsPerComponent == 8 && (bitmapInfo & kCGBitmapAlphaInfoMask) == kCGImageAlphaPremultipliedLast;
  if (!formatFits) {
    port::log::print("ostrel: CGBitmapContextCreate: формат %u/%lu бит не поддержан, рисую как RGBA\n",
                     bitmapInfo, static_cast<unsigned long>(bitsPerComponent));
  }
  if (width == 0 || height == 0) return nullptr;
  // Sizes that went negative on the way in, and sides cairo cannot address.
  if (width > size_t(port::gfx::kMaxSurfaceSide) || height > size_t(port::gfx::kMaxSurfaceSide)) {
    port::log::print("ostrel: CGBitmapContextCreate: размер %zu×%zu не поддержан\n", width, height);
    return nullptr;
  }
  size_t const tight = width * 4;
  bool const strideFits = bytesPerRow % 4 == 0 && bytesPerRow >= tight && bytesPerRow <= size_t(INT_MAX);
  size_t const stride = strideFits ? bytesPerRow : tight;
  // Caller memory is laid out for the caller's format: drawing RGBA8 over another depth or a
  // narrower row would write past it or scramble it.
  if (data && (bitsPerComponent != 8 || !strideFits)) {
    port::log::print(
        "ostrel: CGBitmapContextCreate: память вызывающего (%lu бит, %zu байт в строке) не подходит "
        "для RGBA %zu×%zu\n",
        static_cast<unsigned long>(bitsPerComponent), bytesPerRow, width, height);
    return nullptr;
  }
  auto* pixels = static_cast<unsigned char*>(data);
  bool owns = false;
  if (!pixels) {
    pixels = static_cast<unsigned char*>(std::calloc(stride, height));
    if (!pixels) return nullptr;
    owns = true;
  }
  cairo_surface_t* surface =
      cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, int(width), int(height), int(stride));
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    if (owns) std::free(pixels);
    return nullptr;
  }
  auto* c = new CGContext;
  c->width = std::int32_t(width);
  c->height = std::int32_t(height);
  c->pixels = pixels;
  c->ownsPixels = owns;
  c->surface = surface;
  c->cr = cairo_create(surface);
  cairo_translate(c->cr, 0, double(height));
  cairo_scale(c->cr, 1, -1);
  return c;
}

CGImageRef CGBitmapContextCreateImage(CGContextRef c) {
  if (!c) return nullptr;
  cairo_surface_flush(c->surface);
  CGImageRef image = port::gfx::makeImage(c->width, c->height);
  size_t const row = size_t(c->width) * 4;
  size_t const stride = size_t(cairo_image_surface_get_stride(c->surface));
  for (int y = 0; y < c->height; ++y) {
    std::memcpy(port::gfx::imagePixels(image) + size_t(y) * row, c->pixels + size_t(y) * stride, row);
  }
  return image;
}

CGContextRef CGContextRetain(CGContextRef c) {
  CFRetain(c);
  return c;
}

void CGContextRelease(CGContextRef c) { CFRelease(c); }

void CGContextSaveGState(CGContextRef c) {
  c->saved.push_back(c->state);
  cairo_save(c->cr);
}

void CGContextRestoreGState(CGContextRef c) {
  if (c->saved.empty()) return;
  c->state = c->saved.back();
  c->saved.pop_back();
  cairo_restore(c->cr);
}

// cairo puts a context that is handed a singular or non-finite matrix into a lasting error state
// in which it never draws again, so such a change is left out.
void CGContextTranslateCTM(CGContextRef c, CGFloat tx, CGFloat ty) {
  if (std::isfinite(tx) && std::isfinite(ty)) cairo_translate(c->cr, tx, ty);
}

void CGContextScaleCTM(CGContextRef c, CGFloat sx, CGFloat sy) {
  if (std::isfinite(sx) && std::isfinite(sy) && sx != 0 && sy != 0) cairo_scale(c->cr, sx, sy);
}

void ostrel_cg_base_scale(CGContextRef c, CGFloat scale) {
  if (!c || !(scale > 0) || !std::isfinite(scale)) return;
  cairo_scale(c->cr, scale, scale);
  c->baseScale = scale;
}

void CGContextSetBlendMode(CGContextRef c, CGBlendMode mode) { c->state.blendMode = mode; }
void CGContextSetInterpolationQuality(CGContextRef c, CGInterpolationQuality q) {
  c->state.interpolation = q;
}
void CGContextSetAllowsAntialiasing(CGContextRef c, bool allows) { c->state.antialias = allows; }

void CGContextSetRGBFillColor(CGContextRef c, CGFloat r, CGFloat g, CGFloat b, CGFloat a) {
  c->state.fill[0] = r;
  c->state.fill[1] = g;
  c->state.fill[2] = b;
  c->state.fill[3] = a;
}

void CGContextSetRGBStrokeColor(CGContextRef c, CGFloat r, CGFloat g, CGFloat b, CGFloat a) {
  c->state.stroke[0] = r;
  c->state.stroke[1] = g;
  c->state.stroke[2] = b;
  c->state.stroke[3] = a;
}

void CGContextClipToRect(CGContextRef c, CGRect rect) {
  cairo_new_path(c->cr);
  cairo_rectangle(c->cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
  cairo_clip(c->cr);
}

void CGContextBeginPath(CGContextRef c) { cairo_new_path(c->cr); }
void CGContextMoveToPoint(CGContextRef c, CGFloat x, CGFloat y) { cairo_move_to(c->cr, x, y); }

// cairo's own line_to and curve_to already move to the (first) point without a current point.
void CGContextAddLineToPoint(CGContextRef c, CGFloat x, CGFloat y) { cairo_line_to(c->cr, x, y); }
void CGContextAddCurveToPoint(CGContextRef c, CGFloat cp1x, CGFloat cp1y, CGFloat cp2x, CGFloat cp2y,
                              CGFloat x, CGFloat y) {
  cairo_curve_to(c->cr, cp1x, cp1y, cp2x, cp2y, x, y);
}

void CGContextFillPath(CGContextRef c) { pathOperation(c, false); }
void CGContextStrokePath(CGContextRef c) { pathOperation(c, true); }

void CGContextStrokeRect(CGContextRef c, CGRect rect) {
  cairo_new_path(c->cr);
  cairo_rectangle(c->cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
  pathOperation(c, true);
}

void CGContextSetShadowWithColor(CGContextRef c, CGSize offset, CGFloat blur, CGColorRef color) {
  c->state.shadow = color != nullptr;
  c->state.shadowX = offset.width;
  c->state.shadowY = offset.height;
  c->state.shadowBlur = blur;
  if (color) port::gfx::colorComponents(color, c->state.shadowColor);
}

void CGContextSetTextDrawingMode(CGContextRef c, CGTextDrawingMode mode) { c->state.textMode = mode; }

void CGContextSetFont(CGContextRef c, CGFontRef font) {
  if (font) c->heldFonts.push_back(CGFontRetain(font));
  c->state.font = font;
}

void CGContextSetFontSize(CGContextRef c, CGFloat size) { c->state.fontSize = size; }

void CGContextSetTextMatrix(CGContextRef c, CGAffineTransform t) {
  c->state.textMatrix = {t.a, t.b, t.c, t.d};
}

void CGContextShowGlyphsAtPoint(CGContextRef c, CGFloat x, CGFloat y, CGGlyph const* glyphs, size_t count) {
  std::shared_ptr<port::gfx::FontData> data = port::gfx::fontOf(c->state.font);
  if (!data) return;
  port::gfx::showGlyphs(c, *data, c->state.fontSize, c->state.textMatrix, x, y, glyphs,
                        count > size_t(LONG_MAX) ? LONG_MAX : long(count));
}

}  // extern "C"

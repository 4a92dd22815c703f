#include <cairo.h>

#include <cmath>
#include <cstdlib>

#include "apple/coregraphics/Context.h"
#include "apple/coregraphics/Images.h"

namespace {

void setSource(cairo_t* cr, CGFloat const rgba[4]) {
  cairo_set_source_rgba(cr, rgba[2], rgba[1], rgba[0], rgba[3]);
}

// The two sets of font options, made once under the text mutex and never freed.
cairo_font_options_t const* fontOptions(bool antialias) {
  static cairo_font_options_t* sets[2] = {nullptr, nullptr};
  cairo_font_options_t*& o = sets[antialias ? 1 : 0];
  if (!o) {
    o = cairo_font_options_create();
    cairo_font_options_set_hint_style(o, antialias ? CAIRO_HINT_STYLE_SLIGHT : CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(o, antialias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
  }
  return o;
}

struct GlyphDrawing {
  CGContextRef c;
  cairo_font_face_t* face;
  cairo_matrix_t matrix;
  cairo_glyph_t* glyphs;
  int count;

  void operator()(cairo_t* cr) const {
    port::gfx::GState const& s = c->state;
    cairo_set_font_face(cr, face);
    cairo_set_font_matrix(cr, &matrix);
    cairo_set_font_options(cr, fontOptions(s.antialias));
    if (s.textMode == kCGTextFill) {
      setSource(cr, s.fill);
      cairo_show_glyphs(cr, glyphs, count);
      return;
    }
    // Outlines are a path of their own: a path the caller is building is set aside and put back.
    cairo_path_t* pending = cairo_copy_path(cr);
    cairo_new_path(cr);
    cairo_glyph_path(cr, glyphs, count);
    if (s.textMode == kCGTextFillStroke) {
      setSource(cr, s.fill);
      cairo_fill_preserve(cr);
    }
    setSource(cr, s.stroke);
    cairo_stroke(cr);
    if (pending->status == CAIRO_STATUS_SUCCESS && pending->num_data > 0) cairo_append_path(cr, pending);
    cairo_path_destroy(pending);
  }
};

}  // namespace

namespace port::gfx {

void showGlyphs(CGContextRef c, FontData& font, float size, TextMatrix const& m, float x, float y,
                CGGlyph const* glyphs, long count) {
  if (!c || count < 1 || c->state.textMode == kCGTextInvisible) return;
  // A singular font matrix would put the cairo context in a lasting error state; it shows nothing.
  double const det = double(m.a) * m.d - double(m.b) * m.c;
  if (!(std::isfinite(det) && det != 0 && std::isfinite(size) && size != 0)) return;
  std::lock_guard lock(textMutex());
  cairo_font_face_t* face = cairoFace(font);
  if (!face) return;
  int const n = count > 1 << 24 ? 1 << 24 : int(count);
  auto* run = static_cast<cairo_glyph_t*>(std::malloc(sizeof(cairo_glyph_t) * size_t(n)));
  if (!run) return;
  double const perUnit = double(size) / unitsPerEm(font);
  double px = x, py = y;
  for (int i = 0; i < n; ++i) {
    run[i].index = glyphs[i];
    run[i].x = px;
    run[i].y = py;
    double const adv = advance(font, glyphs[i]) * perUnit;
    px += adv * m.a;
    py += adv * m.b;
  }
  GlyphDrawing drawing{c, face, {}, run, n};
  // c and d change sign so that outlines stand upright in the y-up user space.
  cairo_matrix_init(&drawing.matrix, m.a * size, m.b * size, -m.c * size, -m.d * size, 0, 0);
  // FreeType refuses sizes of tens of thousands of pixels, and cairo keeps that refusal as a
  // lasting error of the context. A glyph larger than any surface shows nothing anyway.
  cairo_matrix_t ctm, device;
  cairo_get_matrix(c->cr, &ctm);
  cairo_matrix_multiply(&device, &drawing.matrix, &ctm);
  double const across = std::hypot(device.xx, device.yx), down = std::hypot(device.xy, device.yy);
  if (across <= kMaxSurfaceSide && down <= kMaxSurfaceSide) port::gfx::draw(c, drawing);
  std::free(run);
}

}  // namespace port::gfx

// Filling and stroking a set of paths, and drawing a glyph run, through the Core Graphics
// emulation and through plain cairo calls doing the same on the same kind of surface.
#include <benchmark/benchmark.h>
#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <cstdio>
#include <string>
#include <vector>

#include "apple/coregraphics/CoreGraphics.h"
#include "apple/coregraphics/FontData.h"

namespace {

constexpr int kSide = 256;
char const* const kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
char const* const kText = "The quick brown fox jumps over the lazy dog";

// 24 shapes: rectangles and curved wedges spread over the surface, in y-up user units.
struct Shape {
  float x, y, w, h;
  bool curved;
};
std::vector<Shape> const& shapes() {
  static std::vector<Shape> const s = [] {
    std::vector<Shape> v;
    for (int i = 0; i < 24; ++i)
      v.push_back({float(8 + (i * 37) % 200), float(8 + (i * 53) % 200), float(20 + i % 5 * 6),
                   float(16 + i % 7 * 5), i % 3 == 0});
    return v;
  }();
  return s;
}

template <class Move, class Line, class Curve>
void tracePath(Shape const& s, Move move, Line line, Curve curve) {
  move(s.x, s.y);
  if (s.curved) {
    curve(s.x, s.y + s.h, s.x + s.w, s.y + s.h, s.x + s.w, s.y);
  } else {
    line(s.x + s.w, s.y);
    line(s.x + s.w, s.y + s.h);
    line(s.x, s.y + s.h);
  }
  line(s.x, s.y);
}

void BM_PathsCoreGraphics(benchmark::State& state) {
  std::vector<unsigned char> mem(kSide * kSide * 4);
  CGContextRef c =
      CGBitmapContextCreate(mem.data(), kSide, kSide, 8, kSide * 4, nullptr, kCGImageAlphaPremultipliedLast);
  auto move = [&](float x, float y) { CGContextMoveToPoint(c, x, y); };
  auto line = [&](float x, float y) { CGContextAddLineToPoint(c, x, y); };
  auto curve = [&](float a, float b, float cx, float d, float e, float f) {
    CGContextAddCurveToPoint(c, a, b, cx, d, e, f);
  };
  for (auto _ : state) {
    for (Shape const& s : shapes()) {
      CGContextSetRGBFillColor(c, 0.2f, 0.5f, 0.8f, 0.7f);
      tracePath(s, move, line, curve);
      CGContextFillPath(c);
      CGContextSetRGBStrokeColor(c, 0.9f, 0.1f, 0.1f, 1);
      tracePath(s, move, line, curve);
      CGContextStrokePath(c);
    }
    benchmark::DoNotOptimize(mem.data());
  }
  CGContextRelease(c);
}

void BM_PathsCairo(benchmark::State& state) {
  std::vector<unsigned char> mem(kSide * kSide * 4);
  cairo_surface_t* surface =
      cairo_image_surface_create_for_data(mem.data(), CAIRO_FORMAT_ARGB32, kSide, kSide, kSide * 4);
  cairo_t* cr = cairo_create(surface);
  cairo_translate(cr, 0, kSide);
  cairo_scale(cr, 1, -1);
  cairo_set_line_width(cr, 1);
  auto move = [&](float x, float y) { cairo_move_to(cr, x, y); };
  auto line = [&](float x, float y) { cairo_line_to(cr, x, y); };
  auto curve = [&](float a, float b, float cx, float d, float e, float f) {
    cairo_curve_to(cr, a, b, cx, d, e, f);
  };
  for (auto _ : state) {
    for (Shape const& s : shapes()) {
      cairo_set_source_rgba(cr, 0.8, 0.5, 0.2, 0.7);
      tracePath(s, move, line, curve);
      cairo_fill(cr);
      cairo_set_source_rgba(cr, 0.1, 0.1, 0.9, 1);
      tracePath(s, move, line, curve);
      cairo_stroke(cr);
    }
    benchmark::DoNotOptimize(mem.data());
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

// One shape with a blurred shadow: the layer is the shape plus the blur margin, and the three box
// passes cost the same whatever the radius, so only the margin grows with the blur.
void BM_ShadowedFill(benchmark::State& state) {
  std::vector<unsigned char> mem(kSide * kSide * 4);
  CGContextRef c =
      CGBitmapContextCreate(mem.data(), kSide, kSide, 8, kSide * 4, nullptr, kCGImageAlphaPremultipliedLast);
  CGFloat const grey[4] = {0, 0, 0, 0.5f};
  CGColorRef shadow = CGColorCreate(nullptr, grey);
  CGContextSetShadowWithColor(c, CGSizeMake(3, -3), CGFloat(state.range(0)), shadow);
  CGColorRelease(shadow);
  CGContextSetRGBFillColor(c, 0.2f, 0.5f, 0.8f, 1);
  for (auto _ : state) {
    CGContextMoveToPoint(c, 64, 64);
    CGContextAddLineToPoint(c, 192, 64);
    CGContextAddLineToPoint(c, 128, 192);
    CGContextFillPath(c);
    benchmark::DoNotOptimize(mem.data());
  }
  CGContextRelease(c);
}

std::vector<unsigned char> fontBytes() {
  std::vector<unsigned char> out;
  if (std::FILE* f = std::fopen(kFontFile, "rb")) {
    unsigned char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
  }
  return out;
}

struct Reader {
  std::vector<unsigned char> bytes;
  size_t pos = 0;
  static size_t get(void* info, void* buffer, size_t count) {
    auto* r = static_cast<Reader*>(info);
    size_t n = std::min(count, r->bytes.size() - r->pos);
    std::copy_n(r->bytes.data() + r->pos, n, static_cast<unsigned char*>(buffer));
    r->pos += n;
    return n;
  }
};

void BM_GlyphRunCoreGraphics(benchmark::State& state) {
  Reader r{fontBytes()};
  CGDataProviderSequentialCallbacks const cb{0, Reader::get, nullptr, nullptr, nullptr};
  CGDataProviderRef p = CGDataProviderCreateSequential(&r, &cb);
  CGFontRef font = CGFontCreateWithDataProvider(p);
  CGDataProviderRelease(p);
  if (!font) {
    state.SkipWithError("no font");
    return;
  }
  std::vector<CGGlyph> glyphs;
  for (char const* t = kText; *t; ++t)
    glyphs.push_back(CGGlyph(port::gfx::glyphForChar(*port::gfx::fontOf(font), *t)));
  std::vector<unsigned char> mem(kSide * kSide * 4);
  CGContextRef c =
      CGBitmapContextCreate(mem.data(), kSide, kSide, 8, kSide * 4, nullptr, kCGImageAlphaPremultipliedLast);
  CGContextSetFont(c, font);
  CGContextSetFontSize(c, 14);
  CGContextSetRGBFillColor(c, 0.1f, 0.1f, 0.1f, 1);
  for (auto _ : state) {
    for (int row = 0; row < 8; ++row)
      CGContextShowGlyphsAtPoint(c, 2, 20 + row * 28, glyphs.data(), glyphs.size());
    benchmark::DoNotOptimize(mem.data());
  }
  CGContextRelease(c);
  CGFontRelease(font);
}

// Plain cairo with a FreeType face of its own: glyph positions from FreeType's unscaled advances.
void BM_GlyphRunCairo(benchmark::State& state) {
  std::vector<unsigned char> bytes = fontBytes();
  FT_Library lib;
  FT_Init_FreeType(&lib);
  FT_Face face;
  if (FT_New_Memory_Face(lib, bytes.data(), FT_Long(bytes.size()), 0, &face) != 0) {
    state.SkipWithError("no font");
    return;
  }
  cairo_font_face_t* cf = cairo_ft_font_face_create_for_ft_face(face, 0);
  std::vector<unsigned> glyphs;
  for (char const* t = kText; *t; ++t) glyphs.push_back(FT_Get_Char_Index(face, FT_ULong(*t)));
  std::vector<unsigned char> mem(kSide * kSide * 4);
  cairo_surface_t* surface =
      cairo_image_surface_create_for_data(mem.data(), CAIRO_FORMAT_ARGB32, kSide, kSide, kSide * 4);
  cairo_t* cr = cairo_create(surface);
  cairo_translate(cr, 0, kSide);
  cairo_scale(cr, 1, -1);
  cairo_set_font_face(cr, cf);
  cairo_matrix_t m;
  cairo_matrix_init(&m, 14, 0, 0, -14, 0, 0);
  cairo_set_font_matrix(cr, &m);
  cairo_font_options_t* o = cairo_font_options_create();
  cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_SLIGHT);
  cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
  cairo_set_font_options(cr, o);
  cairo_set_source_rgba(cr, 0.1, 0.1, 0.1, 1);
  std::vector<cairo_glyph_t> run(glyphs.size());
  double const perUnit = 14.0 / face->units_per_EM;
  for (auto _ : state) {
    for (int row = 0; row < 8; ++row) {
      double x = 2;
      for (size_t i = 0; i < glyphs.size(); ++i) {
        run[i] = {glyphs[i], x, double(20 + row * 28)};
        FT_Fixed a = 0;
        FT_Get_Advance(face, glyphs[i], FT_LOAD_NO_SCALE, &a);
        x += double(a) * perUnit;
      }
      cairo_show_glyphs(cr, run.data(), int(run.size()));
    }
    benchmark::DoNotOptimize(mem.data());
  }
  cairo_font_options_destroy(o);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  cairo_font_face_destroy(cf);
  cairo_debug_reset_static_data();
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
}

}  // namespace

BENCHMARK(BM_PathsCoreGraphics);
BENCHMARK(BM_PathsCairo);
BENCHMARK(BM_ShadowedFill)->Arg(2)->Arg(8)->Arg(32);
BENCHMARK(BM_GlyphRunCoreGraphics);
BENCHMARK(BM_GlyphRunCairo);

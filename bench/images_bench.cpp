// A 256 x 256 image drawn at twice its size: cold (the Catmull-Rom copy made on the draw), warm
// (the cached copy), and a plain cairo bilinear draw of the image itself for comparison; and the
// width of a paragraph through a runtime font against FreeType advances summed directly.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "apple/cf/CFString.h"
#include "apple/coregraphics/CoreGraphics.h"
#include "apple/coregraphics/Images.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/display/Font.h"
#include "runtime/lang/String.h"
#include "runtime/stream/ByteArrayStream.h"

namespace {

constexpr int kSide = 256;
char const* const kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
char const* const kParagraph =
    "Vessa ran along the rooftops of the old district, past the water towers and the humming vents, "
    "jumped the gap to the next building, slid under a pipe and caught the rail of the zip line before "
    "the helicopter's searchlight found her. Below, the police cars turned into the avenue one after "
    "another; she counted the bags left on the map, looked at the clock and chose the long way round, "
    "over the beams of the unfinished tower, because nobody would follow her there. Бег по крышам.";

std::vector<unsigned char> spritePixels() {
  std::vector<unsigned char> px(size_t(kSide) * kSide * 4);
  std::mt19937 rng(5);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      unsigned char* p = &px[(size_t(y) * kSide + size_t(x)) * 4];
      bool const in = std::hypot(x - 128.0, y - 128.0) < 100;
      p[3] = in ? 255 : 0;
      for (int c = 0; c < 3; ++c) p[c] = in ? static_cast<unsigned char>(rng() % 256) : 0;
    }
  return px;
}

CGContextRef target() {
  return CGBitmapContextCreate(nullptr, 2 * kSide, 2 * kSide, 8, 2 * kSide * 4, nullptr,
                               kCGImageAlphaPremultipliedLast);
}

void DrawFactor2Cold(benchmark::State& state) {
  std::vector<unsigned char> const px = spritePixels();
  CGContextRef c = target();
  for (auto _ : state) {
    state.PauseTiming();
    CGImageRef img = port::gfx::makeImage(kSide, kSide, std::vector<unsigned char>(px));
    state.ResumeTiming();
    CGContextDrawImage(c, CGRectMake(0, 0, 2 * kSide, 2 * kSide), img);
    state.PauseTiming();
    CGImageRelease(img);
    state.ResumeTiming();
  }
  CGContextRelease(c);
}
BENCHMARK(DrawFactor2Cold)->Unit(benchmark::kMicrosecond);

void DrawFactor2Warm(benchmark::State& state) {
  CGImageRef img = port::gfx::makeImage(kSide, kSide, spritePixels());
  CGContextRef c = target();
  CGContextDrawImage(c, CGRectMake(0, 0, 2 * kSide, 2 * kSide), img);
  for (auto _ : state) CGContextDrawImage(c, CGRectMake(0, 0, 2 * kSide, 2 * kSide), img);
  CGContextRelease(c);
  CGImageRelease(img);
}
BENCHMARK(DrawFactor2Warm)->Unit(benchmark::kMicrosecond);

// The obvious alternative: cairo scaling the image itself bilinearly, no copy.
void PlainCairoBilinear2x(benchmark::State& state) {
  std::vector<unsigned char> px = spritePixels();
  cairo_surface_t* src =
      cairo_image_surface_create_for_data(px.data(), CAIRO_FORMAT_ARGB32, kSide, kSide, kSide * 4);
  cairo_surface_t* dst = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 2 * kSide, 2 * kSide);
  cairo_t* cr = cairo_create(dst);
  for (auto _ : state) {
    cairo_save(cr);
    cairo_scale(cr, 2, 2);
    cairo_set_source_surface(cr, src, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_rectangle(cr, 0, 0, kSide, kSide);
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_surface_flush(dst);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(dst);
  cairo_surface_destroy(src);
}
BENCHMARK(PlainCairoBilinear2x)->Unit(benchmark::kMicrosecond);

// A plain draw of a picture of the drawn size at one pixel per pixel: what a warm draw should cost.
void PlainCairoSameSize(benchmark::State& state) {
  cairo_surface_t* src = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 2 * kSide, 2 * kSide);
  cairo_surface_flush(src);
  unsigned char* data = cairo_image_surface_get_data(src);
  for (size_t i = 0; i < size_t(4) * kSide * kSide * 4; i += 4)
    data[i] = data[i + 1] = data[i + 3] = (i / 4) & 1 ? 255 : 0;
  cairo_surface_mark_dirty(src);
  cairo_surface_t* dst = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 2 * kSide, 2 * kSide);
  cairo_t* cr = cairo_create(dst);
  for (auto _ : state) {
    cairo_set_source_surface(cr, src, 0, 0);
    cairo_rectangle(cr, 0, 0, 2 * kSide, 2 * kSide);
    cairo_fill(cr);
    cairo_surface_flush(dst);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(dst);
  cairo_surface_destroy(src);
}
BENCHMARK(PlainCairoSameSize)->Unit(benchmark::kMicrosecond);

std::string fileBytes(char const* path) {
  std::string s;
  if (FILE* f = std::fopen(path, "rb")) {
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
  }
  return s;
}

midp::Font* dejaVu(float size) {
  std::string const bytes = fileBytes(kFontFile);
  midp::array<signed char> a(static_cast<int>(bytes.size()));
  std::memcpy(a.data(), bytes.data(), bytes.size());
  midp::ReferenceCountedPointer<midp::InputStream> in(new midp::ByteArrayInputStream(a));
  return midp::Font::getFont(in, size);
}

void StringWidthParagraph(benchmark::State& state) {
  midp::ReferenceCountedPointer<midp::Font> font(dejaVu(18));
  midp::ReferenceCountedPointer<midp::String> text(
      new midp::String(CFStringCreateWithCString(nullptr, kParagraph, kCFStringEncodingUTF8)));
  for (auto _ : state) benchmark::DoNotOptimize(font->stringWidth(text));
  state.SetItemsProcessed(state.iterations() * text->length());
}
BENCHMARK(StringWidthParagraph);

void SubstringWidthParagraph(benchmark::State& state) {
  midp::ReferenceCountedPointer<midp::Font> font(dejaVu(18));
  midp::ReferenceCountedPointer<midp::String> text(
      new midp::String(CFStringCreateWithCString(nullptr, kParagraph, kCFStringEncodingUTF8)));
  for (auto _ : state) benchmark::DoNotOptimize(font->substringWidth(text, 0, text->length()));
  state.SetItemsProcessed(state.iterations() * text->length());
}
BENCHMARK(SubstringWidthParagraph);

// The obvious alternative: FreeType's own character map and advances, character by character.
void FreeTypeAdvancesParagraph(benchmark::State& state) {
  std::string const bytes = fileBytes(kFontFile);
  FT_Library lib;
  FT_Init_FreeType(&lib);
  FT_Face face;
  FT_New_Memory_Face(lib, reinterpret_cast<FT_Byte const*>(bytes.data()), FT_Long(bytes.size()), 0, &face);
  CFStringRef s = CFStringCreateWithCString(nullptr, kParagraph, kCFStringEncodingUTF8);
  int const n = static_cast<int>(CFStringGetLength(s));
  for (auto _ : state) {
    long sum = 0;
    for (int i = 0; i < n; ++i) {
      FT_Fixed a = 0;
      FT_Get_Advance(face, FT_Get_Char_Index(face, CFStringGetCharacterAtIndex(s, i)), FT_LOAD_NO_SCALE, &a);
      sum += a;
    }
    benchmark::DoNotOptimize(std::ceil(sum * 18.0 / face->units_per_EM));
  }
  state.SetItemsProcessed(state.iterations() * n);
  CFRelease(s);
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
}
BENCHMARK(FreeTypeAdvancesParagraph);

}  // namespace

// The font layer: faces from memory and files, metrics, CGFont, glyph runs in a context and the
// lifetime of the face that cairo draws with.

#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <thread>
#include <vector>

#include "apple/cf/CFBase.h"
#include "apple/coregraphics/Context.h"
#include "apple/coregraphics/CoreGraphics.h"
#include "apple/coregraphics/FontData.h"
#include "apple/coregraphics/Images.h"
#include "gfx/png/Png.h"
#include "support/fonts/FontFiles.h"
#include "support/files/Files.h"

namespace {

std::string const kDejaVu = "/usr/share/fonts/truetype/dejavu/";

std::vector<unsigned char> fileBytes(std::string const& path) {
  std::string s = testsupport::readFile(path);
  return std::vector<unsigned char>(s.begin(), s.end());
}

// A provider over a byte vector, delivering what it is asked for.
struct Bytes {
  std::vector<unsigned char> data;
  size_t pos = 0;
  static size_t get(void* info, void* buffer, size_t count) {
    auto* b = static_cast<Bytes*>(info);
    size_t n = std::min(count, b->data.size() - b->pos);
    std::copy_n(b->data.data() + b->pos, n, static_cast<unsigned char*>(buffer));
    b->pos += n;
    return n;
  }
};

CGFontRef cgFont(std::vector<unsigned char> bytes) {
  Bytes b{std::move(bytes)};
  CGDataProviderSequentialCallbacks const cb{0, Bytes::get, nullptr, nullptr, nullptr};
  CGDataProviderRef p = CGDataProviderCreateSequential(&b, &cb);
  CGFontRef f = CGFontCreateWithDataProvider(p);
  CGDataProviderRelease(p);
  return f;
}

TEST(FontMetrics, DejaVuFacesThroughCGFont) {
  struct Case {
    char const* file;
    int upem, ascent, descent, leading;
    CGRect box;
    int notdef;
    unsigned glyphA;
    int advanceA;
  };
  Case const cases[] = {
      {"DejaVuSans.ttf", 2048, 1901, -483, 0, CGRectMake(-2090, -948, 5763, 3472), 1229, 36, 1401},
      {"DejaVuSerif-Bold.ttf", 2048, 1923, -483, 0, CGRectMake(-1712, -797, 5509, 3142), 1229, 36, 1589},
      {"DejaVuSansMono.ttf", 2048, 1901, -483, 0, CGRectMake(-1144, -767, 2614, 2873), 1233, 36, 1233},
  };
  for (Case const& k : cases) {
    SCOPED_TRACE(k.file);
    CGFontRef f = cgFont(fileBytes(kDejaVu + k.file));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(CGFontGetUnitsPerEm(f), k.upem);
    EXPECT_EQ(CGFontGetAscent(f), k.ascent);
    EXPECT_EQ(CGFontGetDescent(f), k.descent);
    EXPECT_EQ(CGFontGetLeading(f), k.leading);
    CGRect const b = CGFontGetFontBBox(f);
    EXPECT_EQ(b.origin.x, k.box.origin.x);
    EXPECT_EQ(b.origin.y, k.box.origin.y);
    EXPECT_EQ(b.size.width, k.box.size.width);
    EXPECT_EQ(b.size.height, k.box.size.height);
    auto data = port::gfx::fontOf(f);
    EXPECT_EQ(port::gfx::glyphForChar(*data, 'A'), k.glyphA);
    EXPECT_EQ(port::gfx::glyphForChar(*data, 0xE000), 0u);  // private use: not in these fonts
    CGGlyph const glyphs[2] = {0, CGGlyph(k.glyphA)};
    int adv[2] = {-1, -1};
    EXPECT_TRUE(CGFontGetGlyphAdvances(f, glyphs, 2, adv));
    EXPECT_EQ(adv[0], k.notdef);  // .notdef has an advance of its own
    EXPECT_EQ(adv[1], k.advanceA);
    CGFontRelease(f);
  }
}

TEST(FontMetrics, FixtureFacesLeadingAndUnitsPerEm) {
  struct Case {
    int upem, ascender, descender, lineGap;
    int wantUpem, wantLeading;
  };
  Case const cases[] = {
      {1000, 800, -200, 100, 1000, 100},  // face height 1100
      {1000, 800, -200, -100, 1000, 0},   // face height 900: no negative leading
      {2048, 1500, -500, 300, 2048, 300},
  };
  for (Case const& k : cases) {
    testsupport::TrueTypeMetrics metrics;
    metrics.unitsPerEm = k.upem;
    metrics.ascender = k.ascender;
    metrics.descender = k.descender;
    metrics.lineGap = k.lineGap;
    metrics.notdefAdvance = 321;
    auto font = port::gfx::fontFromBytes(testsupport::makeTrueType(metrics));
    ASSERT_TRUE(font) << k.lineGap;
    EXPECT_EQ(port::gfx::unitsPerEm(*font), k.wantUpem);
    EXPECT_EQ(port::gfx::ascent(*font), k.ascender);
    EXPECT_EQ(port::gfx::descent(*font), k.descender);
    EXPECT_EQ(port::gfx::leading(*font), k.wantLeading) << k.lineGap;
    EXPECT_EQ(port::gfx::advance(*font, 0), 321);
    EXPECT_EQ(port::gfx::advance(*font, 1), 1000);
    EXPECT_EQ(port::gfx::advance(*font, 7), 0);  // no such glyph: FreeType's error reads as 0
    EXPECT_EQ(port::gfx::glyphForChar(*font, 'A'), 1u);
    EXPECT_EQ(port::gfx::glyphForChar(*font, 'B'), 0u);
  }
  // A bitmap face has no units per em; it reads as 1000.
  auto bitmap = port::gfx::fontFromBytes(testsupport::makeBitmapFont());
  ASSERT_TRUE(bitmap);
  EXPECT_EQ(bitmap->face->units_per_EM, 0);
  EXPECT_EQ(port::gfx::unitsPerEm(*bitmap), 1000);
}

TEST(FontMetrics, NullFontAnswersDefaults) {
  EXPECT_EQ(CGFontGetUnitsPerEm(nullptr), 1000);
  EXPECT_EQ(CGFontGetAscent(nullptr), 0);
  EXPECT_EQ(CGFontGetDescent(nullptr), 0);
  EXPECT_EQ(CGFontGetLeading(nullptr), 0);
  CGRect const b = CGFontGetFontBBox(nullptr);
  EXPECT_EQ(b.size.width, 0);
  EXPECT_EQ(b.origin.x, 0);
  CGGlyph const g[2] = {1, 2};
  int adv[2] = {7, 7};
  CGFontGetGlyphAdvances(nullptr, g, 2, adv);
  EXPECT_EQ(adv[0], 0);
  EXPECT_EQ(adv[1], 0);
  EXPECT_EQ(port::gfx::fontOf(nullptr), nullptr);
}

TEST(FontLoading, BadBytesAndFacesAreRefused) {
  struct Case {
    std::vector<unsigned char> bytes;
    std::string message;
  };
  Case const cases[] = {
      {{}, "ostrel: шрифт не читается (0 байт)\n"},
      {{'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't'}, "ostrel: шрифт не читается (10 байт)\n"},
  };
  for (Case const& k : cases) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(port::gfx::fontFromBytes(k.bytes));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), k.message);
    testing::internal::CaptureStderr();
    EXPECT_EQ(cgFont(k.bytes), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), k.message);
  }

  // Files: a missing one or a face the file does not hold is refused without a message; the
  // caller reports it.
  testsupport::TempDir dir;
  auto fixture = testsupport::makeTrueType({});
  ASSERT_TRUE(testsupport::writeFile(dir.file("square.ttf"), std::string(fixture.begin(), fixture.end())));
  struct FileCase {
    std::string path;
    int index;
    bool loads;
  };
  FileCase const files[] = {
      {dir.file("square.ttf"), 0, true},
      {dir.file("square.ttf"), 1, false},
      {dir.file("square.ttf"), -1, false},
      {kDejaVu + "DejaVuSans.ttf", 0, true},
      {kDejaVu + "DejaVuSans.ttf", 1, false},
      {dir.file("missing.ttf"), 0, false},
      {dir.path(), 0, false},
  };
  for (FileCase const& k : files) {
    testing::internal::CaptureStderr();
    auto font = port::gfx::fontFromFile(k.path, k.index);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(bool(font), k.loads) << k.path << " #" << k.index;
    if (font) {
      EXPECT_EQ(font->faceIndex, k.index);
    }
  }
}

// A context whose user space has the square glyph of the fixture font 20 units high at (5, 10):
// the first square covers pixels x 7..18, rows 18..29, the second starts 20 pixels on.
struct TextCanvas {
  static constexpr int kW = 60, kH = 40;
  std::vector<unsigned char> mem = std::vector<unsigned char>(kW * kH * 4);
  CGContextRef c =
      CGBitmapContextCreate(mem.data(), kW, kH, 8, kW * 4, nullptr, kCGImageAlphaPremultipliedLast);
  ~TextCanvas() { CGContextRelease(c); }
  std::array<int, 4> at(int x, int y) const {
    unsigned char const* p = &mem[(size_t(y) * kW + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
  bool blank() const {
    return std::all_of(mem.begin(), mem.end(), [](unsigned char b) { return b == 0; });
  }
};

CGFontRef squareFont() { return cgFont(testsupport::makeTrueType({})); }

TEST(GlyphRun, DrawingModesFillStrokeBothAndNone) {
  CGFontRef font = squareFont();
  ASSERT_NE(font, nullptr);
  struct Case {
    CGTextDrawingMode mode;
    bool filled, outlined;
  };
  Case const cases[] = {
      {kCGTextFill, true, false},       {kCGTextStroke, false, true},     {kCGTextFillStroke, true, true},
      {kCGTextInvisible, false, false}, {kCGTextStrokeClip, false, true}, {kCGTextClip, false, true},
  };
  CGGlyph const glyphs[2] = {1, 1};
  for (Case const& k : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << k.mode);
    TextCanvas t;
    CGContextSetFont(t.c, font);
    CGContextSetFontSize(t.c, 20);
    CGContextSetTextDrawingMode(t.c, k.mode);
    CGContextSetRGBFillColor(t.c, 1, 0, 0, 1);
    CGContextSetRGBStrokeColor(t.c, 0, 1, 0, 1);
    CGContextShowGlyphsAtPoint(t.c, 5, 10, glyphs, 2);
    if (!k.filled && !k.outlined) {
      EXPECT_TRUE(t.blank());
      continue;
    }
    std::array<int, 4> const red{0xFF, 0, 0, 0xFF}, none{0, 0, 0, 0};
    for (int x : {13, 33}) EXPECT_EQ(t.at(x, 24), k.filled ? red : none) << x;  // inside each square
    EXPECT_EQ(t.at(13, 16), none);                                              // above the first
    EXPECT_EQ(t.at(3, 24), none);
    // Just outside the left edge, the 1-unit outline covers half a pixel in the stroke colour.
    std::array<int, 4> const edge = t.at(6, 24);
    if (k.outlined) {
      EXPECT_EQ(edge[0], 0);
      EXPECT_GT(edge[1], 0x60);
      EXPECT_LT(edge[1], 0xA0);
    } else {
      EXPECT_EQ(edge, none);
    }
  }
  CGFontRelease(font);
}

TEST(GlyphRun, OutlinedTextLeavesAPathBeingBuiltAlone) {
  CGFontRef font = squareFont();
  TextCanvas t;
  CGContextSetFont(t.c, font);
  CGContextSetFontSize(t.c, 20);
  CGContextSetTextDrawingMode(t.c, kCGTextStroke);
  CGContextSetRGBStrokeColor(t.c, 0, 1, 0, 1);
  CGContextSetRGBFillColor(t.c, 0, 0, 1, 1);
  CGContextMoveToPoint(t.c, 44, 2);  // a triangle near the right edge, not yet filled
  CGContextAddLineToPoint(t.c, 58, 2);
  CGContextAddLineToPoint(t.c, 58, 16);
  CGGlyph const glyph = 1;
  CGContextShowGlyphsAtPoint(t.c, 5, 10, &glyph, 1);
  EXPECT_EQ(t.at(55, 33)[3], 0);  // the stroke did not take the triangle along
  EXPECT_GT(t.at(6, 24)[1], 0);
  CGContextFillPath(t.c);
  EXPECT_EQ(t.at(55, 33), (std::array<int, 4>{0, 0, 0xFF, 0xFF}));
  EXPECT_EQ(t.at(13, 24)[3], 0);  // nor did the fill take the glyph's outline
  CGFontRelease(font);
}

TEST(GlyphRun, AdvancesAlongXAndStandsUprightInAFlippedSpace) {
  CGFontRef font = squareFont();
  CGGlyph const glyphs[2] = {1, 1};
  TextCanvas up;
  CGContextSetFont(up.c, font);
  CGContextSetFontSize(up.c, 20);
  CGContextShowGlyphsAtPoint(up.c, 5, 10, glyphs, 2);
  for (int x = 0; x < TextCanvas::kW; ++x) {
    bool const ink = (x >= 7 && x < 19) || (x >= 27 && x < 39);
    EXPECT_EQ(up.at(x, 24)[3], ink ? 0xFF : 0) << x;
  }
  for (int y = 0; y < TextCanvas::kH; ++y) EXPECT_EQ(up.at(13, y)[3], y >= 18 && y < 30 ? 0xFF : 0) << y;

  // How the runtime and UIKit text draw: the CTM flipped to y-down, text matrix (1, 0, 0, -1), the
  // baseline given in y-down units. The same pixels come out.
  TextCanvas down;
  CGContextTranslateCTM(down.c, 0, TextCanvas::kH);
  CGContextScaleCTM(down.c, 1, -1);
  CGContextSetTextMatrix(down.c, CGAffineTransformMake(1, 0, 0, -1, 99, 99));  // translation unused
  CGContextSetFont(down.c, font);
  CGContextSetFontSize(down.c, 20);
  CGContextShowGlyphsAtPoint(down.c, 5, 30, glyphs, 2);
  EXPECT_EQ(down.mem, up.mem);

  // Nothing to draw: no font, no glyphs, a font size of 0.
  TextCanvas none;
  CGContextShowGlyphsAtPoint(none.c, 5, 10, glyphs, 2);
  CGContextSetFont(none.c, font);
  CGContextShowGlyphsAtPoint(none.c, 5, 10, glyphs, 0);
  CGContextSetFontSize(none.c, 0);
  CGContextShowGlyphsAtPoint(none.c, 5, 10, glyphs, 2);
  EXPECT_TRUE(none.blank());
  EXPECT_EQ(cairo_status(none.c->cr), CAIRO_STATUS_SUCCESS);
  port::gfx::showGlyphs(nullptr, *port::gfx::fontOf(font), 20, {}, 0, 0, glyphs, 2);
  CGFontRelease(font);
}

TEST(GlyphRun, ShadowFollowsTheGlyphs) {
  CGFontRef font = squareFont();
  TextCanvas t;
  CGFloat const blue[4] = {0, 0, 1, 1};
  CGColorRef colour = CGColorCreate(nullptr, blue);
  CGContextSetShadowWithColor(t.c, CGSizeMake(3, -3), 0, colour);
  CGColorRelease(colour);
  CGContextSetFont(t.c, font);
  CGContextSetFontSize(t.c, 20);
  CGContextSetRGBFillColor(t.c, 1, 0, 0, 1);
  CGGlyph const glyph = 1;
  CGContextShowGlyphsAtPoint(t.c, 5, 10, &glyph, 1);
  EXPECT_EQ(t.at(13, 24), (std::array<int, 4>{0xFF, 0, 0, 0xFF}));
  EXPECT_EQ(t.at(20, 31), (std::array<int, 4>{0, 0, 0xFF, 0xFF}));  // 3 right and 3 down on screen
  EXPECT_EQ(t.at(8, 31)[3], 0);
  CGFontRelease(font);
}

TEST(GlyphRun, ContextHoldsEveryFontSetAndRestoresTheFontOfItsState) {
  CGFontRef a = squareFont();
  CGFontRef b = squareFont();
  {
    TextCanvas t;
    for (int i = 0; i < 100; ++i) CGContextSetFont(t.c, a);
    EXPECT_EQ(a->retainCount.load(), 101);
    CGContextSaveGState(t.c);
    CGContextSetFont(t.c, b);
    CGContextSetFont(t.c, nullptr);
    EXPECT_EQ(t.c->state.font, nullptr);
    CGContextRestoreGState(t.c);
    EXPECT_EQ(t.c->state.font, a);
    CGFontRelease(a);  // the caller's own reference; the context still draws with it
    CGContextSetFontSize(t.c, 20);
    CGGlyph const glyph = 1;
    CGContextShowGlyphsAtPoint(t.c, 5, 10, &glyph, 1);
    EXPECT_EQ(t.at(13, 24)[3], 0xFF);
    EXPECT_EQ(b->retainCount.load(), 2);
  }
  EXPECT_EQ(b->retainCount.load(), 1);
  CGFontRelease(b);
}

TEST(FontLifetime, CairoKeepsItsFaceAndBytesAfterTheLastCGFont) {
  static cairo_user_data_key_t const key{};
  bool gone = false;
  cairo_surface_t* other = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 40);
  cairo_t* cr = cairo_create(other);
  {
    CGFontRef font = cgFont(fileBytes(kDejaVu + "DejaVuSans.ttf"));
    ASSERT_NE(font, nullptr);
    TextCanvas t;  // glyphs of the face go into cairo's caches
    CGContextSetFont(t.c, font);
    CGContextSetFontSize(t.c, 20);
    CGGlyph const glyphs[3] = {36, 37, 38};
    CGContextShowGlyphsAtPoint(t.c, 2, 10, glyphs, 3);
    EXPECT_FALSE(t.blank());
    cairo_font_face_t* face = port::gfx::cairoFace(*port::gfx::fontOf(font));
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(port::gfx::cairoFace(*port::gfx::fontOf(font)), face);  // made once
    cairo_font_face_set_user_data(face, &key, &gone, [](void* p) { *static_cast<bool*>(p) = true; });
    cairo_set_font_face(cr, face);
    CGFontRelease(font);
  }  // the context lets go of its share: no CGFont or font data is left
  EXPECT_FALSE(gone);

  // cairo still draws with the face, so its FreeType face and the bytes under it are alive.
  cairo_set_font_size(cr, 24);
  cairo_glyph_t const g{36, 4, 30};
  {
    std::lock_guard lock(port::gfx::textMutex());
    cairo_show_glyphs(cr, &g, 1);
  }
  cairo_surface_flush(other);
  unsigned char const* px = cairo_image_surface_get_data(other);
  int ink = 0;
  for (int i = 0; i < 40 * 40; ++i) ink += px[i * 4 + 3] != 0;
  EXPECT_GT(ink, 20);

  cairo_destroy(cr);
  cairo_surface_destroy(other);
  cairo_debug_reset_static_data();  // empties cairo's font caches
  EXPECT_TRUE(gone);
}

TEST(FontLifetime, ThreadsDrawWithOneFontIntoTheirOwnContexts) {
  CGFontRef font = cgFont(fileBytes(kDejaVu + "DejaVuSans.ttf"));
  ASSERT_NE(font, nullptr);
  std::vector<std::vector<unsigned char>> results(4);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] {
      TextCanvas t;
      CGContextSetFont(t.c, font);
      CGContextSetFontSize(t.c, 14);
      CGGlyph const glyphs[4] = {36, 58, 74, 3};
      for (int n = 0; n < 40; ++n) {
        CGContextSetFontSize(t.c, float(8 + n % 6));
        int adv[4];
        CGFontGetGlyphAdvances(font, glyphs, 4, adv);
        CGContextShowGlyphsAtPoint(t.c, 1, 5, glyphs, 4);
      }
      results[size_t(i)] = t.mem;
    });
  }
  for (auto& th : threads) th.join();
  for (auto const& r : results) EXPECT_EQ(r, results[0]);
  CGFontRelease(font);
}

}  // namespace

namespace {

// A small scene through everything at base scale 2, the way the runtime draws: the CTM flipped to
// y-down, text with matrix (1, 0, 0, -1). It is written as a PNG for a look by eye.
TEST(Scene, PathsShadowsAndTextAtBaseScaleTwo) {
  int const w = 200, h = 120, s = 2;
  std::vector<unsigned char> mem(size_t(w * s) * size_t(h * s) * 4);
  CGContextRef c = CGBitmapContextCreate(mem.data(), size_t(w * s), size_t(h * s), 8, size_t(w * s * 4),
                                         nullptr, kCGImageAlphaPremultipliedLast);
  ASSERT_NE(c, nullptr);
  ostrel_cg_base_scale(c, s);
  CGContextTranslateCTM(c, 0, h);
  CGContextScaleCTM(c, 1, -1);
  auto rect = [&](float x, float y, float rw, float rh) {
    CGContextMoveToPoint(c, x, y);
    CGContextAddLineToPoint(c, x + rw, y);
    CGContextAddLineToPoint(c, x + rw, y + rh);
    CGContextAddLineToPoint(c, x, y + rh);
    CGContextAddLineToPoint(c, x, y);
  };
  CGContextSetRGBFillColor(c, 1, 1, 1, 1);
  rect(0, 0, w, h);
  CGContextFillPath(c);

  // A curved blue shape with a soft grey shadow down and to the right.
  CGFloat const grey[4] = {0, 0, 0, 0.5f};
  CGColorRef shadow = CGColorCreate(nullptr, grey);
  CGContextSaveGState(c);
  CGContextSetShadowWithColor(c, CGSizeMake(4, -4), 4, shadow);
  CGContextSetRGBFillColor(c, 0.1f, 0.3f, 0.9f, 1);
  CGContextMoveToPoint(c, 10, 60);
  CGContextAddCurveToPoint(c, 10, 20, 60, 10, 80, 40);
  CGContextAddLineToPoint(c, 60, 70);
  CGContextFillPath(c);
  CGContextRestoreGState(c);
  CGColorRelease(shadow);

  // A red frame, clipped on its right side.
  CGContextSaveGState(c);
  CGContextClipToRect(c, CGRectMake(0, 0, 180, h));
  CGContextSetRGBStrokeColor(c, 0.9f, 0.1f, 0.1f, 1);
  CGContextStrokeRect(c, CGRectMake(100.5f, 10.5f, 90, 40));
  CGContextRestoreGState(c);

  CGFontRef font = cgFont(fileBytes(kDejaVu + "DejaVuSans.ttf"));
  ASSERT_NE(font, nullptr);
  auto data = port::gfx::fontOf(font);
  auto glyphsOf = [&](char const* text) {
    std::vector<CGGlyph> g;
    for (char const* p = text; *p; ++p)
      g.push_back(CGGlyph(port::gfx::glyphForChar(*data, (unsigned char)*p)));
    return g;
  };
  CGContextSetFont(c, font);
  CGContextSetTextMatrix(c, CGAffineTransformMake(1, 0, 0, -1, 0, 0));
  CGContextSetFontSize(c, 14);
  CGContextSetRGBFillColor(c, 0.1f, 0.1f, 0.1f, 1);
  std::vector<CGGlyph> line = glyphsOf("Corvanta 2D");
  CGContextShowGlyphsAtPoint(c, 106, 36, line.data(), line.size());
  CGContextSetTextDrawingMode(c, kCGTextFillStroke);
  CGContextSetFontSize(c, 24);
  CGContextSetRGBFillColor(c, 1, 0.8f, 0.1f, 1);
  CGContextSetRGBStrokeColor(c, 0.2f, 0.1f, 0, 1);
  line = glyphsOf("Skyrend");
  CGContextShowGlyphsAtPoint(c, 96, 90, line.data(), line.size());
  CGFontRelease(font);
  CGContextRelease(c);

  auto px = [&](int x, int y) { return &mem[(size_t(y) * size_t(w * s) + size_t(x)) * 4]; };
  EXPECT_EQ(px(398, 238)[0], 0xFF);  // white background
  EXPECT_GT(px(60, 60)[2], 0xC0);    // inside the blue shape
  EXPECT_LT(px(60, 60)[0], 0x40);
  EXPECT_LT(px(120, 143)[0], 0xF0);             // the shadow to its lower right
  EXPECT_EQ(px(120, 143)[0], px(120, 143)[2]);  // grey
  EXPECT_GT(px(250, 21)[0], 0xC0);              // the frame's top edge, 2 pixels thick
  EXPECT_LT(px(250, 21)[1], 0x40);
  EXPECT_GT(px(250, 22)[0], 0xC0);
  EXPECT_EQ(px(250, 23)[1], 0xFF);
  EXPECT_EQ(px(370, 21)[1], 0xFF);  // clipped beyond 180 points
  int dark = 0;
  for (int y = 40; y < 76; ++y)
    for (int x = 212; x < 360; ++x) dark += px(x, y)[0] < 0x60;
  EXPECT_GT(dark, 300);  // the small line of text

  std::string const path = testing::TempDir() + "coregraphics_scene.png";
  EXPECT_TRUE(port::gfx::writePNG(path, w * s, h * s, mem.data()));
  std::printf("scene: %s\n", path.c_str());
}

}  // namespace

// Sizes far beyond any screen must not leave the context unable to draw: cairo keeps a failed
// font scale as a lasting error of the whole drawing context.
TEST(GlyphRun, HugeSizesDrawNothingAndTheContextKeepsDrawing) {
  CGFontRef font = squareFont();
  CGGlyph const glyphs[2] = {1, 1};
  struct Case {
    char const* what;
    float size;
    CGAffineTransform matrix;
  } const cases[] = {
      {"size 1e9", 1e9f, CGAffineTransformMake(1, 0, 0, 1, 0, 0)},
      {"size -1e9", -1e9f, CGAffineTransformMake(1, 0, 0, 1, 0, 0)},
      {"size 1e30", 1e30f, CGAffineTransformMake(1, 0, 0, 1, 0, 0)},
      {"text matrix 1e30", 20, CGAffineTransformMake(1e30f, 0, 0, 1e30f, 0, 0)},
  };
  for (Case const& k : cases) {
    SCOPED_TRACE(k.what);
    TextCanvas t;
    CGContextSetFont(t.c, font);
    CGContextSetFontSize(t.c, k.size);
    CGContextSetTextMatrix(t.c, k.matrix);
    CGContextShowGlyphsAtPoint(t.c, 5, 10, glyphs, 2);
    EXPECT_EQ(cairo_status(t.c->cr), CAIRO_STATUS_SUCCESS);
    // A run at an ordinary size afterwards still draws.
    CGContextSetFontSize(t.c, 20);
    CGContextSetTextMatrix(t.c, CGAffineTransformMake(1, 0, 0, 1, 0, 0));
    CGContextSetRGBFillColor(t.c, 1, 0, 0, 1);
    CGContextSetBlendMode(t.c, kCGBlendModeCopy);
    CGContextShowGlyphsAtPoint(t.c, 5, 10, glyphs, 1);
    EXPECT_EQ(t.at(13, 24), (std::array<int, 4>{0xFF, 0, 0, 0xFF}));
  }
  CGFontRelease(font);
}

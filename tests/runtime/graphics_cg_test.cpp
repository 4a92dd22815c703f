// The Core Graphics surface of mutable images: anchors of images, regions and strings, the drop
// shadow that stays set, arcs as Bezier curves, the translation it ignores, and a drawn scene
// written as a PNG.

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "apple/cf/CFString.h"
#include "apple/coregraphics/Context.h"
#include "apple/coregraphics/CoreGraphics.h"
#include "gfx/png/Png.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/display/Font.h"
#include "runtime/display/GraphicsCG.h"
#include "runtime/display/Image.h"
#include "runtime/lang/String.h"
#include "runtime/stream/ByteArrayStream.h"
#include "support/files/Files.h"
#include "support/fonts/FontFiles.h"

namespace {

using midp::ReferenceCountedPointer;

struct Box {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // user space, y up; x1 and y1 exclusive
  bool operator==(Box const& o) const { return x0 == o.x0 && y0 == o.y0 && x1 == o.x1 && y1 == o.y1; }
};
std::ostream& operator<<(std::ostream& os, Box const& b) {
  return os << "(" << b.x0 << ", " << b.y0 << ")-(" << b.x1 << ", " << b.y1 << ")";
}

// The box of every pixel with alpha of at least minAlpha.
Box ink(CGContextRef c, int minAlpha = 1) {
  Box b{1 << 20, 1 << 20, -1, -1};
  for (int r = 0; r < c->height; ++r)
    for (int x = 0; x < c->width; ++x)
      if (c->pixels[(size_t(r) * size_t(c->width) + size_t(x)) * 4 + 3] >= minAlpha) {
        int const y = c->height - 1 - r;
        b.x0 = std::min(b.x0, x), b.x1 = std::max(b.x1, x + 1);
        b.y0 = std::min(b.y0, y), b.y1 = std::max(b.y1, y + 1);
      }
  return b.x1 < 0 ? Box{} : b;
}

unsigned char alphaAt(CGContextRef c, int x, int y) {
  return c->pixels[(size_t(c->height - 1 - y) * size_t(c->width) + size_t(x)) * 4 + 3];
}

struct Surface {
  ReferenceCountedPointer<midp::ImageIPhone> image;
  ReferenceCountedPointer<midp::GraphicsIPhoneCG> g;
  explicit Surface(int w, int h) : image(static_cast<midp::ImageIPhone*>(midp::Image::createImage(w, h))) {
    g = static_cast<midp::GraphicsIPhoneCG*>(image->getGraphics());
  }
  CGContextRef ctx() const { return g->getContext(); }
};

midp::ImageIPhone* solid(int w, int h) {
  auto* img = static_cast<midp::ImageIPhone*>(midp::Image::createImage(w, h));
  ReferenceCountedPointer<midp::Graphics> g(img->getGraphics());
  g->setColor(0xFF8040);
  g->fillRect(0, 0, w, h);
  return img;
}

midp::String* text(char const* utf8) {
  return new midp::String(CFStringCreateWithCString(nullptr, utf8, kCFStringEncodingUTF8));
}

midp::Font* fontFromBytes(std::string const& bytes, float size) {
  midp::array<signed char> a(static_cast<int>(bytes.size()));
  std::memcpy(a.data(), bytes.data(), bytes.size());
  ReferenceCountedPointer<midp::InputStream> in(new midp::ByteArrayInputStream(a));
  return midp::Font::getFont(in, size);
}

// 'A' is a square glyph: ink from 10 to 70 px of a 100 px advance at size 100.
midp::Font* squareFont() {
  std::vector<unsigned char> const b = testsupport::makeTrueType({});
  return fontFromBytes(std::string(b.begin(), b.end()), 100.0f);
}

TEST(GraphicsCG, ImagesAndRegionsAreAnchoredByTheirDrawnSize) {
  ReferenceCountedPointer<midp::ImageIPhone> img(solid(40, 20));
  struct Case {
    int anchor;
    Box box;
  } const cases[] = {
      {0, {100, 100, 140, 120}},     {1 | 8, {100, 100, 140, 120}}, {2 | 16, {80, 90, 120, 110}},
      {4 | 32, {60, 80, 100, 100}},  {64, {100, 100, 140, 120}},    {2 | 4, {40, 100, 80, 120}},
      {16 | 32, {100, 70, 140, 90}},
  };
  for (Case const& c : cases) {
    Surface s(256, 256);
    s.g->drawImage(img, 100, 100, c.anchor);
    EXPECT_EQ(ink(s.ctx()), c.box) << "drawImage anchor " << c.anchor;
  }
  // A region is anchored by the region's own size.
  Surface r(256, 256);
  r.g->drawRegion(img, 5, 5, 10, 6, 0, 100, 100, 2 | 16);
  EXPECT_EQ(ink(r.ctx()), (Box{95, 97, 105, 103}));
  Surface flipped(256, 256);
  flipped.g->drawRegion(img, 0, 0, 10, 6, 2, 100, 100, 0);
  EXPECT_EQ(ink(flipped.ctx()), Box{}) << "any transform draws nothing";
  Surface none(64, 64);
  none.g->drawImage(nullptr, 0, 0, 0);
  none.g->drawRegion(nullptr, 0, 0, 4, 4, 0, 0, 0, 0);
  EXPECT_EQ(ink(none.ctx()), Box{});
}

TEST(GraphicsCG, StringsAreAnchoredHorizontallyOnly) {
  ReferenceCountedPointer<midp::Font> font(squareFont());
  ReferenceCountedPointer<midp::String> a(text("A"));
  ASSERT_EQ(font->stringWidth(a), 100);
  struct Case {
    int anchor, inkLeft;
  } const cases[] = {{0, 210}, {1, 210}, {4, 110}, {2, 160}, {2 | 4, 110}, {32, 210}, {64 | 16, 210}};
  for (Case const& c : cases) {
    Surface s(400, 200);
    s.g->setFont(font);
    s.g->setColor(0, 0, 0);
    s.g->drawString(a, 200, 50, c.anchor, 0);
    Box const b = ink(s.ctx(), 128);
    EXPECT_EQ(b.x0, c.inkLeft) << "anchor " << c.anchor;
    EXPECT_EQ(b.x1, c.inkLeft + 60) << "anchor " << c.anchor;
    // The point is the line's top: the square stands on the baseline 80 px (ascent 800) below.
    EXPECT_EQ(b.y1, 50 + 80) << "anchor " << c.anchor;
    EXPECT_EQ(b.y0, 50 + 80 - 60) << "anchor " << c.anchor;
    EXPECT_FALSE(s.ctx()->state.antialias) << "antialiasing off again after the string";
  }
  Surface sub(400, 200);
  sub.g->setFont(font);
  ReferenceCountedPointer<midp::String> three(text("zAz"));
  sub.g->drawSubstring(three, 1, 1, 0, 0, 0, 0);
  EXPECT_EQ(ink(sub.ctx(), 128).x0, 10) << "only the A";
  ReferenceCountedPointer<midp::String> empty(text(""));
  sub.g->drawSubstring(empty, 0, 0, 0, 0, 0, 0);
  sub.g->drawString(nullptr, 0, 0, 0, 0);
}

TEST(GraphicsCG, TheDropShadowStaysSetAfterAString) {
  ReferenceCountedPointer<midp::Font> font(squareFont());
  ReferenceCountedPointer<midp::String> a(text("A"));
  Surface s(300, 300);
  s.g->setFont(font);
  s.g->setFontDropShadowParameters(0, 20, 0, static_cast<int>(0xFF0000FFu));
  s.g->drawString(a, 0, 0, 0, 0);
  EXPECT_FALSE(s.ctx()->state.shadow) << "without the style bit no shadow is set";
  s.g->drawString(a, 0, 0, 0, 2);
  ASSERT_TRUE(s.ctx()->state.shadow);
  EXPECT_EQ(s.ctx()->state.shadowY, -20) << "the offset's y is turned for Core Graphics";
  // A later fill casts the shadow too: 20 device rows further down, in blue.
  s.g->setColor(0, 255, 0);
  s.g->fillRect(200, 100, 40, 40);
  EXPECT_EQ(alphaAt(s.ctx(), 220, 85), 255);
  EXPECT_EQ(alphaAt(s.ctx(), 220, 150), 0);
  unsigned char const* px = s.ctx()->pixels + (size_t(300 - 1 - 85) * 300 + 220) * 4;
  EXPECT_EQ(px[2], 255) << "blue shadow below the green square";
  EXPECT_EQ(px[1], 0);
}

TEST(GraphicsCG, StrokeStyleOutlinesAndANullFontDrawsNothing) {
  ReferenceCountedPointer<midp::Font> font(squareFont());
  ReferenceCountedPointer<midp::String> a(text("A"));
  Surface s(200, 200);
  s.g->setFont(font);
  s.g->setColor(255, 255, 255);
  s.g->drawString(a, 0, 0, 0, 4);
  // The square spans x 10 to 70 and y 20 to 80: outlined, its middle stays clear.
  EXPECT_GT(alphaAt(s.ctx(), 10, 50), 0);
  EXPECT_EQ(alphaAt(s.ctx(), 40, 50), 0);
  Surface filled(200, 200);
  filled.g->setFont(font);
  filled.g->drawString(a, 0, 0, 0, 0);
  EXPECT_EQ(alphaAt(filled.ctx(), 40, 50), 255);

  // No font set falls back to the default system font, which draws nothing without UIKit text.
  Surface none(200, 200);
  none.g->setFont(font);
  none.g->setFont(nullptr);
  ASSERT_NE(none.g->getFont(), nullptr);
  none.g->drawString(a, 0, 0, 0, 0);
  EXPECT_EQ(ink(none.ctx()), Box{});
}

TEST(GraphicsCG, RegionsOfScaledImagesAreCutInPixels) {
  ReferenceCountedPointer<midp::ImageIPhone> img(midp::createScaledImage(20, 20, 2));
  {
    ReferenceCountedPointer<midp::Graphics> g(img->getGraphics());
    g->setColor(255, 0, 0);
    g->fillRect(0, 0, 10, 20);  // logical units: the left half, 20 pixels wide
  }
  Surface s(64, 64);
  s.g->drawRegion(img, 5, 0, 10, 20, 0, 0, 0, 0);  // half red, half clear
  EXPECT_EQ(ink(s.ctx()), (Box{0, 0, 5, 20}));
}

TEST(GraphicsCG, ArcsAreQuarterRadiusBezierCurves) {
  struct Case {
    int start, arc, curves;
  } const cases[] = {{0, 90, 2},  {0, 360, 5}, {0, 45, 1},  {30, 89, 1},
                     {0, -45, 1}, {0, -90, 0}, {0, -200, 0}};
  for (Case const& c : cases) {
    CGContextRef ctx = CGBitmapContextCreate(nullptr, 8, 8, 8, 32, nullptr, kCGImageAlphaPremultipliedLast);
    midp::makeArcPath(ctx, 0, 0, 100, 100, c.start, c.arc);
    cairo_path_t* path = cairo_copy_path(ctx->cr);
    int moves = 0, curves = 0;
    double ex = 0, ey = 0;
    for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
      if (path->data[i].header.type == CAIRO_PATH_MOVE_TO) ++moves;
      if (path->data[i].header.type == CAIRO_PATH_CURVE_TO) {
        ++curves;
        ex = path->data[i + 3].point.x, ey = path->data[i + 3].point.y;
      }
    }
    EXPECT_EQ(moves, 1) << c.arc;
    EXPECT_EQ(curves, c.curves) << c.arc;
    if (c.curves > 0) {
      double const end = (c.start + c.arc) * M_PI / 180;
      EXPECT_NEAR(ex, 50 + 50 * std::cos(end), 0.01) << c.arc;
      EXPECT_NEAR(ey, 50 + 50 * std::sin(end), 0.01) << c.arc;
    }
    cairo_path_destroy(path);
    CGContextRelease(ctx);
  }
  // Control points a quarter of the radius along the tangents of a 45 degree segment.
  CGContextRef ctx = CGBitmapContextCreate(nullptr, 8, 8, 8, 32, nullptr, kCGImageAlphaPremultipliedLast);
  midp::makeArcPath(ctx, 0, 0, 100, 100, 0, 45);
  cairo_path_t* path = cairo_copy_path(ctx->cr);
  ASSERT_EQ(path->data[2].header.type, CAIRO_PATH_CURVE_TO);
  EXPECT_NEAR(path->data[3].point.x, 100, 0.01);
  EXPECT_NEAR(path->data[3].point.y, 50 + 12.5, 0.01);
  double const a = M_PI / 4;
  EXPECT_NEAR(path->data[4].point.x, 50 + 50 * std::cos(a) + std::sin(a) * 12.5, 0.01);
  EXPECT_NEAR(path->data[4].point.y, 50 + 50 * std::sin(a) - std::cos(a) * 12.5, 0.01);
  cairo_path_destroy(path);
  CGContextRelease(ctx);

  // A filled quarter is a pie through the centre; a full turn closes on itself.
  Surface pie(100, 100);
  pie.g->setColor(0, 0, 0);
  pie.g->fillArc(0, 0, 100, 100, 0, 90);
  EXPECT_EQ(alphaAt(pie.ctx(), 53, 53), 255) << "next to the centre, inside the wedge";
  EXPECT_EQ(alphaAt(pie.ctx(), 40, 60), 0) << "beside the wedge";
  Surface disc(100, 100);
  disc.g->setColor(0, 0, 0);
  disc.g->fillArc(0, 0, 100, 100, 0, 360);
  EXPECT_EQ(alphaAt(disc.ctx(), 20, 50), 255);
  EXPECT_EQ(alphaAt(disc.ctx(), 2, 2), 0);
}

TEST(GraphicsCG, TranslationIsKeptButNotApplied) {
  Surface s(64, 64);
  s.g->translate(10, 10);
  EXPECT_EQ(s.g->getTranslateX(), 10);
  s.g->setColor(255, 255, 255);
  s.g->fillRect(0, 0, 5, 5);
  EXPECT_EQ(ink(s.ctx()), (Box{0, 0, 5, 5}));
}

TEST(GraphicsCG, ColourClipAndStateOfTheContext) {
  Surface s(64, 64);
  CGContextRef c = s.ctx();
  EXPECT_EQ(c->state.interpolation, kCGInterpolationNone);
  EXPECT_FALSE(c->state.antialias);
  s.g->setColor(0x12345678);
  EXPECT_EQ(static_cast<unsigned>(s.g->getColor()), 0xFF345678u) << "the top byte is ignored";
  EXPECT_FLOAT_EQ(c->state.fill[0], 0x34 * 0.003921569f);
  EXPECT_FLOAT_EQ(c->state.stroke[2], 0x78 * 0.003921569f);
  s.g->setClip(10, 10, 20, 20);
  s.g->clipRect(0, 0, 15, 40);
  EXPECT_EQ(s.g->getClipX(), 10);
  EXPECT_EQ(s.g->getClipWidth(), 5);
  EXPECT_EQ(s.g->getClipHeight(), 20);
  s.g->fillRect(0, 0, 64, 64);
  EXPECT_EQ(ink(c), (Box{10, 10, 15, 30}));
  s.g->setGrayScale(7);
  EXPECT_EQ(static_cast<unsigned>(s.g->getColor()), 0xFF070707u);
  EXPECT_EQ(s.g->getDisplayColor(1234), 1234);
}

// A scene of shapes, text, an enlarged sprite and the star picture, written for a look.
TEST(GraphicsCG, DrawnSceneIsWrittenAsPNG) {
  std::string const dejavu = testsupport::readFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  ASSERT_FALSE(dejavu.empty());
  ReferenceCountedPointer<midp::Font> font(fontFromBytes(dejavu, 22.0f));
  ReferenceCountedPointer<midp::ImageIPhone> scene(midp::createScaledImage(320, 160, 2));
  ReferenceCountedPointer<midp::ImageIPhone> sprite(
      static_cast<midp::ImageIPhone*>(midp::Image::createImage(16, 16)));
  {
    ReferenceCountedPointer<midp::Graphics> g(sprite->getGraphics());
    g->setColor(40, 160, 255);
    g->fillArc(1, 1, 14, 14, 0, 360);
    g->setColor(255, 255, 255);
    g->fillRect(5, 5, 3, 3);
  }
  {
    ReferenceCountedPointer<midp::Graphics> g(scene->getGraphics());
    g->setColor(30, 30, 48);
    g->fillRect(0, 0, 320, 160);
    g->setColor(230, 80, 60);
    g->fillArc(10, 10, 60, 60, 0, 270);
    g->setColor(90, 200, 120);
    g->fillTriangle(90, 70, 130, 10, 170, 70);
    g->setColor(255, 255, 255);
    g->drawRect(190, 10, 50, 60);
    g->drawLine(190, 10, 240, 70);
    g->drawArc(250, 10, 60, 60, 0, 360);
    g->drawImage(sprite, 10, 80, 0);  // 16 px drawn 32 device px wide: the Catmull-Rom copy
    g->setFont(font);
    g->setColor(255, 220, 120);
    g->setFontDropShadowParameters(2, 2, 2, static_cast<int>(0xC0000000u));
    ReferenceCountedPointer<midp::String> hello(text("Привет, Skyrend!"));
    g->drawString(hello, 312, 100, 4, 2);
  }
  // The bitmap holds the picture bottom row first (the GL back end turns it): write it turned.
  port::gfx::PngLayout layout;
  layout.bottomUp = true;
  std::string png;
  int const pw = 320 * 2, ph = 160 * 2;
  std::vector<unsigned char> rgba(scene->getPixels(), scene->getPixels() + size_t(pw) * size_t(ph) * 4);
  for (size_t i = 0; i < rgba.size(); i += 4) {  // unpremultiply for the file
    unsigned a = rgba[i + 3];
    for (int c = 0; c < 3 && a; ++c)
      rgba[i + size_t(c)] = static_cast<unsigned char>(std::min(255u, rgba[i + size_t(c)] * 255u / a));
  }
  ASSERT_TRUE(port::gfx::encodePNG(pw, ph, rgba.data(), &png, layout));
  char const* dir = std::getenv("OSTREL_TEST_SHOTS");
  std::string const path = std::string(dir ? dir : ::testing::TempDir().c_str()) + "/graphics_cg_scene.png";
  testsupport::writeFile(path, png);
  std::printf("scene: %s\n", path.c_str());
}

}  // namespace

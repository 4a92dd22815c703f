// Image drawing: the enlargement decision and filter choice, the cached Catmull-Rom copy against a
// direct two-dimensional cubic convolution written here, hard-edge alpha sharpening, and the
// three-star picture redrawn as vector stars.

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "apple/coregraphics/Context.h"
#include "apple/coregraphics/CoreGraphics.h"
#include "apple/coregraphics/DrawImage.h"
#include "apple/coregraphics/Images.h"

namespace {

using port::gfx::DrawPlan;
using port::gfx::drawPlan;

CGContextRef bitmap(int w, int h) {
  return CGBitmapContextCreate(nullptr, size_t(w), size_t(h), 8, size_t(w) * 4, nullptr,
                               kCGImageAlphaPremultipliedLast);
}

// The cubic convolution kernel with a = -0.5, in its textbook piecewise form.
double kernel(double x) {
  double const a = -0.5;
  x = std::fabs(x);
  if (x <= 1) return (a + 2) * x * x * x - (a + 3) * x * x + 1;
  if (x < 2) return a * x * x * x - 5 * a * x * x + 8 * a * x - 4 * a;
  return 0;
}

// Output pixel (X, Y) of a k-times enlargement, all four channels, unclamped, in double.
void reference(unsigned char const* src, int w, int h, int k, int X, int Y, double out[4]) {
  double const sx = (X + 0.5) / k - 0.5, sy = (Y + 0.5) / k - 0.5;
  int const fx = int(std::floor(sx)), fy = int(std::floor(sy));
  for (int c = 0; c < 4; ++c) out[c] = 0;
  for (int j = -1; j <= 2; ++j) {
    for (int i = -1; i <= 2; ++i) {
      double const wgt = kernel(sx - (fx + i)) * kernel(sy - (fy + j));
      int const x = std::clamp(fx + i, 0, w - 1), y = std::clamp(fy + j, 0, h - 1);
      for (int c = 0; c < 4; ++c) out[c] += wgt * src[(size_t(y) * size_t(w) + size_t(x)) * 4 + size_t(c)];
    }
  }
}

double smooth(double j) {
  double const u = std::clamp((j / 255 - 0.3) / 0.4, 0.0, 1.0);
  return 255 * u * u * (3 - 2 * u);
}

// The pixel a reference enlargement stores, sharpened or not.
void referencePixel(unsigned char const* src, int w, int h, int k, int X, int Y, bool hard, int out[4]) {
  double v[4];
  reference(src, w, h, k, X, Y, v);
  double const J = std::clamp(v[3], 0.0, 255.0);
  double A = J, f = 1;
  if (hard && J > 0.5) {
    A = smooth(J);
    f = A / J;
  }
  for (int c = 0; c < 3; ++c) out[c] = int(std::clamp(v[c] * f, 0.0, A) + 0.5);
  out[3] = int(A + 0.5);
}

CGImageRef softImage(int w, int h, unsigned seed) {
  CGImageRef img = port::gfx::makeImage(w, h);
  std::mt19937 rng(seed);
  unsigned char* p = port::gfx::imagePixels(img);
  for (int i = 0; i < w * h; ++i) {
    int const a = 40 + int(rng() % 180);  // every pixel partly transparent: a glow
    for (int c = 0; c < 3; ++c) p[i * 4 + c] = static_cast<unsigned char>(rng() % size_t(a + 1));
    p[i * 4 + 3] = static_cast<unsigned char>(a);
  }
  return img;
}

// An opaque orange disc on clear pixels, alpha only 0 or 255.
CGImageRef spriteImage(int w, int h) {
  CGImageRef img = port::gfx::makeImage(w, h);
  unsigned char* p = port::gfx::imagePixels(img);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (std::hypot(x + 0.5 - w / 2.0, y + 0.5 - h / 2.0) < w / 3.0) {
        unsigned char* q = p + (size_t(y) * size_t(w) + size_t(x)) * 4;
        q[0] = 250, q[1] = 140, q[2] = 20, q[3] = 255;
      }
  return img;
}

TEST(ImageDrawing, EnlargementFactorsAndFilters) {
  struct Case {
    char const* what;
    int w, h;
    double rectWidth, baseScale;
    int interpolation;
    int factor;
    bool upscaled;
    cairo_filter_t filter;
  } const cases[] = {
      {"1.49 draws the image", 100, 100, 149, 1, kCGInterpolationDefault, 1, false, CAIRO_FILTER_BILINEAR},
      {"1.5 makes a factor 2 copy", 100, 100, 150, 1, kCGInterpolationDefault, 2, true,
       CAIRO_FILTER_BILINEAR},
      {"3.4 a factor 3 copy", 100, 100, 340, 1, kCGInterpolationDefault, 3, true, CAIRO_FILTER_BILINEAR},
      {"3.5 rounds up to 4", 100, 100, 350, 1, kCGInterpolationDefault, 4, true, CAIRO_FILTER_BILINEAR},
      {"20 is held to 8", 10, 10, 200, 1, kCGInterpolationDefault, 8, true, CAIRO_FILTER_BILINEAR},
      {"a rectangle beyond any screen is held to 8", 10, 10, 1e30, 1, kCGInterpolationDefault, 8, true,
       CAIRO_FILTER_BILINEAR},
      {"a negative width counts by size", 100, 100, -200, 1, kCGInterpolationDefault, 2, true,
       CAIRO_FILTER_BILINEAR},
      {"base scale counts", 64, 64, 64, 2, kCGInterpolationDefault, 2, true, CAIRO_FILTER_BILINEAR},
      {"512 x 512 is still enlarged", 512, 512, 1024, 1, kCGInterpolationDefault, 2, true,
       CAIRO_FILTER_BILINEAR},
      {"600 x 600 is not", 600, 600, 1200, 1, kCGInterpolationDefault, 2, false, CAIRO_FILTER_BILINEAR},
      {"600 x 600, none at base 2: still bilinear", 600, 600, 600, 2, kCGInterpolationNone, 2, false,
       CAIRO_FILTER_BILINEAR},
      {"none at base 1, enlarged", 64, 64, 128, 1, kCGInterpolationNone, 2, true, CAIRO_FILTER_NEAREST},
      {"none at base 1, shrunk", 64, 64, 16, 1, kCGInterpolationNone, 1, false, CAIRO_FILTER_NEAREST},
      {"none at base 2, enlargement 1.0", 64, 64, 32, 2, kCGInterpolationNone, 1, false,
       CAIRO_FILTER_NEAREST},
      {"none at base 2, enlargement 1.2", 100, 100, 60, 2, kCGInterpolationNone, 1, false,
       CAIRO_FILTER_BILINEAR},
      {"high quality at base 1", 64, 64, 64, 1, kCGInterpolationHigh, 1, false, CAIRO_FILTER_BILINEAR},
  };
  for (Case const& c : cases) {
    DrawPlan const p = drawPlan(c.w, c.h, c.rectWidth, c.baseScale, c.interpolation);
    EXPECT_EQ(p.factor, c.factor) << c.what;
    EXPECT_EQ(p.factor > 1 && p.upscaled, c.upscaled) << c.what;
    EXPECT_EQ(p.filter, c.filter) << c.what;
  }
}

TEST(ImageDrawing, CatmullRomCopyMatchesADirectCubicConvolution) {
  for (int k : {2, 3, 5}) {
    CGImageRef img = softImage(13, 9, unsigned(k));
    cairo_surface_t* s = port::gfx::imageSurface(img);
    ASSERT_FALSE(port::gfx::hardEdged(s));
    cairo_surface_t* up = port::gfx::upscaleCatmullRom(s, k);
    ASSERT_EQ(cairo_image_surface_get_width(up), 13 * k);
    ASSERT_EQ(cairo_image_surface_get_height(up), 9 * k);
    unsigned char const* out = cairo_image_surface_get_data(up);
    int const stride = cairo_image_surface_get_stride(up);
    int worst = 0;
    for (int Y = 0; Y < 9 * k; ++Y) {
      for (int X = 0; X < 13 * k; ++X) {
        int want[4];
        referencePixel(port::gfx::imagePixels(img), 13, 9, k, X, Y, false, want);
        unsigned char const* got = out + size_t(Y) * size_t(stride) + size_t(X) * 4;
        for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(got[c] - want[c]));
        ASSERT_LE(got[0], got[3]) << "stays premultiplied";
      }
    }
    EXPECT_LE(worst, 1) << "factor " << k;
    cairo_surface_destroy(up);
    CGImageRelease(img);
  }
}

TEST(ImageDrawing, HardEdgedImagesKeepAHardAlphaEdge) {
  CGImageRef img = spriteImage(16, 16);
  cairo_surface_t* s = port::gfx::imageSurface(img);
  ASSERT_TRUE(port::gfx::hardEdged(s));
  int const k = 4;
  cairo_surface_t* up = port::gfx::upscaleCatmullRom(s, k);
  unsigned char const* out = cairo_image_surface_get_data(up);
  int const stride = cairo_image_surface_get_stride(up);
  int worst = 0, low = 0, middle = 0, high = 0;
  for (int Y = 0; Y < 16 * k; ++Y) {
    for (int X = 0; X < 16 * k; ++X) {
      int want[4];
      referencePixel(port::gfx::imagePixels(img), 16, 16, k, X, Y, true, want);
      unsigned char const* got = out + size_t(Y) * size_t(stride) + size_t(X) * 4;
      for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(got[c] - want[c]));
      double plain[4];
      reference(port::gfx::imagePixels(img), 16, 16, k, X, Y, plain);
      double const J = std::clamp(plain[3], 0.0, 255.0);
      if (J > 1 && J < 0.3 * 255) low += got[3] != 0;
      if (J >= 0.7 * 255) high += got[3] != 255;
      if (std::fabs(J - 127.5) < 8) middle += std::abs(got[3] - 128) > 12;
    }
  }
  EXPECT_LE(worst, 1);
  EXPECT_EQ(low, 0) << "edge alpha below 0.3 becomes clear";
  EXPECT_EQ(high, 0) << "edge alpha from 0.7 becomes opaque";
  EXPECT_EQ(middle, 0) << "half alpha stays near half";

  // The same picture with soft alpha everywhere is not sharpened.
  CGImageRef glow = softImage(16, 16, 7);
  cairo_surface_t* g = port::gfx::upscaleCatmullRom(port::gfx::imageSurface(glow), k);
  int changed = 0;
  for (int Y = 0; Y < 16 * k; ++Y)
    for (int X = 0; X < 16 * k; ++X) {
      int want[4];
      referencePixel(port::gfx::imagePixels(glow), 16, 16, k, X, Y, false, want);
      changed += std::abs(cairo_image_surface_get_data(g)[size_t(Y) * size_t(stride) + size_t(X) * 4 + 3] -
                          want[3]) > 1;
    }
  EXPECT_EQ(changed, 0);
  cairo_surface_destroy(g);
  cairo_surface_destroy(up);
  CGImageRelease(glow);
  CGImageRelease(img);
}

// Memory of a context after drawing the image into the rectangle.
std::vector<unsigned char> drawn(CGImageRef img, int cw, int ch, CGRect rect, float baseScale = 1,
                                 CGInterpolationQuality q = kCGInterpolationDefault) {
  CGContextRef c = bitmap(cw, ch);
  if (baseScale != 1) ostrel_cg_base_scale(c, baseScale);
  CGContextSetInterpolationQuality(c, q);
  CGContextDrawImage(c, rect, img);
  std::vector<unsigned char> px(c->pixels, c->pixels + size_t(cw) * size_t(ch) * 4);
  CGContextRelease(c);
  return px;
}

std::vector<unsigned char> surfaceBytes(cairo_surface_t* s) {
  cairo_surface_flush(s);
  int const w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  int const stride = cairo_image_surface_get_stride(s);
  std::vector<unsigned char> out;
  for (int y = 0; y < h; ++y) {
    unsigned char const* row = cairo_image_surface_get_data(s) + size_t(y) * size_t(stride);
    out.insert(out.end(), row, row + size_t(w) * 4);
  }
  return out;
}

TEST(ImageDrawing, EnlargedDrawsUseTheCachedCopy) {
  CGImageRef img = softImage(64, 64, 3);
  cairo_surface_t* s = port::gfx::imageSurface(img);
  std::vector<unsigned char> const atScale1 = drawn(img, 128, 128, CGRectMake(0, 0, 128, 128));
  cairo_surface_t* copy = port::gfx::upscaledFor(s, 2);
  EXPECT_EQ(copy, port::gfx::upscaledFor(s, 2)) << "kept on the image";
  EXPECT_EQ(atScale1, surfaceBytes(copy)) << "row 0 of the copy at the top";
  EXPECT_EQ(drawn(img, 128, 128, CGRectMake(0, 0, 64, 64), 2), atScale1)
      << "the same copy through the base scale";

  drawn(img, 192, 192, CGRectMake(0, 0, 192, 192));
  cairo_surface_t* three = port::gfx::upscaledFor(s, 3);
  EXPECT_EQ(cairo_image_surface_get_width(three), 192) << "a draw at factor 3 replaced the copy";
  EXPECT_EQ(drawn(img, 128, 128, CGRectMake(0, 0, 128, 128)), atScale1) << "factor 2 again makes a new copy";

  // At enlargement 1 the image itself is drawn; row 0 at the top of the rectangle.
  std::vector<unsigned char> const plain = drawn(img, 64, 64, CGRectMake(0, 0, 64, 64));
  EXPECT_TRUE(std::equal(plain.begin(), plain.end(), port::gfx::imagePixels(img)));

  // Nothing is drawn for an empty rectangle, a null image or a non-finite rectangle.
  std::vector<unsigned char> const none(64 * 64 * 4, 0);
  EXPECT_EQ(drawn(img, 64, 64, CGRectMake(0, 0, 0, 64)), none);
  EXPECT_EQ(drawn(nullptr, 64, 64, CGRectMake(0, 0, 64, 64)), none);
  EXPECT_EQ(drawn(img, 64, 64, CGRectMake(0, 0, NAN, 64)), none);
  CGImageRef empty = port::gfx::makeImage(0, 0);
  EXPECT_EQ(drawn(empty, 64, 64, CGRectMake(0, 0, 64, 64)), none);
  CGImageRelease(empty);
  CGContextDrawImage(nullptr, CGRectMake(0, 0, 1, 1), img);
  CGImageRelease(img);
}

// A five-pointed star of outer radius r with its single point up or down, drawn in image pixels.
void starPath(cairo_t* cr, double cx, double cy, double r, bool up) {
  double const pi = 3.14159265358979323846;
  for (int j = 0; j < 10; ++j) {
    double const rho = j % 2 ? 0.42 * r : r, a = j * pi / 5;
    double const x = cx + rho * std::sin(a), y = cy + (up ? -1 : 1) * rho * std::cos(a);
    j ? cairo_line_to(cr, x, y) : cairo_move_to(cr, x, y);
  }
  cairo_close_path(cr);
}

struct StarSpec {
  double cx, cy, r;
  bool up;
  double rgb[3];  // cairo's red, green, blue
};
StarSpec const kStars[3] = {
    {12, 9, 8, true, {1.0, 0.8, 0.1}},
    {36.5, 9.5, 8.5, true, {0.9, 0.7, 0.2}},
    {61, 8.5, 8, false, {0.2, 0.6, 1.0}},
};

CGImageRef starImage(int count = 3) {
  CGImageRef img = port::gfx::makeImage(73, 18);
  cairo_t* cr = cairo_create(port::gfx::imageSurface(img));
  for (int i = 0; i < count; ++i) {
    StarSpec const& s = kStars[i];
    starPath(cr, s.cx, s.cy, s.r, s.up);
    cairo_set_source_rgb(cr, s.rgb[0], s.rgb[1], s.rgb[2]);
    cairo_fill(cr);
  }
  cairo_destroy(cr);
  cairo_surface_flush(port::gfx::imageSurface(img));
  return img;
}

TEST(ImageDrawing, ThreeStarsAreFoundWithTheirCentresSizesAndColours) {
  CGImageRef img = starImage();
  std::vector<port::gfx::Star> const stars = port::gfx::findStars(port::gfx::imageSurface(img));
  ASSERT_EQ(stars.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    StarSpec const& want = kStars[i];
    port::gfx::Star const& got = stars[size_t(i)];
    // The mass centre of a star shape lies at its centre.
    EXPECT_NEAR(got.cx, want.cx, 0.3) << i;
    EXPECT_NEAR(got.cy, want.cy, 0.4) << i;
    EXPECT_NEAR(got.radius, want.r, 1.0) << i;
    EXPECT_EQ(got.upright, want.up) << i;
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got.colour[c], want.rgb[c], 1.0 / 255) << i << " channel " << c;
    EXPECT_EQ(got.colour[3], 1.0);
  }
  EXPECT_EQ(&port::gfx::starsOf(port::gfx::imageSurface(img)),
            &port::gfx::starsOf(port::gfx::imageSurface(img)));
  CGImageRelease(img);
}

TEST(ImageDrawing, TheStarImageIsRedrawnAsVectorStarsWhenEnlarged) {
  CGImageRef img = starImage();
  cairo_surface_t* s = port::gfx::imageSurface(img);
  std::vector<port::gfx::Star> const stars = port::gfx::findStars(s);
  ASSERT_EQ(stars.size(), 3u);

  // What the vector stars alone look like at enlargement 2, drawn straight with cairo.
  cairo_surface_t* want = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 146, 36);
  cairo_t* cr = cairo_create(want);
  cairo_scale(cr, 2, 2);
  port::gfx::drawStars(cr, stars);
  cairo_destroy(cr);
  EXPECT_EQ(drawn(img, 146, 36, CGRectMake(0, 0, 146, 36)), surfaceBytes(want));
  cairo_surface_destroy(want);

  // At enlargement 1 the bitmap itself.
  std::vector<unsigned char> const plain = drawn(img, 73, 18, CGRectMake(0, 0, 73, 18));
  EXPECT_TRUE(std::equal(plain.begin(), plain.end(), port::gfx::imagePixels(img)));
  CGImageRelease(img);

  // One speck too light to be a star, or a missing star: the enlarged bitmap.
  CGImageRef speck = starImage();
  unsigned char* p = port::gfx::imagePixels(speck) + (size_t(0) * 73 + 72) * 4;
  p[0] = p[1] = p[2] = p[3] = 255;
  CGImageRef two = starImage(2);
  for (CGImageRef odd : {speck, two}) {
    cairo_surface_t* os = port::gfx::imageSurface(odd);
    EXPECT_TRUE(port::gfx::findStars(os).empty());
    std::vector<unsigned char> const got = drawn(odd, 146, 36, CGRectMake(0, 0, 146, 36));
    EXPECT_EQ(got, surfaceBytes(port::gfx::upscaledFor(os, 2)));
    CGImageRelease(odd);
  }
}

TEST(ImageDrawing, OnlyA73By18PictureIsSearchedForStars) {
  CGImageRef wide = port::gfx::makeImage(74, 18);
  CGImageRef stars = starImage();
  std::memcpy(port::gfx::imagePixels(wide), port::gfx::imagePixels(stars), 73 * 4);
  EXPECT_TRUE(port::gfx::findStars(port::gfx::imageSurface(wide)).empty());
  CGImageRef clear = port::gfx::makeImage(73, 18);
  EXPECT_TRUE(port::gfx::findStars(port::gfx::imageSurface(clear)).empty());
  CGImageRelease(clear);
  CGImageRelease(stars);
  CGImageRelease(wide);
}

}  // namespace

// A narrow image is small enough to be enlarged, yet its copy at a high factor may be wider than
// any cairo surface: the image itself is drawn then, and the context goes on drawing.
TEST(ImageDrawing, ACopyTooWideForCairoDrawsTheImageItself) {
  CGImageRef img = port::gfx::makeImage(4100, 2);  // 8 × 4100 is past cairo's 32767
  unsigned char* p = port::gfx::imagePixels(img);
  for (int i = 0; i < 4100 * 2; ++i) p[i * 4 + 0] = 0xFF, p[i * 4 + 3] = 0xFF;
  ASSERT_EQ(drawPlan(4100, 2, 4100 * 8, 1, kCGInterpolationDefault).factor, 8);
  std::vector<unsigned char> mem(16 * 16 * 4);
  CGContextRef c =
      CGBitmapContextCreate(mem.data(), 16, 16, 8, 16 * 4, nullptr, kCGImageAlphaPremultipliedLast);
  CGContextDrawImage(c, CGRectMake(0, 0, 4100 * 8, 16), img);
  EXPECT_EQ(cairo_status(c->cr), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(std::vector<int>(mem.begin(), mem.begin() + 4), (std::vector<int>{0xFF, 0, 0, 0xFF}));
  CGContextSetRGBFillColor(c, 0, 0, 1, 1);
  CGContextBeginPath(c);
  CGContextMoveToPoint(c, 8, 0);
  CGContextAddLineToPoint(c, 16, 0);
  CGContextAddLineToPoint(c, 16, 16);
  CGContextAddLineToPoint(c, 8, 16);
  CGContextFillPath(c);
  EXPECT_EQ(std::vector<int>(mem.begin() + 12 * 4, mem.begin() + 13 * 4),
            (std::vector<int>{0, 0, 0xFF, 0xFF}));
  CGContextRelease(c);
  CGImageRelease(img);
}

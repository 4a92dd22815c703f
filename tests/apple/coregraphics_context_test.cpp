// Bitmap contexts drawing into memory: byte order, y-up space, blend modes, the state stack, base
// scale, shadows and the creation rules for caller memory.

#include <cairo.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "apple/cf/CFBase.h"
#include "apple/coregraphics/Context.h"
#include "apple/coregraphics/CoreGraphics.h"
#include "apple/coregraphics/Images.h"

namespace {

using Px = std::array<int, 4>;

// A context over memory of its own rows (tight), as the runtime's images make them.
struct Canvas {
  int w, h;
  std::vector<unsigned char> mem;
  CGContextRef c;
  Canvas(int w_, int h_, float scale = 1) : w(int(w_ * scale)), h(int(h_ * scale)), mem(size_t(w) * h * 4) {
    c = CGBitmapContextCreate(mem.data(), size_t(w), size_t(h), 8, size_t(w) * 4, nullptr,
                              kCGImageAlphaPremultipliedLast);
    if (scale != 1) ostrel_cg_base_scale(c, scale);
  }
  ~Canvas() { CGContextRelease(c); }
  // Row 0 is the top of the picture.
  Px at(int x, int y) const {
    unsigned char const* p = &mem[(size_t(y) * w + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
  void fillRect(float x, float y, float rw, float rh) {
    CGContextBeginPath(c);
    CGContextMoveToPoint(c, x, y);
    CGContextAddLineToPoint(c, x + rw, y);
    CGContextAddLineToPoint(c, x + rw, y + rh);
    CGContextAddLineToPoint(c, x, y + rh);
    CGContextFillPath(c);
  }
  int count(Px want) const {
    int n = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) n += at(x, y) == want;
    return n;
  }
};

std::string show(Px p) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02X %02X %02X %02X", p[0], p[1], p[2], p[3]);
  return buf;
}

TEST(CGContextFill, ColoursReachMemoryAsPremultipliedRGBAWithYUp) {
  struct Case {
    float r, g, b, a;
    Px want;
  };
  Case const cases[] = {
      {1, 0, 0, 1, {0xFF, 0, 0, 0xFF}},
      {0, 0, 1, 1, {0, 0, 0xFF, 0xFF}},
      {0.2f, 0.4f, 0.6f, 1, {0x33, 0x66, 0x99, 0xFF}},
      {0, 1, 0, 0.5f, {0, 0x80, 0, 0x80}},
      {2, -1, 0, 1, {0xFF, 0, 0, 0xFF}},  // stored unclamped, clamped by cairo when drawn
  };
  for (Case const& k : cases) {
    Canvas cv(8, 8);
    CGContextSetRGBFillColor(cv.c, k.r, k.g, k.b, k.a);
    cv.fillRect(0, 0, 8, 4);  // the lower half in Core Graphics' space
    EXPECT_EQ(show(cv.at(3, 6)), show(k.want)) << k.r << "," << k.g << "," << k.b << "," << k.a;
    EXPECT_EQ(show(cv.at(3, 1)), show({0, 0, 0, 0}));
  }
}

TEST(CGContextFill, BlendModesOverCopyAndClearOverWhatTheCallerWrote) {
  struct Case {
    CGBlendMode mode;
    Px want;
  };
  Case const cases[] = {
      {kCGBlendModeNormal, {0x80, 0, 0x7F, 0xFF}},
      {CGBlendMode(5), {0x80, 0, 0x7F, 0xFF}},  // any other mode composites over
      {kCGBlendModeCopy, {0x80, 0, 0, 0x80}},
      {kCGBlendModeClear, {0, 0, 0, 0}},
  };
  for (Case const& k : cases) {
    Canvas cv(4, 4);
    CGContextSetRGBFillColor(cv.c, 1, 1, 1, 1);
    cv.fillRect(0, 0, 4, 4);
    // Opaque blue written behind the context's back between two calls: the next one must see it.
    for (size_t i = 0; i < cv.mem.size(); i += 4) cv.mem[i] = cv.mem[i + 1] = 0;
    CGContextSetBlendMode(cv.c, k.mode);
    CGContextSetRGBFillColor(cv.c, 1, 0, 0, 0.5f);
    cv.fillRect(0, 0, 2, 4);
    EXPECT_EQ(show(cv.at(0, 0)), show(k.want)) << "mode " << k.mode;
    EXPECT_EQ(show(cv.at(3, 0)), show({0, 0, 0xFF, 0xFF})) << "outside the path, mode " << k.mode;
  }
}

TEST(CGContextState, RestoreBringsBackColourFontAndClipAndAnUnmatchedRestoreChangesNothing) {
  Canvas cv(8, 8);
  CGContextRestoreGState(cv.c);  // empty stack
  CGContextClipToRect(cv.c, CGRectMake(0, 0, 8, 8));
  CGContextRestoreGState(cv.c);

  CGContextSetRGBFillColor(cv.c, 1, 0, 0, 1);
  CGContextSaveGState(cv.c);
  CGContextSetRGBFillColor(cv.c, 0, 1, 0, 1);
  CGContextClipToRect(cv.c, CGRectMake(0, 0, 2, 2));
  CGContextSetFontSize(cv.c, 40);
  cv.fillRect(0, 0, 8, 8);
  EXPECT_EQ(cv.count({0, 0xFF, 0, 0xFF}), 4);  // green only inside the clip
  CGContextRestoreGState(cv.c);
  EXPECT_EQ(cv.c->state.fontSize, 12);
  cv.fillRect(0, 0, 8, 8);
  EXPECT_EQ(cv.count({0xFF, 0, 0, 0xFF}), 64);  // red everywhere: the clip is gone too
  EXPECT_TRUE(cv.c->saved.empty());
}

TEST(CGContextState, StrokesAreOneUnitWideAndBaseScaleWidensThem) {
  struct Case {
    float scale;
    int first, last;  // the fully covered rows
  };
  // A line at y = 5.5 points in a 10-point-high context: pixel rows 4 at scale 1, 8 and 9 at 2.
  for (Case k : {Case{1, 4, 4}, Case{2, 8, 9}}) {
    Canvas cv(10, 10, k.scale);
    CGContextSetRGBStrokeColor(cv.c, 0, 0, 1, 1);
    CGContextMoveToPoint(cv.c, 1, 5.5f);
    CGContextAddLineToPoint(cv.c, 9, 5.5f);
    CGContextStrokePath(cv.c);
    int const x = cv.w / 2;
    for (int y = 0; y < cv.h; ++y) {
      Px const want = y >= k.first && y <= k.last ? Px{0, 0, 0xFF, 0xFF} : Px{0, 0, 0, 0};
      EXPECT_EQ(show(cv.at(x, y)), show(want)) << "scale " << k.scale << " row " << y;
    }
    // The path was consumed: stroking again adds nothing.
    std::vector<unsigned char> before = cv.mem;
    CGContextSetRGBStrokeColor(cv.c, 1, 0, 0, 1);
    CGContextStrokePath(cv.c);
    EXPECT_EQ(cv.mem, before);
  }
}

TEST(CGContextState, StrokeRectAndPathsWithoutACurrentPoint) {
  Canvas cv(12, 12);
  CGContextSetRGBStrokeColor(cv.c, 1, 1, 1, 1);
  CGContextSetAllowsAntialiasing(cv.c, false);
  CGContextStrokeRect(cv.c, CGRectMake(2.5f, 2.5f, 6, 6));
  EXPECT_EQ(cv.at(2, 9)[3], 0xFF);  // the frame
  EXPECT_EQ(cv.at(5, 5)[3], 0);     // not its inside
  EXPECT_EQ(cv.count({0xFF, 0xFF, 0xFF, 0xFF}), 24);

  // A line without a current point moves there first; so does a curve, to its first control point.
  Canvas tri(12, 12);
  CGContextSetRGBFillColor(tri.c, 1, 0, 0, 1);
  CGContextAddLineToPoint(tri.c, 0, 0);
  CGContextAddLineToPoint(tri.c, 12, 0);
  CGContextAddLineToPoint(tri.c, 0, 12);
  CGContextFillPath(tri.c);
  EXPECT_EQ(tri.at(1, 10)[3], 0xFF);
  EXPECT_EQ(tri.at(10, 1)[3], 0);
  Canvas curve(12, 12);
  CGContextAddCurveToPoint(curve.c, 0, 0, 12, 0, 12, 12);
  CGContextAddLineToPoint(curve.c, 0, 12);
  CGContextFillPath(curve.c);
  EXPECT_EQ(curve.at(1, 1)[3], 0xFF);
}

// A 2 x 2 point square at (2, 2) in a 16 x 16 point context at base scale 2, with an opaque green
// shadow of blur 0 at offset (2, 3): the shadow lies 4 pixels right of the shape and 6 higher.
TEST(CGContextShadow, OffsetIsInPointsAndBlurZeroIsAHardCopy) {
  Canvas cv(16, 16, 2);
  CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
  CGFloat const green[4] = {0, 1, 0, 1};
  CGColorRef shadow = CGColorCreate(rgb, green);
  CGContextSetShadowWithColor(cv.c, CGSizeMake(2, 3), 0, shadow);
  CGColorRelease(shadow);
  CGColorSpaceRelease(rgb);
  CGContextSetRGBFillColor(cv.c, 1, 0, 0, 1);
  cv.fillRect(2, 2, 2, 2);
  Px const red{0xFF, 0, 0, 0xFF}, grn{0, 0xFF, 0, 0xFF}, none{0, 0, 0, 0};
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      bool const shape = x >= 4 && x < 8 && y >= 24 && y < 28;
      bool const shade = x >= 8 && x < 12 && y >= 18 && y < 22;
      ASSERT_EQ(show(cv.at(x, y)), show(shape ? red : shade ? grn : none)) << x << "," << y;
    }
  }
}

TEST(CGContextShadow, NullColourOrClearColourDrawsTheShapeAlone) {
  CGFloat const clear[4] = {0, 1, 0, 0};
  for (bool withColour : {false, true}) {
    Canvas cv(16, 16);
    CGColorRef colour = withColour ? CGColorCreate(nullptr, clear) : nullptr;
    CGContextSetShadowWithColor(cv.c, CGSizeMake(3, 3), 2, colour);
    CGColorRelease(colour);
    CGContextSetRGBFillColor(cv.c, 1, 0, 0, 1);
    cv.fillRect(4, 4, 4, 4);
    EXPECT_EQ(cv.count({0xFF, 0, 0, 0xFF}), 16);
    EXPECT_EQ(cv.count({0, 0, 0, 0}), 256 - 16);
  }
}

TEST(CGContextShadow, BlurredShadowSpreadsAndShapeOutsideTheContextDrawsNothing) {
  Canvas cv(40, 40);
  CGFloat const black[4] = {0, 0, 0, 1};
  CGColorRef colour = CGColorCreate(nullptr, black);
  CGContextSetShadowWithColor(cv.c, CGSizeMake(0, 0), 6, colour);
  CGContextSetRGBFillColor(cv.c, 1, 1, 1, 1);
  cv.fillRect(15, 15, 10, 10);
  EXPECT_EQ(show(cv.at(20, 20)), show({0xFF, 0xFF, 0xFF, 0xFF}));
  int const halo = cv.at(13, 20)[3];  // two pixels outside the shape
  EXPECT_GT(halo, 0x20);
  EXPECT_LT(halo, 0xFF);
  EXPECT_EQ(cv.at(13, 20)[0], 0);  // black shadow, not the shape's white
  EXPECT_EQ(cv.at(2, 2)[3], 0);

  Canvas off(10, 10);
  CGContextSetShadowWithColor(off.c, CGSizeMake(-20, 0), 0, colour);
  off.fillRect(30, 2, 4, 4);  // its shadow would land inside, but the shape is wholly outside
  EXPECT_EQ(off.count({0, 0, 0, 0}), 100);
  CGColorRelease(colour);
}

TEST(CGContextShadow, MaskIsAThreeBoxBlurOfTheAlpha) {
  cairo_surface_t* layer = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 31, 31);
  cairo_surface_flush(layer);
  auto* px = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(layer));
  int const stride = cairo_image_surface_get_stride(layer) / 4;
  px[15 * stride + 15] = 0xFF000000u;
  cairo_surface_mark_dirty(layer);
  struct Case {
    float blur;
    int centre;  // 255 * (central weight of three boxes of 2r + 1)^2
    int reach;   // 3r: the farthest pixel of a row with any weight
  };
  Case const cases[] = {{0, 255, 0}, {4, 6, 6}, {6, 3, 9}};
  for (Case const& k : cases) {
    cairo_surface_t* mask = port::gfx::shadowMask(layer, k.blur);
    unsigned char const* m = cairo_image_surface_get_data(mask);
    int const ms = cairo_image_surface_get_stride(mask);
    EXPECT_EQ(m[15 * ms + 15], k.centre) << "blur " << k.blur;
    double sum = 0;
    for (int y = 0; y < 31; ++y)
      for (int x = 0; x < 31; ++x) sum += m[y * ms + x];
    EXPECT_NEAR(sum, 255, k.blur == 0 ? 0 : 40) << "blur " << k.blur;
    EXPECT_EQ(m[15 * ms + 15 - k.reach - 1], 0);
    EXPECT_EQ(m[(15 + k.reach + 1) * ms + 15], 0);
    cairo_surface_destroy(mask);
  }
  cairo_surface_destroy(layer);
}

TEST(CGBitmapContextCreate, FormatsStridesAndSizes) {
  // Own memory: an unsupported format is reported once and drawn as RGBA.
  testing::internal::CaptureStderr();
  CGContextRef deep = CGBitmapContextCreate(nullptr, 4, 4, 16, 0, nullptr, kCGImageAlphaPremultipliedLast);
  std::string const err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "ostrel: CGBitmapContextCreate: формат 1/16 бит не поддержан, рисую как RGBA\n");
  ASSERT_NE(deep, nullptr);
  CGContextSetRGBFillColor(deep, 1, 0, 0, 1);
  CGContextBeginPath(deep);
  CGContextMoveToPoint(deep, 0, 0);
  CGContextAddLineToPoint(deep, 4, 0);
  CGContextAddLineToPoint(deep, 4, 4);
  CGContextFillPath(deep);
  CGImageRef img = CGBitmapContextCreateImage(deep);
  EXPECT_EQ(port::gfx::imagePixels(img)[4 * 15 + 0], 0xFF);
  EXPECT_EQ(port::gfx::imagePixels(img)[4 * 15 + 3], 0xFF);
  CGImageRelease(img);
  CGContextRelease(deep);

  struct Case {
    size_t width, height, bits, bytesPerRow;
    bool callerMemory;
    int stride;  // 0: no context
  };
  Case const cases[] = {
      {10, 4, 8, 42, false, 40},  // not a multiple of 4: tight rows
      {10, 4, 8, 36, false, 40},  // too short: tight rows
      {10, 4, 8, 48, false, 48},  // wider rows are kept
      {10, 4, 8, 48, true, 48},
      {10, 4, 8, 42, true, 0},  // caller rows that RGBA does not fit
      {10, 4, 8, 36, true, 0},
      {10, 4, 16, 80, true, 0},  // caller memory of another depth
      {10, 4, 4, 20, true, 0},
      {0, 4, 8, 0, false, 0},
      {10, 0, 8, 40, false, 0},
      {size_t(-1), 4, 8, 0, false, 0},  // a negative size on the way in
      {10, size_t(-10), 8, 40, false, 0},
      {40000, 4, 8, 160000, false, 0},  // more than cairo addresses
  };
  for (Case const& k : cases) {
    std::vector<unsigned char> mem(k.callerMemory ? k.bytesPerRow * k.height : 0);
    testing::internal::CaptureStderr();
    CGContextRef c = CGBitmapContextCreate(k.callerMemory ? mem.data() : nullptr, k.width, k.height, k.bits,
                                           k.bytesPerRow, nullptr, kCGImageAlphaPremultipliedLast);
    testing::internal::GetCapturedStderr();
    SCOPED_TRACE(testing::Message() << k.width << "x" << k.height << " bits " << k.bits << " row "
                                    << k.bytesPerRow << (k.callerMemory ? " caller" : " own"));
    if (!k.stride) {
      EXPECT_EQ(c, nullptr);
      continue;
    }
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(cairo_image_surface_get_stride(c->surface), k.stride);
    EXPECT_EQ(c->ownsPixels, !k.callerMemory);
    CGContextRelease(c);
  }

  // Zero sizes are refused silently.
  testing::internal::CaptureStderr();
  EXPECT_EQ(CGBitmapContextCreate(nullptr, 0, 0, 8, 0, nullptr, kCGImageAlphaPremultipliedLast), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(CGBitmapContextCreate, ImageIsATightCopyOfWideRows) {
  size_t const w = 3, h = 2, row = 20;
  std::vector<unsigned char> mem(row * h, 0xEE);
  for (size_t y = 0; y < h; ++y)
    for (size_t i = 0; i < w * 4; ++i) mem[y * row + i] = static_cast<unsigned char>(y * 16 + i);
  CGContextRef c = CGBitmapContextCreate(mem.data(), w, h, 8, row, nullptr, kCGImageAlphaPremultipliedLast);
  ASSERT_NE(c, nullptr);
  CGImageRef img = CGBitmapContextCreateImage(c);
  ASSERT_EQ(CGImageGetWidth(img), w);
  ASSERT_EQ(CGImageGetHeight(img), h);
  for (size_t y = 0; y < h; ++y)
    for (size_t i = 0; i < w * 4; ++i) EXPECT_EQ(port::gfx::imagePixels(img)[y * w * 4 + i], y * 16 + i);
  CGImageRelease(img);
  EXPECT_EQ(CGContextRetain(c), c);
  EXPECT_EQ(c->retainCount.load(), 2);
  CGContextRelease(c);
  CGContextRelease(c);
  EXPECT_EQ(CGBitmapContextCreateImage(nullptr), nullptr);
}

TEST(CGContextState, SingularTransformsAreRefusedSoTheContextKeepsDrawing) {
  Canvas cv(4, 4);
  CGContextScaleCTM(cv.c, 0, 1);
  CGContextTranslateCTM(cv.c, 0, std::numeric_limits<float>::infinity());
  ostrel_cg_base_scale(cv.c, -2);
  ostrel_cg_base_scale(nullptr, 2);
  EXPECT_EQ(cv.c->baseScale, 1);
  CGFloat const black[4] = {0, 0, 0, 1};
  CGColorRef colour = CGColorCreate(nullptr, black);
  float const nan = std::numeric_limits<float>::quiet_NaN();
  CGContextSetShadowWithColor(cv.c, CGSizeMake(nan, 1), nan, colour);
  cv.fillRect(0, 0, 1, 1);
  CGContextSetShadowWithColor(cv.c, CGSizeMake(1, 1), 1e30f, colour);
  cv.fillRect(0, 0, 1, 1);
  CGContextSetShadowWithColor(cv.c, CGSizeMake(0, 0), 0, nullptr);
  CGColorRelease(colour);
  CGContextSetRGBFillColor(cv.c, 1, 0, 0, 1);
  cv.fillRect(0, 0, 4, 4);
  EXPECT_EQ(cairo_status(cv.c->cr), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cv.count({0xFF, 0, 0, 0xFF}), 16);
}

}  // namespace

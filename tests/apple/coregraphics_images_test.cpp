// Core Graphics images, sequential data providers and colours.

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "apple/cf/CFBase.h"
#include "apple/cf/Object.h"
#include "apple/coregraphics/CoreGraphics.h"
#include "apple/coregraphics/Images.h"
#include "gfx/png/Png.h"

namespace {

// A provider over a byte string that delivers at most `chunk` bytes per call and records what
// each call asked for.
struct Source {
  std::string bytes;
  size_t chunk = std::numeric_limits<size_t>::max();
  size_t pos = 0;
  std::vector<size_t> asked;
  int released = 0;
  size_t lie = 0;  // when set, the call after the first answers this many bytes

  static size_t get(void* info, void* buffer, size_t count) {
    auto* s = static_cast<Source*>(info);
    s->asked.push_back(count);
    if (s->lie && s->asked.size() == 2) return s->lie;
    size_t n = std::min({count, s->chunk, s->bytes.size() - s->pos});
    std::copy_n(s->bytes.data() + s->pos, n, static_cast<char*>(buffer));
    s->pos += n;
    return n;
  }
  static off_t skip(void*, off_t) {
    ADD_FAILURE() << "skipForward is never called";
    return 0;
  }
  static void rewind(void*) { ADD_FAILURE() << "rewind is never called"; }
  static void release(void* info) { ++static_cast<Source*>(info)->released; }

  CGDataProviderRef provider() {
    CGDataProviderSequentialCallbacks const cb{0, get, skip, rewind, release};
    return CGDataProviderCreateSequential(this, &cb);
  }
};

std::string png(int w, int h, std::vector<unsigned char> const& rgba) {
  std::string out;
  EXPECT_TRUE(port::gfx::encodePNG(w, h, rgba.data(), &out));
  return out;
}

TEST(CGDataProvider, ReadsIn64KiBCallsUntilOneDeliversNothing) {
  struct Case {
    size_t size, chunk, lie;
    size_t want;
  };
  Case const cases[] = {
      {10, 10, 0, 10},  {200000, 65536, 0, 200000}, {200000, 1000, 0, 200000},  // short reads are not the end
      {0, 65536, 0, 0}, {100, 10, 70000, 10},  // a call reporting more than it was asked stops the reading
  };
  for (Case const& k : cases) {
    Source s;
    s.bytes.resize(k.size);
    for (size_t i = 0; i < k.size; ++i) s.bytes[i] = char(i * 7);
    s.chunk = k.chunk;
    s.lie = k.lie;
    CGDataProviderRef p = s.provider();
    std::vector<unsigned char> got = port::gfx::providerBytes(p);
    EXPECT_EQ(std::string(got.begin(), got.end()), s.bytes.substr(0, k.want)) << k.size << "/" << k.chunk;
    for (size_t a : s.asked) EXPECT_EQ(a, 65536u);
    EXPECT_EQ(s.released, 0);
    CGDataProviderRelease(p);
    EXPECT_EQ(s.released, 1);
  }
  EXPECT_TRUE(port::gfx::providerBytes(nullptr).empty());
  CGDataProviderRef bare = CGDataProviderCreateSequential(nullptr, nullptr);
  EXPECT_TRUE(port::gfx::providerBytes(bare).empty());
  CGDataProviderRelease(bare);  // no releaseInfo: nothing to call
}

TEST(CGImageCreateWithPNGDataProvider, DecodesTheWholeStreamPremultiplied) {
  // Noise does not compress, so the file is well over three provider blocks.
  int const w = 240, h = 240;
  std::vector<unsigned char> rgba(size_t(w) * h * 4);
  std::mt19937 rng(7);
  for (auto& b : rgba) b = static_cast<unsigned char>(rng());
  rgba[3] = 0;  // a transparent pixel keeps no colour
  rgba[4] = 255, rgba[5] = 64, rgba[6] = 0, rgba[7] = 128;
  Source s;
  s.bytes = png(w, h, rgba);
  ASSERT_GT(s.bytes.size(), 200000u);
  s.chunk = 65536;
  CGDataProviderRef p = s.provider();
  CGImageRef img = CGImageCreateWithPNGDataProvider(p, nullptr, false, kCGRenderingIntentDefault);
  CGDataProviderRelease(p);
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(s.pos, s.bytes.size());
  ASSERT_EQ(CGImageGetWidth(img), size_t(w));
  ASSERT_EQ(CGImageGetHeight(img), size_t(h));
  unsigned char const* px = port::gfx::imagePixels(img);
  EXPECT_EQ(px[0] | px[1] | px[2] | px[3], 0);
  EXPECT_EQ(px[4], 128);
  EXPECT_EQ(px[5], 32);
  EXPECT_EQ(px[6], 0);
  EXPECT_EQ(px[7], 128);
  size_t const last = (size_t(w) * h - 1) * 4;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(px[last + i], (rgba[last + i] * rgba[last + 3] + 127) / 255);
  CGImageRelease(img);
}

TEST(CGImageCreateWithPNGDataProvider, TruncatedEmptyAndForeignStreamsGiveNull) {
  std::vector<unsigned char> rgba(16 * 16 * 4, 0x80);
  std::string const whole = png(16, 16, rgba);
  struct Case {
    std::string bytes;
  };
  Case const cases[] = {{whole.substr(0, whole.size() / 2)}, {""}, {"not a picture at all"}};
  for (Case const& k : cases) {
    Source s;
    s.bytes = k.bytes;
    CGDataProviderRef p = s.provider();
    testing::internal::CaptureStderr();
    EXPECT_EQ(CGImageCreateWithPNGDataProvider(p, nullptr, true, kCGRenderingIntentDefault), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ostrel: PNG не читается (" + std::to_string(k.bytes.size()) + " байт)\n");
    CGDataProviderRelease(p);
  }
}

TEST(CGImageCreateWithImageInRect, ClampsToTheImageAndCopiesRowsFromTheTop) {
  // Each pixel holds its own column and row.
  CGImageRef src = port::gfx::makeImage(20, 20);
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 20; ++x) {
      unsigned char* p = port::gfx::imagePixels(src) + (y * 20 + x) * 4;
      p[0] = static_cast<unsigned char>(x);
      p[1] = static_cast<unsigned char>(y);
      p[3] = 0xFF;
    }
  }
  float const inf = std::numeric_limits<float>::infinity();
  struct Case {
    CGRect r;
    int x, y, w, h;  // w 0: null
  };
  Case const cases[] = {
      {CGRectMake(-5, -5, 10, 10), 0, 0, 5, 5},
      {CGRectMake(15.9f, 0, 10, 4), 15, 0, 5, 4},
      {CGRectMake(2.7f, 3.2f, 4.5f, 2.9f), 2, 3, 5, 3},  // ends are truncated sums: 7.2 and 6.1
      {CGRectMake(0, 0, 20, 20), 0, 0, 20, 20},
      {CGRectMake(-1e30f, -1e30f, inf, inf), 0, 0, 20, 20},
      {CGRectMake(25, 0, 5, 5), 0, 0, 0, 0},  // wholly outside
      {CGRectMake(-10, 0, 10, 5), 0, 0, 0, 0},
      {CGRectMake(3, 3, 0.5f, 4), 0, 0, 0, 0},  // no area once truncated
      {CGRectMake(std::nanf(""), 0, 5, 5), 0, 0, 0, 0},
  };
  for (Case const& k : cases) {
    SCOPED_TRACE(testing::Message() << k.r.origin.x << "," << k.r.origin.y << " " << k.r.size.width << "x"
                                    << k.r.size.height);
    CGImageRef part = CGImageCreateWithImageInRect(src, k.r);
    if (!k.w) {
      EXPECT_EQ(part, nullptr);
      continue;
    }
    ASSERT_NE(part, nullptr);
    ASSERT_EQ(port::gfx::imageWidth(part), k.w);
    ASSERT_EQ(port::gfx::imageHeight(part), k.h);
    for (int y = 0; y < k.h; ++y) {
      for (int x = 0; x < k.w; ++x) {
        unsigned char const* p = port::gfx::imagePixels(part) + (y * k.w + x) * 4;
        ASSERT_EQ(p[0], k.x + x);
        ASSERT_EQ(p[1], k.y + y);
      }
    }
    CGImageRelease(part);
  }
  EXPECT_EQ(CGImageCreateWithImageInRect(nullptr, CGRectMake(0, 0, 1, 1)), nullptr);
  CGImageRelease(src);
}

TEST(CGImage, SizesSurfaceAndObjectHeader) {
  struct Case {
    int w, h;
    bool made;
    int wantW, wantH;
  };
  Case const cases[] = {{3, 2, true, 3, 2},         {-4, 5, true, 0, 5},     {0, 0, true, 0, 0},
                        {32767, 1, true, 32767, 1}, {40000, 1, false, 0, 0}, {1, 1 << 30, false, 0, 0}};
  for (Case const& k : cases) {
    CGImageRef img = port::gfx::makeImage(k.w, k.h);
    ASSERT_EQ(img != nullptr, k.made) << k.w << "x" << k.h;
    if (!img) continue;
    EXPECT_EQ(port::gfx::imageWidth(img), k.wantW);
    EXPECT_EQ(port::gfx::imageHeight(img), k.wantH);
    EXPECT_EQ(img->pixels.size(), size_t(k.wantW) * size_t(k.wantH) * 4);
    EXPECT_TRUE(std::all_of(img->pixels.begin(), img->pixels.end(), [](unsigned char b) { return !b; }));
    EXPECT_EQ(port::gfx::imageSurface(img) != nullptr, k.wantW > 0 && k.wantH > 0);
    CGImageRelease(img);
  }
  EXPECT_EQ(CGImageGetWidth(nullptr), 0u);
  EXPECT_EQ(CGImageGetHeight(nullptr), 0u);

  // The surface reads the pixel bytes in place, once made.
  CGImageRef img = port::gfx::makeImage(2, 1);
  cairo_surface_t* s = port::gfx::imageSurface(img);
  EXPECT_EQ(port::gfx::imageSurface(img), s);
  EXPECT_EQ(static_cast<void*>(cairo_image_surface_get_data(s)), port::gfx::imagePixels(img));
  EXPECT_EQ(CGImageRetain(img), img);
  EXPECT_EQ(port::cf::describe(img), u"<CGImage>");
  CFRelease(img);
  CGImageRelease(img);
}

TEST(CGColor, ComponentsAndDefaults) {
  CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
  EXPECT_EQ(port::cf::describe(rgb), u"<CGColorSpace>");
  CGFloat const c[4] = {0.25f, 2, -1, 0.5f};
  CGColorRef given = CGColorCreate(rgb, c);
  CGColorRef black = CGColorCreate(nullptr, nullptr);
  CGFloat out[4];
  port::gfx::colorComponents(given, out);
  EXPECT_EQ(std::vector<CGFloat>(out, out + 4), std::vector<CGFloat>(c, c + 4));
  port::gfx::colorComponents(black, out);
  EXPECT_EQ(std::vector<CGFloat>(out, out + 4), (std::vector<CGFloat>{0, 0, 0, 1}));
  CGColorRelease(given);
  CGColorRelease(black);
  CGColorSpaceRelease(rgb);
}

}  // namespace

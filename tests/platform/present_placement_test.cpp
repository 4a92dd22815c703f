#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "platform/present/Placement.h"

using port::platform::place;
using port::platform::Placement;

namespace {

struct PlaceCase {
  int W, H, wide;
  bool nearest;
  float z;
  int oW, oH, x0, y0;
};

TEST(PresentPlacement, FitsTheCanvasWithBandsAndIntegerNearest) {
  const PlaceCase cases[] = {
      {2048, 1536, 0, true, 2.0f, 2048, 1536, 0, 0},     // exact 2x blocks
      {2047, 1535, 0, true, 1.0f, 1024, 768, 511, 383},  // floor(1.9987) = 1, centred
      {2047, 1535, 0, false, 1535.0f / 768, 2047, 1535, 0, 0},
      {1024, 1024, 0, false, 1.0f, 1024, 768, 0, 128},       // narrower than 4:3: bands above and below
      {1920, 1080, 0, false, 1.40625f, 1440, 1080, 240, 0},  // wider: bands left and right
      {1920, 1080, 170, false, 1.40625f, 1918, 1080, 1, 0},  // wide frame 1364 by 768
      {512, 384, 0, true, 0.5f, 512, 384, 0, 0},             // nearest below 1 is not floored
      {1, 1, 0, false, 1.0f / 1024, 1, 1, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.W << "x" << c.H << " wide " << c.wide << " nearest " << c.nearest);
    const Placement p = place(c.W, c.H, c.wide, c.nearest);
    EXPECT_FLOAT_EQ(p.z, c.z);
    EXPECT_EQ(p.oW, c.oW);
    EXPECT_EQ(p.oH, c.oH);
    EXPECT_EQ(p.x0, c.x0);
    EXPECT_EQ(p.y0, c.y0);
  }
}

TEST(PresentPlacement, WindowCentreIsCanvasCentreForAnySize) {
  const int sizes[][2] = {{1024, 768}, {1920, 1080}, {800, 1280}, {3440, 1440}, {2047, 1535}};
  for (const auto& s : sizes) {
    for (bool nearest : {false, true}) {
      const Placement p = place(s[0], s[1], 0, nearest);
      int cx = -1, cy = -1;
      EXPECT_TRUE(port::platform::mapToCanvasClamped(p, s[0], s[1], 0, s[0] / 2.0f, s[1] / 2.0f, &cx, &cy));
      EXPECT_EQ(cx, 512) << s[0] << "x" << s[1];
      EXPECT_EQ(cy, 384) << s[0] << "x" << s[1];
    }
  }
}

TEST(PresentPlacement, PointsOffTheCanvasAreClampedAndReported) {
  struct Case {
    int W, H, wide;
    float x, y;
    bool inside;
    int cx, cy;
  } cases[] = {
      {1024, 1024, 0, 10, 10, false, 10, 0},      // in the upper band
      {1024, 1024, 0, 10, 1000, false, 10, 767},  // in the lower band
      {1024, 768, 0, 1023.9f, 767.9f, true, 1023, 767},
      {1024, 768, 0, 1024, 100, false, 1023, 100},
      {1920, 1080, 0, 100, 540, false, 0, 384},  // left band
      {1920, 1080, 170, 1, 0, false, 0, 0},      // the wide extra lies left of canvas x 0
      {1920, 1080, 170, 240.5f, 0, true, 0, 0},  // canvas x 0 starts 240 pixels in
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.W << "x" << c.H << " (" << c.x << ", " << c.y << ")");
    const Placement p = place(c.W, c.H, c.wide, false);
    int cx = -1, cy = -1;
    EXPECT_EQ(port::platform::mapToCanvasClamped(p, c.W, c.H, c.wide, c.x, c.y, &cx, &cy), c.inside);
    EXPECT_EQ(cx, c.cx);
    EXPECT_EQ(cy, c.cy);
  }
}

TEST(PresentPlacement, WarpTargetMapsBackToTheSameCanvasPixel) {
  const int sizes[][3] = {
      {1024, 768, 0}, {1920, 1080, 170}, {2048, 1536, 0}, {1280, 1024, 0}, {3440, 1440, 384}};
  for (const auto& s : sizes) {
    for (bool nearest : {false, true}) {
      const Placement p = place(s[0], s[1], s[2], nearest);
      for (int cx : {0, 1, 511, 1023}) {
        for (int cy : {0, 383, 767}) {
          int x = 0, y = 0;
          port::platform::mapFromCanvas(p, s[0], s[1], s[2], cx, cy, &x, &y);
          int bx = -1, by = -1;
          EXPECT_TRUE(port::platform::mapToCanvasClamped(p, s[0], s[1], s[2], x + 0.5f, y + 0.5f, &bx, &by));
          EXPECT_EQ(bx, cx) << s[0] << "x" << s[1] << " nearest " << nearest;
          EXPECT_EQ(by, cy) << s[0] << "x" << s[1] << " nearest " << nearest;
        }
      }
    }
  }
}

// The placement formulas in exact rational arithmetic, as a reference: z = n / d.
struct Exact {
  long long F, n, d;
  Exact(int W, int H, int wide, bool nearest) : F(1024 + 2 * wide) {
    if (static_cast<long long>(W) * 768 < F * H) {
      n = W;
      d = F;
    } else {
      n = H;
      d = 768;
    }
    if (nearest && n >= d) {
      n /= d;
      d = 1;
    }
  }
  // trunc(F z + 0.5), trunc(768 z + 0.5)
  long long oW() const { return (2 * F * n + d) / (2 * d); }
  long long oH() const { return (2 * 768 * n + d) / (2 * d); }
  // (x - (W - F z) / 2) / z - wide as a fraction over 2n; the same for y over 768.
  long long xNum(int x, int W, int wide) const { return 2LL * x * d - W * d + F * n - 2 * n * wide; }
  long long yNum(int y, int H) const { return 2LL * y * d - H * d + 768 * n; }
  // (c + wide + 0.5) z + (W - F z) / 2, truncated.
  long long warpX(int cx, int W, int wide) const {
    return ((2LL * (cx + wide) + 1 - F) * n + W * d) / (2 * d);
  }
  long long warpY(int cy, int H) const { return ((2LL * cy + 1 - 768) * n + H * d) / (2 * d); }
};

// Thousands of random windows against the exact formulas: the frame size, the canvas pixel
// under window points, and the window point the pointer is moved to. In single-precision float,
// exact results landed just below and truncated one unit short (the centre of a 1958 by 700
// window mapped to canvas x 511).
TEST(PresentPlacement, AgreesWithTheExactFormulasForRandomWindows) {
  std::mt19937 rng(1958);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  int centreMisses = 0;
  for (int i = 0; i < 6000; ++i) {
    const int W = i == 0 ? 1958 : pick(64, 7680), H = i == 0 ? 700 : pick(64, 4320);
    const int wide = i % 3 == 0 ? 0 : pick(0, 384);
    const bool nearest = i % 2 == 1;
    SCOPED_TRACE(testing::Message() << W << "x" << H << " wide " << wide << " nearest " << nearest);
    const Exact e(W, H, wide, nearest);
    const Placement p = place(W, H, wide, nearest);
    ASSERT_EQ(p.oW, e.oW());
    ASSERT_EQ(p.oH, e.oH());
    int cx = -1, cy = -1;
    port::platform::mapToCanvasClamped(p, W, H, wide, W / 2.0, H / 2.0, &cx, &cy);
    centreMisses += cx != 512 || cy != 384;
    for (int k = 0; k < 8; ++k) {
      const int x = pick(0, W - 1), y = pick(0, H - 1);
      const long long nx = e.xNum(x, W, wide), ny = e.yNum(y, H), den = 2 * e.n;
      const bool inside = nx >= 0 && nx < 1024 * den && ny >= 0 && ny < 768 * den;
      const int ex = static_cast<int>(std::clamp<long long>(nx / den, 0, 1023));
      const int ey = static_cast<int>(std::clamp<long long>(ny / den, 0, 767));
      ASSERT_EQ(port::platform::mapToCanvasClamped(p, W, H, wide, x, y, &cx, &cy), inside) << x << "," << y;
      ASSERT_EQ(cx, ex) << x << "," << y;
      ASSERT_EQ(cy, ey) << x << "," << y;
      const int canvasX = pick(0, 1023), canvasY = pick(0, 767);
      int wx = -1, wy = -1;
      port::platform::mapFromCanvas(p, W, H, wide, canvasX, canvasY, &wx, &wy);
      ASSERT_EQ(wx, e.warpX(canvasX, W, wide)) << canvasX;
      ASSERT_EQ(wy, e.warpY(canvasY, H)) << canvasY;
    }
  }
  EXPECT_EQ(centreMisses, 0);
}

// On a high-DPI desktop the drawable has more pixels than the window has points. The frame is
// placed once, on the drawable, and window points are scaled into it: with nearest scaling a
// 1280 by 720 window on a 2560 by 1440 drawable shows the canvas 1:1 in drawable pixels
// (floor(1.875)), where placing it on window points would scale by 0.9375 and miss by hundreds.
TEST(PresentPlacement, HighDpiPointsMapThroughTheDrawable) {
  using port::platform::Surface;
  struct Case {
    Surface s;
    bool nearest;
    int x, y;
    bool inside;
    int cx, cy;
  } const cases[] = {
      {{1280, 720, 2560, 1440}, true, 640, 360, true, 512, 384},  // the centre is the centre
      {{1280, 720, 2560, 1440}, true, 400, 200, true, 32, 64},    // drawable (800, 400), frame at (768, 336)
      {{1280, 720, 2560, 1440}, true, 300, 200, false, 0, 64},    // left of the 1:1 frame
      {{1280, 720, 2560, 1440}, false, 400, 200, true, 256, 213},
      {{1280, 720, 1280, 720}, true, 400, 200, true, 256, 213},  // no high DPI: window scale 0.9375
      {{1280, 720, 0, 0}, true, 400, 200, true, 256, 213},       // no drawable size: the window's
      {{1000, 750, 2000, 1500}, true, 250, 200, true, 12, 34},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.s.windowW << "x" << c.s.windowH << " on " << c.s.drawableW << "x"
                                    << c.s.drawableH << " nearest " << c.nearest << " (" << c.x << ", " << c.y
                                    << ")");
    int cx = -1, cy = -1;
    EXPECT_EQ(port::platform::windowToCanvas(c.s, 0, c.nearest, c.x, c.y, &cx, &cy), c.inside);
    EXPECT_EQ(cx, c.cx);
    EXPECT_EQ(cy, c.cy);
    float fx = 0, fy = 0;
    port::platform::windowToFrame(c.s, 0, c.nearest, c.x, c.y, &fx, &fy);
    if (c.inside) {
      EXPECT_EQ(static_cast<int>(fx), c.cx);
      EXPECT_EQ(static_cast<int>(fy), c.cy);
    }
  }
  // The pointer moved to a canvas pixel lands on a window point that maps back to it, or to its
  // neighbour where a window point covers two drawable pixels.
  const Surface hiDpi{1280, 720, 2560, 1440};
  for (bool nearest : {false, true}) {
    for (int cx : {0, 1, 511, 512, 1023}) {
      for (int cy : {0, 383, 767}) {
        int x = -1, y = -1;
        port::platform::canvasToWindow(hiDpi, 0, nearest, cx, cy, &x, &y);
        int bx = -1, by = -1;
        EXPECT_TRUE(port::platform::windowToCanvas(hiDpi, 0, nearest, x, y, &bx, &by)) << cx << "," << cy;
        EXPECT_LE(cx - bx, 1) << cx;
        EXPECT_GE(cx - bx, 0) << cx;
        EXPECT_LE(cy - by, 1) << cy;
        EXPECT_GE(cy - by, 0) << cy;
      }
    }
  }
  int x = -1, y = -1;
  port::platform::canvasToWindow(hiDpi, 0, true, 32, 64, &x, &y);  // drawable (800.5, 400.5)
  EXPECT_EQ(x, 400);
  EXPECT_EQ(y, 200);
}

}  // namespace

#include <gtest/gtest.h>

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

}  // namespace

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gfx/png/Png.h"
#include "platform/post/PostTables.h"
#include "support/files/Files.h"

using namespace port::platform::post;

namespace {

const uint8_t* lutAt(const std::vector<uint8_t>& lut, int r, int g, int b) {
  return &lut[(static_cast<size_t>(g) * 256 + 16 * b + r) * 4];
}

const uint8_t* areaAt(const std::vector<uint8_t>& t, int col, int row) {
  return &t[(static_cast<size_t>(row) * 160 + col) * 4];
}

}  // namespace

TEST(PostTables, BuiltInLutEnds) {
  const std::vector<uint8_t> lut = builtInLut();
  ASSERT_EQ(lut.size(), 256u * 16 * 4);
  const uint8_t* black = lutAt(lut, 0, 0, 0);
  EXPECT_EQ(black[0], 0);
  EXPECT_EQ(black[1], 0);
  EXPECT_EQ(black[2], 8);
  EXPECT_EQ(black[3], 255);
  const uint8_t* white = lutAt(lut, 15, 15, 15);
  EXPECT_EQ(white[0], 255);
  EXPECT_EQ(white[1], 255);
  EXPECT_EQ(white[2], 255);
  // Mid grey keeps its place on the curve (S(0.5) = 0.5) with the dark tint on red and blue only.
  const uint8_t* grey = lutAt(lut, 7, 7, 7);
  EXPECT_NEAR(grey[1], 119, 1);
}

TEST(PostTables, LutFileIsTakenOnlyAsA256By16Png) {
  testsupport::TempDir dir;
  std::vector<uint8_t> px(256 * 16 * 4, 0);
  for (size_t i = 0; i < px.size(); i += 4) {
    px[i] = 10;
    px[i + 1] = 20;
    px[i + 2] = 30;
    px[i + 3] = 255;
  }
  const std::string good = dir.file("lut.png");
  ASSERT_TRUE(port::gfx::writePNG(good, 256, 16, px.data()));
  const std::vector<uint8_t> read = lutFromFile(good);
  ASSERT_EQ(read.size(), px.size());
  EXPECT_EQ(read[0], 10);
  EXPECT_EQ(read[2], 30);

  const std::string narrow = dir.file("narrow.png");
  ASSERT_TRUE(port::gfx::writePNG(narrow, 255, 16, px.data()));
  EXPECT_TRUE(lutFromFile(narrow).empty());
  const std::string text = dir.file("text.png");
  testsupport::writeFile(text, "not a picture");
  EXPECT_TRUE(lutFromFile(text).empty());
  EXPECT_TRUE(lutFromFile(dir.file("missing.png")).empty());
}

TEST(PostTables, SearchTableMatchesSmaasPublishedBytes) {
  const std::vector<uint8_t> t = smaaSearchTable();
  ASSERT_EQ(t.size(), 64u * 16 * 4);
  std::vector<uint8_t> r;
  for (size_t i = 0; i < t.size(); i += 4) {
    EXPECT_EQ(t[i], t[i + 1]);
    EXPECT_EQ(t[i], t[i + 2]);
    EXPECT_EQ(t[i + 3], 255);
    r.push_back(t[i]);
  }
  // SHA-256 of the 64 × 16 bytes of SMAA's SearchTex.h, as its distributions publish it.
  unsigned char hash[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(hash, r.data(), r.size());
  char hex[2 * crypto_hash_sha256_BYTES + 1];
  for (size_t i = 0; i < sizeof hash; ++i) std::snprintf(hex + 2 * i, 3, "%02x", hash[i]);
  EXPECT_STREQ(hex, "3694eae5e9d44b8ebb4415a13f8c7b94dc08a2fc86658434d771c4610fe5744d");
  EXPECT_EQ(r[0], 254);
  EXPECT_EQ(r[3], 127);
}

TEST(PostTables, AreaTableHoldsTheOrthogonalAreasOnly) {
  const std::vector<uint8_t> t = smaaAreaTable();
  ASSERT_EQ(t.size(), 160u * 560 * 4);
  bool leftSideUsed = false;
  for (int row = 0; row < 560; ++row)
    for (int col = 0; col < 160; ++col) {
      const uint8_t* p = areaAt(t, col, row);
      ASSERT_EQ(p[2] | p[3], 0) << col << "," << row;
      if (col >= 80) {
        ASSERT_EQ(p[0] | p[1], 0) << col << "," << row;
      }
      if (col < 80 && (p[0] | p[1])) leftSideUsed = true;
    }
  EXPECT_TRUE(leftSideUsed);
  static const int kX[16] = {0, 3, 0, 3, 1, 4, 1, 4, 0, 3, 0, 3, 1, 4, 1, 4};
  static const int kY[16] = {0, 0, 3, 3, 0, 0, 3, 3, 1, 1, 4, 4, 1, 1, 4, 4};
  auto at = [&](int k, int p, int l, int r) { return areaAt(t, 16 * kX[p] + l, 80 * k + 16 * kY[p] + r); };
  for (int k = 0; k < 7; ++k)
    for (int l = 0; l < 16; ++l)
      for (int r = 0; r < 16; ++r) {
        for (int p : {0, 5, 10, 15}) ASSERT_EQ(at(k, p, l, r)[0] | at(k, p, l, r)[1], 0);
        // The L shapes only count on their shorter side.
        if (l > r) {
          ASSERT_EQ(at(k, 1, l, r)[0] | at(k, 1, l, r)[1], 0);
        }
        if (l < r) {
          ASSERT_EQ(at(k, 2, l, r)[0] | at(k, 2, l, r)[1], 0);
        }
      }
  // Without a subsample offset the edge heights are ±0.5: a pattern and its upside-down twin
  // swap their two areas, and the two Z and two mixed shapes pair up the same way.
  const int flips[][2] = {{1, 4}, {2, 8}, {3, 12}, {6, 9}, {7, 11}, {14, 13}};
  for (auto f : flips)
    for (int l = 0; l < 16; ++l)
      for (int r = 0; r < 16; ++r) {
        EXPECT_EQ(at(0, f[0], l, r)[0], at(0, f[1], l, r)[1]) << f[0] << " " << l << " " << r;
        EXPECT_EQ(at(0, f[0], l, r)[1], at(0, f[1], l, r)[0]) << f[0] << " " << l << " " << r;
      }
  // The shortest L: an eighth of the pixel under the line.
  EXPECT_EQ(at(0, 1, 0, 0)[0], 31);
  EXPECT_EQ(at(0, 1, 0, 0)[1], 0);
}

TEST(PostTables, HaltonJitterRepeatsEverySixteenPasses) {
  const float hx[] = {0.5f, 0.25f, 0.75f}, hy[] = {1.0f / 3, 2.0f / 3, 1.0f / 9};
  for (int i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(halton(i + 1, 2), hx[i]);
    EXPECT_FLOAT_EQ(halton(i + 1, 3), hy[i]);
  }
  float a[2], b[2];
  taaJitter(0, 0.6f, 768, 1024, a);
  const float scale = 0.55f * 0.6f + 0.75f;
  EXPECT_FLOAT_EQ(a[0], 0.0f);
  EXPECT_FLOAT_EQ(a[1], (1.0f / 3 - 0.5f) * 2 * scale / 1024);
  taaJitter(16, 0.6f, 768, 1024, b);
  EXPECT_FLOAT_EQ(a[0], b[0]);
  EXPECT_FLOAT_EQ(a[1], b[1]);
  taaJitter(1, 0.6f, 768, 1024, b);
  EXPECT_FLOAT_EQ(b[0], (0.25f - 0.5f) * 2 * scale / 768);
}

TEST(PostTables, SunFactorsAtAndAroundTheFrameEdge) {
  const struct {
    float x, y, flare, rays;
  } cases[] = {
      {0.5f, 0.5f, 1.0f, 0.6f},  {0.03f, 0.5f, 1.0f, 0.6f}, {0.0f, 0.5f, 0.0f, 0.6f},
      {0.5f, 1.0f, 0.0f, 0.6f},  {1.2f, 0.5f, 0.0f, 0.3f},  {0.5f, -0.4f, 0.0f, 0.0f},
      {0.5f, 1.6f, 0.0f, 0.0f},  {0.015f, 0.5f, 0.5f, 0.6f},
  };
  for (auto c : cases) {
    const float o = sunOutside(c.x, c.y);
    EXPECT_NEAR(flareFactor(o), c.flare, 1e-5) << c.x << "," << c.y;
    EXPECT_NEAR(raysFactor(o), c.rays, 1e-5) << c.x << "," << c.y;
  }
}

TEST(PostTables, MotionAmountDecaysAndScalesWithTheFrameRate) {
  EXPECT_FLOAT_EQ(motionTarget(2.0f), 0.0f);
  EXPECT_FLOAT_EQ(motionTarget(5.0f), 0.5f);
  EXPECT_FLOAT_EQ(motionTarget(20.0f), 1.0f);
  float amount = 1.0f;
  int frames = 0;
  while (amount > 0.01f && frames < 1000) {
    amount = motionStep(amount, motionTarget(1.0f), 1.0 / 60);
    ++frames;
  }
  // (1 − 0.1)^n ≤ 0.01 after 44 frames at 60 per second.
  EXPECT_EQ(frames, 44);
  EXPECT_FLOAT_EQ(motionStep(0.2f, 1.0f, 1.0), 1.0f);  // a long frame lands on the target
  EXPECT_FLOAT_EQ(motionRateFactor(1.0 / 60), 1.0f);
  EXPECT_FLOAT_EQ(motionRateFactor(1.0 / 30), 0.5f);
  EXPECT_FLOAT_EQ(motionRateFactor(1.0 / 120), 2.0f);
  EXPECT_FLOAT_EQ(motionRateFactor(1.0), 0.25f);
  EXPECT_FLOAT_EQ(motionRateFactor(1.0 / 1000), 4.0f);
}

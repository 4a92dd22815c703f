#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

#include "runtime/lang/System.h"

using midp::Math;
using midp::System;

namespace {

std::vector<int> iota(int n) {
  std::vector<int> v(static_cast<size_t>(n));
  std::iota(v.begin(), v.end(), 0);
  return v;
}

}  // namespace

// Overlapping copies must come out as if through a temporary, in either direction.
TEST(LangSystem, ArraycopyHandlesOverlapBothWays) {
  struct Case {
    int srcPos, dstPos, length;
    std::vector<int> want;
  } const cases[] = {
      {0, 2, 5, {0, 1, 0, 1, 2, 3, 4, 7}},  // forwards over itself
      {2, 0, 5, {2, 3, 4, 5, 6, 5, 6, 7}},  // backwards over itself
      {0, 0, 8, {0, 1, 2, 3, 4, 5, 6, 7}},  {3, 3, 0, {0, 1, 2, 3, 4, 5, 6, 7}},
      {1, 4, -2, {0, 1, 2, 3, 4, 5, 6, 7}},  // nothing for a negative length
  };
  for (auto const& c : cases) {
    std::vector<int> v = iota(8);
    System::arraycopy(v.data(), c.srcPos, v.data(), c.dstPos, c.length, 4);
    EXPECT_EQ(v, c.want) << c.srcPos << "->" << c.dstPos << " x" << c.length;

    std::vector<float> f(v.size());
    std::vector<int> const base = iota(8);
    for (size_t i = 0; i < f.size(); ++i) f[i] = static_cast<float>(base[i]);
    System::arraycopy(f.data(), c.srcPos, f.data(), c.dstPos, c.length);
    for (size_t i = 0; i < f.size(); ++i) EXPECT_EQ(f[i], static_cast<float>(c.want[i])) << "float " << i;
  }
  // Separate buffers and element sizes: length x elemSize bytes at element offsets.
  unsigned char src[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  unsigned char dst[12] = {};
  System::arraycopy(src, 1, dst, 0, 2, 4);
  unsigned char const want[12] = {5, 6, 7, 8, 9, 10, 11, 12, 0, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(dst, want, 12));
  System::arraycopy(src, 0, dst, 0, 3, 0);
  EXPECT_EQ(0, std::memcmp(dst, want, 12));
}

TEST(LangSystem, CurrentTimeMillisFollowsTheSystemClock) {
  auto const before = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  int64_t const now = System::currentTimeMillis();
  auto const after = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  EXPECT_GE(now, before - 1);
  EXPECT_LE(now, after + 1);
  EXPECT_LE(now, System::currentTimeMillis());
}

TEST(LangSystem, ConsoleOutput) {
  testing::internal::CaptureStderr();
  System::printf("%d-%s-%C", 12, "ёж", 0x416);
  System::printf("%d%% %k", 3);  // an unknown conversion takes no argument and stays as text
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "12-ёж-Ж\n3% %k\n");
  testing::internal::CaptureStdout();
  System::println("line");
  System::println(nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "line\n\n");
}

TEST(LangMath, SinglePrecisionHelpers) {
  EXPECT_EQ(Math::abs(-3), 3);
  EXPECT_EQ(Math::abs(INT_MIN), INT_MIN);
  EXPECT_EQ(Math::abs(-2.5f), 2.5f);
  EXPECT_EQ(Math::min(2, -1), -1);
  EXPECT_EQ(Math::min(0.5f, 0.25f), 0.25f);
  EXPECT_EQ(Math::max(2, 9), 9);
  EXPECT_EQ(Math::max(1L << 40, 3L), 1L << 40);
  EXPECT_EQ(Math::max(-0.5f, -1.0f), -0.5f);
  EXPECT_EQ(Math::PI, 3.1415927f);
  EXPECT_FLOAT_EQ(Math::toDegrees(Math::PI), 180.0f);
  EXPECT_FLOAT_EQ(Math::toRadians(180.0f), Math::PI);
  EXPECT_FLOAT_EQ(Math::sin(Math::PI / 2), 1.0f);
  EXPECT_FLOAT_EQ(Math::cos(0.0f), 1.0f);
  EXPECT_FLOAT_EQ(Math::tan(0.5f), std::tan(0.5f));
  EXPECT_DOUBLE_EQ(Math::tan(0.5), std::tan(0.5));
  EXPECT_EQ(Math::sqrt(16.0f), 4.0f);
}

#include <gtest/gtest.h>
#include <sys/time.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/core/JRandom.h"
#include "support/wait/WaitUntil.h"

namespace {

// Expected sequences produced by real java.util.Random (data/JRandomTable.java).
struct IntRow {
  long long seed;
  int arg;
  std::vector<int> values;
};
struct SeedRow {
  long long seed;
  std::vector<int> values;
};
struct ZeroRow {
  long long seed;
  int next32;
};

#define NEXT_INT(seed, bound, ...) IntRow{seed, bound, __VA_ARGS__},
#define NEXT_BITS(seed, bits, ...)
#define NEXT_FLOAT(seed, ...)
#define AFTER_ZERO(seed, value)
#define MIXED(seed, ...)
const std::vector<IntRow> kNextInt = {
#include "data/jrandom_table.inc"
};
#undef NEXT_INT
#undef NEXT_BITS
#define NEXT_INT(seed, bound, ...)
#define NEXT_BITS(seed, bits, ...) IntRow{seed, bits, __VA_ARGS__},
const std::vector<IntRow> kNextBits = {
#include "data/jrandom_table.inc"
};
#undef NEXT_BITS
#undef NEXT_FLOAT
#define NEXT_BITS(seed, bits, ...)
#define NEXT_FLOAT(seed, ...) SeedRow{seed, __VA_ARGS__},
const std::vector<SeedRow> kNextFloat = {
#include "data/jrandom_table.inc"
};
#undef NEXT_FLOAT
#undef MIXED
#define NEXT_FLOAT(seed, ...)
#define MIXED(seed, ...) SeedRow{seed, __VA_ARGS__},
const std::vector<SeedRow> kMixed = {
#include "data/jrandom_table.inc"
};
#undef MIXED
#undef AFTER_ZERO
#define MIXED(seed, ...)
#define AFTER_ZERO(seed, value) ZeroRow{seed, value},
const std::vector<ZeroRow> kAfterZero = {
#include "data/jrandom_table.inc"
};
#undef NEXT_INT
#undef NEXT_BITS
#undef NEXT_FLOAT
#undef AFTER_ZERO
#undef MIXED

int floatBits(float f) {
  int v;
  std::memcpy(&v, &f, 4);
  return v;
}

TEST(CoreRandom, NextIntMatchesJava) {
  for (auto const& row : kNextInt) {
    SCOPED_TRACE(testing::Message() << "seed " << row.seed << " bound " << row.arg);
    util::JRandom r;
    r.setSeed(row.seed);
    for (size_t i = 0; i < row.values.size(); ++i)
      ASSERT_EQ(r.nextInt(row.arg), row.values[i]) << "draw " << i;
  }
}

TEST(CoreRandom, NextBitsMatchesJava) {
  for (auto const& row : kNextBits) {
    SCOPED_TRACE(testing::Message() << "seed " << row.seed << " bits " << row.arg);
    util::JRandom r;
    r.setSeed(row.seed);
    for (size_t i = 0; i < row.values.size(); ++i) ASSERT_EQ(r.next(row.arg), row.values[i]) << "draw " << i;
  }
}

TEST(CoreRandom, NextFloatMatchesJava) {
  for (auto const& row : kNextFloat) {
    SCOPED_TRACE(testing::Message() << "seed " << row.seed);
    util::JRandom r;
    r.setSeed(row.seed);
    for (size_t i = 0; i < row.values.size(); ++i) {
      float f = r.nextFloat();
      ASSERT_EQ(floatBits(f), row.values[i]) << "draw " << i;
      ASSERT_GE(f, 0.0f);
      ASSERT_LT(f, 1.0f);
    }
  }
  util::JRandom r;
  r.setSeed(0);
  EXPECT_FLOAT_EQ(r.nextFloat(), 0.73096776f);
}

TEST(CoreRandom, MixedCallsMatchJava) {
  for (auto const& row : kMixed) {
    SCOPED_TRACE(testing::Message() << "seed " << row.seed);
    util::JRandom r;
    r.setSeed(row.seed);
    for (size_t i = 0; i + 3 < row.values.size(); i += 4) {
      ASSERT_EQ(r.nextInt(10), row.values[i]);
      ASSERT_EQ(floatBits(r.nextFloat()), row.values[i + 1]);
      ASSERT_EQ(r.nextInt(16), row.values[i + 2]);
      ASSERT_EQ(r.nextInt(1000003), row.values[i + 3]);
    }
  }
}

TEST(CoreRandom, BoundZeroAnswersZeroAndDrawsOnce) {
  for (auto const& row : kAfterZero) {
    SCOPED_TRACE(testing::Message() << "seed " << row.seed);
    util::JRandom r;
    r.setSeed(row.seed);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(r.nextInt(0), 0);
    EXPECT_EQ(r.next(32), row.next32);
  }
}

TEST(CoreRandom, PowerOfTwoBoundDrawsOnce) {
  util::JRandom a, b;
  a.setSeed(99);
  b.setSeed(99);
  a.nextInt(16);
  b.next(31);
  EXPECT_EQ(a.next(32), b.next(32));
}

TEST(CoreRandom, ReseedingRepeats) {
  util::JRandom a, b;
  a.setSeed(5);
  b.setSeed(5);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(a.nextInt(1000), b.nextInt(1000));
  a.setSeed(5);
  util::JRandom c;
  c.setSeed(5);
  EXPECT_EQ(a.next(32), c.next(32));

  // A negative bound is not refused; the answer stays within its magnitude.
  for (int bound : {-1, -7, -100}) {
    int v = a.nextInt(bound);
    EXPECT_GE(v, 0);
    EXPECT_LT(v, -bound == 1 ? 1 : -bound);
  }

  midp::Class* rec = a.getClass();
  ASSERT_NE(rec, nullptr);
  midp::Object* made = rec->newInstance();
  ASSERT_NE(dynamic_cast<util::JRandom*>(made), nullptr);
  EXPECT_EQ(made->getRefCount(), 0);
  delete made;
  delete rec;
}

long long nowMs() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  return static_cast<long long>(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}

int firstDraw(long long seed) {
  util::JRandom r;
  r.setSeed(seed);
  return r.next(32);
}

TEST(CoreRandom, DefaultSeedIsTheClockSoLaterGeneratorsDiffer) {
  const long long before = nowMs();
  util::JRandom a;
  const long long after = nowMs();
  const int first = a.next(32);
  bool seededInside = false;
  for (long long t = before; t <= after; ++t) seededInside = seededInside || firstDraw(t) == first;
  EXPECT_TRUE(seededInside) << "not seeded from the time between " << before << " and " << after;

  // One made on a later millisecond starts elsewhere.
  ASSERT_TRUE(testsupport::waitUntil([&] { return nowMs() > after; }));
  util::JRandom b;
  EXPECT_NE(b.next(32), first);
}

}  // namespace

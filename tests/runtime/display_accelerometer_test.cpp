// The runtime's accelerometer: readings from the shell's tilt, read back as one unit.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "runtime/display/Accelerometer.h"

TEST(Accelerometer, ReadingsForTilts) {
  midp::AccelerometerIPhone* a = midp::AccelerometerIPhone::getStaticAccelerometer();
  ASSERT_EQ(a, midp::AccelerometerIPhone::getStaticAccelerometer());
  float x = 9, y = 9, z = 9;
  a->getRawXYZ(&x, &y, &z);
  EXPECT_EQ(x, 0.0f);
  EXPECT_EQ(y, 0.0f);
  EXPECT_EQ(z, 0.0f) << "before any reading";
  struct Case {
    float tilt, x, y, z;
  } cases[] = {{0.0f, 0, 0, -1},
               {1.0f, 0, -1, 0},
               {-1.0f, 0, 1, 0},
               {0.5f, 0, -0.70710678f, -0.70710678f},
               {2.0f, 0, 0, 1} /* not clamped */};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tilt);
    port::platform::accelerate(c.tilt);
    a->getRawXYZ(&x, &y, &z);
    EXPECT_NEAR(x, c.x, 1e-6);
    EXPECT_NEAR(y, c.y, 1e-6);
    EXPECT_NEAR(z, c.z, 1e-6);
  }
  a->setFilterFactor(0.12f);
  EXPECT_FLOAT_EQ(a->getFilterFactor(), 0.12f);
  port::platform::accelerate(0.0f);
  a->getRawXYZ(&x, &y, &z);
  EXPECT_EQ(z, -1.0f) << "the filter factor does not change the raw reading";
}

TEST(Accelerometer, AReaderNeverSeesAHalfUpdatedReading) {
  midp::AccelerometerIPhone* a = midp::AccelerometerIPhone::getStaticAccelerometer();
  a->accelerate(-1, -1, -1);
  std::atomic<bool> stop{false};
  std::thread feeder([&] {
    for (int i = 0; !stop.load(); ++i)
      a->accelerate(static_cast<float>(i), static_cast<float>(i), static_cast<float>(i));
  });
  int mixed = 0;
  for (int i = 0; i < 200000; ++i) {
    float x, y, z;
    a->getRawXYZ(&x, &y, &z);
    mixed += !(x == y && y == z);
  }
  stop = true;
  feeder.join();
  EXPECT_EQ(mixed, 0);
}

TEST(Accelerometer, OnlyTheRegisteredReceiverGetsReadings) {
  auto* own = new midp::AccelerometerIPhone();  // registers itself as the receiver
  port::platform::accelerate(1.0f);
  float x, y, z;
  own->getRawXYZ(&x, &y, &z);
  EXPECT_NEAR(y, -1.0f, 1e-6);
  delete own;  // unregisters: later readings go nowhere rather than to freed memory
  port::platform::accelerate(0.0f);
  SUCCEED();
}

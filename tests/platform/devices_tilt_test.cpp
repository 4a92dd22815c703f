// The simulated tilt (drift and beam lean), the accelerometer samples made from it, and the two
// device objects of the message runtime: the accelerometer delegate and the photo picker.
#include <gtest/gtest.h>

#include <cmath>

#include "apple/objc/MainThread.h"
#include "apple/objc/Runtime.h"
#include "game/PhotoPicker.h"
#include "platform/devices/Tilt.h"
#include "runtime/display/Accelerometer.h"
#include "support/child/RunIsolated.h"

namespace pp = port::platform;

namespace {

constexpr float kFrame = 1.0f / 60.0f;

void steps(int n, float v, bool hold) {
  for (int i = 0; i < n; ++i) pp::tiltDrift(v, hold, kFrame);
}

struct Raw {
  float x, y, z;
};
Raw raw(const midp::AccelerometerIPhone& a) {
  Raw r{};
  a.getRawXYZ(&r.x, &r.y, &r.z);
  return r;
}

// Beams are counted from launch, so their start leans are shown first and in one place.
TEST(Beam, StartLeanFollowsTheBeamNumberAndGrowsWithTheTilt) {
  // n × 96689: bit 16 is set for beams 1, 4 and 5 and clear for 2, 3 and 6.
  const float starts[] = {0.04f, -0.04f, -0.04f, 0.04f, 0.04f, -0.04f};
  for (int n = 0; n < 6; ++n) {
    pp::tiltBalanceReset();
    pp::tiltBeam(true, 0.0f);
    EXPECT_FLOAT_EQ(pp::tilt(), starts[n]) << "beam " << n + 1;
    pp::tiltBeam(false, kFrame);
    EXPECT_EQ(pp::tilt(), 0.0f) << "leaving the beam drops its lean";
  }

  // Beam 7 starts at −0.04 (7 × 96689 = 0xA53D7: bit 16 clear); with no tilt it grows by itself.
  pp::tiltBalanceReset();
  pp::tiltBeam(true, 0.1f);
  EXPECT_FLOAT_EQ(pp::tilt(), -0.04f + 0.9f * 0.1f * -0.04f);
  for (int i = 0; i < 200; ++i) pp::tiltBeam(true, 0.1f);
  EXPECT_EQ(pp::tilt(), -1.0f) << "the lean stops at full tilt";
  pp::tiltBeam(false, 0.1f);

  // Beam 8 (bit 16 set) starts leaning right; a player leaning left harder turns it round.
  pp::tiltBalanceReset();
  pp::setTilt(-0.3f);
  pp::tiltBeam(true, 0.1f);
  EXPECT_FLOAT_EQ(pp::tilt(), -0.3f + (0.04f + 0.9f * 0.1f * (-0.3f + 0.04f)));
  for (int i = 0; i < 30; ++i) pp::tiltBeam(true, 0.1f);
  EXPECT_LT(pp::tilt(), -0.3f);
  pp::tiltBeam(false, 0.1f);
  pp::tiltBalanceReset();
}

TEST(Drift, TableOfKeyAndStickLeans) {
  struct Row {
    const char* what;
    float v;
    int frames;
    bool hold;
    float drift;
  };
  const Row rows[] = {
      {"a held key for 2 s is capped at 0.55, not 0.6", 1.0f, 120, false, 0.55f},
      {"the left key the same way", -1.0f, 120, false, -0.55f},
      {"half a stick for 1 s", 0.5f, 60, false, 0.15f},
      {"a lean beyond full counts as full", 3.0f, 60, false, 0.3f},
      {"held in a tilt-steered state", 1.0f, 30, true, 0.15f},
  };
  for (const Row& r : rows) {
    pp::tiltBalanceReset();
    steps(r.frames, r.v, r.hold);
    EXPECT_NEAR(pp::tilt(), r.drift, 1e-5f) << r.what;
  }
}

TEST(Drift, ReturnsToRestInAboutSixTenthsOfASecondUnlessHeld) {
  pp::tiltBalanceReset();
  steps(120, 1.0f, false);
  steps(60, 0.0f, true);
  EXPECT_FLOAT_EQ(pp::tilt(), 0.55f) << "nothing leaning in a tilt-steered state keeps the drift";
  // 0.55 / 0.9 per second = 0.611 s: still leaning after 36 frames, at rest after 37.
  steps(36, 0.0f, false);
  EXPECT_GT(pp::tilt(), 0.0f);
  steps(1, 0.0f, false);
  EXPECT_EQ(pp::tilt(), 0.0f);
  steps(10, 0.0f, false);
  EXPECT_EQ(pp::tilt(), 0.0f) << "and does not overshoot";

  pp::tiltBalanceReset();
  steps(120, -1.0f, false);
  steps(37, 0.0f, false);
  EXPECT_EQ(pp::tilt(), 0.0f) << "from the left as well";
}

TEST(Drift, ADeviceReadingAtRestIsLeftAlone) {
  EXPECT_ISOLATED([] {
    pp::tiltFromDevice(0.7f);
    steps(10, 0.0f, false);
    EXPECT_FLOAT_EQ(pp::tilt(), 0.7f) << "no lean, no drift: the device's reading stays";
    steps(60, 1.0f, false);
    EXPECT_NEAR(pp::tilt(), 0.3f, 1e-5f) << "a key lean takes over";
    const float keyed = pp::tilt();
    pp::tiltBalanceReset();
    EXPECT_EQ(pp::tilt(), keyed) << "a reset keeps the tilt of a device";
    pp::tiltFromDevice(-2.0f);
    EXPECT_EQ(pp::tilt(), -1.0f) << "limited";
  });
}

TEST(Accelerometer, SamplesOfTiltAndTheLimitedSum) {
  EXPECT_ISOLATED([] {
    midp::AccelerometerIPhone acc;
    pp::accelerate(0.0f);
    Raw r = raw(acc);
    EXPECT_EQ(r.x, 0.0f);
    EXPECT_EQ(r.y, 0.0f);
    EXPECT_TRUE(std::signbit(r.y)) << "−sin 0 is −0";
    EXPECT_EQ(r.z, -1.0f);
    // The game turns the sample back: atan2(y, √(x² + z²)) × (−2/π).
    pp::accelerate(-0.5f);
    r = raw(acc);
    EXPECT_NEAR(std::atan2(r.y, std::sqrt(r.x * r.x + r.z * r.z)) * (-2.0f / static_cast<float>(M_PI)), -0.5f,
                1e-6f);
    pp::accelerate(1.6f);
    r = raw(acc);
    EXPECT_FLOAT_EQ(r.y, -std::sin(1.6f * static_cast<float>(M_PI) / 2.0f)) << "accelerate does not limit";

    // 0.8 of key tilt and a beam lean above 0.2 feed the sample of full tilt, not more.
    pp::tiltBalanceReset();
    pp::setTilt(0.8f);
    for (int i = 0; i < 10 && pp::tilt() < 1.0f; ++i) pp::tiltBeam(true, 0.1f);
    ASSERT_EQ(pp::tilt(), 1.0f);
    pp::runAccelerometer();
    r = raw(acc);
    EXPECT_EQ(r.y, -std::sin(1.0f * static_cast<float>(M_PI) / 2.0f));
    EXPECT_EQ(r.z, -std::cos(1.0f * static_cast<float>(M_PI) / 2.0f));
  });
}

TEST(Accelerometer, DelegateIsAMessageObjectAndStepsNeedOne) {
  EXPECT_ISOLATED([] {
    EXPECT_EQ(pp::accelerometerDelegate(), nullptr);
    pp::runAccelerometer();  // nothing to feed: no crash
    {
      midp::AccelerometerIPhone first;
      iPhoneAccelerometer* d1 = pp::accelerometerDelegate();
      ASSERT_NE(d1, nullptr);
      EXPECT_TRUE(port::objc::isObject(d1));
      EXPECT_STREQ(d1->objcClass()->name, "iPhoneAccelerometer");
      EXPECT_EQ(d1->objcClass()->superclass, &port::objc::NSObjectClass);
      EXPECT_EQ(d1->accelerometer(), &first);
      {
        midp::AccelerometerIPhone second;
        EXPECT_NE(pp::accelerometerDelegate(), d1) << "the newest delegate receives";
        pp::accelerate(1.0f);
        EXPECT_EQ(raw(second).y, -1.0f);
        EXPECT_EQ(raw(first).y, 0.0f);
      }
      EXPECT_EQ(pp::accelerometerDelegate(), nullptr) << "the released delegate was the current one";
      pp::accelerate(1.0f);
      EXPECT_EQ(raw(first).y, 0.0f) << "with no delegate nothing is fed";
    }
    // Released while another is current: the current one stays.
    auto* a = new midp::AccelerometerIPhone();
    midp::AccelerometerIPhone b;
    iPhoneAccelerometer* current = pp::accelerometerDelegate();
    delete a;
    EXPECT_EQ(pp::accelerometerDelegate(), current);
  });
}

TEST(PhotoPicker, ShowEndsThePickOnTheMainThreadAndSavesReportTheirError) {
  PhotoPicker picker;
  PhotoPickerImpl* impl = picker.getImpl();
  ASSERT_TRUE(port::objc::isObject(impl));
  EXPECT_STREQ(impl->objcClass()->name, "PhotoPickerImpl");
  EXPECT_EQ(impl->objcClass()->superclass, &port::objc::NSObjectClass);
  EXPECT_EQ(impl->manager(), &picker);

  EXPECT_EQ(port::objc::send(impl, "show"), nullptr);
  EXPECT_FALSE(picker.isCancelled()) << "answered later, not inside the message";
  EXPECT_EQ(impl->retainCount.load(), 2) << "kept alive for the answer";
  EXPECT_TRUE(port::objc::runMainThreadQueue());
  EXPECT_TRUE(picker.isCancelled());
  EXPECT_EQ(impl->retainCount.load(), 1);
  port::objc::send(impl, "hide");

  int image = 0, error = 0;
  port::objc::send(impl, "image:didFinishSavingWithError:contextInfo:", &image, nullptr, nullptr);
  EXPECT_TRUE(picker.isSaveDone());
  EXPECT_FALSE(picker.isSaveFailed());
  picker.setSaveDone(false);
  port::objc::send(impl, "image:didFinishSavingWithError:contextInfo:", &image, &error, nullptr);
  EXPECT_TRUE(picker.isSaveDone());
  EXPECT_TRUE(picker.isSaveFailed());
}

TEST(PhotoPicker, APickAnsweredAfterTheManagerIsGoneReachesNoOne) {
  auto* picker = new PhotoPicker();
  picker->show();
  delete picker;
  EXPECT_TRUE(port::objc::runMainThreadQueue());  // must not touch the deleted manager
}

}  // namespace

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "runtime/core/ReferenceCountedPointer.h"
#include "scene3d/AnimationController.h"
#include "scene3d/AnimationTrack.h"
#include "scene3d/Group.h"
#include "scene3d/KeyframeSequence.h"

namespace {

using namespace m3g;
using midp::ReferenceCountedPointer;

struct Key {
  int time;
  std::vector<float> value;
};

ReferenceCountedPointer<KeyframeSequence> makeSequence(int interpolation, int mode, int duration,
                                                       std::vector<Key> const& keys) {
  int components = static_cast<int>(keys[0].value.size());
  ReferenceCountedPointer<KeyframeSequence> s(
      new KeyframeSequence(static_cast<int>(keys.size()), components, interpolation));
  for (size_t i = 0; i < keys.size(); ++i)
    s->setKeyframe(static_cast<int>(i), keys[i].time, keys[i].value.data());
  s->setRepeatMode(mode);
  s->setDuration(duration);
  return s;
}

struct SampleCase {
  float time;
  float expected;
};

void expectSamples(KeyframeSequence& s, std::vector<SampleCase> const& cases, char const* what) {
  for (SampleCase const& c : cases) {
    EXPECT_NEAR(s.sample(c.time, 0), c.expected, 1e-4f) << what << " at " << c.time;
  }
}

TEST(KeyframeSequence, LinearConstantAndLoop) {
  auto constant = makeSequence(176, 192, 0, {{0, {0}}, {100, {10}}});
  expectSamples(*constant, {{50, 5}, {-5, 0}, {0, 0}, {100, 10}, {1000, 10}, {25.5f, 2.55f}}, "constant");

  // Loop of 200: 100 ... 200 runs from the last keyframe back to the first.
  auto loop = makeSequence(176, 193, 200, {{0, {0}}, {100, {10}}});
  expectSamples(*loop,
                {{250, 5},
                 {150, 5},
                 {199, 0.1f},
                 {0, 0},
                 {50, 5},
                 {450, 5},
                 {100, 10},
                 // Negative times are not wrapped: they fall on the wrap segment before the first.
                 {-5, 0.5f}},
                "loop");
}

TEST(KeyframeSequence, StepHoldsUntilTheNextKeyframe) {
  auto s = makeSequence(180, 192, 0, {{0, {1}}, {10, {2}}, {20, {3}}});
  expectSamples(*s, {{0, 1}, {9.9f, 1}, {10, 2}, {19.99f, 2}, {20, 3}, {-1, 1}}, "step");
}

TEST(KeyframeSequence, ValidRangeLimitsTheKeyframes) {
  auto s = makeSequence(176, 192, 0, {{0, {100}}, {10, {0}}, {30, {20}}, {40, {500}}});
  s->setValidRange(1, 2);
  EXPECT_EQ(s->getDeltaTime(1), 20.0f);
  EXPECT_EQ(s->getDeltaTime(0), 0.0f);
  EXPECT_EQ(s->getDeltaTime(3), 0.0f);
  expectSamples(*s, {{0, 0}, {5, 0}, {20, 10}, {30, 20}, {45, 20}}, "range 1..2");

  s->setRepeatMode(193);
  s->setDuration(50);
  // The gap from the last valid keyframe (30) round to the first (10): 50 - 30 + 10.
  EXPECT_EQ(s->getDeltaTime(2), 30.0f);
  expectSamples(*s, {{20, 10}, {45, 10}}, "looping range");

  // One valid keyframe: its delta is the whole loop.
  s->setValidRange(2, 2);
  EXPECT_EQ(s->getDeltaTime(2), 50.0f);
  EXPECT_NEAR(s->sample(35, 0), 20.0f, 1e-5f);
}

TEST(KeyframeSequence, CachesFollowChanges) {
  auto s = makeSequence(176, 192, 0, {{0, {0}}, {100, {10}}});
  EXPECT_NEAR(s->sample(50, 0), 5.0f, 1e-5f);
  s->setKeyframeTime(1, 50);
  EXPECT_EQ(s->getDeltaTime(0), 50.0f);
  EXPECT_NEAR(s->sample(25, 0), 5.0f, 1e-5f);
  float twenty = 20;
  s->setKeyframeValue(1, &twenty);
  EXPECT_NEAR(s->sample(25, 0), 10.0f, 1e-5f);

  auto spline = makeSequence(178, 192, 0, {{0, {0}}, {100, {10}}, {200, {20}}});
  EXPECT_EQ(spline->getIncomingTangent(1)[0], 10.0f);
  float forty = 40;
  spline->setKeyframeValue(2, &forty);
  EXPECT_EQ(spline->getIncomingTangent(1)[0], 20.0f);
  spline->setInterpolation(176);
  EXPECT_NEAR(spline->sample(150, 0), 25.0f, 1e-5f);

  // A resize drops the caches, so sampling never reads past old arrays.
  s->setKeyframeSize(5, 1);
  for (int i = 0; i < 5; ++i) s->setKeyframe(i, i * 10, std::vector<float>{static_cast<float>(i)}.data());
  s->setValidRange(0, 4);
  EXPECT_NEAR(s->sample(35, 0), 3.5f, 1e-5f);
  EXPECT_EQ(s->getDeltaTime(4), 0.0f);
}

TEST(KeyframeSequence, SplineTangentsUseEachKeyframesOwnGap) {
  // Uneven gaps 100, 200 and, round the loop, 100.
  auto s = makeSequence(178, 193, 400, {{0, {0}}, {100, {10}}, {300, {40}}});
  struct Case {
    int index;
    float incoming;
    float outgoing;
  } cases[] = {
      {0, -15.0f, -15.0f},                // (10 - 40) / 2, both gaps 100
      {1, 20.0f * 4 / 3, 20.0f * 2 / 3},  // (40 - 0) / 2 scaled 2*200/300 and 2*100/300
      {2, -5.0f * 2 / 3, -5.0f * 4 / 3},  // (0 - 10) / 2 scaled 2*100/300 and 2*200/300
  };
  for (Case const& c : cases) {
    EXPECT_NEAR(s->getIncomingTangent(c.index)[0], c.incoming, 1e-4f) << c.index;
    EXPECT_NEAR(s->getOutgoingTangent(c.index)[0], c.outgoing, 1e-4f) << c.index;
  }
  // Hermite between keyframes 1 and 2 at s = 0.5.
  float h00 = 0.5f, h01 = 0.5f, h10 = 0.125f, h11 = -0.125f;
  EXPECT_NEAR(s->sample(200, 0), h00 * 10 + h01 * 40 + h10 * (20.0f * 4 / 3) + h11 * (-5.0f * 4 / 3), 1e-4f);

  // Held ends of a constant sequence are flat; through the keyframes themselves exactly.
  auto held = makeSequence(179, 192, 0, {{0, {0}}, {100, {10}}, {200, {20}}});
  EXPECT_EQ(held->getIncomingTangent(0)[0], 0.0f);
  EXPECT_EQ(held->getOutgoingTangent(2)[0], 0.0f);
  expectSamples(*held, {{0, 0}, {100, 10}, {200, 20}, {50, 3.75f}, {150, 16.25f}}, "squad as spline");
}

TEST(KeyframeSequence, SlerpTakesTheShorterWay) {
  float const h = std::sqrt(0.5f);
  struct Case {
    std::vector<float> to;
    float expected[4];
  } cases[] = {
      {{0, 0, h, h}, {0, 0, h / 2, 0.5f + h / 2}},
      {{0, 0, -h, -h}, {0, 0, h / 2, 0.5f + h / 2}},  // the same rotation, opposite sign
  };
  for (Case const& c : cases) {
    auto s = makeSequence(177, 192, 0, {{0, {0, 0, 0, 1}}, {10, c.to}});
    float out[4];
    s->sample(5, 0, out);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(out[k], c.expected[k], 1e-6f) << k;
  }
}

TEST(KeyframeSequence, IndexSearchFindsLastKeyframeNotAfterTime) {
  std::vector<int> times;
  for (int i = 0; i < 40; ++i) times.push_back(i * 10 + (i % 3));  // uneven, ascending
  struct Range {
    int low, high;
  } ranges[] = {{0, 39}, {0, 3}, {5, 30}, {17, 18}, {12, 12}};
  for (Range const& r : ranges) {
    for (int t = -5; t < 420; ++t) {
      int expected = r.low;
      for (int i = r.low; i <= r.high; ++i) {
        if (times[i] <= t) expected = i;
      }
      ASSERT_EQ(KeyframeSequence::calcCurrentIndex(t, r.low, r.high, times.data()), expected)
          << "time " << t << " in " << r.low << ".." << r.high;
    }
  }
  EXPECT_EQ(KeyframeSequence::calcNextIndex(3, 0, 3, 193), 0);
  EXPECT_EQ(KeyframeSequence::calcNextIndex(3, 0, 3, 192), 3);
  EXPECT_EQ(KeyframeSequence::calcPrevIndex(0, 0, 3, 193), 3);
  EXPECT_EQ(KeyframeSequence::calcPrevIndex(0, 0, 3, 192), 0);
  EXPECT_EQ(KeyframeSequence::calcPrevIndex(2, 0, 3, 192), 1);
}

TEST(KeyframeSequence, BadInputLeavesOutputAlone) {
  // A loop without a positive duration does not wrap (and does not divide by it).
  for (int duration : {0, -100}) {
    auto s = makeSequence(176, 193, duration, {{0, {0}}, {100, {10}}});
    EXPECT_NEAR(s->sample(50, 0), 5.0f, 1e-5f) << duration;
    EXPECT_TRUE(std::isfinite(s->sample(150, 0))) << duration;
    EXPECT_TRUE(std::isfinite(s->sample(1e12f, 0))) << duration;
  }
  // A valid range outside the keyframes, no keyframes, or a short output array: nothing is written.
  auto s = makeSequence(176, 192, 0, {{0, {1, 2, 3}}, {10, {4, 5, 6}}});
  s->setValidRange(0, 7);
  float out[3] = {-1, -1, -1};
  s->sample(5, 0, out);
  EXPECT_EQ(out[0], -1.0f);
  s->setValidRange(0, 1);
  midp::array<float> shortOut(2);
  s->sample(5, 0, shortOut);
  EXPECT_EQ(shortOut[0], 0.0f);
  KeyframeSequence empty;
  empty.sample(5, 0, out);
  EXPECT_EQ(out[0], -1.0f);
  EXPECT_EQ(empty.sample(5, 0), 0.0f);
  s->setKeyframe(9, 0, out);  // out of range: ignored
  EXPECT_EQ(s->getKeyframeValue(9), nullptr);
  // Times beyond the int range saturate instead of overflowing; no time gives a non-finite value.
  EXPECT_NEAR(s->sample(-1e20f, 0), 1.0f, 1e-6f);
  EXPECT_NEAR(s->sample(1e20f, 0), 4.0f, 1e-6f);
  EXPECT_TRUE(std::isfinite(s->sample(NAN, 0)));
}

TEST(AnimationController, PositionSpeedAndZeroWeight) {
  AnimationController c;
  EXPECT_EQ(c.getPosition(100), 100.0f);
  c.setSpeed(2.0f, 100);
  EXPECT_EQ(c.getPosition(100), 100.0f) << "no jump when the speed changes";
  EXPECT_EQ(c.getPosition(110), 120.0f);
  c.setSpeed(0.5f, 110);
  EXPECT_EQ(c.getPosition(110), 120.0f);
  EXPECT_EQ(c.getPosition(130), 130.0f);
  c.setPosition(7.0f, 1000);
  EXPECT_EQ(c.getPosition(1000), 7.0f);
  EXPECT_EQ(c.getPosition(998), 6.0f);

  struct Case {
    float weight;
    bool zero;
  } cases[] = {{0.0f, true},      {-0.0f, true},   {1e-20f, true}, {1e-40f, true}, {0x1p-64f, true},
               {0x1p-63f, false}, {1e-15f, false}, {-1.0f, false}, {1.0f, false},  {-0x1p-64f, true}};
  for (Case const& k : cases) {
    c.setWeight(k.weight);
    EXPECT_EQ(c.isZeroWeight(), k.zero) << k.weight;
  }
}

// A node with tracks on its properties, each with its own controller.
struct Animated {
  ReferenceCountedPointer<Group> node{new Group()};
  AnimationController* addTrack(int property, std::vector<Key> const& keys, int interpolation = 176) {
    auto sequence = makeSequence(interpolation, 192, 0, keys);
    ReferenceCountedPointer<AnimationTrack> track(new AnimationTrack());
    auto* controller = new AnimationController();
    track->setKeyframeSequence(sequence);
    track->setController(controller);
    track->setProperty(property);
    node->addAnimationTrack(track);
    return controller;
  }
};

TEST(Animation, WeightedTracksAccumulate) {
  Animated a;
  a.node->setTranslation(100, 100, 100);
  a.addTrack(275, {{0, {2, 4, 6}}})->setWeight(0.5f);
  a.addTrack(275, {{0, {10, 10, 10}}})->setWeight(0.25f);
  a.addTrack(275, {{0, {1000, 1000, 1000}}})->setWeight(0.0f);  // zero weight: not applied
  a.addTrack(270, {{0, {2, 2, 2}}})->setWeight(1e-30f);         // below the threshold: not applied
  a.node->animate(0);
  float t[3], s[3];
  a.node->getTranslation(t);
  a.node->getScale(s);
  EXPECT_EQ(t[0], 3.5f);
  EXPECT_EQ(t[2], 5.5f);
  EXPECT_EQ(s[0], 1.0f);

  // A track without a controller is skipped like one of zero weight.
  ReferenceCountedPointer<AnimationTrack> loose(new AnimationTrack());
  loose->setKeyframeSequence(makeSequence(176, 192, 0, {{0, {9, 9, 9}}}));
  loose->setProperty(275);
  EXPECT_EQ(loose->getSampleValue(0).length, 0);
  a.node->addAnimationTrack(loose);
  a.node->animate(0);
  a.node->getTranslation(t);
  EXPECT_EQ(t[0], 3.5f);
}

TEST(Animation, OrientationSumsKeepOneHemisphere) {
  float const h = std::sqrt(0.5f);
  Animated a;
  a.addTrack(268, {{0, {0, h, 0, h}}})->setWeight(0.5f);
  a.addTrack(268, {{0, {0, -h, 0, -h}}})->setWeight(0.5f);
  a.node->animate(0);
  int q[4];
  a.node->getOrientationQuatx(q);
  EXPECT_NEAR(q[1], 46341, 1);
  EXPECT_NEAR(q[3], 46341, 1);

  // A sum of zero length leaves the orientation as it was.
  Animated z;
  z.node->setOrientation(30, 1, 0, 0);
  int before[4];
  z.node->getOrientationQuatx(before);
  z.addTrack(268, {{0, {0, 0, 0, 0}}});
  z.node->animate(0);
  z.node->getOrientationQuatx(q);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(q[i], before[i]);

  // Slerp samples are normalised by the orientation setter.
  Animated s;
  s.addTrack(268, {{0, {0, 0, 0, 1}}, {100, {0, 0, 1, 0}}}, 177);
  s.node->animate(50);
  s.node->getOrientationQuatx(q);
  EXPECT_NEAR(q[2], 46341, 1);
  EXPECT_NEAR(q[3], 46341, 1);
}

TEST(Animation, AlphaAndVisibilityApplyAtOnce) {
  Animated a;
  a.addTrack(276, {{0, {1}}})->setWeight(0.5f);  // 0.5 is not above the threshold: hidden
  a.addTrack(256, {{0, {0.8f}}});
  a.addTrack(256, {{0, {0.5f}}});  // the last alpha track wins
  a.node->animate(0);
  EXPECT_FALSE(a.node->isRenderingEnabled());
  EXPECT_EQ(a.node->getAlphaFactorx(), 32768);

  // The integer form, which the pass never calls, works in 16.16.
  midp::array<int> v(1);
  v[0] = 0x8000;
  a.node->updateAnimationProperty(276, v);
  EXPECT_TRUE(a.node->isRenderingEnabled());
  v[0] = 0x7FFF;
  a.node->updateAnimationProperty(276, v);
  EXPECT_FALSE(a.node->isRenderingEnabled());
  a.node->updateAnimationProperty(256, v);
  EXPECT_EQ(a.node->getAlphaFactorx(), 0x7FFF);

  // Too few components for the property (a damaged file): ignored.
  Animated bad;
  bad.addTrack(275, {{0, {5}}});
  bad.addTrack(268, {{0, {1, 0, 0}}});
  bad.node->animate(0);
  float t[3];
  bad.node->getTranslation(t);
  EXPECT_EQ(t[0], 0.0f);
}

TEST(Animation, ControllerTimeDrivesTheSample) {
  Animated a;
  AnimationController* c = a.addTrack(275, {{0, {0, 0, 0}}, {100, {100, 0, 0}}});
  c->setPosition(10, 1000);
  c->setSpeed(2, 1000);
  a.node->animate(1020);
  float t[3];
  a.node->getTranslation(t);
  EXPECT_NEAR(t[0], 50.0f, 1e-4f);
}

}  // namespace

#include <gtest/gtest.h>

#include <climits>

#include "runtime/core/ReferenceCountedPointer.h"
#include "scene3d/AnimationController.h"
#include "scene3d/AnimationTrack.h"
#include "scene3d/Appearance.h"
#include "scene3d/CompositingMode.h"
#include "scene3d/CustomShader.h"
#include "scene3d/KeyframeSequence.h"
#include "scene3d/RenderStateTypes.h"
#include "scene3d/Texture2D.h"

namespace {

using namespace m3g;
using midp::ReferenceCountedPointer;

struct TestFog : Fog {
  TestFog() {
    m_mode = kExponential;
    m_density = 0.5f;
    m_near = 2;
    m_far = 30;
    m_color = 0x00112233;
  }
  int getM3GUniqueClassID() const override { return 7; }
};

// A custom shader with no program of its own.
struct TestShader : CustomShader {
  ShaderBinding* bind(const Transform&) override { return nullptr; }
};

TEST(CompositingMode, DefaultsAndFixedPoint) {
  CompositingMode m;
  EXPECT_EQ(m.getBlending(), 68);
  EXPECT_EQ(m.getBlender(), nullptr);
  EXPECT_EQ(m.getAlphaThresholdx(), 0);
  EXPECT_TRUE(m.isDepthTestEnabled() && m.isDepthWriteEnabled() && m.isColorWriteEnabled() &&
              m.isAlphaWriteEnabled());
  EXPECT_EQ(m.getDepthOffsetFactorx(), 0);
  EXPECT_EQ(m.getDepthOffsetUnitsx(), 0);

  // Truncation toward zero, never rounding; the loader passes a byte as b / 255 in single precision.
  struct Case {
    float in;
    int stored;
  } cases[] = {{0.5f, 32768},
               {0.99999f, 65535},
               {0.00001f, 0},
               {-0.00001f, 0},
               {-0.5f, -32768},
               {255 * 0.003921569f, 65536},
               {128 * 0.003921569f, 32896},
               {1e9f, INT32_MAX},
               {-1e9f, INT32_MIN}};
  for (Case const& c : cases) {
    m.setAlphaThreshold(c.in);
    EXPECT_EQ(m.getAlphaThresholdx(), c.stored) << c.in;
    EXPECT_EQ(m.getAlphaThreshold(), static_cast<float>(c.stored) / 65536.0f);
    m.setDepthOffset(c.in, 2.0f);
    EXPECT_EQ(m.getDepthOffsetFactorx(), c.stored);
    EXPECT_EQ(m.getDepthOffsetUnitsx(), 131072);
    m.setDepthOffset(0.0f, c.in);
    EXPECT_EQ(m.getDepthOffsetUnitsx(), c.stored);
    EXPECT_EQ(m.getDepthOffsetUnits(), static_cast<float>(c.stored) / 65536.0f);
  }
  m.setDepthOffsetx(3, 4);
  EXPECT_EQ(m.getDepthOffsetFactor(), 3.0f / 65536.0f);
  m.setBlending(71);  // any value is kept
  EXPECT_EQ(m.getBlending(), 71);
}

TEST(PolygonMode, Defaults) {
  PolygonMode p;
  EXPECT_EQ(p.getCulling(), 160);
  EXPECT_EQ(p.getWinding(), 168);
  EXPECT_EQ(p.getShading(), 165);
  EXPECT_FALSE(p.isTwoSidedLightingEnabled() || p.isLocalCameraLightingEnabled() ||
               p.isPerspectiveCorrectionEnabled());
}

TEST(Appearance, ReferencesAreCountedOnce) {
  ReferenceCountedPointer<Texture2D> tex(new Texture2D());
  ReferenceCountedPointer<CompositingMode> mode(new CompositingMode());
  ReferenceCountedPointer<CustomShader> shader(new TestShader());
  ReferenceCountedPointer<TestFog> fog(new TestFog());
  {
    ReferenceCountedPointer<Appearance> look(new Appearance());
    EXPECT_EQ(look->getLayer(), 0);
    EXPECT_EQ(look->getTexture(0), nullptr);
    look->setTexture(0, tex);
    look->setTexture(0, tex);
    EXPECT_EQ(tex->getRefCount(), 2) << "setting the same texture again keeps one reference";
    look->setTexture(1, tex);
    EXPECT_EQ(tex->getRefCount(), 3);
    look->setTexture(2, tex);  // there are two units only
    look->setTexture(-1, tex);
    EXPECT_EQ(look->getTexture(2), nullptr);
    EXPECT_EQ(tex->getRefCount(), 3);
    look->setCompositingMode(mode);
    look->setCustomShader(shader);
    look->setFog(fog);
    EXPECT_EQ(look->getFog()->getMode(), 80);
    EXPECT_EQ(look->getFog()->getDensity(), 0.5f);
    EXPECT_EQ(look->getFog()->getNearDistance(), 2.0f);
    EXPECT_EQ(look->getFog()->getFarDistance(), 30.0f);
    EXPECT_EQ(look->getFog()->getColor(), 0x00112233);
    EXPECT_EQ(shader->getRefCount(), 2);
    look->setCompositingMode(nullptr);
    EXPECT_EQ(mode->getRefCount(), 1);
    look->setCompositingMode(mode);
  }
  EXPECT_EQ(tex->getRefCount(), 1);
  EXPECT_EQ(mode->getRefCount(), 1);
  EXPECT_EQ(shader->getRefCount(), 1);
  EXPECT_EQ(fog->getRefCount(), 1);
}

TEST(Appearance, AnimatesItsTextures) {
  ReferenceCountedPointer<Appearance> look(new Appearance());
  ReferenceCountedPointer<Texture2D> tex(new Texture2D());
  ReferenceCountedPointer<KeyframeSequence> sequence(new KeyframeSequence(2, 3, 176));
  float from[3] = {0, 0, 0};
  float to[3] = {10, 20, 30};
  sequence->setKeyframe(0, 0, from);
  sequence->setKeyframe(1, 100, to);
  ReferenceCountedPointer<AnimationTrack> track(new AnimationTrack());
  track->setKeyframeSequence(sequence);
  track->setController(new AnimationController());
  track->setProperty(275);
  tex->addAnimationTrack(track);
  look->setTexture(1, tex);
  look->animate(50);
  float t[3];
  tex->getTranslation(t);
  EXPECT_EQ(t[0], 5.0f);
  EXPECT_EQ(t[2], 15.0f);
}

}  // namespace

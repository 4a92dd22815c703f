// Runner shadows on Mesa: the setting, the map size choice, the light frame, and a skinned box over
// a floor darkening the floor under it through the engine's generated receiver shaders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "platform/settings/Settings.h"
#include "platform/shadows/RunnerShadows.h"
#include "scene3d/EnhancementHooks.h"
#include "scene3d/Group.h"
#include "scene3d/SkinnedMesh.h"
#include "support/capture/StderrCapture.h"
#include "support/gamecopy/PlayerFolder.h"
#include "support/png/PngReference.h"
#include "support/render3d/GoldenFrame.h"

namespace {

testing::Environment* const kEnv = testing::AddGlobalTestEnvironment(new gamecopy::PlayerFolder);

TEST(RunnerShadowsSetting, OnlyExactlyOnIsOn) {
  struct Case {
    const char* value;
    bool on;
  } cases[] = {{"on", true}, {"On", false}, {"yes", false}, {"", false}, {"off", false}};
  for (const Case& c : cases) {
    port::platform::settings::set("runner_shadows", c.value);
    EXPECT_EQ(port::gfx::runnerShadowsSetting(), c.on) << c.value;
  }
  port::gfx::setRunnerShadowsSetting(true);
  EXPECT_EQ(port::platform::settings::get("runner_shadows", ""), "on");
  port::gfx::setRunnerShadowsSetting(false);
  EXPECT_EQ(port::platform::settings::get("runner_shadows", ""), "off");
}

// A box of 12 triangles, x0..x1 × y0..y1 × z0..z1, in one colour.
ReferenceCountedPointer<VertexBuffer> boxBuffer(float x0, float y0, float z0, float x1, float y1, float z1, int argb,
                                                ReferenceCountedPointer<IndexBuffer>* ib) {
  const float p[8][3] = {{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0},
                         {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}};
  std::vector<float> pos;
  for (const auto& v : p) pos.insert(pos.end(), {v[0], v[1], v[2]});
  ReferenceCountedPointer<VertexBuffer> vb(new VertexBuffer());
  vb->setPositions(floats(8, 3, pos), 1.0f, static_cast<float const*>(nullptr));
  vb->setDefaultColor(argb);
  const std::vector<int> idx = {0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4,
                                3, 7, 6, 3, 6, 2, 0, 4, 7, 0, 7, 3, 1, 2, 6, 1, 6, 5};
  *ib = new IndexBuffer(kPrimitiveTriangles, 12, ints(idx));
  return vb;
}

ReferenceCountedPointer<Appearance> bothSides() {
  ReferenceCountedPointer<Appearance> look(new Appearance());
  ReferenceCountedPointer<PolygonMode> pm(new PolygonMode());
  pm->setCulling(PolygonMode::kCullNone);
  look->setPolygonMode(pm);
  return look;
}

class Shadows : public Golden<GLES20Golden> {
 protected:
  void SetUp() override {
    Golden<GLES20Golden>::SetUp();
    port::gfx::resetRunnerShadowsForTest();
    port::gfx::setShadowMaxTextureForTest(0);
    port::gfx::setRunnerShadowsSetting(true);
    port::gfx::registerRunnerShadows();
  }
  void TearDown() override {
    port::gfx::setRunnerShadowsSetting(false);
    port::gfx::resetRunnerShadowsForTest();
    m3g::registerEnhancementHooks(m3g::ShadowHooks{});
  }

  // A grey floor and, floating over its middle, a red skinned box; the floor's darkened pixels.
  int darkFloorPixels(bool withRunner, std::vector<unsigned char>* picture = nullptr) {
    ReferenceCountedPointer<Camera> camera;
    auto world = makeWorld(camera);
    camera->setTranslation(0, 7, 7);
    camera->setOrientation(-45, 1, 0, 0);
    ReferenceCountedPointer<IndexBuffer> floorIb;
    auto floorVb = boxBuffer(-12, -0.2f, -12, 12, 0, 12, static_cast<int>(0xFFDCDCDCu), &floorIb);
    ReferenceCountedPointer<Mesh> floor(new Mesh(floorVb, floorIb, bothSides()));
    world->addChild(floor);
    if (withRunner) {
      ReferenceCountedPointer<IndexBuffer> ib;
      auto vb = boxBuffer(-1, 1, -1, 1, 2.5f, 1, static_cast<int>(0xFFD02020u), &ib);
      ReferenceCountedPointer<SkinnedMesh> runner(new SkinnedMesh());
      runner->setVertexBuffer(vb);
      ReferenceCountedPointer<Group> skeleton(new Group());
      ReferenceCountedPointer<Group> bone(new Group());
      skeleton->addChild(bone);
      runner->setSkeleton(skeleton);
      runner->addTransform(bone, 1, 0, 8);
      runner->setSubmeshCount(1);
      runner->setIndexBuffer(0, ib);
      runner->setAppearance(0, bothSides());
      world->addChild(runner);
    }
    drawWorld(world);
    const std::vector<unsigned char> q = readQuarter(withRunner ? "runner_shadow" : "runner_shadow_none");
    if (picture) *picture = q;
    int dark = 0;
    for (size_t i = 0; i + 2 < q.size(); i += 3) {
      // Grey, not red: the floor at about 1 − 0.45 of its 220.
      const int r = q[i], g = q[i + 1], b = q[i + 2];
      if (std::abs(r - g) < 12 && std::abs(g - b) < 12 && g > 90 && g < 160) ++dark;
    }
    return dark;
  }
};

TEST_F(Shadows, ASkinnedBoxDarkensTheFloorUnderItOnly) {
  testsupport::StderrCapture err;
  std::vector<unsigned char> picture;
  const int shadowed = darkFloorPixels(true, &picture);
  const std::string log = err.stop();
  EXPECT_NE(log.find("ostrel: тени от бегунов, карта 4096²\n"), std::string::npos) << log;
  EXPECT_GT(shadowed, 200) << "the floor darkens under the runner";
  EXPECT_FALSE(ostrel_shadows_active()) << "the frame's pass ended";
  // Without a skinned mesh there is no pass: nothing darkens.
  EXPECT_EQ(darkFloorPixels(false), 0);
  if (const char* dir = std::getenv("CORVANTA_SHOT_DIR")) {
    const int w = kW / kScale, h = kH / kScale;
    std::vector<std::vector<unsigned char>> rows(h);
    for (int y = 0; y < h; ++y) rows[y].assign(picture.begin() + y * w * 3, picture.begin() + (y + 1) * w * 3);
    testsupport::PngSpec spec;
    spec.width = w, spec.height = h, spec.colourType = PNG_COLOR_TYPE_RGB;
    std::string png;
    ASSERT_TRUE(testsupport::libpngWrite(spec, rows, &png));
    std::ofstream(std::string(dir) + "/runner_shadow.png", std::ios::binary) << png;
  }
}

TEST_F(Shadows, AMaximumTextureBelow4096GivesA2048Map) {
  port::gfx::setShadowMaxTextureForTest(4095);
  testsupport::StderrCapture err;
  darkFloorPixels(true);
  EXPECT_NE(err.stop().find("карта 2048²"), std::string::npos);
  EXPECT_EQ(port::gfx::shadowMapSize(), 2048);
}

TEST_F(Shadows, LightFrameFromStraightAboveAndFromASlantedSun) {
  // Sun straight overhead: the auxiliary up switches to x, and depth runs along −y.
  darkFloorPixels(true);
  const float* n = port::gfx::shadowToNdc();
  EXPECT_NEAR(n[8], 0, 1e-6f);
  EXPECT_NEAR(n[9], -1.0f / 60, 1e-6f) << "points nearer the sun get smaller depth";
  EXPECT_NEAR(std::fabs(n[0]) + std::fabs(n[1]) + std::fabs(n[2]), 1.0f / 14, 1e-5f);
  EXPECT_EQ(n[12] + n[13] + n[14], 0.0f);
  EXPECT_EQ(n[15], 1.0f);
  const float* m = port::gfx::shadowToMap();
  EXPECT_NEAR(m[3], n[3] * 0.5f + 0.5f, 1e-6f) << "the bias matrix";
  // A slanted sun: the rows stay a rotation scaled by 1/14, 1/14 and 1/60.
  port::gfx::setShadowSun([](float* l) {
    l[0] = 0.6f, l[1] = 0.8f, l[2] = 0;
    return true;
  });
  darkFloorPixels(true);
  port::gfx::setShadowSun(nullptr);
  auto row = [&](int r) {
    return std::sqrt(n[4 * r] * n[4 * r] + n[4 * r + 1] * n[4 * r + 1] + n[4 * r + 2] * n[4 * r + 2]);
  };
  EXPECT_NEAR(row(0), 1.0f / 14, 1e-5f);
  EXPECT_NEAR(row(1), 1.0f / 14, 1e-5f);
  EXPECT_NEAR(row(2), 1.0f / 60, 1e-5f);
  EXPECT_NEAR(n[8], -0.6f / 60, 1e-6f);
  // The centre across the light is snapped to whole texels of the 28-unit box.
  const float h = 28.0f / 4096;
  const float rest = std::fmod(std::fabs(n[3] * 14), h);
  EXPECT_LT(std::min(rest, h - rest), 1e-4f);
}

}  // namespace

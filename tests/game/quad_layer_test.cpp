// The quad layer from a synthetic quad table, drawn by the GL ES 2.0 Graphics into an offscreen
// framebuffer of Mesa and read back pixel by pixel: layers and their order, groups, scopes, anchors,
// a time-keyed animation, the fade, and ids the table lacks.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "support/gamewindow/CalibratedFrame.h"

#include "game/QuadManager.h"
#include "game/ReflectionMapShader.h"
#include "scene3d/EnhancementHooks.h"
#include "scene3d/Image2D.h"
#include "scene3d/ShaderSupport.h"
#include "scene3d/Transform.h"
#include "gfx/glstate/GLES.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/display/Display.h"
#include "runtime/display/Graphics.h"
#include "runtime/display/HostView.h"
#include "runtime/stream/ByteArrayStream.h"
#include "scene3d/ShaderSupport.h"
#include "support/gamecopy/EngineData.h"

namespace {

using Frame = testsupport::CalibratedFrame;

Frame& frame() {
  static Frame* f = [] {
    auto* f = new Frame;
    f->openGL();
    return f;
  }();
  return *f;
}

midp::InputStream* streamOf(std::string const& bytes) {
  midp::array<signed char> a(static_cast<int>(bytes.size()));
  for (size_t i = 0; i < bytes.size(); ++i) a[static_cast<int>(i)] = static_cast<signed char>(bytes[i]);
  return new midp::ByteArrayInputStream(a);
}

constexpr int RED = 0xFF0000, GREEN = 0x00FF00, BLUE = 0x0000FF, YELLOW = 0xFFFF00, BLACK = 0, WHITE = 0xFFFFFF;

gamecopy::QuadTableSpec table() {
  gamecopy::QuadTableSpec q;
  q.groups = {{100, 50, true}, {0, 0, false}};
  gamecopy::QuadMeshSpec red, green, hidden, blue, yellow;
  red.group = 0, red.x = 10, red.y = 10, red.w = 100, red.h = 60, red.argb = 0xFFFF0000;  // screen 110 … 210, 60 … 120
  green.layer = 4, green.x = 512, green.y = 384, green.w = 200, green.h = 100, green.argb = 0xFF00FF00;
  green.anchor = 0;  // centred: 412 … 612, 334 … 434
  hidden.group = 1, hidden.layer = 1, hidden.x = 700, hidden.y = 100, hidden.w = 50, hidden.h = 50;
  blue.layer = 2, blue.scope = 2, blue.x = 1000, blue.y = 700, blue.w = 80, blue.h = 80, blue.argb = 0xFF0000FF;
  blue.anchor = 4 | 32;  // right and bottom: 920 … 1000, 620 … 700
  yellow.layer = 0, yellow.x = 380, yellow.y = 350, yellow.w = 60, yellow.h = 60, yellow.argb = 0xFFFFFF00;
  q.meshes = {red, green, hidden, blue, yellow};
  // Animation 0 slides the red quad 300 pixels right over a second; 1 fades the yellow one out.
  q.anims = {{{0, 0, {{0, 10.0f}, {1000, 310.0f}}}}, {{4, 4, {{0, 1.0f}, {200, 0.0f}}}}};
  return q;
}

struct QuadLayer : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(frame().ctx) << frame().ctx.error;
    ASSERT_TRUE(frame().calibrated) << "calibration squares not found";
    midp::ReferenceCountedPointer<midp::InputStream> in(streamOf(gamecopy::quadTable(table())));
    ASSERT_TRUE(quads.loadData(in));
  }
  void draw(std::function<void(midp::Graphics*)> const& f) {
    frame().clear(0);
    f(frame().g());
    frame().read();
  }
  QuadManager quads;
};

TEST_F(QuadLayer, LayersGroupsAndAnchorsLandWhereTheTableSays) {
  draw([&](midp::Graphics* g) { quads.render(g); });
  Frame const& f = frame();
  struct Probe {
    int x, y, rgb;
    const char* what;
  } const probes[] = {
      {160, 90, RED, "red in its group's offset"},  {105, 90, BLACK, "left of the red quad"},
      {215, 90, BLACK, "right of it"},              {160, 125, BLACK, "below it"},
      {512, 384, GREEN, "green, centred"},          {420, 340, GREEN, "green over the yellow (layer 4 over 0)"},
      {480, 430, GREEN, "still green"},             {395, 360, YELLOW, "yellow outside the green"},
      {725, 125, BLACK, "hidden group"},            {960, 660, BLUE, "blue by its right bottom corner"},
      {1005, 660, BLACK, "right of the blue"},      {960, 705, BLACK, "below the blue"},
  };
  for (auto const& p : probes) EXPECT_EQ(f.at(p.x, p.y), p.rgb) << p.what << " at " << p.x << "," << p.y;
  EXPECT_EQ(quads.getMeshX(0), 110.0f);
  EXPECT_EQ(quads.getMeshRight(1), 612);
  EXPECT_EQ(quads.getMeshTop(3), 620);
  EXPECT_TRUE(quads.isPointWithinMesh(0, 150, 100));
  EXPECT_FALSE(quads.isPointWithinMesh(0, 90, 100));

  // One layer alone, then one scope alone.
  draw([&](midp::Graphics* g) { quads.render(g, 4); });
  EXPECT_EQ(f.at(160, 90), BLACK);
  EXPECT_EQ(f.at(512, 384), GREEN);
  draw([&](midp::Graphics* g) { quads.renderScope(g, 2); });
  EXPECT_EQ(f.at(960, 660), BLUE);
  EXPECT_EQ(f.at(512, 384), BLACK);
  EXPECT_EQ(f.at(160, 90), BLACK);

  // Moving the group moves its quad; the hidden group shows once made visible.
  quads.setGroupPosition(0, 300, 200);
  quads.setGroupVisible(1, true);
  quads.setGroupVisible(-1, false);
  draw([&](midp::Graphics* g) { quads.render(g); });
  EXPECT_EQ(f.at(160, 90), BLACK);
  EXPECT_EQ(f.at(360, 240), RED);
  EXPECT_EQ(f.at(725, 125), WHITE);

  // Bounds and colour set by anchor: 50 × 50 by its left top at (20, 30), made half transparent.
  quads.setMeshBounds(1, 20, 30, 50, 50, 1 | 8);
  quads.setMeshColor(1, 0x80FFFFFFu);
  draw([&](midp::Graphics* g) { quads.render(g); });
  const int grey = f.at(45, 55);
  EXPECT_NEAR((grey >> 16) & 255, 128, 3) << std::hex << grey;
  EXPECT_EQ(f.at(75, 55), BLACK);
  EXPECT_EQ(quads.getMeshWidth(1), 50);
  EXPECT_EQ(quads.getMeshBottom(1), 80);
}

// Keyed by time: halfway through the second the red quad is halfway along; the fade covers all.
TEST_F(QuadLayer, TimeKeyedAnimationsAndTheFade) {
  Frame const& f = frame();
  quads.playAnim(0, 0);
  quads.update(500);
  EXPECT_TRUE(quads.isAnimating(0));
  draw([&](midp::Graphics* g) { quads.render(g); });
  EXPECT_EQ(f.at(160, 90), BLACK) << "moved away";
  EXPECT_EQ(f.at(300, 90), RED) << "x 160 + 100 group offset: 260 … 360";
  EXPECT_EQ(f.at(365, 90), BLACK);
  quads.update(600);
  EXPECT_FALSE(quads.isAnimating(0));
  EXPECT_EQ(quads.getMeshX(0), 410.0f) << "stops at the last key";
  quads.playAnimReverse(0, 0);
  quads.update(250);
  EXPECT_EQ(quads.getMeshX(0), 335.0f);
  quads.setAnimTime(0, 100);
  EXPECT_EQ(quads.getMeshX(0), 140.0f) << "snapped";
  EXPECT_FALSE(quads.isAnimating(0));
  quads.setAnimFrame(0, 1);
  EXPECT_EQ(quads.getMeshX(0), 410.0f);
  quads.playAnimTo(0, 0);
  quads.update(2000);
  EXPECT_EQ(quads.getMeshX(0), 110.0f);
  EXPECT_EQ(quads.getAnimPlayer(0)->getCurrentKeyframe(), 0);
  quads.playAnim(0, AnimPlayerQuad::FLAG_LOOP);
  quads.update(1250);
  EXPECT_EQ(quads.getMeshX(0), 185.0f) << "looped a quarter into the second round";

  quads.playAnim(1, 0);
  quads.update(200);
  draw([&](midp::Graphics* g) { quads.render(g); });
  EXPECT_EQ(f.at(395, 360), BLACK) << "the yellow quad faded out";

  quads.setFadeColor(0xFFFFFF);
  quads.fadeOut(0);
  EXPECT_TRUE(quads.isFadeFinished());
  draw([&](midp::Graphics* g) { quads.render(g); });
  EXPECT_EQ(f.at(10, 10), WHITE);
  EXPECT_EQ(f.at(512, 384), WHITE) << "over layer 4 too";
  quads.fadeIn(100);
  quads.update(50);
  EXPECT_NEAR(quads.getFade(), 0.5f, 1e-5f);
}

// Keys a copy's table may place the whole int range apart still interpolate, without overflow.
TEST(QuadAnimation, KeysFarApartInterpolate) {
  struct Case {
    int from, to, at;
    float value;
  } const cases[] = {
      {INT_MIN, INT_MAX, 0, 0.5f},
      {INT_MIN, INT_MAX, INT_MAX - 1, 1.0f},
      {-2000000000, 2000000000, 1000000000, 0.75f},
      {0, INT_MAX, INT_MAX / 2, 0.5f},
  };
  for (Case const& c : cases) {
    AnimPlayerQuad player;
    player.setKeyframes({{c.from, 0.0f}, {c.to, 1.0f}});
    player.setAnimTime(c.at);
    EXPECT_NEAR(player.getValue(), c.value, 1e-6f) << c.from << " … " << c.to << " at " << c.at;
  }
}

// Ids the table lacks, −1 among them, change nothing and draw nothing; a bad table is said.
TEST_F(QuadLayer, UnknownIdsAndBadTables) {
  for (int id : {-1, 5, 1000}) {
    quads.setMeshVisible(id, false);
    quads.setMeshAlpha(id, 0.5f);
    quads.setMeshPosition(id, 1, 2, 9);
    quads.setMeshBounds(id, 1, 2, 3, 4, 9);
    quads.setMeshColor(id, 0xFF00FF00u);
    quads.setMeshRotation(id, 45);
    quads.setGroupPosition(id, 5, 5);
    quads.playAnim(id, 0);
    quads.playAnimTo(id, 1);
    quads.updateAnim(id, 16);
    quads.setAnimTime(id, 3);
    EXPECT_EQ(quads.getMesh(id), nullptr);
    EXPECT_EQ(quads.getMeshWidth(id), 0);
    EXPECT_FALSE(quads.isPointWithinMesh(id, 0, 0));
    EXPECT_FALSE(quads.isAnimating(id));
  }
  quads.playAnimTo(0, -1);
  quads.playAnimTo(0, 9);
  EXPECT_FALSE(quads.isAnimating(0));
  EXPECT_EQ(quads.getAnimPlayer(12 + 5), nullptr);
  EXPECT_NE(quads.getAnimPlayer(QuadManager::FADE_PLAYER), nullptr);

  struct Bad {
    std::string bytes;
    const char* log;
  };
  gamecopy::QuadTableSpec badGroup = table();
  badGroup.meshes[0].group = 9;
  gamecopy::QuadTableSpec badAnim = table();
  badAnim.anims[0][0].mesh = 40;
  const std::string whole = gamecopy::quadTable(table());
  const Bad bad[] = {{whole.substr(0, whole.size() - 2), "обрываются"},
                     {gamecopy::quadTable(badGroup), "вне таблиц"},
                     {gamecopy::quadTable(badAnim), "несуществующей"}};
  for (auto const& b : bad) {
    QuadManager q;
    midp::ReferenceCountedPointer<midp::InputStream> in(streamOf(b.bytes));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(q.loadData(in));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(b.log), std::string::npos) << log;
    EXPECT_EQ(q.getMeshCount(), 0);
    EXPECT_NE(q.getAnimPlayer(QuadManager::FADE_PLAYER), nullptr) << "the fade works without a table";
  }
}

// The reflection shader builds its own program on its key with its uniforms, and binds its image
// on unit 2.
TEST(Reflection, BuildsItsProgramAndBindsItsImage) {
  ASSERT_TRUE(frame().ctx) << frame().ctx.error;
  const std::string vs = ReflectionMapShader::generateVShader(), ps = ReflectionMapShader::generatePShader();
  for (const char* name : {"g_WorldScaled", "g_View", "g_CameraPos", "v_PixelToCamera"})
    EXPECT_NE(vs.find(name), std::string::npos) << name;
  for (const char* name : {"g_ReflectionSampler", "g_ReflectionShaderParameters", "v_PixelToCamera"})
    EXPECT_NE(ps.find(name), std::string::npos) << name;
  midp::ReferenceCountedPointer<m3g::Image2D> image(new m3g::Image2D());
  midp::array<signed char> pixels(4 * 4 * 4);
  for (int i = 0; i < pixels.length; ++i) pixels[i] = static_cast<signed char>(i * 7);
  image->set(m3g::kFormatRGBA, 4, 4);
  image->commit(pixels);
  midp::ReferenceCountedPointer<ReflectionMapShader> shader(new ReflectionMapShader(image));
  shader->setCameraPos(1, 2, 3);
  shader->setParameters(0.75f);
  m3g::Transform model;
  m3g::ShaderBinding* b = shader->bind(model);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->key, ReflectionMapShader::KEY);
  EXPECT_NE(b->program, 0);
  shader->setView(model);
  shader->setScaledWorld(model);
  static auto getError = testgl::driverFn<PFNGLGETERRORPROC>("glGetError");
  static auto getIntegerv = testgl::driverFn<PFNGLGETINTEGERVPROC>("glGetIntegerv");
  static auto activeTexture = testgl::driverFn<PFNGLACTIVETEXTUREPROC>("glActiveTexture");
  EXPECT_EQ(getError(), static_cast<GLenum>(GL_NO_ERROR));
  GLint current = 0;
  getIntegerv(GL_CURRENT_PROGRAM, &current);
  EXPECT_EQ(current, b->program);
  activeTexture(GL_TEXTURE2);
  GLint bound = 0;
  getIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  activeTexture(GL_TEXTURE0);
  EXPECT_NE(bound, 0) << "the reflection image on unit 2";
  EXPECT_EQ(shader->bind(model), b) << "built once";
  m3g::OpenGLES20ShaderSupport::getInstance()->notifyCacheInvalidation();
  // With runner shadows on, their pieces join the shader's own.
  m3g::ShadowHooks h;
  h.shadowsEnabled = [] { return true; };
  m3g::registerEnhancementHooks(h);
  EXPECT_NE(ReflectionMapShader::generateVShader().find(m3g::kShadowVertexHeader), std::string::npos);
  EXPECT_NE(ReflectionMapShader::generatePShader().find(m3g::kShadowPixelAfter), std::string::npos);
  m3g::registerEnhancementHooks(m3g::ShadowHooks{});
  EXPECT_EQ(ReflectionMapShader::generateVShader().find(m3g::kShadowVertexHeader), std::string::npos);
}

}  // namespace

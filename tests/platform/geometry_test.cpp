// Frame geometry (wide extra, render scale) and the game framebuffer on Mesa.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/geometry/Geometry.h"
#include "platform/window/GLTable.h"
#include "platform/window/Window.h"
#include "runtime/display/GLES20Engine.h"
#include "support/glwindow/GLWindow.h"

namespace pp = port::platform;

namespace {
pp::FrameInputs percent(int p) {
  pp::FrameInputs in;
  in.renderPercent = p;
  return in;
}
}  // namespace

TEST(GeometryTable, WideExtraAndRenderScaleFromScreenAndSettings) {
  pp::FrameInputs nearest = percent(50);
  nearest.nearest = true;
  pp::FrameInputs narrow = percent(100);
  narrow.widescreen = false;
  pp::FrameInputs original = percent(100);
  original.original = true;
  pp::FrameInputs fixed = percent(0);
  fixed.renderWidth = 1280;
  fixed.renderHeight = 720;
  pp::FrameInputs fixedLarge = percent(0);
  fixedLarge.renderWidth = 3840;
  fixedLarge.renderHeight = 2160;
  struct Case {
    const char* name;
    int w, h;
    pp::FrameInputs in;
    int extra;
    float scale;
    int pixelW, pixelH;
  };
  const Case cases[] = {
      {"1920x1080 at 100", 1920, 1080, percent(100), 170, 1.40625f, 1080, 1918},
      {"3440x1440 widest", 3440, 1440, percent(100), 384, 1.875f, 1440, 3360},
      {"4:3 screen", 1600, 1200, percent(100), 0, 1600.0f / 1024, 1200, 1600},
      {"portrait screen", 768, 1024, percent(100), 0, 0.75f, 576, 768},
      {"nearest keeps 1", 1920, 1080, nearest, 170, 1.0f, 768, 1364},
      {"25 percent hits lower limit", 1024, 768, percent(25), 0, 0.3125f, 240, 320},
      {"percent 0 is the frame's own units", 1920, 1080, percent(0), 170, 1.0f, 768, 1364},
      {"widescreen off", 1920, 1080, narrow, 0, 1.40625f, 1080, 1440},
      {"original", 3440, 1440, original, 0, 1.0f, 768, 1024},
      {"8K hits upper limit", 7680, 4320, percent(100), 170, 4.0f, 3072, 5456},
      {"fixed size below fit", 1920, 1080, fixed, 170, 0.9375f, 720, 1279},
      {"fixed size above fit is the fit", 1920, 1080, fixedLarge, 170, 1.40625f, 1080, 1918},
      {"no screen", 0, 0, percent(100), 0, 1.0f, 768, 1024},
      {"negative height", 1920, -1, percent(100), 0, 1.0f, 768, 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const pp::FrameGeometry g = pp::computeFrameGeometry(c.w, c.h, c.in);
    EXPECT_EQ(g.wideExtra, c.extra);
    EXPECT_FLOAT_EQ(g.renderScale, c.scale);
    pp::setFrameGeometry(g);
    EXPECT_EQ(pp::framebufferHeight(), 1024 + 2 * c.extra);
    EXPECT_EQ(pp::framebufferPixelWidth(), c.pixelW);
    EXPECT_EQ(pp::framebufferPixelHeight(), c.pixelH);
    EXPECT_EQ(ostrel_wide_extra(), c.extra);
    EXPECT_FLOAT_EQ(ostrel_render_scale(), c.scale);
  }
}

// Scales are exact fractions, so pixel sizes that are exact halves round up: 45 % of a frame
// 1210 units across (a 1210 by 768 screen) is 544.5 pixels, which a float scale of 0.45f made
// 544.49998 and rounded to 544.
TEST(GeometryTable, ExactHalvesOfComputedScalesRoundAway) {
  struct Case {
    int w, h, percent;
    int extra, pixelW, pixelH;
  } const cases[] = {
      {1210, 768, 45, 93, 346, 545},    // 345.6 and 544.5
      {1210, 768, 55, 93, 422, 666},    // 422.4 and 665.5
      {2420, 1536, 45, 93, 691, 1089},  // fit 2: 691.2 and 1089
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " at " << c.percent);
    pp::setFrameGeometry(pp::computeFrameGeometry(c.w, c.h, percent(c.percent)));
    EXPECT_EQ(pp::wideExtra(), c.extra);
    EXPECT_EQ(pp::framebufferPixelWidth(), c.pixelW);
    EXPECT_EQ(pp::framebufferPixelHeight(), c.pixelH);
  }
  pp::setFrameGeometry({0, 1.0f});
}

TEST(GeometryTable, PixelSizesRoundHalvesAwayFromZero) {
  pp::setFrameGeometry({0, 0.5f + 1.0f / 1536});  // 768 * s = 384.5
  EXPECT_EQ(pp::framebufferPixelWidth(), 385);
  pp::setFrameGeometry({0, 1.0f});
}

TEST(GeometryTable, FrameLineNamesFrameAndBuffer) {
  testing::internal::CaptureStderr();
  pp::setupFrameGeometry(1920, 1080, percent(100));
  EXPECT_EQ(
      testing::internal::GetCapturedStderr(),
      "ostrel: кадр 1364x768 (холст 1024×768 по центру, +170 с каждой стороны), буфер 1918x1080 пикселей\n");
  pp::FrameInputs original = percent(100);
  original.original = true;
  testing::internal::CaptureStderr();
  pp::setupFrameGeometry(1920, 1080, original);
  EXPECT_EQ(
      testing::internal::GetCapturedStderr(),
      "ostrel: графика: Original — кадр как на iPad\n"
      "ostrel: кадр 1024x768 (холст 1024×768 по центру, +0 с каждой стороны), буфер 1024x768 пикселей\n");
}

class GeometryFramebufferTest : public testgl::GameWindowTest {
 protected:
  void TearDown() override {
    pp::setFrameGeometry({0, 1.0f});
    GameWindowTest::TearDown();
  }
  // Colour of one pixel of the bound read framebuffer.
  static unsigned pixel(int x, int y) {
    unsigned char p[4] = {};
    pp::gl.glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return unsigned(p[0]) << 24 | unsigned(p[1]) << 16 | unsigned(p[2]) << 8 | p[3];
  }
};

TEST_F(GeometryFramebufferTest, PlainFramebufferHasTheFrameSizeAndViewport) {
  pp::setFrameGeometry({170, 0.5f});
  testing::internal::CaptureStderr();
  ASSERT_TRUE(pp::createFramebuffer(pp::FramebufferOptions{}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_NE(pp::plainFramebuffer(), 0u);
  EXPECT_EQ(pp::framebuffer(), pp::plainFramebuffer());
  EXPECT_EQ(pp::samples(), 0);
  GLint viewport[4] = {};
  pp::gl.glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[2], 384);
  EXPECT_EQ(viewport[3], 682);
  GLint bound = 0;
  pp::gl.glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  EXPECT_EQ(static_cast<unsigned>(bound), pp::plainFramebuffer());
}

TEST_F(GeometryFramebufferTest, BeginFrameBlackensTheBandsOnlyWithAWideExtra) {
  for (int extra : {0, 100}) {
    SCOPED_TRACE(extra);
    pp::setFrameGeometry({extra, 0.25f});
    ASSERT_TRUE(pp::createFramebuffer(pp::FramebufferOptions{}));
    pp::gl.glClearColor(1, 1, 1, 1);
    pp::gl.glClear(GL_COLOR_BUFFER_BIT);
    pp::beginFrame();
    pp::gl.glBindFramebuffer(GL_FRAMEBUFFER, pp::plainFramebuffer());
    EXPECT_EQ(pixel(1, 1), extra > 0 ? 0x000000ffu : 0xffffffffu);
  }
}

TEST_F(GeometryFramebufferTest, MultisamplingIsClampedToTheDriverAndResolves) {
  GLint maxSamples = 0;
  pp::gl.glGetIntegerv(0x8D57 /* GL_MAX_SAMPLES */, &maxSamples);
  ASSERT_GT(maxSamples, 1);
  pp::setFrameGeometry({0, 0.25f});
  testing::internal::CaptureStderr();
  ASSERT_TRUE(pp::createFramebuffer(pp::FramebufferOptions{64, false}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ostrel: сглаживание MSAA " + std::to_string(maxSamples) + "x\n");
  EXPECT_EQ(pp::samples(), maxSamples);
  EXPECT_NE(pp::framebuffer(), pp::plainFramebuffer());

  pp::gl.glBindFramebuffer(GL_FRAMEBUFFER, pp::framebuffer());
  pp::gl.glClearColor(1, 0, 0, 1);
  pp::gl.glClear(GL_COLOR_BUFFER_BIT);
  pp::resolveFramebuffer();
  GLint bound = 0;
  pp::gl.glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  EXPECT_EQ(static_cast<unsigned>(bound), pp::plainFramebuffer());
  EXPECT_EQ(pixel(3, 3), 0xff0000ffu);
}

TEST_F(GeometryFramebufferTest, OneSampleOrNoneLeavesMultisamplingOffSilently) {
  for (int wanted : {0, 1}) {
    pp::setFrameGeometry({0, 0.25f});
    testing::internal::CaptureStderr();
    ASSERT_TRUE(pp::createFramebuffer(pp::FramebufferOptions{wanted, true}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(pp::samples(), 0);
  }
}

TEST_F(GeometryFramebufferTest, IncompleteFramebufferIsReportedAndFails) {
  pp::setFrameGeometry({0, 0.0f});  // no pixels: the colour attachment is incomplete
  testing::internal::CaptureStderr();
  EXPECT_FALSE(pp::createFramebuffer(pp::FramebufferOptions{4, false}));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(log.rfind("ostrel: буфер кадра не собран: 0x8cd", 0) == 0) << log;
  EXPECT_EQ(log.find("MSAA"), std::string::npos) << log;
}

TEST_F(GeometryFramebufferTest, AnisotropyFollowsTheDriverMaximumAndTheSetting) {
  const char* ext = reinterpret_cast<const char*>(pp::gl.glGetString(GL_EXTENSIONS));
  const bool has = ext && std::string(ext).find("GL_EXT_texture_filter_anisotropic") != std::string::npos;
  GLfloat maxAniso = 0;
  if (has) pp::gl.glGetFloatv(0x84FF, &maxAniso);
  const int expect16 = has && maxAniso >= 2 ? std::min(16, static_cast<int>(maxAniso)) : 0;
  struct Case {
    int filter;
    bool original;
    int level;
  } cases[] = {{16, false, expect16}, {0, false, 0}, {16, true, 0}};
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(pp::anisotropyLevel(c.filter, c.original), c.level);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, c.level == 0 ? std::string("ostrel: фильтрация текстур: как на iPad\n")
                                : "ostrel: фильтрация текстур: " + std::to_string(c.level) + "x\n");
  }
}

namespace {
void msaaOnEs2() {
  setenv("MESA_GLES_VERSION_OVERRIDE", "2.0", 1);
  testgl::Window w = testgl::openGameWindow();
  if (w.version != 20) std::exit(3);
  pp::setFrameGeometry({0, 0.25f});
  const bool ok = pp::createFramebuffer(pp::FramebufferOptions{4, false});
  std::exit(ok && pp::samples() == 0 && pp::framebuffer() == pp::plainFramebuffer() ? 0 : 1);
}
}  // namespace

TEST(GeometryFramebufferDeathTest, MultisamplingNeedsEs3) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(msaaOnEs2(), testing::ExitedWithCode(0),
              "ostrel: сглаживание MSAA — нужен OpenGL ES 3\\.0, выключено\n");
}

#include "present_fixture.h"
#include "support/child/Start.h"

#include <cmath>
#include <fstream>

namespace present_test {
namespace {

using port::platform::PresentPath;

constexpr uint32_t kRed = 0xff0000ff, kGreen = 0x00ff00ff, kBlue = 0x0000ffff, kGrey = 0x808080ff;

TEST_F(PresentWindow, FrameIsTurnedToLandscapeAndLetterboxed) {
  ASSERT_TRUE(open(1024, 1024));
  port::platform::setPresentUpscale(port::platform::kUpscaleNearest);
  // First framebuffer column red, first row green, the rest grey.
  fill([](int x, int y) { return x == 0 ? kRed : (y == 0 ? kGreen : kGrey); });
  const Image img = presentShot();
  ASSERT_EQ(img.w, 1024);
  ASSERT_EQ(img.h, 1024);
  EXPECT_EQ(port::platform::lastPresentPath(), PresentPath::plain);
  // Black bands of 128 rows above and below a 1024 by 768 canvas.
  EXPECT_TRUE(isRGB(img.at(500, 0), 0, 0, 0));
  EXPECT_TRUE(isRGB(img.at(500, 127), 0, 0, 0));
  EXPECT_TRUE(isRGB(img.at(500, 1023 - 127), 0, 0, 0));
  // The canvas's bottom row is the framebuffer's first column; its right edge the first row.
  EXPECT_TRUE(isRGB(img.at(300, 128 + 767), 255, 0, 0));
  EXPECT_TRUE(isRGB(img.at(1023, 128 + 300), 0, 255, 0));
  EXPECT_TRUE(isRGB(img.at(300, 128 + 766), 128, 128, 128));
  EXPECT_TRUE(isRGB(img.at(1022, 128 + 300), 128, 128, 128));
  EXPECT_EQ(port::platform::presentCount(), 1u);
}

TEST_F(PresentWindow, NearestScalingGivesWholeBlocksAndCentresTheRest) {
  ASSERT_TRUE(open(2048, 1536));
  port::platform::setPresentUpscale(port::platform::kUpscaleNearest);
  fill([](int x, int y) { return ((x + y) & 1) ? kRed : kBlue; });
  Image img = presentShot();
  ASSERT_EQ(img.w, 2048);
  bool blocks = true;
  for (int y = 0; y < 1536 && blocks; y += 2)
    for (int x = 0; x < 2048 && blocks; x += 2) {
      const uint8_t* p = img.at(x, y);
      blocks = std::equal(p, p + 3, img.at(x + 1, y)) && std::equal(p, p + 3, img.at(x, y + 1)) &&
               std::equal(p, p + 3, img.at(x + 1, y + 1)) && !isRGB(p, 0, 0, 0);
      // Neighbouring blocks alternate like the texels.
      if (blocks && x + 2 < 2048) blocks = !std::equal(p, p + 3, img.at(x + 2, y));
    }
  EXPECT_TRUE(blocks);
}

TEST_F(PresentWindow, OneToOneNearestCentredWhenJustShortOfDouble) {
  ASSERT_TRUE(open(2047, 1535));
  port::platform::setPresentUpscale(port::platform::kUpscaleNearest);
  fill([](int, int) { return kGrey; });
  const Image img = presentShot();
  // 1024 by 768 at (511, 383), black around it.
  EXPECT_TRUE(isRGB(img.at(510, 400), 0, 0, 0));
  EXPECT_TRUE(isRGB(img.at(511, 400), 128, 128, 128));
  EXPECT_TRUE(isRGB(img.at(511 + 1023, 400), 128, 128, 128));
  EXPECT_TRUE(isRGB(img.at(511 + 1024, 400), 0, 0, 0));
  // Rows top first: the frame covers rows 384 to 1151.
  EXPECT_TRUE(isRGB(img.at(600, 383), 0, 0, 0));
  EXPECT_TRUE(isRGB(img.at(600, 384), 128, 128, 128));
  EXPECT_TRUE(isRGB(img.at(600, 1151), 128, 128, 128));
  EXPECT_TRUE(isRGB(img.at(600, 1152), 0, 0, 0));
}

TEST_F(PresentWindow, GameStateIsRestoredAfterPresenting) {
  ASSERT_TRUE(open(1024, 768));
  fill([](int, int) { return kGrey; });
  // The game's state as it may stand when its frame ends.
  GLuint tex[3];
  gl.glGenTextures(3, tex);
  for (int u = 0; u < 3; ++u) {
    gl.glActiveTexture(GL_TEXTURE0 + u);
    gl.glBindTexture(GL_TEXTURE_2D, tex[u]);
  }
  gl.glActiveTexture(GL_TEXTURE1);
  const GLuint prog =
      port::platform::link("attribute vec2 p; void main() { gl_Position = vec4(p, 0.0, 1.0); }",
                           "precision mediump float; void main() { gl_FragColor = vec4(1.0); }");
  ASSERT_NE(prog, 0u);
  gl.glUseProgram(prog);
  gl.glEnable(GL_BLEND);
  gl.glEnable(GL_SCISSOR_TEST);
  gl.glDisable(GL_DITHER);
  gl.glViewport(3, 4, 50, 60);
  gl.glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
  gl.glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
  const GLuint fb = port::platform::framebuffer();
  gl.glBindFramebuffer(GL_FRAMEBUFFER, fb);

  port::platform::present();

  GLint v = 0;
  gl.glGetIntegerv(GL_CURRENT_PROGRAM, &v);
  EXPECT_EQ(static_cast<GLuint>(v), prog);
  gl.glGetIntegerv(GL_FRAMEBUFFER_BINDING, &v);
  EXPECT_EQ(static_cast<GLuint>(v), fb);
  gl.glGetIntegerv(GL_ACTIVE_TEXTURE, &v);
  EXPECT_EQ(v, GL_TEXTURE1);
  for (int u = 0; u < 3; ++u) {
    gl.glActiveTexture(GL_TEXTURE0 + u);
    gl.glGetIntegerv(GL_TEXTURE_BINDING_2D, &v);
    EXPECT_EQ(static_cast<GLuint>(v), tex[u]) << "unit " << u;
  }
  EXPECT_TRUE(gl.glIsEnabled(GL_BLEND));
  EXPECT_TRUE(gl.glIsEnabled(GL_SCISSOR_TEST));
  EXPECT_FALSE(gl.glIsEnabled(GL_DITHER));
  EXPECT_FALSE(gl.glIsEnabled(GL_DEPTH_TEST));
  GLint vp[4];
  gl.glGetIntegerv(GL_VIEWPORT, vp);
  EXPECT_EQ(vp[0], 3);
  EXPECT_EQ(vp[3], 60);
  GLfloat cc[4];
  gl.glGetFloatv(GL_COLOR_CLEAR_VALUE, cc);
  EXPECT_FLOAT_EQ(cc[1], 0.5f);
  GLboolean mask[4];
  gl.glGetBooleanv(GL_COLOR_WRITEMASK, mask);
  EXPECT_TRUE(mask[0]);
  EXPECT_FALSE(mask[1]);
  EXPECT_FALSE(mask[3]);
  GLint on = 1;
  gl.glGetVertexAttribiv(port::platform::s_attrPos, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &on);
  EXPECT_EQ(on, 0);
}

TEST_F(PresentWindow, ScreenshotSizesForWindowAndFrame) {
  // 1920 by 1080 with the wide frame of 1364 by 768 at z = 1.40625.
  ASSERT_TRUE(open(1920, 1080, 170, 1.40625f));
  port::platform::setPresentUpscale(port::platform::kUpscaleLinear);
  fill([](int, int) { return kGrey; });
  const Image whole = presentShot(false, "whole.png");
  EXPECT_EQ(whole.w, 1920);
  EXPECT_EQ(whole.h, 1080);
  const Image frame = presentShot(true, "frame.png");
  EXPECT_EQ(frame.w, 1918);
  EXPECT_EQ(frame.h, 1080);
  // The ratio z / render scale is 1: plain path, no upscaling pass.
  EXPECT_EQ(port::platform::lastPresentPath(), PresentPath::plain);
  EXPECT_EQ(testsupport::runCommand(("pngcheck -q '" + dir_ + "/whole.png' >/dev/null").c_str()), 0);
  EXPECT_EQ(testsupport::runCommand(("pngcheck -q '" + dir_ + "/frame.png' >/dev/null").c_str()), 0);
}

TEST_F(PresentWindow, OnlyTheLaterOfTwoRequestsIsWritten) {
  ASSERT_TRUE(open(1024, 768));
  port::platform::requestScreenshot(dir_ + "/first.png");
  port::platform::requestScreenshot(dir_ + "/second.png");
  EXPECT_TRUE(port::platform::shotPending());
  port::platform::present();
  EXPECT_FALSE(port::platform::shotPending());
  EXPECT_FALSE(fs::exists(dir_ + "/first.png"));
  EXPECT_TRUE(fs::exists(dir_ + "/second.png"));
  // A shot whose time has not come waits for a later present.
  port::platform::requestScreenshotAt(dir_ + "/later.png", SDL_GetTicks() + 3600 * 1000);
  port::platform::present();
  EXPECT_TRUE(port::platform::shotPending());
  EXPECT_FALSE(fs::exists(dir_ + "/later.png"));
  // A name taken after it was chosen is kept; the new shot goes beside it.
  { std::ofstream(dir_ + "/taken.png") << "mine"; }
  port::platform::requestNewScreenshot(dir_ + "/taken.png");
  port::platform::present();
  EXPECT_EQ(fs::file_size(dir_ + "/taken.png"), 4u);
  EXPECT_EQ(load(dir_ + "/taken-2.png").w, 1024);
  port::platform::requestScreenshot(dir_ + "/no/such/folder/x.png");
  port::platform::present();
  EXPECT_FALSE(port::platform::shotPending());  // reported and dropped
}

// Counts what presentation creates through the shell's GL table.
int s_genTextures = 0, s_genFramebuffers = 0, s_deleted = 0;
decltype(port::platform::GLTable::glGenTextures) s_origGenTextures = nullptr;
decltype(port::platform::GLTable::glGenFramebuffers) s_origGenFramebuffers = nullptr;
decltype(port::platform::GLTable::glDeleteTextures) s_origDeleteTextures = nullptr;

TEST_F(PresentWindow, ResizingEveryFrameLeaksNoTexturesOrFramebuffers) {
  ASSERT_TRUE(open(1100, 800));
  port::platform::setPresentUpscale(port::platform::kUpscaleFsr);
  port::platform::present();  // makes the upscale target
  ASSERT_EQ(port::platform::lastPresentPath(), port::platform::PresentPath::fsr);
  s_origGenTextures = gl.glGenTextures;
  s_origGenFramebuffers = gl.glGenFramebuffers;
  s_origDeleteTextures = gl.glDeleteTextures;
  gl.glGenTextures = [](GLsizei n, GLuint* t) {
    s_genTextures += n;
    s_origGenTextures(n, t);
  };
  gl.glGenFramebuffers = [](GLsizei n, GLuint* f) {
    s_genFramebuffers += n;
    s_origGenFramebuffers(n, f);
  };
  gl.glDeleteTextures = [](GLsizei n, const GLuint* t) {
    s_deleted += n;
    s_origDeleteTextures(n, t);
  };
  for (int i = 0; i < 12; ++i) {
    SDL_SetWindowSize(port::platform::sdlWindow(), 1100 + 37 * i, 800 + 23 * i);
    int w = 0, h = 0;
    port::platform::drawableSize(&w, &h);
    ASSERT_EQ(w, 1100 + 37 * i);
    port::platform::present();
    EXPECT_EQ(port::platform::lastPresentPath(), port::platform::PresentPath::fsr);
  }
  gl.glGenTextures = s_origGenTextures;
  gl.glGenFramebuffers = s_origGenFramebuffers;
  gl.glDeleteTextures = s_origDeleteTextures;
  // Targets are re-specified in place when the size changes: no new names, nothing to delete.
  EXPECT_EQ(s_genTextures, 0);
  EXPECT_EQ(s_genFramebuffers, 0);
  EXPECT_EQ(s_deleted, 0);
}

}  // namespace
}  // namespace present_test

namespace present_test {
namespace {

TEST_F(PresentWindow, WindowPointsMapToTheCanvasAndBack) {
  // 1920 by 1080 with a wide extra of 170: canvas x 0 lies 240 window pixels in.
  ASSERT_TRUE(open(1920, 1080, 170, 1.0f));
  port::platform::setPresentUpscale(port::platform::kUpscaleLinear);
  int cx = -1, cy = -1;
  EXPECT_TRUE(port::platform::toScreen(960, 540, &cx, &cy));
  EXPECT_EQ(cx, 512);
  EXPECT_EQ(cy, 384);
  EXPECT_FALSE(port::platform::toScreen(5, 540, &cx, &cy));  // in the wide extra: clamped
  EXPECT_EQ(cx, 0);
  EXPECT_EQ(cy, 384);
  float fx = 0, fy = 0;
  port::platform::toFrame(5, 540, &fx, &fy);  // not clamped
  EXPECT_NEAR(fx, (5 - (1920 - 1364 * 1.40625f) / 2) / 1.40625f - 170, 1e-3);
  EXPECT_NEAR(fy, 384, 1e-3);
  // The pointer goes to the window pixel under the canvas pixel's centre (truncated), which
  // maps back to that canvas pixel or, at a fractional scale, its neighbour.
  const float z = 1.40625f, left = (1920 - 1364 * z) / 2;
  for (const auto& c : {std::pair{0, 0}, std::pair{1023, 767}, std::pair{300, 200}}) {
    port::platform::warpPointer(c.first, c.second);
    SDL_PumpEvents();
    int x = -1, y = -1;
    SDL_GetMouseState(&x, &y);
    EXPECT_EQ(x, static_cast<int>((c.first + 170 + 0.5f) * z + left));
    EXPECT_EQ(y, static_cast<int>((c.second + 0.5f) * z));
    EXPECT_TRUE(port::platform::toScreen(x, y, &cx, &cy)) << x << "," << y;
    EXPECT_NEAR(cx, c.first, 1);
    EXPECT_NEAR(cy, c.second, 1);
  }
}

}  // namespace
}  // namespace present_test

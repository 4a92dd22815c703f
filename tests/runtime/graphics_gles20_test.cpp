// The GL ES 2.0 back end of Graphics against a recording GL object (programs compiled by Mesa): the
// clip as a scissor with the quarter turn and the wide-screen extra, widened fills, line end points,
// arc fans, image regions with anchors and flips, colour uploads and the blend after an image.
#include "scene3d/DrawRecording.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/display/Display.h"
#include "runtime/display/GLES20Engine.h"
#include "runtime/display/Graphics.h"
#include "runtime/display/Image.h"
#include "scene3d/Graphics3D.h"
#include "scene3d/ShaderSupport.h"

namespace {
int g_extra = 0;
float g_scale = 1.0f;
}  // namespace

// The frame geometry the shell would register, set by each case.
const bool kGeometryRegistered = [] {
  midp::FrameGeometryHook hook;
  hook.wideExtra = [] { return g_extra; };
  hook.renderScale = [] { return g_scale; };
  midp::registerFrameGeometry(hook);
  return true;
}();

namespace {

using drawrec::only;
using drawrec::take;
using midp::ReferenceCountedPointer;
using Lines = std::vector<std::string>;

class Screen : public midp::Canvas {
 public:
  void paint(midp::Graphics*) override {}
};

struct Graphics2D : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(drawrec::world().ctx) << drawrec::world().ctx.error;
    m3g::Graphics3D::getInstance();  // links the engine that provides the stock programs
    // Built ahead: a new program's warm-up draw is not what these tables show.
    m3g::OpenGLES20ShaderSupport::getInstance()->getStockShader(4);
    m3g::OpenGLES20ShaderSupport::getInstance()->getStockShader(5);
    g_extra = 0;
    g_scale = 1.0f;
    display = drawrec::world().display;
    display->setOrientation(2);
    if (!screen) {
      screen = new Screen();
      midp::INCREF(screen);
    }
    display->setCurrent(screen);
    g = dynamic_cast<midp::GraphicsIPhoneGLES20*>(display->getGraphics());
    ASSERT_NE(g, nullptr);
    g->clearViewport();
    g->bind2D();
    take();
  }
  // Points of the last flat draw, as (x, y) pairs.
  std::vector<float> points() const { return drawrec::g_vertices; }

  midp::DisplayIPhone* display = nullptr;
  static inline Screen* screen = nullptr;
  midp::GraphicsIPhoneGLES20* g = nullptr;
};

TEST_F(Graphics2D, DeferredBindSetsUpOnFirstDraw) {
  EXPECT_TRUE(take().empty()) << "bind2D only marks";
  g->fillRect(0, 0, 1, 1);
  const Lines calls = take();
  EXPECT_EQ(only(calls, {"glViewport", "glEnable(", "glDisable(", "glDepthMask", "glBlendFunc"}),
            (Lines{"glViewport(0,0,768,1024)", "glDisable(2884)", "glDisable(2929)", "glDepthMask(0)",
                   "glBlendFunc(770,771)", "glEnable(3042)", "glDisable(32823)", "glEnable(3089)"}));
  EXPECT_EQ(only(calls, {"glScissor"}), (Lines{"glScissor(0,0,768,1024)"}));
  // The turn: canvas (x, y) lands on framebuffer (768 - y, 1024 + e - x), here in clip space.
  const float* m = g->wvp();  // column-major
  auto place = [&](float x, float y, float& cx, float& cy) {
    cx = m[0] * x + m[4] * y + m[12];
    cy = m[1] * x + m[5] * y + m[13];
  };
  float cx, cy;
  place(0, 0, cx, cy);
  EXPECT_NEAR((cx + 1) * 384, 768, 1e-3);
  EXPECT_NEAR((cy + 1) * 512, 1024, 1e-3);
  place(100, 50, cx, cy);
  EXPECT_NEAR((cx + 1) * 384, 718, 1e-3);
  EXPECT_NEAR((cy + 1) * 512, 924, 1e-3);
}

TEST_F(Graphics2D, ClipToScissor) {
  struct Case {
    int extra;
    float scale;
    int clip[4];
    std::string scissor;
    int stored[4];
  };
  const Case cases[] = {
      {0, 1.0f, {100, 50, 200, 100}, "glScissor(618,724,100,200)", {100, 50, 200, 100}},
      // The whole canvas widens by the extra at both ends and covers the whole framebuffer.
      {128, 1.0f, {0, 0, 1024, 768}, "glScissor(0,0,768,1280)", {-128, 0, 1280, 768}},
      {128, 1.0f, {0, 0, 1023, 768}, "glScissor(0,129,768,1023)", {0, 0, 1023, 768}},
      {0, 1.5f, {100, 50, 200, 100}, "glScissor(927,1086,150,300)", {100, 50, 200, 100}},
      // A negative size is an empty scissor, not its mirror image.
      {0, 1.0f, {100, 50, -40, -10}, "glScissor(718,924,0,0)", {100, 50, 0, 0}},
  };
  for (Case const& c : cases) {
    g_extra = c.extra;
    g_scale = c.scale;
    g->bind2D();
    g->fillRect(5, 5, 1, 1);  // the bind's own full clip first
    take();
    g->setClip(c.clip[0], c.clip[1], c.clip[2], c.clip[3]);
    EXPECT_EQ(only(take(), {"glScissor"}), Lines{c.scissor}) << c.clip[2] << " e=" << c.extra;
    EXPECT_EQ((std::vector<int>{g->getClipX(), g->getClipY(), g->getClipWidth(), g->getClipHeight()}),
              std::vector<int>(c.stored, c.stored + 4));
  }
  // clipRect past the clip: empty.
  g_extra = 0;
  g_scale = 1.0f;
  g->setClip(0, 0, 100, 100);
  take();
  g->clipRect(200, 200, 10, 10);
  const Lines s = only(take(), {"glScissor"});
  ASSERT_EQ(s.size(), 1u);
  EXPECT_NE(s[0].find(",0,0)"), std::string::npos) << s[0];
}

TEST_F(Graphics2D, FillsLinesAndTriangles) {
  g_extra = 128;
  g->fillRect(0, 0, 1024, 768);
  EXPECT_EQ(only(take(), {"glDrawArrays"}), (Lines{"glDrawArrays(5,0,4)"}));
  EXPECT_EQ(points(), (std::vector<float>{-127.625f, 0.375f, -127.625f, 768.375f, 1152.375f, 0.375f,
                                          1152.375f, 768.375f}));
  g->fillRect(0, 0, 1023, 768);
  EXPECT_EQ(points()[0], 0.375f) << "not the whole canvas: not widened";
  g->drawRect(1, 2, 3, 4);
  EXPECT_EQ(only(take(), {"glDrawArrays"}), (Lines{"glDrawArrays(5,0,4)", "glDrawArrays(2,0,4)"}));

  struct Line {
    int in[4];
    std::vector<float> out;
  };
  const Line lines[] = {
      {{10, 5, 2, 5}, {2, 6, 11, 6}},
      {{0, 0, 0, 10}, {0, 0, 1, 11}},
      {{0, 10, 5, 0}, {0, 11, 6, 0}},
  };
  for (Line const& l : lines) {
    g->drawLine(l.in[0], l.in[1], l.in[2], l.in[3]);
    EXPECT_EQ(only(take(), {"glDrawArrays"}), (Lines{"glDrawArrays(1,0,2)"}));
    EXPECT_EQ(points(), l.out) << l.in[0] << "," << l.in[1] << " " << l.in[2] << "," << l.in[3];
  }
  g->fillTriangle(1, 2, 3, 4, 5, 6);
  EXPECT_EQ(points(), (std::vector<float>{1, 2, 3, 4, 5, 6}));
}

TEST_F(Graphics2D, ArcFans) {
  struct Case {
    int start, arc, vertices;
  };
  for (Case c : {Case{0, 360, 47}, Case{10, 5, 7}, Case{30, -20, 4}, Case{0, 0, 2}}) {
    g->fillArc(100, 100, 50, 50, c.start, c.arc);
    EXPECT_EQ(only(take(), {"glDrawArrays"}), Lines{"glDrawArrays(6,0," + std::to_string(c.vertices) + ")"})
        << c.arc;
  }
  // arc -20: points at start, start - 8 and the end at start - 20, radius 25 around the corner.
  g->fillArc(100, 100, 50, 50, 30, -20);
  const std::vector<float> p = points();
  ASSERT_EQ(p.size(), 8u);
  EXPECT_EQ(p[0], 100.0f);
  for (auto [i, deg] : {std::pair{1, 30.0}, std::pair{2, 22.0}, std::pair{3, 10.0}}) {
    EXPECT_NEAR(p[2 * i], 100 + 25 * std::cos(deg * M_PI / 180), 1e-3) << deg;
    EXPECT_NEAR(p[2 * i + 1], 100 + 25 * std::sin(deg * M_PI / 180), 1e-3) << deg;
  }
  take();
  g->drawArc(0, 0, 30, 30, 0, 300);
  EXPECT_TRUE(only(take(), {"glDrawArrays"}).empty());
  g->drawArc(0, 0, 30, 30, 0, 360);
  EXPECT_EQ(only(take(), {"glDrawArrays"}).size(), 8u);
}

TEST_F(Graphics2D, RegionsAnchorsAndFlips) {
  ReferenceCountedPointer<midp::ImageIPhone> image(new midp::ImageIPhone(64, 64, 1));
  struct Case {
    int transform, anchor;
    std::vector<short> want;  // x, y, u, v per vertex in strip order
  };
  const Case cases[] = {
      {0, 9, {100, 200, 4, 8, 100, 220, 4, 28, 120, 200, 24, 8, 120, 220, 24, 28}},
      // Flipped left to right: positions swap, texels do not.
      {2, 9, {120, 200, 4, 8, 120, 220, 4, 28, 100, 200, 24, 8, 100, 220, 24, 28}},
      // Any other transform draws unturned.
      {5, 9, {100, 200, 4, 8, 100, 220, 4, 28, 120, 200, 24, 8, 120, 220, 24, 28}},
      // Centre anchors use the whole image's size: 32 left and 32 up, not 10.
      {0, 2 | 16, {68, 168, 4, 8, 68, 188, 4, 28, 88, 168, 24, 8, 88, 188, 24, 28}},
      {0, 4 | 32, {36, 136, 4, 8, 36, 156, 4, 28, 56, 136, 24, 8, 56, 156, 24, 28}},
  };
  for (Case const& c : cases) {
    g->drawRegion(image, 4, 8, 20, 20, c.transform, 100, 200, c.anchor);
    // The first use also uploads the image (with the driver's one-vertex flush draw).
    EXPECT_EQ(only(take(), {"glDrawArrays(5"}), (Lines{"glDrawArrays(5,0,4)"}));
    EXPECT_EQ(drawrec::g_shortVertices, c.want) << c.transform << " anchor " << c.anchor;
  }
  // A split view turned a quarter places the region through its matrix and offset.
  g->setViewport(10, 20, 1);
  g->drawRegion(image, 0, 0, 2, 3, 0, 1, 1, 9);
  EXPECT_EQ(drawrec::g_shortVertices,
            (std::vector<short>{9, 21, 0, 0, 6, 21, 0, 3, 9, 23, 2, 0, 6, 23, 2, 3}));
  g->clearViewport();
  take();
  g->drawRegion(nullptr, 0, 0, 2, 3, 0, 1, 1, 9);
  EXPECT_TRUE(only(take(), {"glDraw"}).empty());
}

TEST_F(Graphics2D, ColourUploadsAndTheBlendAfterAnImage) {
  auto* fresh = new midp::GraphicsIPhoneGLES20(display, &drawrec::world().view.gl);
  ReferenceCountedPointer<midp::GraphicsIPhoneGLES20> hold(fresh);
  EXPECT_EQ(std::vector<float>(fresh->colourF(), fresh->colourF() + 4), (std::vector<float>{0, 0, 0, 0}));
  EXPECT_EQ(static_cast<unsigned>(fresh->getColor()), 0xFFFFFFFFu);
  fresh->setColor(0x12345678);
  EXPECT_EQ(fresh->getRedComponent(), 0x34);
  EXPECT_EQ(fresh->getGreenComponent(), 0x56);
  EXPECT_EQ(fresh->getBlueComponent(), 0x78);
  EXPECT_EQ(fresh->getAlphaComponent(), 255);

  ReferenceCountedPointer<midp::ImageIPhone> image(new midp::ImageIPhone(8, 8, 1));
  g->fillRect(0, 0, 1, 1);
  take();
  g->setColor(255, 0, 0, 128);
  EXPECT_EQ(only(take(), {"glUniform4fv"}), (Lines{"glUniform4fv(1,1)"}));
  g->drawImage(image, 0, 0, 9);
  g->fillRect(0, 0, 4, 4);
  const Lines calls = only(take(), {"glBlendFunc", "glUseProgram", "glDrawArrays"});
  EXPECT_EQ(calls, (Lines{"glUseProgram(1)", "glBlendFunc(1,771)", "glDrawArrays(5,0,4)", "glUseProgram(1)",
                          "glDrawArrays(5,0,4)"}))
      << "the flat fill after an image keeps the premultiplied blend";

  midp::String* none = nullptr;
  g->drawString(none, 0, 0, 9, 0);
  EXPECT_TRUE(take().empty()) << "this back end draws no text";
}

}  // namespace

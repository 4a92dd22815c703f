// The fixed-function renderer and 2D back end on a real GL ES 1.1 context of Mesa: the textured,
// fogged, alpha-tested quad scene and a 2D overlay over it compared with reviewed pictures at
// quarter size, the filter table and the fixed-point clear colour. CORVANTA_UPDATE_GOLDEN=1 writes a new reference for review.
#include "support/glwindow/GLContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "gfx/glstate/GLES.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/display/Display.h"
#include "runtime/display/Graphics.h"
#include "runtime/display/HostView.h"
#include "scene3d/Appearance.h"
#include "scene3d/Background.h"
#include "scene3d/Camera.h"
#include "scene3d/CompositingMode.h"
#include "scene3d/Graphics3D.h"
#include "scene3d/Group.h"
#include "scene3d/Image2D.h"
#include "scene3d/IndexBuffer.h"
#include "scene3d/Mesh.h"
#include "scene3d/OpenGLES11Renderer.h"
#include "scene3d/RenderStateTypes.h"
#include "scene3d/Texture2D.h"
#include "scene3d/VertexArray.h"
#include "scene3d/VertexBuffer.h"
#include "support/png/PngReference.h"

namespace {
// The flavour the shared golden frame draws with.
struct GoldenGL {
  static constexpr int kMajor = 1, kMinor = 1, kContextMajor = 1, kContextMinor = 1;
  using Graphics = midp::GraphicsIPhoneGLES11;
  static midp::GLES* instance() { return midp::GLES::InstanceCachedGLES11(); }
};
}  // namespace

#include "support/render3d/GoldenFrame.h"

namespace {

TEST_F(Golden, TexturedFoggedAlphaTestedQuadOnGLES11) {
  const std::string version =
      reinterpret_cast<const char*>(testgl::driverFn<const GLubyte* (*)(GLenum)>("glGetString")(GL_VERSION));
  ASSERT_NE(version.find("ES-CM 1.1"), std::string::npos) << version;
  ReferenceCountedPointer<Camera> camera;
  auto world = makeWorld(camera);
  ReferenceCountedPointer<Appearance> look;
  world->addChild(fogQuad(look));
  drawWorld(world);
  Graphics3D::getInstance()->bindTarget(graphics());
  EXPECT_NE(dynamic_cast<OpenGLES11Renderer*>(Graphics3D::getInstance()->getRenderer()), nullptr);
  Graphics3D::getInstance()->releaseTarget();
  compareWithGolden("fog_quad_gles11", readQuarter("fog_quad_gles11"));
}

// The GL ES 1.1 back end of Graphics draws the same overlay as the 2.0 one over the 3D frame.
TEST_F(Golden, OverlayDrawnAfterTheThreeDFrameOnGLES11) {
  ReferenceCountedPointer<Camera> camera;
  auto world = makeWorld(camera);
  ReferenceCountedPointer<Appearance> look;
  world->addChild(fogQuad(look));
  drawWorld(world);
  midp::GraphicsIPhoneGLES11* g = graphics();
  g->setColor(0, 0, 0, 160);
  g->fillRect(20, 20, 360, 120);
  g->setColor(255, 230, 0);
  g->drawLine(20, 200, 600, 260);
  g->drawRect(40, 40, 100, 60);
  g->setColor(40, 200, 255, 200);
  g->fillArc(800, 560, 200, 200, 0, 270);
  g->fillTriangle(600, 700, 700, 600, 760, 740);
  compareWithGolden("overlay_gles11", readQuarter("overlay_gles11"));
}

TEST_F(Golden, FixedPointClearColour) {
  int c[4];
  fixedClearColour(static_cast<int>(0xFF808080u), c);
  EXPECT_EQ(std::vector<int>(c, c + 4), (std::vector<int>{32896, 32896, 32896, 65536}));
  fixedClearColour(0x00FF0001, c);
  EXPECT_EQ(std::vector<int>(c, c + 4), (std::vector<int>{65536, 0, 257, 0}));
  // Through the renderer on the context: the cleared pixel reads back as 0x80.
  Graphics3D* g3d = Graphics3D::getInstance();
  g3d->bindTarget(graphics());
  g3d->setViewport(0, 0, 1024, 768);
  ReferenceCountedPointer<Background> bg(new Background());
  bg->setColor(static_cast<int>(0xFF808080u));
  g3d->clear(bg);
  g3d->releaseTarget();
  unsigned char px[4];
  testgl::driverFn<PFNGLREADPIXELSPROC>("glReadPixels")(5, 5, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
  EXPECT_NEAR(px[0], 128, 1);
  EXPECT_NEAR(px[2], 128, 1);
}

TEST(FixedFunctionFilters, Table) {
  struct Case {
    int imageFilter, levelFilter, mag, min;
  };
  const Case cases[] = {
      {kFilterNearest, kFilterLinear, GL_NEAREST, GL_NEAREST_MIPMAP_LINEAR},
      {kFilterNearest, kFilterNearest, GL_NEAREST, GL_NEAREST_MIPMAP_NEAREST},
      {kFilterNearest, kFilterBaseLevel, GL_NEAREST, GL_NEAREST},
      {kFilterLinear, kFilterLinear, GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR},
      {kFilterLinear, kFilterNearest, GL_LINEAR, GL_LINEAR_MIPMAP_NEAREST},
      {kFilterLinear, kFilterBaseLevel, GL_LINEAR, GL_LINEAR},
      {208, kFilterLinear, GL_NEAREST, GL_NEAREST},
  };
  for (Case const& c : cases) {
    ReferenceCountedPointer<Texture2D> t(new Texture2D());
    t->setFiltering(c.levelFilter, c.imageFilter);
    int mag = 0, min = 0;
    textureFiltering(t, mag, min);
    EXPECT_EQ(mag, c.mag) << c.imageFilter << "/" << c.levelFilter;
    EXPECT_EQ(min, c.min) << c.imageFilter << "/" << c.levelFilter;
  }
}

}  // namespace

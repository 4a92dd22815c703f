// Whole frames drawn by Graphics3D, a renderer and a 2D back end on Mesa, 768 x 1024 like the
// game's framebuffer, for each GL ES flavour (2.0, and 1.1 on a real 1.1 context), compared at
// quarter size with reviewed reference pictures (with a tolerance for rasteriser differences);
// besides, the fixed-function filter table and fixed-point clear colour. CORVANTA_UPDATE_GOLDEN=1
// writes new references (and the full-size frames to the temporary folder) for review instead.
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
#include "scene3d/OpenGLES20Renderer.h"
#include "scene3d/RenderStateTypes.h"
#include "scene3d/SkinnedMesh.h"
#include "scene3d/Texture2D.h"
#include "scene3d/VertexArray.h"
#include "scene3d/VertexBuffer.h"
#include "support/png/PngReference.h"

#include "support/render3d/GoldenFrame.h"

namespace {

using Flavours = ::testing::Types<GLES20Golden, GLES11Golden>;
TYPED_TEST_SUITE(Golden, Flavours);

TYPED_TEST(Golden, TexturedFoggedAlphaTestedQuad) {
  ReferenceCountedPointer<Camera> camera;
  auto world = makeWorld(camera);
  ReferenceCountedPointer<Appearance> look;
  world->addChild(fogQuad(look));
  this->drawWorld(world);
  // The flavour's own renderer drew it.
  Graphics3D::getInstance()->bindTarget(this->graphics());
  EXPECT_NE(dynamic_cast<typename TypeParam::Renderer*>(Graphics3D::getInstance()->getRenderer()), nullptr);
  Graphics3D::getInstance()->releaseTarget();
  this->compareWithGolden("fog_quad");
}

// The 2D back end draws its overlay over the 3D frame.
TYPED_TEST(Golden, OverlayDrawnAfterTheThreeDFrame) {
  ReferenceCountedPointer<Camera> camera;
  auto world = makeWorld(camera);
  ReferenceCountedPointer<Appearance> look;
  world->addChild(fogQuad(look));
  this->drawWorld(world);
  auto* g = this->graphics();
  g->setColor(0, 0, 0, 160);
  g->fillRect(20, 20, 360, 120);
  g->setColor(255, 230, 0);
  g->drawLine(20, 200, 600, 260);
  g->drawRect(40, 40, 100, 60);
  g->setColor(40, 200, 255, 200);
  g->fillArc(800, 560, 200, 200, 0, 270);
  g->fillTriangle(600, 700, 700, 600, 760, 740);
  this->compareWithGolden("overlay");
}

// ---- GL ES 2.0 only

using GoldenGLES20 = Golden<GLES20Golden>;

TEST_F(GoldenGLES20, SkinnedBar) {
  ReferenceCountedPointer<Camera> camera;
  auto world = makeWorld(camera);
  // A bar along x of 9 sections; the right half follows a bone turned 40 degrees.
  const int sections = 9, columns = sections + 1;
  std::vector<float> pos;
  for (int i = 0; i < columns; ++i) {
    const float x = -2.5f + 5.0f * static_cast<float>(i) / sections;
    pos.insert(pos.end(), {x, -0.3f, 0, x, 0.3f, 0});
  }
  std::vector<int> idx;
  for (int i = 0; i < sections; ++i) {
    const int a = 2 * i;
    idx.insert(idx.end(), {a, a + 2, a + 1, a + 1, a + 2, a + 3});
  }
  ReferenceCountedPointer<VertexBuffer> vb(new VertexBuffer());
  vb->setPositions(floats(2 * columns, 3, pos), 1.0f, static_cast<float const*>(nullptr));
  vb->setDefaultColor(static_cast<int>(0xFFFF9020u));
  ReferenceCountedPointer<IndexBuffer> ib(new IndexBuffer(kPrimitiveTriangles, 2 * sections, ints(idx)));
  ReferenceCountedPointer<Appearance> look(new Appearance());
  ReferenceCountedPointer<PolygonMode> pm(new PolygonMode());
  pm->setCulling(PolygonMode::kCullNone);
  look->setPolygonMode(pm);
  ReferenceCountedPointer<SkinnedMesh> mesh(new SkinnedMesh());
  mesh->setVertexBuffer(vb);
  mesh->setAppearance(0, look);
  ReferenceCountedPointer<Group> skeleton(new Group());
  ReferenceCountedPointer<Group> left(new Group()), right(new Group());
  skeleton->addChild(left);
  left->addChild(right);
  right->setTranslation(0, 0, 0);
  mesh->setSkeleton(skeleton);
  mesh->addTransform(left, 1, 0, columns);         // left half
  mesh->addTransform(right, 1, columns, columns);  // right half
  right->setOrientation(40.0f, 0, 0, 1);
  mesh->setSubmeshCount(1);
  mesh->setIndexBuffer(0, ib);
  mesh->setAppearance(0, look);
  world->addChild(mesh);
  drawWorld(world);
  compareWithGolden("skinned_bar");
}

// Half-float arrays go to GL with a type the driver takes as two-byte elements.
TEST_F(GoldenGLES20, HalfFloatAttributeTypeIsAccepted) {
  while (glGetError() != GL_NO_ERROR) {}
  const uint16_t halves[6] = {};
  glVertexAttribPointer(0, 3, static_cast<GLenum>(vertexType(kComponentHalf, false)), GL_FALSE, 6, halves);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// ---- GL ES 1.1 only

using GoldenGLES11 = Golden<GLES11Golden>;

TEST_F(GoldenGLES11, TheContextIsAFixedFunctionOne) {
  const std::string version =
      reinterpret_cast<const char*>(testgl::driverFn<const GLubyte* (*)(GLenum)>("glGetString")(GL_VERSION));
  EXPECT_NE(version.find("ES-CM 1.1"), std::string::npos) << version;
}

TEST_F(GoldenGLES11, FixedPointClearColour) {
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

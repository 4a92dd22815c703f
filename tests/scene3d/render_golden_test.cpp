// Whole frames drawn by Graphics3D, the GL ES 2.0 renderer and the 2D back end on Mesa, 768 x 1024
// like the game's framebuffer, compared at quarter size with reviewed reference pictures (with a
// tolerance for rasteriser differences). CORVANTA_UPDATE_GOLDEN=1 writes new references (and the
// full-size frames to the temporary folder) for review instead.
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
#include "scene3d/OpenGLES20Renderer.h"
#include "scene3d/RenderStateTypes.h"
#include "scene3d/SkinnedMesh.h"
#include "scene3d/Texture2D.h"
#include "scene3d/VertexArray.h"
#include "scene3d/VertexBuffer.h"
#include "support/png/PngReference.h"

namespace {
// The flavour the shared golden frame draws with.
struct GoldenGL {
  static constexpr int kMajor = 2, kMinor = 0, kContextMajor = 3, kContextMinor = 0;
  using Graphics = midp::GraphicsIPhoneGLES20;
  static midp::GLES* instance() { return midp::GLES::InstanceCachedGLES20(); }
};
}  // namespace

#include "support/render3d/GoldenFrame.h"

namespace {

TEST_F(Golden, TexturedFoggedAlphaTestedQuad) {
  ReferenceCountedPointer<Camera> camera;
  auto world = makeWorld(camera);
  ReferenceCountedPointer<Appearance> look;
  auto quad = fogQuad(look);
  world->addChild(quad);
  drawWorld(world);
  compareWithGolden("fog_quad", readQuarter("fog_quad"));
}

TEST_F(Golden, SkinnedBar) {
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
  compareWithGolden("skinned_bar", readQuarter("skinned_bar"));
}

TEST_F(Golden, OverlayDrawnAfterTheThreeDFrame) {
  ReferenceCountedPointer<Camera> camera;
  auto world = makeWorld(camera);
  ReferenceCountedPointer<Appearance> look;
  world->addChild(fogQuad(look));
  drawWorld(world);
  midp::GraphicsIPhoneGLES20* g = graphics();
  g->setColor(0, 0, 0, 160);
  g->fillRect(20, 20, 360, 120);
  g->setColor(255, 230, 0);
  g->drawLine(20, 200, 600, 260);
  g->drawRect(40, 40, 100, 60);
  g->setColor(40, 200, 255, 200);
  g->fillArc(800, 560, 200, 200, 0, 270);
  g->fillTriangle(600, 700, 700, 600, 760, 740);
  compareWithGolden("overlay", readQuarter("overlay"));
}

// Half-float arrays go to GL with a type the driver takes as two-byte elements.
TEST_F(Golden, HalfFloatAttributeTypeIsAccepted) {
  while (glGetError() != GL_NO_ERROR) {}
  const uint16_t halves[6] = {};
  glVertexAttribPointer(0, 3, static_cast<GLenum>(vertexType(kComponentHalf, false)), GL_FALSE, 6, halves);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace

#pragma once
// Whole 768 x 1024 frames drawn through Graphics3D and a 2D back end into an offscreen framebuffer
// of Mesa, read back at quarter size and compared with reviewed reference pictures (with a
// tolerance for rasteriser differences); CORVANTA_UPDATE_GOLDEN=1 writes new references instead, and
// each full-size frame where the test keeps its screenshots (shotPath).
// The frame, its 2D back end and the fixture Golden<GL> are made per GL ES flavour: GLES20Golden
// and GLES11Golden below, each with the host view's version, the context to open, the 2D back end,
// the 3D renderer, the cached GL interface object and the suffix of its reference pictures. The
// including test defines CORVANTA_GOLDEN_DIR.
#include "support/files/Files.h"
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
#include "scene3d/Texture2D.h"
#include "scene3d/VertexArray.h"
#include "scene3d/VertexBuffer.h"
#include "support/png/PngReference.h"

namespace {

using namespace m3g;
using midp::ReferenceCountedPointer;

constexpr int kW = 768, kH = 1024, kScale = 4;

struct GLES20Golden {
  static constexpr int kMajor = 2, kMinor = 0, kContextMajor = 3, kContextMinor = 0;
  using Graphics = midp::GraphicsIPhoneGLES20;
  using Renderer = OpenGLES20Renderer;
  static midp::GLES* instance() { return midp::GLES::InstanceCachedGLES20(); }
  static std::string picture(std::string const& name) { return name; }
};

struct GLES11Golden {
  static constexpr int kMajor = 1, kMinor = 1, kContextMajor = 1, kContextMinor = 1;
  using Graphics = midp::GraphicsIPhoneGLES11;
  using Renderer = OpenGLES11Renderer;
  static midp::GLES* instance() { return midp::GLES::InstanceCachedGLES11(); }
  static std::string picture(std::string const& name) { return name + "_gles11"; }
};

class TestFog : public Fog {
 public:
  TestFog(float nearDistance, float farDistance, int colour) {
    m_mode = kLinear;
    m_near = nearDistance;
    m_far = farDistance;
    m_color = colour;
  }
  int getM3GUniqueClassID() const override { return 7; }
};

template <class GL>
class Host : public midp::HostView {
 public:
  int getGLESMajorVersion() override { return GL::kMajor; }
  int getGLESMinorVersion() override { return GL::kMinor; }
  midp::GLES* getGL() override { return gl; }
  void draw() override {}
  midp::GLES* gl = nullptr;
};

class Screen : public midp::Canvas {
 public:
  void paint(midp::Graphics*) override {}
};

template <class GL>
struct Frame {
  testgl::Context ctx;
  std::unique_ptr<midp::GLES> gl;
  Host<GL> host;
  midp::DisplayIPhone* display = nullptr;
  Screen* screen = nullptr;
  unsigned fbo = 0;
};

template <class GL>
Frame<GL>& frame() {
  static Frame<GL>* f = [] {
    auto* f = new Frame<GL>;
    if (!f->ctx.open(GL::kContextMajor, GL::kContextMinor)) return f;
    f->gl.reset(GL::instance());
    f->host.gl = f->gl.get();
    midp::OpenGLESManager::setGLES(f->gl.get());
    f->display = new midp::DisplayIPhone(768, 1024, &f->host);
    midp::INCREF(f->display);
    f->display->setOrientation(2);
    f->screen = new Screen();
    f->display->setCurrent(f->screen);
    unsigned rb[2];
    f->gl->glGenFramebuffers(1, &f->fbo);
    f->gl->glBindFramebuffer(GL_FRAMEBUFFER, static_cast<int>(f->fbo));
    f->gl->glGenRenderbuffers(2, rb);
    f->gl->glBindRenderbuffer(GL_RENDERBUFFER, static_cast<int>(rb[0]));
    f->gl->glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, kW, kH);
    f->gl->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                     static_cast<int>(rb[0]));
    f->gl->glBindRenderbuffer(GL_RENDERBUFFER, static_cast<int>(rb[1]));
    f->gl->glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24_OES, kW, kH);
    f->gl->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                                     static_cast<int>(rb[1]));
    return f;
  }();
  return *f;
}

template <class GL>
typename GL::Graphics* graphics() {
  return dynamic_cast<typename GL::Graphics*>(frame<GL>().display->getGraphics());
}

// The frame at quarter size (mean of 4 x 4 blocks), RGB, top row first.
std::vector<unsigned char> readQuarter(std::string const& name) {
  std::vector<unsigned char> full(static_cast<size_t>(kW) * kH * 4);
  static auto readPixels = testgl::driverFn<PFNGLREADPIXELSPROC>("glReadPixels");
  readPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, full.data());
  const int w = kW / kScale, h = kH / kScale;
  std::vector<unsigned char> q(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        int s = 0;
        for (int dy = 0; dy < kScale; ++dy)
          for (int dx = 0; dx < kScale; ++dx)
            s += full[(static_cast<size_t>(kH - 1 - (y * kScale + dy)) * kW + x * kScale + dx) * 4 + c];
        q[(static_cast<size_t>(y) * w + x) * 3 + c] = static_cast<unsigned char>(s / (kScale * kScale));
      }
  if (std::getenv("CORVANTA_UPDATE_GOLDEN")) {
    std::vector<std::vector<unsigned char>> rows(kH);
    for (int y = 0; y < kH; ++y)
      rows[y].assign(full.begin() + static_cast<long>(kH - 1 - y) * kW * 4,
                     full.begin() + static_cast<long>(kH - y) * kW * 4);
    testsupport::PngSpec spec;
    spec.width = kW, spec.height = kH;
    std::string png;
    testsupport::libpngWrite(spec, rows, &png);
    std::ofstream(testsupport::shotPath(name + "_full.png"), std::ios::binary) << png;
  }
  return q;
}

void compareWithGolden(std::string const& name, std::vector<unsigned char> const& got) {
  const int w = kW / kScale, h = kH / kScale;
  const std::string path = std::string(CORVANTA_GOLDEN_DIR) + "/" + name + ".png";
  if (std::getenv("CORVANTA_UPDATE_GOLDEN")) {
    std::vector<std::vector<unsigned char>> rows(h);
    for (int y = 0; y < h; ++y) rows[y].assign(got.begin() + y * w * 3, got.begin() + (y + 1) * w * 3);
    testsupport::PngSpec spec;
    spec.width = w, spec.height = h, spec.colourType = PNG_COLOR_TYPE_RGB, spec.compression = 9;
    std::string png;
    ASSERT_TRUE(testsupport::libpngWrite(spec, rows, &png));
    std::ofstream(path, std::ios::binary) << png;
    GTEST_SKIP() << "wrote " << path;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path;
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int gw = 0, gh = 0;
  std::vector<unsigned char> want;  // RGBA
  ASSERT_TRUE(testsupport::libpngDecode(reinterpret_cast<const unsigned char*>(data.data()), data.size(), &gw,
                                        &gh, &want));
  ASSERT_EQ(gw, w);
  ASSERT_EQ(gh, h);
  long total = 0, far = 0;
  for (int i = 0; i < w * h; ++i)
    for (int c = 0; c < 3; ++c) {
      const int d =
          std::abs(int(got[static_cast<size_t>(i) * 3 + c]) - int(want[static_cast<size_t>(i) * 4 + c]));
      total += d;
      if (d > 48) ++far;
    }
  EXPECT_LT(double(total) / (w * h * 3), 1.5) << name << ": mean difference";
  EXPECT_LT(far, w * h / 200) << name << ": values far off";
}

ReferenceCountedPointer<VertexArray> floats(int vertices, int components, std::vector<float> const& v) {
  ReferenceCountedPointer<VertexArray> a(new VertexArray(vertices, components, kComponentFloat));
  a->set(0, vertices, v.data());
  return a;
}

midp::array<int> ints(std::vector<int> const& v) {
  midp::array<int> a(static_cast<int>(v.size()));
  for (size_t i = 0; i < v.size(); ++i) a[static_cast<int>(i)] = v[i];
  return a;
}

// World with a perspective camera 6 units back and a dark blue background.
ReferenceCountedPointer<World> makeWorld(ReferenceCountedPointer<Camera>& camera) {
  ReferenceCountedPointer<World> world(new World());
  camera = new Camera();
  camera->setPerspective(50.0f, 1024.0f / 768.0f, 1.0f, 50.0f);
  camera->setTranslation(0, 0, 6);
  world->addChild(camera);
  world->setActiveCamera(camera);
  ReferenceCountedPointer<Background> bg(new Background());
  bg->setColor(static_cast<int>(0xFF203048u));
  world->setBackground(bg);
  return world;
}

template <class GL>
void drawWorld(World* world) {
  Graphics3D* g3d = Graphics3D::getInstance();
  g3d->bindTarget(graphics<GL>());
  g3d->setViewport(0, 0, 1024, 768);
  g3d->render(world);
  g3d->releaseTarget();
}

template <class GL>
struct Golden : ::testing::Test {
  void SetUp() override {
    Frame<GL>& f = frame<GL>();
    ASSERT_TRUE(f.ctx) << f.ctx.error;
    // One flavour's context at a time when both run in one process.
    SDL_GL_MakeCurrent(f.ctx.window, f.ctx.gl);
    midp::OpenGLESManager::setGLES(f.gl.get());
    f.gl->glBindFramebuffer(GL_FRAMEBUFFER, static_cast<int>(f.fbo));
    ::graphics<GL>()->bind2D();
  }
  typename GL::Graphics* graphics() { return ::graphics<GL>(); }
  void drawWorld(World* world) { ::drawWorld<GL>(world); }
  void compareWithGolden(std::string const& name) {
    const std::string picture = GL::picture(name);
    ::compareWithGolden(picture, readQuarter(picture));
  }
};

// A checkered quad leaning back into linear fog; the transparent squares are cut by the alpha test.
inline ReferenceCountedPointer<Mesh> fogQuad(ReferenceCountedPointer<Appearance>& look) {
  ReferenceCountedPointer<VertexBuffer> vb(new VertexBuffer());
  vb->setPositions(floats(4, 3, {-2, -2, 0, 2, -2, 0, -2, 2, 0, 2, 2, 0}), 1.0f,
                   static_cast<float const*>(nullptr));
  vb->setTexCoords(0, floats(4, 2, {0, 1, 1, 1, 0, 0, 1, 0}), 1.0f, static_cast<float const*>(nullptr));
  midp::array<signed char> pixels(8 * 8 * 4);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      signed char* p = &pixels[(y * 8 + x) * 4];
      const bool hole = ((x / 2) + (y / 2)) % 2 == 0 && x >= 2 && x < 6;
      const bool red = (x + y) % 2 == 0;
      p[0] = static_cast<signed char>(red ? 230 : 250);
      p[1] = static_cast<signed char>(red ? 40 : 250);
      p[2] = static_cast<signed char>(red ? 40 : 250);
      p[3] = static_cast<signed char>(hole ? 0 : 255);
    }
  ReferenceCountedPointer<Image2D> image(new Image2D());
  image->set(kFormatRGBA, 8, 8);
  image->commit(pixels);
  ReferenceCountedPointer<Texture2D> texture(new Texture2D(image));
  texture->setFiltering(kFilterBaseLevel, kFilterNearest);
  texture->setBlending(kFuncReplace);
  look = new Appearance();
  look->setTexture(0, texture);
  ReferenceCountedPointer<CompositingMode> cm(new CompositingMode());
  cm->setAlphaThreshold(0.5f);
  look->setCompositingMode(cm);
  ReferenceCountedPointer<PolygonMode> pm(new PolygonMode());
  pm->setCulling(PolygonMode::kCullNone);
  look->setPolygonMode(pm);
  ReferenceCountedPointer<TestFog> fog(new TestFog(4.0f, 10.0f, 0x9090A0));
  look->setFog(fog);
  ReferenceCountedPointer<IndexBuffer> ib(new IndexBuffer(kPrimitiveTriangles, 2, ints({0, 1, 2, 2, 1, 3})));
  ReferenceCountedPointer<Mesh> mesh(new Mesh(vb, ib, look));
  mesh->setOrientation(-65.0f, 1, 0, 0);
  return mesh;
}

}  // namespace

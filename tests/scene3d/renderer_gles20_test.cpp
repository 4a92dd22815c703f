// The GL ES 2.0 renderer against a recording GL object on a real Mesa context (which compiles the
// generated programs): viewport flip, blending, culling, depth offset, fog and colour uniforms,
// state skipped by identity, texture filters, index draws and CPU skinning.
#include "scene3d/DrawRecording.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "runtime/core/Nio.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "scene3d/Appearance.h"
#include "scene3d/Background.h"
#include "scene3d/CompositingMode.h"
#include "scene3d/Image2D.h"
#include "scene3d/IndexBuffer.h"
#include "scene3d/OpenGLES20Renderer.h"
#include "scene3d/RenderStateTypes.h"
#include "scene3d/Texture2D.h"
#include "scene3d/VertexArray.h"
#include "scene3d/VertexBuffer.h"

namespace {

using namespace m3g;
using drawrec::only;
using drawrec::take;
using midp::ReferenceCountedPointer;
using Lines = std::vector<std::string>;

class TestFog : public Fog {
 public:
  TestFog(int mode, float nearDistance, float farDistance, float density, int colour) {
    m_mode = mode;
    m_near = nearDistance;
    m_far = farDistance;
    m_density = density;
    m_color = colour;
  }
  int getM3GUniqueClassID() const override { return 7; }
};

midp::array<int> ints(std::vector<int> const& v) {
  midp::array<int> a(static_cast<int>(v.size()));
  for (size_t i = 0; i < v.size(); ++i) a[static_cast<int>(i)] = v[i];
  return a;
}

ReferenceCountedPointer<VertexBuffer> quadBuffer(bool texCoords = false) {
  ReferenceCountedPointer<VertexArray> p(new VertexArray(4, 3, kComponentFloat));
  const float v[12] = {-1, -1, 0, 1, -1, 0, -1, 1, 0, 1, 1, 0};
  p->set(0, 4, v);
  ReferenceCountedPointer<VertexBuffer> vb(new VertexBuffer());
  vb->setPositions(p, 1.0f, static_cast<float const*>(nullptr));
  if (texCoords) {
    ReferenceCountedPointer<VertexArray> t(new VertexArray(4, 2, kComponentFloat));
    const float uv[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    t->set(0, 4, uv);
    vb->setTexCoords(0, t, 1.0f, static_cast<float const*>(nullptr));
  }
  return vb;
}

struct RendererTest : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(drawrec::world().ctx) << drawrec::world().ctx.error;
    renderer = new OpenGLES20Renderer(4, &drawrec::world().view.gl);
    renderer->bind(768, 1024);
    Transform identity;
    renderer->setProjectionAndViewTransform(&identity, &identity);
    vb = quadBuffer();
    ib = new IndexBuffer(kPrimitiveTriangles, 2, 0);
    // Build the untextured program first: a new program's warm-up draw is not what these tables show.
    ReferenceCountedPointer<Appearance> warm(new Appearance());
    draw(warm);
    renderer->bind(768, 1024);
    renderer->setProjectionAndViewTransform(&identity, &identity);
    take();
  }
  void draw(AppearanceBase* a, float alpha = 1.0f, VertexBuffer* buffer = nullptr,
            IndexBuffer* indices = nullptr) {
    Transform identity;
    renderer->pushModelTransform(&identity);
    renderer->render(buffer ? buffer : vb.operator->(), indices ? indices : ib.operator->(), a, alpha);
    renderer->popModelTransform();
  }
  ReferenceCountedPointer<OpenGLES20Renderer> renderer;
  ReferenceCountedPointer<VertexBuffer> vb;
  ReferenceCountedPointer<IndexBuffer> ib;
};

TEST_F(RendererTest, ViewportFlipsToBottomLeft) {
  renderer->setViewport(10, 20, 100, 50);
  EXPECT_EQ(take(), (Lines{"glViewport(10,954,100,50)"}));
}

TEST_F(RendererTest, BlendingTable) {
  struct Case {
    int blending;
    Lines calls;
  };
  const Case cases[] = {
      {64, {"glBlendFunc(770,771)", "glEnable(3042)"}},
      {65, {"glBlendFunc(770,1)", "glEnable(3042)"}},
      {66, {"glBlendFunc(774,0)", "glEnable(3042)"}},
      {67, {"glBlendFunc(774,768)", "glEnable(3042)"}},
      {68, {"glDisable(3042)"}},
      {69, {"glBlendFunc(1,1)", "glEnable(3042)"}},
      {70, {"glDisable(3042)"}},
      {71, {"glBlendFunc(1,771)", "glEnable(3042)"}},
      {72, {"glDisable(3042)"}},
  };
  for (Case const& c : cases) {
    ReferenceCountedPointer<Appearance> a(new Appearance());
    ReferenceCountedPointer<CompositingMode> cm(new CompositingMode());
    cm->setBlending(c.blending);
    a->setCompositingMode(cm);
    draw(a);
    EXPECT_EQ(only(take(), {"glBlendFunc", "glEnable(3042)", "glDisable(3042)"}), c.calls) << c.blending;
  }
}

TEST_F(RendererTest, CullingWindingAndDepthOffset) {
  struct Case {
    int culling, winding;
    Lines calls;
  };
  const Case cases[] = {
      {160, 168, {"glEnable(2884)", "glCullFace(1029)", "glFrontFace(2305)"}},
      {161, 169, {"glEnable(2884)", "glCullFace(1028)", "glFrontFace(2304)"}},
      {162, 168, {"glDisable(2884)", "glFrontFace(2305)"}},
  };
  for (Case const& c : cases) {
    ReferenceCountedPointer<Appearance> a(new Appearance());
    ReferenceCountedPointer<PolygonMode> pm(new PolygonMode());
    pm->setCulling(c.culling);
    pm->setWinding(c.winding);
    a->setPolygonMode(pm);
    draw(a);
    EXPECT_EQ(only(take(), {"glEnable(2884)", "glDisable(2884)", "glCullFace", "glFrontFace"}), c.calls)
        << c.culling;
  }
  // No polygon mode: back faces culled, counter-clockwise front; no compositing mode: the defaults.
  renderer->bind(768, 1024);
  take();
  ReferenceCountedPointer<Appearance> bare(new Appearance());
  draw(bare);
  EXPECT_EQ(
      only(take(), {"glEnable(", "glDisable(", "glCullFace", "glFrontFace", "glDepthMask", "glColorMask"}),
      (Lines{"glDisable(32823)", "glEnable(2929)", "glDepthMask(1)", "glColorMask(1,1,1,1)",
             "glDisable(3042)", "glEnable(2884)", "glCullFace(1029)", "glFrontFace(2305)"}));

  for (auto [factor, units, want] :
       {std::tuple{0.0f, 0.0f, Lines{"glDisable(32823)"}},
        std::tuple{0.0f, -1.0f, Lines{"glPolygonOffset(0,-1)", "glEnable(32823)"}}}) {
    ReferenceCountedPointer<Appearance> a(new Appearance());
    ReferenceCountedPointer<CompositingMode> cm(new CompositingMode());
    cm->setDepthOffset(factor, units);
    a->setCompositingMode(cm);
    draw(a);
    EXPECT_EQ(only(take(), {"glPolygonOffset", "glEnable(32823)", "glDisable(32823)"}), want) << units;
  }
}

TEST_F(RendererTest, StateSkippedByIdentityButFogAndThresholdUploadedAgain) {
  ReferenceCountedPointer<CompositingMode> cm(new CompositingMode());
  cm->setBlending(64);
  cm->setAlphaThreshold(0.5f);
  ReferenceCountedPointer<TestFog> fog(new TestFog(Fog::kLinear, 2.0f, 30.0f, 1.0f, 0x336699));
  ReferenceCountedPointer<Appearance> a(new Appearance()), b(new Appearance());
  for (Appearance* x : {a.operator->(), b.operator->()}) {
    x->setCompositingMode(cm);
    x->setFog(fog);
  }
  const std::vector<std::string> state = {"glBlendFunc", "glEnable(3042)", "glDepthMask", "glColorMask",
                                          "glUniform1f", "glUniform2f",    "glUniform3f"};
  draw(a);
  const Lines first = only(take(), state);
  EXPECT_EQ(first,
            (Lines{"glUniform1f(1,0.5)", "glColorMask(1,1,1,1)", "glDepthMask(1)", "glBlendFunc(770,771)",
                   "glEnable(3042)", "glUniform2f(1,2,30)", "glUniform3f(1,0.2,0.4,0.6)"}));
  draw(a);
  EXPECT_EQ(only(take(), state), Lines{}) << "the same appearance is applied once";
  draw(b);
  EXPECT_EQ(only(take(), state),
            (Lines{"glUniform1f(1,0.5)", "glUniform2f(1,2,30)", "glUniform3f(1,0.2,0.4,0.6)"}))
      << "a shared compositing mode is not applied again; fog and threshold are";

  ReferenceCountedPointer<TestFog> dense(new TestFog(Fog::kExponential, 0, 1, 0.25f, 0xFF0000));
  ReferenceCountedPointer<Appearance> c(new Appearance());
  c->setFog(dense);
  draw(c);
  EXPECT_EQ(only(take(), {"glUniform1f", "glUniform2f", "glUniform3f"}),
            (Lines{"glUniform1f(1,0.25)", "glUniform3f(1,1,0,0)"}));
}

TEST_F(RendererTest, DefaultColourWithAlphaFactor) {
  vb->setDefaultColor(static_cast<int>(0x80FF0000u));
  ReferenceCountedPointer<Appearance> a(new Appearance());
  draw(a, 0.5f);
  const Lines calls = only(take(), {"glUniform4f"});
  ASSERT_EQ(calls.size(), 1u);
  const float* v = drawrec::world().view.gl.lastVector;
  EXPECT_FLOAT_EQ(v[0], 1.0f);
  EXPECT_FLOAT_EQ(v[1], 0.0f);
  EXPECT_FLOAT_EQ(v[3], 128.0f * 0.5f / 255.0f);
}

TEST_F(RendererTest, IndexDraws) {
  ReferenceCountedPointer<Appearance> a(new Appearance());
  ReferenceCountedPointer<IndexBuffer> lines(
      new IndexBuffer(kPrimitiveLines, 5, ints({0, 1, 1, 2, 2, 3, 3, 0, 0, 2})));
  ReferenceCountedPointer<IndexBuffer> triangles(new IndexBuffer(kPrimitiveTriangles, 4, 6));
  draw(a, 1.0f, nullptr, lines);
  draw(a, 1.0f, nullptr, triangles);
  EXPECT_EQ(only(take(), {"glDraw"}), (Lines{"glDrawElements(1,10,5123)", "glDrawArrays(4,6,12)"}));
}

TEST_F(RendererTest, TextureFiltersAndWrapping) {
  struct Case {
    int imageFilter, levelFilter, wrap;
    int mag, min, glWrap;
  };
  const Case cases[] = {
      {kFilterNearest, kFilterBaseLevel, kWrapClamp, GL_NEAREST, GL_LINEAR, GL_CLAMP_TO_EDGE},
      {kFilterLinear, kFilterLinear, kWrapRepeat, GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR, GL_REPEAT},
      {kFilterNearest, kFilterNearest, kWrapRepeat, GL_NEAREST, GL_LINEAR_MIPMAP_NEAREST, GL_REPEAT},
  };
  auto textured = quadBuffer(true);
  for (Case const& c : cases) {
    ReferenceCountedPointer<Image2D> image(new Image2D());
    image->set(kFormatRGBA, 2, 2);
    image->commit(midp::array<signed char>(16));
    ReferenceCountedPointer<Texture2D> texture(new Texture2D(image));
    texture->setFiltering(c.levelFilter, c.imageFilter);
    texture->setWrapping(c.wrap, c.wrap);
    ReferenceCountedPointer<Appearance> a(new Appearance());
    a->setTexture(0, texture);
    draw(a, 1.0f, textured);
    const Lines calls = take();
    auto has = [&](int pname, int value) {
      const std::string s =
          "glTexParameteri(3553," + std::to_string(pname) + "," + std::to_string(value) + ")";
      return std::find(calls.begin(), calls.end(), s) != calls.end();
    };
    EXPECT_TRUE(has(GL_TEXTURE_MAG_FILTER, c.mag)) << c.imageFilter << "/" << c.levelFilter;
    EXPECT_TRUE(has(GL_TEXTURE_MIN_FILTER, c.min)) << c.imageFilter << "/" << c.levelFilter;
    EXPECT_TRUE(has(GL_TEXTURE_WRAP_S, c.glWrap));
  }
}

TEST_F(RendererTest, ClearWithAndWithoutBackground) {
  renderer->clear(nullptr);
  EXPECT_EQ(take(), (Lines{"glClearColor(0,0,0,1)", "glDepthMask(1)", "glClear(16640)"}));
  ReferenceCountedPointer<Background> bg(new Background());
  bg->setColor(static_cast<int>(0xFF336699u));
  bg->setDepthClearEnable(false);
  renderer->clear(bg);
  EXPECT_EQ(take(), (Lines{"glClearColor(0.2,0.4,0.6,1)", "glClear(16384)"}));
  bg->setColorClearEnable(false);
  renderer->clear(bg);
  EXPECT_EQ(take(), Lines{});
}

// ---- CPU skinning

TEST(SoftwareSkin, ShortWeightsZeroTerminationAndBufferGrowth) {
  // Two vertices, two bones: bone 0 moves by +10 x, bone 1 by +100 y.
  ReferenceCountedPointer<VertexArray> positions(new VertexArray(2, 3, kComponentShort));
  const short p[6] = {1, 2, 3, 4, 5, 6};
  positions->set(0, 2, p);
  ReferenceCountedPointer<VertexArray> indices(new VertexArray(2, 2, kComponentByte));
  const signed char idx[4] = {0, 1, 1, 0};
  indices->set(0, 2, idx);
  ReferenceCountedPointer<VertexArray> weights(new VertexArray(2, 2, kComponentShort));
  // Vertex 0: 1.0 and ~0.5 ; vertex 1: 0 first, so the second weight is ignored.
  const short w[4] = {static_cast<short>(65535), static_cast<short>(32768), 0, static_cast<short>(65535)};
  weights->set(0, 2, w);
  Transform t0, t1;
  t0.postTranslate(10, 0, 0);
  t1.postTranslate(0, 100, 0);
  midp::array<Transform*> bones(2);
  bones[0] = &t0;
  bones[1] = &t1;
  const float scaleBias[4] = {2.0f, 0.5f, 0, 0};
  nio::FloatBuffer* buffer = allocateSkinBuffer(4);
  softwareSkin(buffer, positions, indices, weights, bones, scaleBias, true);
  const float* out = buffer->lockBuffer();
  const float half = 32768.0f / 65535.0f;
  // Vertex 0: (2.5, 4, 6) -> bone 0 x1.0 + bone 1 x0.5.
  EXPECT_FLOAT_EQ(out[0], 12.5f + 2.5f * half);
  EXPECT_FLOAT_EQ(out[1], 4.0f + 104.0f * half);
  EXPECT_FLOAT_EQ(out[3], 0.0f) << "a zero first weight ends the list";
  buffer->unlock();
  EXPECT_GE(buffer->capacity(), 6);

  // Growth: 2000 three-component vertices need 6000 floats; a smaller mesh keeps the buffer.
  ReferenceCountedPointer<VertexArray> big(new VertexArray(2000, 3, kComponentFloat));
  ReferenceCountedPointer<VertexArray> bigIdx(new VertexArray(2000, 4, kComponentByte));
  ReferenceCountedPointer<VertexArray> bigW(new VertexArray(2000, 4, kComponentFloat));
  const float ident[4] = {1, 0, 0, 0};
  softwareSkin(buffer, big, bigIdx, bigW, bones, ident, true);
  EXPECT_EQ(buffer->capacity(), 6000);
  nio::FloatBuffer* kept = buffer;
  softwareSkin(buffer, positions, indices, weights, bones, scaleBias, true);
  EXPECT_EQ(buffer, kept);
  midp::DECREF(buffer);
}

TEST_F(RendererTest, SkinnedDrawsPointAtTheSkinBufferOrTheStoredPositions) {
  ReferenceCountedPointer<VertexArray> indices(new VertexArray(4, 4, kComponentByte));
  const signed char zeros[16] = {};
  indices->set(0, 4, zeros);
  ReferenceCountedPointer<VertexArray> weights(new VertexArray(4, 4, kComponentFloat));
  const float w[16] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  weights->set(0, 4, w);
  Transform move;
  move.postTranslate(0, 5, 0);
  midp::array<Transform*> bones(1);
  bones[0] = &move;
  ReferenceCountedPointer<Appearance> a(new Appearance());
  Transform identity;
  renderer->pushModelTransform(&identity);
  renderer->render(vb, indices, weights, bones, ib, a, 1.0f);
  renderer->popModelTransform();
  EXPECT_EQ(only(take(), {"glVertexAttribPointer(0"}), (Lines{"glVertexAttribPointer(0,3,5126,0,0)"}));
  const auto* skinned = static_cast<const float*>(drawrec::g_attribPointer[0]);
  ASSERT_NE(skinned, nullptr);
  EXPECT_FLOAT_EQ(skinned[1], -1.0f + 5.0f) << "vertex 0 moved by the bone";

  // An empty bone array draws the stored positions, with no scale or bias.
  midp::array<Transform*> none(0);
  renderer->pushModelTransform(&identity);
  renderer->render(vb, indices, weights, none, ib, a, 1.0f);
  renderer->popModelTransform();
  float sb[4];
  EXPECT_EQ(drawrec::g_attribPointer[0], vb->getPositions(sb)->getData());
}

TEST(VertexTypes, HalfFloatsAreNotPassedAsFloats) {
  EXPECT_EQ(vertexType(kComponentByte, false), GL_BYTE);
  EXPECT_EQ(vertexType(kComponentByte, true), GL_UNSIGNED_BYTE);
  EXPECT_EQ(vertexType(kComponentShort, true), GL_UNSIGNED_SHORT);
  EXPECT_EQ(vertexType(kComponentFixed, false), GL_FIXED);
  EXPECT_EQ(vertexType(kComponentFloat, false), GL_FLOAT);
  EXPECT_EQ(vertexType(kComponentHalf, false), GL_HALF_FLOAT_OES);
}

}  // namespace

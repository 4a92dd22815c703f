// The post-processing chain on Mesa: what its first pass makes for each set of effects, its
// failures, the GL state it leaves, and a picture of each effect over a small synthetic world.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "gfx/png/Png.h"
#include "platform/geometry/Geometry.h"
#include "platform/post/PostChain.h"
#include "platform/post/PostSettings.h"
#include "platform/post/PostShaders.h"
#include "platform/settings/Settings.h"
#include "platform/post/Sun.h"
#include "post_fixture.h"
#include "runtime/core/Array.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "scene3d/Appearance.h"
#include "scene3d/Image2D.h"
#include "scene3d/IndexBuffer.h"
#include "scene3d/Mesh.h"
#include "scene3d/Texture2D.h"
#include "scene3d/VertexArray.h"
#include "scene3d/VertexBuffer.h"

using namespace post_test;
namespace pp = port::platform;
namespace settings = port::platform::settings;

namespace {

const char* const kKeys[] = {"post", "post_strength", "god_rays", "motion_blur", "ssr", "ssr_strength",
                             "lens_flare", "grade", "taa", "taa_strength", "smaa", "graphics", "upscale"};

// Counts of the GL objects made, through the shell's table.
int s_textures = 0, s_framebuffers = 0;
decltype(pp::GLTable::glGenTextures) s_genTextures = nullptr;
decltype(pp::GLTable::glGenFramebuffers) s_genFramebuffers = nullptr;
decltype(pp::GLTable::glCheckFramebufferStatus) s_checkStatus = nullptr;
bool s_refuseFramebuffers = false;

void countGens() {
  s_textures = s_framebuffers = 0;
  if (!s_genTextures) {
    s_genTextures = gl.glGenTextures;
    s_genFramebuffers = gl.glGenFramebuffers;
    s_checkStatus = gl.glCheckFramebufferStatus;
  }
  gl.glGenTextures = [](GLsizei n, GLuint* t) {
    s_textures += n;
    s_genTextures(n, t);
  };
  gl.glGenFramebuffers = [](GLsizei n, GLuint* f) {
    s_framebuffers += n;
    s_genFramebuffers(n, f);
  };
  gl.glCheckFramebufferStatus = [](GLenum target) -> GLenum {
    return s_refuseFramebuffers ? GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT : s_checkStatus(target);
  };
}

void restoreGens() {
  if (!s_genTextures) return;
  gl.glGenTextures = s_genTextures;
  gl.glGenFramebuffers = s_genFramebuffers;
  gl.glCheckFramebufferStatus = s_checkStatus;
  s_refuseFramebuffers = false;
}

// The camera walks forward along −z a little each frame at running speed; the sun stands up and
// to the right, in front of it.
int s_cameraCalls = 0;
bool walkingCamera(float* m, float* speed) {
  const float z = -0.05f * static_cast<float>(s_cameraCalls++);
  const float rows[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, z, 0, 0, 0, 1};
  std::memcpy(m, rows, sizeof rows);
  *speed = 9.0f;
  return true;
}
bool noCamera(float*, float*) { return false; }
// Running sideways, fast: the motion blur's picture.
bool strafingCamera(float* m, float* speed) {
  const float x = 2.5f * static_cast<float>(s_cameraCalls++);
  const float rows[16] = {1, 0, 0, x, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::memcpy(m, rows, sizeof rows);
  *speed = 12.0f;
  return true;
}
bool sunAhead(float* dir) {
  const float d[3] = {20.0f, 22.0f, -60.0f};
  const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  for (int i = 0; i < 3; ++i) dir[i] = d[i] / len;
  return true;
}

constexpr float kFov = 60.0f, kNear = 0.5f, kFar = 200.0f;

class PostChain : public present_test::PresentWindow {
 protected:
  void SetUp() override {
    PresentWindow::SetUp();
    for (const char* k : kKeys) settings::erase(k);
    pp::post::resetChain();
    pp::post::setCameraSource(&walkingCamera, &sunAhead);
    s_cameraCalls = 0;
  }
  void TearDown() override {
    restoreGens();
    pp::post::setCameraSource(nullptr, nullptr);
    pp::post::resetChain();
    for (const char* k : kKeys) settings::erase(k);
    PresentWindow::TearDown();
  }

  void openSmall(float scale = 0.125f) {
    ASSERT_TRUE(open(64, 64, 0, scale));
    pp::FramebufferOptions opt;
    opt.depth24 = pp::postNeedsDepth();
    ASSERT_TRUE(pp::createFramebuffer(opt));
  }

  float aspect() const { return static_cast<float>(fbW()) / fbH(); }

  void pass() {
    gl.glBindFramebuffer(GL_FRAMEBUFFER, pp::framebuffer());
    pp::postWorld(kFov, aspect(), kNear, kFar);
  }

  // A floor, a wall with a window in it, a bright sun in the sky and a dark doorway, drawn with
  // depth into the game framebuffer.
  void drawWorld() {
    static const char* vs =
        "attribute vec3 a_pos;\nuniform float u_aspect;\n"
        "void main() {\n"
        "  float f = 1.7320508, n = 0.5, fa = 200.0;\n"
        "  gl_Position = vec4(a_pos.x * f / u_aspect, a_pos.y * f, a_pos.z * (fa + n) / (n - fa) + 2.0 * fa * n / (n - fa), -a_pos.z);\n"
        "}\n";
    static const char* fs = "precision mediump float;\nuniform vec4 u_colour;\nvoid main() { gl_FragColor = u_colour; }\n";
    static GLuint prog = 0;
    prog = pp::link(vs, fs);
    ASSERT_NE(prog, 0u);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, pp::framebuffer());
    gl.glViewport(0, 0, fbW(), fbH());
    gl.glClearColor(0.45f, 0.62f, 0.9f, 1.0f);
    gl.glDepthMask(GL_TRUE);
    gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl.glUseProgram(prog);
    gl.glUniform1f(gl.glGetUniformLocation(prog, "u_aspect"), aspect());
    gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl.glEnableVertexAttribArray(pp::s_attrPos);
    auto quad = [&](std::initializer_list<float> corners, float r, float g, float b, bool depth) {
      std::vector<float> v(corners);
      if (depth)
        gl.glEnable(GL_DEPTH_TEST);
      else
        gl.glDisable(GL_DEPTH_TEST);
      gl.glDepthMask(depth ? GL_TRUE : GL_FALSE);
      gl.glUniform4f(gl.glGetUniformLocation(prog, "u_colour"), r, g, b, 1);
      gl.glVertexAttribPointer(pp::s_attrPos, 3, GL_FLOAT, GL_FALSE, 0, v.data());
      gl.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    };
    // The sun: far away, drawn without depth so the sky keeps its far value.
    quad({18, 20, -60, 22, 20, -60, 18, 24, -60, 22, 24, -60}, 1.0f, 0.97f, 0.85f, false);
    quad({-60, -1, -0.6f, 60, -1, -0.6f, -60, -1, -190, 60, -1, -190}, 0.55f, 0.55f, 0.5f, true);
    quad({-8, -1, -14, 4, -1, -14, -8, 7, -14, 4, 7, -14}, 0.75f, 0.35f, 0.25f, true);
    quad({-5, 1, -13.9f, -2, 1, -13.9f, -5, 3, -13.9f, -2, 3, -13.9f}, 0.95f, 0.95f, 0.7f, true);
    quad({0, -1, -13.9f, 2, -1, -13.9f, 0, 2.5f, -13.9f, 2, 2.5f, -13.9f}, 0.08f, 0.08f, 0.1f, true);
    gl.glDisable(GL_DEPTH_TEST);
    gl.glDisableVertexAttribArray(pp::s_attrPos);
    gl.glUseProgram(0);
  }

  Pixels readGame() {
    Pixels p;
    p.w = fbW();
    p.h = fbH();
    p.rgba.resize(static_cast<size_t>(p.w) * p.h * 4);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, pp::framebuffer());
    gl.glReadPixels(0, 0, p.w, p.h, GL_RGBA, GL_UNSIGNED_BYTE, p.rgba.data());
    return p;
  }
};

}  // namespace

TEST_F(PostChain, FirstPassMakesWhatTheEffectsNeedAndSaysSo) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> keys;
    int textures, framebuffers, draws, blits;
    std::vector<std::string> lines;
  } cases[] = {
      {"nothing on", {}, 3, 1, 1, 1, {}},
      {"smaa only", {{"smaa", "on"}}, 8, 4, 4, 1, {"ostrel: сглаживание SMAA\n"}},
      {"bloom", {{"post", "enhanced"}}, 8, 6, 8, 1, {"ostrel: постобработка: улучшенная, сила 0.50\n"}},
      {"taa and grade",
       {{"taa", "on"}, {"grade", "2008"}},
       6,
       3,
       2,
       2,
       {"ostrel: сглаживание TAA, сила 0.60\n", "ostrel: цветокоррекция: как в 2008\n"}},
      {"everything",
       {{"post", "enhanced"}, {"god_rays", "on"}, {"motion_blur", "on"}, {"ssr", "on"}, {"lens_flare", "on"},
        {"taa", "on"}, {"smaa", "on"}, {"grade", "warm"}},
       20,
       15,
       // The first pass has no previous camera, so motion blur waits for the second.
       15,
       2,
       {"ostrel: постобработка: улучшенная, сила 0.50\n", "ostrel: лучи солнца\n", "ostrel: размытие в движении\n",
        "ostrel: отражения на полах, сила 0.25\n", "ostrel: блик солнца\n", "ostrel: сглаживание TAA, сила 0.60\n",
        "ostrel: сглаживание SMAA\n", "ostrel: цветокоррекция: тёплый\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* k : kKeys) settings::erase(k);
    for (auto& kv : c.keys) settings::set(kv.first, kv.second);
    pp::post::resetChain();
    openSmall();
    countGens();
    testing::internal::CaptureStderr();
    pass();
    std::string log = testing::internal::GetCapturedStderr();
    // The files layer says once per process that no game copy is named.
    const size_t copyLine = log.find("ostrel: игра не указана");
    if (copyLine != std::string::npos) log.erase(copyLine, log.find('\n', copyLine) + 1 - copyLine);
    const pp::post::ChainStats st = pp::post::chainStats();
    EXPECT_TRUE(st.ready);
    EXPECT_EQ(s_textures, c.textures);
    EXPECT_EQ(s_framebuffers, c.framebuffers);
    EXPECT_EQ(st.draws, c.draws);
    EXPECT_EQ(st.blits, c.blits);
    std::string want;
    for (const std::string& l : c.lines) want += l;
    EXPECT_EQ(log, want);
    // Later passes make nothing.
    s_textures = s_framebuffers = 0;
    for (int i = 0; i < 3; ++i) pass();
    EXPECT_EQ(s_textures + s_framebuffers, 0);
    restoreGens();
    port::platform::destroyWindow();
  }
}

TEST_F(PostChain, OriginalGraphicsTurnTheHookOff) {
  settings::set("graphics", "original");
  settings::set("taa", "on");
  openSmall();
  countGens();
  pass();
  float j[2];
  EXPECT_FALSE(pp::postJitter(j));
  EXPECT_FALSE(pp::post::chainStats().ready);
  EXPECT_TRUE(pp::post::chainStats().tried);
  EXPECT_EQ(s_textures, 0);
}

TEST_F(PostChain, ATinyFramebufferGivesOnePixelTargets) {
  settings::set("post", "enhanced");
  settings::set("god_rays", "on");
  settings::set("smaa", "on");
  openSmall(1.0f / 768);
  ASSERT_EQ(fbW(), 1);
  ASSERT_EQ(fbH(), 1);
  pass();
  EXPECT_TRUE(pp::post::chainStats().ready);
  EXPECT_EQ(pp::post::chainStats().width, 1);
}

TEST_F(PostChain, WithoutBlitsOrACompleteTargetTheChainStaysOff) {
  openSmall();
  const auto blit = pp::glBlitFramebuffer_;
  pp::glBlitFramebuffer_ = nullptr;
  testing::internal::CaptureStderr();
  pass();
  pass();
  std::string log = testing::internal::GetCapturedStderr();
  pp::glBlitFramebuffer_ = blit;
  EXPECT_EQ(log, "ostrel: постобработка — нужен OpenGL ES 3.0, выключена\n");
  EXPECT_FALSE(pp::post::chainStats().ready);

  pp::post::resetChain();
  countGens();
  s_refuseFramebuffers = true;
  testing::internal::CaptureStderr();
  pass();
  pass();
  log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log, "ostrel: постобработка не собрана — выключена\n");
  EXPECT_FALSE(pp::post::chainStats().ready);
}

TEST_F(PostChain, PassLeavesTheGLStateAsItFoundIt) {
  settings::set("post", "enhanced");
  settings::set("god_rays", "on");
  settings::set("ssr", "on");
  settings::set("taa", "on");
  settings::set("smaa", "on");
  settings::set("motion_blur", "on");
  openSmall();
  drawWorld();
  pass();  // the first pass makes the resources under its own save and restore
  // A state unlike the defaults.
  GLuint tex[8];
  gl.glGenTextures(8, tex);
  for (int i = 0; i < 8; ++i) {
    gl.glActiveTexture(GL_TEXTURE0 + i);
    gl.glBindTexture(GL_TEXTURE_2D, tex[i]);
  }
  gl.glActiveTexture(GL_TEXTURE3);
  const GLuint prog = pp::link(pp::post::kPostVertex, "precision mediump float;\nvoid main() { gl_FragColor = vec4(1.0); }\n");
  gl.glUseProgram(prog);
  gl.glViewport(3, 5, 17, 19);
  gl.glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
  gl.glDepthMask(GL_TRUE);
  for (GLenum cap : {GL_BLEND, GL_DEPTH_TEST, GL_SCISSOR_TEST}) gl.glEnable(cap);
  gl.glDisable(GL_DITHER);
  gl.glBindFramebuffer(GL_FRAMEBUFFER, pp::framebuffer());

  auto snapshot = [&] {
    std::vector<GLint> s;
    GLint v[4];
    for (GLenum q : {GLenum{GL_FRAMEBUFFER_BINDING}, GLenum{0x8CAA}, GLenum{GL_CURRENT_PROGRAM}, GLenum{GL_ACTIVE_TEXTURE},
                     GLenum{GL_ARRAY_BUFFER_BINDING}}) {
      gl.glGetIntegerv(q, v);
      s.push_back(v[0]);
    }
    GLint active = 0;
    gl.glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    for (int i = 0; i < 8; ++i) {
      gl.glActiveTexture(GL_TEXTURE0 + i);
      gl.glGetIntegerv(GL_TEXTURE_BINDING_2D, v);
      s.push_back(v[0]);
    }
    gl.glActiveTexture(static_cast<GLenum>(active));
    gl.glGetIntegerv(GL_VIEWPORT, v);
    s.insert(s.end(), v, v + 4);
    GLboolean b[4];
    gl.glGetBooleanv(GL_COLOR_WRITEMASK, b);
    s.insert(s.end(), b, b + 4);
    gl.glGetBooleanv(GL_DEPTH_WRITEMASK, b);
    s.push_back(b[0]);
    for (GLenum cap : {GL_BLEND, GL_DEPTH_TEST, GL_CULL_FACE, GL_SCISSOR_TEST, GL_STENCIL_TEST, GL_DITHER})
      s.push_back(gl.glIsEnabled(cap));
    GLint enabled = 0;
    gl.glGetVertexAttribiv(pp::s_attrPos, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    s.push_back(enabled);
    gl.glGetVertexAttribiv(pp::s_attrUV, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    s.push_back(enabled);
    return s;
  };
  const std::vector<GLint> before = snapshot();
  countGens();
  pass();
  pass();
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(s_textures + s_framebuffers, 0);
}

TEST_F(PostChain, ANewFramebufferSizeResizesTheTargetsWithoutNewObjects) {
  settings::set("post", "enhanced");
  settings::set("taa", "on");
  openSmall(0.125f);
  pass();
  EXPECT_EQ(pp::post::chainStats().width, 96);
  pp::setFrameGeometry({0, 0.25});
  pp::FramebufferOptions opt;
  opt.depth24 = true;
  ASSERT_TRUE(pp::createFramebuffer(opt));
  countGens();
  drawWorld();
  const Pixels direct = readGame();
  pass();
  EXPECT_EQ(s_textures + s_framebuffers, 0);
  EXPECT_EQ(pp::post::chainStats().width, 192);
  EXPECT_EQ(pp::post::chainStats().height, 256);
  // The whole frame came through: the sky's colour in the top corner, not a cropped black band.
  const Pixels after = readGame();
  const uint8_t* corner = after.at(191, 255);
  EXPECT_NEAR(corner[2], direct.at(191, 255)[2], 40);
  EXPECT_GT(corner[2], 120);
}

TEST_F(PostChain, JitterAndTemporalDataOncePerPass) {
  settings::set("taa", "on");
  openSmall();
  float j[2] = {9, 9};
  EXPECT_FALSE(pp::postJitter(j));  // not ready before the first pass
  pass();
  ASSERT_TRUE(pp::postJitter(j));
  EXPECT_FALSE(pp::postJitter(j));
  const float scale = 0.55f * 0.6f + 0.75f;
  EXPECT_FLOAT_EQ(j[0], (0.25f - 0.5f) * 2 * scale / fbW());
  pass();
  EXPECT_TRUE(pp::postJitter(j));
  GLuint depth = 0;
  int w = 0, h = 0;
  float proj[4], rows[12];
  bool reset = false;
  EXPECT_FALSE(pp::postTemporalSource(&depth, &w, &h, proj, rows, &reset));  // TAA, not the upscaler

  pp::post::resetChain();
  settings::set("upscale", "temporal");
  openSmall();
  pass();
  ASSERT_TRUE(pp::postTemporalSource(&depth, &w, &h, proj, rows, &reset));
  EXPECT_NE(depth, 0u);
  EXPECT_EQ(w, fbW());
  EXPECT_TRUE(reset);  // nothing to compare with yet
  EXPECT_NEAR(proj[1], std::tan(kFov * 3.14159265f / 360), 1e-5);
  // A second world render within the same presented frame gives no temporal data.
  pass();
  EXPECT_FALSE(pp::postTemporalSource(&depth, &w, &h, proj, rows, &reset));
  pp::present();
  pass();
  ASSERT_TRUE(pp::postTemporalSource(&depth, &w, &h, proj, rows, &reset));
  EXPECT_TRUE(reset);  // the frame before had two passes
  pp::present();
  pass();
  ASSERT_TRUE(pp::postTemporalSource(&depth, &w, &h, proj, rows, &reset));
  EXPECT_FALSE(reset);
  // The camera moved 0.05 forward: a point one unit ahead was 1.05 ahead of the previous camera.
  EXPECT_NEAR(rows[11], -0.05f, 1e-5);

  pp::post::setCameraSource(&noCamera, &sunAhead);
  pp::present();
  pass();
  ASSERT_TRUE(pp::postTemporalSource(&depth, &w, &h, proj, rows, &reset));
  EXPECT_TRUE(reset);
}

TEST_F(PostChain, PictureOfEachEffect) {
  const struct {
    const char* name;
    std::vector<std::pair<const char*, const char*>> keys;
  } shots[] = {
      {"plain", {}},
      {"bloom", {{"post", "enhanced"}, {"post_strength", "1"}}},
      {"rays", {{"god_rays", "on"}}},
      {"flare", {{"lens_flare", "on"}}},
      {"ssr", {{"ssr", "on"}, {"ssr_strength", "1"}}},
      {"motion", {{"motion_blur", "on"}}},
      {"taa", {{"taa", "on"}}},
      {"smaa", {{"smaa", "on"}}},
      {"grade_cold", {{"grade", "cold"}}},
  };
  const std::string folder = std::getenv("POST_SHOTS") ? std::getenv("POST_SHOTS") : dir_;
  std::vector<uint8_t> plain;
  for (const auto& s : shots) {
    SCOPED_TRACE(s.name);
    for (const char* k : kKeys) settings::erase(k);
    for (auto& kv : s.keys) settings::set(kv.first, kv.second);
    pp::post::resetChain();
    s_cameraCalls = 0;
    pp::post::setCameraSource(std::string(s.name) == "motion" ? &strafingCamera : &walkingCamera, &sunAhead);
    openSmall(0.25f);
    Pixels out;
    for (int frame = 0; frame < 4; ++frame) {
      drawWorld();
      pass();
      out = readGame();
    }
    ASSERT_TRUE(pp::post::chainStats().ready);
    ASSERT_TRUE(port::gfx::writePNG(folder + "/post_" + std::string(s.name) + ".png", out.w, out.h,
                                    out.rgba.data(), {true, false}));
    if (plain.empty())
      plain = out.rgba;
    else
      EXPECT_NE(out.rgba, plain) << "the effect changed nothing";
    port::platform::destroyWindow();
  }
}

TEST_F(PostChain, SunFromATextureOnlyTheDriverHolds) {
  openSmall();
  // A compressed image the program cannot unpack, already uploaded: the search reads it back.
  std::vector<uint8_t> px(32 * 32 * 4, 0);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      px[(y * 32 + x) * 4 + 3] = 255;
      if (x >= 22 && x < 26 && y >= 6 && y < 10) std::memset(&px[(y * 32 + x) * 4], 255, 3);
    }
  const GLuint tex = colorTexture(32, 32, px);
  midp::ReferenceCountedPointer<m3g::Image2D> img = new m3g::Image2D();
  img->set(m3g::kFormatATC, 32, 32);
  img->getPlatformData()->textureName = tex;
  midp::ReferenceCountedPointer<m3g::VertexBuffer> vb = new m3g::VertexBuffer();
  const float pos[] = {-10, 10, -10, 10, 10, -10, -10, 0, -10, 10, 0, -10}, uv[] = {0, 0, 1, 0, 0, 1, 1, 1};
  midp::ReferenceCountedPointer<m3g::VertexArray> p = new m3g::VertexArray(4, 3, m3g::kComponentFloat);
  midp::ReferenceCountedPointer<m3g::VertexArray> t = new m3g::VertexArray(4, 2, m3g::kComponentFloat);
  p->set(0, 4, pos);
  t->set(0, 4, uv);
  const float zero[3] = {0, 0, 0};
  vb->setPositions(p, 1, zero);
  vb->setTexCoords(0, t, 1, zero);
  midp::array<int> idx(6);
  const int tri[6] = {0, 1, 2, 1, 3, 2};
  for (int i = 0; i < 6; ++i) idx[i] = tri[i];
  midp::ReferenceCountedPointer<m3g::Appearance> app = new m3g::Appearance();
  app->setTexture(0, new m3g::Texture2D(img));
  midp::ReferenceCountedPointer<m3g::Mesh> dome =
      new m3g::Mesh(vb, new m3g::IndexBuffer(m3g::kPrimitiveTriangles, 2, idx), app);
  gl.glBindFramebuffer(GL_FRAMEBUFFER, pp::framebuffer());
  float dir[3];
  testing::internal::CaptureStderr();
  ASSERT_TRUE(pp::sun::findSun(dome, dir));
  testing::internal::GetCapturedStderr();
  // u 0.75, v 0.25 on the panel: (5, 7.5, −10).
  const float len = std::sqrt(25 + 56.25f + 100);
  EXPECT_NEAR(dir[0], 5 / len, 0.02f);
  EXPECT_NEAR(dir[1], 7.5f / len, 0.02f);
  GLint bound = 0;
  gl.glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  EXPECT_EQ(static_cast<GLuint>(bound), pp::framebuffer());
  img->getPlatformData()->textureName = 0;
}

// Image2D texture upload against a recording GL object: the GL calls of first uploads, level
// chains and later binds, the replacement hooks, the flush draw and the texture destructors. Shaders
// for the flush are compiled by Mesa; texture parameters and draws are recorded instead of drawn.
#include "support/glwindow/GLContext.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/display/Display.h"
#include "runtime/display/HostView.h"
#include "scene3d/EnhancementHooks.h"
#include "scene3d/Image2D.h"
#include "support/recordgl/RecordingGL.h"
#include "scene3d/ShaderSupport.h"
#include "scene3d/TextureUpload.h"

namespace {

struct Call {
  std::string name;
  std::vector<long> args;
  const void* data = nullptr;
  bool operator==(Call const& o) const { return name == o.name && args == o.args; }
};

std::vector<Call> g_log;

// The hooks' answers and what they were given.
struct HookState {
  int replace = 0, wire = 0, enlarge = 0;
  int anisotropy = 0;
  std::vector<std::string> asked;
  std::vector<long> args;     // of the last hook asked
  size_t logAtFirstHook = 0;  // GL calls made before the first hook
  const void* data = nullptr;
} g_hooks;

void hookAsked(const char* name, const void* data, std::vector<long> args) {
  if (g_hooks.asked.empty()) g_hooks.logAtFirstHook = g_log.size();
  g_hooks.asked.push_back(name);
  g_hooks.args = std::move(args);
  g_hooks.data = data;
}

}  // namespace

// The desktop layer's texture hooks, answered by the test.
const bool kHooksRegistered = [] {
  m3g::TextureHooks table;
  table.textureReplace = [](const void* data, int size, int w, int h, int format, int target) {
    hookAsked("replace", data, {size, w, h, format, target});
    return g_hooks.replace;
  };
  table.fixWireAlpha = [](const void* data, int size, int w, int h, int format, int target) {
    hookAsked("wire", data, {size, w, h, format, target});
    return g_hooks.wire;
  };
  table.enlargeSign = [](const void* data, int size, int w, int h, int format, int target, int minFilter, int wrapS,
                     int wrapT) {
    hookAsked("enlarge", data, {size, w, h, format, target, minFilter, wrapS, wrapT});
    return g_hooks.enlarge;
  };
  m3g::registerEnhancementHooks(table);
  m3g::SamplingHooks sampling;
  sampling.anisotropy = [] { return g_hooks.anisotropy; };
  m3g::registerEnhancementHooks(sampling);
  return true;
}();

namespace {

using namespace m3g;
using midp::ReferenceCountedPointer;

// The driver functions the upload and the flush reach directly, recorded; everything else is Mesa's.
void GL_APIENTRY fakeTexParameteri(GLenum t, GLenum p, GLint v) {
  g_log.push_back({"texParameter", {long(t), long(p), long(v)}});
}
void GL_APIENTRY fakeDrawArrays(GLenum mode, GLint first, GLsizei count) {
  g_log.push_back({"drawArrays", {long(mode), long(first), long(count)}});
}
void GL_APIENTRY fakeVertexAttribPointer(GLuint i, GLint size, GLenum type, GLboolean norm, GLsizei stride,
                                         const void* p) {
  g_log.push_back({"vertexAttribPointer", {long(i), long(size), long(type), long(norm), long(stride)}, p});
}

void GL_APIENTRY fakeTexParameterx(GLenum t, GLenum p, GLfixed v) {
  g_log.push_back({"texParameterx", {long(t), long(p), long(v)}});
}
void GL_APIENTRY fakeVertexPointer(GLint size, GLenum type, GLsizei stride, const void* p) {
  g_log.push_back({"vertexPointer", {long(size), long(type), long(stride)}, p});
}
void GL_APIENTRY fakeTexCoordPointer(GLint size, GLenum type, GLsizei stride, const void* p) {
  g_log.push_back({"texCoordPointer", {long(size), long(type), long(stride)}, p});
}

port::gfx::GlFunction lookup(const char* name) {
  std::string n = name;
  if (n == "glTexParameterx") return reinterpret_cast<port::gfx::GlFunction>(&fakeTexParameterx);
  if (n == "glVertexPointer") return reinterpret_cast<port::gfx::GlFunction>(&fakeVertexPointer);
  if (n == "glTexCoordPointer") return reinterpret_cast<port::gfx::GlFunction>(&fakeTexCoordPointer);
  if (n == "glTexParameteri") return reinterpret_cast<port::gfx::GlFunction>(&fakeTexParameteri);
  if (n == "glDrawArrays") return reinterpret_cast<port::gfx::GlFunction>(&fakeDrawArrays);
  if (n == "glVertexAttribPointer") return reinterpret_cast<port::gfx::GlFunction>(&fakeVertexAttribPointer);
  return reinterpret_cast<port::gfx::GlFunction>(SDL_GL_GetProcAddress(name));
}

// The texture, program and attribute calls of the GL object.
class TextureGL : public testgl::RecordingGLES20 {
 public:
  unsigned nextTexture = 7;
  void glPixelStorei(int p, int v) override { g_log.push_back({"pixelStore", {p, v}}); }
  void glActiveTexture(int u) override { g_log.push_back({"activeTexture", {u}}); }
  void glBindTexture(int t, int n) override { g_log.push_back({"bindTexture", {t, n}}); }
  void glGenTextures(int n, unsigned* out) override {
    for (int i = 0; i < n; ++i) out[i] = nextTexture++;
    g_log.push_back({"genTextures", {long(out[0])}});
  }
  void glDeleteTextures(int, const unsigned* names) override {
    g_log.push_back({"deleteTextures", {long(names[0])}});
  }
  void glTexImage2D(int t, int l, int fi, int w, int h, int b, int f, int type, const void* p) override {
    g_log.push_back({"texImage2D", {t, l, fi, w, h, b, f, type}, p});
  }
  void glTexSubImage2D(int t, int l, int x, int y, int w, int h, int f, int type, const void* p) override {
    g_log.push_back({"texSubImage2D", {t, l, x, y, w, h, f, type}, p});
  }
  void glCompressedTexImage2D(int t, int l, int fi, int w, int h, int b, int size, const void* p) override {
    g_log.push_back({"compressedTexImage2D", {t, l, fi, w, h, b, size}, p});
  }
  void glCompressedTexSubImage2D(int t, int l, int x, int y, int w, int h, int f, int size,
                                 const void* p) override {
    g_log.push_back({"compressedTexSubImage2D", {t, l, x, y, w, h, f, size}, p});
  }
  void glUseProgram(int p) override { g_log.push_back({"useProgram", {p}}); }
  void glUniform1i(int l, int v) override { g_log.push_back({"uniform1i", {l, v}}); }
  void glEnableVertexAttribArray(unsigned i) override { g_log.push_back({"enableAttrib", {long(i)}}); }
  void glDisableVertexAttribArray(unsigned i) override { g_log.push_back({"disableAttrib", {long(i)}}); }
};

// The same for GL ES 1.1, with its client state.
class TextureGL11 : public testgl::RecordingGLES11 {
 public:
  void glPixelStorei(int p, int v) override { g_log.push_back({"pixelStore", {p, v}}); }
  void glActiveTexture(int u) override { g_log.push_back({"activeTexture", {u}}); }
  void glBindTexture(int t, int n) override { g_log.push_back({"bindTexture", {t, n}}); }
  void glClientActiveTexture(int u) override { g_log.push_back({"clientActiveTexture", {u}}); }
  void glGenTextures(int, unsigned* out) override {
    out[0] = 11;
    g_log.push_back({"genTextures", {11}});
  }
  void glDisableClientState(int a) override { g_log.push_back({"disableClientState", {a}}); }
  void glEnableClientState(int a) override { g_log.push_back({"enableClientState", {a}}); }
  void glTexImage2D(int t, int l, int fi, int w, int h, int b, int f, int type, const void* p) override {
    g_log.push_back({"texImage2D", {t, l, fi, w, h, b, f, type}, p});
  }
};

class HostView : public midp::HostView {
 public:
  int getGLESMajorVersion() override { return 2; }
  int getGLESMinorVersion() override { return 0; }
  midp::GLES* getGL() override { return &gl; }
  void draw() override {}
  TextureGL gl;
};

struct World {
  testgl::Context ctx;
  HostView view;
};

World& world() {
  static World* w = [] {
    port::gfx::setGlLookup(&lookup);
    auto* w = new World;
    if (w->ctx.open(3, 0)) {
      auto* display = new midp::DisplayIPhone(768, 1024, &w->view);
      midp::INCREF(display);  // kept for the process, as the shader support keeps its GL
      midp::OpenGLESManager::setGLES(&w->view.gl);
    }
    return w;
  }();
  return *w;
}

class TextureUpload : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(world().ctx) << world().ctx.error;
    g_log.clear();
    g_hooks = HookState{};
    world().view.gl.nextTexture = 7;
  }
  midp::GLES20* gl() { return &world().view.gl; }

  static ReferenceCountedPointer<Image2D> image(int format, int w, int h, bool immutable = true) {
    ReferenceCountedPointer<Image2D> i(new Image2D());
    i->set(format, w, h);
    if (immutable) i->commit(midp::array<signed char>());
    return i;
  }
  void bind(Image2D* i, int mag = GL_LINEAR, int min = GL_LINEAR_MIPMAP_LINEAR, int s = GL_REPEAT,
            int t = GL_REPEAT) {
    Image2DBindGLES20(gl(), i, GL_TEXTURE_2D, mag, min, s, t);
  }
  static std::vector<Call> take() {
    std::vector<Call> c;
    c.swap(g_log);
    return c;
  }
  static std::vector<Call> named(std::vector<Call> const& calls, const char* name) {
    std::vector<Call> out;
    for (auto const& c : calls)
      if (c.name == name) out.push_back(c);
    return out;
  }
};

void PrintTo(Call const& c, std::ostream* os) {
  *os << c.name << "(";
  for (size_t i = 0; i < c.args.size(); ++i) *os << (i ? ", " : "") << c.args[i];
  *os << ")";
}

Call param(int pname, int value) { return {"texParameter", {GL_TEXTURE_2D, pname, value}}; }

TEST_F(TextureUpload, FirstUploadThenOnlyBindsAndChangedParameters) {
  auto img = image(kFormatRGB, 256, 128);
  ASSERT_EQ(img->getNumMipMapLevels(), 9);
  const void* level0 = img->getMipMapData(0);
  bind(img);
  std::vector<Call> expected = {
      {"genTextures", {7}},
      {"bindTexture", {GL_TEXTURE_2D, 7}},
      param(GL_TEXTURE_MAG_FILTER, GL_LINEAR),
      param(GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR),
      param(GL_TEXTURE_WRAP_S, GL_REPEAT),
      param(GL_TEXTURE_WRAP_T, GL_REPEAT),
      {"pixelStore", {GL_UNPACK_ALIGNMENT, 1}},
  };
  for (int l = 0; l < 9; ++l)
    expected.push_back({"texImage2D",
                        {GL_TEXTURE_2D, l, GL_RGB, std::max(256 >> l, 1), std::max(128 >> l, 1), 0, GL_RGB,
                         GL_UNSIGNED_BYTE}});
  expected.push_back({"bindTexture", {GL_TEXTURE_2D, 7}});
  auto calls = take();
  EXPECT_EQ(calls, expected);
  EXPECT_EQ(calls[7].data, level0);
  EXPECT_EQ(img->getMipMapData(0), nullptr) << "an immutable image frees its pixels";
  EXPECT_EQ(img->getNumMipMapLevels(), 9);
  EXPECT_EQ(img->getPlatformData()->textureName, 7u);

  struct Step {
    const char* what;
    int anisotropy, mag, min, s, t;
    std::vector<Call> calls;  // after the bind
  };
  const Step steps[] = {
      {"same parameters", 8, GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR, GL_REPEAT, GL_REPEAT, {}},
      {"magnification",
       8,
       GL_NEAREST,
       GL_LINEAR_MIPMAP_LINEAR,
       GL_REPEAT,
       GL_REPEAT,
       {param(GL_TEXTURE_MAG_FILTER, GL_NEAREST)}},
      {"mipmapped minification with anisotropy",
       8,
       GL_NEAREST,
       GL_NEAREST_MIPMAP_NEAREST,
       GL_REPEAT,
       GL_REPEAT,
       {param(GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST), param(GL_TEXTURE_MAX_ANISOTROPY_EXT, 8)}},
      {"one level: anisotropy 1",
       8,
       GL_NEAREST,
       GL_LINEAR,
       GL_REPEAT,
       GL_REPEAT,
       {param(GL_TEXTURE_MIN_FILTER, GL_LINEAR), param(GL_TEXTURE_MAX_ANISOTROPY_EXT, 1)}},
      {"anisotropy off",
       0,
       GL_NEAREST,
       GL_LINEAR_MIPMAP_NEAREST,
       GL_REPEAT,
       GL_REPEAT,
       {param(GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST)}},
      {"wrapping",
       0,
       GL_NEAREST,
       GL_LINEAR_MIPMAP_NEAREST,
       GL_CLAMP_TO_EDGE,
       GL_MIRRORED_REPEAT,
       {param(GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE), param(GL_TEXTURE_WRAP_T, GL_MIRRORED_REPEAT)}},
      {"again the same", 8, GL_NEAREST, GL_LINEAR_MIPMAP_NEAREST, GL_CLAMP_TO_EDGE, GL_MIRRORED_REPEAT, {}},
  };
  for (auto const& s : steps) {
    SCOPED_TRACE(s.what);
    g_hooks.anisotropy = s.anisotropy;
    bind(img, s.mag, s.min, s.s, s.t);
    std::vector<Call> want = {{"bindTexture", {GL_TEXTURE_2D, 7}}};
    want.insert(want.end(), s.calls.begin(), s.calls.end());
    EXPECT_EQ(take(), want);
  }
  EXPECT_TRUE(g_hooks.asked.size() == 3) << "only the first upload asks the hooks";
}

TEST_F(TextureUpload, AnisotropyAtTheFirstUploadFollowsTheMinificationFilter) {
  g_hooks.anisotropy = 4;
  auto a = image(kFormatRGBA, 4, 4), b = image(kFormatRGBA, 4, 4);
  bind(a, GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR);
  bind(b, GL_LINEAR, GL_NEAREST);
  auto params = named(take(), "texParameter");
  std::vector<Call> want = {
      param(GL_TEXTURE_MAG_FILTER, GL_LINEAR),  param(GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR),
      param(GL_TEXTURE_MAX_ANISOTROPY_EXT, 4),  param(GL_TEXTURE_WRAP_S, GL_REPEAT),
      param(GL_TEXTURE_WRAP_T, GL_REPEAT),      param(GL_TEXTURE_MAG_FILTER, GL_LINEAR),
      param(GL_TEXTURE_MIN_FILTER, GL_NEAREST), param(GL_TEXTURE_MAX_ANISOTROPY_EXT, 1),
      param(GL_TEXTURE_WRAP_S, GL_REPEAT),      param(GL_TEXTURE_WRAP_T, GL_REPEAT)};
  EXPECT_EQ(params, want);
}

TEST_F(TextureUpload, FormatsGoToGLWithTheirFormatTypeAndAlignment) {
  struct Case {
    int format;
    const char* call;
    int glFormat, type, unpack;
  };
  const Case cases[] = {
      {kFormatAlpha, "texImage2D", GL_ALPHA, GL_UNSIGNED_BYTE, 1},
      {kFormatLuminance, "texImage2D", GL_LUMINANCE, GL_UNSIGNED_BYTE, 1},
      {kFormatLuminanceAlpha, "texImage2D", GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, 1},
      {kFormatRGB, "texImage2D", GL_RGB, GL_UNSIGNED_BYTE, 1},
      {kFormatRGBA, "texImage2D", GL_RGBA, GL_UNSIGNED_BYTE, 4},
      {kFormatRGB565, "texImage2D", GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2},
      {kFormatRGBA5551, "texImage2D", GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, 2},
      {kFormatRGBA4444, "texImage2D", GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 2},
      {kFormatATC, "compressedTexImage2D", 0x8C92, 0, 1},
      {kFormatATCExplicitAlpha, "compressedTexImage2D", 0x8C93, 0, 1},
      {kFormatPVRTC2RGB, "compressedTexImage2D", 0x8C01, 0, 1},
      {kFormatPVRTC2RGBA, "compressedTexImage2D", 0x8C03, 0, 1},
      {kFormatPVRTC4RGB, "compressedTexImage2D", 0x8C00, 0, 1},
      {kFormatPVRTC4RGBA, "compressedTexImage2D", 0x8C02, 0, 1},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.format);
    auto img = image(c.format, 8, 2);
    std::vector<int> sizes;
    for (int l = 0; l < img->getNumMipMapLevels(); ++l) sizes.push_back(img->getMipMapDataSize(l));
    bind(img);
    auto calls = take();
    EXPECT_EQ(named(calls, "pixelStore"),
              (std::vector<Call>{{"pixelStore", {GL_UNPACK_ALIGNMENT, c.unpack}}}));
    auto uploads = named(calls, c.call);
    ASSERT_EQ(uploads.size(), 4u) << "8x2 has four levels";
    for (size_t l = 0; l < uploads.size(); ++l) {
      auto const& a = uploads[l].args;
      EXPECT_EQ(a[1], long(l));
      EXPECT_EQ(a[2], c.glFormat);
      if (c.type) {
        EXPECT_EQ(a[6], c.glFormat);
        EXPECT_EQ(a[7], c.type);
      } else {
        EXPECT_EQ(a[6], sizes[l]);
      }
    }
  }
  // A format with no upload of its own: a texture without images, and no alignment set.
  g_hooks = HookState{};
  auto odd = image(50, 4, 4);
  bind(odd);
  auto calls = take();
  EXPECT_EQ(named(calls, "genTextures").size(), 1u);
  EXPECT_TRUE(named(calls, "pixelStore").empty());
  EXPECT_TRUE(named(calls, "texImage2D").empty());
  EXPECT_TRUE(named(calls, "compressedTexImage2D").empty());
  EXPECT_TRUE(g_hooks.asked.empty()) << "no level to offer";
}

TEST_F(TextureUpload, LevelsAbove4096AreSkippedWithoutUsingALevelNumber) {
  auto img = image(kFormatPVRTC2RGB, 8192, 8192);
  ASSERT_EQ(img->getNumMipMapLevels(), 14);
  std::vector<int> sizes;
  for (int l = 0; l < 14; ++l) sizes.push_back(img->getMipMapDataSize(l));
  bind(img);
  auto uploads = named(take(), "compressedTexImage2D");
  ASSERT_EQ(uploads.size(), 13u);
  for (int l = 0; l < 13; ++l) {
    SCOPED_TRACE(l);
    int w = 4096 >> l;
    EXPECT_EQ(uploads[size_t(l)].args,
              (std::vector<long>{GL_TEXTURE_2D, l, 0x8C01, w, w, 0, sizes[size_t(l) + 1]}));
  }
}

TEST_F(TextureUpload, SingleLevelChainsReadLevelZeroAndStopAtItsSize) {
  struct Case {
    const char* what;
    int format, w, h;
    std::vector<int> sizes;
  };
  const Case cases[] = {
      {"PVRTC 4 bpp 64x64", kFormatPVRTC4RGBA | kFormatSingleLevel, 64, 64, {2048, 512, 128, 32, 32, 32, 32}},
      {"PVRTC 2 bpp 32x16", kFormatPVRTC2RGB | kFormatSingleLevel, 32, 16, {128, 32, 32, 32, 32, 32}},
      {"8x8: level 0 is 32 bytes", kFormatPVRTC4RGB | kFormatSingleLevel, 8, 8, {32, 32, 32, 32}},
      {"4x4: 8 bytes, no room for a lower level", kFormatPVRTC4RGB | kFormatSingleLevel, 4, 4, {8}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    auto img = image(c.format, c.w, c.h);
    ASSERT_EQ(img->getNumMipMapLevels(), 1);
    const void* data = img->getMipMapData(0);
    bind(img);
    auto uploads = named(take(), "compressedTexImage2D");
    ASSERT_EQ(uploads.size(), c.sizes.size());
    int w = c.w, h = c.h;
    for (size_t l = 0; l < uploads.size(); ++l) {
      EXPECT_EQ(uploads[l].args[1], long(l));
      EXPECT_EQ(uploads[l].args[3], w);
      EXPECT_EQ(uploads[l].args[4], h);
      EXPECT_EQ(uploads[l].args[6], c.sizes[l]);
      EXPECT_EQ(uploads[l].data, data) << "every level from the start of level 0";
      w = std::max(w / 2, 1);
      h = std::max(h / 2, 1);
    }
  }
}

TEST_F(TextureUpload, ReplacementHooksInOrderForImmutableImagesOnly) {
  struct Case {
    int replace, wire, enlarge;
    std::vector<std::string> asked;
    bool engineUploads;
  };
  const Case cases[] = {
      {1, 1, 1, {"replace"}, false},
      {0, 1, 1, {"replace", "wire"}, false},
      {0, 0, 1, {"replace", "wire", "enlarge"}, false},
      {0, 0, 0, {"replace", "wire", "enlarge"}, true},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.asked.size());
    g_hooks = HookState{};
    g_hooks.replace = c.replace;
    g_hooks.wire = c.wire;
    g_hooks.enlarge = c.enlarge;
    auto img = image(kFormatPVRTC4RGBA | kFormatSingleLevel, 64, 32);
    const void* data = img->getMipMapData(0);
    bind(img, GL_LINEAR, GL_LINEAR_MIPMAP_NEAREST, GL_CLAMP_TO_EDGE, GL_REPEAT);
    auto calls = take();
    EXPECT_EQ(g_hooks.asked, c.asked);
    EXPECT_EQ(named(calls, "compressedTexImage2D").empty(), !c.engineUploads);
    EXPECT_EQ(img->getMipMapData(0), nullptr) << "pixels are freed whoever uploaded";
    EXPECT_EQ(g_hooks.data, data);
    // The texture is made, bound and given its parameters before the first hook.
    ASSERT_GE(g_hooks.logAtFirstHook, 6u);
    EXPECT_EQ(calls[1], (Call{"bindTexture", {GL_TEXTURE_2D, long(img->getPlatformData()->textureName)}}));
    EXPECT_EQ(calls[5], param(GL_TEXTURE_WRAP_T, GL_REPEAT));
    if (c.asked.size() == 3) {
      EXPECT_EQ(g_hooks.args,
                (std::vector<long>{1024, 64, 32, kFormatPVRTC4RGBA | kFormatSingleLevel, GL_TEXTURE_2D,
                                   GL_LINEAR_MIPMAP_NEAREST, GL_CLAMP_TO_EDGE, GL_REPEAT}));
    }
  }
  // A mutable image is uploaded by the engine, keeps its pixels and is never offered.
  g_hooks = HookState{};
  g_hooks.replace = 1;
  auto drawn = image(kFormatRGBA, 16, 16, false);
  ASSERT_TRUE(drawn->isMutable());
  bind(drawn);
  EXPECT_TRUE(g_hooks.asked.empty());
  EXPECT_EQ(named(take(), "texImage2D").size(), 5u);
  EXPECT_NE(drawn->getMipMapData(0), nullptr);
}

TEST_F(TextureUpload, TheFlushDrawsOneVertexWithStockProgramFive) {
  auto* support = OpenGLES20ShaderSupport::getInstance();
  ShaderBinding* stock = support->getStockShader(StockES2Shaders::kTextureReplace2D);
  ASSERT_NE(stock->program, 0);
  support->bindProgram(0x1000);
  auto img = image(kFormatRGB, 2, 2);
  take();
  unsigned generation = vertexAttributeGeneration();
  img->uploadImage();
  auto calls = take();
  // Uploaded by the bind ahead of the flush; the flush binds it again on unit 0.
  auto flush =
      std::find_if(calls.begin(), calls.end(), [](Call const& c) { return c.name == "activeTexture"; });
  ASSERT_NE(flush, calls.end());
  std::vector<Call> tail(flush, calls.end());
  long name = long(img->getPlatformData()->textureName);
  std::vector<Call> want = {
      {"activeTexture", {GL_TEXTURE0}},
      {"bindTexture", {GL_TEXTURE_2D, name}},
      {"useProgram", {stock->program}},
      {"uniform1i", {stock->texture(0)->sampler, 0}},
      {"disableAttrib", {6}},
      {"disableAttrib", {2}},
      {"disableAttrib", {1}},
      {"enableAttrib", {0}},
      {"vertexAttribPointer", {0, 3, GL_SHORT, GL_FALSE, 0}},
      {"vertexAttribPointer", {5, 2, GL_FLOAT, GL_FALSE, 0}},
      {"enableAttrib", {0}},
      {"enableAttrib", {5}},
      {"drawArrays", {GL_TRIANGLES, 0, 1}},
      {"disableAttrib", {0}},
      {"disableAttrib", {5}},
  };
  EXPECT_EQ(tail, want);
  auto const* zeros = static_cast<const short*>(tail[8].data);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(zeros[i], 0);
  auto const* coords = static_cast<const float*>(tail[9].data);
  EXPECT_EQ(std::vector<float>(coords, coords + 6), (std::vector<float>{0, 0, 1, 0, 1, 1}));
  EXPECT_EQ(named(calls, "texImage2D").size(), 2u);
  EXPECT_EQ(support->currentKey(), 0xFFFFFFFFu);
  EXPECT_NE(vertexAttributeGeneration(), generation) << "the renderer must point its attributes again";
  // Uploaded once: a second upload ahead of drawing does nothing.
  img->uploadImage();
  EXPECT_TRUE(take().empty());
}

TEST_F(TextureUpload, DestructorsQueueTheNameOnce) {
  midp::OpenGLESManager::flushDeletedTextures();
  take();
  int before = midp::OpenGLESManager::queuedTextures();
  {
    auto img = image(kFormatRGB, 4, 4);
    bind(img);
    EXPECT_EQ(img->getPlatformData()->textureName, 7u);
  }
  EXPECT_EQ(midp::OpenGLESManager::queuedTextures(), before + 1);
  {
    auto never = image(kFormatRGB, 4, 4);  // destroyed before its first upload
  }
  EXPECT_EQ(midp::OpenGLESManager::queuedTextures(), before + 1);
  Image2DPlatformData data;
  data.textureName = 5;
  EXPECT_EQ(gles20TextureDestructor(&data), 0);
  EXPECT_EQ(data.textureName, 0u);
  EXPECT_EQ(gles20TextureDestructor(&data), 0);
  EXPECT_EQ(glesTextureDestructor(&data), 0);
  EXPECT_EQ(midp::OpenGLESManager::queuedTextures(), before + 2);
  take();
  midp::OpenGLESManager::flushDeletedTextures();
  EXPECT_EQ(take(), (std::vector<Call>{{"deleteTextures", {5}}, {"deleteTextures", {7}}}));
}

TEST_F(TextureUpload, AReloadUploadsIntoTheSameTextureWithSubImages) {
  auto img = image(kFormatRGBA, 4, 4, false);
  bind(img);
  take();
  img->getPlatformData()->reload = true;
  bind(img);
  auto calls = take();
  EXPECT_TRUE(named(calls, "genTextures").empty());
  EXPECT_TRUE(named(calls, "texParameter").empty());
  EXPECT_EQ(named(calls, "texSubImage2D").size(), 3u);
  EXPECT_FALSE(img->getPlatformData()->reload);
  // An immutable image has no pixels left to reload from: it keeps its texture as it is.
  auto frozen = image(kFormatRGBA, 4, 4);
  bind(frozen);
  take();
  frozen->getPlatformData()->reload = true;
  bind(frozen);
  EXPECT_TRUE(named(take(), "texSubImage2D").empty());
}

TEST_F(TextureUpload, TheFixedFunctionPathUsesItsOwnParameterCallAndClientArrays) {
  TextureGL11 gl11;
  g_hooks.anisotropy = 8;
  auto img = image(kFormatRGBA, 2, 2);
  Image2DFlushGLES(&gl11, img);
  auto calls = take();
  EXPECT_TRUE(named(calls, "texParameter").empty());
  auto params = named(calls, "texParameterx");
  EXPECT_EQ(params.size(), 4u) << "no anisotropy through the fixed-point call";
  EXPECT_EQ(named(calls, "texImage2D").size(), 2u);
  std::vector<Call> tail(calls.end() - 9, calls.end());
  std::vector<Call> want = {
      {"disableClientState", {GL_COLOR_ARRAY}},         {"disableClientState", {GL_NORMAL_ARRAY}},
      {"enableClientState", {GL_VERTEX_ARRAY}},         {"vertexPointer", {2, GL_SHORT, 0}},
      {"enableClientState", {GL_TEXTURE_COORD_ARRAY}},  {"texCoordPointer", {2, GL_FLOAT, 0}},
      {"drawArrays", {GL_TRIANGLE_STRIP, 0, 4}},        {"disableClientState", {GL_VERTEX_ARRAY}},
      {"disableClientState", {GL_TEXTURE_COORD_ARRAY}},
  };
  EXPECT_EQ(tail, want);
  EXPECT_EQ(calls[0], (Call{"activeTexture", {GL_TEXTURE0}}));
  EXPECT_EQ(calls[1], (Call{"clientActiveTexture", {GL_TEXTURE0}}));
  auto const* coords = static_cast<const float*>(tail[5].data);
  EXPECT_EQ(std::vector<float>(coords, coords + 8), (std::vector<float>{0, 0, 1, 0, 1, 1, 0, 0}));
  int before = midp::OpenGLESManager::queuedTextures();
  img = static_cast<Image2D*>(nullptr);
  EXPECT_EQ(midp::OpenGLESManager::queuedTextures(), before + 1);
}

}  // namespace

// Generated programs and texture binds on Mesa: building the program table from nothing against
// finding it in the cache, and binding an uploaded texture that nothing changed against sending its
// parameters every time. GL calls per bind are counted.
#include "support/glwindow/GLContext.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <atomic>
#include <string>
#include <vector>

#include "gfx/glstate/GLES.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/display/Display.h"
#include "scene3d/Image2D.h"
#include "scene3d/EnhancementHooks.h"
#include "scene3d/ShaderSupport.h"
#include "support/hostview/GLES20HostView.h"

// Runner shadows on, as with the enhanced graphics: shadowed keys need the derivatives extension.
const bool kShadowsOn = [] {
  m3g::ShadowHooks h;
  h.shadowsEnabled = [] { return true; };
  m3g::registerEnhancementHooks(h);
  return true;
}();

namespace {

using namespace m3g;

std::atomic<long> g_texParameters{0};
PFNGLTEXPARAMETERIPROC g_realTexParameteri = nullptr;
void GL_APIENTRY countingTexParameteri(GLenum t, GLenum p, GLint v) {
  ++g_texParameters;
  g_realTexParameteri(t, p, v);
}
port::gfx::GlFunction lookup(const char* name) {
  if (std::string(name) == "glTexParameteri")
    return reinterpret_cast<port::gfx::GlFunction>(&countingTexParameteri);
  return reinterpret_cast<port::gfx::GlFunction>(SDL_GL_GetProcAddress(name));
}

// The caching GL object, counting every call that the texture bind makes through it.
class CountingGL : public midp::CacheGLES20 {
 public:
  long calls = 0;
  void glBindTexture(int t, int n) override {
    ++calls;
    CacheGLES20::glBindTexture(t, n);
  }
  void glGenTextures(int n, unsigned* out) override {
    ++calls;
    CacheGLES20::glGenTextures(n, out);
  }
  void glPixelStorei(int p, int v) override {
    ++calls;
    CacheGLES20::glPixelStorei(p, v);
  }
  void glTexImage2D(int t, int l, int fi, int w, int h, int b, int f, int type, const void* p) override {
    ++calls;
    CacheGLES20::glTexImage2D(t, l, fi, w, h, b, f, type, p);
  }
};

struct World {
  testgl::Context ctx;
  testsupport::GLES20HostView view;
  CountingGL* gl = nullptr;
};

World& world() {
  static World* w = [] {
    port::gfx::setGlLookup(&lookup);
    auto* w = new World;
    if (w->ctx.open(3, 0)) {
      g_realTexParameteri =
          reinterpret_cast<PFNGLTEXPARAMETERIPROC>(SDL_GL_GetProcAddress("glTexParameteri"));
      w->gl = new CountingGL;
      w->view.gl = w->gl;
      midp::INCREF(new midp::DisplayIPhone(768, 1024, &w->view));
      midp::OpenGLESManager::setGLES(w->gl);
    }
    return w;
  }();
  return *w;
}

// The renderer's and the 2D graphics' usual keys: flat, textured, coloured, fogged, alpha-tested,
// two units, shadowed.
const unsigned kKeys[] = {0x1000,  0x41010,  0x51010, 0x41012, 0x45010,    0x4B010,
                          0x61010, 0x241050, 0x1008,  0x50018, 0x10041010, 0x21010};

void BM_ProgramTableCold(benchmark::State& state) {
  if (!world().ctx) return state.SkipWithError(world().ctx.error.c_str());
  auto* s = OpenGLES20ShaderSupport::getInstance();
  for (auto _ : state) {
    for (unsigned key : kKeys) {
      ShaderBinding* b = s->createProgram(key);
      benchmark::DoNotOptimize(b->program);
      glDeleteProgram(static_cast<GLuint>(b->program));
      delete b;
    }
  }
  state.counters["programs"] = static_cast<double>(std::size(kKeys));
}
BENCHMARK(BM_ProgramTableCold)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ProgramTableWarm(benchmark::State& state) {
  if (!world().ctx) return state.SkipWithError(world().ctx.error.c_str());
  auto* s = OpenGLES20ShaderSupport::getInstance();
  for (unsigned key : kKeys) s->lookupProgram(key);
  for (auto _ : state) {
    for (unsigned key : kKeys) benchmark::DoNotOptimize(s->bindProgram(key));
  }
  state.counters["programs"] = static_cast<double>(std::size(kKeys));
}
BENCHMARK(BM_ProgramTableWarm);

midp::ReferenceCountedPointer<Image2D> uploadedImage() {
  midp::ReferenceCountedPointer<Image2D> image(new Image2D());
  image->set(kFormatRGBA, 64, 64);
  image->commit(midp::array<signed char>(64 * 64 * 4));
  Image2DBindGLES20(world().gl, image, GL_TEXTURE_2D, GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR, GL_REPEAT,
                    GL_REPEAT);
  return image;
}

void BM_BindUploadedTextureUnchanged(benchmark::State& state) {
  if (!world().ctx) return state.SkipWithError(world().ctx.error.c_str());
  auto image = uploadedImage();
  long calls = world().gl->calls, params = g_texParameters;
  for (auto _ : state)
    Image2DBindGLES20(world().gl, image, GL_TEXTURE_2D, GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR, GL_REPEAT,
                      GL_REPEAT);
  double n = static_cast<double>(state.iterations());
  state.counters["gl_object_calls_per_bind"] = static_cast<double>(world().gl->calls - calls) / n;
  state.counters["tex_parameter_calls_per_bind"] = static_cast<double>(g_texParameters - params) / n;
}
BENCHMARK(BM_BindUploadedTextureUnchanged);

// The obvious alternative: bind and send all four parameters on every draw.
void BM_BindAndResendParameters(benchmark::State& state) {
  if (!world().ctx) return state.SkipWithError(world().ctx.error.c_str());
  auto image = uploadedImage();
  int name = static_cast<int>(image->getPlatformData()->textureName);
  for (auto _ : state) {
    world().gl->glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  }
}
BENCHMARK(BM_BindAndResendParameters);

}  // namespace

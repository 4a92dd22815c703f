// A 500-mesh scene through Graphics3D and the GL ES 2.0 renderer: whole frames on Mesa's llvmpipe,
// and the same frames with every driver call dropped (the CPU time of our own code: queue, sort,
// state caches, uniforms). Meshes share 20 appearances; the alternative gives each mesh its own
// appearance objects, so nothing can be skipped by identity. Counts GL calls per mesh.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <atomic>
#include <memory>
#include <vector>

#include "gfx/gl/gles.h"
#include "gfx/glstate/GLES.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/display/Display.h"
#include "runtime/display/Graphics.h"
#include "scene3d/Appearance.h"
#include "scene3d/Background.h"
#include "scene3d/Camera.h"
#include "scene3d/CompositingMode.h"
#include "scene3d/Graphics3D.h"
#include "scene3d/Group.h"
#include "scene3d/Image2D.h"
#include "scene3d/IndexBuffer.h"
#include "scene3d/Mesh.h"
#include "scene3d/Texture2D.h"
#include "scene3d/VertexArray.h"
#include "scene3d/VertexBuffer.h"
#include "support/hostview/GLES20HostView.h"

namespace {

using namespace m3g;
using midp::ReferenceCountedPointer;

// Driver calls: counted, and dropped while g_null is set.
bool g_null = false;
long g_calls = 0;

#define W(ret, name, params, args)         \
  decltype(&::name) real_##name = nullptr; \
  ret GL_APIENTRY wrap_##name params {     \
    ++g_calls;                             \
    if (g_null) return ret();              \
    return real_##name args;               \
  }
W(void, glUseProgram, (GLuint p), (p))
W(void, glUniform1i, (GLint l, GLint v), (l, v))
W(void, glUniform1f, (GLint l, GLfloat v), (l, v))
W(void, glUniform2f, (GLint l, GLfloat a, GLfloat b), (l, a, b))
W(void, glUniform3f, (GLint l, GLfloat a, GLfloat b, GLfloat c), (l, a, b, c))
W(void, glUniform4f, (GLint l, GLfloat a, GLfloat b, GLfloat c, GLfloat d), (l, a, b, c, d))
W(void, glUniform4fv, (GLint l, GLsizei n, const GLfloat* v), (l, n, v))
W(void, glUniformMatrix4fv, (GLint l, GLsizei n, GLboolean t, const GLfloat* v), (l, n, t, v))
W(void, glEnable, (GLenum c), (c))
W(void, glDisable, (GLenum c), (c))
W(void, glBlendFunc, (GLenum s, GLenum d), (s, d))
W(void, glDepthMask, (GLboolean f), (f))
W(void, glColorMask, (GLboolean r, GLboolean g, GLboolean b, GLboolean a), (r, g, b, a))
W(void, glCullFace, (GLenum m), (m))
W(void, glFrontFace, (GLenum m), (m))
W(void, glActiveTexture, (GLenum u), (u))
W(void, glBindTexture, (GLenum t, GLuint n), (t, n))
W(void, glTexParameteri, (GLenum t, GLenum p, GLint v), (t, p, v))
W(void, glBindBuffer, (GLenum t, GLuint b), (t, b))
W(void, glEnableVertexAttribArray, (GLuint i), (i))
W(void, glDisableVertexAttribArray, (GLuint i), (i))
W(void, glVertexAttribPointer, (GLuint i, GLint s, GLenum t, GLboolean n, GLsizei st, const void* p),
  (i, s, t, n, st, p))
W(void, glDrawArrays, (GLenum m, GLint f, GLsizei c), (m, f, c))
W(void, glDrawElements, (GLenum m, GLsizei c, GLenum t, const void* p), (m, c, t, p))
W(void, glClear, (GLbitfield m), (m))
W(void, glClearColor, (GLfloat r, GLfloat g, GLfloat b, GLfloat a), (r, g, b, a))
W(void, glViewport, (GLint x, GLint y, GLsizei w, GLsizei h), (x, y, w, h))
W(void, glScissor, (GLint x, GLint y, GLsizei w, GLsizei h), (x, y, w, h))
#undef W

port::gfx::GlFunction lookup(const char* name) {
  auto real = reinterpret_cast<port::gfx::GlFunction>(SDL_GL_GetProcAddress(name));
#define L(n)                                                   \
  if (SDL_strcmp(name, #n) == 0) {                             \
    real_##n = reinterpret_cast<decltype(real_##n)>(real);     \
    return reinterpret_cast<port::gfx::GlFunction>(&wrap_##n); \
  }
  L(glUseProgram)
  L(glUniform1i) L(glUniform1f) L(glUniform2f) L(glUniform3f) L(glUniform4f) L(glUniform4fv)
      L(glUniformMatrix4fv) L(glEnable) L(glDisable) L(glBlendFunc) L(glDepthMask) L(glColorMask)
          L(glCullFace) L(glFrontFace) L(glActiveTexture) L(glBindTexture) L(glTexParameteri) L(glBindBuffer)
              L(glEnableVertexAttribArray) L(glDisableVertexAttribArray) L(glVertexAttribPointer)
                  L(glDrawArrays) L(glDrawElements) L(glClear) L(glClearColor) L(glViewport) L(glScissor)
#undef L
                      return real;
}

class Screen : public midp::Canvas {
 public:
  void paint(midp::Graphics*) override {}
};

struct Setup {
  SDL_Window* window = nullptr;
  std::unique_ptr<midp::GLES> gl;
  testsupport::GLES20HostView host;
  midp::DisplayIPhone* display = nullptr;
  void (*finish)() = nullptr;
  bool ok = false;

  Setup() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("LP_NUM_THREADS", "2", 0);
    port::gfx::setGlLookup(&lookup);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    window = SDL_CreateWindow("bench", 0, 0, 768, 1024, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window || !SDL_GL_CreateContext(window)) return;
    finish = reinterpret_cast<void (*)()>(SDL_GL_GetProcAddress("glFinish"));
    gl.reset(midp::GLES::InstanceCachedGLES20());
    host.gl = gl.get();
    midp::OpenGLESManager::setGLES(gl.get());
    display = new midp::DisplayIPhone(768, 1024, &host);
    midp::INCREF(display);
    display->setOrientation(2);
    display->setCurrent(new Screen());
    ok = true;
  }
};

Setup& setup() {
  static Setup* s = new Setup();
  return *s;
}

midp::array<int> quadIndices() {
  midp::array<int> a(6);
  const int v[6] = {0, 1, 2, 2, 1, 3};
  for (int i = 0; i < 6; ++i) a[i] = v[i];
  return a;
}

// 500 textured quads in a grid over 50 vertex buffers; `shared` appearances (20) or one each.
struct Scene {
  ReferenceCountedPointer<World> world{new World()};
  std::vector<ReferenceCountedPointer<Object3D>> keep;

  explicit Scene(bool shared) {
    ReferenceCountedPointer<Camera> camera(new Camera());
    camera->setPerspective(60.0f, 1024.0f / 768.0f, 1.0f, 200.0f);
    camera->setTranslation(0, 0, 40);
    world->addChild(camera);
    world->setActiveCamera(camera);
    ReferenceCountedPointer<Background> bg(new Background());
    world->setBackground(bg);
    keep.emplace_back(bg);
    std::vector<ReferenceCountedPointer<VertexBuffer>> buffers;
    for (int b = 0; b < 50; ++b) {
      ReferenceCountedPointer<VertexArray> p(new VertexArray(4, 3, kComponentFloat));
      const float v[12] = {-1, -1, 0, 1, -1, 0, -1, 1, 0, 1, 1, 0};
      p->set(0, 4, v);
      ReferenceCountedPointer<VertexArray> t(new VertexArray(4, 2, kComponentFloat));
      const float uv[8] = {0, 1, 1, 1, 0, 0, 1, 0};
      t->set(0, 4, uv);
      ReferenceCountedPointer<VertexBuffer> vb(new VertexBuffer());
      vb->setPositions(p, 1.0f, static_cast<float const*>(nullptr));
      vb->setTexCoords(0, t, 1.0f, static_cast<float const*>(nullptr));
      buffers.push_back(vb);
    }
    std::vector<ReferenceCountedPointer<Texture2D>> textures;
    for (int i = 0; i < 10; ++i) {
      ReferenceCountedPointer<Image2D> image(new Image2D());
      image->set(kFormatRGBA, 16, 16);
      midp::array<signed char> px(16 * 16 * 4);
      for (int k = 0; k < px.length; ++k) px[k] = static_cast<signed char>((k * (i + 3)) & 0xFF);
      image->commit(px);
      textures.emplace_back(new Texture2D(image));
    }
    auto makeLook = [&](int i) {
      ReferenceCountedPointer<Appearance> a(new Appearance());
      a->setTexture(0, textures[i % 10]);
      ReferenceCountedPointer<CompositingMode> cm(new CompositingMode());
      cm->setBlending(i % 4 == 0 ? 64 : 68);
      a->setCompositingMode(cm);
      a->setLayer(i % 3);
      return a;
    };
    std::vector<ReferenceCountedPointer<Appearance>> looks;
    for (int i = 0; i < 20; ++i) looks.push_back(makeLook(i));
    ReferenceCountedPointer<IndexBuffer> ib(new IndexBuffer(kPrimitiveTriangles, 2, quadIndices()));
    for (int m = 0; m < 500; ++m) {
      ReferenceCountedPointer<Mesh> mesh(
          new Mesh(buffers[m % 50], ib, shared ? looks[m % 20].operator->() : makeLook(m % 20).operator->()));
      mesh->setTranslation(static_cast<float>(m % 25 - 12) * 2.2f, static_cast<float>(m / 25 - 10) * 2.2f, 0);
      world->addChild(mesh);
    }
  }
};

void frame(World* world) {
  Graphics3D* g3d = Graphics3D::getInstance();
  g3d->bindTarget(setup().display->getGraphics());
  g3d->setViewport(0, 0, 1024, 768);
  g3d->render(world);
  g3d->releaseTarget();
}

void run(benchmark::State& state, bool null) {
  if (!setup().ok) {
    state.SkipWithError("no GL context");
    return;
  }
  Scene scene(state.range(0) != 0);
  g_null = false;
  frame(scene.world);  // uploads and programs
  setup().finish();
  g_null = null;
  frame(scene.world);
  g_calls = 0;
  long frames = 0;
  for (auto _ : state) {
    frame(scene.world);
    if (!null) setup().finish();
    ++frames;
  }
  g_null = false;
  state.counters["gl_calls_per_mesh"] = frames ? static_cast<double>(g_calls) / frames / 500.0 : 0;
}

void BM_Frame500_Mesa(benchmark::State& state) { run(state, false); }
void BM_Frame500_NullDriver(benchmark::State& state) { run(state, true); }

// Argument: 1 = 20 shared appearances, 0 = one appearance per mesh.
BENCHMARK(BM_Frame500_Mesa)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Frame500_NullDriver)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace

// Cost of a repeated 2D state set-up through the caching GL object against the same calls made
// straight on the GL entry points, and of the usual frame's context hand-over (acquire and yield
// with nobody waiting) against giving the context up and taking it again every frame.
#include <benchmark/benchmark.h>

#include <memory>

#include "gfx/gl/gles.h"
#include "gfx/glstate/GLES.h"
#include "platform/window/Window.h"
#include "support/glwindow/GLWindow.h"
#include "support/glwindow/StateSetup.h"

namespace {

testgl::Window& window() {
  static testgl::Window w = testgl::openGameWindow();
  return w;
}

// The same calls without a cache.
struct Direct {
  void glUseProgram(int p) { ::glUseProgram(p); }
  void glActiveTexture(int u) { ::glActiveTexture(u); }
  void glEnable(int c) { ::glEnable(c); }
  void glDisable(int c) { ::glDisable(c); }
  void glBlendFunc(int s, int d) { ::glBlendFunc(s, d); }
  void glDepthMask(int m) { ::glDepthMask(m); }
  void glColorMask(int r, int g, int b, int a) { ::glColorMask(r, g, b, a); }
  void glViewport(int x, int y, int w, int h) { ::glViewport(x, y, w, h); }
  void glBindFramebuffer(int t, int f) { ::glBindFramebuffer(t, f); }
  void glEnableVertexAttribArray(unsigned i) { ::glEnableVertexAttribArray(i); }
  void glPolygonOffset(float f, float u) { ::glPolygonOffset(f, u); }
};

void BM_StateSetupCached(benchmark::State& state) {
  if (!window().context) return state.SkipWithError("no GL context");
  std::unique_ptr<midp::CacheGLES20> c(static_cast<midp::CacheGLES20*>(midp::GLES::InstanceCachedGLES20()));
  for (auto _ : state) testgl::typicalStateSetup(*c);
}
BENCHMARK(BM_StateSetupCached);

void BM_StateSetupDirect(benchmark::State& state) {
  if (!window().context) return state.SkipWithError("no GL context");
  Direct d;
  for (auto _ : state) testgl::typicalStateSetup(d);
}
BENCHMARK(BM_StateSetupDirect);

void BM_FrameHandOverKept(benchmark::State& state) {
  if (!window().context) return state.SkipWithError("no GL context");
  for (auto _ : state) {
    port::platform::acquireContext();
    port::platform::yieldContext();
  }
}
BENCHMARK(BM_FrameHandOverKept);

void BM_FrameHandOverReleased(benchmark::State& state) {
  if (!window().context) return state.SkipWithError("no GL context");
  for (auto _ : state) {
    port::platform::acquireContext();
    port::platform::releaseContext();
  }
}
BENCHMARK(BM_FrameHandOverReleased);

}  // namespace

// Frame time of the three presentation paths at 1920 by 1080 on whatever GL the machine has
// (llvmpipe in CI): plain linear copy, FSR 1 (two passes), temporal + FSR 1 (three passes).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>

#include "platform/geometry/Geometry.h"
#include "platform/present/Present.h"
#include "platform/present/Services.h"
#include "platform/window/GLTable.h"
#include "platform/window/Window.h"

namespace {

using port::platform::gl;

bool s_ready = false;
GLuint s_depth = 0;

bool ensureWindow() {
  if (s_ready) return true;
  char tmpl[] = "/tmp/corvanta-bench-XXXXXX";
  const char* dir = ::mkdtemp(tmpl);
  ::setenv("OSTREL_DATA", dir, 1);
  ::setenv("OSTREL_WINDOW_SIZE", "1920x1080", 1);
  if (!::getenv("SDL_VIDEODRIVER")) ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
  if (!port::platform::createWindow("present bench")) return false;
  // The frame renders at its own size and is upscaled 1.40625 times onto the window.
  port::platform::setFrameGeometry({170, 1.0f});
  port::platform::FramebufferOptions opt;
  if (!port::platform::createFramebuffer(opt)) return false;
  gl.glGenTextures(1, &s_depth);
  gl.glBindTexture(GL_TEXTURE_2D, s_depth);
  gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 768, 1364, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  port::platform::setTemporalSource([](GLuint* d, int* w, int* h, float* proj, float* rows, bool* reset) {
    *d = s_depth;
    *w = 768;
    *h = 1364;
    proj[0] = proj[1] = 1;
    proj[2] = 0.5f;
    proj[3] = 100;
    for (int i = 0; i < 12; ++i) rows[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    *reset = false;
    return true;
  });
  s_ready = true;
  return true;
}

void presentPath(benchmark::State& state, int kind) {
  if (!ensureWindow()) {
    state.SkipWithError("no window");
    return;
  }
  port::platform::setPresentUpscale(kind);
  port::platform::present();
  for (auto _ : state) {
    port::platform::present();
    GLubyte px[4];
    gl.glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);  // wait for the frame to finish
    benchmark::DoNotOptimize(px[0]);
  }
}

void BM_PresentPlain(benchmark::State& s) { presentPath(s, port::platform::kUpscaleLinear); }
void BM_PresentFsr(benchmark::State& s) { presentPath(s, port::platform::kUpscaleFsr); }
void BM_PresentTemporal(benchmark::State& s) { presentPath(s, port::platform::kUpscaleTemporal); }

BENCHMARK(BM_PresentPlain)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_PresentFsr)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_PresentTemporal)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace

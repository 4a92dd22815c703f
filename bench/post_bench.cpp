// The post-processing chain per frame at 768 × 1024 on whatever GL the machine has (llvmpipe in
// CI), against the chain off, with its draw and blit counts; and the sun search on a 2048² sky
// against a plain scan for the brightest pixel.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstring>
#include <vector>

#include "platform/geometry/Geometry.h"
#include "platform/post/PostChain.h"
#include "platform/post/Sun.h"
#include "platform/present/Present.h"
#include "platform/settings/Settings.h"
#include "platform/window/GLTable.h"
#include "platform/window/Window.h"
#include "runtime/core/Array.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "scene3d/Appearance.h"
#include "scene3d/Image2D.h"
#include "scene3d/IndexBuffer.h"
#include "scene3d/Mesh.h"
#include "scene3d/Texture2D.h"
#include "scene3d/VertexArray.h"
#include "scene3d/VertexBuffer.h"

namespace {

using port::platform::gl;
namespace pp = port::platform;

bool s_window = false;

bool camera(float* m, float* speed) {
  static int calls = 0;
  const float rows[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -0.05f * static_cast<float>(calls++), 0, 0, 0, 1};
  std::memcpy(m, rows, sizeof rows);
  *speed = 9.0f;
  return true;
}
bool sun(float* dir) {
  dir[0] = 0.3f;
  dir[1] = 0.3f;
  dir[2] = -0.905f;
  return true;
}

bool ensureWindow() {
  if (s_window) return true;
  char tmpl[] = "/tmp/corvanta-bench-XXXXXX";
  const char* dir = ::mkdtemp(tmpl);
  ::setenv("OSTREL_DATA", dir, 1);
  ::setenv("OSTREL_WINDOW_SIZE", "768x1024", 1);
  if (!::getenv("SDL_VIDEODRIVER")) ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
  if (!pp::createWindow("post bench")) return false;
  pp::setFrameGeometry({0, 1.0});
  pp::FramebufferOptions opt;
  opt.depth24 = true;
  if (!pp::createFramebuffer(opt)) return false;
  pp::post::setCameraSource(&camera, &sun);
  s_window = true;
  return true;
}

const char* const kKeys[] = {"post", "god_rays", "motion_blur", "ssr", "lens_flare", "grade", "taa", "smaa", "graphics"};

void chain(benchmark::State& state, std::vector<std::pair<const char*, const char*>> keys) {
  if (!ensureWindow()) {
    state.SkipWithError("no window");
    return;
  }
  for (const char* k : kKeys) pp::settings::erase(k);
  for (auto& kv : keys) pp::settings::set(kv.first, kv.second);
  pp::post::resetChain();
  gl.glBindFramebuffer(GL_FRAMEBUFFER, pp::framebuffer());
  gl.glClearColor(0.4f, 0.6f, 0.9f, 1);
  for (int i = 0; i < 3; ++i) pp::postWorld(60, 0.75f, 0.5f, 200);
  for (auto _ : state) {
    gl.glBindFramebuffer(GL_FRAMEBUFFER, pp::framebuffer());
    gl.glClear(GL_COLOR_BUFFER_BIT);
    pp::postWorld(60, 0.75f, 0.5f, 200);
    GLubyte px[4];
    gl.glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);  // wait for the frame to finish
    benchmark::DoNotOptimize(px[0]);
  }
  const pp::post::ChainStats st = pp::post::chainStats();
  state.counters["draws"] = st.ready ? st.draws : 0;
  state.counters["blits"] = st.ready ? st.blits : 0;
}

void BM_ChainOff(benchmark::State& s) { chain(s, {{"graphics", "original"}}); }
void BM_ChainShadowOnly(benchmark::State& s) { chain(s, {}); }
void BM_ChainBloomGrade(benchmark::State& s) { chain(s, {{"post", "enhanced"}, {"grade", "warm"}}); }
void BM_ChainTaaSmaa(benchmark::State& s) { chain(s, {{"taa", "on"}, {"smaa", "on"}}); }
void BM_ChainEverything(benchmark::State& s) {
  chain(s, {{"post", "enhanced"}, {"god_rays", "on"}, {"motion_blur", "on"}, {"ssr", "on"}, {"lens_flare", "on"},
            {"taa", "on"}, {"smaa", "on"}, {"grade", "2008"}});
}

BENCHMARK(BM_ChainOff)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_ChainShadowOnly)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_ChainBloomGrade)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_ChainTaaSmaa)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_ChainEverything)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

constexpr int kSky = 2048;

std::vector<uint8_t> skyPixels() {
  std::vector<uint8_t> px(static_cast<size_t>(kSky) * kSky * 4);
  for (int y = 0; y < kSky; ++y)
    for (int x = 0; x < kSky; ++x) {
      uint8_t* p = &px[(static_cast<size_t>(y) * kSky + x) * 4];
      const int dx = x - 1500, dy = y - 400;
      const bool sunDisc = dx * dx + dy * dy < 40 * 40;
      p[0] = sunDisc ? 255 : static_cast<uint8_t>(90 + y / 32);
      p[1] = sunDisc ? 250 : static_cast<uint8_t>(140 + y / 32);
      p[2] = sunDisc ? 230 : 220;
      p[3] = 255;
    }
  return px;
}

void BM_FindSun2048(benchmark::State& state) {
  const std::vector<uint8_t> px = skyPixels();
  midp::ReferenceCountedPointer<m3g::Image2D> img = new m3g::Image2D();
  img->set(m3g::kFormatRGBA, kSky, kSky);
  std::memcpy(img->getMipMapData(0), px.data(), px.size());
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
  ::freopen("/dev/null", "w", stderr);  // one line per search
  for (auto _ : state) {
    float dir[3];
    benchmark::DoNotOptimize(pp::sun::findSun(dome, dir));
  }
}

void BM_BrightestPixel2048(benchmark::State& state) {
  const std::vector<uint8_t> px = skyPixels();
  for (auto _ : state) {
    int best = -1;
    size_t at = 0;
    for (size_t i = 0; i < px.size(); i += 4) {
      const int v = (px[i] + px[i + 1] + px[i + 2]) * px[i + 3];
      if (v > best) {
        best = v;
        at = i;
      }
    }
    benchmark::DoNotOptimize(at);
  }
}

BENCHMARK(BM_FindSun2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BrightestPixel2048)->Unit(benchmark::kMillisecond);

}  // namespace

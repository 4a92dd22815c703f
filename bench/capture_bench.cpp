// Per-frame cost of run capture at 1920 by 1080 apart from the encoder: the read-back of the
// finished frame and its write into the pipe (a stand-in ffmpeg that only drains it), next to the
// same write through stdio as a popen'ed pipe would take it. And the frame-time probe per frame:
// the whole perfFrame, and screen naming in a fixed buffer next to building a std::string.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "gfx/gl/gles.h"
#include "platform/capture/CaptureMedia.h"
#include "platform/perf/FrameProbe.h"
#include "platform/process/Process.h"
#include "support/glwindow/GLContext.h"

namespace capture = port::platform::capture;
namespace perf = port::platform::perf;

namespace {

constexpr int kW = 1920, kH = 1080;

// Presentation reads back through the shell's GL table; here the driver's function directly.
using ReadPixels = void (*)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*);
ReadPixels s_readPixels = nullptr;

std::string s_dir;

const std::string& scratch() {
  if (s_dir.empty()) {
    char tmpl[] = "/tmp/corvanta-capture-bench-XXXXXX";
    s_dir = ::mkdtemp(tmpl);
    ::setenv("OSTREL_DATA", s_dir.c_str(), 1);
  }
  return s_dir;
}

// Video capture into a stand-in ffmpeg that drains its input.
bool ensureCapture() {
  static bool ready = false;
  if (ready) return true;
  const std::string dir = scratch();
  {
    std::ofstream f(dir + "/ffmpeg");
    f << "#!/bin/sh\nexec cat > /dev/null\n";
  }
  ::chmod((dir + "/ffmpeg").c_str(), 0755);
  const char* path = std::getenv("PATH");
  ::setenv("PATH", (dir + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
  ::setenv("OSTREL_VIDEO", (dir + "/run.mp4").c_str(), 1);
  capture::setFrameCounter([]() -> int64_t { return 0; });
  capture::startMedia(true);
  ready = capture::videoOn();
  return ready;
}

// A 1920 × 1080 framebuffer, cleared, current on this thread.
bool ensureFramebuffer() {
  static bool ready = false;
  static testgl::Context context;
  if (ready) return true;
  if (!context.open(3, 0)) return false;
  GLuint tex = 0, fbo = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kW, kH, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
  glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  s_readPixels = testgl::driverFn<ReadPixels>("glReadPixels");
  ready = s_readPixels != nullptr && glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  return ready;
}

void BM_CaptureReadBackAndWrite(benchmark::State& state) {
  if (!ensureFramebuffer() || !ensureCapture()) return state.SkipWithError("no GL or no capture");
  std::vector<unsigned char> px(static_cast<size_t>(kW) * kH * 4);
  for (auto _ : state) {
    capture::mediaFrameBegin();
    s_readPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    capture::videoFrame(px.data(), kW, kH);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kW * kH * 4);
}
BENCHMARK(BM_CaptureReadBackAndWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CaptureReadBackOnly(benchmark::State& state) {
  if (!ensureFramebuffer()) return state.SkipWithError("no GL");
  std::vector<unsigned char> px(static_cast<size_t>(kW) * kH * 4);
  for (auto _ : state) {
    s_readPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    benchmark::DoNotOptimize(px.data());
  }
}
BENCHMARK(BM_CaptureReadBackOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// The write alone: copy into the last frame and write(2) into the pipe.
void BM_CaptureWriteFrame(benchmark::State& state) {
  if (!ensureCapture()) return state.SkipWithError("no capture");
  std::vector<unsigned char> px(static_cast<size_t>(kW) * kH * 4, 7);
  for (auto _ : state) {
    capture::mediaFrameBegin();
    capture::videoFrame(px.data(), kW, kH);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kW * kH * 4);
}
BENCHMARK(BM_CaptureWriteFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// The alternative: the same bytes through a stdio stream on the pipe (what popen gives).
void BM_CaptureWriteFrameStdio(benchmark::State& state) {
  if (!ensureCapture()) return state.SkipWithError("no capture");
  port::platform::process::PipedChild c =
      port::platform::process::spawnPiped({scratch() + "/ffmpeg"}, STDIN_FILENO, false);
  FILE* pipe = c.pid ? ::fdopen(c.fd, "w") : nullptr;
  if (pipe == nullptr) return state.SkipWithError("no pipe");
  std::vector<unsigned char> px(static_cast<size_t>(kW) * kH * 4, 7), last;
  for (auto _ : state) {
    last.assign(px.begin(), px.end());
    std::fwrite(last.data(), 1, last.size(), pipe);
  }
  std::fclose(pipe);
  port::platform::process::wait(c.pid);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kW * kH * 4);
}
BENCHMARK(BM_CaptureWriteFrameStdio)->Unit(benchmark::kMillisecond)->UseRealTime();

// One probe step as the game thread makes it (no engine: one screen, nothing logged).
void BM_PerfFrame(benchmark::State& state) {
  scratch();
  for (auto _ : state) port::platform::perfFrame(16.0);
}
BENCHMARK(BM_PerfFrame);

// The same on a game screen: naming from the scene's numbers, then accounting.
void BM_PerfFrameInGame(benchmark::State& state) {
  scratch();
  perf::Screen s{true, 3, true, 13, 4};
  char name[96];
  for (auto _ : state) {
    perf::screenName(s, name, sizeof name);
    perf::frame(name, 16.0);
  }
}
BENCHMARK(BM_PerfFrameInGame);

void BM_ScreenNameBuffer(benchmark::State& state) {
  perf::Screen s{true, 3, true, 13, 9};
  char name[96];
  for (auto _ : state) {
    perf::screenName(s, name, sizeof name);
    benchmark::DoNotOptimize(name);
  }
}
BENCHMARK(BM_ScreenNameBuffer);

// The obvious alternative: the name built as a std::string every frame.
void BM_ScreenNameString(benchmark::State& state) {
  perf::Screen s{true, 3, true, 13, 9};
  for (auto _ : state) {
    std::string name = "уровень: ";
    name += s.state == 4 ? std::string("забег") : "состояние " + std::to_string(s.state);
    benchmark::DoNotOptimize(name.data());
  }
}
BENCHMARK(BM_ScreenNameString);

}  // namespace

// The texture pack's cost on the road of play, and the high-resolution job's memory.
//   TextureHash vs Crc32: the file-name hash (FNV-1a) against zlib's CRC-32 over the same bytes.
//   Upload vs UploadWithPackMiss: a 256² RGBA upload alone and after the pack looked for a file.
//   HdJobPeakMemory: the growth of the peak resident size while one 1024² texture with alpha goes
//   through both upscaler passes (the stand-in upscaler, a separate process, is not counted).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gfx/pvrtc/Pvrtc.h"
#include "platform/textures/HdSteps.h"
#include "platform/textures/TexturePack.h"
#include "support/files/Files.h"
#include "support/glwindow/GLContext.h"
#include "support/upscaler/Upscaler.h"

namespace {

std::vector<unsigned char> bytes(size_t n) {
  std::vector<unsigned char> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(i * 131 + (i >> 7));
  return b;
}

void TextureHash(benchmark::State& state) {
  const auto data = bytes(static_cast<size_t>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(port::gfx::textureHash(data.data(), static_cast<int>(data.size()), 512, 512, 100));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(TextureHash)->Arg(1 << 20);

void Crc32(benchmark::State& state) {
  const auto data = bytes(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(crc32(0, data.data(), static_cast<uInt>(data.size())));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(Crc32)->Arg(1 << 20);

testsupport::TempDir& playerFolder() {
  static testsupport::TempDir dir;
  return dir;
}

bool openGL() {
  static testgl::Context gl;
  static bool ok = [] {
    ::setenv("OSTREL_DATA", (playerFolder().path() + "/data").c_str(), 1);
    // An active pack: the folder exists, the texture has no picture in it.
    testsupport::makeDirs(playerFolder().path() + "/data/textures");
    return gl.open(3, 0);
  }();
  return ok;
}

void upload(benchmark::State& state, bool lookUp) {
  if (!openGL()) {
    state.SkipWithError("no GL context");
    return;
  }
  const auto data = bytes(256 * 256 * 4);
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  const auto finish = testgl::driverFn<PFNGLFINISHPROC>("glFinish");
  for (auto _ : state) {
    if (lookUp) benchmark::DoNotOptimize(ostrel_texture_replace(data.data(), static_cast<int>(data.size()), 256, 256, 100, GL_TEXTURE_2D));
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 256, 256, 0, GL_RGBA, GL_UNSIGNED_BYTE, data.data());
    finish();
  }
  glDeleteTextures(1, &tex);
}
void Upload(benchmark::State& state) { upload(state, false); }
void UploadWithPackMiss(benchmark::State& state) { upload(state, true); }
BENCHMARK(Upload)->Unit(benchmark::kMicrosecond);
BENCHMARK(UploadWithPackMiss)->Unit(benchmark::kMicrosecond);

long peakKiB() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// In a child of its own, so the peak is this texture's and not an earlier benchmark's.
void HdJobPeakMemory(benchmark::State& state) {
  testsupport::TempDir work;
  ::setenv("OSTREL_DATA", (work.path() + "/data").c_str(), 1);
  for (auto _ : state) {
    int fds[2];
    if (::pipe(fds) != 0) {
      state.SkipWithError("no pipe");
      return;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
      port::platform::hd::makeDirs(port::platform::hd::toolDir() + "/models");
      ::symlink(testsupport::fakeUpscalerPath().c_str(), (port::platform::hd::toolDir() + "/realesrgan-ncnn-vulkan").c_str());
      port::gfx::Image picture;
      picture.width = picture.height = 1024;
      picture.pixels = bytes(1024 * 1024 * 4);
      const long before = peakKiB();
      port::gfx::Image result;
      const std::string error = port::platform::hd::upscaleTexture(picture, work.path(), &result, false);
      long grown = error.empty() ? peakKiB() - before : -1;
      (void)!::write(fds[1], &grown, sizeof grown);
      ::_exit(0);
    }
    ::close(fds[1]);
    long grown = -1;
    (void)!::read(fds[0], &grown, sizeof grown);
    ::close(fds[0]);
    ::waitpid(pid, nullptr, 0);
    if (grown < 0) {
      state.SkipWithError("the upscale failed");
      return;
    }
    state.counters["peak_growth_MiB"] = static_cast<double>(grown) / 1024.0;
    state.counters["texture_MiB"] = 4.0;
    state.counters["result_MiB"] = 64.0;
  }
}
BENCHMARK(HdJobPeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

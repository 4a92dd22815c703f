// PVRTC decoding in megapixels per second (2 and 4 bpp), cold (decode and write the cache) against
// warm (cache hit: hash and one file read) over a set of textures; and the cost of a GL call through
// a bound forwarder against a plain call through a function pointer.
#include "gfx/gl/gles.h"
#include "gfx/pvrtc/Pvrtc.h"

#include "apple/files/Files.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

std::string g_home = [] {
  char tmpl[] = "/tmp/corvanta-pvrtc-bench-XXXXXX";
  const char* made = mkdtemp(tmpl);
  std::string home = made ? made : "/tmp";
  setenv("OSTREL_DATA", (home + "/player").c_str(), 1);
  return home;
}();

struct Texture {
  unsigned format;
  int size;
  std::vector<unsigned char> bytes;
};

// A set like the game's: a few large and many small textures, random blocks.
std::vector<Texture> textureSet(bool twoBpp) {
  std::mt19937 rng(twoBpp ? 2 : 4);
  std::vector<Texture> set;
  for (int size : {512, 256, 256, 128, 128, 128, 64, 64, 64, 64, 32, 32}) {
    Texture t{twoBpp ? 0x8C03u : 0x8C02u, size, {}};
    t.bytes.resize(static_cast<std::size_t>(port::gfx::pvrtcBytesNeeded(t.format, size, size)));
    for (auto& b : t.bytes) b = static_cast<unsigned char>(rng());
    set.push_back(std::move(t));
  }
  return set;
}

std::int64_t pixelsOf(const std::vector<Texture>& set) {
  std::int64_t n = 0;
  for (const Texture& t : set) n += std::int64_t(t.size) * t.size;
  return n;
}

void reportPixels(benchmark::State& state, std::int64_t pixelsPerIteration) {
  state.counters["MP/s"] = benchmark::Counter(
      static_cast<double>(pixelsPerIteration) * 1e-6 * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}

void BM_DecodeOnly(benchmark::State& state) {
  const auto set = textureSet(state.range(0) == 2);
  std::vector<unsigned char> out;
  for (auto _ : state) {
    for (const Texture& t : set) {
      port::gfx::decodePVRTCUncached(t.format, t.size, t.size, t.bytes.data(),
                                     static_cast<int>(t.bytes.size()), &out);
      benchmark::DoNotOptimize(out.data());
    }
  }
  reportPixels(state, pixelsOf(set));
}

// Cold start: an empty cache, every texture decoded and written.
void BM_CacheCold(benchmark::State& state) {
  const auto set = textureSet(state.range(0) == 2);
  std::vector<unsigned char> out;
  const std::string cache = port::files::dataDir() + "/cache";
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(cache);
    state.ResumeTiming();
    for (const Texture& t : set) {
      port::gfx::decodePVRTCTexture(t.format, t.size, t.size, t.bytes.data(),
                                    static_cast<int>(t.bytes.size()), &out);
      benchmark::DoNotOptimize(out.data());
    }
  }
  reportPixels(state, pixelsOf(set));
}

// Warm: every texture found in the cache.
void BM_CacheWarm(benchmark::State& state) {
  const auto set = textureSet(state.range(0) == 2);
  std::vector<unsigned char> out;
  for (const Texture& t : set)
    port::gfx::decodePVRTCTexture(t.format, t.size, t.size, t.bytes.data(), static_cast<int>(t.bytes.size()),
                                  &out);
  for (auto _ : state) {
    for (const Texture& t : set) {
      port::gfx::decodePVRTCTexture(t.format, t.size, t.size, t.bytes.data(),
                                    static_cast<int>(t.bytes.size()), &out);
      benchmark::DoNotOptimize(out.data());
    }
  }
  reportPixels(state, pixelsOf(set));
}

BENCHMARK(BM_DecodeOnly)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CacheCold)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CacheWarm)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

// The "driver" behind the forwarder: does nothing, so that only the forwarding is measured.
extern "C" void benchDriverClear(GLbitfield mask) { benchmark::DoNotOptimize(mask); }

port::gfx::GlFunction benchLookup(const char* name) {
  return std::string(name) == "glClear" ? reinterpret_cast<port::gfx::GlFunction>(&benchDriverClear)
                                        : nullptr;
}

void BM_ForwardedGlCall(benchmark::State& state) {
  port::gfx::setGlLookup(&benchLookup);
  glClear(GL_COLOR_BUFFER_BIT);  // binds
  for (auto _ : state) glClear(GL_COLOR_BUFFER_BIT);
}

void BM_DirectPointerCall(benchmark::State& state) {
  void (*volatile fn)(GLbitfield) = &benchDriverClear;
  for (auto _ : state) fn(GL_COLOR_BUFFER_BIT);
}

BENCHMARK(BM_ForwardedGlCall);
BENCHMARK(BM_DirectPointerCall);

struct Cleanup {
  ~Cleanup() { std::filesystem::remove_all(g_home); }
} g_cleanup;

}  // namespace

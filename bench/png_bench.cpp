// Decoding one large RGBA PNG with the program's codec and with libpng.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "gfx/png/Png.h"
#include "support/png/PngReference.h"

namespace {

// A 2048 x 2048 picture with smooth shading, noise and hard edges, written by
// libpng with its adaptive filters, as texture packs and previews are.
const std::string& largeFile() {
  static const std::string file = [] {
    const int w = 2048, h = 2048;
    std::mt19937 rng(5);
    std::vector<std::vector<unsigned char>> rows(h, std::vector<unsigned char>(size_t(w) * 4));
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        unsigned char* p = &rows[y][size_t(x) * 4];
        int n = int(rng() % 7) - 3;
        bool stripe = ((x / 97) + (y / 61)) % 5 == 0;
        p[0] = (unsigned char)std::clamp(int(128 + 120 * std::sin(x * 0.005)) + n, 0, 255);
        p[1] = (unsigned char)std::clamp((y * 255) / h + n, 0, 255);
        p[2] = stripe ? 240 : (unsigned char)((x ^ y) & 0x3F);
        p[3] = (unsigned char)(stripe ? 128 : 255);
      }
    }
    testsupport::PngSpec s;
    s.width = w;
    s.height = h;
    std::string out;
    testsupport::libpngWrite(s, rows, &out);
    return out;
  }();
  return file;
}

void BM_DecodeOurs(benchmark::State& state) {
  const std::string& f = largeFile();
  for (auto _ : state) {
    port::gfx::Image img;
    bool ok = port::gfx::decodePNG(reinterpret_cast<const unsigned char*>(f.data()), f.size(), img, false);
    if (!ok) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(img.pixels.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 2048 * 2048 * 4);
}

void BM_DecodeOursPremultiplied(benchmark::State& state) {
  const std::string& f = largeFile();
  for (auto _ : state) {
    port::gfx::Image img;
    bool ok = port::gfx::decodePNG(reinterpret_cast<const unsigned char*>(f.data()), f.size(), img, true);
    if (!ok) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(img.pixels.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 2048 * 2048 * 4);
}

void BM_DecodeLibpng(benchmark::State& state) {
  const std::string& f = largeFile();
  for (auto _ : state) {
    int w = 0, h = 0;
    std::vector<unsigned char> px;
    bool ok =
        testsupport::libpngDecode(reinterpret_cast<const unsigned char*>(f.data()), f.size(), &w, &h, &px);
    if (!ok) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(px.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 2048 * 2048 * 4);
}

}  // namespace

BENCHMARK(BM_DecodeOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeOursPremultiplied)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeLibpng)->Unit(benchmark::kMillisecond);

// The .m3g loader on a 10 MB model file, plain and gzip-wrapped, against reading and inflating the
// same bytes alone; the counters give the heap peak of one load against the file size.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "runtime/core/ReferenceCounted.h"
#include "runtime/stream/ByteArrayStream.h"
#include "scene3d/Image2D.h"
#include "scene3d/Loader.h"
#include "scene3d/Texture2D.h"
#include "scene3d/VertexArray.h"
#include "support/m3g/M3GWriter.h"

namespace {

std::atomic<long long> s_heap{0};
std::atomic<long long> s_peak{0};

}  // namespace

__attribute__((noinline)) void* operator new(size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  long long now = s_heap.fetch_add(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed) +
                  static_cast<long long>(malloc_usable_size(p));
  long long peak = s_peak.load(std::memory_order_relaxed);
  while (now > peak && !s_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {}
  return p;
}
__attribute__((noinline)) void operator delete(void* p) noexcept {
  if (p) s_heap.fetch_sub(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
  std::free(p);
}
__attribute__((noinline)) void operator delete(void* p, size_t) noexcept { operator delete(p); }

namespace {

using m3gtest::ByteVector;
using m3gtest::Fields;
using m3gtest::M3GWriter;

// Models of the game's kind: per model a 128 x 128 RGB texture, 4000 vertices of float positions,
// byte normals and short texture coordinates, one strip list, appearance and mesh in a group, and
// an animated keyframe sequence; a section per model, until 10 MB.
ByteVector const& modelFile() {
  static ByteVector const file = [] {
    M3GWriter w;
    w.header();
    int model = 0;
    ByteVector last;
    while (last.size() < 10u * 1024 * 1024) {
      w.newSection();
      Fields image;
      image.object3D().u8(m3g::kFormatRGB).boolean(false).i32(128).i32(128).i32(0).i32(128 * 128 * 3);
      for (int i = 0; i < 128 * 128 * 3; ++i) image.u8((i * 7 + model) & 0xFF);
      int img = w.add(M3GWriter::kImage2D, image);
      Fields tex;
      tex.transformable().i32(img).u8(0).u8(0).u8(0).u8(m3g::kFuncModulate).u8(241).u8(241).u8(208).u8(210);
      int texture = w.add(M3GWriter::kTexture2D, tex);
      int app = w.add(M3GWriter::kAppearance,
                      Fields().object3D().u8(0).i32(0).i32(0).i32(0).i32(0).i32(1).i32(texture));
      int const n = 4000;
      Fields pos;
      pos.object3D().u8(m3g::kComponentFloat).u8(3).u8(0).u16(n);
      for (int i = 0; i < 3 * n; ++i) pos.f32(static_cast<float>(i % 97) * 0.25f);
      int positions = w.add(M3GWriter::kVertexArray, pos);
      Fields nor;
      nor.object3D().u8(m3g::kComponentByte).u8(3).u8(0).u16(n);
      for (int i = 0; i < 3 * n; ++i) nor.u8(i & 0x7F);
      int normals = w.add(M3GWriter::kVertexArray, nor);
      Fields uv;
      uv.object3D().u8(m3g::kComponentShort).u8(2).u8(0).u16(n);
      for (int i = 0; i < 2 * n; ++i) uv.u16(i & 0xFFFF);
      int coords = w.add(M3GWriter::kVertexArray, uv);
      Fields vb;
      vb.object3D().u8(255).u8(255).u8(255).u8(255).i32(positions).vec3(0, 0, 0).f32(1).i32(normals).i32(0);
      vb.i32(1).i32(coords).vec3(0, 0, 0).f32(1.0f / 65535.0f);
      int buffer = w.add(M3GWriter::kVertexBuffer, vb);
      Fields strips;
      strips.object3D().u8(130).i32(n);
      for (int i = 0; i < n; ++i) strips.u16(i);
      strips.i32(n / 100);
      for (int i = 0; i < n / 100; ++i) strips.i32(100);
      int ib = w.add(M3GWriter::kTriangleStripArray, strips);
      Fields ks;
      ks.object3D().u8(176).u8(193).u8(0).i32(1000).i32(0).i32(9).i32(3).i32(10);
      for (int k = 0; k < 10; ++k) ks.i32(k * 100).vec3(1, 2, 3);
      int seq = w.add(M3GWriter::kKeyframeSequence, ks);
      int ctl = w.add(M3GWriter::kAnimationController,
                      Fields().object3D().f32(1).f32(1).i32(0).i32(0).f32(0).i32(0));
      int track = w.add(M3GWriter::kAnimationTrack, Fields().object3D().i32(seq).i32(ctl).i32(275));
      Fields mesh;
      mesh.object3D(0, {track})
          .boolean(false)
          .boolean(false)
          .boolean(true)
          .boolean(true)
          .u8(255)
          .be32(-1)
          .boolean(false);
      mesh.i32(buffer).i32(1).i32(ib).i32(app);
      int m = w.add(M3GWriter::kMesh, mesh);
      w.add(M3GWriter::kGroup, Fields().node(model).i32(1).i32(m));
      ++model;
      if (model % 8 == 0) last = w.file();
    }
    return w.file();
  }();
  return file;
}

ByteVector const& gzipFile() {
  static ByteVector const file = m3gtest::gzipWrap(modelFile());
  return file;
}

midp::array<signed char> toArray(ByteVector const& bytes) {
  midp::array<signed char> a(static_cast<int>(bytes.size()));
  std::memcpy(&a[0], bytes.data(), bytes.size());
  return a;
}

int loadAndRelease(midp::array<signed char>& bytes) {
  midp::array<m3g::Object3D*> roots = m3g::Loader::load(new midp::ByteArrayInputStream(bytes));
  int n = roots.length;
  for (int i = 0; i < n; ++i) midp::DECREF(roots[i]);
  return n;
}

void reportPeak(benchmark::State& state, ByteVector const& file, midp::array<signed char>& bytes) {
  long long before = s_heap.load();
  s_peak.store(before);
  loadAndRelease(bytes);
  state.counters["file_MB"] = static_cast<double>(file.size()) / 1048576.0;
  state.counters["content_MB"] = static_cast<double>(modelFile().size()) / 1048576.0;
  state.counters["peak_heap_over_file"] =
      static_cast<double>(s_peak.load() - before) / static_cast<double>(file.size());
}

void BM_LoadPlain(benchmark::State& state) {
  midp::array<signed char> bytes = toArray(modelFile());
  for (auto _ : state) benchmark::DoNotOptimize(loadAndRelease(bytes));
  reportPeak(state, modelFile(), bytes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(modelFile().size()));
}

// Baseline of the plain file: the bytes read once through a stream into a buffer.
void BM_ReadPlainOnly(benchmark::State& state) {
  midp::array<signed char> bytes = toArray(modelFile());
  ByteVector out(modelFile().size());
  for (auto _ : state) {
    auto* in = new midp::ByteArrayInputStream(bytes);
    midp::ReferenceCountedHardReference hold(in);
    int got = in->read(reinterpret_cast<signed char*>(out.data()), static_cast<int>(out.size()));
    benchmark::DoNotOptimize(got);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(modelFile().size()));
}

void BM_LoadGzip(benchmark::State& state) {
  midp::array<signed char> bytes = toArray(gzipFile());
  for (auto _ : state) benchmark::DoNotOptimize(loadAndRelease(bytes));
  reportPeak(state, gzipFile(), bytes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(modelFile().size()));
}

// Baseline of the gzip file: reading the same bytes and inflating them alone, in one zlib call.
void BM_InflateOnly(benchmark::State& state) {
  ByteVector const& gz = gzipFile();
  ByteVector out(modelFile().size());
  for (auto _ : state) {
    z_stream zs{};
    inflateInit2(&zs, 16 + 15);
    zs.next_in = const_cast<unsigned char*>(gz.data());
    zs.avail_in = static_cast<uInt>(gz.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    benchmark::DoNotOptimize(inflate(&zs, Z_FINISH));
    inflateEnd(&zs);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(modelFile().size()));
}

// The loader's own gzip stream read to the end, without building objects.
void BM_GZipStreamOnly(benchmark::State& state) {
  midp::array<signed char> bytes = toArray(gzipFile());
  ByteVector out(65536);
  for (auto _ : state) {
    auto* raw = new midp::DataInputStream(new midp::ByteArrayInputStream(bytes));
    midp::ReferenceCountedHardReference hold(raw);
    m3g::GZipStreamBasic gz;
    midp::ReferenceCountedSoftReference holdGz(&gz);
    gz.gzopen(raw);
    long total = 0;
    for (;;) {
      int got = gz.read(reinterpret_cast<signed char*>(out.data()), static_cast<int>(out.size()));
      if (got <= 0) break;
      total += got;
    }
    gz.gzclose();
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(modelFile().size()));
}

BENCHMARK(BM_ReadPlainOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GZipStreamOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadGzip)->Unit(benchmark::kMillisecond);

}  // namespace

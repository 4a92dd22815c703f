// The heap a .m3g load takes against the bytes its file holds: objects that claim more data than
// there is, plain and gzip-wrapped. The test binary counts every live heap byte.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "runtime/core/ReferenceCounted.h"
#include "runtime/stream/ByteArrayStream.h"
#include "scene3d/Image2D.h"
#include "scene3d/Loader.h"
#include "scene3d/Object3D.h"
#include "support/m3g/M3GWriter.h"

namespace {
std::atomic<long long> g_live{0};
std::atomic<long long> g_peak{0};

void* counted(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  long long now = g_live.fetch_add(static_cast<long long>(malloc_usable_size(p))) +
                  static_cast<long long>(malloc_usable_size(p));
  long long peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {}
  return p;
}
void uncounted(void* p) {
  if (!p) return;
  g_live.fetch_sub(static_cast<long long>(malloc_usable_size(p)));
  std::free(p);
}
}  // namespace

void* operator new(std::size_t n) { return counted(n); }
void* operator new[](std::size_t n) { return counted(n); }
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, std::size_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { uncounted(p); }

namespace {

using m3gtest::ByteVector;
using m3gtest::Fields;
using m3gtest::M3GWriter;

constexpr long long kMegabyte = 1 << 20;

// The heap peak of loading `bytes` above what was live before, with the roots released.
long long loadPeak(ByteVector const& bytes, int& roots) {
  midp::array<signed char> data(static_cast<int>(bytes.size()));
  std::memcpy(&data[0], bytes.data(), bytes.size());
  long long before = g_live.load();
  g_peak.store(before);
  midp::array<m3g::Object3D*> loaded = m3g::Loader::load(new midp::ByteArrayInputStream(data));
  long long peak = g_peak.load() - before;
  roots = loaded.length;
  for (int i = 0; i < loaded.length; ++i) midp::DECREF(loaded[i]);
  return peak;
}

// An image that claims `pixelLength` bytes of pixels but whose file ends a few bytes in: before
// its bytes arrive, a claim may cost no more than the megabyte the loader commits at a time.
TEST(LoaderHeapTest, ClaimedPixelsCostAtMostAStepBeforeTheyArrive) {
  struct Case {
    char const* what;
    int format;
    int width, height;
  };
  std::vector<Case> const cases = {
      {"RGBA of a million pixels", m3g::kFormatRGBA, 1024, 1024},
      {"RGB of a million pixels", m3g::kFormatRGB, 1024, 1024},
      {"RGBA of a megabyte", m3g::kFormatRGBA, 512, 512},
      {"RGB one pixel high", m3g::kFormatRGB, 1 << 20, 1},
      {"RGBA one pixel wide", m3g::kFormatRGBA, 1, 1 << 18},
      {"RGB of a quarter megapixel", m3g::kFormatRGB, 512, 512},
      {"RGBA read in place", m3g::kFormatRGBA, 256, 256},
  };
  for (Case const& c : cases) {
    int bytesPerPixel = c.format == m3g::kFormatRGB ? 3 : 4;
    Fields image;
    image.object3D()
        .u8(c.format)
        .boolean(false)
        .i32(c.width)
        .i32(c.height)
        .i32(0)
        .i32(c.width * c.height * bytesPerPixel)
        .raw({1, 2, 3, 4, 5, 6, 7, 8});
    Fields file;
    file.raw(M3GWriter::identifier()).u8(0).i32(0x7FFFFFF0).i32(0);
    Fields group;
    group.node(7).i32(0);
    file.u8(M3GWriter::kGroup).i32(static_cast<int32_t>(group.b.size())).raw(group.b);
    file.u8(M3GWriter::kImage2D).i32(0x40000000).raw(image.b);
    for (bool gzip : {false, true}) {
      std::string what = std::string(c.what) + (gzip ? ", gzip" : ", plain");
      int roots = 0;
      long long peak = loadPeak(gzip ? m3gtest::gzipWrap(file.b) : file.b, roots);
      EXPECT_EQ(roots, 1) << what;
      // The step itself, and the streams' own buffers and inflate state beside it.
      EXPECT_LE(peak, kMegabyte + kMegabyte / 4) << what;
    }
  }
}

}  // namespace

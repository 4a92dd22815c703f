#include "gfx/pvrtc/Pvrtc.h"

#include "apple/files/Files.h"
#include "gfx/gl/gles.h"
#include "platform/log/Print.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace port::gfx {
namespace {

constexpr int kRep[4] = {0, 3, 5, 8};

struct Rgba {
  int r, g, b, a;
};

int widen5(unsigned v) { return static_cast<int>((v << 3) | (v >> 2)); }

Rgba colourA(std::uint32_t c) {
  if (c & 0x8000u) {
    const unsigned b4 = (c >> 1) & 0xF;
    return {widen5((c >> 10) & 0x1F), widen5((c >> 5) & 0x1F), widen5((b4 << 1) | (b4 >> 3)), 255};
  }
  const int b3 = static_cast<int>((c >> 1) & 0x7);
  return {static_cast<int>((c >> 8) & 0xF) * 17, static_cast<int>((c >> 4) & 0xF) * 17,
          33 * b3 + 8 * (b3 >> 1), static_cast<int>((c >> 12) & 0x7) * 34};
}

Rgba colourB(std::uint32_t c) {
  if (c & 0x80000000u)
    return {widen5((c >> 26) & 0x1F), widen5((c >> 21) & 0x1F), widen5((c >> 16) & 0x1F), 255};
  return {static_cast<int>((c >> 24) & 0xF) * 17, static_cast<int>((c >> 20) & 0xF) * 17,
          static_cast<int>((c >> 16) & 0xF) * 17, static_cast<int>((c >> 28) & 0x7) * 34};
}

std::uint32_t le32(const unsigned char* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

// v taken modulo n, for v from -n to 2n - 1 (neighbours of pixels and blocks inside the image).
int wrap(int v, int n) { return v < 0 ? v + n : v >= n ? v - n : v; }

class Decoder {
 public:
  Decoder(const unsigned char* data, std::int64_t size, int bx, int by, bool twoBpp)
      : bx_(bx), by_(by), bw_(twoBpp ? 8 : 4), shift_(twoBpp ? 3 : 2), twoBpp_(twoBpp) {
    const int n = bx * by;
    mod_.resize(n);
    colour_.resize(n);
    ends_.resize(n);
    for (int y = 0; y < by; ++y) {
      for (int x = 0; x < bx; ++x) {
        const std::int64_t offset = 8 * std::int64_t(mortonIndex(x, y));
        const int k = y * bx + x;
        // With block counts that are not powers of two the order runs past bx × by blocks;
        // such blocks are read as zeros rather than from beyond the data.
        const bool inside = offset + 8 <= size;
        mod_[k] = inside ? le32(data + offset) : 0;
        colour_[k] = inside ? le32(data + offset + 4) : 0;
        const Rgba a = colourA(colour_[k]), b = colourB(colour_[k]);
        ends_[k] = {{float(a.r), float(a.g), float(a.b), float(a.a)},
                    {float(b.r), float(b.g), float(b.b), float(b.a)}};
      }
    }
  }

  void decode(int width, int height, bool alpha, unsigned char* out) const {
    const float bw = static_cast<float>(bw_);
    for (int y = 0; y < height; ++y) {
      const int dy = y - 2;
      const int by0 = dy >= 0 ? dy >> 2 : -1;
      const float fy = static_cast<float>(dy - 4 * by0) * 0.25f;
      const int r0 = wrap(by0, by_) * bx_, r1 = wrap(by0 + 1, by_) * bx_;
      unsigned char* px = out + static_cast<std::size_t>(y) * width * 4;
      for (int x = 0; x < width; ++x, px += 4) {
        const int dx = x - bw_ / 2;
        const int bx0 = dx >= 0 ? dx >> shift_ : -1;
        const float fx = static_cast<float>(dx - bx0 * bw_) / bw;
        const int c0 = wrap(bx0, bx_), c1 = wrap(bx0 + 1, bx_);
        const Endpoints* q[4] = {&ends_[r0 + c0], &ends_[r0 + c1], &ends_[r1 + c0], &ends_[r1 + c1]};
        const float w[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
        float ca[4] = {0, 0, 0, 0}, cb[4] = {0, 0, 0, 0};
        for (int i = 0; i < 4; ++i) {
          for (int ch = 0; ch < 4; ++ch) {
            ca[ch] += w[i] * q[i]->a[ch];
            cb[ch] += w[i] * q[i]->b[ch];
          }
        }
        bool punch = false;
        const int m = modulation(x, y, &punch);
        for (int ch = 0; ch < 3; ++ch) px[ch] = blend(ca[ch], cb[ch], m);
        px[3] = !alpha ? 255 : punch ? 0 : blend(ca[3], cb[3], m);
      }
    }
  }

 private:
  int mortonIndex(int x, int y) const {
    const int smaller = bx_ < by_ ? bx_ : by_;
    int index = 0;
    int k = 0;
    for (; (1 << k) < smaller; ++k) {
      index |= ((y >> k) & 1) << (2 * k);
      index |= ((x >> k) & 1) << (2 * k + 1);
    }
    const int rest = by_ < bx_ ? x : y;
    return index | ((rest >> k) << (2 * k));
  }

  static unsigned char blend(float a, float b, int m) {
    const float v = (a * static_cast<float>(8 - m) + b * static_cast<float>(m)) * 0.125f;
    if (v < 0) return 0;
    if (v > 255) return 255;
    return static_cast<unsigned char>(static_cast<int>(v + 0.5f));
  }

  // The stored 2-bit code of pixel (px, py) of a 2 bpp block in interpolated mode.
  static int code2(std::uint32_t w, int px, int py) {
    if (w & 1u) w = (w & ~(1u << 20)) | (((w >> 21) & 1u) << 20);
    w = (w & ~1u) | ((w >> 1) & 1u);
    return static_cast<int>((w >> (2 * (4 * py + px / 2))) & 3u);
  }

  // The weight (eighths towards colour B) of a stored pixel, at image coordinates wrapped around
  // the padded image.
  int storedWeight(int x, int y) const {
    x = wrap(x, bx_ * bw_);
    y = wrap(y, by_ * 4);
    const int k = (y >> 2) * bx_ + (x >> shift_);
    const int px = x & (bw_ - 1), py = y & 3;
    const std::uint32_t w = mod_[k];
    if ((colour_[k] & 1u) == 0) return ((w >> (8 * py + px)) & 1u) ? kRep[3] : kRep[0];
    return kRep[code2(w, px, py)];
  }

  int modulation(int x, int y, bool* punch) const {
    // Pixels lie inside the image, which lies inside bx × by blocks.
    const int k = (y >> 2) * bx_ + (x >> shift_);
    const int px = x & (bw_ - 1), py = y & 3;
    const std::uint32_t w = mod_[k];
    const bool mode = colour_[k] & 1u;
    if (!twoBpp_) {
      const int code = static_cast<int>((w >> (2 * (4 * py + px))) & 3u);
      if (!mode) return kRep[code];
      switch (code) {
        case 0:
          return 0;
        case 1:
          return 4;
        case 2:
          *punch = true;
          return 4;
        default:
          return 8;
      }
    }
    if (!mode) return ((w >> (8 * py + px)) & 1u) ? 8 : 0;
    if (((px + py) & 1) == 0) return kRep[code2(w, px, py)];
    if ((w & 1u) == 0) {
      const int sum =
          storedWeight(x, y - 1) + storedWeight(x, y + 1) + storedWeight(x - 1, y) + storedWeight(x + 1, y);
      return (sum + 2) / 4;
    }
    if ((w & (1u << 20)) == 0) return (storedWeight(x - 1, y) + storedWeight(x + 1, y) + 1) / 2;
    return (storedWeight(x, y - 1) + storedWeight(x, y + 1) + 1) / 2;
  }

  int bx_, by_, bw_, shift_;
  bool twoBpp_;
  std::vector<std::uint32_t> mod_, colour_;
  // The widened colours A and B of each block, row by row, ready for weighting.
  struct Endpoints {
    float a[4], b[4];
  };
  std::vector<Endpoints> ends_;
};

// In 64 bits: widths near the top of int must not wrap round to a small block count.
void blockCounts(unsigned format, int width, int height, std::int64_t* bx, std::int64_t* by) {
  const std::int64_t bw = (format & 1u) ? 8 : 4;
  const std::int64_t cx = (std::int64_t(width) + bw - 1) / bw, cy = (std::int64_t(height) + 3) / 4;
  *bx = cx < 2 ? 2 : cx;
  *by = cy < 2 ? 2 : cy;
}

void writeCache(const std::string& path, const std::vector<unsigned char>& bytes) {
  if (!port::files::makeFolders(port::files::dataDir() + "/cache/pvrtc", 0755)) return;
  port::files::writeAtomically(path, bytes.data(), bytes.size(), 0644);
}

// The decoder through the cache.
bool rgbaOf(unsigned format, int width, int height, const void* data, int size,
            std::vector<unsigned char>* out) {
  // A null image has nothing to hash or decode; it must not meet a cache entry either.
  if (data == nullptr || out == nullptr || width < 0 || height < 0) return false;
  const std::uint64_t hash = textureHash(data, size, width, height, format);
  char name[80];
  std::snprintf(name, sizeof name, "%016llx_%dx%d_%x.rgba", static_cast<unsigned long long>(hash), width,
                height, format);
  const std::string path = port::files::dataDir() + "/cache/pvrtc/" + name;
  const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  std::vector<std::uint8_t> cached;
  // Exactly the entry's size or nothing: whatever else is at the name is decoded over.
  if (port::files::readRegularDisk(path, static_cast<std::int64_t>(bytes), cached) ==
          port::files::BoundedRead::Read &&
      cached.size() == bytes) {
    *out = std::move(cached);
    return true;
  }
  std::vector<unsigned char> decoded;
  if (!decodePVRTCUncached(format, width, height, data, size, &decoded)) return false;
  writeCache(path, decoded);
  *out = std::move(decoded);
  return true;
}

using GetIntegerv = PFNGLGETINTEGERVPROC;
using PixelStorei = PFNGLPIXELSTOREIPROC;

// Runs an upload with rows packed to 4 bytes, as RGBA rows always are, and restores the caller's
// alignment afterwards.
template <class Upload>
void withUnpack4(Upload upload) {
  static const auto getIntegerv = glProcAs<GetIntegerv>("glGetIntegerv");
  static const auto pixelStorei = glProcAs<PixelStorei>("glPixelStorei");
  GLint alignment = 4;
  getIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  pixelStorei(GL_UNPACK_ALIGNMENT, 4);
  upload();
  pixelStorei(GL_UNPACK_ALIGNMENT, alignment);
}

}  // namespace

std::uint64_t textureHash(const void* data, int size, int width, int height, unsigned format) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  auto mix = [&h](unsigned char byte) {
    h ^= byte;
    h *= 0x100000001b3ull;
  };
  if (data != nullptr && size > 0) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (int i = 0; i < size; ++i) mix(p[i]);
  }
  for (std::uint32_t v : {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                          static_cast<std::uint32_t>(format)}) {
    for (int i = 0; i < 4; ++i) mix(static_cast<unsigned char>(v >> (8 * i)));
  }
  return h;
}

std::int64_t pvrtcBytesNeeded(unsigned format, int width, int height) {
  std::int64_t bx = 0, by = 0;
  blockCounts(format, width, height, &bx, &by);
  return bx * by * 8;
}

bool decodePVRTCUncached(unsigned format, int width, int height, const void* data, int size,
                         std::vector<unsigned char>* out) {
  if (!isPvrtc(format) || data == nullptr || out == nullptr || width < 0 || height < 0) return false;
  std::int64_t bx = 0, by = 0;
  blockCounts(format, width, height, &bx, &by);
  if (size < bx * by * 8) return false;
  out->assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
  if (out->empty()) return true;
  // Enough data bounds the block counts well inside int.
  const Decoder decoder(static_cast<const unsigned char*>(data), size, static_cast<int>(bx),
                        static_cast<int>(by), (format & 1u) != 0);
  decoder.decode(width, height, (format & 2u) != 0, out->data());
  return true;
}

bool decodePVRTCTexture(unsigned format, int width, int height, const void* data, int size,
                        std::vector<unsigned char>* out) {
  if (!isPvrtc(format)) return false;
  return rgbaOf(format, width, height, data, size, out);
}

}  // namespace port::gfx

using namespace port::gfx;

extern "C" void GL_APIENTRY glCompressedTexImage2D(GLenum target, GLint level, GLenum internalformat,
                                                   GLsizei width, GLsizei height, GLint border,
                                                   GLsizei imageSize, const void* data) {
  static const auto real = glProcAs<PFNGLCOMPRESSEDTEXIMAGE2DPROC>("glCompressedTexImage2D");
  (void)border;
  if (!isPvrtc(internalformat)) {
    real(target, level, internalformat, width, height, 0, imageSize, data);
    return;
  }
  static const auto texImage2D = glProcAs<PFNGLTEXIMAGE2DPROC>("glTexImage2D");
  std::vector<unsigned char> pixels;
  if (!rgbaOf(internalformat, width, height, data, imageSize, &pixels)) {
    port::log::print("ostrel: PVRTC %dx%d: данных %d байт — мало\n", width, height, imageSize);
    return;
  }
  withUnpack4([&] {
    texImage2D(target, level, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  });
}

extern "C" void GL_APIENTRY glCompressedTexSubImage2D(GLenum target, GLint level, GLint xoffset,
                                                      GLint yoffset, GLsizei width, GLsizei height,
                                                      GLenum format, GLsizei imageSize, const void* data) {
  static const auto real = glProcAs<PFNGLCOMPRESSEDTEXSUBIMAGE2DPROC>("glCompressedTexSubImage2D");
  if (!isPvrtc(format)) {
    real(target, level, xoffset, yoffset, width, height, format, imageSize, data);
    return;
  }
  static const auto texSubImage2D = glProcAs<PFNGLTEXSUBIMAGE2DPROC>("glTexSubImage2D");
  std::vector<unsigned char> pixels;
  if (!rgbaOf(format, width, height, data, imageSize, &pixels)) return;
  withUnpack4([&] {
    texSubImage2D(target, level, xoffset, yoffset, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  });
}

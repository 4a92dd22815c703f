// Texture remastering at upload: the wire's alpha, doubled textures, and sharpened sampling.
#include "platform/textures/Remaster.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gfx/gl/gles.h"
#include "gfx/pvrtc/Pvrtc.h"
#include "platform/video/VideoSettings.h"
#include "platform/log/Print.h"

namespace port::gfx {

namespace {

constexpr std::uint64_t kWireHash = 0x8CC024907B065B03ull;
constexpr int kWireFormat = 125;

struct Region {
  int x0, y0, x1, y1;  // inclusive
};
// Levelled only where the texture is at least as large as the region.
constexpr Region kWireRegions[] = {{0, 0, 1023, 1023}};
constexpr int kWireRegionCount = static_cast<int>(sizeof kWireRegions / sizeof kWireRegions[0]);

// -1 undecided, 0 off, 1 on. Two threads deciding at once compute the same value.
std::atomic<int> s_remaster{-1};

bool wraps(int mode) { return mode == GL_REPEAT || mode == GL_MIRRORED_REPEAT; }

int place(int j, int size, bool wrap) {
  if (wrap) return ((j % size) + size) % size;
  return std::clamp(j, 0, size - 1);
}

unsigned pvrtcEnum(int code) {
  switch (code) {
    case 122: return kPvrtcRgb2;
    case 123: return kPvrtcRgba2;
    case 124: return kPvrtcRgb4;
    default: return kPvrtcRgba4;
  }
}

bool mipmapped(int filter) { return filter >= GL_NEAREST_MIPMAP_NEAREST && filter <= GL_LINEAR_MIPMAP_LINEAR; }

int floorDiv4(int v) { return v >= 0 ? v / 4 : -((-v + 3) / 4); }

}  // namespace

bool remasterOn() {
  int v = s_remaster.load(std::memory_order_relaxed);
  if (v < 0) {
    const char* e = std::getenv("OSTREL_NO_TEXTURE_REMASTER");
    v = (!e || !*e || e[0] == '0') ? 1 : 0;
    s_remaster.store(v, std::memory_order_relaxed);
  }
  return v == 1;
}

void unsharpAlpha(unsigned char* rgba, int width, int height, float amount) {
  if (!rgba || width <= 0 || height <= 0) return;
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  std::vector<unsigned char> plane(n);
  for (size_t i = 0; i < n; ++i) plane[i] = rgba[i * 4 + 3];
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int sum = 0, cells = 0;
      for (int dy = -1; dy <= 1; ++dy) {
        int yy = y + dy;
        if (yy < 0 || yy >= height) continue;
        for (int dx = -1; dx <= 1; ++dx) {
          int xx = x + dx;
          if (xx < 0 || xx >= width) continue;
          sum += plane[static_cast<size_t>(yy) * width + xx];
          ++cells;
        }
      }
      const float mean = static_cast<float>(sum) / static_cast<float>(cells);
      const float a = plane[static_cast<size_t>(y) * width + x];
      const float v = std::min(std::max(a + (a - mean) * amount, 0.0f), 255.0f) + 0.5f;
      rgba[(static_cast<size_t>(y) * width + x) * 4 + 3] = static_cast<unsigned char>(static_cast<int>(v));
    }
  }
}

int repairWireAlpha(unsigned char* rgba, int width, int height) {
  unsharpAlpha(rgba, width, height, 1.6f);
  for (const Region& r : kWireRegions) {
    if (width < r.x1 + 1 || height < r.y1 + 1) continue;
    for (int y = r.y0; y <= r.y1; ++y)
      for (int x = r.x0; x <= r.x1; ++x) {
        unsigned char& a = rgba[(static_cast<size_t>(y) * width + x) * 4 + 3];
        a = levelAlpha(a);
      }
  }
  return kWireRegionCount;
}

unsigned char levelAlpha(unsigned char alpha) {
  const float lo = 0.35f, hi = 0.65f;
  const float t = std::clamp((static_cast<float>(alpha) * (1.0f / 255.0f) - lo) / (hi - lo), 0.0f, 1.0f);
  return static_cast<unsigned char>(static_cast<int>(t * 255.0f + 0.5f));
}

std::vector<unsigned char> enlargeTwice(const unsigned char* rgba, int width, int height, int wrapS, int wrapT) {
  const int w2 = width * 2, h2 = height * 2;
  // Rows first: each source row widened.
  std::vector<unsigned char> wide(static_cast<size_t>(w2) * height * 4);
  const bool ws = wraps(wrapS), wt = wraps(wrapT);
  for (int y = 0; y < height; ++y) {
    const unsigned char* src = rgba + static_cast<size_t>(y) * width * 4;
    unsigned char* dst = wide.data() + static_cast<size_t>(y) * w2 * 4;
    for (int x = 0; x < w2; ++x) {
      const int i = x / 2;
      const int j = place((x & 1) ? i + 1 : i - 1, width, ws);
      for (int c = 0; c < 4; ++c) dst[x * 4 + c] = static_cast<unsigned char>((3 * src[i * 4 + c] + src[j * 4 + c] + 2) / 4);
    }
  }
  std::vector<unsigned char> out(static_cast<size_t>(w2) * h2 * 4);
  const size_t row = static_cast<size_t>(w2) * 4;
  for (int y = 0; y < h2; ++y) {
    const int i = y / 2;
    const int j = place((y & 1) ? i + 1 : i - 1, height, wt);
    const unsigned char* a = wide.data() + static_cast<size_t>(i) * row;
    const unsigned char* b = wide.data() + static_cast<size_t>(j) * row;
    unsigned char* dst = out.data() + static_cast<size_t>(y) * row;
    for (size_t k = 0; k < row; ++k) dst[k] = static_cast<unsigned char>((3 * a[k] + b[k] + 2) / 4);
  }
  return out;
}

std::vector<unsigned char> sharpenRGB(const unsigned char* rgba, int width, int height, int wrapS, int wrapT) {
  std::vector<unsigned char> out(rgba, rgba + static_cast<size_t>(width) * height * 4);
  const bool ws = wraps(wrapS), wt = wraps(wrapT);
  auto at = [&](int x, int y, int c) {
    return static_cast<int>(rgba[(static_cast<size_t>(place(y, height, wt)) * width + place(x, width, ws)) * 4 + c]);
  };
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) {
        const int v = at(x, y, c);
        const int s = v + floorDiv4(4 * v - at(x - 1, y, c) - at(x + 1, y, c) - at(x, y - 1, c) - at(x, y + 1, c));
        out[(static_cast<size_t>(y) * width + x) * 4 + c] = static_cast<unsigned char>(std::clamp(s, 0, 255));
      }
  return out;
}

}  // namespace port::gfx

extern "C" int ostrel_texture_remaster(void) { return port::gfx::remasterOn() ? 1 : 0; }

extern "C" int ostrel_sign_sharpen(void) {
  if (port::platform::originalGraphics()) return 0;
  return port::gfx::remasterOn() ? 1 : 0;
}

extern "C" int ostrel_fix_wire_alpha(const void* data, int size, int width, int height, int format,
                                     unsigned target) {
  using namespace port::gfx;
  if (!remasterOn() || !data || port::platform::originalGraphics() || (format & 0xFF) != kWireFormat) return 0;
  if (textureHash(data, size, width, height, static_cast<unsigned>(format)) != kWireHash) return 0;
  std::vector<unsigned char> pixels;
  if (!decodePVRTCTexture(kPvrtcRgba4, width, height, data, size, &pixels)) return 0;
  const int regions = repairWireAlpha(pixels.data(), width, height);
  uploadRGBA(target, width, height, pixels.data());
  port::log::print("ostrel: проволока: правка альфы %dx%d (%d мест)\n", width, height, regions);
  return 1;
}

extern "C" int ostrel_enlarge_sign(const void* data, int size, int width, int height, int format, unsigned target,
                                   int minFilter, int wrapS, int wrapT) {
  using namespace port::gfx;
  if (!remasterOn() || !mipmapped(minFilter) || width < 32 || height < 32 || !data ||
      port::platform::originalGraphics())
    return 0;
  const int code = format & 0xFF;
  const int larger = std::max(width, height), smaller = std::min(width, height);
  std::vector<unsigned char> pixels;
  if (code >= 122 && code <= 125 && larger <= 512) {
    if (!decodePVRTCTexture(pvrtcEnum(code), width, height, data, size, &pixels)) return 0;
  } else if ((code == 99 || code == 100) && smaller <= 256 && larger <= 1024) {
    const int bpp = code == 99 ? 3 : 4;
    const size_t n = static_cast<size_t>(width) * height;
    if (size < 0 || static_cast<size_t>(size) < n * bpp) return 0;
    pixels.resize(n * 4);
    const auto* src = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; ++i) {
      std::memcpy(&pixels[i * 4], src + i * bpp, 3);
      pixels[i * 4 + 3] = bpp == 4 ? src[i * 4 + 3] : 255;
    }
  } else {
    return 0;
  }
  const int max = maxTextureSize();
  if (2 * width > max || 2 * height > max) return 0;
  std::vector<unsigned char> big = enlargeTwice(pixels.data(), width, height, wrapS, wrapT);
  if (2 * width <= 512 && 2 * height <= 512) big = sharpenRGB(big.data(), 2 * width, 2 * height, wrapS, wrapT);
  uploadRGBA(target, 2 * width, 2 * height, big.data());
  port::log::print("ostrel: текстура %dx%d -> %dx%d\n", width, height, 2 * width, 2 * height);
  std::fflush(stderr);
  return 1;
}

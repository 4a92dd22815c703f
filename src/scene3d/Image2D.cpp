#include "scene3d/Image2D.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "gfx/glstate/GLES.h"
#include "runtime/display/Display.h"

namespace m3g {

namespace {

constexpr int kGLTexture2D = 3553;
constexpr int kGLLinear = 9729;
constexpr int kGLRepeat = 10497;

// The least byte size of one level, chosen by the full format value: a single-level image
// (bit 15) has none.
int minimumLevelSize(int format) {
  switch (format) {
    case kFormatATC:
      return 8;
    case kFormatATCExplicitAlpha:
      return 16;
    case kFormatPVRTC2RGB:
    case kFormatPVRTC2RGBA:
    case kFormatPVRTC4RGB:
    case kFormatPVRTC4RGBA:
      return 32;
    default:
      return 0;
  }
}

// The caller's bytes, or a zero-padded copy of them when they are shorter than `needed`.
class PaddedBytes {
 public:
  PaddedBytes(midp::array<signed char> const& data, int64_t needed) {
    int have = data.data() ? data.length : 0;
    if (have >= needed) {
      m_bytes = static_cast<signed char const*>(data.data());
      return;
    }
    m_copy.assign(static_cast<size_t>(needed), 0);
    if (have > 0) std::memcpy(m_copy.data(), data.data(), static_cast<size_t>(have));
    m_bytes = m_copy.data();
  }
  signed char const* get() const { return m_bytes; }

 private:
  std::vector<signed char> m_copy;
  signed char const* m_bytes = nullptr;
};

}  // namespace

float halfToFloat::operator()(int16_t value) const {
  uint32_t h = static_cast<uint16_t>(value);
  int e = static_cast<int>((h >> 10) & 0x1F);
  int f = static_cast<int>(h & 0x3FF);
  float magnitude;
  if (e == 31) {
    magnitude = f ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
  } else if (e == 0) {
    magnitude = std::ldexp(static_cast<float>(f), -25);
  } else {
    magnitude = std::ldexp(static_cast<float>(1024 + f), e - 25);
  }
  return (h & 0x8000) ? -magnitude : magnitude;
}

Image2D::Image2D() : m_platform(new Image2DPlatformData()) {}

Image2D::~Image2D() {
  discard();
  delete m_platform;
}

midp::Class* Image2D::getClass() const { return new Image2DClass(); }

void Image2D::duplicateTo(Object3D* target) {
  Object3D::duplicateTo(target);
  auto* copy = static_cast<Image2D*>(target);
  copy->m_format = m_format;
  copy->m_width = m_width;
  copy->m_height = m_height;
  copy->m_mutable = m_mutable;
  copy->m_bitsPerPixel = m_bitsPerPixel;
}

int Image2D::bitsPerPixel(int format) {
  switch (format & 0xFF) {
    case kFormatAlpha:
    case kFormatLuminance:
      return 8;
    case kFormatLuminanceAlpha:
    case kFormatRGB565:
    case kFormatRGBA5551:
    case kFormatRGBA4444:
      return 16;
    case kFormatRGB:
      return 24;
    case kFormatRGBA:
      return 32;
    case kFormatATC:
    case kFormatPVRTC4RGB:
    case kFormatPVRTC4RGBA:
      return 4;
    case kFormatATCExplicitAlpha:
      return 8;
    case kFormatPVRTC2RGB:
    case kFormatPVRTC2RGBA:
      return 2;
    default:
      return 0;
  }
}

void Image2D::set(int format, int width, int height) {
  discard();
  m_bitsPerPixel = 0;
  m_levelCount = 0;
  m_format = format;
  m_width = width;
  m_height = height;
  int bpp = bitsPerPixel(format);
  if (bpp == 0) {
    m_mutable = true;
    return;
  }
  m_bitsPerPixel = bpp;
  int levels = 0;
  if (format & kFormatSingleLevel) {
    levels = 1;
  } else {
    // Stops below 2^31: the shift would wrap to 0, which every size reaches.
    while (levels < 31 && (width >= armLeft(1, levels) || height >= armLeft(1, levels))) ++levels;
  }
  m_levelCount = levels;
  m_bufferCount = levels;
  m_levels = new signed char*[static_cast<size_t>(levels)];
  // Zeroed: formats no commit fills, and a file cut short, must not show old heap bytes.
  for (int l = 0; l < levels; ++l) m_levels[l] = new signed char[static_cast<size_t>(getMipMapDataSize(l))]();
  m_mutable = true;
}

int Image2D::clampLevel(int level) const {
  if (level >= m_levelCount) level = m_levelCount - 1;
  return level < 0 ? 0 : level;
}

int Image2D::getMipMapWidth(int level) const {
  int w = armShift(m_width, level);
  return w < 1 ? 1 : w;
}

int Image2D::getMipMapHeight(int level) const {
  int h = armShift(m_height, level);
  return h < 1 ? 1 : h;
}

int Image2D::getMipMapDataSize(int level) const {
  level = clampLevel(level);
  int64_t bits = static_cast<int64_t>(getMipMapWidth(level)) * getMipMapHeight(level) * m_bitsPerPixel;
  int64_t size = (bits + 7) / 8;
  int minimum = minimumLevelSize(m_format);
  if (size < minimum) size = minimum;
  return size > INT32_MAX ? INT32_MAX : static_cast<int>(size);
}

signed char* Image2D::getMipMapData(int level) const {
  if (!m_levels || m_bufferCount <= 0) return nullptr;
  level = level >= m_bufferCount ? m_bufferCount - 1 : (level < 0 ? 0 : level);
  return m_levels[level];
}

void Image2D::discard() {
  if (m_levels) {
    for (int l = 0; l < m_bufferCount; ++l) delete[] m_levels[l];
    delete[] m_levels;
  }
  m_levels = nullptr;
  m_bufferCount = 0;
}

namespace {

// The usual level: each pixel the mean of a 2 x 2 block above it, with the channel count known,
// which the compiler turns into vector code.
template <int B>
void halveBoth(uint8_t const* in, int pw, uint8_t* out, int w, int h) {
  // The two rows summed first, which vectorises whole; then each pixel's pair of sums.
  std::vector<uint16_t> sums(static_cast<size_t>(2 * w) * B);
  for (int y = 0; y < h; ++y) {
    uint8_t const* r0 = in + static_cast<size_t>(2 * y) * pw * B;
    uint8_t const* r1 = r0 + static_cast<size_t>(pw) * B;
    uint16_t* s = sums.data();
    for (int k = 0; k < 2 * w * B; ++k) s[k] = static_cast<uint16_t>(r0[k] + r1[k]);
    uint8_t* o = out + static_cast<size_t>(y) * w * B;
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < B; ++c)
        o[x * B + c] = static_cast<uint8_t>((s[2 * x * B + c] + s[(2 * x + 1) * B + c]) >> 2);
    }
  }
}

}  // namespace

void Image2D::commitAveraged(signed char const* data, int b) {
  if (data != m_levels[0])
    std::memcpy(m_levels[0], data, static_cast<size_t>(m_width) * static_cast<size_t>(m_height) * b);
  for (int l = 1; l < m_levelCount; ++l) {
    int pw = getMipMapWidth(l - 1), ph = getMipMapHeight(l - 1);
    int w = getMipMapWidth(l), h = getMipMapHeight(l);
    int sx = w < pw ? 2 : 1, sy = h < ph ? 2 : 1;
    auto const* in = reinterpret_cast<uint8_t const*>(m_levels[l - 1]);
    auto* out = reinterpret_cast<uint8_t*>(m_levels[l]);
    if (sx == 2 && sy == 2 && (b == 3 || b == 4)) {
      if (b == 3) {
        halveBoth<3>(in, pw, out, w, h);
      } else {
        halveBoth<4>(in, pw, out, w, h);
      }
      continue;
    }
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        for (int c = 0; c < b; ++c) {
          int sum = 0;
          for (int n = 0; n < sy; ++n) {
            for (int m = 0; m < sx; ++m)
              sum += in[(static_cast<size_t>(y * sy + n) * pw + (x * sx + m)) * b + c];
          }
          out[(static_cast<size_t>(y) * w + x) * b + c] = static_cast<uint8_t>(sum / (sx * sy));
        }
      }
    }
  }
}

void Image2D::commit565(signed char const* data) {
  auto const* in = reinterpret_cast<uint8_t const*>(data);
  int vshift = 0, hshift = 0;
  for (int l = 0; l < m_levelCount; ++l) {
    int w = getMipMapWidth(l), h = getMipMapHeight(l);
    if (l > 0) {
      if (h != getMipMapHeight(l - 1)) vshift = l;
      if (w != getMipMapWidth(l - 1)) hshift = l;
    }
    int rows = 1 << vshift, cols = 1 << hshift;
    auto* out = reinterpret_cast<uint16_t*>(m_levels[l]);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        int64_t r = 0, g = 0, bl = 0;
        for (int i = 0; i < rows; ++i) {
          for (int j = 0; j < cols; ++j) {
            size_t p =
                (static_cast<size_t>((y << vshift) + i) * m_width + static_cast<size_t>((x << hshift) + j)) *
                3;
            r += in[p];
            g += in[p + 1];
            bl += in[p + 2];
          }
        }
        int s = vshift + hshift;
        uint32_t rr = static_cast<uint32_t>(r >> s), gg = static_cast<uint32_t>(g >> s),
                 bb = static_cast<uint32_t>(bl >> s);
        uint16_t packed =
            static_cast<uint16_t>(((rr << 8) & 0xF800) | ((gg << 3) & 0x07E0) | ((bb >> 3) & 0x001F));
        std::memcpy(out + static_cast<size_t>(y) * w + x, &packed, sizeof packed);
      }
    }
  }
}

void Image2D::commit(midp::array<signed char> const& data) {
  int format = m_format & 0xFF;
  if (m_levels && m_bufferCount == m_levelCount && m_levelCount > 0 && m_width > 0 && m_height > 0) {
    int64_t pixels = static_cast<int64_t>(m_width) * m_height;
    if (format == kFormatRGB || format == kFormatRGBA) {
      int b = format == kFormatRGB ? 3 : 4;
      PaddedBytes bytes(data, pixels * b);
      commitAveraged(bytes.get(), b);
    } else if (format == kFormatRGB565) {
      PaddedBytes bytes(data, pixels * 3);
      commit565(bytes.get());
    } else if (format == kFormatATC || format == kFormatATCExplicitAlpha) {
      int64_t needed = 0;
      for (int l = 0; l < m_levelCount; ++l) needed += 12 + getMipMapDataSize(l);
      PaddedBytes bytes(data, needed);
      int64_t pos = 12;
      for (int l = 0; l < m_levelCount; ++l) {
        int size = getMipMapDataSize(l);
        std::memcpy(m_levels[l], bytes.get() + pos, static_cast<size_t>(size));
        pos += size + 12;
      }
    } else if (format == kFormatPVRTC4RGB || format == kFormatPVRTC4RGBA) {
      int64_t needed = 0, pos = 0;
      for (int l = 0; l < m_levelCount; ++l) {
        int size = getMipMapDataSize(l);
        if (pos + size > needed) needed = pos + size;
        if (getMipMapWidth(l) > 8) pos += size;
      }
      PaddedBytes bytes(data, needed);
      pos = 0;
      for (int l = 0; l < m_levelCount; ++l) {
        int size = getMipMapDataSize(l);
        std::memcpy(m_levels[l], bytes.get() + pos, static_cast<size_t>(size));
        // Levels of width 8 and less are one block each way and repeat the 8-wide level.
        if (getMipMapWidth(l) > 8) pos += size;
      }
    }
  }
  m_mutable = false;
}

void Image2D::commitFromFirstLevel() {
  int format = m_format & 0xFF;
  if ((format == kFormatRGB || format == kFormatRGBA) && m_levels && m_bufferCount == m_levelCount &&
      m_levelCount > 0 && m_width > 0 && m_height > 0)
    commitAveraged(m_levels[0], format == kFormatRGB ? 3 : 4);
  m_mutable = false;
}

void Image2D::commit(midp::array<signed char> const& palette, midp::array<signed char> const& indices) {
  int format = m_format & 0xFF;
  if ((format == kFormatRGB || format == kFormatRGBA) && m_levels && m_bufferCount == m_levelCount &&
      m_levelCount > 0 && m_width > 0 && m_height > 0) {
    int b = format == kFormatRGB ? 3 : 4;
    PaddedBytes entries(palette, 256 * b);
    PaddedBytes index(indices, static_cast<int64_t>(m_width) * m_height);
    auto const* pal = reinterpret_cast<uint8_t const*>(entries.get());
    auto const* idx = reinterpret_cast<uint8_t const*>(index.get());
    for (int l = 0; l < m_levelCount; ++l) {
      int s = 1 << l;
      int w = getMipMapWidth(l), h = getMipMapHeight(l);
      auto* out = reinterpret_cast<uint8_t*>(m_levels[l]);
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          for (int c = 0; c < b; ++c) {
            int64_t sum = 0;
            for (int i = 0; i < s; ++i) {
              // A non-square image's lower levels reach past its last row or column: the edge
              // pixels stand in for the missing ones.
              int64_t row = static_cast<int64_t>(y) * s + i;
              if (row >= m_height) row = m_height - 1;
              for (int j = 0; j < s; ++j) {
                int64_t col = static_cast<int64_t>(x) * s + j;
                if (col >= m_width) col = m_width - 1;
                sum += pal[idx[row * m_width + col] * b + c];
              }
            }
            out[(static_cast<size_t>(y) * w + x) * b + c] = static_cast<uint8_t>(sum >> (2 * l));
          }
        }
      }
    }
  }
  m_mutable = false;
}

void Image2D::uploadImage() {
  if (m_platform->textureName != 0 && !m_platform->reload) return;
  auto* display = static_cast<midp::DisplayIPhone*>(midp::DisplayIPhone::getStaticDisplay());
  midp::GLES* gl = display ? display->getGL() : nullptr;
  if (!gl) return;
  if (gl->getGLESVersion() == 2) {
    auto* gl20 = static_cast<midp::GLES20*>(gl);
    Image2DBindGLES20(gl20, this, kGLTexture2D, kGLLinear, kGLLinear, kGLRepeat, kGLRepeat);
    Image2DFlushGLES20(gl20, this);
  } else {
    auto* gl11 = static_cast<midp::GLES11*>(gl);
    Image2DBindGLES(gl11, this, kGLTexture2D, kGLLinear, kGLLinear, kGLRepeat, kGLRepeat);
    Image2DFlushGLES(gl11, this);
  }
}

}  // namespace m3g

#include "platform/skins/SkinImages.h"

#include <cstdint>
#include <cstring>
#include <climits>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include <png.h>

#include <algorithm>
#include <functional>
#include <utility>
#include <new>
#include <array>
#include <csetjmp>
#include <vector>

#include "orvo/Image.h"
#include "orvo/JpegDecoder.h"

namespace port::platform::skins {

namespace {

uint32_t be32(const unsigned char* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// The size a PNG's header names is within the limit.
bool pngWithin(const unsigned char* p, size_t size) {
  if (size < 24 || std::memcmp(p, "\x89PNG\r\n\x1a\n", 8) != 0 || std::memcmp(p + 12, "IHDR", 4) != 0) return false;
  const uint32_t w = be32(p + 16), h = be32(p + 20);
  return w > 0 && h > 0 && w <= uint32_t(kMaxSkinImageSide) && h <= uint32_t(kMaxSkinImageSide);
}

// The factor and the rows and columns of a picture shrunk to maxSide.
struct Shrink {
  int k = 1, width = 0, height = 0;
  Shrink(int w, int h, int maxSide) {
    k = std::max(1, (std::max(w, h) + maxSide - 1) / maxSide);
    width = (w + k - 1) / k;
    height = (h + k - 1) / k;
  }
  // The first of the two source rows or columns output o averages.
  int first(int o, int size) const { return std::min(o * k + (k - 1) / 2, size - 1); }
};

// Output row oy from the two source rows r0 and r1 of a picture w pixels wide.
void shrinkRow(const Shrink& s, int w, const unsigned char* r0, const unsigned char* r1, unsigned char* dst) {
  for (int ox = 0; ox < s.width; ++ox, dst += 4) {
    const size_t x0 = size_t(s.first(ox, w)) * 4, x1 = size_t(std::min(s.first(ox, w) + 1, w - 1)) * 4;
    for (size_t c = 0; c < 4; ++c)
      dst[c] = static_cast<unsigned char>((r0[x0 + c] + r0[x1 + c] + r1[x0 + c] + r1[x1 + c] + 2) / 4);
  }
}

void shrinkWhole(gfx::Image* picture, int maxSide) {
  const int w = picture->width, h = picture->height;
  if (w <= maxSide && h <= maxSide) return;
  const Shrink s(w, h, maxSide);
  std::vector<unsigned char> out(size_t(s.width) * size_t(s.height) * 4);
  const unsigned char* in = picture->pixels.data();
  for (int oy = 0; oy < s.height; ++oy) {
    const int y0 = s.first(oy, h), y1 = std::min(y0 + 1, h - 1);
    shrinkRow(s, w, in + size_t(y0) * size_t(w) * 4, in + size_t(y1) * size_t(w) * 4,
              out.data() + size_t(oy) * size_t(s.width) * 4);
  }
  picture->pixels = std::move(out);
  picture->width = s.width;
  picture->height = s.height;
}

struct PngSource {
  const unsigned char* data;
  size_t size;
  size_t at;
};

void pngRead(png_structp png, png_bytep out, png_size_t n) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  if (source->size - source->at < n) png_error(png, "short");
  std::memcpy(out, source->data + source->at, n);
  source->at += n;
}

// libpng's own allocations that fail say so ("Out of memory", "Insufficient memory").
thread_local bool t_rowsOutOfMemory = false;
void pngFailed(png_structp png, png_const_charp message) {
  if (message && (std::strstr(message, "memory") || std::strstr(message, "Memory"))) t_rowsOutOfMemory = true;
  png_longjmp(png, 1);
}
void pngWarned(png_structp, png_const_charp) {}

// Where each source row or column goes in a shrunk picture: the outputs that average it and how
// many of their four samples it is (a last row or column stands for two).
struct Uses {
  struct Use {
    int out = -1, times = 0;
  };
  std::vector<std::array<Use, 2>> of;
  void make(const Shrink& s, int size, int outputs) {
    of.assign(size_t(size), {});
    for (int o = 0; o < outputs; ++o) {
      const int a = s.first(o, size), b = std::min(a + 1, size - 1);
      for (int at : {a, b})
        for (Use& u : of[size_t(at)]) {
          if (u.out == o) {
            ++u.times;
            break;
          }
          if (u.out < 0) {
            u = {o, 1};
            break;
          }
        }
    }
  }
};

// What reading an interlaced PNG holds. It lives in the frame that set the library's error jump,
// so a broken file that jumps there leaves nothing behind.
struct InterlaceWork {
  std::vector<unsigned char> row;
  std::vector<uint16_t> sums;
  Uses rows, cols;
};

// An interlaced PNG's seven passes read as they come, each pixel added to the outputs that
// average it: only the sums of the shrunk picture are held, never the whole one.
void shrinkInterlaced(png_structp png, int w, int h, const Shrink& s, InterlaceWork* work, std::vector<unsigned char>* pixels) {
  std::vector<unsigned char>& row = work->row;
  row.resize(size_t(w) * 4);
  if (s.k == 1) {
    // Unshrunk, each pixel goes to its place.
    pixels->assign(size_t(w) * size_t(h) * 4, 0);
    for (int pass = 0; pass < 7; ++pass) {
      const int passWidth = int(PNG_PASS_COLS(uint32_t(w), pass)), passHeight = int(PNG_PASS_ROWS(uint32_t(h), pass));
      if (passWidth == 0 || passHeight == 0) continue;
      for (int r = 0; r < passHeight; ++r) {
        png_read_row(png, row.data(), nullptr);
        unsigned char* line = pixels->data() + size_t(PNG_ROW_FROM_PASS_ROW(uint32_t(r), pass)) * size_t(w) * 4;
        for (int c = 0; c < passWidth; ++c)
          std::memcpy(line + size_t(PNG_COL_FROM_PASS_COL(uint32_t(c), pass)) * 4, &row[size_t(c) * 4], 4);
      }
    }
    return;
  }
  Uses& rows = work->rows;
  Uses& cols = work->cols;
  rows.make(s, h, s.height);
  cols.make(s, w, s.width);
  std::vector<uint16_t>& sums = work->sums;
  sums.assign(size_t(s.width) * size_t(s.height) * 4, 0);
  for (int pass = 0; pass < 7; ++pass) {
    const int passWidth = int(PNG_PASS_COLS(uint32_t(w), pass)), passHeight = int(PNG_PASS_ROWS(uint32_t(h), pass));
    if (passWidth == 0 || passHeight == 0) continue;
    for (int r = 0; r < passHeight; ++r) {
      png_read_row(png, row.data(), nullptr);
      const int y = int(PNG_ROW_FROM_PASS_ROW(uint32_t(r), pass));
      for (const Uses::Use& ru : rows.of[size_t(y)]) {
        if (ru.out < 0) break;
        for (int c = 0; c < passWidth; ++c) {
          const int x = int(PNG_COL_FROM_PASS_COL(uint32_t(c), pass));
          for (const Uses::Use& cu : cols.of[size_t(x)]) {
            if (cu.out < 0) break;
            uint16_t* sum = &sums[(size_t(ru.out) * size_t(s.width) + size_t(cu.out)) * 4];
            const unsigned char* p = &row[size_t(c) * 4];
            for (int k = 0; k < 4; ++k) sum[k] = uint16_t(sum[k] + p[k] * ru.times * cu.times);
          }
        }
      }
    }
  }
  pixels->resize(sums.size());
  for (size_t i = 0; i < sums.size(); ++i) (*pixels)[i] = static_cast<unsigned char>((sums[i] + 2) / 4);
}

// A PNG decoded by libpng one row at a time into its shrunk form; only the two rows each output row
// needs are kept, or for an interlaced one the sums of its output. False for a broken file.
bool shrinkPngRows(const std::string& bytes, int maxSide, gfx::Image* out) {
  t_rowsOutOfMemory = false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFailed, pngWarned);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  PngSource source{reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 0};
  std::vector<unsigned char> rows[3];
  std::vector<unsigned char> pixels;
  InterlaceWork work;
  int width = 0, height = 0;
  bool ok = false;
  if (info && setjmp(png_jmpbuf(png)) == 0) {
    png_set_read_fn(png, &source, pngRead);
    png_set_user_limits(png, kMaxSkinImageSide, kMaxSkinImageSide);
    png_read_info(png, info);
    const int w = int(png_get_image_width(png, info)), h = int(png_get_image_height(png, info));
    const bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    if (w > 0 && h > 0) {
      png_set_expand(png);
      png_set_strip_16(png);
      png_set_gray_to_rgb(png);
      png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
      png_read_update_info(png, info);
      if (png_get_rowbytes(png, info) == size_t(w) * 4) {
        const Shrink s(w, h, maxSide);
        if (interlaced) {
          shrinkInterlaced(png, w, h, s, &work, &pixels);
        } else {
          pixels.resize(size_t(s.width) * size_t(s.height) * 4);
          for (auto& row : rows) row.resize(size_t(w) * 4);
          int y = 0;
          for (int oy = 0; oy < s.height; ++oy) {
            const int y0 = s.first(oy, h), y1 = std::min(y0 + 1, h - 1);
            for (; y <= y1; ++y) png_read_row(png, (y == y0 ? rows[0] : y == y1 ? rows[1] : rows[2]).data(), nullptr);
            shrinkRow(s, w, rows[0].data(), y1 == y0 ? rows[0].data() : rows[1].data(),
                      pixels.data() + size_t(oy) * size_t(s.width) * 4);
          }
        }
        width = s.width;
        height = s.height;
        ok = true;
      }
    }
  }
  png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  if (!ok) return false;
  out->width = width;
  out->height = height;
  out->pixels = std::move(pixels);
  return true;
}

// A JPEG shrunk as its rows are decoded: each output row is made once the second of its two
// source rows has come.
struct JpegShrink {
  Shrink s;
  int w, h;
  int oy = 0;
  std::vector<unsigned char> rows[2];
  std::vector<unsigned char> pixels;
  JpegShrink(int width, int height, int maxSide) : s(width, height, maxSide), w(width), h(height) {
  }
  static void take(void* context, int32_t y, const uint8_t* row) {
    auto* self = static_cast<JpegShrink*>(context);
    const Shrink& s = self->s;
    // Taken with the first row: a picture the decoder refuses costs nothing.
    if (self->pixels.empty()) {
      if (s.k > 1)
        for (auto& r : self->rows) r.resize(size_t(self->w) * 4);
      self->pixels.resize(size_t(s.width) * size_t(s.height) * 4);
    }
    if (s.k == 1) {
      // Unshrunk, each row as it comes.
      std::memcpy(self->pixels.data() + size_t(y) * size_t(s.width) * 4, row, size_t(s.width) * 4);
      self->oy = y + 1;
      return;
    }
    for (; self->oy < s.height; ++self->oy) {
      const int y0 = s.first(self->oy, self->h), y1 = std::min(y0 + 1, self->h - 1);
      if (y < y0) return;
      if (y == y0) std::memcpy(self->rows[0].data(), row, self->rows[0].size());
      if (y == y1 && y1 != y0) std::memcpy(self->rows[1].data(), row, self->rows[1].size());
      if (y < y1) return;
      shrinkRow(s, self->w, self->rows[0].data(), (y1 == y0 ? self->rows[0] : self->rows[1]).data(),
                self->pixels.data() + size_t(self->oy) * size_t(s.width) * 4);
    }
  }
};

bool shrinkJpegRows(const std::string& bytes, int maxSide, gfx::Image* out) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  int32_t w = 0, h = 0;
  if (!online::jpeg::size(p, bytes.size(), &w, &h) || w > kMaxSkinImageSide || h > kMaxSkinImageSide) return false;
  JpegShrink shrink(w, h, maxSide);
  if (!online::jpeg::decodeRows(p, bytes.size(), JpegShrink::take, &shrink, kMaxProgressiveBytes) || shrink.oy != shrink.s.height)
    return false;
  out->width = shrink.s.width;
  out->height = shrink.s.height;
  out->pixels = std::move(shrink.pixels);
  return true;
}

// A PNG's chunks that draw it, up to its end; empty when its chunks do not lead to one. Text,
// EXIF, profiles, animation and private chunks are left out.
std::string pngPictureOnly(const std::string& bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::string out = bytes.substr(0, 8);
  for (size_t at = 8; bytes.size() - at >= 12;) {
    const size_t length = be32(p + at);
    if (length > bytes.size() - at - 12) break;
    const std::string type = bytes.substr(at + 4, 4);
    for (const char* drawn : {"IHDR", "PLTE", "tRNS", "gAMA", "cHRM", "sRGB", "sBIT", "IDAT", "IEND"})
      if (type == drawn) out.append(bytes, at, length + 12);
    at += length + 12;
    if (type == "IEND") return out;
  }
  return {};
}

// A JPEG's segments that draw it, up to its end; empty when its markers do not lead to one.
// Comments and application segments (EXIF, XMP, profiles) are left out, but for the fixed part of
// a JFIF or Adobe header, which says how its colours are coded.
std::string jpegPictureOnly(const std::string& bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t size = bytes.size();
  if (size < 4 || p[0] != 0xFF || p[1] != 0xD8) return {};
  std::string out = "\xFF\xD8";
  size_t at = 2;
  while (at < size && p[at] == 0xFF) {
    while (at < size && p[at] == 0xFF) ++at;  // fill bytes
    if (at >= size) break;
    const unsigned char marker = p[at++];
    const std::string code{char(0xFF), char(marker)};
    if (marker == 0xD9) return out + code;
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      out += code;
      continue;
    }
    if (size - at < 2) break;
    const size_t length = size_t(p[at]) << 8 | p[at + 1];
    if (length < 2 || length > size - at) break;
    const bool application = (marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE;
    if (!application) {
      out += code;
      out.append(bytes, at, length);
    } else if (marker == 0xE0 && length >= 16 && bytes.compare(at + 2, 5, std::string("JFIF\0", 5)) == 0) {
      // No thumbnail.
      out += code + std::string("\x00\x10", 2);
      out.append(bytes, at + 2, 12);
      out += std::string("\x00\x00", 2);
    } else if (marker == 0xEE && length >= 14 && bytes.compare(at + 2, 5, "Adobe") == 0) {
      out += code + std::string("\x00\x0E", 2);
      out.append(bytes, at + 2, 12);
    }
    at += length;
    if (marker == 0xDA) {
      // The coded data runs to the next marker that is not a restart.
      const size_t start = at;
      while (at < size && !(p[at] == 0xFF && at + 1 < size && p[at + 1] != 0x00 && (p[at + 1] < 0xD0 || p[at + 1] > 0xD7)))
        ++at;
      out.append(bytes, start, at - start);
    }
  }
  return {};
}

}  // namespace

static bool decodeWhole(const std::string& bytes, gfx::Image* out);

static bool decodeWebp(const std::string& bytes, int maxSide, gfx::Image* out) {
  int32_t w = 0, h = 0;
  std::vector<uint8_t> pixels;
  if (!online::webp::decode(bytes, maxSide, &w, &h, &pixels)) return false;
  out->width = w;
  out->height = h;
  out->pixels = std::move(pixels);
  return true;
}

static bool decodeSkinImageAny(const std::string& bytes, int maxSide, gfx::Image* out) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  // An interlaced PNG goes the pass-wise way at every size: a whole decode would hold it twice.
  if (pngWithin(p, bytes.size()) && (be32(p + 16) > uint32_t(maxSide) || be32(p + 20) > uint32_t(maxSide) ||
                                     (bytes.size() > 28 && p[28] != 0)))
    return shrinkPngRows(bytes, maxSide, out);
  int32_t w = 0, h = 0;
  if (online::jpeg::size(reinterpret_cast<const uint8_t*>(p), bytes.size(), &w, &h)) return shrinkJpegRows(bytes, maxSide, out);
  // A WebP is shrunk by its decoder as it is read.
  if (bytes.size() >= 12 && std::memcmp(p, "RIFF", 4) == 0 && std::memcmp(p + 8, "WEBP", 4) == 0)
    return decodeWebp(bytes, maxSide, out);
  if (!decodeWhole(bytes, out)) return false;
  shrinkWhole(out, maxSide);
  return true;
}

bool decodeSkinPng(const std::string& bytes, gfx::Image* out) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  if (!pngWithin(p, bytes.size())) return false;
  if (bytes.size() > 28 && p[28] != 0) return shrinkPngRows(bytes, kMaxSkinImageSide, out);
  return gfx::decodePNG(p, static_cast<unsigned long>(bytes.size()), *out, false);
}

bool decodeSkinPng(const std::string& bytes, int maxSide, gfx::Image* out) {
  return pngWithin(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) && decodeSkinImage(bytes, maxSide, out);
}

static bool decodeWhole(const std::string& bytes, gfx::Image* out) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  if (bytes.size() >= 8 && std::memcmp(p, "\x89PNG\r\n\x1a\n", 8) == 0) {
    // The first chunk of a PNG is its header; a decoder would allocate whatever it says.
    if (!pngWithin(p, bytes.size())) return false;
    if (bytes.size() > 28 && p[28] != 0) return shrinkPngRows(bytes, kMaxSkinImageSide, out);
    if (gfx::decodePNG(p, static_cast<unsigned long>(bytes.size()), *out, false)) return true;
  }
  // A JPEG row by row, within the coefficients a progressive one may take.
  int32_t w = 0, h = 0;
  if (online::jpeg::size(p, bytes.size(), &w, &h)) return shrinkJpegRows(bytes, kMaxSkinImageSide, out);
  // WebP: the decoder refuses sides above the same limit before decoding.
  static_assert(online::kMaxImageSide == kMaxSkinImageSide);
  return decodeWebp(bytes, kMaxSkinImageSide, out);
}

namespace {
thread_local bool t_outOfMemory = false;

// A failed decode asks each decoder whether memory ran out; each answer is taken, so none stays
// behind for a later picture.
bool noted(bool decoded) {
  const bool rows = std::exchange(t_rowsOutOfMemory, false), png = gfx::takeOutOfMemory(),
             jpeg = online::jpeg::takeOutOfMemory(), webp = online::webp::takeOutOfMemory();
  t_outOfMemory = !decoded && (rows || png || jpeg || webp);
  return decoded;
}
}  // namespace

bool decodeRanOutOfMemory() { return t_outOfMemory; }

bool decodeSkinImage(const std::string& bytes, gfx::Image* out) {
  noted(true);
  return noted(decodeWhole(bytes, out));
}

bool decodeSkinImage(const std::string& bytes, int maxSide, gfx::Image* out) {
  noted(true);
  return noted(decodeSkinImageAny(bytes, maxSide, out));
}

std::string pictureRefusal(const std::string& bytes) {
  using gltf::T;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  const auto larger = [](uint32_t w, uint32_t h) {
    return T(" — ", " is ") + std::to_string(w) + "×" + std::to_string(h) +
           T(", сторона больше ", ", a side larger than ") + std::to_string(kMaxSkinImageSide) +
           T(" точек", " pixels");
  };
  if (n >= 8 && std::memcmp(p, "\x89PNG\r\n\x1a\n", 8) == 0) {
    if (n >= 24 && std::memcmp(p + 12, "IHDR", 4) == 0) {
      const uint32_t w = be32(p + 16), h = be32(p + 20);
      if (w > uint32_t(kMaxSkinImageSide) || h > uint32_t(kMaxSkinImageSide)) return larger(w, h);
    }
    return T(" — PNG обрезан или повреждён", " is a PNG cut short or damaged");
  }
  if (n < 3 || p[0] != 0xFF || p[1] != 0xD8 || p[2] != 0xFF)
    return T(" — не PNG и не JPEG", " is not a PNG or JPEG image");
  // The frame header: precision, size, components and their sampling.
  for (size_t at = 2; at + 4 <= n;) {
    if (p[at] != 0xFF) break;
    const unsigned marker = p[at + 1];
    if (marker == 0xFF) {
      ++at;
      continue;
    }
    if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
      at += 2;
      continue;
    }
    const size_t length = size_t(p[at + 2]) << 8 | p[at + 3];
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame && at + 2 + length <= n && length >= 8) {
      const unsigned precision = p[at + 4], components = p[at + 9];
      const uint32_t h = uint32_t(p[at + 5]) << 8 | p[at + 6], w = uint32_t(p[at + 7]) << 8 | p[at + 8];
      if (w > uint32_t(kMaxSkinImageSide) || h > uint32_t(kMaxSkinImageSide)) return larger(w, h);
      if (precision != 8)
        return T(" — JPEG с ", " is a ") + std::to_string(precision) + T(" битами на цвет", "-bit JPEG");
      if (components == 4) return T(" — JPEG в CMYK", " is a CMYK JPEG");
      const bool progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
      if (progressive && length >= 8 + 3 * size_t(components)) {
        unsigned hMax = 1, vMax = 1;
        for (unsigned c = 0; c < components; ++c)
          hMax = std::max(hMax, unsigned(p[at + 11 + 3 * c] >> 4)),
          vMax = std::max(vMax, unsigned(p[at + 11 + 3 * c] & 15));
        int64_t coefficients = 0;
        for (unsigned c = 0; c < components; ++c) {
          const int64_t hs = p[at + 11 + 3 * c] >> 4, vs = p[at + 11 + 3 * c] & 15;
          const int64_t bw = (int64_t(w) * hs + 8 * hMax - 1) / (8 * hMax),
                        bh = (int64_t(h) * vs + 8 * vMax - 1) / (8 * vMax);
          coefficients += bw * bh * 64 * 2;
        }
        if (coefficients > kMaxProgressiveBytes)
          return T(" — прогрессивный JPEG, его коэффициенты заняли бы больше ",
                   " is a progressive JPEG whose coefficients would take more than ") +
                 std::to_string(kMaxProgressiveBytes >> 20) + T(" МиБ", " MiB");
      }
      break;
    }
    at += 2 + length;
  }
  return T(" — JPEG обрезан или повреждён", " is a JPEG cut short or damaged");
}

bool storablePictures(gltf::Model* model, std::string* error,
                      const std::function<bool(size_t, size_t)>& going) {
  // Weighed by their headers before any is decoded.
  if (!wornPicturesFit(*model, error)) return false;
  std::unordered_set<const void*> distinct;
  for (const gltf::Part& part : model->parts)
    if (!part.image.empty()) distinct.insert(part.image.identity());
  size_t done = 0;
  struct Stored {
    const char* mime = nullptr;  // null when refused
    gltf::Bytes bytes;
    gltf::Bytes original;  // held, so no picture made here takes its address
  };
  std::unordered_map<const void*, Stored> checked;  // by the picture as it came
  for (size_t k = 0; k < model->parts.size(); ++k) {
    gltf::Part& part = model->parts[k];
    if (part.image.empty()) continue;
    auto [known, added] = checked.emplace(part.image.identity(), Stored());
    if (added) {
      if (going && !going(done++, distinct.size())) {
        *error = gltf::T("импорт отменён", "the import was cancelled");
        return false;
      }
      known->second.original = part.image;
      const std::string& bytes = part.image;
      const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
      const bool png = bytes.size() >= 8 && std::memcmp(p, "\x89PNG\r\n\x1a\n", 8) == 0;
      const bool jpeg = bytes.size() >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF;
      // What is stored is what draws the picture and nothing else it may carry along.
      std::string picture = png ? pngPictureOnly(bytes) : jpeg ? jpegPictureOnly(bytes) : std::string();
      // Decoded shrunk, as it is worn, so a large picture is checked row by row.
      gfx::Image image;
      const bool decoded = !picture.empty() && decodeSkinImage(picture, kCheckedSide, &image);
      // Out of memory is no unreadable picture: the work is refused, not the picture.
      if (!decoded && decodeRanOutOfMemory()) throw std::bad_alloc();
      if (decoded && image.width > 0 && image.height > 0) {
        known->second.mime = png ? "image/png" : "image/jpeg";
        known->second.bytes = picture == bytes ? part.image : gltf::Bytes(std::move(picture));
      }
    }
    if (!known->second.mime) {
      *error =
          gltf::T("картинка части ", "the picture of part ") + std::to_string(k) + pictureRefusal(part.image);
      return false;
    }
    part.mime = known->second.mime;
    part.image = known->second.bytes;
  }
  return wornPicturesFit(*model, error);
}

bool pictureSize(const std::string& bytes, int* width, int* height) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  if (bytes.size() >= 24 && std::memcmp(p, "\x89PNG\r\n\x1a\n", 8) == 0 && std::memcmp(p + 12, "IHDR", 4) == 0) {
    const uint32_t w = be32(p + 16), h = be32(p + 20);
    if (w == 0 || h == 0 || w > uint32_t(INT32_MAX) || h > uint32_t(INT32_MAX)) return false;
    *width = int(w);
    *height = int(h);
    return true;
  }
  int32_t w = 0, h = 0;
  if (!online::jpeg::size(p, bytes.size(), &w, &h)) return false;
  *width = w;
  *height = h;
  return true;
}

bool imageSize(const std::string& bytes, int* width, int* height) {
  if (pictureSize(bytes, width, height)) return true;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  if (n < 30 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WEBP", 4) != 0) return false;
  const auto le = [p](size_t at, int bytesLong) {
    uint32_t v = 0;
    for (int i = bytesLong - 1; i >= 0; --i) v = (v << 8) | p[at + size_t(i)];
    return v;
  };
  uint32_t w = 0, h = 0;
  if (std::memcmp(p + 12, "VP8X", 4) == 0) {  // extended: the canvas, 24 bits each, less one
    w = le(24, 3) + 1, h = le(27, 3) + 1;
  } else if (std::memcmp(p + 12, "VP8L", 4) == 0 && p[20] == 0x2F) {  // lossless: 14 bits each, less one
    const uint32_t bits = le(21, 4);
    w = (bits & 0x3FFF) + 1, h = ((bits >> 14) & 0x3FFF) + 1;
  } else if (std::memcmp(p + 12, "VP8 ", 4) == 0 && p[23] == 0x9D && p[24] == 0x01 &&
             p[25] == 0x2A) {  // lossy
    w = le(26, 2) & 0x3FFF, h = le(28, 2) & 0x3FFF;
  } else {
    return false;
  }
  if (w == 0 || h == 0) return false;
  *width = int(w);
  *height = int(h);
  return true;
}

bool wornPicturesFit(const gltf::Model& model, std::string* error) {
  std::unordered_set<std::string_view> counted;
  int64_t pixels = 0, worn = 0;
  for (size_t k = 0; k < model.parts.size(); ++k) {
    const gltf::Bytes& image = model.parts[k].image;
    if (image.empty() || !counted.insert(std::string_view(image.data(), image.size())).second) continue;
    int w = 0, h = 0;
    const auto part = [k] { return gltf::T("картинка части ", "the picture of part ") + std::to_string(k); };
    // One that is no PNG or JPEG within the size is never decoded: its part is worn without it.
    if (!pictureSize(image, &w, &h) || w > kMaxSkinImageSide || h > kMaxSkinImageSide) continue;
    const Shrink s(w, h, kMaxWornSide);
    pixels += int64_t(w) * h;
    worn += int64_t(s.width) * s.height * 4;
    if (pixels > kMaxWornSourcePixels) {
      *error = part() + gltf::T(": картинки модели вместе больше ", ": the model's pictures together hold more than ") +
               std::to_string(kMaxWornSourcePixels / 1000000) + gltf::T(" млн точек", " million pixels");
      return false;
    }
    if (worn > kMaxWornPictureBytes) {
      *error = part() + gltf::T(": надетые картинки модели заняли бы больше ", ": the model's worn pictures would take more than ") +
               std::to_string(kMaxWornPictureBytes >> 20) + gltf::T(" МиБ", " MiB");
      return false;
    }
  }
  return true;
}

bool readPeerLook(const std::string& bytes, gltf::Model* model, std::string* error) {
  gltf::Scene scene;
  return gltf::readSceneData(bytes, std::string(), gltf::peerLookLimits(), &scene, error) && gltf::toModel(scene, model, error) &&
         wornPicturesFit(*model, error);
}

}  // namespace port::platform::skins

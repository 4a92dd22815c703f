#include "gfx/png/Png.h"

#include "apple/files/Files.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace port::gfx {

namespace {
// The calling thread's last decode failed for want of memory.
thread_local bool t_outOfMemory = false;
}  // namespace

namespace {

const unsigned char kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

uint32_t be32(const unsigned char* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
unsigned be16(const unsigned char* p) { return unsigned(p[0]) << 8 | p[1]; }

void putBe32(std::string* out, uint32_t v) {
  out->push_back(char(v >> 24));
  out->push_back(char(v >> 16));
  out->push_back(char(v >> 8));
  out->push_back(char(v));
}

struct Header {
  uint32_t width = 0, height = 0;
  int depth = 0, colourType = 0, interlace = 0;
};

struct Pass {
  int x0, y0, dx, dy;
};
const Pass kFull[1] = {{0, 0, 1, 1}};
const Pass kAdam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                        {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

// Bit depths the PNG standard allows for each colour type.
bool validDepth(int colourType, int depth) {
  switch (colourType) {
    case 0:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6:
      return depth == 8 || depth == 16;
    default:
      return false;
  }
}

int samplesOf(int colourType) {
  switch (colourType) {
    case 0:
    case 3:
      return 1;
    case 2:
      return 3;
    case 4:
      return 2;
    default:
      return 4;
  }
}

inline unsigned char paeth(int a, int b, int c) {
  int p = a + b - c;
  int pa = p > a ? p - a : a - p;
  int pb = p > b ? p - b : b - p;
  int pc = p > c ? p - c : c - p;
  if (pa <= pb && pa <= pc) return (unsigned char)a;
  if (pb <= pc) return (unsigned char)b;
  return (unsigned char)c;
}

// Undoes one row's filter in place; prev is the unfiltered row above (zeros for
// the first row of a pass). D is the byte distance to the pixel on the left.
template <int D>
bool unfilterRow(int type, unsigned char* row, const unsigned char* prev, size_t n) {
  switch (type) {
    case 0:
      return true;
    case 1:
      for (size_t i = D; i < n; ++i) row[i] = (unsigned char)(row[i] + row[i - D]);
      return true;
    case 2:
      for (size_t i = 0; i < n; ++i) row[i] = (unsigned char)(row[i] + prev[i]);
      return true;
    case 3:
      for (size_t i = 0; i < D && i < n; ++i) row[i] = (unsigned char)(row[i] + (prev[i] >> 1));
      for (size_t i = D; i < n; ++i) row[i] = (unsigned char)(row[i] + ((row[i - D] + prev[i]) >> 1));
      return true;
    case 4:
      for (size_t i = 0; i < D && i < n; ++i) row[i] = (unsigned char)(row[i] + prev[i]);
      for (size_t i = D; i < n; ++i)
        row[i] = (unsigned char)(row[i] + paeth(row[i - D], prev[i], prev[i - D]));
      return true;
    default:
      return false;
  }
}

#ifdef __SSE2__
// Four-byte pixels (8-bit RGBA, 16-bit grey with alpha): Sub, Average and
// Paeth carry from pixel to pixel, so one pixel is done at a time in 16-bit
// lanes.
inline __m128i load4(const unsigned char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(v)), _mm_setzero_si128());
}
inline void store4(unsigned char* p, __m128i x) {
  uint32_t v = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(x, x)));
  std::memcpy(p, &v, 4);
}
inline __m128i pick(__m128i mask, __m128i yes, __m128i no) {
  return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

bool unfilterPixels4(int type, unsigned char* row, const unsigned char* prev, size_t n) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i low = _mm_set1_epi16(0xFF);
  __m128i a = zero, c = zero;
  switch (type) {
    case 1:
      for (size_t i = 0; i < n; i += 4) {
        a = _mm_and_si128(_mm_add_epi16(load4(row + i), a), low);
        store4(row + i, a);
      }
      return true;
    case 3:
      for (size_t i = 0; i < n; i += 4) {
        __m128i b = load4(prev + i);
        __m128i avg = _mm_srli_epi16(_mm_add_epi16(a, b), 1);
        a = _mm_and_si128(_mm_add_epi16(load4(row + i), avg), low);
        store4(row + i, a);
      }
      return true;
    case 4:
      for (size_t i = 0; i < n; i += 4) {
        __m128i b = load4(prev + i);
        __m128i pa = _mm_sub_epi16(b, c);  // p - a
        __m128i pb = _mm_sub_epi16(a, c);  // p - b
        __m128i pc = _mm_add_epi16(pa, pb);
        pa = _mm_max_epi16(pa, _mm_sub_epi16(zero, pa));
        pb = _mm_max_epi16(pb, _mm_sub_epi16(zero, pb));
        pc = _mm_max_epi16(pc, _mm_sub_epi16(zero, pc));
        __m128i least = _mm_min_epi16(pc, _mm_min_epi16(pa, pb));
        __m128i predictor = pick(_mm_cmpeq_epi16(least, pa), a, pick(_mm_cmpeq_epi16(least, pb), b, c));
        a = _mm_and_si128(_mm_add_epi16(load4(row + i), predictor), low);
        store4(row + i, a);
        c = b;
      }
      return true;
    default:
      return unfilterRow<4>(type, row, prev, n);
  }
}
#endif

bool unfilter(int type, int distance, unsigned char* row, const unsigned char* prev, size_t n) {
  switch (distance) {
    case 1:
      return unfilterRow<1>(type, row, prev, n);
    case 2:
      return unfilterRow<2>(type, row, prev, n);
    case 3:
      return unfilterRow<3>(type, row, prev, n);
    case 4:
#ifdef __SSE2__
      if (n % 4 == 0) return unfilterPixels4(type, row, prev, n);
#endif
      return unfilterRow<4>(type, row, prev, n);
    case 6:
      return unfilterRow<6>(type, row, prev, n);
    default:
      return unfilterRow<8>(type, row, prev, n);
  }
}

struct Palette {
  unsigned char rgba[256][4];
  int count = 0;
};

struct Keys {
  bool grey = false, rgb = false;
  unsigned greyKey = 0, r = 0, g = 0, b = 0;
};

enum class Store { plain, premultiply, apple };

inline void put(unsigned char* dst, unsigned s0, unsigned s1, unsigned s2, unsigned a, Store mode) {
  switch (mode) {
    case Store::apple:
      dst[0] = (unsigned char)s2;
      dst[1] = (unsigned char)s1;
      dst[2] = (unsigned char)s0;
      break;
    case Store::premultiply:
      dst[0] = (unsigned char)((s0 * a + 127) / 255);
      dst[1] = (unsigned char)((s1 * a + 127) / 255);
      dst[2] = (unsigned char)((s2 * a + 127) / 255);
      break;
    case Store::plain:
      dst[0] = (unsigned char)s0;
      dst[1] = (unsigned char)s1;
      dst[2] = (unsigned char)s2;
      break;
  }
  dst[3] = (unsigned char)a;
}

// 8-bit RGBA rows converted where they lie: Apple's blue-green-red order
// swapped, or colours premultiplied by alpha, four pixels at a time.
void convertRgba8InPlace(unsigned char* p, size_t count, Store mode) {
  size_t i = 0;
#ifdef __SSE2__
  const __m128i zero = _mm_setzero_si128();
  const __m128i alphaLanes = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
  const __m128i half = _mm_set1_epi16(128);
  for (; i + 4 <= count; i += 4) {
    __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * i));
    __m128i lo = _mm_unpacklo_epi8(px, zero), hi = _mm_unpackhi_epi8(px, zero);
    if (mode == Store::apple) {
      lo = _mm_shufflehi_epi16(_mm_shufflelo_epi16(lo, _MM_SHUFFLE(3, 0, 1, 2)), _MM_SHUFFLE(3, 0, 1, 2));
      hi = _mm_shufflehi_epi16(_mm_shufflelo_epi16(hi, _MM_SHUFFLE(3, 0, 1, 2)), _MM_SHUFFLE(3, 0, 1, 2));
    } else {
      // (c * a + 127) / 255, exactly, as (x + (x >> 8)) >> 8 with x = c * a + 128.
      auto premultiply = [&](__m128i v) {
        __m128i a =
            _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
        __m128i x = _mm_add_epi16(_mm_mullo_epi16(v, a), half);
        x = _mm_srli_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), 8);
        return _mm_or_si128(_mm_and_si128(alphaLanes, v), _mm_andnot_si128(alphaLanes, x));
      };
      lo = premultiply(lo);
      hi = premultiply(hi);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 4 * i), _mm_packus_epi16(lo, hi));
  }
#endif
  for (; i < count; ++i) {
    unsigned char* q = p + 4 * i;
    put(q, q[0], q[1], q[2], q[3], mode);
  }
}

// Converts one unfiltered row of a pass to RGBA. dst points at the row's first
// pixel in the image; step is the distance between its pixels in bytes.
void convertRow(const Header& h, const Palette& pal, const Keys& keys, Store mode, const unsigned char* src,
                int count, unsigned char* dst, size_t step) {
  const int depth = h.depth;
  if (h.colourType == 6 && depth == 8) {
    if (mode == Store::plain && step == 4) {
      std::memcpy(dst, src, size_t(count) * 4);
      return;
    }
    for (int i = 0; i < count; ++i, src += 4, dst += step) put(dst, src[0], src[1], src[2], src[3], mode);
    return;
  }
  if (h.colourType == 2 && depth == 8) {
    for (int i = 0; i < count; ++i, src += 3, dst += step) {
      unsigned a = keys.rgb && src[0] == keys.r && src[1] == keys.g && src[2] == keys.b ? 0 : 255;
      put(dst, src[0], src[1], src[2], a, mode);
    }
    return;
  }
  const int bytes = depth == 16 ? 2 : 1;
  for (int i = 0; i < count; ++i, dst += step) {
    unsigned v[4] = {0, 0, 0, 0};  // full samples (16-bit at depth 16)
    if (depth < 8) {
      size_t bit = size_t(i) * unsigned(depth);
      v[0] = (src[bit >> 3] >> (8 - depth - int(bit & 7))) & ((1u << depth) - 1);
    } else {
      const int n = samplesOf(h.colourType);
      const unsigned char* p = src + size_t(i) * unsigned(n * bytes);
      for (int s = 0; s < n; ++s) v[s] = bytes == 2 ? be16(p + 2 * s) : p[s];
    }
    const int shift = depth == 16 ? 8 : 0;
    switch (h.colourType) {
      case 0: {
        unsigned a = keys.grey && v[0] == keys.greyKey ? 0 : 255;
        unsigned g = depth < 8 ? v[0] * 255 / ((1u << depth) - 1) : v[0] >> shift;
        put(dst, g, g, g, a, mode);
        break;
      }
      case 2: {
        unsigned a = keys.rgb && v[0] == keys.r && v[1] == keys.g && v[2] == keys.b ? 0 : 255;
        put(dst, v[0] >> shift, v[1] >> shift, v[2] >> shift, a, mode);
        break;
      }
      case 3: {
        if (int(v[0]) < pal.count) {
          const unsigned char* e = pal.rgba[v[0]];
          put(dst, e[0], e[1], e[2], e[3], mode);
        } else {
          put(dst, 0, 0, 0, 255, mode);
        }
        break;
      }
      case 4:
        put(dst, v[0] >> shift, v[0] >> shift, v[0] >> shift, v[1] >> shift, mode);
        break;
      default:
        put(dst, v[0] >> shift, v[1] >> shift, v[2] >> shift, v[3] >> shift, mode);
        break;
    }
  }
}

struct Segment {
  const unsigned char* data;
  uint32_t size;
};

// The image data as one zlib (or, for Apple's variant, raw deflate) stream
// over the IDAT chunks, read row by row so that each row is unfiltered while
// it is still in the cache.
class RowStream {
 public:
  RowStream(const std::vector<Segment>& segments, bool raw) : segments_(segments) {
    std::memset(&z_, 0, sizeof z_);
    ok_ = inflateInit2(&z_, raw ? -15 : 15) == Z_OK;
    live_ = ok_;
  }
  ~RowStream() {
    if (live_) inflateEnd(&z_);
  }
  RowStream(const RowStream&) = delete;
  RowStream& operator=(const RowStream&) = delete;

  // Fills exactly n bytes; false when the stream fails or ends first.
  bool read(unsigned char* dst, size_t n) {
    while (n > 0) {
      if (!ok_ || ended_) return false;
      if (z_.avail_in == 0 && !nextSegment()) return false;
      z_.next_out = dst;
      z_.avail_out = n > 0x40000000u ? 0x40000000u : uInt(n);
      uInt before = z_.avail_out;
      int status = inflate(&z_, Z_NO_FLUSH);
      size_t got = before - z_.avail_out;
      dst += got;
      n -= got;
      if (status == Z_STREAM_END)
        ended_ = true;
      else if (status != Z_OK && status != Z_BUF_ERROR)
        ok_ = false;
      else if (status == Z_BUF_ERROR && got == 0 && z_.avail_in > 0)
        ok_ = false;
    }
    return true;
  }

  // After the last row nothing more is inflated: zlib gets no room for output, only the chance
  // to read the end of the stream when it follows, so that a damaged checksum there is noticed.
  bool finish() {
    unsigned char none = 0;
    while (ok_ && !ended_) {
      if (z_.avail_in == 0 && !nextSegment()) break;
      z_.next_out = &none;
      z_.avail_out = 0;
      const uInt before = z_.avail_in;
      int status = inflate(&z_, Z_NO_FLUSH);
      if (status == Z_STREAM_END)
        ended_ = true;
      else if (status != Z_OK && status != Z_BUF_ERROR)
        ok_ = false;
      else if (z_.avail_in == before)
        break;  // more image data than the image holds: ignored
    }
    return ok_;
  }

 private:
  bool nextSegment() {
    if (next_ >= segments_.size()) return false;
    z_.next_in = const_cast<Bytef*>(segments_[next_].data);
    z_.avail_in = segments_[next_].size;
    ++next_;
    return true;
  }

  const std::vector<Segment>& segments_;
  size_t next_ = 0;
  z_stream z_;
  bool ok_ = false, live_ = false, ended_ = false;
};

// What the chunk walk gathers.
struct Chunks {
  Header h;
  bool haveHeader = false, apple = false;
  Palette pal;
  Keys keys;
  std::vector<Segment> idat;
  uint64_t idatBytes = 0;
};

void readTransparency(const unsigned char* body, uint32_t len, Chunks& c) {
  if (!c.haveHeader) return;
  if (c.h.colourType == 3) {
    for (uint32_t i = 0; i < len && int(i) < c.pal.count; ++i) c.pal.rgba[i][3] = body[i];
  } else if (c.h.colourType == 0 && len >= 2) {
    c.keys.grey = true;
    c.keys.greyKey = be16(body);
  } else if (c.h.colourType == 2 && len >= 6) {
    c.keys.rgb = true;
    if (c.h.depth == 8) {
      c.keys.r = body[1];
      c.keys.g = body[3];
      c.keys.b = body[5];
    } else {
      c.keys.r = be16(body);
      c.keys.g = be16(body + 2);
      c.keys.b = be16(body + 4);
    }
  }
}

// False when a chunk runs past the end of the file.
bool walkChunks(const unsigned char* data, unsigned long size, Chunks& c) {
  if (size < 20) return true;
  uint64_t at = 8;
  while (size - at >= 12) {
    uint32_t len = be32(data + at);
    if (at + 12 + uint64_t(len) > size) return false;
    const unsigned char* type = data + at + 4;
    const unsigned char* body = data + at + 8;
    if (std::memcmp(type, "IEND", 4) == 0) break;
    if (std::memcmp(type, "CgBI", 4) == 0) {
      c.apple = true;
    } else if (std::memcmp(type, "IHDR", 4) == 0) {
      if (len >= 13) {
        c.h.width = be32(body);
        c.h.height = be32(body + 4);
        c.h.depth = body[8];
        c.h.colourType = body[9];
        c.h.interlace = body[12];
        c.haveHeader = true;
      }
    } else if (std::memcmp(type, "PLTE", 4) == 0) {
      c.pal.count = int(len / 3 > 256 ? 256 : len / 3);
      for (int i = 0; i < c.pal.count; ++i) {
        std::memcpy(c.pal.rgba[i], body + 3 * i, 3);
        c.pal.rgba[i][3] = 255;
      }
    } else if (std::memcmp(type, "tRNS", 4) == 0) {
      readTransparency(body, len, c);
    } else if (std::memcmp(type, "IDAT", 4) == 0) {
      if (len > 0) c.idat.push_back({body, len});
      c.idatBytes += len;
    }
    at += uint64_t(len) + 12;
  }
  return true;
}

struct Layout {
  int pw = 0, ph = 0;
  size_t rowBytes = 0;
};

// The image's pixels, allocated as rows arrive rather than from the header's claim: a few
// bytes can declare a gigabyte. The first allocation is what the image data could plausibly
// fill; it doubles from there.
class Pixels {
 public:
  // An interlaced picture's first pass reaches its last rows within a sliver of its data: it is
  // given its whole height at once rather than copied at each doubling on the way.
  Pixels(Image& out, size_t rowBytes, uint32_t height, uint64_t packedBytes, bool interlaced)
      : out_(out), rowBytes_(rowBytes), height_(height), interlaced_(interlaced) {
    const uint64_t guess = std::max<uint64_t>(kFirstBytes, 8 * packedBytes) / rowBytes;
    first_ = uint32_t(std::clamp<uint64_t>(guess, 1, height));
  }
  // Row y and all above it exist; false when memory runs out.
  bool reach(uint32_t y) {
    if (y < rows_) return true;
    uint32_t want = interlaced_ && y >= first_ ? height_ : std::max({y + 1, first_, rows_ > height_ / 2 ? height_ : 2 * rows_});
    want = std::min(want, height_);
    try {
      out_.pixels.resize(size_t(want) * rowBytes_);
    } catch (const std::bad_alloc&) {
      t_outOfMemory = true;
      return false;
    }
    rows_ = want;
    return true;
  }
  unsigned char* row(uint32_t y) { return out_.pixels.data() + size_t(y) * rowBytes_; }

 private:
  static constexpr uint64_t kFirstBytes = 4u << 20;
  Image& out_;
  size_t rowBytes_;
  uint32_t height_, first_ = 1, rows_ = 0;
  bool interlaced_;
};

// 8-bit RGBA without interlacing: each row is inflated into its place in the image and
// unfiltered there against the row above. A row is converted (swapped or premultiplied) only
// once the row below no longer needs it.
bool decodeRgba8(const Header& h, Store mode, RowStream& stream, Pixels& pixels) {
  const size_t imageRow = size_t(h.width) * 4;
  std::unique_ptr<unsigned char[]> zeros(new (std::nothrow) unsigned char[imageRow]());
  if (!zeros) return false;
  for (uint32_t y = 0; y < h.height; ++y) {
    unsigned char filter = 0;
    if (!stream.read(&filter, 1) || !pixels.reach(y)) return false;
    unsigned char* row = pixels.row(y);
    const unsigned char* prev = y > 0 ? pixels.row(y - 1) : zeros.get();
    if (!stream.read(row, imageRow)) return false;
    if (!unfilter(filter, 4, row, prev, imageRow)) return false;
    if (mode != Store::plain && y > 0) convertRgba8InPlace(row - imageRow, h.width, mode);
  }
  if (mode != Store::plain) convertRgba8InPlace(pixels.row(h.height - 1), h.width, mode);
  return true;
}

// Everything else goes through two row buffers: the row and the one above.
bool decodePasses(const Chunks& c, Store mode, const Pass* passes, int passCount, const Layout* layout,
                  size_t widest, RowStream& stream, Pixels& pixels) {
  const Header& h = c.h;
  const unsigned bpp = unsigned(samplesOf(h.colourType) * h.depth);
  const int distance = bpp / 8 > 1 ? int(bpp / 8) : 1;
  std::unique_ptr<unsigned char[]> rows(new (std::nothrow) unsigned char[2 * (widest + 1)]);
  if (!rows) return false;
  for (int p = 0; p < passCount; ++p) {
    const Layout& l = layout[p];
    if (l.pw == 0) continue;
    const Pass& ps = passes[p];
    unsigned char* cur = rows.get();
    unsigned char* prev = rows.get() + widest + 1;
    std::memset(prev, 0, l.rowBytes + 1);
    for (int j = 0; j < l.ph; ++j) {
      if (!stream.read(cur, l.rowBytes + 1)) return false;
      if (!unfilter(cur[0], distance, cur + 1, prev + 1, l.rowBytes)) return false;
      const uint32_t y = uint32_t(ps.y0 + j * ps.dy);
      if (!pixels.reach(y)) return false;
      unsigned char* dst = pixels.row(y) + size_t(ps.x0) * 4;
      convertRow(h, c.pal, c.keys, mode, cur + 1, l.pw, dst, size_t(ps.dx) * 4);
      std::swap(cur, prev);
    }
  }
  return true;
}

bool decodeInto(const unsigned char* data, unsigned long size, Image& out, bool premultiply) {
  if (!data || size < 8 || std::memcmp(data, kSignature, 8) != 0) return false;
  Chunks c;
  if (!walkChunks(data, size, c)) return false;
  Header& h = c.h;
  if (!c.haveHeader || h.width < 1 || h.width > uint32_t(kMaxPngSide) || h.height < 1 ||
      h.height > uint32_t(kMaxPngSide))
    return false;
  if (!validDepth(h.colourType, h.depth)) return false;
  if (h.colourType == 0 && h.depth == 8) c.keys.greyKey &= 0xFF;

  const unsigned bpp = unsigned(samplesOf(h.colourType) * h.depth);
  const Pass* passes = h.interlace == 0 ? kFull : kAdam7;
  const int passCount = h.interlace == 0 ? 1 : 7;
  Layout layout[7];
  size_t widest = 0;
  for (int p = 0; p < passCount; ++p) {
    const Pass& ps = passes[p];
    long pw = (long(h.width) - ps.x0 + ps.dx - 1) / ps.dx;
    long ph = (long(h.height) - ps.y0 + ps.dy - 1) / ps.dy;
    if (pw <= 0 || ph <= 0) continue;
    layout[p].pw = int(pw);
    layout[p].ph = int(ph);
    layout[p].rowBytes = (size_t(pw) * bpp + 7) / 8;
    if (layout[p].rowBytes > widest) widest = layout[p].rowBytes;
  }
  if (c.idat.empty()) return false;

  out.width = int(h.width);
  out.height = int(h.height);
  out.pixels.clear();
  Pixels pixels(out, size_t(h.width) * 4, h.height, c.idatBytes, h.interlace != 0);
  RowStream stream(c.idat, c.apple);
  const Store mode = c.apple ? Store::apple : premultiply ? Store::premultiply : Store::plain;
  const bool done = passCount == 1 && h.colourType == 6 && h.depth == 8
                        ? decodeRgba8(h, mode, stream, pixels)
                        : decodePasses(c, mode, passes, passCount, layout, widest, stream, pixels);
  // Rows the image data never reached stay zero, as in a buffer allocated whole.
  return done && stream.finish() && pixels.reach(h.height - 1);
}

}  // namespace

bool takeOutOfMemory() { return std::exchange(t_outOfMemory, false); }

bool decodePNG(const unsigned char* data, unsigned long size, Image& out, bool premultiply) {
  t_outOfMemory = false;
  if (decodeInto(data, size, out, premultiply)) return true;
  out.width = out.height = 0;
  std::vector<unsigned char>().swap(out.pixels);  // nothing of a failed decode stays allocated
  return false;
}

namespace {
void putChunk(std::string* out, const char* type, const unsigned char* body, size_t len) {
  putBe32(out, uint32_t(len));
  size_t start = out->size();
  out->append(type, 4);
  if (len) out->append(reinterpret_cast<const char*>(body), len);
  uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(out->data() + start), uInt(len + 4));
  putBe32(out, uint32_t(crc));
}
}  // namespace

bool encodePNG(int width, int height, const unsigned char* rgba, std::string* out, PngLayout layout) {
  if (!rgba || !out || width <= 0 || height <= 0) return false;
  const size_t channels = layout.dropAlpha ? 3 : 4;
  const size_t srcRow = size_t(width) * 4;
  const size_t row = size_t(width) * channels;
  const size_t rawSize = size_t(height) * (row + 1);
  if (rawSize > 0xFFFFFFFFu - 1024) return false;  // one IDAT chunk must hold it
  std::unique_ptr<unsigned char[]> raw(new (std::nothrow) unsigned char[rawSize]);
  if (!raw) return false;
  for (int y = 0; y < height; ++y) {
    unsigned char* r = raw.get() + size_t(y) * (row + 1);
    const unsigned char* src = rgba + size_t(layout.bottomUp ? height - 1 - y : y) * srcRow;
    r[0] = 0;
    if (!layout.dropAlpha) {
      std::memcpy(r + 1, src, row);
    } else {
      for (int x = 0; x < width; ++x) {
        r[1 + 3 * x] = src[4 * x];
        r[2 + 3 * x] = src[4 * x + 1];
        r[3 + 3 * x] = src[4 * x + 2];
      }
    }
  }
  uLongf packedSize = compressBound(uLong(rawSize));
  std::unique_ptr<unsigned char[]> packed(new (std::nothrow) unsigned char[packedSize]);
  if (!packed) return false;
  if (compress2(packed.get(), &packedSize, raw.get(), uLong(rawSize), 6) != Z_OK) return false;
  if (packedSize > 0x7FFFFFFFu) return false;
  const uint32_t w = uint32_t(width), h = uint32_t(height);
  const unsigned char colourType = layout.dropAlpha ? 2 : 6;
  const unsigned char ihdr[13] = {(unsigned char)(w >> 24),
                                  (unsigned char)(w >> 16),
                                  (unsigned char)(w >> 8),
                                  (unsigned char)w,
                                  (unsigned char)(h >> 24),
                                  (unsigned char)(h >> 16),
                                  (unsigned char)(h >> 8),
                                  (unsigned char)h,
                                  8,
                                  colourType,
                                  0,
                                  0,
                                  0};
  out->clear();
  out->reserve(packedSize + 64);
  out->append(reinterpret_cast<const char*>(kSignature), 8);
  putChunk(out, "IHDR", ihdr, 13);
  putChunk(out, "IDAT", packed.get(), packedSize);
  putChunk(out, "IEND", nullptr, 0);
  return true;
}

bool writePNG(const std::string& path, int width, int height, const unsigned char* rgba, PngLayout layout) {
  std::string file;
  if (!encodePNG(width, height, rgba, &file, layout)) return false;
  return port::files::writeAtomically(path, file.data(), file.size(), 0644);
}

}  // namespace port::gfx

#pragma once
// libpng as the reference for the PNG codec: writing fixtures of every colour
// type, bit depth and interlacing, and decoding to 8-bit RGBA for comparison.
// Header-only, so only the programs that link libpng (the codec's test and
// benchmark) pull it in.

#include <png.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace testsupport {

struct PngSpec {
  int width = 1, height = 1, depth = 8, colourType = PNG_COLOR_TYPE_RGBA;
  bool interlace = false;
  std::vector<png_color> palette;
  std::vector<unsigned char> paletteAlpha;  // tRNS for palette images
  bool key = false;                         // tRNS colour key for grey / RGB
  png_color_16 keyValue{};
  int compression = 6;
  int filters = PNG_ALL_FILTERS;  // one filter alone forces it on every row
};

namespace detail {
inline void pngWrite(png_structp png, png_bytep data, png_size_t n) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), n);
}
inline void pngFlush(png_structp) {}
struct Reader {
  const unsigned char* data;
  size_t size, at;
};
inline void pngRead(png_structp png, png_bytep out, png_size_t n) {
  auto* r = static_cast<Reader*>(png_get_io_ptr(png));
  if (r->size - r->at < n) png_error(png, "short");
  std::memcpy(out, r->data + r->at, n);
  r->at += n;
}
}  // namespace detail

// rows: packed scanlines as PNG stores them (row bytes each, no filter byte).
inline bool libpngWrite(const PngSpec& s, const std::vector<std::vector<unsigned char>>& rows,
                        std::string* out) {
  out->clear();
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, detail::pngWrite, detail::pngFlush);
  png_set_IHDR(png, info, png_uint_32(s.width), png_uint_32(s.height), s.depth, s.colourType,
               s.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, 0, s.filters);
  png_set_compression_level(png, s.compression);
  if (!s.palette.empty()) png_set_PLTE(png, info, s.palette.data(), int(s.palette.size()));
  if (!s.paletteAlpha.empty())
    png_set_tRNS(png, info, s.paletteAlpha.data(), int(s.paletteAlpha.size()), nullptr);
  if (s.key) {
    png_color_16 k = s.keyValue;
    png_set_tRNS(png, info, nullptr, 0, &k);
  }
  png_write_info(png, info);
  std::vector<png_bytep> ptrs;
  for (auto& r : rows) ptrs.push_back(const_cast<png_bytep>(r.data()));
  png_write_image(png, ptrs.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

// Decodes to 8-bit RGBA: palettes and low depths expanded, colour keys to
// alpha, 16-bit samples cut to their high byte.
inline constexpr int kMaxSide = 16384;

inline bool libpngDecode(const unsigned char* data, size_t size, int* w, int* h,
                         std::vector<unsigned char>* px) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  detail::Reader reader{data, size, 0};
  std::vector<png_bytep> rows;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &reader, detail::pngRead);
  png_set_user_limits(png, kMaxSide, kMaxSide);
  // A chunk is buffered whole at its declared length: a few bytes may not claim gigabytes.
  png_set_chunk_malloc_max(png, 8u << 20);
  // The text, profile and metadata chunks, which change no pixel, are passed over unread: libpng
  // buffers a text chunk at its declared length whatever the limit above says.
  static const png_byte kSkipped[] = "tEXt\0zTXt\0iTXt\0iCCP\0eXIf\0sPLT\0";
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kSkipped, 6);
  png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
  png_read_info(png, info);
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  *w = int(png_get_image_width(png, info));
  *h = int(png_get_image_height(png, info));
  // The codec's limits: sides up to 16384, and no more pixels than the file's compressed data
  // could inflate to (deflate stays under 1032 to 1, and a pixel takes at least one bit), so a
  // header alone allocates nothing.
  const uint64_t pixels = uint64_t(*w) * uint64_t(*h);
  if (*w < 1 || *h < 1 || *w > kMaxSide || *h > kMaxSide || pixels > 8 * 1032 * (uint64_t(size) + 1)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  px->assign(size_t(pixels) * 4, 0);
  for (int y = 0; y < *h; ++y) rows.push_back(px->data() + size_t(y) * size_t(*w) * 4);
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace testsupport

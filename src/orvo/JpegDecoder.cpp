#include "orvo/JpegDecoder.h"

#include <climits>

// Only the JPEG reader, kept private to this file.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_NO_FAILURE_STRINGS
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#endif
#include <stb_image.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace port::online::jpeg {

namespace {

// Debian's stb_image builds each Huffman table without checking that its 16 code counts add up to
// at most 256, and writes past the table when they do not. Every table the library would read is
// checked first: the file is walked marker by marker as the library walks it (segments by their
// length, the coded data of a scan up to the next marker that is not a restart).
bool tablesFit(const uint8_t* d, std::size_t n) {
  auto at = [&](std::size_t i) -> unsigned { return i < n ? d[i] : 0u; };  // the library reads 0 past the end
  std::size_t i = 2;  // after the start-of-image marker
  while (i < n) {
    if (d[i] != 0xff) {
      ++i;  // stray bytes between segments are skipped one by one
      continue;
    }
    while (i < n && d[i] == 0xff) ++i;
    if (i >= n) break;
    const unsigned marker = d[i++];
    if (marker == 0xd9) break;  // end of image
    if (marker == 0xd8 || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) continue;
    const std::size_t start = i;
    const long length = long(at(i) << 8 | at(i + 1));
    if (marker == 0xc4) {
      long left = length - 2;
      std::size_t p = start + 2;
      while (left > 0) {
        unsigned count = 0;
        for (std::size_t k = 1; k <= 16; ++k) count += at(p + k);
        if (count > 256) return false;
        p += 17 + count;
        left -= 17 + long(count);
      }
      if (left != 0) return false;  // the library stops here too
    }
    i = start + std::size_t(length < 2 ? 2 : length);
    if (marker == 0xda) {
      // The scan's coded data ends at a marker byte other than a stuffed zero or a restart.
      while (i < n) {
        if (d[i] != 0xff) {
          ++i;
          continue;
        }
        std::size_t j = i + 1;
        while (j < n && d[j] == 0xff) ++j;
        if (j < n && d[j] != 0 && !(d[j] >= 0xd0 && d[j] <= 0xd7)) {
          i = j - 1;
          break;
        }
        i = j + 1;
      }
    }
  }
  return true;
}

}  // namespace

bool size(const uint8_t* data, std::size_t length, int32_t* width, int32_t* height) {
  if (length < 2 || length > INT_MAX || data[0] != 0xff || data[1] != 0xd8 || !tablesFit(data, length)) return false;
  int w = 0, h = 0, channels = 0;
  if (!stbi_info_from_memory(data, static_cast<int>(length), &w, &h, &channels)) return false;
  *width = w;
  *height = h;
  return true;
}

bool decode(const uint8_t* data, std::size_t length, int32_t* width, int32_t* height, std::vector<uint8_t>* pixels) {
  if (length < 2 || length > INT_MAX || data[0] != 0xff || data[1] != 0xd8 || !tablesFit(data, length)) return false;
  int w = 0, h = 0, channels = 0;
  stbi_uc* rgba = stbi_load_from_memory(data, static_cast<int>(length), &w, &h, &channels, 4);
  if (!rgba) return false;
  pixels->assign(rgba, rgba + static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
  stbi_image_free(rgba);
  *width = w;
  *height = h;
  return true;
}

}  // namespace port::online::jpeg

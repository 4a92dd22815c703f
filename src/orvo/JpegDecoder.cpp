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

bool size(const uint8_t* data, std::size_t length, int32_t* width, int32_t* height) {
  if (length == 0 || length > INT_MAX) return false;
  int w = 0, h = 0, channels = 0;
  if (!stbi_info_from_memory(data, static_cast<int>(length), &w, &h, &channels)) return false;
  *width = w;
  *height = h;
  return true;
}

bool decode(const uint8_t* data, std::size_t length, int32_t* width, int32_t* height, std::vector<uint8_t>* pixels) {
  if (length == 0 || length > INT_MAX) return false;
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

// The PNG decoder against libpng on arbitrary bytes: where both decode a file, the pixels
// agree. Files where the decoder deliberately differs are skipped: Apple's variant (libpng
// refuses it), transparency keys out of range for the bit depth (the decoder compares the low
// byte or the full value; libpng drops the key) or of the wrong length, a palette or transparency after the image data,
// and repeated header, palette or transparency chunks (the decoder takes the last, libpng the
// first).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/png/Png.h"
#include "support/png/PngReference.h"

namespace {

uint32_t be32(uint8_t const* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

bool deliberatelyDifferent(uint8_t const* data, size_t size) {
  if (size < 8) return false;
  int headers = 0, palettes = 0, keys = 0, depth = 0, colourType = 0;
  bool imageData = false;
  for (size_t at = 8; size - at >= 12;) {
    uint32_t len = be32(data + at);
    if (len > size - at - 12) break;
    char const* type = reinterpret_cast<char const*>(data + at + 4);
    uint8_t const* body = data + at + 8;
    if (std::memcmp(type, "IEND", 4) == 0) break;
    if (std::memcmp(type, "CgBI", 4) == 0) return true;
    if (std::memcmp(type, "IHDR", 4) == 0) {
      if (++headers > 1) return true;
      if (len >= 13) {
        depth = body[8];
        colourType = body[9];
      }
    } else if (std::memcmp(type, "PLTE", 4) == 0) {
      if (++palettes > 1 || imageData) return true;
    } else if (std::memcmp(type, "tRNS", 4) == 0) {
      if (++keys > 1 || imageData) return true;
      // libpng drops a grey or colour key of the wrong length; the decoder reads its start.
      if ((colourType == 0 && len != 2) || (colourType == 2 && len != 6)) return true;
      const uint32_t limit = depth >= 16 ? 0x10000u : 1u << depth;
      if (colourType == 0 && len >= 2 && (uint32_t(body[0]) << 8 | body[1]) >= limit) return true;
      if (colourType == 2 && len >= 6)
        for (int i = 0; i < 3; ++i)
          if ((uint32_t(body[2 * i]) << 8 | body[2 * i + 1]) >= limit) return true;
    } else if (std::memcmp(type, "IDAT", 4) == 0) {
      imageData = true;
    }
    at += 12 + size_t(len);
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  if (deliberatelyDifferent(data, size)) return 0;
  port::gfx::Image ours;
  const bool decoded = port::gfx::decodePNG(data, size, ours, false);
  int w = 0, h = 0;
  std::vector<unsigned char> reference;
  if (!testsupport::libpngDecode(data, size, &w, &h, &reference) || !decoded) return 0;
  if (w != ours.width || h != ours.height || reference != ours.pixels) std::abort();
  return 0;
}

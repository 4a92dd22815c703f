#include "ui/FontCheck.h"

#include <cstdint>
#include <vector>

#include "apple/files/Files.h"

// The rasteriser ImGui uses, private to this file.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb_truetype.h>
#pragma GCC diagnostic pop

namespace qmui {

namespace {

// Larger than any face a system ships.
constexpr int64_t kMaxFontFileBytes = 64ll << 20;

}  // namespace

bool fontFileUsable(const std::string& path, int index) {
  if (path.empty() || index < 0) return false;
  std::vector<uint8_t> data;
  // A font named by the user may be a FIFO, a device or anything at all.
  if (port::files::readRegularDisk(path, kMaxFontFileBytes, data) != port::files::BoundedRead::Read)
    return false;
  // ImGui refuses (by assertion) font data of 100 bytes or less.
  if (data.size() <= 100) return false;
  const int offset = stbtt_GetFontOffsetForIndex(data.data(), index);
  if (offset < 0 || size_t(offset) >= data.size()) return false;
  stbtt_fontinfo info;
  return stbtt_InitFont(&info, data.data(), offset) != 0;
}

}  // namespace qmui

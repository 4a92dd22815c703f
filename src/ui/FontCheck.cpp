#include "ui/FontCheck.h"

#include <sys/stat.h>

#include <cstdio>
#include <vector>

// The rasteriser ImGui uses, private to this file.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb_truetype.h>
#pragma GCC diagnostic pop

namespace qmui {

bool fontFileUsable(const std::string& path, int index) {
  if (path.empty() || index < 0) return false;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::vector<unsigned char> data(size_t(st.st_size));
  const bool read = std::fread(data.data(), 1, data.size(), f) == data.size();
  std::fclose(f);
  if (!read) return false;
  // ImGui refuses (by assertion) font data of 100 bytes or less.
  if (data.size() <= 100) return false;
  const int offset = stbtt_GetFontOffsetForIndex(data.data(), index);
  if (offset < 0 || size_t(offset) >= data.size()) return false;
  stbtt_fontinfo info;
  return stbtt_InitFont(&info, data.data(), offset) != 0;
}

}  // namespace qmui

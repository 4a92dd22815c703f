#include "platform/skins/PreviewMatte.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "apple/files/Files.h"
#include "gfx/png/Png.h"
#include "platform/log/Print.h"

namespace port::platform::skins {
bool readShot(const std::string& path, port::gfx::Image* image) {
  std::string bytes;
  const port::files::BoundedRead read = port::files::readRegularDisk(path, kShotFileLimit, bytes);
  if (read == port::files::BoundedRead::NotRegular || read == port::files::BoundedRead::TooLarge)
    port::log::print("ostrel: снимок не прочитан (не файл или больше %lld МБ): %s\n",
                     static_cast<long long>(kShotFileLimit >> 20), path.c_str());
  if (read != port::files::BoundedRead::Read || bytes.empty()) return false;
  return port::gfx::decodePNG(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), *image, false);
}

bool combinePreview(const std::string& black, const std::string& white, const std::string& out) {
  port::gfx::Image b, w;
  if (!readShot(black, &b) || !readShot(white, &w)) return false;
  if (b.width != w.width || b.height != w.height || b.width <= 0 || b.height <= 0) return false;
  const size_t n = static_cast<size_t>(b.width) * static_cast<size_t>(b.height);
  std::vector<unsigned char> rgba(n * 4);
  int minX = b.width, minY = b.height, maxX = -1, maxY = -1;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char* pb = &b.pixels[4 * i];
    const unsigned char* pw = &w.pixels[4 * i];
    const int diff = (pw[0] + pw[1] + pw[2]) - (pb[0] + pb[1] + pb[2]);
    const float a = std::clamp(1.0f - static_cast<float>(diff) / 765.0f, 0.0f, 1.0f);
    unsigned char* o = &rgba[4 * i];
    for (int c = 0; c < 3; ++c) o[c] = a > 0 ? static_cast<unsigned char>(std::min(pb[c] / a, 255.0f)) : 0;
    o[3] = static_cast<unsigned char>(static_cast<int>(a * 255.0f + 0.5f));
    if (o[3] >= 9) {
      const int x = static_cast<int>(i % static_cast<size_t>(b.width)), y = static_cast<int>(i / static_cast<size_t>(b.width));
      minX = std::min(minX, x), maxX = std::max(maxX, x);
      minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
  }
  if (maxX < 0) return false;
  const int left = std::max(minX - 6, 0), right = std::min(maxX + 6, b.width - 1);
  const int top = std::max(minY - 6, 0), bottom = std::min(maxY + 6, b.height - 1);
  const int cw = right - left + 1, ch = bottom - top + 1;
  std::vector<unsigned char> crop(static_cast<size_t>(cw) * static_cast<size_t>(ch) * 4);
  for (int y = 0; y < ch; ++y)
    std::copy_n(&rgba[(static_cast<size_t>(top + y) * static_cast<size_t>(b.width) + static_cast<size_t>(left)) * 4],
                static_cast<size_t>(cw) * 4, &crop[static_cast<size_t>(y) * static_cast<size_t>(cw) * 4]);
  return port::gfx::writePNG(out, cw, ch, crop.data());
}

}  // namespace port::platform::skins

// The PNG decoder on arbitrary bytes, with and without premultiplication.
#include <cstdint>
#include <cstdlib>

#include "gfx/png/Png.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  for (bool premultiply : {false, true}) {
    port::gfx::Image img;
    if (port::gfx::decodePNG(data, size, img, premultiply)) {
      if (img.width < 1 || img.height < 1 || img.width > port::gfx::kMaxPngSide ||
          img.height > port::gfx::kMaxPngSide ||
          img.pixels.size() != static_cast<size_t>(img.width) * img.height * 4)
        std::abort();
    } else if (!img.pixels.empty()) {
      std::abort();  // a failed decode keeps nothing
    }
  }
  return 0;
}

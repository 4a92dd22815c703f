// Pictures as they come from the service or a skin model: PNG, JPEG and WebP, or anything else.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "orvo/Image.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  int32_t width = -1, height = -1;
  std::vector<uint8_t> pixels{7};
  if (port::online::decodeImage(bytes, &width, &height, &pixels)) {
    if (width < 1 || height < 1 || width > port::online::kMaxImageSide || height > port::online::kMaxImageSide ||
        pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4)
      std::abort();
  } else if (width != -1 || height != -1 || pixels != std::vector<uint8_t>{7}) {
    std::abort();  // a refusal leaves the outputs as they were
  }
  return 0;
}

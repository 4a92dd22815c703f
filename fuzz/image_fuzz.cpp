// Pictures as they come from the service or a skin model: PNG, JPEG and WebP, or anything else.
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <cstddef>
#include <string>
#include <vector>

#include "orvo/Image.h"
#include "orvo/JpegDecoder.h"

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
  // A JPEG decoded whole and row by row, under the same bound of a progressive one's coefficients,
  // is taken or refused alike, row for row the same.
  int32_t w = 0, h = 0;
  std::vector<uint8_t> whole;
  if (port::online::jpeg::size(data, size, &w, &h) && w <= port::online::kMaxImageSide && h <= port::online::kMaxImageSide) {
    struct Rows {
      std::vector<uint8_t> pixels;
      size_t rowBytes, height;
      static void take(void* context, int32_t y, const uint8_t* row) {
        auto* self = static_cast<Rows*>(context);
        if (self->pixels.empty()) self->pixels.resize(self->rowBytes * self->height);  // once, as the first row comes
        std::copy(row, row + self->rowBytes, self->pixels.begin() + std::ptrdiff_t(size_t(y) * self->rowBytes));
      }
    } rows{{}, size_t(w) * 4, size_t(h)};
    const bool decoded = port::online::jpeg::decode(data, size, &w, &h, &whole);
    const bool streamed = port::online::jpeg::decodeRows(data, size, Rows::take, &rows, port::online::jpeg::kMaxProgressiveBytes);
    if (decoded != streamed || (decoded && rows.pixels != whole)) std::abort();
  }
  return 0;
}

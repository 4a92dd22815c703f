#pragma once
// Pictures from the service and from skin models (PNG, JPEG, WebP) decoded into RGBA pixels.
#include <cstdint>
#include <string>
#include <vector>

namespace port::online {

// Pictures wider or higher than this are refused before anything is decoded.
constexpr int32_t kMaxImageSide = 8192;

// Decodes the whole file into width x height RGBA pixels (rows top first, no padding): PNG through
// the program's reader, with colour premultiplied by alpha; JPEG opaque; a still WebP through
// libwebp, with straight alpha. False, with the outputs untouched, when no decoder
// takes the bytes, or for a progressive JPEG whose coefficients would take more than
// jpeg::kMaxProgressiveBytes.
bool decodeImage(const std::string& bytes, int32_t* width, int32_t* height, std::vector<uint8_t>* pixels);

namespace webp {
// A still WebP decoded shrunk as it is read: by the least whole factor k that brings both sides
// within maxSide, to ceil(side / k). False for anything else (an animation, a cut-short file, a
// side past kMaxImageSide), the outputs untouched.
bool decode(const std::string& bytes, int32_t maxSide, int32_t* width, int32_t* height,
            std::vector<uint8_t>* pixels);
// Whether this thread's last decode failed for memory; the answer is taken.
bool takeOutOfMemory();
}  // namespace webp

}  // namespace port::online

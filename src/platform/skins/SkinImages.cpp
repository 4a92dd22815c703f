#include "platform/skins/SkinImages.h"

#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "orvo/Image.h"

namespace port::platform::skins {

namespace {

uint32_t be32(const unsigned char* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// The size a PNG's header names is within the limit.
bool pngWithin(const unsigned char* p, size_t size) {
  if (size < 24 || std::memcmp(p, "\x89PNG\r\n\x1a\n", 8) != 0 || std::memcmp(p + 12, "IHDR", 4) != 0) return false;
  const uint32_t w = be32(p + 16), h = be32(p + 20);
  return w > 0 && h > 0 && w <= uint32_t(kMaxSkinImageSide) && h <= uint32_t(kMaxSkinImageSide);
}

}  // namespace

bool decodeSkinPng(const std::string& bytes, gfx::Image* out) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  return pngWithin(p, bytes.size()) && gfx::decodePNG(p, static_cast<unsigned long>(bytes.size()), *out, false);
}

bool decodeSkinImage(const std::string& bytes, gfx::Image* out) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  if (bytes.size() >= 8 && std::memcmp(p, "\x89PNG\r\n\x1a\n", 8) == 0) {
    // The first chunk of a PNG is its header; a decoder would allocate whatever it says.
    if (!pngWithin(p, bytes.size())) return false;
    if (gfx::decodePNG(p, static_cast<unsigned long>(bytes.size()), *out, false)) return true;
  }
  // JPEG and WebP: the decoder refuses sides above the same limit before decoding.
  static_assert(online::kMaxImageSide == kMaxSkinImageSide);
  int32_t w = 0, h = 0;
  std::vector<uint8_t> pixels;
  if (!online::decodeImage(bytes, &w, &h, &pixels)) return false;
  out->width = w;
  out->height = h;
  out->pixels.assign(pixels.begin(), pixels.end());
  return true;
}

bool storablePictures(gltf::Model* model, std::string* error) {
  std::unordered_map<const void*, const char*> checked;  // picture → its mime, null when refused
  for (size_t k = 0; k < model->parts.size(); ++k) {
    gltf::Part& part = model->parts[k];
    if (part.image.empty()) continue;
    auto [known, added] = checked.emplace(part.image.identity(), nullptr);
    if (added) {
      const std::string& bytes = part.image;
      const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
      const bool png = bytes.size() >= 8 && std::memcmp(p, "\x89PNG\r\n\x1a\n", 8) == 0;
      const bool jpeg = bytes.size() >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF;
      gfx::Image image;
      if ((png || jpeg) && decodeSkinImage(bytes, &image) && image.width > 0 && image.height > 0)
        known->second = png ? "image/png" : "image/jpeg";
    }
    if (!known->second) {
      *error = gltf::T("картинка части ", "the picture of part ") + std::to_string(k) +
               gltf::T(" — не PNG и не JPEG (или больше 8192 точек)", " is not a PNG or JPEG image (or is larger than 8192 pixels)");
      return false;
    }
    part.mime = known->second;
  }
  return true;
}

}  // namespace port::platform::skins

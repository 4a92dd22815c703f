#include "orvo/Image.h"

#include <webp/decode.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "gfx/png/Png.h"
#include "orvo/JpegDecoder.h"

namespace port::online {

namespace {

bool withinCap(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide;
}

uint32_t le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t le24(const uint8_t* p) { return le16(p) | uint32_t(p[2]) << 16; }
uint32_t le32(const uint8_t* p) { return le24(p) | uint32_t(p[3]) << 24; }
uint32_t be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

bool isPng(const std::string& b) { return b.size() >= 8 && std::memcmp(b.data(), "\x89PNG\r\n\x1a\n", 8) == 0; }

bool isWebp(const std::string& b) {
  return b.size() >= 12 && std::memcmp(b.data(), "RIFF", 4) == 0 && std::memcmp(b.data() + 8, "WEBP", 4) == 0;
}

// The canvas size from the first chunk of a WebP file (lossy, lossless or extended).
bool webpSize(const std::string& b, int64_t* width, int64_t* height) {
  const auto* p = reinterpret_cast<const uint8_t*>(b.data());
  if (b.size() < 30) return false;
  const uint8_t* d = p + 20;
  if (std::memcmp(p + 12, "VP8 ", 4) == 0) {
    if (d[3] != 0x9d || d[4] != 0x01 || d[5] != 0x2a) return false;
    *width = le16(d + 6) & 0x3fff;
    *height = le16(d + 8) & 0x3fff;
    return true;
  }
  if (std::memcmp(p + 12, "VP8L", 4) == 0) {
    if (d[0] != 0x2f) return false;
    const uint32_t bits = le32(d + 1);
    *width = int64_t(bits & 0x3fff) + 1;
    *height = int64_t((bits >> 14) & 0x3fff) + 1;
    return true;
  }
  if (std::memcmp(p + 12, "VP8X", 4) == 0) {
    *width = int64_t(le24(d + 4)) + 1;
    *height = int64_t(le24(d + 7)) + 1;
    return true;
  }
  return false;
}

thread_local bool t_webpOutOfMemory = false;

}  // namespace

namespace webp {

bool takeOutOfMemory() { return std::exchange(t_webpOutOfMemory, false); }

bool decode(const std::string& bytes, int32_t maxSide, int32_t* width, int32_t* height,
            std::vector<uint8_t>* pixels) {
  t_webpOutOfMemory = false;
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  if (!isWebp(bytes) || maxSide < 1) return false;
  int64_t ww = 0, wh = 0;
  if (!webpSize(bytes, &ww, &wh) || !withinCap(ww, wh)) return false;
  // A file shorter than its RIFF header says is cut short, whatever the decoder would make of it.
  if (int64_t(le32(data + 4)) + 8 > int64_t(bytes.size())) return false;
  // Only a still picture is decoded: an animation's frames are not this decoder's to read.
  if (std::memcmp(data + 12, "VP8X", 4) == 0 && (data[20] & 0x02) != 0) return false;
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return false;
  if (WebPGetFeatures(data, bytes.size(), &config.input) != VP8_STATUS_OK || config.input.has_animation)
    return false;
  const int w = config.input.width, h = config.input.height;
  if (!withinCap(w, h)) return false;
  // Shrunk by a whole factor as it is read, so the picture is never held at its full size.
  const int k = std::max(1, (std::max(w, h) + maxSide - 1) / maxSide);
  const int outW = (w + k - 1) / k, outH = (h + k - 1) / k;
  if (k > 1) {
    config.options.use_scaling = 1;
    config.options.scaled_width = outW;
    config.options.scaled_height = outH;
  }
  std::vector<uint8_t> out;
  try {
    out.resize(size_t(outW) * size_t(outH) * 4);
  } catch (const std::bad_alloc&) {
    t_webpOutOfMemory = true;
    return false;
  }
  config.output.colorspace = MODE_RGBA;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = out.data();
  config.output.u.RGBA.stride = outW * 4;
  config.output.u.RGBA.size = out.size();
  const VP8StatusCode status = WebPDecode(data, bytes.size(), &config);
  WebPFreeDecBuffer(&config.output);
  if (status == VP8_STATUS_OUT_OF_MEMORY) t_webpOutOfMemory = true;
  if (status != VP8_STATUS_OK) return false;
  *width = outW;
  *height = outH;
  *pixels = std::move(out);
  return true;
}

}  // namespace webp

bool decodeImage(const std::string& bytes, int32_t* width, int32_t* height, std::vector<uint8_t>* pixels) {
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  // Every decoder is asked only after the header's size passed the cap, so a small hostile file
  // cannot make a library reserve gigabytes.
  if (isPng(bytes)) {
    // The header comes first, or just after Apple's chunk; past either the reader would take a
    // size past the cap. An interlaced one is read pass by pass into the pixels, so it costs no more.
    size_t at = 8;
    if (bytes.size() >= 16 && std::memcmp(data + 12, "CgBI", 4) == 0) at += 12 + size_t(be32(data + 8));
    if (bytes.size() < at + 16 || std::memcmp(data + at + 4, "IHDR", 4) != 0 || !withinCap(be32(data + at + 8), be32(data + at + 12)))
      return false;
    port::gfx::Image image;
    if (port::gfx::decodePNG(data, bytes.size(), image, true)) {
      *width = image.width;
      *height = image.height;
      *pixels = std::move(image.pixels);  // not copied: a large picture is held once
      return true;
    }
  }
  int32_t w = 0, h = 0;
  if (jpeg::size(data, bytes.size(), &w, &h)) {
    // A progressive one whose coefficients would pass the reader's bound is refused there.
    if (!withinCap(w, h)) return false;
    std::vector<uint8_t> out;
    if (jpeg::decode(data, bytes.size(), &w, &h, &out)) {
      *width = w;
      *height = h;
      *pixels = std::move(out);
      return true;
    }
  }
  if (isWebp(bytes)) return webp::decode(bytes, kMaxImageSide, width, height, pixels);
  return false;
}

}  // namespace port::online

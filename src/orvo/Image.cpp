#include "orvo/Image.h"

#include <dlfcn.h>

#include <cstring>
#include <mutex>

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

// gdk-pixbuf's entry points, declared here for the few calls made; the objects stay opaque.
struct PixbufApi {
  using Loader = void;
  using Pixbuf = void;
  Loader* (*loaderNewWithType)(const char*, void**) = nullptr;
  int (*loaderWrite)(Loader*, const unsigned char*, std::size_t, void**) = nullptr;
  int (*loaderClose)(Loader*, void**) = nullptr;
  Pixbuf* (*loaderGetPixbuf)(Loader*) = nullptr;
  int (*getWidth)(const Pixbuf*) = nullptr;
  int (*getHeight)(const Pixbuf*) = nullptr;
  int (*getRowstride)(const Pixbuf*) = nullptr;
  int (*getNChannels)(const Pixbuf*) = nullptr;
  unsigned char* (*getPixels)(const Pixbuf*) = nullptr;
  void (*objectUnref)(void*) = nullptr;
  bool usable = false;
};

template <typename F>
bool bind(void* lib, const char* name, F* out) {
  *out = reinterpret_cast<F>(dlsym(lib, name));
  return *out != nullptr;
}

// Opened once per run, on the first WebP picture; the outcome stays.
const PixbufApi& pixbufApi() {
  static std::mutex mu;
  static bool tried = false;
  static PixbufApi api;
  std::lock_guard<std::mutex> lock(mu);
  if (tried) return api;
  tried = true;
  void* lib = dlopen("libgdk_pixbuf-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!lib) return api;
  api.usable = bind(lib, "gdk_pixbuf_loader_new_with_type", &api.loaderNewWithType) &&
               bind(lib, "gdk_pixbuf_loader_write", &api.loaderWrite) &&
               bind(lib, "gdk_pixbuf_loader_close", &api.loaderClose) &&
               bind(lib, "gdk_pixbuf_loader_get_pixbuf", &api.loaderGetPixbuf) &&
               bind(lib, "gdk_pixbuf_get_width", &api.getWidth) && bind(lib, "gdk_pixbuf_get_height", &api.getHeight) &&
               bind(lib, "gdk_pixbuf_get_rowstride", &api.getRowstride) &&
               bind(lib, "gdk_pixbuf_get_n_channels", &api.getNChannels) &&
               bind(lib, "gdk_pixbuf_get_pixels", &api.getPixels) && bind(lib, "g_object_unref", &api.objectUnref);
  return api;
}

bool decodeWebp(const std::string& bytes, int32_t* width, int32_t* height, std::vector<uint8_t>* pixels) {
  const PixbufApi& api = pixbufApi();
  if (!api.usable || bytes.empty()) return false;
  // One picture at a time: the library reads its module list when the first loader is made, and
  // WebP pictures are few, so no two threads are ever inside it together.
  static std::mutex decoding;
  std::lock_guard<std::mutex> lock(decoding);
  void* loader = api.loaderNewWithType("webp", nullptr);
  if (!loader) return false;
  const bool written = api.loaderWrite(loader, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), nullptr) != 0;
  // Closed in every case: a loader dropped unclosed complains on standard error.
  const bool closed = api.loaderClose(loader, nullptr) != 0;
  bool ok = false;
  void* picture = written && closed ? api.loaderGetPixbuf(loader) : nullptr;
  if (picture) {
    const int w = api.getWidth(picture), h = api.getHeight(picture);
    const int stride = api.getRowstride(picture), channels = api.getNChannels(picture);
    const unsigned char* src = api.getPixels(picture);
    if (withinCap(w, h) && (channels == 3 || channels == 4) && src && stride >= w * channels) {
      std::vector<uint8_t> out(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
      uint8_t* dst = out.data();
      for (int y = 0; y < h; ++y) {
        const unsigned char* row = src + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
        for (int x = 0; x < w; ++x, row += channels, dst += 4) {
          dst[0] = row[0];
          dst[1] = row[1];
          dst[2] = row[2];
          dst[3] = channels == 4 ? row[3] : 255;
        }
      }
      *width = w;
      *height = h;
      *pixels = std::move(out);
      ok = true;
    }
  }
  api.objectUnref(loader);
  return ok;
}

}  // namespace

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
  if (isWebp(bytes)) {
    int64_t ww = 0, wh = 0;
    if (!webpSize(bytes, &ww, &wh) || !withinCap(ww, wh)) return false;
    // gdk-pixbuf hands out a cut lossy picture as if whole, its missing part blank: a file shorter
    // than its RIFF header says is refused here.
    if (int64_t(le32(data + 4)) + 8 > int64_t(bytes.size())) return false;
    // An animation is decoded by the library frame after frame, every frame kept whole: a few
    // kilobytes of repeated frames would take gigabytes. Only a still picture is decoded.
    if (std::memcmp(data + 12, "VP8X", 4) == 0 && (data[20] & 0x02) != 0) return false;
    return decodeWebp(bytes, width, height, pixels);
  }
  return false;
}

}  // namespace port::online

#include "apple/coregraphics/Images.h"

#include <cairo.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "apple/cf/CFBase.h"
#include "gfx/png/Png.h"
#include "platform/log/Print.h"

namespace {

void destroyImage(port::cf::Object* o) {
  auto* image = static_cast<CGImage*>(o);
  if (image->surface) {
    // Finished first: a pattern that still holds the surface must not read the freed pixels.
    cairo_surface_finish(image->surface);
    cairo_surface_destroy(image->surface);
  }
  delete image;
}

void destroyProvider(port::cf::Object* o) {
  auto* provider = static_cast<CGDataProvider*>(o);
  if (provider->callbacks.releaseInfo) provider->callbacks.releaseInfo(provider->info);
  delete provider;
}

void destroyColorSpace(port::cf::Object* o) { delete static_cast<CGColorSpace*>(o); }
void destroyColor(port::cf::Object* o) { delete static_cast<CGColor*>(o); }

port::cf::Class const kImageClass = {"CGImage", destroyImage, nullptr};
port::cf::Class const kProviderClass = {"CGDataProvider", destroyProvider, nullptr};
port::cf::Class const kColorSpaceClass = {"CGColorSpace", destroyColorSpace, nullptr};
port::cf::Class const kColorClass = {"CGColor", destroyColor, nullptr};

constexpr size_t kProviderBlock = 65536;

// Truncates toward zero and clamps into [lo, hi]; NaN gives lo.
int clampTruncate(float v, int lo, int hi) {
  if (!(v > static_cast<float>(lo))) return lo;
  if (v >= static_cast<float>(hi)) return hi;
  return std::clamp(static_cast<int>(v), lo, hi);
}

}  // namespace

CGImage::CGImage() : port::cf::Object(&kImageClass) {}
CGDataProvider::CGDataProvider() : port::cf::Object(&kProviderClass) {}
CGColorSpace::CGColorSpace() : port::cf::Object(&kColorSpaceClass) {}
CGColor::CGColor() : port::cf::Object(&kColorClass) {}

namespace port::gfx {

CGImageRef makeImage(int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (width > kMaxSurfaceSide || height > kMaxSurfaceSide) return nullptr;
  return makeImage(width, height, std::vector<unsigned char>(size_t(width) * size_t(height) * 4));
}

CGImageRef makeImage(int width, int height, std::vector<unsigned char>&& pixels) {
  auto* image = new CGImage;
  image->width = std::max(width, 0);
  image->height = std::max(height, 0);
  image->pixels = std::move(pixels);
  image->pixels.resize(size_t(image->width) * size_t(image->height) * 4);
  return image;
}

unsigned char* imagePixels(CGImageRef image) { return image->pixels.data(); }
int imageWidth(CGImageRef image) { return image ? image->width : 0; }
int imageHeight(CGImageRef image) { return image ? image->height : 0; }

cairo_surface_t* imageSurface(CGImageRef image) {
  if (!image || image->width <= 0 || image->height <= 0) return nullptr;
  if (!image->surface) {
    cairo_surface_t* s = cairo_image_surface_create_for_data(image->pixels.data(), CAIRO_FORMAT_ARGB32,
                                                             image->width, image->height, image->width * 4);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(s);
      return nullptr;
    }
    image->surface = s;
  }
  return image->surface;
}

std::vector<unsigned char> providerBytes(CGDataProviderRef provider) {
  std::vector<unsigned char> out;
  if (!provider || !provider->callbacks.getBytes) return out;
  size_t have = 0;
  for (;;) {
    out.resize(have + kProviderBlock);
    size_t got = provider->callbacks.getBytes(provider->info, out.data() + have, kProviderBlock);
    if (got == 0 || got > kProviderBlock) break;
    have += got;
  }
  out.resize(have);
  return out;
}

void colorComponents(CGColorRef color, CGFloat out[4]) {
  std::memcpy(out, color->components, sizeof color->components);
}

}  // namespace port::gfx

extern "C" {

CGImageRef CGImageRetain(CGImageRef image) {
  CFRetain(image);
  return image;
}

void CGImageRelease(CGImageRef image) { CFRelease(image); }

size_t CGImageGetWidth(CGImageRef image) { return size_t(port::gfx::imageWidth(image)); }
size_t CGImageGetHeight(CGImageRef image) { return size_t(port::gfx::imageHeight(image)); }

CGImageRef CGImageCreateWithPNGDataProvider(CGDataProviderRef source, CGFloat const*, bool,
                                            CGColorRenderingIntent) {
  std::vector<unsigned char> bytes = port::gfx::providerBytes(source);
  port::gfx::Image decoded;
  if (bytes.empty() || !port::gfx::decodePNG(bytes.data(), bytes.size(), decoded, true)) {
    port::log::print("ostrel: PNG не читается (%zu байт)\n", bytes.size());
    return nullptr;
  }
  return port::gfx::makeImage(decoded.width, decoded.height, std::move(decoded.pixels));
}

CGImageRef CGImageCreateWithImageInRect(CGImageRef image, CGRect rect) {
  if (!image) return nullptr;
  int const w = image->width, h = image->height;
  int const x0 = clampTruncate(rect.origin.x, 0, w);
  int const y0 = clampTruncate(rect.origin.y, 0, h);
  int const x1 = clampTruncate(rect.origin.x + rect.size.width, 0, w);
  int const y1 = clampTruncate(rect.origin.y + rect.size.height, 0, h);
  if (x1 <= x0 || y1 <= y0) return nullptr;
  CGImageRef part = port::gfx::makeImage(x1 - x0, y1 - y0);
  size_t const rowBytes = size_t(x1 - x0) * 4;
  for (int y = y0; y < y1; ++y) {
    std::memcpy(part->pixels.data() + size_t(y - y0) * rowBytes,
                image->pixels.data() + (size_t(y) * size_t(w) + size_t(x0)) * 4, rowBytes);
  }
  return part;
}

CGDataProviderRef CGDataProviderCreateSequential(void* info,
                                                 CGDataProviderSequentialCallbacks const* callbacks) {
  auto* provider = new CGDataProvider;
  provider->info = info;
  if (callbacks) provider->callbacks = *callbacks;
  return provider;
}

void CGDataProviderRelease(CGDataProviderRef provider) { CFRelease(provider); }

CGColorSpaceRef CGColorSpaceCreateDeviceRGB(void) { return new CGColorSpace; }
void CGColorSpaceRelease(CGColorSpaceRef space) { CFRelease(space); }

CGColorRef CGColorCreate(CGColorSpaceRef, CGFloat const* components) {
  auto* color = new CGColor;
  if (components) std::memcpy(color->components, components, sizeof color->components);
  return color;
}

void CGColorRelease(CGColorRef color) { CFRelease(color); }

}  // extern "C"

#pragma once
// Direct access to Core Graphics images, providers and colours for the context, image drawing and
// the UIKit image emulation.

#include <cstdint>
#include <vector>

#include "apple/cf/Object.h"
#include "apple/coregraphics/CoreGraphics.h"

typedef struct _cairo_surface cairo_surface_t;

struct CGImage : port::cf::Object {
  std::int32_t width = 0;
  std::int32_t height = 0;
  // Premultiplied R, G, B, A, exactly 4 * width * height bytes; never reallocated once the
  // surface exists, because the surface reads it in place.
  std::vector<unsigned char> pixels;
  cairo_surface_t* surface = nullptr;  // made on first use
  CGImage();
};

struct CGDataProvider : port::cf::Object {
  void* info = nullptr;
  CGDataProviderSequentialCallbacks callbacks{};
  CGDataProvider();
};

struct CGColorSpace : port::cf::Object {
  CGColorSpace();
};

struct CGColor : port::cf::Object {
  CGFloat components[4] = {0, 0, 0, 1};
  CGColor();
};

namespace port::gfx {

// Cairo cannot make image surfaces with a side longer than this.
constexpr int kMaxSurfaceSide = 32767;

// A zeroed image; a negative side counts as 0. Null only when a side is beyond kMaxSurfaceSide.
CGImageRef makeImage(int width, int height);
// Takes the pixels over; they must hold 4 * width * height bytes.
CGImageRef makeImage(int width, int height, std::vector<unsigned char>&& pixels);
unsigned char* imagePixels(CGImageRef image);
int imageWidth(CGImageRef image);
int imageHeight(CGImageRef image);
// The image's ARGB32 surface over its pixels, made on first call; null for an empty image.
cairo_surface_t* imageSurface(CGImageRef image);

// Every byte the provider delivers, read in 64 KiB calls until one delivers nothing.
std::vector<unsigned char> providerBytes(CGDataProviderRef provider);

void colorComponents(CGColorRef color, CGFloat out[4]);

}  // namespace port::gfx

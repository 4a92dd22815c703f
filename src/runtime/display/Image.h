#pragma once
// The runtime's pictures: decoded PNG data, mutable bitmaps the game draws into, copies of Core
// Graphics images and images fetched from the network. Pixels live in a Core Graphics bitmap
// context and become a GL texture on demand.
#include <cstdint>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "apple/coregraphics/CoreGraphics.h"
#include "runtime/core/Array.h"
#include "runtime/core/Class.h"

namespace midp {

class Graphics;
class InputStream;
class String;

class Image : public Object {
 public:
  explicit Image(bool isMutable) : mutableImage(isMutable) {}
  virtual Class* getClass() const;
  // (out, offset, scan length, x, y, width, height): premultiplied 0xAARRGGBB of bitmap pixels.
  virtual void getRGB(array<int>& out, int offset, int scanLength, int x, int y, int w, int h) const = 0;
  virtual void getRGB(int* out, int offset, int scanLength, int x, int y, int w, int h) const = 0;
  // A new Graphics drawing into the image, owned by the caller; marks the image changed.
  virtual Graphics* getGraphics() = 0;

  void setSize(int w, int h) {
    width = w;
    height = h;
  }
  int getWidth() const { return width; }
  int getHeight() const { return height; }
  bool isMutable() const { return mutableImage; }

  // A mutable image, all pixels transparent black.
  static Image* createImage(int w, int h);
  // An immutable image decoded from PNG data; 0x0 when the data does not decode.
  static Image* createImage(InputStream* in);

 protected:
  int width = 0, height = 0;
  bool mutableImage;
};

class ImageIPhone : public Image {
 public:
  // A mutable image of w x h logical pixels holding scale times as many pixels each way.
  ImageIPhone(int w, int h, int scale);
  // An immutable copy of a Core Graphics image.
  explicit ImageIPhone(void* cgImage);
  // An immutable image decoded from PNG data.
  explicit ImageIPhone(InputStream* in);
  ~ImageIPhone() override;

  void getRGB(array<int>& out, int offset, int scanLength, int x, int y, int w, int h) const override;
  void getRGB(int* out, int offset, int scanLength, int x, int y, int w, int h) const override;
  Graphics* getGraphics() override;

  // Binds the texture on the active unit, uploading the pixels first when they changed.
  void bindTexture();
  void invalidate();
  void dispose();
  void set(int w, int h, int bytesPerPixel);
  void setFrom(void* cgImage);

  CGImageRef getCGImageRef() const;
  CGContextRef getContext() const { return context; }
  unsigned char const* getPixels() const { return pixels; }
  int getPixelScale() const { return pixelScale; }
  unsigned getTextureName() const { return textureName; }
  int getTextureOffsetX() const { return textureOffsetX; }
  int getTextureOffsetY() const { return textureOffsetY; }
  int getTextureWidth() const { return textureWidth; }
  int getTextureHeight() const { return textureHeight; }
  bool isInvalid() const { return uploadNeeded; }

  // The smallest power of two from 1 to 2048 holding n pixels; n itself beyond 2048.
  static int textureDimension(int n);

 protected:
  ImageIPhone();  // empty and immutable, for images filled later

 private:
  CGContextRef context = nullptr;
  mutable CGImageRef cgImage = nullptr;
  unsigned char* pixels = nullptr;
  unsigned textureName = 0;
  int textureOffsetX = 0, textureOffsetY = 0, textureWidth = 0, textureHeight = 0;
  int allocatedWidth = 0, allocatedHeight = 0;  // of the texture, in pixels
  bool uploadNeeded = false;
  std::uint8_t pixelScale = 1;
};

// A new mutable image of w x h holding scale x scale pixels per logical pixel (1 when scale is
// not positive).
ImageIPhone* createScaledImage(int w, int h, int scale);

// An image fetched on a worker thread, started when its result is first asked for. Only http and
// https addresses are fetched, through the transport that the network layer registers, at most
// kMaxBytes within kTimeoutMs; without a transport, or for any other address, the image stays
// empty and is never drawn.
class WebImage : public ImageIPhone {
 public:
  enum WebImageResult { kPending = 0, kReady = 1 };
  static constexpr std::size_t kMaxBytes = 4u << 20;
  static constexpr int kTimeoutMs = 15000;
  // Fills out with at most maxBytes of the body; false on any failure, a cut-off body included.
  using Fetch = bool (*)(char const* url, std::size_t maxBytes, int timeoutMs,
                         std::vector<unsigned char>* out);
  static void setFetch(Fetch fetch);
  // Whether an address may be fetched: http:// or https:// followed by a host.
  static bool isFetchable(std::string const& url);

  explicit WebImage(String* url);
  ~WebImage() override;

  WebImageResult GetResult();
  void SetResult(WebImageResult r);
  virtual void run();

 private:
  std::string url;
  std::mutex mutex;
  WebImageResult result = kPending;
  bool started = false;  // under mutex
};

using ImageClass = NamedClass<"javax.microedition.lcdui.Image">;

// A sequential data provider over a runtime stream; it holds a reference to the stream until the
// provider is released.
CGDataProviderRef CGDataProviderCreateWithInputStream(InputStream* in);

}  // namespace midp

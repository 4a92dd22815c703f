#include "runtime/display/Image.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "apple/cf/CFString.h"
#include "apple/coregraphics/Images.h"
#include "gfx/gl/gles.h"
#include "gfx/glstate/GLES.h"
#include "runtime/display/Display.h"
#include "runtime/display/GraphicsCG.h"
#include "runtime/lang/String.h"
#include "runtime/stream/Stream.h"
#include "runtime/thread/Worker.h"

namespace midp {

namespace {

// The GL object of the display, or the process's when there is no display yet.
GLES* imageGL() {
  auto* display = dynamic_cast<DisplayIPhone*>(DisplayIPhone::getStaticDisplay());
  GLES* gl = display != nullptr ? display->getGL() : nullptr;
  return gl != nullptr ? gl : OpenGLESManager::getGLES();
}

std::uint8_t scaleOf(int scale) { return static_cast<std::uint8_t>(scale < 1 ? 1 : std::min(scale, 255)); }

size_t streamGetBytes(void* info, void* buffer, size_t count) {
  int const n = static_cast<InputStream*>(info)->read(static_cast<signed char*>(buffer),
                                                      static_cast<int>(std::min<size_t>(count, INT_MAX)));
  return n < 0 ? 0 : static_cast<size_t>(n);
}
off_t streamSkip(void* info, off_t count) {
  return static_cast<InputStream*>(info)->skip(static_cast<long>(count));
}
void streamRewind(void* info) { static_cast<InputStream*>(info)->reset(); }
void streamRelease(void* info) { DECREF(static_cast<InputStream*>(info)); }

std::atomic<WebImage::Fetch> s_fetch{nullptr};

struct BytesReader {
  std::vector<unsigned char> const* bytes;
  size_t at = 0;
};

}  // namespace

CGDataProviderRef CGDataProviderCreateWithInputStream(InputStream* in) {
  static CGDataProviderSequentialCallbacks const callbacks = {0, streamGetBytes, streamSkip, streamRewind,
                                                              streamRelease};
  INCREF(in);
  return CGDataProviderCreateSequential(in, &callbacks);
}

// ---- Image

Class* Image::getClass() const { return new ImageClass(); }

Image* Image::createImage(int w, int h) { return new ImageIPhone(w, h, 1); }

Image* Image::createImage(InputStream* in) { return new ImageIPhone(in); }

ImageIPhone* createScaledImage(int w, int h, int scale) { return new ImageIPhone(w, h, scale); }

// ---- ImageIPhone

ImageIPhone::ImageIPhone() : Image(false) {}

ImageIPhone::ImageIPhone(int w, int h, int scale) : Image(true), pixelScale(scaleOf(scale)) { set(w, h, 4); }

ImageIPhone::ImageIPhone(void* cgImage) : Image(false) { setFrom(cgImage); }

ImageIPhone::ImageIPhone(InputStream* in) : Image(false) {
  ReferenceCountedHardReference hold(in);
  CGDataProviderRef provider = in != nullptr ? CGDataProviderCreateWithInputStream(in) : nullptr;
  CGImageRef decoded = provider != nullptr ? CGImageCreateWithPNGDataProvider(provider, nullptr, false,
                                                                              kCGRenderingIntentDefault)
                                           : nullptr;
  setFrom(decoded);
  CGImageRelease(decoded);
  CGDataProviderRelease(provider);
}

ImageIPhone::~ImageIPhone() {
  dispose();
  if (textureName != 0) {
    OpenGLESManager::removeTexture(static_cast<int>(textureName));
    textureName = 0;
  }
}

void ImageIPhone::invalidate() {
  CGImageRelease(cgImage);
  cgImage = nullptr;
  uploadNeeded = true;
}

void ImageIPhone::dispose() {
  invalidate();
  CGContextRelease(context);
  context = nullptr;
  std::free(pixels);
  pixels = nullptr;
}

void ImageIPhone::set(int w, int h, int bytesPerPixel) {
  w = std::max(w, 0);
  h = std::max(h, 0);
  setSize(w, h);
  dispose();
  size_t const s = pixelScale;
  size_t const pw = size_t(w) * s, ph = size_t(h) * s;
  // Sides the bitmap context cannot address keep the size but get no pixels.
  if (pw == 0 || ph == 0 || pw > size_t(port::gfx::kMaxSurfaceSide) ||
      ph > size_t(port::gfx::kMaxSurfaceSide))
    return;
  size_t const rowBytes = pw * size_t(bytesPerPixel);
  pixels = static_cast<unsigned char*>(std::calloc(rowBytes, ph));
  if (pixels == nullptr) return;
  CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
  context = CGBitmapContextCreate(pixels, pw, ph, 8, rowBytes, rgb, kCGImageAlphaPremultipliedLast);
  CGColorSpaceRelease(rgb);
  if (context != nullptr && s != 1) ostrel_cg_base_scale(context, static_cast<CGFloat>(s));
}

void ImageIPhone::setFrom(void* image) {
  auto* cg = static_cast<CGImageRef>(image);
  int const w = static_cast<int>(CGImageGetWidth(cg)), h = static_cast<int>(CGImageGetHeight(cg));
  set(w, h, 4);
  if (context != nullptr && cg != nullptr) {
    CGContextSaveGState(context);
    CGContextTranslateCTM(context, 0, static_cast<CGFloat>(h));
    CGContextScaleCTM(context, 1, -1);
    CGContextDrawImage(context, CGRectMake(0, 0, static_cast<CGFloat>(w), static_cast<CGFloat>(h)), cg);
    CGContextRestoreGState(context);
  }
  invalidate();
}

CGImageRef ImageIPhone::getCGImageRef() const {
  if (cgImage == nullptr && context != nullptr) cgImage = CGBitmapContextCreateImage(context);
  return cgImage;
}

Graphics* ImageIPhone::getGraphics() {
  invalidate();
  return new GraphicsIPhoneCG(context);
}

void ImageIPhone::getRGB(array<int>& out, int offset, int scanLength, int x, int y, int w, int h) const {
  getRGB(static_cast<int*>(out.data()), offset, scanLength, x, y, w, h);
}

void ImageIPhone::getRGB(int* out, int offset, int scanLength, int x, int y, int w, int h) const {
  if (pixels == nullptr || out == nullptr) return;
  size_t const stride = size_t(width) * pixelScale * 4;
  for (int j = 0; j < h; ++j) {
    for (int i = 0; i < w; ++i) {
      unsigned char const* p = pixels + size_t(y + j) * stride + size_t(x + i) * 4;
      out[offset + j * scanLength + i] =
          static_cast<int>((unsigned(p[3]) << 24) | (unsigned(p[0]) << 16) | (unsigned(p[1]) << 8) | p[2]);
    }
  }
}

int ImageIPhone::textureDimension(int n) {
  if (n > 2048) return n;
  int d = 1;
  while (d < n) d <<= 1;
  return d;
}

void ImageIPhone::bindTexture() {
  GLES* gl = imageGL();
  if (gl == nullptr) return;
  if (uploadNeeded) {
    bool const fresh = textureName == 0;
    if (fresh) gl->glGenTextures(1, &textureName);
    gl->glBindTexture(GL_TEXTURE_2D, static_cast<int>(textureName));
    int const s = pixelScale, pw = width * s, ph = height * s;
    if (fresh) {
      allocatedWidth = textureDimension(pw);
      allocatedHeight = textureDimension(ph);
      gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, allocatedWidth, allocatedHeight, 0, GL_RGBA,
                       GL_UNSIGNED_BYTE, nullptr);
    }
    int const tw = allocatedWidth, th = allocatedHeight;
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (pixels != nullptr && pw > 0 && ph > 0) {
      // A texture made for a smaller bitmap takes what fits.
      int const uw = std::min(pw, tw), uh = std::min(ph, th);
      if (uw == pw) {
        gl->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, pw, uh, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
      } else {
        for (int row = 0; row < uh; ++row)
          gl->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, row, uw, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                              pixels + size_t(row) * size_t(pw) * 4);
      }
      // The texel beyond the bitmap repeats its edge, so linear sampling at the edge stays opaque.
      if (pw < tw && uh == ph) {
        int const rows = ph < th ? ph + 1 : ph;
        auto* column = static_cast<std::uint32_t*>(std::malloc(size_t(rows) * 4));
        if (column != nullptr) {
          for (int row = 0; row < rows; ++row)
            std::memcpy(&column[row],
                        pixels + (size_t(std::min(row, ph - 1)) * size_t(pw) + size_t(pw - 1)) * 4, 4);
          gl->glTexSubImage2D(GL_TEXTURE_2D, 0, pw, 0, 1, rows, GL_RGBA, GL_UNSIGNED_BYTE, column);
          std::free(column);
        }
      }
      if (ph < th && uw == pw)
        gl->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, ph, pw, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                            pixels + size_t(ph - 1) * size_t(pw) * 4);
    }
    textureOffsetX = 0;
    textureOffsetY = ph / s;
    textureWidth = tw / s;
    textureHeight = -th / s;
    uploadNeeded = false;
  }
  gl->glBindTexture(GL_TEXTURE_2D, static_cast<int>(textureName));
}

// ---- WebImage

void WebImage::setFetch(Fetch fetch) { s_fetch.store(fetch); }

bool WebImage::isFetchable(std::string const& url) {
  std::string lower = url.substr(0, 8);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  size_t const hostAt = lower.rfind("https://", 0) == 0 ? 8 : lower.rfind("http://", 0) == 0 ? 7 : 0;
  if (hostAt == 0 || url.size() <= hostAt) return false;
  char const first = url[hostAt];
  return first != '/' && first != '?' && first != '#' && url.find_first_of(" \r\n\t", 0) == std::string::npos;
}

WebImage::WebImage(String* address) {
  url = address != nullptr ? port::cf::utf8(address->getCFString()) : std::string();
}

WebImage::~WebImage() = default;

WebImage::WebImageResult WebImage::GetResult() {
  std::lock_guard<std::mutex> lock(mutex);
  // The fetch starts on the first question, when the asker holds the image: a worker started by
  // the constructor could drop the last reference before the creator had taken its own.
  // A service address is never opened as a path: only the network transport may fetch it.
  if (!started) {
    started = true;
    if (s_fetch.load() != nullptr && isFetchable(url)) {
      INCREF(this);  // the worker's, dropped when run() is done
      // A fetch that fails in any way gives the picture up; the worker's reference goes as well.
      port::threads::startDetached("картинка из сети", [this] { run(); }, [this](const std::string&) { DECREF(this); });
    }
  }
  return result;
}

void WebImage::SetResult(WebImageResult r) {
  std::lock_guard<std::mutex> lock(mutex);
  result = r;
}

void WebImage::run() {
  std::vector<unsigned char> body;
  Fetch const fetch = s_fetch.load();
  if (fetch != nullptr && fetch(url.c_str(), kMaxBytes, kTimeoutMs, &body) && body.size() <= kMaxBytes) {
    static CGDataProviderSequentialCallbacks const callbacks = {
        0,
        [](void* info, void* buffer, size_t count) -> size_t {
          auto* r = static_cast<BytesReader*>(info);
          size_t const n = std::min(count, r->bytes->size() - r->at);
          std::memcpy(buffer, r->bytes->data() + r->at, n);
          r->at += n;
          return n;
        },
        nullptr, nullptr, nullptr};
    BytesReader reader{&body};
    CGDataProviderRef provider = CGDataProviderCreateSequential(&reader, &callbacks);
    CGImageRef picture =
        CGImageCreateWithPNGDataProvider(provider, nullptr, false, kCGRenderingIntentDefault);
    CGDataProviderRelease(provider);
    if (picture != nullptr) {
      setFrom(picture);
      CGImageRelease(picture);
      SetResult(kReady);
    }
  }
  DECREF(this);
}

}  // namespace midp

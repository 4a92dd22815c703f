#pragma once
// The 3D engine's pixel store: a format, a size and a chain of mip levels in system memory, plus the
// GL texture made from them on first use.
#include <cstdint>

#include "runtime/core/Array.h"
#include "scene3d/Object3D.h"

namespace midp {
class GLES;
class GLES11;
class GLES20;
}  // namespace midp

namespace m3g {

// Image formats (low byte of the format value). Bit 15 marks a compressed image kept as one level.
enum ImageFormat : int {
  kFormatAlpha = 96,
  kFormatLuminance = 97,
  kFormatLuminanceAlpha = 98,
  kFormatRGB = 99,
  kFormatRGBA = 100,
  kFormatRGB565 = 101,
  kFormatRGBA5551 = 102,
  kFormatRGBA4444 = 103,
  kFormatATC = 120,
  kFormatATCExplicitAlpha = 121,
  kFormatPVRTC2RGB = 122,
  kFormatPVRTC2RGBA = 123,
  kFormatPVRTC4RGB = 124,
  kFormatPVRTC4RGBA = 125,
  kFormatSingleLevel = 0x8000,
};

// Shifts by a level number: the count's low byte, and a full-width result for 32 and more, as
// the engine's first target's shift instructions give.
inline int32_t armLeft(int32_t value, int count) {
  unsigned n = static_cast<unsigned>(count) & 0xFFu;
  return n >= 32 ? 0 : static_cast<int32_t>(static_cast<uint32_t>(value) << n);
}
inline int32_t armRight(int32_t value, int count) {
  unsigned n = static_cast<unsigned>(count) & 0xFFu;
  return n >= 32 ? 0 : static_cast<int32_t>(static_cast<uint32_t>(value) >> n);
}
inline int32_t armShift(int32_t value, int count) {
  unsigned n = static_cast<unsigned>(count) & 0xFFu;
  if (n >= 32) return value < 0 ? -1 : 0;
  return value >> n;
}

class Image2DPlatformData;
using TextureDestructor = int (*)(Image2DPlatformData*);

// The per-image GL texture state.
class Image2DPlatformData {
 public:
  Image2DPlatformData() = default;
  ~Image2DPlatformData() {
    if (textureDestructor) textureDestructor(this);
  }
  Image2DPlatformData(Image2DPlatformData const&) = delete;
  Image2DPlatformData& operator=(Image2DPlatformData const&) = delete;

  uint32_t textureName = 0;
  int32_t magFilter = 0;
  int32_t minFilter = 0;
  int32_t wrapS = 0;
  int32_t wrapT = 0;
  // The next bind uploads the pixels again into the existing texture.
  bool reload = false;
  TextureDestructor textureDestructor = nullptr;
};

class Image2D : public Object3D {
 public:
  Image2D();
  ~Image2D() override;

  midp::Class* getClass() const override;
  int getM3GUniqueClassID() const override { return kImage2DID; }
  void duplicateTo(Object3D* target) override;

  // Stores format and size and allocates the levels; an unknown format gets none.
  void set(int format, int width, int height);
  // Fills the levels from pixel data laid out for the format, then freezes the image. Data
  // shorter than the format needs reads as zeros past its end.
  void commit(midp::array<signed char> const& data);
  // Fills RGB or RGBA levels from one index byte per pixel into a palette of 3 or 4 bytes per
  // entry, then freezes the image. Missing indices and palette entries read as zero.
  void commit(midp::array<signed char> const& palette, midp::array<signed char> const& indices);
  // Builds the lower levels of an RGB or RGBA image whose first level was filled in place
  // (`getMipMapData(0)`), then freezes the image.
  void commitFromFirstLevel();

  int getFormat() const { return m_format; }
  int getWidth() const { return m_width; }
  int getHeight() const { return m_height; }
  bool isMutable() const { return m_mutable; }
  int getBitsPerPixel() const { return m_bitsPerPixel; }
  int getNumMipMapLevels() const { return m_levelCount; }
  int getMipMapWidth(int level) const;
  int getMipMapHeight(int level) const;
  // A level beyond the last is taken as the last.
  int getMipMapDataSize(int level) const;
  signed char* getMipMapData(int level) const;

  // Frees the pixel memory; the level count and size stay.
  void discard();
  // Makes sure a GL texture exists, ahead of drawing.
  void uploadImage();

  Image2DPlatformData* getPlatformData() const { return m_platform; }

  // Bits per pixel of a format's low byte; 0 for an unknown one.
  static int bitsPerPixel(int format);

 private:
  int clampLevel(int level) const;
  void commitAveraged(signed char const* data, int bytesPerPixel);
  void commit565(signed char const* data);

  Image2DPlatformData* m_platform;
  int32_t m_format = 0;
  int32_t m_width = 0;
  int32_t m_height = 0;
  bool m_mutable = true;
  int32_t m_bitsPerPixel = 0;
  int32_t m_levelCount = 0;
  signed char** m_levels = nullptr;
  int32_t m_bufferCount = 0;
};

class Image2DClass : public midp::Class {
 public:
  midp::String* getName() const override { return newName("javax.microedition.m3g.Image2D"); }
  midp::Object* newInstance() const override { return new Image2D(); }
};

// The texture binding and the one-vertex draw that makes the driver take the pixels: per GL version.
void Image2DBindGLES20(midp::GLES20* gl, Image2D* image, int target, int magFilter, int minFilter, int wrapS,
                       int wrapT);
void Image2DFlushGLES20(midp::GLES20* gl, Image2D* image);
void Image2DBindGLES(midp::GLES11* gl, Image2D* image, int target, int magFilter, int minFilter, int wrapS,
                     int wrapT);
void Image2DFlushGLES(midp::GLES11* gl, Image2D* image);

// 16.16 fixed point to float.
struct fixedToFloat {
  float operator()(int32_t value) const { return static_cast<float>(value) * (1.0f / 65536.0f); }
};

// Half precision to float. Exponent 0 keeps the factor 2^-15 of the engine's own decoding (half
// the standard's subnormals); exponent 31 gives the standard's infinities and NaNs.
struct halfToFloat {
  float operator()(int16_t value) const;
};

}  // namespace m3g

#pragma once
// A transformable that puts an image on a texture unit with a blending function, filters and wrap
// modes; its transform is the texture-coordinate matrix.
#include <cstdint>

#include "scene3d/Transformable.h"

namespace m3g {

class Image2D;

// Texture constants (the JSR-184 numbers).
enum TextureConstant : int {
  kFilterBaseLevel = 208,
  kFilterLinear = 209,
  kFilterNearest = 210,
  kFuncAdd = 224,
  kFuncBlend = 225,
  kFuncDecal = 226,
  kFuncModulate = 227,
  kFuncReplace = 228,
  kWrapClamp = 240,
  kWrapRepeat = 241,
};

class Texture2D : public Transformable {
 public:
  Texture2D() = default;
  explicit Texture2D(Image2D* image);
  ~Texture2D() override;

  midp::Class* getClass() const override;
  int getM3GUniqueClassID() const override { return kTexture2DID; }
  void duplicateTo(Object3D* target) override;

  // Counted; the previous image is released.
  void setImage(Image2D* image);
  Image2D* getImage() const { return m_image; }
  void setBlending(int function) { m_blending = function; }
  int getBlending() const { return m_blending; }
  // Stored only: nothing draws with it.
  void setBlendColor(int argb) { m_blendColor = argb; }
  void setFiltering(int levelFilter, int imageFilter) {
    m_levelFilter = levelFilter;
    m_imageFilter = imageFilter;
  }
  int getLevelFilter() const { return m_levelFilter; }
  int getImageFilter() const { return m_imageFilter; }
  void setWrapping(int wrapS, int wrapT) {
    m_wrapS = wrapS;
    m_wrapT = wrapT;
  }
  int getWrappingS() const { return m_wrapS; }
  int getWrappingT() const { return m_wrapT; }

 private:
  Image2D* m_image = nullptr;
  int32_t m_blendColor = -1;
  int32_t m_blending = kFuncModulate;
  int32_t m_imageFilter = kFilterNearest;
  int32_t m_levelFilter = kFilterBaseLevel;
  int32_t m_wrapS = kWrapRepeat;
  int32_t m_wrapT = kWrapRepeat;
};

class Texture2DClass : public midp::Class {
 public:
  midp::String* getName() const override { return newName("javax.microedition.m3g.Texture2D"); }
  midp::Object* newInstance() const override { return new Texture2D(); }
};

}  // namespace m3g

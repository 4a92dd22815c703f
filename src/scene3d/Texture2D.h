#pragma once
// A transformable that puts an image on a texture unit; its transform is the texture-coordinate
// matrix. The image and sampling state live with the image code.
#include "scene3d/Transformable.h"

namespace m3g {

class Texture2D : public Transformable {
 public:
  Texture2D() = default;

  midp::Class* getClass() const override;
  int getM3GUniqueClassID() const override { return kTexture2DID; }
};

class Texture2DClass : public midp::Class {
 public:
  midp::String* getName() const override { return newName("javax.microedition.m3g.Texture2D"); }
  midp::Object* newInstance() const override { return new Texture2D(); }
};

inline midp::Class* Texture2D::getClass() const { return new Texture2DClass(); }

}  // namespace m3g

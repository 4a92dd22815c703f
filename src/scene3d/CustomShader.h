#pragma once
// The game's own shader object that an appearance may carry instead of a generated program;
// counted, but not an Object3D. It builds its program from the shader support's building blocks.
#include "runtime/core/ReferenceCounted.h"

namespace midp {
class GLES20;
}

namespace m3g {

class ShaderBinding;
class Transform;

class CustomShader : public midp::ReferenceCounted {
 public:
  // Takes the display's GL object (none without a display).
  CustomShader();
  ~CustomShader() override = default;

  // Makes the own program current, sets its own uniforms and textures and answers its binding,
  // whose key tells the renderer which standard uniforms to fill.
  virtual ShaderBinding* bind(const Transform& model) = 0;
  // After the standard uniforms: the model transform with the position scale and bias.
  virtual void setScaledWorld(const Transform& world);
  // Just before setScaledWorld: the camera's view transform.
  virtual void setView(const Transform& view);

 protected:
  midp::GLES20* gl;
};

}  // namespace m3g

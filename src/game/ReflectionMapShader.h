#pragma once
// The game's reflection map on shiny surfaces: its own program on shader key 0x51011 (normals,
// texture unit 0 with two-component coordinates, replace), which adds a reflection image looked up
// by the direction from the camera mirrored about the normal, on texture unit 2.
#include <string>

#include "runtime/core/ReferenceCountedPointer.h"
#include "scene3d/CustomShader.h"
#include "scene3d/Image2D.h"

class ReflectionMapShader : public m3g::CustomShader {
 public:
  static constexpr unsigned KEY = 0x51011;
  static constexpr int REFLECTION_UNIT = 2;

  explicit ReflectionMapShader(m3g::Image2D* reflection = nullptr);
  ~ReflectionMapShader() override;

  // Makes the program current (built on first use), uploads the parameters, binds the reflection
  // image on unit 2 and answers the binding; null when the program could not be built.
  m3g::ShaderBinding* bind(const m3g::Transform& model) override;
  void setScaledWorld(const m3g::Transform& world) override;
  void setView(const m3g::Transform& view) override;
  void setCameraPos(float x, float y, float z);
  // x strength of the reflection (0 … 1); y, z, w carried to the fragment stage.
  void setParameters(float strength, float y = 0.0f, float z = 0.0f, float w = 0.0f);
  void setReflectionImage(m3g::Image2D* image) { image_ = image; }

  // The shader pieces, with the runner shadows' when those are on.
  static std::string generateVShader();
  static std::string generatePShader();
  m3g::ShaderBinding* getBinding() const { return binding_; }

 private:
  bool build();
  m3g::ShaderBinding* binding_ = nullptr;
  bool tried_ = false;
  midp::ReferenceCountedPointer<m3g::Image2D> image_;
  int worldLoc_ = -1, viewLoc_ = -1, cameraLoc_ = -1, samplerLoc_ = -1, paramsLoc_ = -1;
  float camera_[3] = {0, 0, 0};
  float params_[4] = {0.5f, 0, 0, 0};
};

#pragma once
// The fixed-function renderer for a GL ES 1.1 context: the projection in GL's projection matrix,
// view x model in the model-view matrix, fog, alpha test and texture environments by fixed
// function; index drawing, vertex types and CPU skinning shared with the GL ES 2.0 renderer.
#include "scene3d/Renderer.h"
#include "scene3d/Transform.h"
#include "scene3d/Transformable.h"

namespace midp {
class GLES11;
}
namespace nio {
class FloatBuffer;
}

namespace m3g {

class Appearance;
class CompositingMode;
class Fog;
class PolygonMode;
class Texture2D;

class OpenGLES11Renderer : public Renderer {
 public:
  OpenGLES11Renderer(int unitCount, midp::GLES11* gl);
  ~OpenGLES11Renderer() override;

  void setProjectionAndViewTransform(const Transform* projection, const Transform* view) override;
  void pushModelTransform(const Transform* model) override;
  void popModelTransform() override;
  void setViewport(int x, int y, int width, int height) override;
  void clear(const Background* background) override;
  void bind(int width, int height) override;
  void release() override {}
  void render(const VertexBuffer* vertexBuffer, const IndexBuffer* indexBuffer,
              const AppearanceBase* appearance, float alphaFactor) override;
  void render(const VertexBuffer* vertexBuffer, const VertexArray* skinIndices,
              const VertexArray* skinWeights, const midp::array<Transform*>& boneTransforms,
              const IndexBuffer* indexBuffer, const AppearanceBase* appearance, float alphaFactor) override;

 private:
  void draw(const VertexBuffer* vb, const IndexBuffer* ib, const Appearance* a, float alphaFactor,
            bool skinned);
  void processAppearance(const Appearance* appearance);
  void processTexture(Texture2D* texture, int unit);
  void processVertexBuffer(const VertexBuffer* vb);
  void pushTexCoords(const VertexBuffer* vb, bool push);

  midp::GLES11* gl;
  TransformStack m_model{4};
  Transform m_textureTransforms[2];
  int m_targetWidth = 0, m_targetHeight = 0;
  int m_unitCount;
  bool m_bufferObject = false;
  const Appearance* m_lastAppearance = nullptr;
  const VertexBuffer* m_lastVertexBuffer = nullptr;
  bool m_lastPointedFromBuffer = false;
  const Fog* m_lastFog;
  const CompositingMode* m_lastCompositingMode;
  const PolygonMode* m_lastPolygonMode;
  Texture2D* m_boundTextures[2];
  bool m_skinning = false;
  const VertexArray* m_skinIndices = nullptr;
  const VertexArray* m_skinWeights = nullptr;
  const midp::array<Transform*>* m_bones = nullptr;
  int m_gpuPaletteSize = 0;
  nio::FloatBuffer* m_skinBuffer;  // counted
};

// The fixed-function filters: a nearest image filter stays nearest within a level.
void textureFiltering(const Texture2D* texture, int& magnification, int& minification);
// A background colour 0xAARRGGBB as the 16.16 fixed-point RGBA of glClearColorx.
void fixedClearColour(int argb, int* out);

}  // namespace m3g

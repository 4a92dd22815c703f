#pragma once
// The fixed-function renderer for a GL ES 1.1 context: the projection in GL's projection matrix,
// view x model in the model-view matrix, fog, alpha test and texture environments by fixed
// function; index drawing, vertex types and CPU skinning shared with the GL ES 2.0 renderer.
#include "scene3d/GLRenderer.h"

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

class OpenGLES11Renderer : public GLRenderer {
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
  // Alpha test and shading by fixed function.
  void applyFixedFunction(ModePart part, const CompositingMode* cm, const PolygonMode* pm) override;
  void processTexture(Texture2D* texture, int unit);
  void processVertexBuffer(const VertexBuffer* vb);
  void pushTexCoords(const VertexBuffer* vb, bool push);

  midp::GLES11* gl;
  Transform m_textureTransforms[2];
  const Fog* m_lastFog;
  Texture2D* m_boundTextures[2];
};

// The fixed-function filters: a nearest image filter stays nearest within a level.
void textureFiltering(const Texture2D* texture, int& magnification, int& minification);
// A background colour 0xAARRGGBB as the 16.16 fixed-point RGBA of glClearColorx.
void fixedClearColour(int argb, int* out);

}  // namespace m3g

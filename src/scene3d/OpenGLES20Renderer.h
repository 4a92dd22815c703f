#pragma once
// The GL ES 2.0 renderer of the 3D engine: generated programs by shader key, state applied only
// when the object differs from the last one, CPU skinning into one float buffer, and the index
// drawing, vertex type mapping and skinning shared with the GL ES 1.1 renderer.
#include <cstdint>

#include "runtime/core/Array.h"
#include "scene3d/GLRenderer.h"

namespace midp {
class GLES20;
}
namespace nio {
class FloatBuffer;
}

namespace m3g {

class Appearance;
class CompositingMode;
class OpenGLES20ShaderSupport;
class PolygonMode;
class ShaderBinding;
class Texture2D;
class VertexArray;
class VertexBuffer;

class OpenGLES20Renderer : public GLRenderer {
 public:
  OpenGLES20Renderer(int unitCount, midp::GLES20* gl);
  ~OpenGLES20Renderer() override;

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

  // The key of the generated program for a submesh: uniform colour, vertex colours, texture
  // coordinates of units 0 and 1 with a texture and its function, alpha test and fog. Normals never
  // enter it: generated programs do no lighting.
  static unsigned getShaderType(VertexBuffer* vertexBuffer, Appearance* appearance);

  bool isSkinning() const { return m_skinning; }
  bool isSoftwareSkinning() const;
  int targetWidth() const { return m_targetWidth; }
  int targetHeight() const { return m_targetHeight; }
  nio::FloatBuffer* skinBuffer() const { return m_skinBuffer; }
  // For a pass that draws with the GL between this renderer's draws (the runner shadows): the
  // caching GL, the frame's view transform, and forgetting what was applied so the next draw
  // applies program, buffers, modes and appearance again.
  midp::GLES20* gles() const { return gl; }
  const Transform& viewTransform() const { return m_view; }
  void forgetAppliedState();

 private:
  void draw(const VertexBuffer* vb, const IndexBuffer* ib, const Appearance* a, float alphaFactor,
            bool skinned);
  void processAppearance(const Appearance* appearance);
  void processTexture(Texture2D* texture, int unit);
  void processVertexBuffer(const VertexBuffer* vb);
  void processVertexBufferPushTexcoordsScaleBias(const VertexBuffer* vb);
  void processVertexBufferPopTexcoordsScaleBias(const VertexBuffer* vb);
  void processVertexBufferPositionScaleBias(const VertexBuffer* vb);
  void processVertexBufferDefaultColor(const VertexBuffer* vb, float alphaFactor);
  void uploadMatrix(int location, const Transform& t);
  void logAppearance(const Appearance* appearance);

  midp::GLES20* gl;
  TransformStack m_projectionView{4};
  TransformStack* m_texCoordStacks;
  Transform m_view;
  Transform* m_textureTransforms;
  float m_matrix[16] = {};
  OpenGLES20ShaderSupport* m_shaderSupport;
  ShaderBinding* m_binding = nullptr;
  unsigned m_lastAttributeGeneration = 0;
  Texture2D** m_boundTextures;
};

// Not-yet-applied marker of the state caches (all bits set).
template <class T>
inline T* notApplied() {
  return reinterpret_cast<T*>(~uintptr_t(0));
}

template <class GL>
void drawIndexBuffer(GL* gl, const IndexBuffer* indexBuffer);

// GL type of a vertex component code; half floats go as the GL half-float type.
int vertexType(int componentType, bool unsignedInts);
const void* vertexPointer(const VertexArray* array, bool inBufferObject);
nio::FloatBuffer* allocateSkinBuffer(int count);
void softwareSkin(nio::FloatBuffer*& buffer, const VertexArray* positions, const VertexArray* skinIndices,
                  const VertexArray* skinWeights, const midp::array<Transform*>& bones,
                  const float* scaleBias, bool requireFourIndices);
template <int N>
void applySkinWeights(int count, float* out, float* scratch, const float* position,
                      const signed char* indices, const float* weights, Transform* const* bones);

}  // namespace m3g

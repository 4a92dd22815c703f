#pragma once
// What the GL ES 2.0 and 1.1 renderers share: the state they remember between draws, and the
// compositing and polygon state of an appearance, applied only when its object differs from the
// last one applied. The versions differ in one step, the fixed-function state that GL ES 1.1 has
// and 2.0 leaves to its programs (alpha test, shading).
#include "runtime/core/Array.h"
#include "scene3d/Renderer.h"
#include "scene3d/Transform.h"
#include "scene3d/Transformable.h"

namespace midp {
class GLES;
}
namespace nio {
class FloatBuffer;
}

namespace m3g {

class Appearance;
class CompositingMode;
class PolygonMode;
class VertexArray;
class VertexBuffer;

// M3G blending mode to GL source and destination factors; 0 and 0 for no blending.
void blendFactors(int blending, int& src, int& dst);

// The alpha of one 8-bit step: thresholds below it test nothing.
inline constexpr float kAlphaStep = 0.003921569f;

class GLRenderer : public Renderer {
 public:
  ~GLRenderer() override;

 protected:
  // With stateKnown, the GL state is taken to be the defaults (a null mode applies nothing at
  // first); otherwise the first appearance applies its modes whatever they are.
  GLRenderer(midp::GLES* gl, int unitCount, bool stateKnown);

  // Compositing mode, then polygon mode, each only when it differs from the last one applied.
  void applyModes(const Appearance* appearance);

  enum class ModePart { compositing, polygon };
  // After the shared calls of a changed mode (null: the defaults): the version's own state.
  virtual void applyFixedFunction(ModePart part, const CompositingMode* cm, const PolygonMode* pm);

  TransformStack m_model{4};
  int m_targetWidth = 0, m_targetHeight = 0;
  int m_unitCount;
  bool m_bufferObject = false;
  const Appearance* m_lastAppearance = nullptr;
  const VertexBuffer* m_lastVertexBuffer = nullptr;
  bool m_lastPointedFromBuffer = false;
  const CompositingMode* m_lastCompositingMode;
  const PolygonMode* m_lastPolygonMode;
  bool m_skinning = false;
  const VertexArray* m_skinIndices = nullptr;
  const VertexArray* m_skinWeights = nullptr;
  const midp::array<Transform*>* m_bones = nullptr;
  int m_gpuPaletteSize = 0;
  nio::FloatBuffer* m_skinBuffer;  // counted

 private:
  midp::GLES* m_gl;
};

}  // namespace m3g

#include "scene3d/OpenGLES20Renderer.h"

#include "scene3d/Appearance.h"
#include "scene3d/CompositingMode.h"
#include "scene3d/RenderStateTypes.h"
#include "scene3d/ShaderSupport.h"
#include "scene3d/Texture2D.h"
#include "scene3d/VertexArray.h"
#include "scene3d/VertexBuffer.h"

namespace m3g {

namespace {

// The least alpha threshold that tests anything: one step of an 8-bit alpha.
constexpr float kAlphaStep = 0.003921569f;

unsigned functionCode(int blending) {
  switch (blending) {
    case kFuncAdd:
      return 1;
    case kFuncBlend:
      return 2;
    case kFuncDecal:
      return 3;
    case kFuncModulate:
      return 4;
    default:
      return 5;
  }
}

}  // namespace

unsigned OpenGLES20Renderer::getShaderType(VertexBuffer* vertexBuffer, Appearance* appearance) {
  unsigned key = kKeyUniformColour;
  if (!vertexBuffer) return key;
  if (vertexBuffer->getColors()) key |= kKeyColours;
  for (int u = 0; u < 2; ++u) {
    float scaleBias[4];
    VertexArray* coords = vertexBuffer->getTexCoords(u, scaleBias);
    if (coords) key |= (coords->getComponentCount() == 3 ? 2u : 1u) << (4 + 2 * u);
  }
  if (!appearance) {
    // Without an appearance there is no texture for any unit.
    for (int u = 0; u < kShaderTextureUnits; ++u) key &= ~(3u << (4 + 2 * u));
    return key;
  }
  CompositingMode* mode = appearance->getCompositingMode();
  if (mode && mode->getAlphaThreshold() >= kAlphaStep) key |= kKeyAlphaTest;
  if (Fog* fog = appearance->getFog()) key |= fog->getMode() == Fog::kLinear ? kKeyLinearFog : kKeyExpFog;
  for (int u = 0; u < kShaderTextureUnits; ++u) {
    if (keyTexCoords(key, u) == 0) continue;
    Texture2D* texture = appearance->getTexture(u);
    if (!texture) {
      key &= ~(3u << (4 + 2 * u));
      continue;
    }
    key |= functionCode(texture->getBlending()) << (16 + 3 * u);
  }
  return key;
}

}  // namespace m3g

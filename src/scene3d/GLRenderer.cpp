#include "scene3d/GLRenderer.h"

#include "gfx/gl/gles.h"

#include "gfx/glstate/GLES.h"
#include "runtime/core/Nio.h"
#include "scene3d/Appearance.h"
#include "scene3d/CompositingMode.h"
#include "scene3d/OpenGLES20Renderer.h"

namespace m3g {

void blendFactors(int blending, int& src, int& dst) {
  switch (blending) {
    case 64:
      src = GL_SRC_ALPHA, dst = GL_ONE_MINUS_SRC_ALPHA;
      return;
    case 65:
      src = GL_SRC_ALPHA, dst = GL_ONE;
      return;
    case 66:
      src = GL_DST_COLOR, dst = GL_ZERO;
      return;
    case 67:
      src = GL_DST_COLOR, dst = GL_SRC_COLOR;
      return;
    case 69:
      src = GL_ONE, dst = GL_ONE;
      return;
    case 71:
      src = GL_ONE, dst = GL_ONE_MINUS_SRC_ALPHA;
      return;
    default:
      src = dst = 0;  // blending off
  }
}

GLRenderer::GLRenderer(midp::GLES* gl, int unitCount, bool stateKnown)
    : m_unitCount(unitCount),
      m_lastCompositingMode(stateKnown ? nullptr : notApplied<const CompositingMode>()),
      m_lastPolygonMode(stateKnown ? nullptr : notApplied<const PolygonMode>()),
      m_skinBuffer(allocateSkinBuffer(4000)),
      m_gl(gl) {}

GLRenderer::~GLRenderer() { DECREF(m_skinBuffer); }

void GLRenderer::applyFixedFunction(ModePart, const CompositingMode*, const PolygonMode*) {}

void GLRenderer::applyModes(const Appearance* appearance) {
  midp::GLES* gl = m_gl;
  const CompositingMode* cm = appearance->getCompositingMode();
  if (cm != m_lastCompositingMode) {
    if (!cm) {
      gl->glDisable(GL_POLYGON_OFFSET_FILL);
      gl->glEnable(GL_DEPTH_TEST);
      gl->glDepthMask(1);
      gl->glColorMask(1, 1, 1, 1);
      gl->glDisable(GL_BLEND);
    } else {
      const int c = cm->isColorWriteEnabled() ? 1 : 0;
      gl->glColorMask(c, c, c, cm->isAlphaWriteEnabled() ? 1 : 0);
      if (cm->getDepthOffsetFactor() != 0.0f || cm->getDepthOffsetUnits() != 0.0f) {
        gl->glPolygonOffset(cm->getDepthOffsetFactor(), cm->getDepthOffsetUnits());
        gl->glEnable(GL_POLYGON_OFFSET_FILL);
      } else {
        gl->glDisable(GL_POLYGON_OFFSET_FILL);
      }
      if (cm->isDepthTestEnabled())
        gl->glEnable(GL_DEPTH_TEST);
      else
        gl->glDisable(GL_DEPTH_TEST);
      gl->glDepthMask(cm->isDepthWriteEnabled() ? 1 : 0);
      int src, dst;
      blendFactors(cm->getBlending(), src, dst);
      if (src != 0) {
        gl->glBlendFunc(src, dst);
        gl->glEnable(GL_BLEND);
      } else {
        gl->glDisable(GL_BLEND);
      }
    }
    applyFixedFunction(ModePart::compositing, cm, nullptr);
    m_lastCompositingMode = cm;
  }
  const PolygonMode* pm = appearance->getPolygonMode();
  if (pm != m_lastPolygonMode) {
    if (!pm) {
      gl->glEnable(GL_CULL_FACE);
      gl->glCullFace(GL_BACK);
      gl->glFrontFace(GL_CCW);
    } else {
      if (pm->getCulling() == PolygonMode::kCullNone) {
        gl->glDisable(GL_CULL_FACE);
      } else {
        gl->glEnable(GL_CULL_FACE);
        gl->glCullFace(pm->getCulling() == PolygonMode::kCullFront ? GL_FRONT : GL_BACK);
      }
      gl->glFrontFace(pm->getWinding() == PolygonMode::kWindingCW ? GL_CW : GL_CCW);
    }
    applyFixedFunction(ModePart::polygon, nullptr, pm);
    m_lastPolygonMode = pm;
  }
}

}  // namespace m3g

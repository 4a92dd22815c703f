#include "scene3d/CompositingMode.h"

#include "scene3d/FixedPoint.h"
#include "scene3d/RenderStateTypes.h"
#include "scene3d/CountedSlot.h"

namespace m3g {

CompositingMode::~CompositingMode() { setBlender(nullptr); }

midp::Class* CompositingMode::getClass() const { return new CompositingModeClass(); }

void CompositingMode::setBlender(Blender* blender) { replaceCounted(m_blender, blender); }

void CompositingMode::setAlphaThreshold(float threshold) { m_alphaThreshold = toFixedTruncated(threshold); }

void CompositingMode::setDepthOffset(float factor, float units) {
  m_depthOffsetFactor = toFixedTruncated(factor);
  m_depthOffsetUnits = toFixedTruncated(units);
}

void CompositingMode::duplicateTo(Object3D* target) {
  Object3D::duplicateTo(target);
  auto* copy = static_cast<CompositingMode*>(target);
  copy->m_blending = m_blending;
  copy->setBlender(m_blender);
  copy->m_alphaThreshold = m_alphaThreshold;
  copy->m_colorWrite = m_colorWrite;
  copy->m_depthWrite = m_depthWrite;
  copy->m_depthTest = m_depthTest;
  copy->m_depthOffsetFactor = m_depthOffsetFactor;
  copy->m_depthOffsetUnits = m_depthOffsetUnits;
}

midp::Class* PolygonMode::getClass() const { return new PolygonModeClass(); }

void PolygonMode::duplicateTo(Object3D* target) {
  Object3D::duplicateTo(target);
  auto* copy = static_cast<PolygonMode*>(target);
  copy->m_culling = m_culling;
  copy->m_winding = m_winding;
  copy->m_shading = m_shading;
  copy->m_twoSidedLighting = m_twoSidedLighting;
  copy->m_localCameraLighting = m_localCameraLighting;
  copy->m_perspectiveCorrection = m_perspectiveCorrection;
}

}  // namespace m3g

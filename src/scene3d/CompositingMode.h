#pragma once
// Blending, alpha test, depth and colour masks and depth offset of a submesh.
#include <cstdint>

#include "scene3d/Object3D.h"

namespace m3g {

class Blender;

class CompositingMode : public Object3D {
 public:
  enum Blending : int { kAlpha = 64, kAlphaAdd = 65, kModulate = 66, kModulateX2 = 67, kReplace = 68 };

  CompositingMode() = default;
  ~CompositingMode() override;

  midp::Class* getClass() const override;
  int getM3GUniqueClassID() const override { return kCompositingModeID; }
  void duplicateTo(Object3D* target) override;

  void setBlending(int mode) { m_blending = mode; }
  int getBlending() const { return m_blending; }
  void setBlender(Blender* blender);
  Blender* getBlender() const { return m_blender; }

  // Float setters truncate toward zero into 16.16.
  void setAlphaThreshold(float threshold);
  void setAlphaThresholdx(int threshold) { m_alphaThreshold = threshold; }
  float getAlphaThreshold() const { return static_cast<float>(m_alphaThreshold) / 65536.0f; }
  int getAlphaThresholdx() const { return m_alphaThreshold; }
  // One step of an 8-bit alpha as the float setter stores 1/255 (257, just under 1/255 once
  // divided back): the least threshold that discards anything. Compared in 16.16 so that a
  // threshold byte of 1 from a file turns the test on; the float getter would miss it.
  static constexpr int32_t kAlphaTestStepx = 257;
  bool isAlphaTestEnabled() const { return m_alphaThreshold >= kAlphaTestStepx; }

  void setDepthOffset(float factor, float units);
  void setDepthOffsetx(int factor, int units) {
    m_depthOffsetFactor = factor;
    m_depthOffsetUnits = units;
  }
  float getDepthOffsetFactor() const { return static_cast<float>(m_depthOffsetFactor) / 65536.0f; }
  float getDepthOffsetUnits() const { return static_cast<float>(m_depthOffsetUnits) / 65536.0f; }
  int getDepthOffsetFactorx() const { return m_depthOffsetFactor; }
  int getDepthOffsetUnitsx() const { return m_depthOffsetUnits; }

  void setDepthTestEnable(bool enable) { m_depthTest = enable; }
  bool isDepthTestEnabled() const { return m_depthTest; }
  void setDepthWriteEnable(bool enable) { m_depthWrite = enable; }
  bool isDepthWriteEnabled() const { return m_depthWrite; }
  void setColorWriteEnable(bool enable) { m_colorWrite = enable; }
  bool isColorWriteEnabled() const { return m_colorWrite; }
  void setAlphaWriteEnable(bool enable) { m_alphaWrite = enable; }
  bool isAlphaWriteEnabled() const { return m_alphaWrite; }

 private:
  int32_t m_blending = kReplace;
  Blender* m_blender = nullptr;
  int32_t m_alphaThreshold = 0;
  bool m_depthTest = true;
  bool m_depthWrite = true;
  bool m_colorWrite = true;
  bool m_alphaWrite = true;
  int32_t m_depthOffsetFactor = 0;
  int32_t m_depthOffsetUnits = 0;
};

class CompositingModeClass : public midp::Class {
 public:
  midp::String* getName() const override { return newName("javax.microedition.m3g.CompositingMode"); }
  midp::Object* newInstance() const override { return new CompositingMode(); }
};

// Culling, winding, shading and three lighting switches of a submesh.
class PolygonMode : public Object3D {
 public:
  enum : int {
    kCullBack = 160,
    kCullFront = 161,
    kCullNone = 162,
    kShadeFlat = 164,
    kShadeSmooth = 165,
    kWindingCCW = 168,
    kWindingCW = 169,
  };

  PolygonMode() = default;

  midp::Class* getClass() const override;
  int getM3GUniqueClassID() const override { return kPolygonModeID; }
  void duplicateTo(Object3D* target) override;

  void setCulling(int mode) { m_culling = mode; }
  int getCulling() const { return m_culling; }
  void setWinding(int mode) { m_winding = mode; }
  int getWinding() const { return m_winding; }
  void setShading(int mode) { m_shading = mode; }
  int getShading() const { return m_shading; }
  void setTwoSidedLightingEnable(bool enable) { m_twoSidedLighting = enable; }
  bool isTwoSidedLightingEnabled() const { return m_twoSidedLighting; }
  void setLocalCameraLightingEnable(bool enable) { m_localCameraLighting = enable; }
  bool isLocalCameraLightingEnabled() const { return m_localCameraLighting; }
  void setPerspectiveCorrectionEnable(bool enable) { m_perspectiveCorrection = enable; }
  bool isPerspectiveCorrectionEnabled() const { return m_perspectiveCorrection; }

 private:
  int32_t m_culling = kCullBack;
  int32_t m_winding = kWindingCCW;
  int32_t m_shading = kShadeSmooth;
  bool m_twoSidedLighting = false;
  bool m_localCameraLighting = false;
  bool m_perspectiveCorrection = false;
};

class PolygonModeClass : public midp::Class {
 public:
  midp::String* getName() const override { return newName("javax.microedition.m3g.PolygonMode"); }
  midp::Object* newInstance() const override { return new PolygonMode(); }
};

}  // namespace m3g

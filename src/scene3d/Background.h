#pragma once
// What is cleared before a world is drawn: a colour and the depth buffer.
#include <cstdint>

#include "scene3d/Object3D.h"

namespace m3g {

class Background : public Object3D {
 public:
  int getM3GUniqueClassID() const override { return kBackgroundID; }

  void setColor(int argb) { m_color = argb; }
  int getColor() const { return m_color; }
  void setColorClearEnable(bool enable) { m_colorClear = enable; }
  bool isColorClearEnabled() const { return m_colorClear; }
  void setDepthClearEnable(bool enable) { m_depthClear = enable; }
  bool isDepthClearEnabled() const { return m_depthClear; }

 private:
  int32_t m_color = 0;
  bool m_colorClear = true;
  bool m_depthClear = true;
};

}  // namespace m3g

#pragma once
// State types an appearance or compositing mode can point at but that nothing here makes: they
// have no constructor of their own and no class number. A Fog only answers what the renderers read.
#include <cstdint>

#include "scene3d/Object3D.h"

namespace m3g {

class LineMode : public Object3D {
 protected:
  LineMode() = default;
};

class PointSpriteMode : public Object3D {
 protected:
  PointSpriteMode() = default;
};

class Material : public Object3D {
 protected:
  Material() = default;
};

class Blender : public Object3D {
 protected:
  Blender() = default;
};

class Fog : public Object3D {
 public:
  enum Mode : int { kExponential = 80, kLinear = 81 };

  int getMode() const { return m_mode; }
  float getDensity() const { return m_density; }
  float getNearDistance() const { return m_near; }
  float getFarDistance() const { return m_far; }
  int getColor() const { return m_color; }

 protected:
  Fog() = default;

  int32_t m_mode = kLinear;
  float m_density = 1.0f;
  float m_near = 0.0f;
  float m_far = 1.0f;
  int32_t m_color = 0;  // 0x00RRGGBB
};

}  // namespace m3g

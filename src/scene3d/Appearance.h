#pragma once
// How a submesh is drawn: layer and modes in the base shared with the particle effects, plus
// texture units, fog, material, point sprites and the game's own shader.
#include <cstdint>

#include "runtime/core/Array.h"
#include "scene3d/Object3D.h"

namespace m3g {

class CompositingMode;
class CustomShader;
class Fog;
class LineMode;
class Material;
class PointSpriteMode;
class PolygonMode;
class Texture2D;

class AppearanceBase : public Object3D {
 public:
  AppearanceBase() = default;
  ~AppearanceBase() override;

  int getReferences(midp::array<Object3D*>& references) const override;
  void duplicateTo(Object3D* target) override;

  // The render queue's first sort key; any value is kept.
  void setLayer(int layer) { m_layer = layer; }
  int getLayer() const { return m_layer; }
  void setCompositingMode(CompositingMode* mode);
  CompositingMode* getCompositingMode() const { return m_compositingMode; }
  void setPolygonMode(PolygonMode* mode);
  PolygonMode* getPolygonMode() const { return m_polygonMode; }
  void setLineMode(LineMode* mode);
  LineMode* getLineMode() const { return m_lineMode; }

 private:
  int32_t m_layer = 0;
  LineMode* m_lineMode = nullptr;
  PolygonMode* m_polygonMode = nullptr;
  CompositingMode* m_compositingMode = nullptr;
};

class Appearance : public AppearanceBase {
 public:
  static constexpr int kTextureUnits = 2;

  Appearance();
  ~Appearance() override;

  midp::Class* getClass() const override;
  int getM3GUniqueClassID() const override { return kAppearanceID; }
  void animateReferences(int worldTime) const override;
  void findReferences(Object3DFinder& finder) const override;
  int getReferences(midp::array<Object3D*>& references) const override;
  void duplicateTo(Object3D* target) override;

  // A unit other than 0 and 1 is ignored (and reads as null).
  void setTexture(int unit, Texture2D* texture);
  Texture2D* getTexture(int unit) const;
  void setFog(Fog* fog);
  Fog* getFog() const { return m_fog; }
  void setMaterial(Material* material);
  Material* getMaterial() const { return m_material; }
  void setPointSpriteMode(PointSpriteMode* mode);
  PointSpriteMode* getPointSpriteMode() const { return m_pointSpriteMode; }
  void setCustomShader(CustomShader* shader);
  CustomShader* getCustomShader() const { return m_customShader; }

 private:
  CustomShader* m_customShader = nullptr;
  PointSpriteMode* m_pointSpriteMode = nullptr;
  midp::array<Texture2D*> m_textures;
  Material* m_material = nullptr;
  Fog* m_fog = nullptr;
};

class AppearanceClass : public midp::Class {
 public:
  midp::String* getName() const override { return newName("javax.microedition.m3g.Appearance"); }
  midp::Object* newInstance() const override { return new Appearance(); }
};

}  // namespace m3g

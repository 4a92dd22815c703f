#include "scene3d/Appearance.h"

#include "scene3d/CompositingMode.h"
#include "scene3d/CustomShader.h"
#include "scene3d/RenderStateTypes.h"
#include "scene3d/Texture2D.h"
#include "scene3d/CountedSlot.h"

namespace m3g {

AppearanceBase::~AppearanceBase() {
  setCompositingMode(nullptr);
  setPolygonMode(nullptr);
  setLineMode(nullptr);
}

void AppearanceBase::setCompositingMode(CompositingMode* mode) { replaceCounted(m_compositingMode, mode); }
void AppearanceBase::setPolygonMode(PolygonMode* mode) { replaceCounted(m_polygonMode, mode); }
void AppearanceBase::setLineMode(LineMode* mode) { replaceCounted(m_lineMode, mode); }

int AppearanceBase::getReferences(midp::array<Object3D*>& references) const {
  int count = Object3D::getReferences(references);
  addReference(references, count, m_compositingMode);
  addReference(references, count, m_polygonMode);
  addReference(references, count, m_lineMode);
  return count;
}

void AppearanceBase::duplicateTo(Object3D* target) {
  Object3D::duplicateTo(target);
  auto* copy = static_cast<AppearanceBase*>(target);
  copy->setLayer(m_layer);
  copy->setCompositingMode(m_compositingMode);
  copy->setPolygonMode(m_polygonMode);
  copy->setLineMode(m_lineMode);
}

Appearance::Appearance() : m_textures(kTextureUnits) {}

Appearance::~Appearance() {
  setPointSpriteMode(nullptr);
  for (int unit = 0; unit < kTextureUnits; ++unit) setTexture(unit, nullptr);
  setMaterial(nullptr);
  setFog(nullptr);
  setCustomShader(nullptr);
}

midp::Class* Appearance::getClass() const { return new AppearanceClass(); }

void Appearance::setTexture(int unit, Texture2D* texture) {
  if (unit < 0 || unit >= kTextureUnits) return;
  replaceCounted(m_textures[unit], texture);
}

Texture2D* Appearance::getTexture(int unit) const {
  if (unit < 0 || unit >= kTextureUnits) return nullptr;
  return m_textures[unit];
}

void Appearance::setFog(Fog* fog) { replaceCounted(m_fog, fog); }
void Appearance::setMaterial(Material* material) { replaceCounted(m_material, material); }
void Appearance::setPointSpriteMode(PointSpriteMode* mode) { replaceCounted(m_pointSpriteMode, mode); }
void Appearance::setCustomShader(CustomShader* shader) { replaceCounted(m_customShader, shader); }

void Appearance::animateReferences(int worldTime) const {
  AppearanceBase::animateReferences(worldTime);
  if (m_material) m_material->animate(worldTime);
  if (m_fog) m_fog->animate(worldTime);
  for (int unit = 0; unit < kTextureUnits; ++unit) {
    if (m_textures[unit]) m_textures[unit]->animate(worldTime);
  }
}

void Appearance::findReferences(Object3DFinder& finder) const {
  // The base's modes are deliberately not searched.
  Object3D::findReferences(finder);
  finder.find(m_pointSpriteMode);
  finder.find(m_material);
  finder.find(m_fog);
  for (int unit = 0; unit < kTextureUnits; ++unit) finder.find(m_textures[unit]);
}

int Appearance::getReferences(midp::array<Object3D*>& references) const {
  int count = AppearanceBase::getReferences(references);
  addReference(references, count, m_pointSpriteMode);
  addReference(references, count, m_material);
  addReference(references, count, m_fog);
  for (int unit = 0; unit < kTextureUnits; ++unit) addReference(references, count, m_textures[unit]);
  return count;
}

void Appearance::duplicateTo(Object3D* target) {
  AppearanceBase::duplicateTo(target);
  auto* copy = static_cast<Appearance*>(target);
  copy->setPointSpriteMode(m_pointSpriteMode);
  for (int unit = 0; unit < kTextureUnits; ++unit) copy->setTexture(unit, m_textures[unit]);
  copy->setMaterial(m_material);
  copy->setFog(m_fog);
  copy->setCustomShader(m_customShader);
}

}  // namespace m3g

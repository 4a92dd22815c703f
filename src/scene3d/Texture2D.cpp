#include "scene3d/Texture2D.h"

#include "scene3d/Image2D.h"
#include "scene3d/CountedSlot.h"

namespace m3g {

Texture2D::Texture2D(Image2D* image) { setImage(image); }

Texture2D::~Texture2D() { setImage(nullptr); }

midp::Class* Texture2D::getClass() const { return new Texture2DClass(); }

void Texture2D::setImage(Image2D* image) { replaceCounted(m_image, image); }

void Texture2D::duplicateTo(Object3D* target) {
  Transformable::duplicateTo(target);
  auto* copy = static_cast<Texture2D*>(target);
  copy->setImage(m_image);
  copy->m_blending = m_blending;
  copy->m_levelFilter = m_levelFilter;
  copy->m_imageFilter = m_imageFilter;
  copy->m_wrapS = m_wrapS;
  copy->m_wrapT = m_wrapT;
}

}  // namespace m3g

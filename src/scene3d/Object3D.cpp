#include "scene3d/Object3D.h"

#include "runtime/core/ReferenceCountedPointer.h"
#include "scene3d/AnimationController.h"
#include "scene3d/AnimationTrack.h"

namespace m3g {

void Object3DFinder::find(Object3D* object) {
  if (object && !m_found) m_found = object->find(m_userID);
}

Object3D::~Object3D() { delete m_tracks; }

midp::Class* Object3D::getClass() const { return new Object3DClass(); }

void Object3D::updateAnimationProperty(int, midp::array<float> const&) {}
void Object3D::updateAnimationProperty(int, midp::array<int> const&) {}
void Object3D::postAnimate(int) {}

void Object3D::duplicateTo(Object3D* target) {
  target->setUserID(m_userID);
  for (int i = 0; i < m_trackCount; ++i) target->addAnimationTrack(m_tracks->elementAt(i));
}

void Object3D::findReferences(Object3DFinder& finder) const {
  for (int i = m_trackCount - 1; i >= 0; --i) finder.find(m_tracks->elementAt(i));
}

void Object3D::animateReferences(int) const {}

int Object3D::getReferences(midp::array<Object3D*>& references) const {
  int count = 0;
  for (int i = 0; i < m_trackCount; ++i) addReference(references, count, m_tracks->elementAt(i));
  return count;
}

void Object3D::addReference(midp::array<Object3D*>& references, int& count, Object3D const* object) {
  if (!object) return;
  if (references.data() && count < references.length) references[count] = const_cast<Object3D*>(object);
  ++count;
}

void Object3D::addAnimationTrack(AnimationTrack* track) {
  if (!track) return;
  if (!m_tracks) m_tracks = new util::VectorSE<AnimationTrack>();
  m_tracks->addElement(track);
  m_trackCount = m_tracks->size();
}

void Object3D::removeAnimationTrack(AnimationTrack* track) {
  if (!m_tracks) return;
  m_tracks->removeElement(track);
  m_trackCount = m_tracks->size();
}

AnimationTrack* Object3D::getAnimationTrack(int index) const {
  if (index < 0 || index >= m_trackCount) return nullptr;
  return m_tracks->elementAt(index);
}

int Object3D::animate(int worldTime) {
  animateReferences(worldTime);
  if (m_trackCount == 0) return 0;
  for (int i = 0; i < m_trackCount; ++i) {
    AnimationTrack* track = m_tracks->elementAt(i);
    if (!track) continue;
    AnimationController* controller = track->getController();
    if (!controller || controller->isZeroWeight()) continue;
    updateAnimationProperty(track->getTargetProperty(), track->getSampleValue(worldTime));
  }
  postAnimate(worldTime);
  return 0;
}

Object3D* Object3D::find(int userID) {
  if (m_userID == userID) return this;
  Object3DFinder finder(userID);
  findReferences(finder);
  return finder.getFound();
}

Object3D* Object3D::duplicate() {
  midp::ReferenceCountedPointer<midp::Class> record(getClass());
  if (!record) return nullptr;
  // Every record an Object3D reports makes Object3Ds only.
  auto* copy = static_cast<Object3D*>(record->newInstance());
  if (copy) duplicateTo(copy);
  return copy;
}

}  // namespace m3g

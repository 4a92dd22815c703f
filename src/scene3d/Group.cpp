#include "scene3d/Group.h"

#include "scene3d/Background.h"
#include "scene3d/Camera.h"
#include "scene3d/CountedSlot.h"

namespace m3g {

// Made on first use, so a group built during another file's static set-up still finds it.
GroupClass* GroupClass::instance() {
  static GroupClass record;
  return &record;
}

Group::~Group() {
  if (m_children) {
    for (int i = m_children->size() - 1; i >= 0; --i) {
      Node* child = m_children->elementAt(i);
      if (child) child->setParent(nullptr);
      m_children->removeElementAt(i);
    }
    delete m_children;
  }
}

midp::Class* Group::getClass() const { return GroupClass::instance(); }

void Group::addChild(Node* child) {
  if (!child) return;
  for (Node* n = this; n; n = n->getParent()) {
    if (n == child) return;
  }
  if (!m_children) m_children = new util::VectorSE<Node>();
  child->setParent(this);
  m_children->addElement(child);
  m_childCount = m_children->size();
}

void Group::removeChild(Node* child) {
  if (!child) return;
  child->setParent(nullptr);
  if (!m_children) return;
  m_children->removeElement(child);
  m_childCount = m_children->size();
}

Node* Group::getChild(int index) const {
  if (index < 0 || index >= m_childCount) return nullptr;
  return m_children->elementAt(index);
}

void Group::animateReferences(int worldTime) const {
  Node::animateReferences(worldTime);
  if (!isRenderingEnabled()) return;
  for (int i = 0; i < m_childCount; ++i) m_children->elementAt(i)->animate(worldTime);
}

void Group::findReferences(Object3DFinder& finder) const {
  Node::findReferences(finder);
  for (int i = m_childCount - 1; i >= 0; --i) finder.find(m_children->elementAt(i));
}

int Group::getReferences(midp::array<Object3D*>& references) const {
  int count = Node::getReferences(references);
  for (int i = 0; i < m_childCount; ++i) addReference(references, count, m_children->elementAt(i));
  return count;
}

void Group::duplicateTo(Object3D* target) {
  Node::duplicateTo(target);
  auto* copy = static_cast<Group*>(target);
  for (int i = 0; i < m_childCount; ++i) {
    Object3D* child = m_children->elementAt(i)->duplicate();
    if (child) copy->addChild(static_cast<Node*>(child));
  }
}

World::~World() {
  setBackground(nullptr);
  setActiveCamera(nullptr);
}

void World::setActiveCamera(Camera* camera) { replaceCounted(m_camera, camera); }

void World::setBackground(Background* background) { replaceCounted(m_background, background); }

}  // namespace m3g

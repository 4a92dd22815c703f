#include "scene3d/Node.h"

#include <atomic>

#include "runtime/thread/Thread.h"
#include "scene3d/FixedPoint.h"

namespace m3g {

namespace {

// Scratch list of getTransformTo, shared by the whole process and guarded by a spin flag.
struct NodePath {
  util::VectorSE<Node> list;
  std::atomic<bool> locked{false};
};

// Made by the first node and kept for the life of the process: nodes in static storage may
// still ask for transforms while other statics are torn down.
NodePath& nodePath() {
  static NodePath* path = new NodePath();
  return *path;
}

class NodePathLock {
 public:
  explicit NodePathLock(NodePath& path) : m_path(path) {
    while (m_path.locked.exchange(true, std::memory_order_acquire)) midp::Thread::yield();
  }
  ~NodePathLock() { m_path.locked.store(false, std::memory_order_release); }
  NodePathLock(NodePathLock const&) = delete;
  NodePathLock& operator=(NodePathLock const&) = delete;

 private:
  NodePath& m_path;
};

// out := identity x (composites from the node next to the ancestor down to the first node).
void composePath(util::VectorSE<Node> const& path, Transform& out) {
  out.setIdentity();
  for (int i = path.size() - 1; i >= 0; --i) path.elementAt(i)->getCompositeTransformCumulative(out);
}

}  // namespace

bool getPathToParent(Node* node, Node const* ancestor, util::VectorSE<Node>& path) {
  for (Node* n = node; n != ancestor; n = n->getParent()) {
    if (!n) return false;
    path.addElement(n);
  }
  return true;
}

Node::Node() { nodePath(); }

void Node::setAlphaFactor(float alpha) { m_alphaFactor = toFixedRounded(alpha); }

bool Node::getTransformTo(Node* target, Transform& out) {
  if (!target) return false;
  // Held for the call but never deleted by it, so nodes nobody else holds survive it as well.
  midp::ReferenceCountedSoftReference holdThis(this);
  midp::ReferenceCountedSoftReference holdTarget(target);
  NodePath& shared = nodePath();
  NodePathLock lock(shared);
  util::VectorSE<Node>& path = shared.list;
  bool found = true;
  if (getPathToParent(this, target, path)) {
    composePath(path, out);
  } else {
    path.removeAllElements();
    if (getPathToParent(target, this, path)) {
      composePath(path, out);
      out.invert();
    } else {
      found = false;
    }
  }
  path.removeAllElements();
  return found;
}

void Node::updateAnimationProperty(int property, midp::array<float> const& value) {
  Transformable::updateAnimationProperty(property, value);
  if (value.length < 1) return;
  if (property == kPropertyAlpha) {
    setAlphaFactor(value[0]);
  } else if (property == kPropertyVisibility) {
    setRenderingEnable(value[0] > 0.5f);
  }
}

void Node::updateAnimationProperty(int property, midp::array<int> const& value) {
  Transformable::updateAnimationProperty(property, value);
  if (value.length < 1) return;
  if (property == kPropertyAlpha) {
    setAlphaFactorx(value[0]);
  } else if (property == kPropertyVisibility) {
    setRenderingEnable(value[0] > 0x7FFF);
  }
}

void Node::duplicateTo(Object3D* target) {
  Transformable::duplicateTo(target);
  static_cast<Node*>(target)->m_alphaFactor = m_alphaFactor;
}

}  // namespace m3g

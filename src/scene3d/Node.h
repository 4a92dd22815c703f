#pragma once
// A transformable in a scene graph: its parent, the rendering switch, alpha and scope, and the
// transform between two nodes of one tree.
#include <cstdint>

#include "runtime/core/VectorSE.h"
#include "scene3d/Transformable.h"

namespace m3g {

class Node : public Transformable {
 public:
  Node();

  // Plain store: the group holds the node, never the other way round.
  void setParent(Node* parent) { m_parent = parent; }
  Node* getParent() const { return m_parent; }

  void setRenderingEnable(bool enable) { m_renderingEnabled = enable; }
  bool isRenderingEnabled() const { return m_renderingEnabled; }
  void setPickingEnable(bool) {}

  void setAlphaFactor(float alpha);
  void setAlphaFactorx(int alpha) { m_alphaFactor = alpha; }
  float getAlphaFactor() const { return static_cast<float>(m_alphaFactor) / 65536.0f; }
  int getAlphaFactorx() const { return m_alphaFactor; }

  void setScope(int scope) { m_scope = scope; }
  int getScope() const { return m_scope; }

  // The matrix from this node's coordinates into the target's, when one is an ancestor of the
  // other; false and `out` untouched otherwise. Safe to call from several threads.
  bool getTransformTo(Node* target, Transform& out);

  void updateAnimationProperty(int property, midp::array<float> const& value) override;
  void updateAnimationProperty(int property, midp::array<int> const& value) override;
  void duplicateTo(Object3D* target) override;

 private:
  Node* m_parent = nullptr;
  bool m_renderingEnabled = true;
  int32_t m_alphaFactor = 65536;
  int32_t m_scope = -1;
};

// Appends node and its ancestors below `ancestor` to path, nearest first; true when the walk
// reached the ancestor (which is not appended), false when it ran out of parents first.
bool getPathToParent(Node* node, Node const* ancestor, util::VectorSE<Node>& path);

}  // namespace m3g

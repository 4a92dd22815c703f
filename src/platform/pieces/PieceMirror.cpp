#include "platform/pieces/PieceMirror.h"

#include "runtime/core/ReferenceCountedPointer.h"
#include "scene3d/Appearance.h"
#include "scene3d/Cast.h"
#include "scene3d/CompositingMode.h"
#include "scene3d/Group.h"
#include "scene3d/Mesh.h"

namespace {

void flipWinding(m3g::Node* node) {
  if (m3g::Mesh* mesh = m3g::m3g_cast<m3g::Mesh>(node)) {
    for (int s = 0; s < mesh->getSubmeshCount(); ++s) {
      m3g::AppearanceBase* old = mesh->getAppearance(s);
      if (old == nullptr) continue;
      midp::ReferenceCountedPointer<m3g::Object3D> copy(old->duplicate());
      auto* appearance = static_cast<m3g::AppearanceBase*>(static_cast<m3g::Object3D*>(copy));
      if (appearance == nullptr) continue;
      auto* mode = new m3g::PolygonMode();
      midp::ReferenceCountedPointer<m3g::PolygonMode> holdMode(mode);
      if (const m3g::PolygonMode* was = old->getPolygonMode()) {
        mode->setCulling(was->getCulling());
        mode->setShading(was->getShading());
        mode->setTwoSidedLightingEnable(was->isTwoSidedLightingEnabled());
        mode->setLocalCameraLightingEnable(was->isLocalCameraLightingEnabled());
        mode->setPerspectiveCorrectionEnable(was->isPerspectiveCorrectionEnabled());
        mode->setWinding(was->getWinding() == m3g::PolygonMode::kWindingCW ? m3g::PolygonMode::kWindingCCW
                                                                           : m3g::PolygonMode::kWindingCW);
      } else {
        mode->setWinding(m3g::PolygonMode::kWindingCW);
      }
      appearance->setPolygonMode(mode);
      mesh->replaceAppearance(s, appearance);
    }
  }
  if (m3g::Group* group = m3g::m3g_cast<m3g::Group>(node)) {
    for (int i = 0; i < group->getChildCount(); ++i) flipWinding(group->getChild(i));
  }
}

}  // namespace

extern "C" void ostrel_mirror_piece(m3g::Node* node) {
  if (node == nullptr) return;
  float scale[3];
  node->getScale(scale);
  node->setScale(-scale[0], scale[1], scale[2]);
  flipWinding(node);
}

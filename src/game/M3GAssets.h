#pragma once
// The game's 3D asset catalogue: numbered models (an .m3g resource each, maybe with a texture
// record), loaded once and kept per cache flags, and the scene-graph helpers the game uses.
//
// The copy's own catalogue is not read: a table of this program's own, "assets.bin" (u16 model
// count; per model i16 model resource and i16 texture image resource, −1 for none), stands in.
#include <map>
#include <utility>
#include <vector>

#include "runtime/core/ReferenceCountedPointer.h"
#include "scene3d/Appearance.h"
#include "scene3d/CompositingMode.h"
#include "scene3d/Group.h"
#include "scene3d/Image2D.h"
#include "scene3d/Node.h"

namespace midp {
class InputStream;
}  // namespace midp

class M3GAssets {
 public:
  static constexpr int CACHE_KEEP = 4;

  bool loadData();
  bool loadData(midp::InputStream* in);
  // Models numbered directly (tests, the level editor).
  void setModels(std::vector<std::pair<int, int>> modelAndTexture);
  int getModelCount() const { return static_cast<int>(models_.size()); }
  // The model's root node, loaded once and kept under those flags; null for a number out of range
  // or a resource that holds no node (said once).
  m3g::Node* loadModel(int model, int cacheFlags);
  // The textured appearance of the model's texture record (flags as loadModel), or null.
  m3g::Appearance* loadTexture(int model, int cacheFlags);
  int getTextureResource(int model) const;

  // Moves a node under a group, out of any group it was in.
  static void addNode(m3g::Group* group, m3g::Node* node);
  // Takes a node out of its group parent; nothing for null or a node without one.
  static void orphanNode(m3g::Node* node);
  // The transparency of every node under (and including) node: 0 invisible … 1 opaque.
  static void applyAlphaFactor(m3g::Node* node, float factor);
  // Depth test bit 0, depth write bit 1, colour write bit 2, alpha write bit 3.
  static m3g::CompositingMode* createCompositingMode(int flags, float alphaThreshold, int blending);
  // A duplicate of the appearance with a new texture over the image on unit 0.
  static m3g::Appearance* createTexturedAppearance(m3g::Appearance* appearance, m3g::Image2D* image, int levelFilter,
                                                   int imageFilter, int blending);

 private:
  std::vector<std::pair<int, int>> models_;  // model resource, texture image resource
  std::map<std::pair<int, int>, midp::ReferenceCountedPointer<m3g::Node>> cache_;
  std::map<std::pair<int, int>, midp::ReferenceCountedPointer<m3g::Appearance>> textures_;
};

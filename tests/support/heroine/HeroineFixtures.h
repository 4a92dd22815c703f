#pragma once
// A stand-in for the game's heroine, made here so that no test needs the game's own model:
//   templateModel()  the heroine template as a skinned model (25 bones with the template's names,
//                    order and parents; a T-pose humanoid 1.75 high in the template frame: y up,
//                    soles at 0, left at +x, facing +z), ready for the GLB writer;
//   heroineFigure()  the same body as the game's figure would hold it: a root group with the
//                    user ids 102 to 106 and 110, in 102 a skinned mesh over a 25-node skeleton
//                    at the template's rest transforms, with texture coordinates and an RGBA texture.
#include <array>
#include <string>
#include <vector>

#include "platform/skins/Gltf.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "scene3d/Group.h"
#include "scene3d/VertexArray.h"

namespace heroinefixture {

namespace gltf = port::platform::gltf;

constexpr int kBones = 25;
constexpr float kHeight = 1.75f;
// The tip of the left middle finger; the right one mirrors it.
constexpr float kFingerTipX = 0.88f;
// The legs part below this height and are joined above it.
constexpr float kCrotch = 0.86f;

// The bind-pose joint of each template bone, in the template frame.
const std::array<std::array<float, 3>, kBones>& joints();
// A 2×2 RGBA PNG, the template's texture.
const std::string& png();

gltf::Model templateModel();
// The bone names of a Mixamo skeleton, one for each template bone in the template's order.
const std::vector<std::string>& mixamoNames();

struct FigureOptions {
  int positionType = m3g::kComponentFloat;  // byte, short or float
  float positionScale = 1.0f;               // positions stored as value / scale, rounded for integers
  int skeletonNodes = kBones;               // 24 drops toe_r (its weights go to foot_r), 26 adds a node under head_top
  bool texCoords = true;
  int weightUnit = 1000;                    // the integer weight of a whole influence
};

// The root group of the figure; node 102 holds the skinned mesh.
midp::ReferenceCountedPointer<m3g::Group> heroineFigure(const FigureOptions& options = {});

}  // namespace heroinefixture

namespace heroinefixture {

// A point cloud on the surface of a humanoid built like the template (tubes along the bones, box
// feet with their soles at 0), scaled and posed, for the code that finds joints from a shape:
// arms straight out at armDown 0 (a T pose) or lowered by armDown degrees (an A pose).
struct CloudSpec {
  float heightScale = 1.0f;
  float widthScale = 1.0f;
  float armDown = 0.0f;
  float spacing = 0.01f;  // between neighbouring points
};

struct Cloud {
  std::vector<std::array<float, 3>> points;
  std::array<std::array<float, 3>, kBones> joints;  // where the generator put each joint
  float fingerTipX = 0;                            // of the left hand
};

Cloud humanoidCloud(const CloudSpec& spec);

}  // namespace heroinefixture

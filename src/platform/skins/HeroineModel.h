#pragma once
// The heroine's fixed skeleton (25 bones, every custom skin is bound to it) and the export of her
// skinned body as the template model that players and the rigging code fit models to.
#include <string>
#include <vector>

#include "gfx/png/Png.h"
#include "platform/skins/Gltf.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "scene3d/Image2D.h"

namespace m3g {
class Group;
class Node;
class SkinnedMesh;
class VertexArray;
}  // namespace m3g

namespace port::platform::heroine {

constexpr int kBoneCount = 25;

int boneCount();
// The template name of bone index, "" outside 0..24.
const char* boneName(int index);
// The template parent of bone index (-1 for the root and outside 0..24).
int boneParent(int index);

// The first skinned mesh under node, depth first; a plain mesh ends its branch.
m3g::SkinnedMesh* findSkinned(m3g::Node* node);
// The nodes of a skeleton depth first, root first, each with its parent's position in the list
// (-1 for the root). parent is the root's own list position to record (normally -1).
void bonesOf(m3g::Node* root, int parent, std::vector<m3g::Node*>* nodes, std::vector<int>* parents);
// The raw component values of a vertex array as floats, without scale or bias.
void readArray(const m3g::VertexArray* array, std::vector<float>* floats);

// The heroine's body node as a template model: her 25 bones, the bind-pose mesh with four
// influences per vertex and one part carrying png. False with the message in error, out untouched.
bool vessaTemplate(m3g::Node* figure, const std::string& png, gltf::Model* out, std::string* error);

// Whether model can be worn: its counts agree, its indices stay inside, every bone has a
// template name (boneMap gets the template index of each model bone) and it has fewer than 65536
// vertices and at most gltf::kMaxTriangles triangles. False with the message in error.
bool checkModel(const gltf::Model& model, std::vector<int>* boneMap, std::string* error);
// Replaces the figure's skinned mesh by model, bound to the figure's own skeleton; image, when
// given, goes on every part in place of the parts' pictures. False with the message in error and
// the figure unchanged.
bool wearModel(m3g::Node* figure, const gltf::Model& model, m3g::Image2D* image, std::string* error);

// An engine image of width × height RGBA pixels, its lower levels built from them; any thread.
midp::ReferenceCountedPointer<m3g::Image2D> rgbaImage(int width, int height, const unsigned char* pixels);

// A model made ready to wear: checked, its pictures decoded, shrunk and made engine images, its
// arrays quantized. It is made on any thread (an engine image holds only its pixels until drawn,
// and its count is atomic), so that the game thread, wearing it, only puts the mesh together.
struct PreparedModel {
  gltf::Model model;  // its parts' picture bytes dropped
  std::vector<int> boneMap;
  std::vector<short> positions, uvs;
  float positionScale = 1, positionBias[3] = {0, 0, 0}, uvScale = 1, uvBias[3] = {0, 0, 0};
  std::vector<midp::ReferenceCountedPointer<m3g::Image2D>> pictures;  // distinct pictures that decoded
  std::vector<int> partPicture;  // per part, into pictures; negative for none or one unread
};
// withPictures false: the parts' pictures are not decoded (one image goes on every part). False
// with the message in error.
bool prepareModel(gltf::Model model, bool withPictures, PreparedModel* out, std::string* error);
// wearModel of a prepared model; image, when given, on every part.
bool wearPrepared(m3g::Node* figure, const PreparedModel& prepared, m3g::Image2D* image, std::string* error);
// 1 for every texel of a width × height texture that a torso triangle (spine and chest) covers.
// False, mask untouched, when node has no skinned mesh with a skeleton of 25 bones, weights and
// texture coordinates.
bool torsoMask(m3g::Node* node, int width, int height, std::vector<unsigned char>* mask);
// Every mesh under node but except's subtree and the runner's subtrees (103 … 110) draws nothing.
void hideOthers(m3g::Node* node, m3g::Node* except);

}  // namespace port::platform::heroine

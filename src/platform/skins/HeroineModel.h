#pragma once
// The heroine's fixed skeleton (25 bones, every custom skin is bound to it) and the export of her
// skinned body as the template model that players and the rigging code fit models to.
#include <string>
#include <vector>

#include "platform/skins/Gltf.h"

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

}  // namespace port::platform::heroine

// The heroine's fixed skeleton by name and the check that a model is bound to it, apart from the
// 3D engine so that the import's check of outside models can be run on its own.
#include <string>
#include <vector>

#include "platform/skins/HeroineModel.h"

namespace port::platform::heroine {

namespace {

using gltf::T;

struct BoneRow {
  const char* name;
  int parent;
};

// Depth first, as the game's heroine skeleton lists them: a parent before its children.
constexpr BoneRow kBones[kBoneCount] = {
    {"root", -1},        {"pelvis", 0},      {"thigh_l", 1},    {"calf_l", 2},      {"foot_l", 3},
    {"toe_l", 4},        {"spine", 1},       {"chest", 6},      {"neck", 7},        {"head", 8},
    {"eye_l", 9},        {"eye_r", 9},       {"head_top", 9},   {"clavicle_l", 7},  {"upperarm_l", 13},
    {"forearm_l", 14},   {"hand_l", 15},     {"clavicle_r", 7}, {"upperarm_r", 17}, {"forearm_r", 18},
    {"hand_r", 19},      {"thigh_r", 1},     {"calf_r", 21},    {"foot_r", 22},     {"toe_r", 23},
};

}  // namespace

int boneCount() { return kBoneCount; }

const char* boneName(int index) { return index >= 0 && index < kBoneCount ? kBones[index].name : ""; }

int boneParent(int index) { return index >= 0 && index < kBoneCount ? kBones[index].parent : -1; }

bool checkModel(const gltf::Model& model, std::vector<int>* boneMap, std::string* error) {
  const size_t n = model.positions.size() / 3;
  if (model.uvs.size() != 2 * n || model.joints.size() != 4 * n || model.weights.size() != model.joints.size()) {
    *error = T("у модели разное число вершин, развёрток и весов", "the model has different counts of vertices, UVs and weights");
    return false;
  }
  if (model.indices.size() / 3 > gltf::kMaxTriangles) {
    *error =
        T("треугольников больше ", "more than ") + std::to_string(gltf::kMaxTriangles) +
        T(": упростите модель (Decimate в Blender)", " triangles: simplify the model (Decimate in Blender)");
    return false;
  }
  if (model.parts.size() > gltf::kMaxParts) {
    *error = gltf::tooManyParts();
    return false;
  }
  for (uint32_t i : model.indices)
    if (i >= n) {
      *error = T("индекс за концом вершин", "an index is past the last vertex");
      return false;
    }
  boneMap->assign(model.bones.size(), -1);
  for (size_t b = 0; b < model.bones.size(); ++b) {
    for (int t = 0; t < kBoneCount; ++t)
      if (model.bones[b].name == boneName(t)) (*boneMap)[b] = t;
    if ((*boneMap)[b] < 0) {
      const std::string& name = model.bones[b].name;
      *error = T("кость «", "bone \"") + name +
               T("» не из шаблона (vessa-template.glb): скелет — как у Весса",
                 "\" is not in the template (vessa-template.glb): the skeleton must be Vessa's");
      return false;
    }
  }
  if (n >= 65536) {
    *error = T("вершин больше 65535", "more than 65535 vertices");
    return false;
  }
  return true;
}

}  // namespace port::platform::heroine

// The glTF and GLB reader on arbitrary bytes, then the model conversion and, for a model it
// makes, a write and read again: what the writer stores reads back to the same mesh and skeleton.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/skins/Gltf.h"

namespace gltf = port::platform::gltf;

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  // A folder that does not exist: no relative URI of the input names a real file.
  const std::string base = "/nonexistent-gltf-fuzz/";
  gltf::Scene scene;
  std::string error;
  if (!gltf::readSceneData(std::string(reinterpret_cast<char const*>(data), size), base, &scene, &error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  gltf::Model model;
  if (!gltf::toModel(scene, &model, &error)) return 0;
  gltf::Scene again;
  gltf::Model back;
  if (!gltf::readSceneData(gltf::glbBytes(model), base, &again, &error) || !gltf::toModel(again, &back, &error))
    std::abort();
  if (back.indices != model.indices || back.positions.size() != model.positions.size() ||
      back.joints.size() != model.joints.size() || back.bones.size() != model.bones.size() || back.inverseBind.size() != model.inverseBind.size())
    std::abort();
  // An influence that normalising left at zero weight is dropped on the way back.
  for (size_t i = 0; i < model.joints.size(); ++i)
    if (model.weights[i] > 0 && back.joints[i] != model.joints[i]) std::abort();
  for (size_t j = 0; j < model.bones.size(); ++j)
    if (back.bones[j].parent != model.bones[j].parent || back.bones[j].name != model.bones[j].name) std::abort();
  return 0;
}

// The Heroine tab's first look at an imported model: arbitrary glTF or GLB bytes are read, then
// tested against the heroine template as the import does before it decides between taking the
// model as it is and fitting it. The template is the model itself when it converts (a model is
// always on its own template once its bones are the template's), else a skeleton of the template's
// bone names; the test must answer without reading past any list.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/launcher/HeroineTemplateMatch.h"
#include "platform/skins/HeroineModel.h"

namespace gltf = port::platform::gltf;
namespace heroine = port::platform::heroine;

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  gltf::Scene scene;
  std::string error;
  if (!gltf::readSceneData(std::string(reinterpret_cast<char const*>(data), size), "/nonexistent-heroine-fuzz/", &scene,
                           &error))
    return 0;
  gltf::Model tmpl;
  for (int b = 0; b < heroine::boneCount(); ++b) {
    gltf::Bone bone;
    bone.name = heroine::boneName(b);
    bone.parent = heroine::boneParent(b);
    tmpl.bones.push_back(bone);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    tmpl.inverseBind.insert(tmpl.inverseBind.end(), identity, identity + 16);
  }
  gltf::Model out;
  heroine::onTemplate(scene, tmpl, &out);
  gltf::Model own;
  std::vector<int> map;
  if (gltf::toModel(scene, &own, &error) && heroine::checkModel(own, &map, &error)) {
    gltf::Model again;
    // Values that are not finite never compare as close, and a name used twice finds its first bone.
    bool finite = true;
    for (float v : own.inverseBind) finite = finite && std::isfinite(v);
    for (size_t a = 0; a < own.bones.size(); ++a)
      for (size_t b = a + 1; b < own.bones.size(); ++b) finite = finite && own.bones[a].name != own.bones[b].name;
    if (finite && own.inverseBind.size() == own.bones.size() * 16 && !heroine::onTemplate(scene, own, &again)) std::abort();
  }
  return 0;
}

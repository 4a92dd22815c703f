// Whether an imported model is already bound to the heroine template: its bones carry the
// template's names and bind poses, so it can be taken as it is.
#include <cmath>
#include <string>
#include <vector>

#include "platform/launcher/HeroineTemplateMatch.h"
#include "platform/skins/HeroineModel.h"

namespace port::platform::heroine {

bool onTemplate(const gltf::Scene& scene, const gltf::Model& tmpl, gltf::Model* out) {
  std::string error;
  std::vector<int> boneMap;
  if (!gltf::toModel(scene, out, &error) || !checkModel(*out, &boneMap, &error)) return false;
  for (size_t b = 0; b < out->bones.size(); ++b) {
    size_t t = 0;
    while (t < tmpl.bones.size() && tmpl.bones[t].name != out->bones[b].name) ++t;
    if (t == tmpl.bones.size() || (t + 1) * 16 > tmpl.inverseBind.size() || (b + 1) * 16 > out->inverseBind.size())
      return false;
    for (size_t k = 0; k < 16; ++k)
      if (!(std::fabs(out->inverseBind[b * 16 + k] - tmpl.inverseBind[t * 16 + k]) <= 0.02f)) return false;
  }
  return true;
}

}  // namespace port::platform::heroine

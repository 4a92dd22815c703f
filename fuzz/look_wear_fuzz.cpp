// An opponent's look file as the race takes it: read the way its check and the dressing read it,
// then worn on the stand-in heroine. A refusal says why and leaves her mesh; a look read is
// either worn, her mesh replaced, or refused with a message and her mesh kept.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/skins/Gltf.h"
#include "platform/skins/HeroineModel.h"
#include "platform/skins/SkinImages.h"
#include "scene3d/SkinnedMesh.h"
#include "support/heroine/HeroineFixtures.h"

namespace gltf = port::platform::gltf;
namespace heroine = port::platform::heroine;
namespace skins = port::platform::skins;

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  gltf::Model model;
  std::string error;
  if (!skins::readPeerLook(std::string(reinterpret_cast<char const*>(data), size), &model, &error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  auto figure = heroinefixture::heroineFigure();
  m3g::SkinnedMesh* own = heroine::findSkinned(figure);
  error.clear();
  const bool worn = heroine::wearModel(figure, model, nullptr, &error);
  if (worn == (heroine::findSkinned(figure) == own)) std::abort();
  if (!worn && error.empty()) std::abort();
  return 0;
}

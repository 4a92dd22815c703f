// A skin's picture as a model or an opponent's look brings it: decoded whole, shrunk as it is
// worn (a large PNG row by row through libpng), and checked and cut down as the import does what it
// stores.
// A shrunk picture fits its side and agrees in size with the whole one.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/skins/SkinImages.h"

namespace skins = port::platform::skins;

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  port::gfx::Image whole, shrunk;
  const bool decoded = skins::decodeSkinImage(bytes, &whole);
  // A small side makes even a small picture take the shrinking road.
  const int side = size > 0 ? 1 + data[0] % 64 : 16;
  const bool worn = skins::decodeSkinImage(bytes, side, &shrunk);
  if (worn) {
    if (shrunk.width < 1 || shrunk.height < 1 || shrunk.width > side || shrunk.height > side ||
        shrunk.pixels.size() != size_t(shrunk.width) * size_t(shrunk.height) * 4)
      std::abort();
    if (decoded) {
      const int k = (std::max(whole.width, whole.height) + side - 1) / side;
      if (k > 1 && (shrunk.width != (whole.width + k - 1) / k || shrunk.height != (whole.height + k - 1) / k)) std::abort();
    }
  }
  port::platform::gltf::Model model;
  model.parts.resize(2);
  model.parts[0].image = bytes;
  model.parts[1].image = model.parts[0].image;
  std::string error;
  if (skins::storablePictures(&model, &error)) {
    // No bytes is no picture, which a part may have; what is kept decodes, is no longer than what
    // came and is still shared.
    port::gfx::Image kept;
    const std::string& stored = model.parts[0].image;
    if ((!bytes.empty() && !skins::decodeSkinImage(stored, &kept)) || stored.size() > bytes.size() ||
        model.parts[0].mime != model.parts[1].mime || model.parts[0].image.identity() != model.parts[1].image.identity())
      std::abort();
  } else if (error.empty()) {
    std::abort();
  }
  return 0;
}

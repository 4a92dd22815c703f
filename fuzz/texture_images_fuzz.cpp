// The dump's road through a model of the game copy: load arbitrary bytes, walk every object it
// reaches and unpack each image to RGBA.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "platform/textures/TexturePack.h"
#include "runtime/core/ReferenceCounted.h"
#include "runtime/stream/ByteArrayStream.h"
#include "scene3d/Image2D.h"
#include "scene3d/Loader.h"
#include "scene3d/Texture2D.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  midp::array<signed char> bytes(static_cast<int>(size));
  if (size > 0) std::memcpy(&bytes[0], data, size);
  midp::array<m3g::Object3D*> roots = m3g::Loader::load(new midp::ByteArrayInputStream(bytes));
  std::unordered_set<m3g::Object3D*> seen;
  std::vector<m3g::Object3D*> stack;
  std::vector<unsigned char> rgba;
  for (int r = 0; r < roots.length; ++r) {
    stack.push_back(roots[r]);
    while (!stack.empty()) {
      m3g::Object3D* o = stack.back();
      stack.pop_back();
      if (!o || !seen.insert(o).second) continue;
      const char* reason = nullptr;
      if (o->getM3GUniqueClassID() == m3g::kImage2DID) port::gfx::imageRGBA(static_cast<m3g::Image2D*>(o), &rgba, &reason);
      if (o->getM3GUniqueClassID() == m3g::kTexture2DID) stack.push_back(static_cast<m3g::Texture2D*>(o)->getImage());
      midp::array<m3g::Object3D*> none;
      const int n = o->getReferences(none);
      if (n > 0) {
        midp::array<m3g::Object3D*> refs(n);
        o->getReferences(refs);
        for (int i = 0; i < n; ++i) stack.push_back(refs[i]);
      }
    }
  }
  for (int r = 0; r < roots.length; ++r) midp::DECREF(roots[r]);
  return 0;
}

// Loads arbitrary bytes as an .m3g file, plain or gzip-wrapped, and releases what it returns.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/core/ReferenceCounted.h"
#include "runtime/stream/ByteArrayStream.h"
#include "scene3d/Loader.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  midp::array<signed char> bytes(static_cast<int>(size));
  if (size > 0) std::memcpy(&bytes[0], data, size);
  midp::array<m3g::Object3D*> roots = m3g::Loader::load(new midp::ByteArrayInputStream(bytes));
  for (int i = 0; i < roots.length; ++i) {
    // Walk what was built, as the game does after a load.
    roots[i]->animate(0);
    roots[i]->find(1);
    midp::DECREF(roots[i]);
  }
  return 0;
}

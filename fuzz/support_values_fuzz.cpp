// The shape values of the support meshes read from arbitrary map bytes: never past the end, never
// more entries than a strip table can count, and no value with bit 31 kept.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/levels/LevelSupports.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  const std::vector<int32_t> values = port::platform::supportShapeValues(bytes);
  if (values.size() > 32767) std::abort();
  bool wanted = values.empty();
  for (int32_t v : values) {
    if (v < -1) std::abort();
    if (v >= 0 && ((v & 255) == 6 || (v & 255) == 7 || v >= 256)) wanted = true;
  }
  if (!wanted) std::abort();
  return 0;
}

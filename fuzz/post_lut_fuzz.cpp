// The colour LUT from a player's lut.png: any bytes give either nothing or a whole 256 × 16 table.
#include <cstdint>
#include <cstdlib>

#include "platform/post/PostTables.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  const std::vector<uint8_t> lut = port::platform::post::lutFromBytes(data, size);
  if (!lut.empty() && lut.size() != 256u * 16 * 4) std::abort();
  return 0;
}

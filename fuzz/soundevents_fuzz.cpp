// The sound events reader on arbitrary bytes: it never reads past the end, gives at most one entry
// per whole 9-byte event after the header, and each entry is a set's value or −1.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "editor/SoundEvents.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  static std::vector<int> sets = [] {
    std::vector<int> v(199);
    for (int i = 0; i < 199; ++i) v[static_cast<size_t>(i)] = 1000 + i;
    return v;
  }();
  // A copy of exactly size bytes, so that any read past it is caught.
  std::vector<uint8_t> bytes(data, data + size);
  const std::vector<int> out = port::editor::soundEventEntries(bytes.data(), bytes.size(), sets.data(), 199);
  if (size > 0 && out.size() * 9 > size) std::abort();
  for (int e : out)
    if (e != -1 && (e < 1000 || e >= 1199)) std::abort();
  return 0;
}

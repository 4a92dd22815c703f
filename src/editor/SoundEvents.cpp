#include "editor/SoundEvents.h"

namespace port::editor {

std::vector<int> soundEventEntries(uint8_t const* data, size_t size, int const* sets, int setCount) {
  std::vector<int> out;
  if (data == nullptr || size < 1) return out;
  size_t at = 1 + static_cast<size_t>(data[0]);  // the group flags
  if (at > size || size - at < 2) return out;
  const size_t count = static_cast<size_t>(data[at]) << 8 | data[at + 1];
  at += 2;
  constexpr size_t kEvent = 9;
  for (size_t e = 0; e < count && size - at >= kEvent; ++e, at += kEvent) {
    const int set = data[at] << 8 | data[at + 1];
    out.push_back(set >= 0 && set < setCount && sets != nullptr ? sets[set] : -1);
  }
  return out;
}

}  // namespace port::editor

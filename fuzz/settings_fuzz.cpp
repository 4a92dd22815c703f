// The settings reader on arbitrary text, with a parse-write-parse round trip: what it writes it
// reads back to the same members, and writing that again gives the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/settings/Settings.h"

namespace settings = port::platform::settings;

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  settings::Document first;
  first.parse(std::string(reinterpret_cast<char const*>(data), size));
  const std::string written = first.serialize();
  settings::Document second;
  if (!second.parse(written)) std::abort();
  if (second.values != first.values || second.order != first.order) std::abort();
  if (second.serialize() != written) std::abort();
  // Every key reads back through the string decoder as it was stored.
  for (auto const& key : first.order) {
    std::string quoted = settings::quote(key), decoded;
    if (!settings::decodeString(quoted, 0, &decoded) || decoded != key) std::abort();
  }
  return 0;
}

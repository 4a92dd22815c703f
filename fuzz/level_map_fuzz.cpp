// Both readers of the chapter map binary on arbitrary bytes: the codec and the validator. Whatever
// the validator accepts (in either mode) the codec reads, and whatever the codec reads it writes
// back byte for byte.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "editor/Level.h"
#include "platform/levels/MapCheck.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  port::editor::Map map;
  std::string error;
  const bool read = port::editor::readMap(bytes, &map, &error);
  // The codec refuses only a cut or an overlong file, in the editor's language (English here).
  if (!read && error != "the file ends early" && error != "extra bytes at the end") std::abort();
  if (read && port::editor::writeMap(map) != bytes) std::abort();
  for (bool bags : {false, true}) {
    if (port::platform::checkPlayerMap(bytes, bags).empty() && !read) std::abort();
  }
  if (read) {
    // The maintenance routines take any map that reads.
    port::editor::Map copy = map;
    if (port::editor::rebuildStrips(&copy)) {
      port::editor::growBounds(&copy);
      if (port::editor::formatLimitProblem(copy).empty()) {
        // Shapes that overlap no cell get no strip back, so the bytes are what must agree.
        const std::vector<uint8_t> written = port::editor::writeMap(copy);
        port::editor::Map back;
        if (!port::editor::readMap(written, &back, &error) || port::editor::writeMap(back) != written) std::abort();
      }
    }
  }
  return 0;
}

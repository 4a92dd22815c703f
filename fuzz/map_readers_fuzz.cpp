// The chapter map's three readers on arbitrary bytes: whatever the level check passes, in either
// mode, the game reads whole and the codec too, list for list the same.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "editor/Level.h"
#include "game/SkyrendMap.h"
#include "platform/levels/MapCheck.h"
#include "runtime/stream/ByteArrayStream.h"
#include "support/levels/MapCounts.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  if (port::platform::checkPlayerMap(bytes, false) != "" && port::platform::checkPlayerMap(bytes, true) != "")
    return 0;
  port::editor::Map model;
  if (!port::editor::readMap(bytes, &model, nullptr)) std::abort();
  midp::array<signed char> in(static_cast<int>(size));
  if (size > 0) std::memcpy(&in[0], data, size);
  midp::ReferenceCountedPointer<SkyrendMap> game(new SkyrendMap());
  if (!game->loadMap(new midp::ByteArrayInputStream(in), nullptr)) std::abort();
  if (levelsupport::gameCounts(*game) != levelsupport::codecCounts(model)) std::abort();
  return 0;
}

// The engine's readers of the game copy's data: the quad table, the level table and the chapter map.
// The first byte picks the reader; the rest is its input. What was read is walked as the game does.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "game/GameData.h"
#include "game/QuadManager.h"
#include "game/SkyrendMap.h"
#include "runtime/stream/ByteArrayStream.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  if (size < 1) return 0;
  midp::array<signed char> bytes(static_cast<int>(size - 1));
  if (size > 1) std::memcpy(&bytes[0], data + 1, size - 1);
  midp::ReferenceCountedPointer<midp::InputStream> in(new midp::ByteArrayInputStream(bytes));
  switch (data[0] % 3) {
    case 0: {
      QuadManager q;
      q.loadData(in);
      for (int i = 0; i < q.getAnimCount(); ++i) {
        q.playAnim(i, 1);
        q.updateAnim(i, 40);
      }
      for (int i = 0; i < q.getMeshCount(); ++i) (void)q.getMeshRight(i);
      break;
    }
    case 1: {
      LevelData levels;
      levels.loadData(in);
      for (int i = 0; i < levels.getLevelNum(); ++i) (void)levels.getLevel(i)->getNumStarsAchieved();
      break;
    }
    default: {
      midp::ReferenceCountedPointer<SkyrendMap> map(new SkyrendMap());
      map->loadMap(in, nullptr);
      float t = 0;
      map->intersects(MathLine({-100, 1, 0}, {100, 1, 0}), 0, t, 0);
      for (auto const& cp : map->getCheckpoints()) (void)cp->getGlobalBounds();
      break;
    }
  }
  return 0;
}

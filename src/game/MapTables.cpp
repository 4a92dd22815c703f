#include "game/MapTables.h"

#include "game/SkyrendMap.h"

// Kept apart from the map reader so that the map checks can be linked without the game.
extern "C" int ostrel_map_table_size(int table) {
  static constexpr int kSizes[6] = {SkyrendMap::RES_LOOKUP_SIZE,  SkyrendMap::MODEL_SET_SIZE,
                                    SkyrendMap::MATERIAL_SIZE,    SkyrendMap::OBJECT_TYPE_SIZE,
                                    SkyrendMap::POPUP_STRING_SIZE, SkyrendMap::CUTSCENE_SIZE};
  return table >= 0 && table < 6 ? kSizes[table] : 0;
}

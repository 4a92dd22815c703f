#include "game/MapTables.h"

extern "C" int ostrel_map_table_size(int table) {
  static constexpr int kSizes[] = {48, 12, 8, 16, 40, 14};
  return table >= 0 && table < static_cast<int>(sizeof kSizes / sizeof kSizes[0]) ? kSizes[table] : 0;
}

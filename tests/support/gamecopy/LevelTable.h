// A level table of the given level types put into the engine's level data, for tests of the
// windows that list levels.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/AppEngine.h"
#include "game/GameData.h"
#include "runtime/stream/ByteArrayStream.h"
#include "support/gamecopy/EngineData.h"

namespace gamecopy {

// Level i has types[i], the name text 2049, the unique name "L<i>" and `bags` bags; those listed
// in `complete` are marked complete.
inline void loadLevelTable(std::vector<int> const& types, std::vector<int> const& complete, int bags) {
  std::vector<LevelSpec> specs;
  for (size_t i = 0; i < types.size(); ++i) {
    LevelSpec s;
    s.type = types[i];
    s.nameId = 2049;
    s.unique = "L" + std::to_string(i);
    s.bags = bags;
    specs.push_back(s);
  }
  const std::string bytes = levelTable(specs);
  midp::array<signed char> a(static_cast<int>(bytes.size()));
  for (size_t i = 0; i < bytes.size(); ++i) a[static_cast<int>(i)] = static_cast<signed char>(bytes[i]);
  midp::ReferenceCountedPointer<midp::InputStream> in(new midp::ByteArrayInputStream(a));
  LevelData* levels = AppEngine::getLevelData();
  ASSERT_TRUE(levels->loadData(in));
  for (int i : complete) levels->getLevel(i)->complete = true;
}

}  // namespace gamecopy

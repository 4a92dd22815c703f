#include "game/GameData.h"

#include <cstdio>
#include <vector>

#include "game/GameStrings.h"
#include "runtime/file/File.h"

void AchievementData::loadData() {
  setAchievementNum(DEFAULT_ACHIEVEMENT_COUNT);
  midp::ReferenceCountedPointer<midp::String> path(
      midp::File::getDocumentsFilename(newGameString("achievements_data")));
  if (!path) return;
  midp::ReferenceCountedPointer<midp::FileInputStreamIPhone> in(new midp::FileInputStreamIPhone(path));
  if (!in->loadSuccessful()) return;
  std::vector<unsigned char> bytes;
  signed char block[4096];
  for (int n; (n = in->read(block, sizeof block)) > 0;) bytes.insert(bytes.end(), block, block + n);
  constexpr size_t kHeader = 68;  // count and sixteen counters
  const uint32_t count = bytes.size() >= 4 ? (uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 |
                                              uint32_t{bytes[2]} << 8 | bytes[3])
                                           : 0;
  if (bytes.size() < kHeader || count > 1000 || bytes.size() < kHeader + count) {
    std::fprintf(stderr, "ostrel: сохранение ачивок повреждено (%zu байт) — читаю как пустое\n", bytes.size());
    return;
  }
  setAchievementNum(static_cast<int>(count));
  for (uint32_t i = 0; i < count; ++i)
    if (bytes[kHeader + i] != 0) registerAchievementComplete(static_cast<int>(i));
}

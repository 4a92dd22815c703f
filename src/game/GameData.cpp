#include "game/GameData.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "game/GameHooks.h"
#include "game/GameStrings.h"
#include "runtime/stream/DataStream.h"
#include "runtime/file/File.h"
#include "platform/log/Print.h"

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
    port::log::print("ostrel: сохранение ачивок повреждено (%zu байт) — читаю как пустое\n", bytes.size());
    return;
  }
  setAchievementNum(static_cast<int>(count));
  for (uint32_t i = 0; i < count; ++i)
    if (bytes[kHeader + i] != 0) registerAchievementComplete(static_cast<int>(i));
}

midp::StringBuffer* Achievement::getNameStringBuffer() {
  if (!name_) name_ = new midp::StringBuffer(32);
  return name_;
}

midp::StringBuffer* Achievement::getDescriptionStringBuffer() {
  if (!description_) description_ = new midp::StringBuffer(64);
  return description_;
}

Achievement* AchievementData::getAchievement(int index) {
  if (index < 0 || index >= getAchievementNum()) return nullptr;
  if (records_.size() != complete_.size()) {
    records_.clear();
    for (int i = 0; i < getAchievementNum(); ++i) records_.emplace_back(i, complete_[i]);
  }
  records_[index].setComplete(complete_[index]);
  return &records_[index];
}

// ---- Level

midp::String* Level::getUniqueName() {
  if (uniqueName.empty()) return nullptr;
  if (!uniqueName_) uniqueName_ = newGameString(uniqueName);
  return uniqueName_;
}

int Level::getSpeedRunRequirementMillis(int stars) const {
  return stars >= 1 && stars <= 3 ? requirementMillis[stars - 1] : 0;
}

int Level::getMinStarsWithTime(int ms) const {
  if (ms < 0) return 0;
  for (int stars = 3; stars >= 1; --stars)
    if (requirementMillis[stars - 1] >= ms) return stars;
  return 0;
}

int Level::getMapResId() const {
  return owner_ != nullptr && owner_->isMultiplayerMode() ? multiplayerMapResId : mapResId;
}

// ---- LevelData

bool LevelData::loadData() {
  midp::ReferenceCountedPointer<midp::InputStream> in(midp::Class::getResourceAsStream(newGameString("levels.bin")));
  if (!in) {
    levels_.clear();
    port::log::print("ostrel: нет таблицы уровней levels.bin — уровней нет\n");
    return false;
  }
  return loadData(in);
}

bool LevelData::loadData(midp::InputStream* source) {
  midp::ReferenceCountedHardReference guard(source);
  levels_.clear();
  current_ = 0;
  if (source == nullptr) return false;
  midp::ReferenceCountedPointer<midp::DataInputStream> in(new midp::DataInputStream(source));
  const int count = in->readUnsignedShort();
  std::vector<Level> levels;
  for (int i = 0; i < count && !in->eofExceptionThrown(); ++i) {
    Level l;
    l.type = in->readUnsignedByte();
    l.nameId = in->readShort();
    midp::ReferenceCountedPointer<midp::String> unique(in->readUTF());
    l.uniqueName = gameStringUtf8(unique);
    l.mapResId = in->readShort();
    l.multiplayerMapResId = in->readShort();
    l.modelSet = in->readUnsignedByte();
    l.totalBags = in->readUnsignedByte();
    for (int& r : l.requirementMillis) r = in->readInt();
    if (in->eofExceptionThrown()) break;
    levels.push_back(std::move(l));
  }
  if (in->eofExceptionThrown()) {
    port::log::print("ostrel: таблица уровней обрывается после %zu — уровней нет\n", levels.size());
    return false;
  }
  levels_ = std::move(levels);
  for (Level& l : levels_) l.owner_ = this;
  return true;
}

Level* LevelData::getLevel(int index) {
  return index >= 0 && index < getLevelNum() ? &levels_[index] : nullptr;
}

bool LevelData::setCurrentLevelByIndex(int mode, int index) {
  if (mode < MODE_STORY || mode > MODE_RIVALS || index < 0 || index >= getLevelNum()) {
    port::log::print("ostrel: уровня %d в режиме %d нет (уровней %d)\n", index, mode, getLevelNum());
    return false;
  }
  setGameMode(mode);
  current_ = index;
  return true;
}

bool LevelData::setCurrentLevelByUID(int mode, midp::String* uniqueName) {
  midp::ReferenceCountedHardReference guard(uniqueName);
  const std::string name = gameStringUtf8(uniqueName);
  for (int i = 0; i < getLevelNum(); ++i)
    if (!name.empty() && levels_[i].uniqueName == name) return setCurrentLevelByIndex(mode, i);
  port::log::print("ostrel: уровня «%s» нет\n", name.c_str());
  return false;
}

int LevelData::getNumUnlockedLevels() const {
  int n = 0;
  while (n < getLevelNum() && levels_[n].complete) ++n;
  return std::min(getLevelNum(), n + 1);
}

bool LevelData::isCurrentLevelLastStory() const {
  int last = -1;
  for (int i = 0; i < getLevelNum(); ++i)
    if (levels_[i].type != 2) last = i;
  return last >= 0 && current_ == last;
}

int LevelData::calculateNumCollectedStars() const {
  int stars = 0;
  for (Level const& l : levels_) stars += l.getNumStarsAchieved();
  return stars;
}

int LevelData::getModelSet(int levelId) const {
  return levelId >= 0 && levelId < getLevelNum() ? levels_[levelId].modelSet : 0;
}

int LevelData::setLevelComplete(int timeMillis, int bagsFound) {
  if (playerLevelHooks().playerLevelPlaying()) return playerLevelHooks().playerLevelRecord(timeMillis);
  Level* l = getCurrentLevelObject();
  if (l == nullptr) return 0;
  const bool storyBefore = getNumUnlockedLevels() >= getLevelNum() && !levels_.empty() && levels_.back().complete;
  l->complete = true;
  l->bagsFound = std::max(l->bagsFound, std::min(bagsFound, l->totalBags));
  if (timeMillis >= 0 && (l->bestMillis < 0 || timeMillis < l->bestMillis)) l->bestMillis = timeMillis;
  bool all = true;
  for (Level const& x : levels_) all = all && (x.type == 2 || x.complete);
  newlyCompleted_ = all && !storyBefore;
  return 0;
}

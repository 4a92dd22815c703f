#pragma once
// Level and achievement records of the running game, as far as the engine's callers read them.
#include <atomic>
#include <string>
#include <vector>

#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/lang/String.h"

namespace midp {
class InputStream;
}  // namespace midp

// One achievement of the game: its completion and its texts.
class Achievement {
 public:
  Achievement(int index, bool complete) : index_(index), complete_(complete) {}
  int getIndex() const { return index_; }
  bool isComplete() const { return complete_; }
  void setComplete(bool c) { complete_ = c; }
  // Name and description, filled from the game's texts when the catalogue is set up.
  midp::StringBuffer* getNameStringBuffer();
  midp::StringBuffer* getDescriptionStringBuffer();

 private:
  int index_;
  bool complete_;
  midp::ReferenceCountedPointer<midp::StringBuffer> name_, description_;
};

class AchievementData {
 public:
  // The number of achievements the game keeps.
  int getAchievementNum() const { return static_cast<int>(complete_.size()); }
  // The count kept when the player has no achievement save yet.
  static constexpr int DEFAULT_ACHIEVEMENT_COUNT = 64;
  // Start-up: the count and the unlocked flags from the achievement save in the Documents folder
  // (a 32-bit count, sixteen counters, a byte per achievement), else DEFAULT_ACHIEVEMENT_COUNT
  // achievements all locked. A damaged save is said once and read as none.
  void loadData();
  void setAchievementNum(int n) {
    complete_.assign(n > 0 ? n : 0, false);
    byTest_.assign(n > 0 ? n : 0, false);
  }
  // Numbers outside 0 … count − 1 are ignored.
  void registerAchievementComplete(int index) {
    if (index < 0 || index >= getAchievementNum()) return;
    complete_[index] = true;
    byTest_[index] = false;
  }
  // An unlock asked for by a test hook (an input script, the start-up variable): complete like any
  // other, but marked so that it is never sent to the online service under the player's account.
  void registerTestAchievementComplete(int index) {
    if (index < 0 || index >= getAchievementNum()) return;
    if (!complete_[index]) byTest_[index] = true;
    complete_[index] = true;
  }
  // Complete only because a test hook asked for it: not to be sent.
  bool isTestUnlocked(int index) const { return isComplete(index) && byTest_[index]; }
  bool isComplete(int index) const { return index >= 0 && index < getAchievementNum() && complete_[index]; }
  // A record of the achievement's state (null outside 0 … count − 1), valid until the next call.
  Achievement* getAchievement(int index);
  int getBadgeCount() const {
    int n = 0;
    for (bool c : complete_) n += c ? 1 : 0;
    return n;
  }

 private:
  std::vector<bool> complete_;
  std::vector<bool> byTest_;
  std::vector<Achievement> records_;
};

class LevelData;

// One level of the game's table.
class Level {
 public:
  int type = 0;       // 0 story, 1 story and race, 2 bag hunt
  int nameId = -1;    // text id
  std::string uniqueName;
  int mapResId = -1, multiplayerMapResId = -1;
  int modelSet = 0;
  int totalBags = 0;
  int requirementMillis[3] = {0, 0, 0};  // the time limits for 1, 2 and 3 stars
  // Progress.
  bool complete = false;
  int bagsFound = 0;
  int bestMillis = -1;

  int getType() const { return type; }
  int getName() const { return nameId; }
  // Null when the level has none.
  midp::String* getUniqueName();
  bool isLevelComplete() const { return complete; }
  int getNumBagsFound() const { return bagsFound; }
  int getNumTotalBags() const { return totalBags; }
  int getBestSpeedRunTimeMillis() const { return bestMillis; }
  int getNumStarsAchieved() const { return getMinStarsWithTime(bestMillis); }
  // The most stars (3 to 1) whose limit the time keeps; 0 for none or −1.
  int getMinStarsWithTime(int ms) const;
  // Stars outside 1 … 3 answer 0.
  int getSpeedRunRequirementMillis(int stars) const;
  // The multiplayer map in multiplayer mode, else the single-player one; −1 when none.
  int getMapResId() const;

 private:
  friend class LevelData;
  LevelData const* owner_ = nullptr;
  midp::ReferenceCountedPointer<midp::String> uniqueName_;
};

class LevelData {
 public:
  static constexpr int MODE_STORY = 0, MODE_SPEED_RUN = 1, MODE_CHALLENGE = 2, MODE_RACE = 3, MODE_RIVALS = 4;

  // The level table. The copy's own table is not read: one of this program's own, "levels.bin"
  // (a u16 count; per level u8 type, i16 name id, UTF unique name, i16 map, i16 multiplayer map,
  // u8 model set, u8 bags, i32 × 3 star limits for 1, 2, 3 stars), stands in. Without it or when
  // it is cut short the table is empty (logged once).
  bool loadData();
  bool loadData(midp::InputStream* in);
  // 0 story, 1 speed run, 2 challenge, 3 multiplayer race, 4 rivals bag hunt.
  int getGameMode() const { return mode_.load(); }
  void setGameMode(int mode) { mode_.store(mode); }
  bool isMultiplayerMode() const {
    const int m = mode_.load();
    return m == 3 || m == 4;
  }
  int getLevelNum() const { return static_cast<int>(levels_.size()); }
  // Null outside 0 … count − 1.
  Level* getLevel(int index);
  Level* getCurrentLevelObject() { return getLevel(current_); }
  int getCurrentLevelIndex() const { return current_; }
  // A level out of range, or a mode outside 0 … 4, is refused with a log line (false).
  bool setCurrentLevelByIndex(int mode, int index);
  bool setCurrentLevelByUID(int mode, midp::String* uniqueName);
  // Story levels are unlocked one after another: the completed ones and the next.
  int getNumUnlockedLevels() const;
  bool isCurrentLevelLastStory() const;
  bool isGameNewlyCompleted() const { return newlyCompleted_; }
  int calculateNumCollectedStars() const;
  int getModelSet(int levelId) const;
  int getLevelTimeLimitMillis() const { return timeLimit_; }
  void setLevelTimeLimitMillis(int ms) { timeLimit_ = ms; }
  bool isMultiplayerCombatAllowed() const { return combat_; }
  void setMultiplayerCombatAllowed(bool on) { combat_ = on; }
  // The current level's finish: while a player level plays its record answers instead (and the
  // game's progress is left alone); otherwise the best time and bags are kept. Answers the record
  // hook's result, or 0.
  int setLevelComplete(int timeMillis, int bagsFound);

 private:
  std::atomic<int> mode_{0};
  std::vector<Level> levels_;
  int current_ = 0;
  int timeLimit_ = 0;
  bool combat_ = true;
  bool newlyCompleted_ = false;
};

#pragma once
// Level and achievement records of the running game, as far as the engine's callers read them.
#include <atomic>
#include <vector>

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
  int getBadgeCount() const {
    int n = 0;
    for (bool c : complete_) n += c ? 1 : 0;
    return n;
  }

 private:
  std::vector<bool> complete_;
  std::vector<bool> byTest_;
};

class LevelData {
 public:
  // 0 story, 1 speed run, 2 challenge, 3 multiplayer race, 4 rivals bag hunt.
  int getGameMode() const { return mode_.load(); }
  void setGameMode(int mode) { mode_.store(mode); }
  bool isMultiplayerMode() const {
    const int m = mode_.load();
    return m == 3 || m == 4;
  }

 private:
  std::atomic<int> mode_{0};
};

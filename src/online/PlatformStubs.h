#pragma once
// The services of the game's own platform that this edition does not have: its game service, a
// social network, and the maker's and the game's telemetry. They answer that nothing
// is there and record nothing; the one state is the player's consent to share usage data, which
// both telemetry managers keep in common.
#include <cstdint>
#include <string>
#include <vector>

namespace midp {
class Image;
class String;
}  // namespace midp

class GameCenter {
 public:
  GameCenter() = default;
  ~GameCenter() = default;
  bool isGameCenterAPIAvailable() const { return false; }
  void authenticateLocalPlayer() {}
};

class FBFriend {
 public:
  std::string const& GetName() const;
  std::string const& GetPicURL() const;
};

class FBConnection {
 public:
  static bool isLoggedIn() { return false; }
  static void login() {}
  // 1 is a login still running and 2 logged in to the game; 3 leads it down its signed-out path.
  static int GetLoginResult() { return 3; }
  static void GetFriendIDs(std::vector<int64_t>& ids) { ids.clear(); }
  static FBFriend const& GetFriend(int32_t index);
};


namespace orvo {

// The consent flag of both managers; true until the game restores the player's choice.
extern bool s_enabled;

class OrvoSpywareManager {
 public:
  static OrvoSpywareManager* getInstance();
  bool isEnabled() const { return s_enabled; }
  void setEnabled(bool on) { s_enabled = on; }
  void logEvent(int) {}
  void setLanguage(midp::String*) {}
  void logLanguageChange(midp::String*) {}
  void appStarted(bool) {}
  void retryTickers() {}
  void hideVarnel() {}
  void showVarnel(int) {}
  void showMoreGames() {}
  void MTXpause() {}
  void MTXresume() {}
  int getTickerCount() const { return 0; }
  midp::String* getTickerString(int) const { return nullptr; }
  midp::String* getTickerURL(int) const { return nullptr; }
  midp::String* getBannerURL() const { return nullptr; }
  midp::Image* getBannerImage() const { return nullptr; }
};

}  // namespace orvo

class SpywareManager {
 public:
  static SpywareManager* getInstance();
  bool isEnabled() const { return orvo::s_enabled; }
  void setEnabled(bool on) { orvo::s_enabled = on; }
  void trackVessaKilled() {}
  void trackGamePaused() {}
  void trackMultiplayerFinished() {}
  void trackMultiplayerStarted() {}
  void trackViewMoreGames() {}
  void trackViewAbout() {}
  void trackNewGame() {}
  void trackContinueGame() {}
  void trackOptionsSound() {}
  void trackViewBadges() {}
  void trackSelectMediaPicker() {}
  void trackCheckpointTriggered(int) {}
  void trackQuitLevel(int) {}
  void trackResumeLevel(int) {}
  void trackRestartLevel(int) {}
  void trackLevelFinished(int) {}
  void trackStoryLevelStarted(int) {}
  void trackRaceLevelStarted(int) {}
  void trackAchievedBadge(int) {}
  void trackGuardKilled(int) {}
  void trackBagPickedUp(int) {}
};

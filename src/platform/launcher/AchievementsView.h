#pragma once
// The launcher's background talk with the account about achievements: a refresh that sends what
// the local save has earned and then fetches the account's records for the Achievements tab, and
// the notice to the service that a signed-out token is given up.
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "online/Achievements.h"

namespace port::platform {

struct AchievementsView {
  std::mutex mutex;
  bool loading = false;  // a refresh runs
  bool loaded = false;   // one has finished
  std::map<std::string, port::achievements::Remote> remote;
  std::string error;     // why the last refresh could not fetch the records
};
// Lives for the whole run; a refresh worker holds its own copy of the pointer.
extern const std::shared_ptr<AchievementsView> s_achievementsView;

// Starts a refresh unless one runs.
void refreshAchievements();
// Tells the service on a worker that the token is given up; the answer is not looked at.
void sendSignOutNotice(const std::string& server, const std::string& token);
// The sleep of the refresh's wait for the flush (milliseconds); tests count instead of sleeping.
void setAchievementsSleep(void (*sleep)(int ms));

}  // namespace port::platform

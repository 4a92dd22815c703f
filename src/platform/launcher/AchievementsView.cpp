// The achievements refresh and the sign-out notice, each on a detached worker that owns copies of
// what it uses; the launcher never waits for them.
#include "platform/launcher/AchievementsView.h"

#include <time.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "orvo/Account.h"
#include "runtime/thread/Worker.h"

namespace port::platform {

const std::shared_ptr<AchievementsView> s_achievementsView = std::make_shared<AchievementsView>();

namespace {

void realSleep(int ms) {
  timespec t{ms / 1000, (ms % 1000) * 1000000L};
  while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}
std::atomic<void (*)(int)> s_sleep{&realSleep};

// A flush still running after this many rounds of 100 ms does not hold the fetch back.
constexpr int kFlushRounds = 300;

}  // namespace

void setAchievementsSleep(void (*sleep)(int ms)) { s_sleep = sleep != nullptr ? sleep : &realSleep; }

void refreshAchievements() {
  std::shared_ptr<AchievementsView> view = s_achievementsView;
  {
    std::lock_guard<std::mutex> lock(view->mutex);
    if (view->loading) return;
    view->loading = true;
  }
  const std::string server = port::online::serverUrl();
  const std::string token = port::online::token();
  const std::string user = token.empty() ? std::string() : port::online::userName();
  port::threads::startDetached("достижения", [view, server, token, user] {
    std::map<std::string, port::achievements::Remote> records;
    std::string detail;
    bool ok = false;
    if (!token.empty()) {
      port::achievements::queueFromSave(user);
      port::achievements::flushAsync(server, token, user);
      for (int round = 0; round < kFlushRounds && port::achievements::flushing(); ++round) s_sleep.load()(100);
      ok = port::achievements::fetchMine(server, token, &records, &detail);
    }
    std::lock_guard<std::mutex> lock(view->mutex);
    view->loading = false;
    view->loaded = true;
    if (ok) {
      view->remote = std::move(records);
      view->error.clear();
    } else if (!token.empty()) {
      view->error = detail;
    } else {
      view->error.clear();
    }
  }, [view](const std::string& why) {
    std::lock_guard<std::mutex> lock(view->mutex);
    view->loading = false;
    view->loaded = true;
    view->error = why;
  });
}

void sendSignOutNotice(const std::string& server, const std::string& token) {
  port::threads::startDetached("выход из аккаунта", [server, token] { port::online::signOut(server, token); });
}

}  // namespace port::platform

// The service's address and the stored account, and the online self-check at start-up. Sign-in,
// sign-out and avatar decoding are not part of this build yet: the console tasks say so.
#include "online/Online.h"

#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "net/signal/Signal.h"
#include "online/Json.h"
#include "online/SelfCheck.h"
#include "platform/settings/Settings.h"

namespace port::online {

namespace {

// Used when neither the setting nor OSTREL_ONLINE_SERVER names a service.
constexpr const char* kBuiltInServer = "https://online.corvanta.invalid";

void sleepMs(long ms) {
  timespec t{ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

std::atomic<void (*)(long)> s_checkSleep{&sleepMs};

void runCheck() {
  std::string why;
  if (!available(&why)) {
    std::fprintf(stderr, "ostrel: онлайн: недоступен — %s\n", why.c_str());
    return;
  }
  const std::string server = serverUrl();
  const Response health = request("GET", server + "/health", "", {}, 15000);
  if (health.status != 0)
    std::fprintf(stderr, "ostrel: онлайн: %s/health — %d %s\n", server.c_str(), health.status,
                 health.body.substr(0, 80).c_str());
  else
    std::fprintf(stderr, "ostrel: онлайн: %s/health — %d %s\n", server.c_str(), 0, health.error.c_str());

  const Response board = request("GET", server + "/games/clovent/leaderboards/level-1?limit=3", "", {}, 15000);
  Json j;
  const int count = parseJson(board.body, &j) ? static_cast<int>(j["entries"].items.size()) : -1;
  std::fprintf(stderr, "ostrel: онлайн: таблица level-1 — %d, записей %d\n", board.status, count);

  std::string error;
  if (!port::net::signalOpen(&error)) {
    std::fprintf(stderr, "ostrel: онлайн: сигнальный сервер — нет: %s\n", error.c_str());
    return;
  }
  port::net::signalHost(27015);
  for (int waits = 0;;) {
    port::net::SignalReceived m;
    if (port::net::signalPoll(&m)) {
      if (m.type == port::net::SignalReceived::Hosted) {
        std::fprintf(stderr, "ostrel: онлайн: сигнальный сервер — %s\n", ("комната " + m.code).c_str());
        break;
      }
      continue;
    }
    s_checkSleep.load()(10);
    if (++waits >= 500) {
      std::fprintf(stderr, "ostrel: онлайн: сигнальный сервер — %s\n", "комнату не создал за 5 с");
      break;
    }
  }
  port::net::signalClose();
}

}  // namespace

int consoleSignIn() {
  std::fputs("ostrel: вход в аккаунт в этой сборке ещё не собран\n", stderr);
  return 1;
}

int consoleSignOut() {
  std::fputs("ostrel: выход из аккаунта в этой сборке ещё не собран\n", stderr);
  return 1;
}

bool decodeImage(const std::string&, int*, int*, std::vector<uint8_t>*) {
  static bool told = false;
  if (!told) std::fputs("ostrel: разбор картинок в этой сборке ещё не собран\n", stderr);
  told = true;
  return false;
}

std::string serverUrl() {
  const char* env = std::getenv("OSTREL_ONLINE_SERVER");
  std::string url = port::platform::settings::get("online_server", env != nullptr && *env != 0 ? env : kBuiltInServer);
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

void setCheckSleep(void (*sleep)(long ms)) { s_checkSleep.store(sleep != nullptr ? sleep : &sleepMs); }

void startCheck() {
  if (std::getenv("OSTREL_ONLINE_CHECK") == nullptr) return;
  std::thread(runCheck).detach();
}

// Until sign-in exists, the account behind a token is read here.
bool fetchAccount(const std::string& server, const std::string& token, Account* account, bool* unauthorised,
                  std::string* error) {
  const Response r = request("GET", server + "/account/me", "", {"Authorization: Bearer " + token}, 15000);
  if (unauthorised != nullptr) *unauthorised = r.status == 401;
  Json j;
  if (r.status != 200 || !parseJson(r.body, &j) || j.type != Json::Object) {
    if (error != nullptr) *error = errorOf(r.status == 200 ? 0 : r.status, r.body, r.status == 200 ? "не тот ответ" : r.error);
    return false;
  }
  account->id = j["id"].str();
  account->userName = j["userName"].str();
  account->avatar = j["avatar"].str();
  return true;
}

std::string token() { return port::platform::settings::get("online_token", ""); }
std::string userName() { return port::platform::settings::get("online_user", ""); }

}  // namespace port::online

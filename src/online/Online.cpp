// The online self-check at start-up: the transport, the service's health and a leaderboard, and a
// room from the signalling service, one line each on standard error.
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
#include "online/ServerText.h"
#include "online/WebSocket.h"
#include "runtime/thread/Worker.h"
#include "platform/log/Print.h"

namespace port::online {

namespace {

void sleepMs(long ms) {
  timespec t{ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

std::atomic<void (*)(long)> s_checkSleep{&sleepMs};
constexpr long kCheckRequestMs = 15000;
std::atomic<long> s_checkRequestMs{kCheckRequestMs};

void runCheck() {
  std::string why;
  if (!available(&why)) {
    port::log::print("ostrel: онлайн: недоступен — %s\n", why.c_str());
    return;
  }
  const std::string server = serverUrl();
  const Response health = request("GET", server + "/health", "", {}, s_checkRequestMs.load());
  if (health.status != 0)
    port::log::print("ostrel: онлайн: %s/health — %d %s\n", server.c_str(), health.status,
                     printable(health.body.substr(0, 80)).c_str());
  else
    port::log::print("ostrel: онлайн: %s/health — %d %s\n", server.c_str(), 0,
                     printable(health.error).c_str());

  const Response board = request("GET", server + "/games/clovent/leaderboards/level-1?limit=3", "", {},
                                 s_checkRequestMs.load());
  Json j;
  const int count = parseJson(board.body, &j) ? static_cast<int>(j["entries"].items().size()) : -1;
  port::log::print("ostrel: онлайн: таблица level-1 — %d, записей %d\n", board.status, count);

  // A connection of its own: the game may be using its signalling connection meanwhile, and a
  // program that ends during the check leaves no static socket for exit to destroy.
  WebSocket socket;
  std::string error;
  if (!port::net::signalOpen(socket, &error)) {
    port::log::print("ostrel: онлайн: сигнальный сервер — нет: %s\n", printable(error).c_str());
    return;
  }
  port::net::signalHost(socket, 27015);
  for (int waits = 0;;) {
    port::net::SignalReceived m;
    if (port::net::signalPoll(socket, &m)) {
      if (m.type == port::net::SignalReceived::Hosted) {
        port::log::print("ostrel: онлайн: сигнальный сервер — %s\n",
                         ("комната " + printable(m.code)).c_str());
        break;
      }
      continue;
    }
    s_checkSleep.load()(10);
    if (++waits >= 500) {
      port::log::print("ostrel: онлайн: сигнальный сервер — %s\n", "комнату не создал за 5 с");
      break;
    }
  }
  port::net::signalClose(socket);
}

}  // namespace

void setCheckSleep(void (*sleep)(long ms)) { s_checkSleep.store(sleep != nullptr ? sleep : &sleepMs); }

void setCheckRequestTimeout(long ms) { s_checkRequestMs.store(ms > 0 ? ms : kCheckRequestMs); }

void startCheck() {
  if (std::getenv("OSTREL_ONLINE_CHECK") == nullptr) return;
  port::threads::startDetached("проверка сети", runCheck);
}

}  // namespace port::online

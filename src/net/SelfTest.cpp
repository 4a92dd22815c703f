// The console checks of the network path: a direct one over an address (the transport alone) and
// one through a room of the signalling service (the whole session, relay included). The connecting
// side sends numbered probes, the listening side echoes them, and the connecting side counts.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "net/Net.h"
#include "net/Session.h"
#include "net/Transport.h"
#include "runtime/core/Clock.h"
#include "platform/log/Print.h"

namespace port::net {

namespace {

constexpr int kReliable = 5;
constexpr int kUnreliable = 40;

using Clock = std::chrono::steady_clock;

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool after(Clock::time_point deadline) { return port::clock::now() >= deadline; }

std::vector<uint8_t> echoOf(uint8_t prefix, const std::vector<uint8_t>& probe) {
  std::vector<uint8_t> echo;
  echo.reserve(probe.size() + 1);
  echo.push_back(prefix);
  echo.insert(echo.end(), probe.begin(), probe.end());
  return echo;
}

// One probe: its letter and a number.
bool sendProbe(uint32_t connection, char letter, int number, bool reliable) {
  std::string text(1, letter);
  text += std::to_string(number);
  return send(connection, text.data(), text.size(), reliable);
}

struct Counts {
  int reliable = 0, unreliable = 0;
  // An echo is reliable when its second byte is the reliable probes' first.
  void count(const std::vector<uint8_t>& echo, uint8_t reliableMark) {
    if (echo.size() >= 2 && echo[1] == reliableMark)
      ++reliable;
    else
      ++unreliable;
  }
  bool done(bool settled) const { return reliable >= kReliable && (unreliable >= kUnreliable || settled); }
  bool passed(bool connected) const { return connected && reliable >= kReliable && unreliable >= 1; }
};

void summary(const Counts& c, int pingMs) {
  std::printf("сеть: надёжных вернулось %d из %d, ненадёжных — %d из %d, пинг %d мс\n", c.reliable, kReliable,
              c.unreliable, kUnreliable, pingMs);
  std::fflush(stdout);
}

// Lets the farewell go out and the last events arrive before the library stops.
void drainTransport() {
  for (int i = 0; i < 50; ++i) {
    Received r;
    while (poll(&r)) {
    }
    sleepMs(10);
  }
}

int listenDirect(const std::string& portText) {
  char* end = nullptr;
  const long port = std::strtol(portText.c_str(), &end, 10);
  std::string err;
  if (portText.empty() || *end != 0 || port < 0 || port > 65535) {
    port::log::print("сеть: порт — число от 0 до 65535: %s\n", portText.c_str());
    return 1;
  }
  if (!host(static_cast<uint16_t>(port), &err)) {
    port::log::print("сеть: %s\n", err.c_str());
    return 1;
  }
  std::printf("сеть: жду на порту %ld\n", port);
  std::fflush(stdout);
  auto deadline = port::clock::now() + std::chrono::milliseconds(30000);
  bool came = false;
  int echoed = 0;
  for (;;) {
    if (after(deadline)) {
      std::printf("сеть: никто не подключился\n");
      std::fflush(stdout);
      shutdown();
      return 1;
    }
    Received r;
    bool any = false;
    while (poll(&r)) {
      any = true;
      if (r.kind == Event::connected) {
        deadline = port::clock::now() + std::chrono::milliseconds(30000);
        std::printf("сеть: подключился %s\n", printableLine(r.text).c_str());
        std::fflush(stdout);
        came = true;
      } else if (r.kind == Event::message) {
        const std::vector<uint8_t> echo = echoOf('e', r.bytes);
        send(r.connection, echo.data(), echo.size(), !r.bytes.empty() && r.bytes[0] == 'n');
        ++echoed;
      } else {
        std::printf("сеть: пир отключился (%s), эхо — %d\n", printableLine(r.text).c_str(), echoed);
        std::fflush(stdout);
        shutdown();
        return came ? 0 : 1;
      }
    }
    if (!any) sleepMs(2);
  }
}

int connectDirect(const std::string& address) {
  std::string err;
  const uint32_t connection = connect(address, &err);
  if (connection == 0) {
    port::log::print("сеть: %s\n", err.c_str());
    return 1;
  }
  const auto deadline = port::clock::now() + std::chrono::milliseconds(10000);
  Clock::time_point settle{};
  bool up = false, sent = false, closed = false;
  Counts counts;
  while (!after(deadline) && !closed) {
    Received r;
    while (poll(&r)) {
      if (r.kind == Event::connected) {
        std::printf("сеть: подключено к %s\n", address.c_str());
        std::fflush(stdout);
        up = true;
      } else if (r.kind == Event::message) {
        counts.count(r.bytes, 'n');
      } else {
        port::log::print("сеть: соединение закрыто: %s\n", printableLine(r.text).c_str());
        closed = true;
        break;
      }
    }
    if (closed) break;
    if (up && !sent) {
      sent = true;
      for (int i = 0; i < kReliable; ++i) sendProbe(connection, 'n', i, true);
      for (int i = 0; i < kUnreliable; ++i) sendProbe(connection, 'b', i, false);
      settle = port::clock::now() + std::chrono::milliseconds(1500);
    }
    if (sent && counts.done(after(settle))) break;
    sleepMs(2);
  }
  summary(counts, ping(connection));
  disconnect(connection);
  drainTransport();
  shutdown();
  return counts.passed(up) ? 0 : 1;
}

int hostRoom() {
  if (!sessionHost()) {
    port::log::print("сеть: %s\n", sessionErrorName(sessionInfo().error));
    sessionClose();
    shutdown();
    return 1;
  }
  const auto deadline = port::clock::now() + std::chrono::milliseconds(120000);
  bool codeShown = false, connected = false;
  int echoed = 0;
  while (!after(deadline)) {
    sessionFrame();
    const SessionInfo info = sessionInfo();
    if (!codeShown && !info.code.empty()) {
      codeShown = true;
      std::printf("сеть: комната %s\n", info.code.c_str());
      std::fflush(stdout);
    }
    Received r;
    while (sessionPoll(&r)) {
      if (r.kind == Event::connected) {
        std::printf("сеть: соединение с %s (%s)\n", printableLine(info.peerName).c_str(), printableLine(r.text).c_str());
        std::fflush(stdout);
        connected = true;
      } else if (r.kind == Event::message) {
        const std::vector<uint8_t> echo = echoOf(31, r.bytes);
        sessionSend(echo.data(), echo.size(), !r.bytes.empty() && r.bytes[0] == 16);
        ++echoed;
      }
    }
    if (sessionInfo().state == 5) {
      std::printf("сеть: %s, эхо — %d\n", sessionErrorName(sessionInfo().error), echoed);
      std::fflush(stdout);
      sessionClose();
      shutdown();
      return connected ? 0 : 1;
    }
    sleepMs(2);
  }
  std::printf("сеть: никто не подключился\n");
  std::fflush(stdout);
  sessionClose();
  shutdown();
  return 1;
}

int joinRoom(const std::string& code) {
  sessionJoin(code);
  const auto deadline = port::clock::now() + std::chrono::milliseconds(40000);
  Clock::time_point settle{};
  bool connected = false, reliableSent = false, unreliableSent = false;
  Counts counts;
  while (!after(deadline)) {
    sessionFrame();
    const SessionInfo info = sessionInfo();
    if (info.state == 5) {
      port::log::print("сеть: %s\n", sessionErrorName(info.error));
      break;
    }
    Received r;
    while (sessionPoll(&r)) {
      if (r.kind == Event::connected) {
        std::printf("сеть: соединение с %s (%s)\n", printableLine(info.peerName).c_str(), printableLine(r.text).c_str());
        std::fflush(stdout);
        connected = true;
      } else if (r.kind == Event::message) {
        counts.count(r.bytes, 16);
      }
    }
    if (connected && !reliableSent) {
      reliableSent = true;
      for (int i = 0; i < kReliable; ++i) {
        std::vector<uint8_t> probe = {16, static_cast<uint8_t>('0' + i)};
        if (i == 2) probe.insert(probe.end(), 10000, 'x');
        sessionSend(probe.data(), probe.size(), true);
      }
    }
    if (reliableSent && !unreliableSent && counts.reliable > 0) {
      unreliableSent = true;
      for (int i = 0; i < kUnreliable; ++i) {
        std::vector<uint8_t> probe = {17};
        const std::string n = std::to_string(i);
        probe.insert(probe.end(), n.begin(), n.end());
        sessionSend(probe.data(), probe.size(), false);
      }
      settle = port::clock::now() + std::chrono::milliseconds(1500);
    }
    if (unreliableSent && counts.done(after(settle))) break;
    sleepMs(2);
  }
  summary(counts, sessionInfo().ping);
  sessionClose();
  drainTransport();
  shutdown();
  return counts.passed(connected) ? 0 : 1;
}

}  // namespace

int selfTest(bool listening, const std::string& argument) {
  std::string why;
  if (!available(&why)) {
    port::log::print("сеть недоступна: %s\n", why.c_str());
    return 2;
  }
  return listening ? listenDirect(argument) : connectDirect(argument);
}

int selfTestRoom(bool create, const std::string& argument) { return create ? hostRoom() : joinRoom(argument); }

}  // namespace port::net

// A 4 MiB player level sent to the guest over the service's relay: how long until the guest reports
// it ready, and how long each of the host's game frames takes while it goes out. The host's own
// way (the announce, then a part a frame while the connection has room) beside the obvious
// alternative (one part every frame, whatever waits). The host is the race driver in this process at 60 frames a second; the guest is a plain
// socket on a thread of its own that puts the parts together and answers "ready" when the last
// byte is in.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "net/LevelTransfer.h"
#include "net/Race.h"
#include "net/RaceMessages.h"
#include "net/Session.h"
#include "online/Json.h"
#include "online/WebSocket.h"
#include "platform/levels/PlayerLevels.h"
#include "platform/settings/Settings.h"
#include "support/files/Files.h"
#include "support/service/ServiceProcess.h"

namespace net = port::net;
namespace online = port::online;
namespace pl = port::platform;

namespace {

constexpr size_t kMap = pl::kMaxPeerMapBytes;
constexpr auto kFrame = std::chrono::microseconds(16667);

using Clock = std::chrono::steady_clock;

testsupport::ServiceProcess& service() {
  static testsupport::TempDir root;
  static bool env = [] {
    setenv("OSTREL_DATA", root.file("player").c_str(), 1);
    setenv("OSTREL_GNS", root.file("none.so").c_str(), 1);
    unsetenv("OSTREL_NET_RELAY");
    unsetenv("OSTREL_NET_TEST_MAP_PACE");
    unsetenv("OSTREL_NET_TEST_MAP_CORRUPT");
    return true;
  }();
  (void)env;
  static testsupport::ServiceProcess s;
  pl::settings::set("online_server", s.baseUrl());
  return s;
}

pl::SharedLevel& level() {
  static pl::SharedLevel l = [] {
    pl::SharedLevel s;
    s.name = "bench";
    s.palette = "resource_10";
    s.map.resize(kMap);
    std::mt19937 random(7);
    for (auto& b : s.map) b = static_cast<uint8_t>(random());
    s.hash = pl::levelHash(s.map);
    return s;
  }();
  return l;
}

// The guest: joins the room over the relay, puts each relayed message together, counts the bytes
// of the file parts and reports the level ready once they add up to the map.
struct Guest {
  online::WebSocket ws;
  std::atomic<bool> stop{false};
  std::thread thread;

  void signal(const std::string& data) { ws.send("{\"type\":\"signal\",\"data\":" + online::jsonString(data) + "}"); }
  void relay(const std::vector<uint8_t>& m) {
    for (size_t at = 0; at < m.size(); at += net::detail::kRelayChunk) {
      const size_t n = std::min(net::detail::kRelayChunk, m.size() - at);
      signal((at + n == m.size() ? "r:" : "R:") + online::base64Encode(m.data() + at, n));
    }
  }

  void run(const std::string& code) {
    thread = std::thread([this, code] {
      if (!ws.open("ws" + service().baseUrl().substr(4) + "/signal", {})) return;
      ws.send("{\"type\":\"join\",\"code\":" + online::jsonString(code) + ",\"port\":0}");
      signal("ver:" + std::to_string(net::kProtocolVersion));
      signal("id:relay");
      std::string text, partial, bytes;
      size_t got = 0;
      bool closed = false;
      while (!stop) {
        if (!ws.recv(&text, &closed)) {
          if (closed) return;
          std::this_thread::yield();
          continue;
        }
        online::Json j;
        if (!online::parseJson(text, &j) || j["type"].str() != "signal") continue;
        const std::string data = j["data"].str();
        if (data.rfind("R:", 0) != 0 && data.rfind("r:", 0) != 0) continue;
        if (!online::base64Decode(data.substr(2), &bytes)) continue;
        partial += bytes;
        if (data[0] != 'r') continue;
        if (partial.size() >= 6 && static_cast<uint8_t>(partial[0]) == net::msgLevelPart) {
          got += partial.size() - 6;
          if (got == kMap) {
            net::Writer w(net::msgLevelState);
            w.u32(static_cast<uint32_t>(level().hash)).u8(net::levelReady);
            w.u32(static_cast<uint32_t>(got)).u32(static_cast<uint32_t>(kMap));
            relay(w.data());
          }
        }
        partial.clear();
      }
    });
  }
  ~Guest() {
    stop = true;
    if (thread.joinable()) thread.join();
  }
};

bool connect(Guest& guest) {
  service();
  net::detail::setSharedLevelSource([](pl::SharedLevel* out) {
    *out = level();
    return true;
  });
  if (!net::sessionHost()) return false;
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (net::sessionInfo().code.empty() && Clock::now() < deadline) net::raceFrame(16);
  if (net::sessionInfo().code.empty()) return false;
  guest.run(net::sessionInfo().code);
  while (!net::raceOpponent() && net::sessionInfo().state != 5 && Clock::now() < deadline) net::raceFrame(16);
  return net::raceOpponent();
}

// Arg 0: the host's way, the announce and its parts as the connection takes them; 1: one 200 KiB
// part every frame.
void BM_SendLevel4MiB(benchmark::State& state) {
  const bool spread = state.range(0) != 0;
  for (auto _ : state) {
    net::levelTransferDisconnected();  // no report of the last run stays behind
    Guest guest;
    if (!connect(guest)) {
      state.SkipWithError("no session");
      return;
    }
    const std::vector<uint8_t>& map = level().map;
    std::vector<double> frames;
    size_t sent = 0;
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::seconds(120);
    auto next = start;
    while (net::guestMap().state != net::levelReady && Clock::now() < deadline) {
      std::this_thread::sleep_until(next);
      next += kFrame;
      const auto t0 = Clock::now();
      if (!spread && frames.empty()) {
        net::announceSharedLevel(true);
      } else if (spread && sent < map.size()) {
        const size_t n = std::min(net::kLevelPartBytes, map.size() - sent);
        net::Writer w(net::msgLevelPart);
        w.u32(static_cast<uint32_t>(sent)).bytes(map.data() + sent, n);
        if (net::sendRace(w, true)) sent += n;
      }
      net::raceFrame(16);
      frames.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (net::guestMap().state != net::levelReady) state.SkipWithError("the guest did not get the level");
    std::sort(frames.begin(), frames.end());
    state.counters["transfer_ms"] = seconds * 1000.0;
    state.counters["frames"] = static_cast<double>(frames.size());
    state.counters["longest_frame_ms"] = frames.empty() ? 0 : frames.back();
    state.counters["second_longest_ms"] = frames.size() < 2 ? 0 : frames[frames.size() - 2];
    state.counters["median_frame_ms"] = frames.empty() ? 0 : frames[frames.size() / 2];
    state.counters["MiB_per_s"] = seconds > 0 ? 4.0 / seconds : 0;
    net::sessionClose();
    for (int i = 0; i < 3; ++i) net::raceFrame(16);
    while (net::detail::sessionOpening()) std::this_thread::yield();
  }
}
BENCHMARK(BM_SendLevel4MiB)->Arg(0)->Arg(1)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

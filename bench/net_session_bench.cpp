// The session's relay through the local service while an 8 MiB look goes across in messages of
// 256 KiB: the longest and the 99th-percentile frame (sessionSend and sessionFrame) and the
// throughput, sending one message a frame beside sending the whole look in one frame, and
// receiving it. The other player is a plain socket on a thread of its own.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "net/Session.h"
#include "online/Json.h"
#include "online/WebSocket.h"
#include "orvo/Account.h"
#include "platform/settings/Settings.h"
#include "support/netpeer/RelayOnly.h"
#include "support/service/ServiceProcess.h"

namespace net = port::net;
namespace online = port::online;

namespace {

constexpr size_t kLook = 8u << 20;
constexpr size_t kPart = 256u << 10;

using Clock = std::chrono::steady_clock;

testsupport::ServiceProcess& service() {
  testsupport::relayOnlyProcess();
  static testsupport::ServiceProcess s;
  port::platform::settings::set("online_server", s.baseUrl());
  return s;
}

// The other player: joins the room, says it needs the relay, then counts what arrives and sends
// what it is told to.
struct Peer {
  online::WebSocket ws;
  std::atomic<size_t> received{0};
  std::atomic<int> messages{0};
  std::atomic<bool> stop{false}, ready{false}, sendLook{false};
  std::thread thread;

  void signal(const std::string& data) { ws.send("{\"type\":\"signal\",\"data\":" + online::jsonString(data) + "}"); }

  void run(const std::string& code) {
    thread = std::thread([this, code] {
      if (!ws.open("ws" + service().baseUrl().substr(4) + "/signal", {})) return;
      ws.send("{\"type\":\"join\",\"code\":" + online::jsonString(code) + ",\"port\":0}");
      signal("ver:" + std::to_string(net::kProtocolVersion));
      signal("id:relay");
      ready = true;
      std::string text;
      bool closed = false;
      while (!stop) {
        if (sendLook.exchange(false)) {
          const std::string part(kPart, '\x07');
          for (size_t sent = 0; sent < kLook; sent += kPart)
            for (size_t at = 0; at < part.size(); at += 3000) {
              const size_t n = std::min<size_t>(3000, part.size() - at);
              signal((at + n == part.size() ? "r:" : "R:") + online::base64Encode(part.data() + at, n));
            }
        }
        if (!ws.recv(&text, &closed)) {
          if (closed) return;
          std::this_thread::yield();
          continue;
        }
        online::Json j;
        if (!online::parseJson(text, &j) || j["type"].str() != "signal") continue;
        const std::string data = j["data"].str();
        if (data.rfind("R:", 0) != 0 && data.rfind("r:", 0) != 0) continue;
        received += (data.size() - 2) / 4 * 3;
        if (data[0] == 'r') ++messages;
      }
    });
  }
  ~Peer() {
    stop = true;
    if (thread.joinable()) thread.join();
  }
};

bool connect(Peer& peer) {
  service();
  if (!net::sessionHost()) return false;
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (net::sessionInfo().code.empty() && Clock::now() < deadline) net::sessionFrame();
  if (net::sessionInfo().code.empty()) return false;
  peer.run(net::sessionInfo().code);
  while (net::sessionInfo().state != 4 && net::sessionInfo().state != 5 && Clock::now() < deadline) net::sessionFrame();
  return net::sessionInfo().state == 4;
}

void report(benchmark::State& state, std::vector<double>& frames, double seconds) {
  std::sort(frames.begin(), frames.end());
  state.counters["frames"] = static_cast<double>(frames.size());
  state.counters["longest_ms"] = frames.empty() ? 0 : frames.back();
  state.counters["p99_ms"] = frames.empty() ? 0 : frames[std::min(frames.size() - 1, frames.size() * 99 / 100)];
  state.counters["MiB_per_s"] = seconds > 0 ? 8.0 / seconds : 0;
}

// Sending: one message a frame (spread) or every message in the first frame (burst).
void BM_RelaySendLook(benchmark::State& state) {
  const bool burst = state.range(0) != 0;
  for (auto _ : state) {
    Peer peer;
    if (!connect(peer)) {
      state.SkipWithError("no session");
      return;
    }
    const std::string part(kPart, '\x06');
    std::vector<double> frames;
    size_t sent = 0;
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::seconds(120);
    while (peer.messages.load() < static_cast<int>(kLook / kPart) && Clock::now() < deadline) {
      const auto t0 = Clock::now();
      do {
        if (sent < kLook && net::sessionSend(part.data(), part.size(), true)) sent += kPart;
      } while (burst && sent < kLook);
      net::sessionFrame();
      frames.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    report(state, frames, std::chrono::duration<double>(Clock::now() - start).count());
    net::sessionClose();
  }
}
BENCHMARK(BM_RelaySendLook)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Receiving the look the other player sends: what each frame's putting together costs.
void BM_RelayReceiveLook(benchmark::State& state) {
  for (auto _ : state) {
    Peer peer;
    if (!connect(peer)) {
      state.SkipWithError("no session");
      return;
    }
    net::Received r;
    while (net::sessionPoll(&r)) {
    }
    peer.sendLook = true;
    std::vector<double> frames;
    size_t got = 0;
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::seconds(120);
    while (got < kLook && Clock::now() < deadline) {
      const auto t0 = Clock::now();
      net::sessionFrame();
      frames.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      while (net::sessionPoll(&r))
        if (r.kind == net::Event::message) got += r.bytes.size();
    }
    report(state, frames, std::chrono::duration<double>(Clock::now() - start).count());
    net::sessionClose();
  }
}
BENCHMARK(BM_RelayReceiveLook)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

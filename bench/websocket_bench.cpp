// The WebSocket client: what a recv costs on a socket with nothing waiting (the signalling polls it
// every frame), and the round trip of a 1 KB message relayed by the local service between two
// sockets of one room, beside the same round trip of a 16-byte message.
#include <benchmark/benchmark.h>

#include <string>

#include "online/Json.h"
#include "online/WebSocket.h"
#include "support/service/ServiceProcess.h"

namespace online = port::online;

namespace {

testsupport::ServiceProcess& service() {
  static testsupport::ServiceProcess s;
  return s;
}

std::string url() { return "ws" + service().baseUrl().substr(4) + "/signal"; }

bool waitMessage(online::WebSocket& ws, std::string* out) {
  bool closed = false;
  for (long spins = 0; spins < 50000000; ++spins) {
    if (ws.recv(out, &closed)) return true;
    if (closed) return false;
  }
  return false;
}

// Host and guest in one room.
bool pair(online::WebSocket& host, online::WebSocket& guest) {
  std::string text;
  online::Json j;
  if (!host.open(url(), {}) || !host.send(R"({"type":"host","port":0})") || !waitMessage(host, &text) ||
      !online::parseJson(text, &j))
    return false;
  const std::string code = j["code"].str();
  if (!guest.open(url(), {}) ||
      !guest.send("{\"type\":\"join\",\"code\":" + online::jsonString(code) + ",\"port\":0}") ||
      !waitMessage(guest, &text) || !waitMessage(host, &text))
    return false;
  return true;
}

void BM_RecvNothingWaiting(benchmark::State& state) {
  online::WebSocket ws;
  if (!ws.open(url(), {})) {
    state.SkipWithError("no connection");
    return;
  }
  std::string out;
  bool closed = false;
  for (auto _ : state) benchmark::DoNotOptimize(ws.recv(&out, &closed));
}
BENCHMARK(BM_RecvNothingWaiting);

void BM_RelayRoundTrip(benchmark::State& state) {
  online::WebSocket host, guest;
  if (!pair(host, guest)) {
    state.SkipWithError("no room");
    return;
  }
  const std::string message =
      "{\"type\":\"signal\",\"data\":" + online::jsonString(std::string(static_cast<size_t>(state.range(0)), 'x')) + "}";
  std::string text;
  for (auto _ : state) {
    if (!host.send(message) || !waitMessage(guest, &text) || !guest.send(message) || !waitMessage(host, &text)) {
      state.SkipWithError("lost");
      return;
    }
  }
}
BENCHMARK(BM_RelayRoundTrip)->Arg(16)->Arg(1024)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

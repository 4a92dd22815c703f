// Messages through the transport's poll over the loopback stand-in library: batched (up to 32
// library messages per call, events moved out) against taking one library message per call and
// copying it into an event. Counts the allocations made while receiving, per message. Each runs
// with the stand-in's send pacing (Arg 1: the connection's rate of 16 MiB/s, which then bounds the
// figure) and without it (Arg 0: as fast as the loopback takes it, so the figure is the poll's).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <string>

#include "net/GnsAbi.h"
#include "net/Transport.h"
#include "support/files/Files.h"
#include "support/gnsloop/LoopGns.h"

namespace {

std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};

}  // namespace

__attribute__((noinline)) void* operator new(std::size_t size) {
  if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

namespace net = port::net;
namespace gns = port::net::gns;

constexpr int kBurst = 256;
constexpr size_t kMessageBytes = 64;

struct Pair {
  uint32_t out = 0, in = 0;
};

uint16_t freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// The port this process hosts on, opened once.
uint16_t hostPort() {
  static testsupport::TempDir dir;
  static const uint16_t port = [] {
    ::setenv("OSTREL_GNS", testsupport::gnsloop::kLibrary, 1);
    ::setenv("OSTREL_DATA", dir.path().c_str(), 1);
    for (int i = 0; i < 20; ++i)
      if (const uint16_t p = freePort(); net::host(p)) return p;
    return uint16_t{0};
  }();
  return port;
}

// A new connection of this process to itself; each benchmark has its own, so that moving one out
// of the transport's poll group leaves the other's messages where its poll finds them.
Pair connectPair() {
  Pair made;
  const uint16_t port = hostPort();
  if (port == 0) return made;
  made.out = net::connect("127.0.0.1:" + std::to_string(port));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int connected = 0;
  while (connected < 2 && std::chrono::steady_clock::now() < until) {
    net::Received r;
    while (net::poll(&r))
      if (r.kind == net::Event::connected && (r.connection == made.out || made.in == 0)) {
        ++connected;
        if (r.connection != made.out) made.in = r.connection;
      }
  }
  return made;
}

// A burst that has not arrived by then is lost: the benchmark fails instead of polling for ever.
constexpr auto kBurstLimit = std::chrono::seconds(10);

// The stand-in's pacing of sends, on or off.
void setPacing(bool on) {
  void* lib = dlopen(testsupport::gnsloop::kLibrary, RTLD_NOW | RTLD_NOLOAD);
  if (auto set = lib ? reinterpret_cast<void (*)(int)>(dlsym(lib, "LoopGns_SetPacing")) : nullptr) set(on ? 1 : 0);
  if (lib) dlclose(lib);
}

void sendBurst(uint32_t connection) {
  const std::string payload(kMessageBytes, 'm');
  for (int i = 0; i < kBurst; ++i) net::send(connection, payload.data(), payload.size(), true);
}

void BM_PollBatched(benchmark::State& state) {
  static const Pair p = connectPair();
  if (p.in == 0) return state.SkipWithError("no connection");
  setPacing(state.range(0) != 0);
  long messages = 0;
  g_allocations = 0;
  for (auto _ : state) {
    sendBurst(p.out);
    g_counting = true;
    int got = 0;
    net::Received r;
    const auto until = std::chrono::steady_clock::now() + kBurstLimit;
    while (got < kBurst) {
      if (net::poll(&r)) {
        if (r.kind == net::Event::message && r.connection == p.in) {
          benchmark::DoNotOptimize(r.bytes.data());
          ++got;
        }
      } else if (std::chrono::steady_clock::now() > until) {
        break;
      }
    }
    g_counting = false;
    if (got < kBurst) return state.SkipWithError("a burst did not arrive");
    messages += got;
  }
  state.SetItemsProcessed(messages);
  state.counters["allocs_per_msg"] = static_cast<double>(g_allocations) / static_cast<double>(messages);
}
BENCHMARK(BM_PollBatched)->ArgName("paced")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// The same messages taken one library message per call, each copied into an event, on a
// connection of its own that it moves out of the transport's poll group.
void BM_PollOneMessagePerCall(benchmark::State& state) {
  static const Pair p = connectPair();
  if (p.in == 0) return state.SkipWithError("no connection");
  void* lib = dlopen(testsupport::gnsloop::kLibrary, RTLD_NOW | RTLD_NOLOAD);
  auto sockets = reinterpret_cast<gns::SocketsAccessorFn>(dlsym(lib, "SteamNetworkingSockets_LibV12"))();
  auto createGroup = reinterpret_cast<gns::CreatePollGroupFn>(dlsym(lib, "SteamAPI_ISteamNetworkingSockets_CreatePollGroup"));
  auto setGroup = reinterpret_cast<gns::SetPollGroupFn>(dlsym(lib, "SteamAPI_ISteamNetworkingSockets_SetConnectionPollGroup"));
  auto receive =
      reinterpret_cast<gns::ReceiveOnPollGroupFn>(dlsym(lib, "SteamAPI_ISteamNetworkingSockets_ReceiveMessagesOnPollGroup"));
  auto release = reinterpret_cast<gns::ReleaseMessageFn>(dlsym(lib, "SteamAPI_SteamNetworkingMessage_t_Release"));
  // The receiving end moves to a group of its own, read here directly.
  static const gns::PollGroup group = [&] {
    const gns::PollGroup made = createGroup(sockets);
    setGroup(sockets, p.in, made);
    return made;
  }();
  setPacing(state.range(0) != 0);
  long messages = 0;
  g_allocations = 0;
  for (auto _ : state) {
    sendBurst(p.out);
    g_counting = true;
    int got = 0;
    const auto until = std::chrono::steady_clock::now() + kBurstLimit;
    while (got < kBurst) {
      gns::Message* m = nullptr;
      if (receive(sockets, group, &m, 1) != 1) {
        if (std::chrono::steady_clock::now() > until) break;
        continue;
      }
      net::Received r;
      r.kind = net::Event::message;
      r.connection = m->connection;
      const auto* b = static_cast<const uint8_t*>(m->data);
      r.bytes.assign(b, b + m->size);
      release(m);
      benchmark::DoNotOptimize(r.bytes.data());
      ++got;
    }
    g_counting = false;
    if (got < kBurst) return state.SkipWithError("a burst did not arrive");
    messages += got;
  }
  state.SetItemsProcessed(messages);
  state.counters["allocs_per_msg"] = static_cast<double>(g_allocations) / static_cast<double>(messages);
}
BENCHMARK(BM_PollOneMessagePerCall)->ArgName("paced")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace

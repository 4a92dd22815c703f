// The session's handling of the other player's signal data (the relay's chunks, pings, version and
// identity) on arbitrary lines, one signal a line, over a relay that is up: whatever comes, game
// messages and the lobby stream stay apart and within their limits.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "net/Session.h"

namespace net = port::net;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static char dir[] = "/tmp/net-session-fuzz-XXXXXX";
  if (::mkdtemp(dir)) ::setenv("OSTREL_DATA", dir, 1);
  ::setenv("OSTREL_GNS", "/nonexistent/libGameNetworkingSockets.so", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  net::sessionClose();
  net::detail::sessionSignal("ver:4");
  net::detail::sessionSignal("id:relay");
  const std::string text(reinterpret_cast<char const*>(data), size);
  for (size_t at = 0; at <= text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    net::detail::sessionSignal(text.substr(at, end - at));
    at = end + 1;
  }
  net::Received r;
  size_t events = 0;
  while (net::sessionPoll(&r)) {
    ++events;
    if (r.kind == net::Event::message && !r.bytes.empty() && r.bytes[0] >= 32) std::abort();
    if (r.bytes.size() > net::detail::kRelayMessageLimit) std::abort();
  }
  size_t lobby = 0;
  std::vector<uint8_t> m;
  while (net::sessionTakeLobby(&m)) {
    ++lobby;
    if (m.empty() || m[0] < 32) std::abort();
  }
  if (lobby > net::detail::kLobbyLimit) std::abort();
  const int state = net::sessionInfo().state;
  if (state != 4 && state != 5) std::abort();
  return 0;
}

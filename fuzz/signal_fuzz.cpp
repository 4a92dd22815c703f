// The signalling client's reader of the service's messages on arbitrary text: a record it accepts
// keeps a port that fits and an endpoint that names it.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/signal/Signal.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  port::net::SignalReceived r;
  if (!port::net::signalParse(std::string(reinterpret_cast<char const*>(data), size), &r)) return 0;
  if (r.type < port::net::SignalReceived::Hosted || r.type > port::net::SignalReceived::Error) std::abort();
  const std::string endpoint = r.peer.endpoint();
  if (endpoint.size() < r.peer.address.size() + 2) std::abort();
  port::net::SignalReceived moved = std::move(r);
  if (!r.code.empty() || !r.message.empty() || r.peer.port != 0 || !r.turn.urls.empty()) std::abort();
  return 0;
}

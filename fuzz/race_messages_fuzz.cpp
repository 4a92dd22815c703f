// The race messages' reader on arbitrary peer bytes: every message type goes through the dispatch,
// and hello and host browsing are read against a level table of 10, whose levels they keep.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "net/RaceMessages.h"

namespace net = port::net;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static char dir[] = "/tmp/race-messages-fuzz-XXXXXX";
  if (::mkdtemp(dir)) ::setenv("OSTREL_DATA", dir, 1);
  ::setenv("OSTREL_GNS", "/nonexistent/libGameNetworkingSockets.so", 1);
  net::setRaceHandler(net::msgHello, [](net::Reader& r) {
    net::Hello h;
    if (net::readHello(r, 10, &h) && (h.level < -1 || h.level >= 10)) std::abort();
  });
  net::setRaceHandler(net::msgHostBrowsing, [](net::Reader& r) {
    net::HostBrowsing b;
    if (net::readBrowsing(r, 10, &b) && (b.level < -1 || b.level >= 10 || b.itemName.size() > 65535)) std::abort();
  });
  for (uint8_t t : {net::msgLookAnnounce, net::msgLevelAnnounce}) {
    net::setRaceHandler(t, [](net::Reader& r) {
      while (r.ok()) {
        const size_t before = r.remaining();
        r.str();
        r.u64();
        r.f32();
        if (r.ok() && r.remaining() >= before) std::abort();
      }
      if (!r.rest().empty()) std::abort();
    });
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  net::Received m;
  m.kind = net::Event::message;
  m.bytes.assign(data, data + size);
  net::receive(m, false);
  net::receive(m, true);
  return 0;
}

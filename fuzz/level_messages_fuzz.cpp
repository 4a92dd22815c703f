// The shared player level's peer messages on arbitrary bytes: an input is a run of messages, each
// a 16-bit little-endian length and its bytes, taken in turn as the guest takes them (announce and
// file parts) and as the host does (file request and the guest's state). Whatever the guest ends up
// holding as ready must be a stored level of the announced hash. Without the HTTP library an
// announced online id falls back to the file at once and nothing leaves this machine.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "apple/files/Files.h"
#include "net/LevelTransfer.h"
#include "net/OutgoingParts.h"
#include "net/RaceMessages.h"
#include "online/Curl.h"
#include "platform/levels/LevelFile.h"
#include "platform/levels/PlayerLevels.h"

namespace net = port::net;
namespace pl = port::platform;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static char dir[] = "/tmp/level-messages-fuzz-XXXXXX";
  if (::mkdtemp(dir)) ::setenv("OSTREL_DATA", dir, 1);
  ::setenv("OSTREL_GNS", "/nonexistent/libGameNetworkingSockets.so", 1);
  ::unsetenv("OSTREL_NET_TEST_MAP_PACE");
  ::unsetenv("OSTREL_NET_TEST_MAP_CORRUPT");
  port::online::curl::loadFrom({"/nonexistent/libcurl.so.4"});
  net::installLevelHandlers();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  net::levelTransferDisconnected();
  size_t at = 0;
  int64_t now = 0;
  while (at + 2 <= size) {
    const size_t n = std::min<size_t>(data[at] | (data[at + 1] << 8), size - at - 2);
    at += 2;
    net::Received m;
    m.kind = net::Event::message;
    m.bytes.assign(data + at, data + at + n);
    at += n;
    net::receive(m, false);
    net::receive(m, true);
    net::partsFrame(now += 16);
    net::levelTransferFrame();
    const std::string folder = net::sharedLevelFolder();
    if (!folder.empty()) {
      std::vector<uint8_t> map;
      if (!port::files::read(pl::levelFile(folder, "level.bin"), map) || pl::levelHash(map) != net::announcedLevelHash())
        std::abort();
    }
  }
  return 0;
}

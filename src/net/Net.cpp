// Rooms, the race and the self-tests are not part of this build yet: no race runs, the room's
// relay carries nothing and the self-tests say so.
#include "net/Net.h"

#include <cstdio>

namespace port::net {

bool raceNoPause() { return false; }

int selfTest(bool host, const std::string&) {
  std::fprintf(stderr, "ostrel: сеть: проверка %s в этой сборке ещё не собрана\n",
               host ? "--net-host" : "--net-connect");
  return 1;
}

int selfTestRoom(bool create, const std::string&) {
  std::fprintf(stderr, "ostrel: сеть: проверка %s в этой сборке ещё не собрана\n",
               create ? "--net-room" : "--net-join");
  return 1;
}

void sessionClose() {}

bool relaySend(const void*, size_t) { return false; }
int relayPing() { return -1; }

}  // namespace port::net

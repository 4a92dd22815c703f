// Multiplayer is not part of this build yet: no race runs and the self-tests say so.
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
void shutdown() {}

}  // namespace port::net

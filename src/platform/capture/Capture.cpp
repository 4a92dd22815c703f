// Run recording and replay are not part of this build yet: a request for them is reported and
// the run goes on without.
#include "platform/capture/Capture.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

namespace port::platform::capture {

void start() {
  for (const char* name : {"OSTREL_RECORD", "OSTREL_REPLAY"}) {
    if (std::getenv(name))
      std::fprintf(stderr, "ostrel: запись и повтор забегов в этой сборке недоступны — %s не действует\n",
                   name);
  }
}

void finish() {}
bool active() { return false; }
bool replaying() { return false; }
void postPointer(int, int, int, int, int, int, bool) {}

}  // namespace port::platform::capture

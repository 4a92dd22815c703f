#pragma once
// A test process whose sessions can only use the relay: a player folder of its own and a network
// library that is not there. Once per process; later calls change nothing.
#include <cstdlib>

#include "support/files/Files.h"

namespace testsupport {

inline void relayOnlyProcess() {
  static TempDir root;
  static bool done = [] {
    setenv("OSTREL_DATA", root.file("player").c_str(), 1);
    setenv("OSTREL_GNS", root.file("no-such-library.so").c_str(), 1);
    unsetenv("OSTREL_NET_RELAY");
    return true;
  }();
  (void)done;
}

}  // namespace testsupport

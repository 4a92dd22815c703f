// The race is not part of this build yet: nothing forbids pausing.
#include "net/Net.h"

namespace port::net {

bool raceNoPause() { return false; }

}  // namespace port::net

#include "platform/capture/Capture.h"

namespace port::platform::capture {

bool active() { return false; }
bool replaying() { return false; }
void postPointer(int, int, int, int, int, int, bool) {}

}  // namespace port::platform::capture

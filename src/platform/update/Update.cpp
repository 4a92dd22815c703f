// Self-update is not part of this build yet: no release is ever looked for.
#include "platform/update/Update.h"

namespace port::platform::update {

void setup(int, char**, const char*) {}

}  // namespace port::platform::update

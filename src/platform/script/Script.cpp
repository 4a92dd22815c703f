#include "platform/script/Script.h"

namespace port::platform {

void loadScript() {}
void runScriptSteps(uint32_t) {}
void releaseScriptButtons(uint32_t) {}

}  // namespace port::platform

#include "platform/input/Input.h"

namespace port::platform {

bool inputEvent(const SDL_Event&) { return false; }
void inputUpdate() {}
int inputPollMs() { return 33; }
void inputReset() {}

}  // namespace port::platform

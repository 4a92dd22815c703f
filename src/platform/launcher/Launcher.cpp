// The launcher window is not part of this build yet: asking for it is reported and ends the run
// as a closed launcher would.
#include "platform/launcher/Launcher.h"

#include <cstdio>

namespace port::platform {

bool runWindow(std::string&) {
  std::fputs("ostrel: окно лаунчера в этой сборке ещё не собрано; для игры: --no-launcher\n", stderr);
  return false;
}

// Cloud sync is not built either, so there is nothing to wait for.
void syncOnExit() {}

int hdTexturesInTerminal(const std::string&) {
  std::fputs("ostrel: HD-текстуры в этой сборке ещё не делаются\n", stderr);
  return 1;
}

}  // namespace port::platform

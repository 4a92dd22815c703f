// The launcher window is not part of this build yet: asking for it is reported and ends the run
// as a closed launcher would. The exit sync runs without its progress window.
#include "platform/launcher/Launcher.h"

#include <cstdio>

#include "online/Cloud.h"
#include "platform/launcher/Language.h"

namespace port::platform {

bool runWindow(std::string&) {
  std::fputs("ostrel: окно лаунчера в этой сборке ещё не собрано; для игры: --no-launcher\n", stderr);
  return false;
}

int hdTexturesInTerminal(const std::string&) {
  std::fputs("ostrel: HD-текстуры в этой сборке ещё не делаются\n", stderr);
  return 1;
}

}  // namespace port::platform

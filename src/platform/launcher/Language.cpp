#include "platform/launcher/Language.h"

#include <cstdlib>
#include <initializer_list>
#include <cstring>

namespace port::platform {

std::atomic<bool> s_russian{false};

bool russianSystem() {
  for (const char* name : {"OSTREL_LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(name);
    if (v && *v) return std::strncmp(v, "ru", 2) == 0;
  }
  return false;
}

bool launcherRussian() { return russianSystem(); }

}  // namespace port::platform

#include "platform/launch/Screen.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace port::platform {

namespace {
bool setNonEmpty(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}
}  // namespace

bool screenAvailable() {
  if (const char* driver = std::getenv("SDL_VIDEODRIVER")) {
    if (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) return false;
  }
  if (setNonEmpty("DISPLAY") || setNonEmpty("WAYLAND_DISPLAY")) return true;
  if (setNonEmpty("XDG_RUNTIME_DIR")) {
    const std::string base = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/wayland-";
    struct stat st;
    for (char digit = '0'; digit <= '7'; ++digit) {
      if (::lstat((base + digit).c_str(), &st) == 0) return true;
    }
  }
  return false;
}

bool headlessRun() { return !screenAvailable(); }

bool launcherScreen() {
  // These drive the launcher without a person at the keyboard, so they need its window anyway.
  static const char* const kAutomation[] = {
      "OSTREL_LAUNCHER_SHOT",     "OSTREL_LAUNCHER_TAB",    "OSTREL_LAUNCHER_KEYS",  "OSTREL_LAUNCHER_SCROLL",
      "OSTREL_LAUNCHER_ABOUT",    "OSTREL_LAUNCHER_SIGNIN", "OSTREL_LAUNCHER_CLOUD", "OSTREL_LAUNCHER_BROWSE",
      "OSTREL_LAUNCHER_DOWNLOAD", "OSTREL_LAUNCHER_LEVEL",  "OSTREL_HEROINE_OPEN"};
  for (const char* name : kAutomation) {
    if (std::getenv(name)) return true;
  }
  return screenAvailable();
}

}  // namespace port::platform

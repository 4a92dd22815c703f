#include "platform/launcher/Language.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "platform/settings/Settings.h"

namespace port::platform {

std::atomic<bool> s_russian{false};

bool russianSystem() { return launcherRussian(); }

}  // namespace port::platform

extern "C" const char* ostrel_language(void) {
  static std::string buffer;
  buffer = port::platform::settings::get("language", "auto");
  return buffer.empty() || buffer == "auto" ? nullptr : buffer.c_str();
}

#include "platform/launcher/Language.h"

#include <cstdio>
#include <string>

#include "platform/settings/Settings.h"
#include "platform/log/Print.h"

namespace port::platform {

std::atomic<bool> s_russian{false};

bool russianSystem() { return launcherRussian(); }

}  // namespace port::platform

extern "C" const char* ostrel_language(void) {
  static std::string buffer;
  buffer = port::platform::settings::get("language", "auto");
  return buffer.empty() || buffer == "auto" ? nullptr : buffer.c_str();
}

extern "C" void ostrel_language_changed(CFStringRef locale) {
  namespace settings = port::platform::settings;
  const std::string code = port::cf::utf8(locale);
  const std::string stored = settings::get("language", "auto");
  if (code.empty() || stored.empty() || stored == "auto" || stored == code) return;
  settings::set("language", code);
  if (!settings::save()) port::log::print("ostrel: не записать %s\n", settings::path().c_str());
  port::log::print("ostrel: язык игры: %s\n", code.c_str());
}

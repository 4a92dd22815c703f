#include "audio/AudioSettings.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/settings/Settings.h"

namespace port::audio {

namespace {

int readPercent(char const* key) {
  std::string v = platform::settings::get(key, "100");
  if (v.empty()) return 100;
  errno = 0;
  char* end = nullptr;
  long n = std::strtol(v.c_str(), &end, 10);
  if (end == v.c_str()) return 0;
  // Out-of-range text still clamps the right way: strtol answers LONG_MIN or LONG_MAX.
  return static_cast<int>(std::clamp(n, 0L, 100L));
}

void writePercent(char const* key, int percent) {
  platform::settings::set(key, std::to_string(std::clamp(percent, 0, 100)));
  platform::settings::save();
}

}  // namespace

int volumeSetting() { return readPercent("volume"); }
void setVolumeSetting(int percent) { writePercent("volume", percent); }

std::string hrtfSetting() { return platform::settings::get("hrtf", "auto"); }
void setHrtfSetting(std::string const& value) {
  platform::settings::set("hrtf", value);
  platform::settings::save();
}

}  // namespace port::audio

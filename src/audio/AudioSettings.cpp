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

void write(char const* key, std::string const& value) {
  platform::settings::set(key, value);
  platform::settings::save();
}

}  // namespace

int volumeSetting() { return readPercent("volume"); }
void setVolumeSetting(int percent) { writePercent("volume", percent); }

std::string hrtfSetting() { return platform::settings::get("hrtf", "auto"); }
void setHrtfSetting(std::string const& value) { write("hrtf", value); }

bool musicSetting() { return platform::settings::get("music", "off") == "on"; }
void setMusicSetting(bool on) { write("music", on ? "on" : "off"); }

std::string musicFolderSetting() { return platform::settings::get("music_folder", ""); }
void setMusicFolderSetting(std::string const& folder) { write("music_folder", folder); }

bool musicShuffleSetting() { return platform::settings::get("music_shuffle", "on") != "off"; }
void setMusicShuffleSetting(bool on) { write("music_shuffle", on ? "on" : "off"); }

int musicVolumeSetting() { return readPercent("music_volume"); }
void setMusicVolumeSetting(int percent) { writePercent("music_volume", percent); }

bool backgroundPauseSetting() { return platform::settings::get("background_audio", "pause") != "play"; }
void setBackgroundPauseSetting(bool pause) { write("background_audio", pause ? "pause" : "play"); }

}  // namespace port::audio

#pragma once
// The audio settings that every OpenAL context follows. Each accessor reads or writes the
// settings store on every call; setters save the store.

#include <string>

namespace port::audio {

// "volume": master volume in percent, 0..100 (an empty value reads 100, text that is no number 0).
int volumeSetting();
void setVolumeSetting(int percent);

// "hrtf": "auto" (the default), "on" or "off".
std::string hrtfSetting();
void setHrtfSetting(std::string const& value);

}  // namespace port::audio

#pragma once
// The audio settings: the master volume and HRTF that every OpenAL context follows, and the
// player's own music. Each accessor reads or writes the settings store on every call; setters
// save the store. A change of the music settings takes effect at the next start.

#include <string>

namespace port::audio {

// "volume": master volume in percent, 0..100 (an empty value reads 100, text that is no number 0).
int volumeSetting();
void setVolumeSetting(int percent);

// "hrtf": "auto" (the default), "on" or "off".
std::string hrtfSetting();
void setHrtfSetting(std::string const& value);

// "music": the player's own music; only exactly "on" is on (default "off").
bool musicSetting();
void setMusicSetting(bool on);

// "music_folder": where the own music is (default empty).
std::string musicFolderSetting();
void setMusicFolderSetting(std::string const& folder);

// "music_shuffle": only exactly "off" is off (default "on").
bool musicShuffleSetting();
void setMusicShuffleSetting(bool on);

// "music_volume": gain of the own music in percent, read and written like "volume".
int musicVolumeSetting();
void setMusicVolumeSetting(int percent);

// "background_audio": true (pause in the background) unless the value is exactly "play".
bool backgroundPauseSetting();
void setBackgroundPauseSetting(bool pause);

}  // namespace port::audio

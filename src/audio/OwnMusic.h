#pragma once
// The player's own music: audio files of a folder, played in a loop, in order or shuffled, on a
// thread of its own with its own OpenAL device. port::audio::ownMusicPlaying() (runtime) starts
// it on its first call.

#include <string>
#include <vector>

class MediaPicker;

namespace port::audio {

// The playable files under folder (full paths, byte-wise sorted): names not starting with ".",
// with a known audio extension in any case, at most 8 folders deep; scanning stops entering
// folders once 10,000 paths are listed.
std::vector<std::string> musicTracks(std::string const& folder);

bool musicSupported();

// Starts the own music once per run when the "music" setting is on and the folder holds tracks.
// Registered as the runtime's starter by the OpenAL layer.
void startOwnMusic();

}  // namespace port::audio

// The game's music picker on the desktop: there is no picker, only the record of its manager.
class MediaPickerImpl {
 public:
  static MediaPickerImpl* alloc();
  MediaPickerImpl* initWithManager(MediaPicker* manager);
  // The manager recorded for picker, or null.
  static MediaPicker* managerOf(MediaPickerImpl const* picker);
};

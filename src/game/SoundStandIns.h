#pragma once
// The least of the game's sound classes that the engine calls, until the sound manager, event
// pools and sequencer of the audio layer are wired in. They keep what was asked of them and play
// nothing.
#include <vector>

class SoundManager {
 public:
  void loadData() { ++loadDataCalls; }
  void loadEvent(int eventId) { loadedEvents.push_back(eventId); }
  void playEvent(int eventId, float volume) {
    (void)volume;
    playedEvents.push_back(eventId);
  }
  void setGroupPitch(int group, float pitch) {
    if (group == 6) groupPitch6 = pitch;
  }
  void setVolumeMusic(float v) { volumeMusic = v; }
  void setVolumeSFX(float v) { volumeSFX = v; }

  int loadDataCalls = 0;
  std::vector<int> loadedEvents;
  std::vector<int> playedEvents;
  float groupPitch6 = 1.0f;
  float volumeMusic = 1.0f;
  float volumeSFX = 1.0f;
};

class SoundSequencer {
 public:
  void loadData() { loaded = true; }
  void update(int dtMs) { updatedMs += dtMs; }
  bool loaded = false;
  long long updatedMs = 0;
};

class SoundEventPoolManager {
 public:
  // The sequencer is made first; the pools record that they came after it.
  explicit SoundEventPoolManager(SoundSequencer const* madeAfter) : sequencerBefore(madeAfter != nullptr) {}
  bool sequencerBefore;
};

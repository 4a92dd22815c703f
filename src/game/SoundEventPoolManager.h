#pragma once
// Interchangeable takes of a sound: "soundpools.bin" groups event ids into pools of numbered
// variants; a request answers one entry of a variant at random. Every listed event is loaded in
// the engine's sound manager while the pools live.
#include <vector>

namespace midp {
class InputStream;
}  // namespace midp

class SoundManager;

class SoundEventPoolManager {
 public:
  // Reads "soundpools.bin" and loads its events in the engine's sound manager.
  SoundEventPoolManager();
  // The same from a stream (taken and closed here) into the given sound manager. Entries whose
  // number is outside the event table are left out, with a log line.
  SoundEventPoolManager(midp::InputStream* in, SoundManager* sound);
  ~SoundEventPoolManager();
  SoundEventPoolManager(SoundEventPoolManager const&) = delete;
  SoundEventPoolManager& operator=(SoundEventPoolManager const&) = delete;

  // A random entry of the variant, the next one (wrapping) when the draw hits excluded; −1 (no
  // sound) for a pool or variant that does not exist or has no entries.
  int getRandomSoundEventID(int pool, int variant, int excluded);
  // Unloads every listed event and empties every variant; the pools keep their variant counts.
  void unloadSounds();

  int getPoolCount() const { return static_cast<int>(pools_.size()); }
  // −1 for a pool that does not exist.
  int getVariantCount(int pool) const;
  // The entries of one variant; empty for one that does not exist.
  std::vector<int> getVariant(int pool, int variant) const;

 private:
  void read(midp::InputStream* in);

  SoundManager* sound_;
  std::vector<std::vector<std::vector<int>>> pools_;
};

#pragma once
// Timed scores of sounds for the heroine's and the enemies' moves: "sound_sequencer.bin" holds
// tracks of footsteps, fixed sound events and pooled sounds by game time. Ten track players run
// tracks for game objects; each event fires when the track's elapsed game time reaches it.
#include <vector>

namespace midp {
class DataInputStream;
class InputStream;
}  // namespace midp

class GameObject;
class GameObjectPlayer;
class SceneGame;
class SoundEventPoolManager;
class SoundManager;
class SoundSequencer;

class SequencerEvent {
 public:
  explicit SequencerEvent(int time) : time(time) {}
  virtual ~SequencerEvent() = default;
  // The sound handle (unused by the sequencer).
  virtual int play(SoundSequencer* sequencer, GameObject const* object) = 0;
  int time;
};

class SequencerFootstep : public SequencerEvent {
 public:
  SequencerFootstep(int time, GameObjectPlayer* player) : SequencerEvent(time), player(player) {}
  int play(SoundSequencer* sequencer, GameObject const* object) override;
  GameObjectPlayer* player;  // the heroine whose surface picks the take; may be null
};

class SequencerSound : public SequencerEvent {
 public:
  SequencerSound(int time, int event) : SequencerEvent(time), event(event) {}
  int play(SoundSequencer* sequencer, GameObject const* object) override;
  int event;
};

class SequencerPoolSound : public SequencerEvent {
 public:
  SequencerPoolSound(int time, int pool, int variant) : SequencerEvent(time), pool(pool), variant(variant) {}
  int play(SoundSequencer* sequencer, GameObject const* object) override;
  int pool, variant;
};

class SequencerTrack {
 public:
  // Reads one track; footsteps follow the heroine of the scene's first game screen (the second
  // with flag bit 2 when there is one). Times are merged into one list in time order; equal
  // times keep footsteps, then sounds, then pool sounds.
  SequencerTrack(midp::DataInputStream& in, SceneGame* scene);
  ~SequencerTrack();
  SequencerTrack(SequencerTrack const&) = delete;
  SequencerTrack& operator=(SequencerTrack const&) = delete;

  bool loops() const { return flags & 1; }
  int flags = 0;
  int length = 0;
  std::vector<SequencerEvent*> events;  // owned
};

class SequencerTrackPlayer {
 public:
  explicit SequencerTrackPlayer(SoundSequencer* sequencer) : sequencer_(sequencer) {}
  void play(SequencerTrack* track, GameObject const* object);
  void stop() { reset(); }
  void reset();
  bool isPlaying() const { return playing_; }
  void update(int dt);
  int getElapsed() const { return elapsed_; }

 private:
  SoundSequencer* sequencer_;
  SequencerTrack* track_ = nullptr;
  GameObject const* object_ = nullptr;
  bool playing_ = false;
  int elapsed_ = 0;
  int next_ = -1;
};

class SoundSequencer {
 public:
  static constexpr int PLAYER_COUNT = 10;

  SoundSequencer(SceneGame* scene, SoundManager& sound, SoundEventPoolManager& pools);
  ~SoundSequencer();
  SoundSequencer(SoundSequencer const&) = delete;
  SoundSequencer& operator=(SoundSequencer const&) = delete;

  // Reads "sound_sequencer.bin", then resets every player.
  void loadData();
  // The same from a stream (taken and closed here). A truncated file keeps the whole tracks
  // before the cut, with a log line.
  void loadData(midp::InputStream* in);

  // The number of the player now playing track for object, or −1 (all ten busy, no such track).
  int playSequence(int track, GameObject const* object);
  void stopSequence(int player);
  bool isSequencePlaying(int player) const;
  void update(int dt);

  SoundManager& getSoundManager() { return sound_; }
  SoundEventPoolManager& getSoundPoolManager() { return pools_; }
  int getTrackCount() const { return static_cast<int>(tracks_.size()); }
  SequencerTrack* getTrack(int track) const;
  SequencerTrackPlayer* getPlayer(int player) const;

 private:
  void clearTracks();

  SceneGame* scene_;
  SoundManager& sound_;
  SoundEventPoolManager& pools_;
  std::vector<SequencerTrack*> tracks_;
  SequencerTrackPlayer* players_[PLAYER_COUNT];
};

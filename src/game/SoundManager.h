#pragma once
// The game's sound events by number: the table "soundevents.bin" of the game copy gives each event
// its sound file, volume group, number of copies, placement and reference distance. Loaded events
// own that many media players; a play takes a free copy and answers a handle (event id OR copy
// index << 16, −1 for none). Every copy's volume is the product of the global, music or effects,
// group and per-copy factors.
//
// The game thread and the background music's thread both call it: one lock guards the tables.
#include <mutex>
#include <vector>

namespace midp {
class Player;
class PlayerListener;
class InputStream;
}  // namespace midp

class SoundManager {
 public:
  SoundManager();
  virtual ~SoundManager();
  SoundManager(SoundManager const&) = delete;
  SoundManager& operator=(SoundManager const&) = delete;

  // Reads "soundevents.bin" and replaces every table; all events unloaded, group volumes 1.
  void loadData();
  // The same from a stream (taken and closed here); records that name sound sets outside the
  // set table or groups outside the group table are kept as events without sound, with a log line.
  void loadData(midp::InputStream* in);

  void loadEvent(int event);
  // Stops playing copies (each one blocks the caller 500 ms for its sound to fade), closes them.
  void unloadEvent(int event);
  bool isEventLoaded(int event);

  int playEvent(int event, float volume);
  int playEventAt(int event, float x, float y, float z, float volume);
  void stopEvent(int handle);
  bool isHandlePlaying(int handle);
  void setLoopCountEvent(int handle, int count);
  void setEventPosition(int handle, float x, float y, float z);
  void setVolumeEvent(int handle, float volume);

  void setVolumeGroup(int group, float volume);
  void setGroupPitch(int group, float pitch);
  void setVolumeGlobal(float volume);
  void setVolumeMusic(float volume);
  void setVolumeSFX(float volume);
  float getVolumeMusic();
  float getVolumeSFX();

  void setListenerPosition(float x, float y, float z);
  void setListenerOrientation(float atX, float atY, float atZ, float upX, float upY, float upZ);
  void setListenerVelocity(float x, float y, float z);
  void addPlayerListener(int event, midp::PlayerListener* listener);

  void pause() {}
  void resume();

  static int getHandle(int event, int instance) { return event | (instance << 16); }
  static int getHandleEventId(int handle) {
    return static_cast<int>(static_cast<unsigned>(handle) & 0xFFFFu);
  }
  static int getHandleInstanceId(int handle) { return static_cast<int>(static_cast<unsigned>(handle) >> 16); }

  int calcEventVolume(int event, int instance);
  void applyVolume(int event, int instance);

  int getEventCount();
  int getGroupCount();
  // The player of one copy, or null (not loaded, no such copy, or its file did not open).
  midp::Player* getInstancePlayer(int event, int instance);

 private:
  struct Event {
    int sound = -1;  // resource number of the sound file; −1: none
    int group = 0;
    int copies = 0;
    int flags = 0;
    float referenceDistance = 0.0f;
    std::vector<midp::Player*> instances;  // one reference each; empty: not loaded
    std::vector<float> volumes;
  };

  bool validEvent(int event) const { return event >= 0 && event < static_cast<int>(events_.size()); }
  midp::Player* player(int event, int instance) const;
  int calcLocked(int event, int instance) const;
  void applyLocked(int event, int instance);
  void setVolumeLocked(int handle, float volume);
  void applyWhere(int flagMask);  // every copy of events whose group has one of these flags; 0: all
  // Takes an event's copies out of the table for teardown outside the lock.
  std::vector<midp::Player*> detach(int event);
  static void teardown(std::vector<midp::Player*> const& players);

  std::recursive_mutex mu_;
  std::vector<unsigned char> groupFlags_;
  std::vector<float> groupVolumes_;
  std::vector<Event> events_;
  float global_ = 1.0f;
  float music_ = 1.0f;
  float effects_ = 1.0f;
};

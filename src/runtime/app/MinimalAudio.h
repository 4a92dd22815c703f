#pragma once
// The few audio services the runtime's lifecycle and the UIKit objects call: the audio session
// (reached through calls that the audio layer registers) with its shared lock, the media
// manager's update pass, the OpenAL players' shared context, the video player's listeners and the
// background-audio and own-music questions.

#include <AL/alc.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "runtime/core/Object.h"
#include "runtime/core/ReferenceCountedPointer.h"

using OSStatus = int32_t;
using UInt32 = uint32_t;
using Float64 = double;
using AudioSessionPropertyID = UInt32;

constexpr UInt32 fourCC(char const (&c)[5]) {
  return (UInt32(uint8_t(c[0])) << 24) | (UInt32(uint8_t(c[1])) << 16) | (UInt32(uint8_t(c[2])) << 8) |
         UInt32(uint8_t(c[3]));
}

constexpr AudioSessionPropertyID kAudioSessionProperty_AudioCategory = fourCC("acat");
constexpr AudioSessionPropertyID kAudioSessionProperty_PreferredHardwareSampleRate = fourCC("hwsr");
constexpr AudioSessionPropertyID kAudioSessionProperty_OtherAudioIsPlaying = fourCC("othr");
constexpr UInt32 kAudioSessionCategory_SoloAmbientSound = fourCC("solo");
constexpr UInt32 kAudioSessionCategory_AmbientSound = fourCC("ambi");

// Scoped hold of the audio busy lock, a recursive lock over the audio emulation's shared state.
class AudioLock {
 public:
  AudioLock();
  ~AudioLock();
  AudioLock(AudioLock const&) = delete;
  AudioLock& operator=(AudioLock const&) = delete;
};

namespace port::audio {

// The audio layer's session calls (AudioSessionGetProperty, AudioSessionSetProperty,
// AudioSessionSetActive). The runtime sits below the audio layer, so the layer registers them here.
struct SessionHooks {
  OSStatus (*getProperty)(AudioSessionPropertyID id, UInt32* size, void* out);
  OSStatus (*setProperty)(AudioSessionPropertyID id, UInt32 size, void const* data);
  OSStatus (*setActive)(unsigned char active);
};
// Null goes back to the built-in answers: every property reads 0 and every change succeeds.
void setSessionHooks(SessionHooks const* hooks);

// The session as the runtime calls it: noted in sessionState(), then passed to the hooks.
OSStatus sessionGetProperty(AudioSessionPropertyID id, UInt32* size, void* out);
OSStatus sessionSetProperty(AudioSessionPropertyID id, UInt32 size, void const* data);
OSStatus sessionSetActive(bool active);

// What the session was last told; read by the desktop's sound output.
struct SessionState {
  bool active = false;
  UInt32 category = 0;
  Float64 sampleRate = 0;
  int activations = 0;               // AudioSessionSetActive calls so far
  bool lastSetActiveLocked = false;  // whether the audio lock was held by the caller then
};
SessionState sessionState();

// Whether the calling thread holds the audio lock.
bool audioLockHeld();

bool ownMusicPlaying();
// Set by the desktop's own music player when it starts or stops.
void setOwnMusicPlaying(bool playing);

}  // namespace port::audio

// True when sound is to continue while the window is inactive (setting "background_audio").
extern "C" bool ostrel_background_audio();

namespace midp {

class String;

class Manager {
 public:
  // One update pass of the media players, on the main thread.
  static void update();
  static long updateCount();
};

class PlayerIPhoneOpenAL {
 public:
  // The context shared by the OpenAL players; null while there is none.
  static ALCcontext* getSharedContext();
  static void setSharedContext(ALCcontext* context);
};

class PlayerIPhoneVideo;

class PlayerListener : public virtual Object {
 public:
  virtual void playerUpdate(PlayerIPhoneVideo* player, String* event, Object* data) = 0;
};

// The runtime's video player: the platform video object reports its events here.
class PlayerIPhoneVideo : public virtual Object {
 public:
  ~PlayerIPhoneVideo() override;
  void addPlayerListener(PlayerListener* l);
  void removePlayerListener(PlayerListener* l);
  void notifyListeners(char const* event, Object* data);

 private:
  std::mutex mutex_;
  std::vector<ReferenceCountedPointer<PlayerListener>> listeners_;
};

}  // namespace midp

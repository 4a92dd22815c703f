#pragma once
// The few audio services the runtime's lifecycle and the UIKit objects call: the audio session
// (reached through calls that the audio layer registers) with its shared lock, the media
// manager's update pass, the OpenAL players' shared context, the video player's events and the
// background-audio and own-music questions.

#include <AL/alc.h>

#include <atomic>
#include <cstdint>

#include "runtime/core/Object.h"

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

// Whether the player's own music plays. The first call starts it through the starter that the
// audio layer registers (the music lives above the runtime); without one it only answers.
bool ownMusicPlaying();
// Set by the desktop's own music player when it starts or stops.
void setOwnMusicPlaying(bool playing);
// The starter guards itself: it is called on every ownMusicPlaying() and acts once.
void setOwnMusicStarter(void (*start)());

}  // namespace port::audio

// 1 when sound is to continue while the window is inactive ("background_audio" is exactly
// "play"), else 0.
extern "C" int ostrel_background_audio();

namespace port::audio {

// The media manager's update pass. The players live in the audio layer above, which registers
// its pass here; the runtime's timer calls runMediaUpdate() every 100 ms.
void setMediaUpdate(void (*update)());
void runMediaUpdate();
long mediaUpdateCount();

// The OpenAL context shared by the sound effects, as the audio layer last made or destroyed it;
// read under AudioLock, which the audio layer holds while it changes it.
ALCcontext* sharedEffectsContext();
void setSharedEffectsContext(ALCcontext* context);

}  // namespace port::audio

namespace midp {

// What the platform's video object calls on the runtime's video player: its events go out
// through the player's own table of operations.
class VideoPlayerEvents : public virtual Object {
 public:
  virtual void notifyListeners(char const* event, Object* data) = 0;
};

}  // namespace midp

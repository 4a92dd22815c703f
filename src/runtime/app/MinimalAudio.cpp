#include "runtime/app/MinimalAudio.h"

#include <cstring>
#include <mutex>
#include <string>

#include "platform/settings/Settings.h"

namespace {

std::recursive_mutex s_sharedAudioLock;
thread_local int t_audioLockDepth = 0;

std::mutex s_sessionMutex;
port::audio::SessionState s_session;

std::atomic<port::audio::SessionHooks const*> s_hooks{nullptr};

std::atomic<bool> s_ownMusic{false};
std::atomic<void (*)()> s_ownMusicStarter{nullptr};
std::atomic<ALCcontext*> s_sharedContext{nullptr};

std::atomic<void (*)()> s_mediaUpdate{nullptr};
std::atomic<long> s_updates{0};

}  // namespace

AudioLock::AudioLock() {
  s_sharedAudioLock.lock();
  ++t_audioLockDepth;
}

AudioLock::~AudioLock() {
  --t_audioLockDepth;
  s_sharedAudioLock.unlock();
}

namespace port::audio {

void setSessionHooks(SessionHooks const* hooks) { s_hooks.store(hooks); }

OSStatus sessionGetProperty(AudioSessionPropertyID id, UInt32* size, void* out) {
  if (SessionHooks const* h = s_hooks.load(); h && h->getProperty) return h->getProperty(id, size, out);
  if (size && out && *size >= 4) std::memset(out, 0, 4);
  return 0;
}

OSStatus sessionSetActive(bool active) {
  {
    std::lock_guard<std::mutex> lock(s_sessionMutex);
    s_session.active = active;
    ++s_session.activations;
    s_session.lastSetActiveLocked = t_audioLockDepth > 0;
  }
  if (SessionHooks const* h = s_hooks.load(); h && h->setActive) return h->setActive(active ? 1 : 0);
  return 0;
}

OSStatus sessionSetProperty(AudioSessionPropertyID id, UInt32 size, void const* data) {
  {
    std::lock_guard<std::mutex> lock(s_sessionMutex);
    if (id == kAudioSessionProperty_AudioCategory && data && size >= sizeof(UInt32)) {
      std::memcpy(&s_session.category, data, sizeof(UInt32));
    } else if (id == kAudioSessionProperty_PreferredHardwareSampleRate && data && size >= sizeof(Float64)) {
      std::memcpy(&s_session.sampleRate, data, sizeof(Float64));
    }
  }
  if (SessionHooks const* h = s_hooks.load(); h && h->setProperty) return h->setProperty(id, size, data);
  return 0;
}

SessionState sessionState() {
  std::lock_guard<std::mutex> lock(s_sessionMutex);
  return s_session;
}

bool audioLockHeld() { return t_audioLockDepth > 0; }

bool ownMusicPlaying() {
  if (void (*start)() = s_ownMusicStarter.load()) start();
  return s_ownMusic.load();
}
void setOwnMusicPlaying(bool playing) { s_ownMusic.store(playing); }
void setOwnMusicStarter(void (*start)()) { s_ownMusicStarter.store(start); }

void setMediaUpdate(void (*update)()) { s_mediaUpdate.store(update); }

void runMediaUpdate() {
  s_updates.fetch_add(1);
  if (void (*update)() = s_mediaUpdate.load()) update();
}

long mediaUpdateCount() { return s_updates.load(); }

ALCcontext* sharedEffectsContext() { return s_sharedContext.load(); }
void setSharedEffectsContext(ALCcontext* context) { s_sharedContext.store(context); }

}  // namespace port::audio

extern "C" int ostrel_background_audio() {
  return port::platform::settings::get("background_audio", "pause") == "play" ? 1 : 0;
}

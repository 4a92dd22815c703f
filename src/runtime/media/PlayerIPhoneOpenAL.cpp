#include "runtime/media/PlayerIPhoneOpenAL.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "audio/OpenAL.h"
#include "audio/SampleRate.h"
#include "runtime/app/MinimalAudio.h"
#include "platform/log/Print.h"

namespace midp {

namespace {

using UploadFn = void (*)(ALint buffer, ALenum format, ALvoid* data, ALsizei size, ALsizei frequency);
using MixerRateFn = void (*)(ALdouble rate);

ALCdevice* s_sharedDevice = nullptr;
// Polled without the lock by a video player waiting for the effects to fall silent.
std::atomic<ALCcontext*> s_sharedContext{nullptr};
std::atomic<unsigned> s_generation{0};
UploadFn s_upload = nullptr;

void AL_APIENTRY uploadCopy(ALint buffer, ALenum format, ALvoid* data, ALsizei size, ALsizei frequency) {
  alBufferData(static_cast<ALuint>(buffer), format, data, size, frequency);
}

ALenum formatFor(AudioStreamBasicDescription const& f) {
  if (f.mChannelsPerFrame == 1) {
    if (f.mBitsPerChannel == 16) return AL_FORMAT_MONO16;
    if (f.mBitsPerChannel == 8) return AL_FORMAT_MONO8;
  } else if (f.mChannelsPerFrame == 2 && f.mBitsPerChannel == 8) {
    return AL_FORMAT_STEREO8;
  }
  return AL_FORMAT_STEREO16;
}

int frameBytes(ALenum format) {
  switch (format) {
    case AL_FORMAT_MONO8:
      return 1;
    case AL_FORMAT_MONO16:
    case AL_FORMAT_STEREO8:
      return 2;
    default:
      return 4;
  }
}

bool isAlive(ALint state) { return state == AL_PLAYING || state == AL_PAUSED || state == AL_STOPPED; }

}  // namespace

// ---- shared buffer ----

SharedALBuffer::SharedALBuffer(AudioFileID file) : file_(file) {
  UInt32 size = sizeof format_;
  AudioFileGetProperty(file_, kAudioFilePropertyDataFormat, &size, &format_);
  size = sizeof dataSize_;
  AudioFileGetProperty(file_, kAudioFilePropertyAudioDataByteCount, &size, &dataSize_);
  alFormat_ = formatFor(format_);
}

SharedALBuffer::~SharedALBuffer() {
  invalidate();
  delete[] data_;
  if (file_) AudioFileClose(file_);
}

void SharedALBuffer::loadAudioData() {
  if (data_) return;
  data_ = new unsigned char[std::max<UInt64>(dataSize_, 1)]();
  UInt64 offset = 0;
  while (file_ && offset < dataSize_) {
    UInt32 n = static_cast<UInt32>(std::min<UInt64>(dataSize_ - offset, 0x7FFFFFFF));
    if (AudioFileReadBytes(file_, false, static_cast<SInt64>(offset), &n, data_ + offset) != 0 || n == 0)
      break;
    offset += n;
  }
  close();
  contentType_ = new String("audio/x-wav");
}

void SharedALBuffer::close() {
  if (file_) AudioFileClose(file_);
  file_ = nullptr;
}

void SharedALBuffer::realize() {
  if (buffer_) return;
  AudioLock lock;
  loadAudioData();
  alGenBuffers(1, &buffer_);
  if (alGetError() != AL_NO_ERROR) buffer_ = 0;
  if (!buffer_) return;
  if (!port::audio::isPlayableSampleRate(format_.mSampleRate)) {
    port::log::print("ostrel: звук: частота %.0f Гц вне 1–768000 — не загружен\n", format_.mSampleRate);
    alDeleteBuffers(1, &buffer_);
    buffer_ = 0;
    return;
  }
  generation_ = s_generation.load();
  // Whole frames only: the library refuses a size that splits one.
  UInt64 size = dataSize_ - dataSize_ % static_cast<UInt64>(frameBytes(alFormat_));
  if (s_upload)
    s_upload(static_cast<ALint>(buffer_), alFormat_, data_, static_cast<ALsizei>(size),
             static_cast<ALsizei>(format_.mSampleRate));
  alGetError();
}

bool SharedALBuffer::isCurrent() const {
  return buffer_ != 0 && generation_ == s_generation.load() && s_sharedContext.load() != nullptr;
}

void SharedALBuffer::invalidate() {
  if (!buffer_) return;
  AudioLock lock;
  if (isCurrent()) {
    alDeleteBuffers(1, &buffer_);
    alGetError();
  }
  buffer_ = 0;
}

// ---- source pool ----

SourcePool g_sourcePool;

void sourcePoolInit() { g_sourcePool.initialised = true; }

ALuint sourcePoolGet() {
  if (g_sourcePool.free.empty()) {
    ALuint name = 0;
    alGenSources(1, &name);
    alGetError();
    if (name == 0) return 0;
    g_sourcePool.free.push_back(name);
  }
  ALuint name = g_sourcePool.free.back();
  g_sourcePool.free.pop_back();
  return name;
}

void sourcePoolPut(ALuint name) { g_sourcePool.free.push_back(name); }

// ---- shared device and context ----

void PlayerIPhoneOpenAL::createShared() {
  AudioLock lock;
  sourcePoolInit();
  if (!s_sharedDevice) {
    s_sharedDevice = alcOpenDevice(nullptr);
    if (s_sharedDevice) {
      if (auto rate = reinterpret_cast<MixerRateFn>(alGetProcAddress("alcMacOSXMixerOutputRate")))
        rate(22050.0);
      s_upload = reinterpret_cast<UploadFn>(alGetProcAddress("alBufferDataStatic"));
      if (!s_upload) s_upload = &uploadCopy;
    }
  }
  if (!s_sharedContext.load() && s_sharedDevice) {
    ALCcontext* context = alcCreateContext(s_sharedDevice, nullptr);
    if (!context) return;
    alcMakeContextCurrent(context);
    s_generation.fetch_add(1);
    s_sharedContext.store(context);
    port::audio::setSharedEffectsContext(context);
  }
}

void PlayerIPhoneOpenAL::destroyShared() {
  AudioLock lock;
  ALCcontext* context = s_sharedContext.exchange(nullptr);
  ALCdevice* device = s_sharedDevice;
  s_sharedDevice = nullptr;
  port::audio::setSharedEffectsContext(nullptr);
  // The free names die with the context; handed out in the next one they would name nothing, or
  // another copy's source.
  g_sourcePool.free.clear();
  if (context) {
    if (alcGetCurrentContext() == context) alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
  }
  if (device) alcCloseDevice(device);
}

ALCcontext* PlayerIPhoneOpenAL::getSharedContext() { return s_sharedContext.load(); }

bool PlayerIPhoneOpenAL::doesSharedContextExist() { return s_sharedContext.load() != nullptr; }

unsigned PlayerIPhoneOpenAL::sharedGeneration() { return s_generation.load(); }

void PlayerIPhoneOpenAL::setListenerPosition(float x, float y, float z) {
  AudioLock lock;
  if (s_sharedContext.load()) alListener3f(AL_POSITION, x, y, z);
}

void PlayerIPhoneOpenAL::setListenerVelocity(float x, float y, float z) {
  AudioLock lock;
  if (s_sharedContext.load()) alListener3f(AL_VELOCITY, x, y, z);
}

void PlayerIPhoneOpenAL::setListenerOrientation(float atX, float atY, float atZ, float upX, float upY,
                                                float upZ) {
  AudioLock lock;
  ALfloat values[6] = {atX, atY, atZ, upX, upY, upZ};
  if (s_sharedContext.load()) alListenerfv(AL_ORIENTATION, values);
}

// ---- player ----

PlayerIPhoneOpenAL::PlayerIPhoneOpenAL(AudioFileID file) : PlayerIPhoneOpenAL(new SharedALBuffer(file)) {}

PlayerIPhoneOpenAL::PlayerIPhoneOpenAL(SharedALBuffer* buffer) : buffer_(buffer) {
  AudioLock lock;
  context_ = s_sharedContext.load();
  contextGeneration_ = s_generation.load();
}

PlayerIPhoneOpenAL::~PlayerIPhoneOpenAL() { close(); }

ALuint PlayerIPhoneOpenAL::liveSource() {
  if (source_ && sourceGeneration_ != s_generation.load()) source_ = 0;
  return source_;
}

void PlayerIPhoneOpenAL::applyPositionAndVelocity(ALuint source) {
  alSource3f(source, AL_POSITION, position_[0], position_[1], position_[2]);
  alSource3f(source, AL_VELOCITY, velocity_[0], velocity_[1], velocity_[2]);
}

void PlayerIPhoneOpenAL::checkContext() {
  AudioLock lock;
  if (getState() == CLOSED) return;
  createShared();
  if (contextGeneration_ == s_generation.load()) return;
  context_ = s_sharedContext.load();
  contextGeneration_ = s_generation.load();
  int32_t state = getState();
  if (state != REALIZED && state != PREFETCHED && state != STARTED && state != PAUSED) return;
  // The old context took the source and the uploaded sound with it.
  if (buffer_ && !buffer_->isCurrent()) buffer_->invalidate();
  source_ = 0;
  stateTransition(UNREALIZED);
  realize();
  if (state != REALIZED) prefetch();
}

void PlayerIPhoneOpenAL::realize() {
  if (getState() != UNREALIZED) return;
  AudioLock lock;
  checkContext();
  if (!buffer_) return;
  if (!buffer_->isCurrent()) {
    buffer_->invalidate();
    buffer_->realize();
  }
  setContentType(buffer_->getContentType());
  stateTransition(REALIZED);
}

void PlayerIPhoneOpenAL::prefetch() {
  Player::prefetch();
  if (getState() != REALIZED) return;
  AudioLock lock;
  checkContext();
  if (getState() != REALIZED) return;
  if (!liveSource()) {
    ALuint source = sourcePoolGet();
    if (!source) {
      stateTransition(PREFETCHED);
      return;
    }
    source_ = source;
    sourceGeneration_ = s_generation.load();
  }
  alSourcei(source_, AL_LOOPING, AL_FALSE);
  alSourcef(source_, AL_GAIN, 1.0f);
  alSourcef(source_, AL_REFERENCE_DISTANCE, 1.0f);
  alSourcef(source_, AL_ROLLOFF_FACTOR, 1.0f);
  alSourcei(source_, AL_BUFFER, buffer_ ? static_cast<ALint>(buffer_->getSharedBuffer()) : 0);
  applyPositionAndVelocity(source_);
  alGetError();
  stateTransition(PREFETCHED);
}

void PlayerIPhoneOpenAL::start() {
  if (getState() == CLOSED) return;
  AudioLock lock;
  checkContext();
  Player::start();
  int32_t state = getState();
  if ((state == STARTED || state == PAUSED) && liveSource()) {
    ALint sourceState = 0;
    alGetSourcei(source_, AL_SOURCE_STATE, &sourceState);
    if (sourceState == AL_PLAYING) return;
    alSourceRewind(source_);
  }
  if (ALuint source = liveSource()) {
    alSourcePlay(source);
    alGetError();
    applyPositionAndVelocity(source);
  }
  stateTransition(STARTED);
}

void PlayerIPhoneOpenAL::stop() {
  AudioLock lock;
  int32_t state = getState();
  if (state != STARTED && state != PAUSED) return;
  if (ALuint source = liveSource()) alSourceStop(source);
  alGetError();
  stateTransition(REALIZED);
}

void PlayerIPhoneOpenAL::pause() {
  AudioLock lock;
  if (ALuint source = liveSource()) alSourcePause(source);
  stateTransition(PAUSED);
}

void PlayerIPhoneOpenAL::unpause() {
  AudioLock lock;
  if (ALuint source = liveSource()) alSourcePlay(source);
  stateTransition(STARTED);
}

void PlayerIPhoneOpenAL::update(bool) {
  if (getState() != STARTED) return;
  AudioLock lock;
  ALuint source = liveSource();
  ALint state = 0;
  if (source) alGetSourcei(source, AL_SOURCE_STATE, &state);
  alGetError();
  if (getState() != STARTED) return;
  if (!isAlive(state)) {
    ostrel_audio_silent(source, state);
    if (source) {
      alSourceStop(source);
      // A name the context does not know is dropped, so that the next start takes a working one.
      if (alIsSource(source)) {
        alSourcei(source, AL_BUFFER, 0);
        sourcePoolPut(source);
      }
      source_ = 0;
    }
    alGetError();
    stateTransition(REALIZED);
    return;
  }
  if (source && state == AL_STOPPED) {
    stop();
    alSourceRewind(source);
    alGetError();
  }
}

void PlayerIPhoneOpenAL::deallocate() {
  AudioLock lock;
  int32_t state = getState();
  if (state == STARTED || state == PAUSED) {
    stop();
    stateTransition(REALIZED);
  }
  if (ALuint source = liveSource()) {
    alSourcei(source, AL_BUFFER, 0);
    alGetError();
    sourcePoolPut(source);
  }
  source_ = 0;
}

void PlayerIPhoneOpenAL::close() {
  AudioLock lock;
  if (getState() == CLOSED) return;
  deallocate();
  buffer_ = nullptr;
  stateTransition(CLOSED);
}

Player* PlayerIPhoneOpenAL::duplicate() { return buffer_ ? new PlayerIPhoneOpenAL(buffer_) : nullptr; }

Control* PlayerIPhoneOpenAL::getControl(String* name) {
  if (!name) return nullptr;
  if (name->equals("VolumeControl")) return static_cast<VolumeControl*>(this);
  if (name->equals("PitchControl")) return static_cast<PitchControl*>(this);
  if (name->equals("PositionControl")) return static_cast<PositionControl*>(this);
  return nullptr;
}

void PlayerIPhoneOpenAL::setLoopCount(int count) {
  AudioLock lock;
  if (ALuint source = liveSource()) alSourcei(source, AL_LOOPING, count < 0 ? AL_TRUE : AL_FALSE);
}

void PlayerIPhoneOpenAL::setVolume(int level) {
  AudioLock lock;
  if (ALuint source = liveSource()) alSourcef(source, AL_GAIN, static_cast<float>(level) * 0.01f);
}

int PlayerIPhoneOpenAL::getVolume() {
  AudioLock lock;
  ALuint source = liveSource();
  if (!source) return 0;
  ALfloat gain = 0;
  alGetSourcef(source, AL_GAIN, &gain);
  return static_cast<int>(gain * 100.0f);
}

void PlayerIPhoneOpenAL::setPitchFactor(float factor) {
  AudioLock lock;
  if (ALuint source = liveSource()) alSourcef(source, AL_PITCH, factor);
}

float PlayerIPhoneOpenAL::getPitchFactor() {
  AudioLock lock;
  ALuint source = liveSource();
  if (!source) return 1.0f;
  ALfloat pitch = 1.0f;
  alGetSourcef(source, AL_PITCH, &pitch);
  return pitch;
}

void PlayerIPhoneOpenAL::setPosition(float x, float y, float z) {
  AudioLock lock;
  position_[0] = x, position_[1] = y, position_[2] = z;
  updatePosition();
}

void PlayerIPhoneOpenAL::setVelocity(float x, float y, float z) {
  AudioLock lock;
  velocity_[0] = x, velocity_[1] = y, velocity_[2] = z;
  updateVelocity();
}

void PlayerIPhoneOpenAL::updatePosition() {
  AudioLock lock;
  if (ALuint source = liveSource()) alSource3f(source, AL_POSITION, position_[0], position_[1], position_[2]);
}

void PlayerIPhoneOpenAL::updateVelocity() {
  AudioLock lock;
  if (ALuint source = liveSource()) alSource3f(source, AL_VELOCITY, velocity_[0], velocity_[1], velocity_[2]);
}

void PlayerIPhoneOpenAL::setReferenceDistance(float distance) {
  AudioLock lock;
  if (ALuint source = liveSource()) alSourcef(source, AL_REFERENCE_DISTANCE, distance);
}

void PlayerIPhoneOpenAL::setRolloffFactor(float factor) {
  AudioLock lock;
  if (ALuint source = liveSource()) alSourcef(source, AL_ROLLOFF_FACTOR, factor);
}

void PlayerIPhoneOpenAL::setSourceRelative(bool relative) {
  AudioLock lock;
  ALuint source = liveSource();
  if (s_sharedContext.load() && source) alSourcei(source, AL_SOURCE_RELATIVE, relative ? AL_TRUE : AL_FALSE);
}

}  // namespace midp

#include "runtime/media/PlayerIPhoneCoreAudio.h"

#include <set>
#include <vector>

#include "runtime/app/MinimalAudio.h"
#include "runtime/lang/System.h"
#include "runtime/thread/Thread.h"

namespace midp {

namespace {

constexpr UInt32 kMaxBufferBytes = 0x20000;
constexpr UInt32 kMinBufferBytes = 16;

// Players whose queue was paused by stop(), so that the next start resumes it.
std::mutex s_pausedMu;
std::set<PlayerIPhoneCoreAudio*> s_pausedQueues;

void addPaused(PlayerIPhoneCoreAudio* p) {
  std::lock_guard<std::mutex> lock(s_pausedMu);
  s_pausedQueues.insert(p);
}

bool takePaused(PlayerIPhoneCoreAudio* p) {
  std::lock_guard<std::mutex> lock(s_pausedMu);
  return s_pausedQueues.erase(p) != 0;
}

// The queue's teardown steps. They run at once on the calling thread.
struct QueueBits {
  AudioQueueRef queue = nullptr;
  AudioQueueTimelineRef timeline = nullptr;
  int32_t count = 0;
  AudioQueueBufferRef* buffers = nullptr;
  PlayerIPhoneCoreAudio* player = nullptr;
};

void pauseQueue(AudioQueueRef queue) {
  AudioLock lock;
  AudioQueuePause(queue);
}

void startQueue(AudioQueueRef queue) {
  AudioLock lock;
  AudioQueueStart(queue, nullptr);
}

void deallocateQueue(QueueBits* bits) {
  {
    AudioLock lock;
    AudioQueueStop(bits->queue, true);
  }
  for (int32_t i = 0; i < bits->count; ++i)
    if (bits->buffers[i]) AudioQueueFreeBuffer(bits->queue, bits->buffers[i]);
  delete[] bits->buffers;
  {
    AudioLock lock;
    AudioQueueRemovePropertyListener(bits->queue, kAudioQueueProperty_IsRunning, AudioQueue_property,
                                     bits->player);
  }
  delete bits;
}

// Moves the player's buffers into a teardown record; the player's slots become null.
QueueBits* takeBuffers(PlayerIPhoneCoreAudio* player, AudioQueueRef queue, AudioQueueBufferRef* slots,
                       int32_t count) {
  auto* bits = new QueueBits;
  bits->queue = queue;
  bits->count = count;
  bits->buffers = new AudioQueueBufferRef[static_cast<size_t>(count)];
  for (int32_t i = 0; i < count; ++i) {
    bits->buffers[i] = slots[i];
    slots[i] = nullptr;
  }
  bits->player = player;
  return bits;
}

void notifyWithTime(PlayerIPhoneCoreAudio* p, char const* event) {
  ReferenceCountedPointer<Long> time(new Long(p->getMediaTime()));
  p->notifyListeners(event, time);
}

}  // namespace

UInt32 CalculatePacketForTime(AudioStreamBasicDescription& format, double seconds) {
  double x = format.mSampleRate / format.mFramesPerPacket * seconds;
  if (!(x > 0)) return 0;
  if (x >= 4294967296.0) return 0xFFFFFFFFu;
  return static_cast<UInt32>(x);
}

void CalculateBytesForTime(AudioStreamBasicDescription& format, unsigned long maxPacketSize, double seconds,
                           unsigned long* bufferSize, unsigned long* packets) {
  unsigned long size;
  if (format.mFramesPerPacket != 0)
    size = CalculatePacketForTime(format, seconds) * maxPacketSize;
  else
    size = maxPacketSize > kMaxBufferBytes ? maxPacketSize : kMaxBufferBytes;
  if (size > kMaxBufferBytes && size > maxPacketSize)
    size = kMaxBufferBytes;
  else if (size < kMinBufferBytes)
    size = kMinBufferBytes;
  *bufferSize = size;
  *packets = maxPacketSize ? size / maxPacketSize : 0;
}

void AudioQueue_playback(void* player, AudioQueueRef queue, AudioQueueBufferRef buffer) {
  auto* p = static_cast<PlayerIPhoneCoreAudio*>(player);
  ReferenceCountedHardReference hold(refCounted(p));
  p->bufferReturned();
  if (p->getState() == Player::STARTED) p->playbackCB(queue, buffer, true);
}

void AudioQueue_property(void* player, AudioQueueRef queue, AudioQueuePropertyID id) {
  auto* p = static_cast<PlayerIPhoneCoreAudio*>(player);
  ReferenceCountedHardReference hold(refCounted(p));
  p->propertyCB(queue, id);
}

PlayerIPhoneCoreAudio::PlayerIPhoneCoreAudio(AudioFileID file)
    : file_(file), buffers_(new AudioQueueBufferRef[3]{}) {}

PlayerIPhoneCoreAudio::~PlayerIPhoneCoreAudio() {
  takePaused(this);
  close();
  delete[] buffers_;
}

void PlayerIPhoneCoreAudio::realize() {
  if (getState() != UNREALIZED || queue_) return;
  UInt32 size = sizeof format_;
  AudioFileGetProperty(file_, kAudioFilePropertyDataFormat, &size, &format_);
  packetDuration_ = static_cast<float>(1.0 / format_.mSampleRate);
  AudioQueueRef queue = nullptr;
  AudioQueueNewOutput(&format_, AudioQueue_playback, this, nullptr, kCFRunLoopCommonModes, 0, &queue);
  if (queue) AudioQueueCreateTimeline(queue, &timeline_);
  queue_ = queue;
  setContentType(ReferenceCountedPointer<String>(new String("audio/x-caf")));
  stateTransition(REALIZED);
}

void PlayerIPhoneCoreAudio::prefetch() {
  Player::prefetch();
  if (getState() != REALIZED || !buffers_ || buffers_[0]) return;
  UInt32 maxPacket = 0;
  UInt32 size = sizeof maxPacket;
  AudioFileGetProperty(file_, kAudioFilePropertyPacketSizeUpperBound, &size, &maxPacket);
  unsigned long bytes = 0, packets = 0;
  CalculateBytesForTime(format_, maxPacket, 0.5, &bytes, &packets);
  packetsPerBuffer_ = static_cast<UInt32>(packets);
  bufferBytes_ = static_cast<UInt32>(bytes);
  // The queue takes a magic cookie and a channel layout when the file has them.
  for (AudioFilePropertyID id : {kAudioFilePropertyMagicCookieData, kAudioFilePropertyChannelLayout}) {
    UInt32 infoSize = 0;
    if (AudioFileGetPropertyInfo(file_, id, &infoSize, nullptr) == 0 && infoSize > 0) {
      std::vector<unsigned char> data(infoSize);
      if (AudioFileGetProperty(file_, id, &infoSize, data.data()) == 0 && queue_)
        AudioQueueSetProperty(
            queue_,
            id == kAudioFilePropertyMagicCookieData ? port::audio::code("aqmc") : port::audio::code("aqcl"),
            data.data(), infoSize);
    }
  }
  if (queue_) {
    AudioQueueAddPropertyListener(queue_, kAudioQueueProperty_IsRunning, AudioQueue_property, this);
    if (!selfReference_) {
      // The queue may call back until it is disposed; close gives this back.
      INCREF(refCounted(this));
      selfReference_ = true;
    }
    bool variable = format_.mBytesPerPacket == 0 || format_.mFramesPerPacket == 0;
    for (int32_t i = 0; i < bufferCount_; ++i)
      AudioQueueAllocateBufferWithPacketDescriptions(queue_, bufferBytes_, variable ? packetsPerBuffer_ : 0,
                                                     &buffers_[i]);
  }
  outstanding_ = 0;
  stateTransition(PREFETCHED);
}

void PlayerIPhoneCoreAudio::start() {
  Player::start();
  if (getState() == STARTED) return;
  bool resume = takePaused(this);
  priming_ = queue_ && !resume;
  stateTransition(STARTED);
  if (!queue_) return;
  if (resume) {
    AudioLock lock;
    AudioQueueStart(queue_, nullptr);
    AudioQueueSetParameter(queue_, kAudioQueueParam_Volume, static_cast<float>(volume_.load()) * 0.01f);
    return;
  }
  ReferenceCountedHardReference hold(refCounted(this));
  startActual();
  priming_ = false;
}

void PlayerIPhoneCoreAudio::startActual() {
  if (!queue_) return;
  AudioSessionSetActive(1);
  for (int32_t i = 0; i < bufferCount_; ++i) {
    playbackCB(queue_, buffers_[i], false);
    Thread::sleep(250);
  }
  {
    AudioLock lock;
    if (checkAudioQueueError(AudioQueuePrime(queue_, 1, nullptr))) return;
  }
  Thread::sleep(250);
  AudioLock lock;
  AudioQueueStart(queue_, nullptr);
  AudioQueueSetParameter(queue_, kAudioQueueParam_Volume, static_cast<float>(volume_.load()) * 0.01f);
}

void PlayerIPhoneCoreAudio::bufferReturned() {
  int n = outstanding_.load();
  while (n > 0 && !outstanding_.compare_exchange_weak(n, n - 1)) {}
}

void PlayerIPhoneCoreAudio::playbackCB(AudioQueueRef queue, AudioQueueBufferRef buffer, bool notifyEnd) {
  if (!queue_ || !buffer) return;
  {
    std::lock_guard<std::recursive_mutex> lock(fillMu_);
    int32_t from = currentPacket_.load();
    UInt32 bytes = 0, packets = packetsPerBuffer_;
    AudioFileReadPackets(file_, false, &bytes, buffer->mPacketDescriptions, from, &packets,
                         buffer->mAudioData);
    if (packets > 0) {
      buffer->mAudioDataByteSize = bytes;
      buffer->mPacketDescriptionCount = buffer->mPacketDescriptions ? packets : 0;
      currentPacket_ = from + static_cast<int32_t>(packets);
      ++outstanding_;
      AudioQueueEnqueueBuffer(queue, buffer, buffer->mPacketDescriptionCount, buffer->mPacketDescriptions);
      return;
    }
    int loops = getLoopCount();
    // A file with nothing in it ends at once, looping or not.
    if (loops != 0 && from != 0) {
      if (loops > 0) setLoopCount(loops - 1);
      currentPacket_ = 0;
      playbackCB(queue, buffer, false);
      return;
    }
    // What is still queued is heard first.
    if (!notifyEnd || outstanding_.load() > 0) return;
  }
  notifyWithTime(this, PlayerListener::END_OF_MEDIA);
  AudioQueueFlush(queue);
  AudioQueueStop(queue, false);
}

void PlayerIPhoneCoreAudio::propertyCB(AudioQueueRef queue, AudioQueuePropertyID id) {
  if (getState() == CLOSED || id != kAudioQueueProperty_IsRunning) return;
  UInt32 running = 0;
  UInt32 size = sizeof running;
  AudioQueueGetProperty(queue, kAudioQueueProperty_IsRunning, &running, &size);
  if (running == 0) {
    // Only a playing queue's stop is news: a paused or deallocated player was reported stopped
    // already, and a stop that arrives while a new start primes the queue is an old one.
    if (priming_.load() || getState() != STARTED) return;
    Player::stop();
    notifyListeners(PlayerListener::STOPPED, nullptr);
  } else {
    notifyWithTime(this, PlayerListener::STARTED);
  }
}

void PlayerIPhoneCoreAudio::stop() {
  if (getState() != STARTED) return;
  stateTransition(PREFETCHED);
  if (queue_) {
    pauseQueue(queue_);
    addPaused(this);
  }
  notifyWithTime(this, PlayerListener::STOPPED);
}

long long PlayerIPhoneCoreAudio::setMediaTime(long long micros) {
  if (getState() == STARTED && queue_) {
    AudioQueueFlush(queue_);
    outstanding_ = 0;
  }
  if (takePaused(this) && queue_) {
    AudioLock lock;
    AudioQueueFlush(queue_);
    AudioQueueStop(queue_, true);
    outstanding_ = 0;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(fillMu_);
    mediaTimeOffset_ = static_cast<int32_t>(micros);
    currentPacket_ =
        static_cast<int32_t>(CalculatePacketForTime(format_, static_cast<double>(micros) * 1e-6));
  }
  return getMediaTime();
}

long long PlayerIPhoneCoreAudio::getMediaTime() {
  if (!queue_) return -1;
  AudioTimeStamp stamp{};
  if (AudioQueueGetCurrentTime(queue_, timeline_, &stamp, nullptr) != 0) return -1;
  auto t = static_cast<long long>(stamp.mSampleTime * packetDuration_ * 1000000.0);
  return t < 0 ? mediaTimeOffset_.load() : mediaTimeOffset_.load() + t;
}

long long PlayerIPhoneCoreAudio::getDuration() {
  long long cached = duration_.load();
  if (cached >= 0) return cached;
  AudioStreamBasicDescription format = format_;
  UInt32 size = sizeof format;
  if (format.mSampleRate <= 0) AudioFileGetProperty(file_, kAudioFilePropertyDataFormat, &size, &format);
  UInt64 packets = 0;
  size = sizeof packets;
  AudioFileGetProperty(file_, kAudioFilePropertyAudioDataPacketCount, &size, &packets);
  float perPacket = format.mSampleRate > 0 ? static_cast<float>(1.0 / format.mSampleRate) : packetDuration_;
  auto d =
      static_cast<long long>(static_cast<float>(packets * format.mFramesPerPacket) * perPacket * 1000000.0f);
  duration_ = d;
  return d;
}

int PlayerIPhoneCoreAudio::getVolume() {
  if (queue_) {
    AudioQueueParameterValue v = 0;
    if (AudioQueueGetParameter(queue_, kAudioQueueParam_Volume, &v) == 0)
      volume_ = static_cast<int>(100.0f * v);
  }
  return volume_.load();
}

void PlayerIPhoneCoreAudio::setVolume(int level) {
  volume_ = level;
  if (queue_) AudioQueueSetParameter(queue_, kAudioQueueParam_Volume, static_cast<float>(level) * 0.01f);
  notifyListeners(PlayerListener::VOLUME_CHANGED, nullptr);
}

void PlayerIPhoneCoreAudio::update(bool exclusivePlaying) {
  if (getState() != STARTED || exclusivePlaying == pausedForExclusive_) return;
  pausedForExclusive_ = exclusivePlaying;
  if (!queue_) return;
  if (exclusivePlaying)
    pauseQueue(queue_);
  else
    startQueue(queue_);
}

Control* PlayerIPhoneCoreAudio::getControl(String* name) {
  if (name && name->equals("VolumeControl")) return static_cast<VolumeControl*>(this);
  return nullptr;
}

void PlayerIPhoneCoreAudio::deallocate() {
  if (getState() == CLOSED) return;
  if (getState() == STARTED) stop();
  if (getState() != PREFETCHED) return;
  AudioLock lock;
  if (!queue_) {
    stateTransition(REALIZED);
    return;
  }
  // The queue is stopped, not paused, from here on: the next start fills it afresh.
  takePaused(this);
  QueueBits* bits = takeBuffers(this, queue_, buffers_, bufferCount_);
  outstanding_ = 0;
  stateTransition(REALIZED);
  deallocateQueue(bits);
}

void PlayerIPhoneCoreAudio::close() {
  if (getState() == CLOSED) return;
  // Giving the self reference back may drop the last one; the player is needed to the end here.
  // A player closed by its own destructor has no count left to hold.
  bool counted = getRefCount() > 0;
  if (counted) INCREF(refCounted(this));
  {
    AudioLock lock;
    deallocate();
    stateTransition(CLOSED);
  }
  takePaused(this);
  // Buffers kept through the end of the file (deallocate frees only a prefetched player's): the
  // queue's disposal leaves allocated buffers alone.
  if (queue_ && buffers_[0]) deallocateQueue(takeBuffers(this, queue_, buffers_, bufferCount_));
  if (queue_) {
    QueueBits bits;
    bits.queue = queue_;
    bits.timeline = timeline_;
    queue_ = nullptr;
    timeline_ = nullptr;
    {
      AudioLock lock;
      notifyListeners(PlayerListener::CLOSED, nullptr);
      if (selfReference_) {
        selfReference_ = false;
        DECREF_NO_DELETE(refCounted(this));
      }
    }
    // Outside the lock: disposal waits for the worker, whose listener calls may take it.
    AudioQueueDisposeTimeline(bits.queue, bits.timeline);
    AudioQueueDispose(bits.queue, true);
  }
  if (file_) AudioFileClose(file_);
  file_ = nullptr;
  if (counted) DECREF(refCounted(this));
}

}  // namespace midp

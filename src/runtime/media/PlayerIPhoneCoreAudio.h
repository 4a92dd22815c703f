#pragma once
// The streaming player: a sound file played through an AudioQueue with three buffers of about
// half a second, refilled from the file as the queue hands them back.
#include <atomic>
#include <mutex>

#include "audio/AudioToolbox.h"
#include "runtime/media/Player.h"

namespace midp {

class PlayerIPhoneCoreAudio : public Player, public VolumeControl {
 public:
  explicit PlayerIPhoneCoreAudio(AudioFileID file);  // takes the file over
  ~PlayerIPhoneCoreAudio() override;

  void close() override;
  void prefetch() override;
  void realize() override;
  long long setMediaTime(long long micros) override;
  void start() override;
  void stop() override;
  VolumeControl* getVolumeControl() override { return this; }
  Class* getClass() const override { return new PlayerIPhoneCoreAudioClass(); }
  bool isExclusive() override { return false; }
  void update(bool exclusivePlaying) override;
  Player* duplicate() override { return nullptr; }

  virtual Control* getControl(String* name);
  virtual void deallocate();
  virtual long long getDuration();
  virtual long long getMediaTime();

  void setVolume(int level) override;
  int getVolume() override;

  // Fills the three buffers, primes and starts the queue; blocks the caller for about a second.
  void startActual();
  void playbackCB(AudioQueueRef queue, AudioQueueBufferRef buffer, bool notifyEnd);
  void propertyCB(AudioQueueRef queue, AudioQueuePropertyID id);
  // The queue handed a played buffer back.
  void bufferReturned();

  AudioQueueRef getQueue() const { return queue_.load(); }
  UInt32 getPacketsPerBuffer() const { return packetsPerBuffer_; }
  UInt32 getBufferBytes() const { return bufferBytes_; }

 private:
  AudioFileID file_;
  AudioStreamBasicDescription format_{};
  std::atomic<AudioQueueRef> queue_{nullptr};  // cleared by close while the worker may still call
  AudioQueueTimelineRef timeline_ = nullptr;
  int32_t bufferCount_ = 3;
  AudioQueueBufferRef* buffers_;
  std::atomic<int32_t> currentPacket_{0};
  UInt32 packetsPerBuffer_ = 0;
  UInt32 bufferBytes_ = 0;
  float packetDuration_ = 1.0f / 44100.0f;
  std::atomic<long long> duration_{-1};
  bool pausedForExclusive_ = false;
  std::atomic<int32_t> mediaTimeOffset_{0};
  std::atomic<int32_t> volume_{100};
  bool selfReference_ = false;
  // Buffers on the queue that have not come back yet: the end of the file is reported once the
  // last of them has been heard.
  std::atomic<int> outstanding_{0};
  // Set while a start fills and primes the queue, when a stop the queue reports is an old one.
  std::atomic<bool> priming_{false};
  // Filling runs on the queue's worker and on the caller's thread.
  std::recursive_mutex fillMu_;
};

void AudioQueue_playback(void* player, AudioQueueRef queue, AudioQueueBufferRef buffer);
void AudioQueue_property(void* player, AudioQueueRef queue, AudioQueuePropertyID id);

UInt32 CalculatePacketForTime(AudioStreamBasicDescription& format, double seconds);
void CalculateBytesForTime(AudioStreamBasicDescription& format, unsigned long maxPacketSize, double seconds,
                           unsigned long* bufferSize, unsigned long* packets);

}  // namespace midp

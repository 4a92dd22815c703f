// AudioQueue over OpenAL: every queue has its own device, context and source and a worker thread
// that uploads enqueued buffers, hands played ones back through the output callback and reports
// start and stop to the property listeners.
#include <AL/al.h>
#include <AL/alc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/AudioToolbox.h"
#include "audio/OpenAL.h"
#include "audio/SampleRate.h"
#include "runtime/thread/Worker.h"
#include "platform/log/Print.h"

namespace {

struct QueueBuffer {
  AudioQueueBuffer pub;  // first, so the caller's AudioQueueBufferRef is this record
  ALuint alBuffer = 0;
  UInt32 enqueued = 0;
};

QueueBuffer* record(AudioQueueBufferRef b) { return reinterpret_cast<QueueBuffer*>(b); }

enum State : int { kStopped = 0, kStarted = 1, kPaused = 2 };

// The worker of a queue disposed from its own callback: nobody can wait for it there, so a later
// creation or disposal on another thread joins it once it has finished, and the process's exit
// joins what is left.
struct Orphan {
  port::threads::Worker thread;
  std::atomic<bool> finished{false};
};

}  // namespace

struct OpaqueAudioQueue {
  AudioStreamBasicDescription format{};
  AudioQueueOutputCallback callback = nullptr;
  void* userData = nullptr;
  ALCdevice* device = nullptr;
  ALCcontext* context = nullptr;
  ALuint source = 0;
  std::atomic<float> volume{1.0f};
  std::atomic<int> running{0};
  std::atomic<int> requested{kStopped};
  std::atomic<int> dispose{0};
  std::atomic<int> startedOnce{0};
  std::atomic<long long> position{0};
  std::atomic<unsigned> passes{0};
  long long processedFrames = 0;
  std::vector<QueueBuffer*> buffers;
  std::vector<QueueBuffer*> pending;
  std::vector<AudioQueuePropertyListenerProc> listenerProcs;
  std::vector<void*> listenerData;
  std::mutex mu;
  port::threads::Worker worker;
  // Disposed from one of its own callbacks: the worker frees the queue when it ends. Worker only.
  Orphan* orphan = nullptr;
  // The buffer the output callback has now, and whether it was freed meanwhile: its record then
  // goes when the callback returns.
  QueueBuffer* inCallback = nullptr;
  bool inCallbackFreed = false;
};

namespace {

using Queue = OpaqueAudioQueue;

thread_local Queue* t_workerOf = nullptr;

std::mutex s_orphansMu;
std::list<Orphan>& orphans() {
  static auto* list = new std::list<Orphan>;  // never destroyed: a worker may outlive the run
  return *list;
}

// At exit: the last pass of each orphaned worker is short (it releases its source and frees its
// queue), so waiting for it is safe, and no thread is left running into the exit.
void joinAllOrphans() {
  std::lock_guard<std::mutex> lock(s_orphansMu);
  std::list<Orphan>& list = orphans();
  for (auto it = list.begin(); it != list.end();) {
    // Exit called from that worker's own callback: it cannot wait for itself.
    if (it->thread.isCurrent()) {
      ++it;
      continue;
    }
    it->thread.join();
    it = list.erase(it);
  }
}

void joinFinishedOrphans() {
  std::lock_guard<std::mutex> lock(s_orphansMu);
  std::list<Orphan>& list = orphans();
  for (auto it = list.begin(); it != list.end();) {
    if (!it->finished.load()) {
      ++it;
      continue;
    }
    it->thread.join();
    it = list.erase(it);
  }
}

struct ThreadContextFns {
  using Set = ALCboolean (*)(ALCcontext*);
  using Get = ALCcontext* (*)();
  Set set = reinterpret_cast<Set>(alcGetProcAddress(nullptr, "alcSetThreadContext"));
  Get get = reinterpret_cast<Get>(alcGetProcAddress(nullptr, "alcGetThreadContext"));
};

ThreadContextFns const& threadContextFns() {
  static ThreadContextFns const fns;
  return fns;
}

// Makes the queue's context current for the calling thread (its own thread context where the
// library has them) and puts the previous one back.
class AlUse {
 public:
  explicit AlUse(ALCcontext* context) : fns_(threadContextFns()) {
    if (fns_.set && fns_.get) {
      saved_ = fns_.get();
      fns_.set(context);
    } else {
      saved_ = alcGetCurrentContext();
      alcMakeContextCurrent(context);
    }
  }
  ~AlUse() {
    if (fns_.set && fns_.get)
      fns_.set(saved_);
    else
      alcMakeContextCurrent(saved_);
  }
  AlUse(AlUse const&) = delete;
  AlUse& operator=(AlUse const&) = delete;

 private:
  ThreadContextFns const& fns_;
  ALCcontext* saved_ = nullptr;
};

int sampleRateOf(Queue const* q) {
  double rate = q->format.mSampleRate;
  return port::audio::isPlayableSampleRate(rate) ? static_cast<int>(rate) : 22050;
}

long long bytesPerFrame(AudioStreamBasicDescription const& f) {
  if (f.mBytesPerFrame) return f.mBytesPerFrame;
  long long channels = std::max<UInt32>(f.mChannelsPerFrame, 1);
  long long bits = f.mBitsPerChannel ? f.mBitsPerChannel : 16;
  return channels * bits / 8;
}

ALenum alFormat(AudioStreamBasicDescription const& f) {
  bool mono = f.mChannelsPerFrame == 1;
  if (f.mBitsPerChannel == 8) return mono ? AL_FORMAT_MONO8 : AL_FORMAT_STEREO8;
  return mono ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
}

// Called with the mutex held; false when the queue has no OpenAL objects afterwards.
bool ensureOpenAL(Queue* q) {
  if (q->context) return true;
  if (q->requested.load() == kStopped && q->buffers.empty()) return false;
  ALCdevice* device = alcOpenDevice(nullptr);
  if (!device) return false;
  ALCint attributes[] = {ALC_FREQUENCY, sampleRateOf(q), 0};
  ALCcontext* context = alcCreateContext(device, attributes);
  if (!context) {
    alcCloseDevice(device);
    return false;
  }
  q->device = device;
  q->context = context;
  AlUse use(context);
  alGenSources(1, &q->source);
  alSourcef(q->source, AL_GAIN, q->volume.load());
  alGetError();
  return true;
}

void releaseOpenAL(Queue* q) {
  if (!q->context) return;
  {
    AlUse use(q->context);
    alSourceStop(q->source);
    alSourcei(q->source, AL_BUFFER, 0);
    alDeleteSources(1, &q->source);
    for (QueueBuffer* b : q->buffers) {
      if (b->alBuffer) alDeleteBuffers(1, &b->alBuffer);
      b->alBuffer = 0;
    }
    alGetError();
  }
  alcDestroyContext(q->context);
  alcCloseDevice(q->device);
  q->context = nullptr;
  q->device = nullptr;
  q->source = 0;
}

// Takes back every buffer the source has played: its frames count towards the position, and it
// is noted for the output callback.
void reclaim(Queue* q, std::vector<QueueBuffer*>& played) {
  ALint processed = 0;
  alGetSourcei(q->source, AL_BUFFERS_PROCESSED, &processed);
  long long frameBytes = bytesPerFrame(q->format);
  for (ALint i = 0; i < processed; ++i) {
    ALuint name = 0;
    alSourceUnqueueBuffers(q->source, 1, &name);
    auto it = std::find_if(q->buffers.begin(), q->buffers.end(),
                           [name](QueueBuffer* b) { return name && b->alBuffer == name; });
    if (name) alDeleteBuffers(1, &name);
    if (it == q->buffers.end()) continue;
    QueueBuffer* b = *it;
    if (frameBytes > 0) q->processedFrames += b->pub.mAudioDataByteSize / frameBytes;
    b->alBuffer = 0;
    b->pub.mAudioDataByteSize = 0;
    played.push_back(b);
  }
}

void freeBuffer(QueueBuffer* b) {
  std::free(b->pub.mAudioData);
  std::free(b->pub.mPacketDescriptions);
  delete b;
}

void worker(Queue* q) {
  t_workerOf = q;
  unsigned passes = 0;
  while (!q->dispose.load()) {
    if (q->running.load() && port::audio::logOn() && ++passes % 133 == 0)
      port::audio::log("очередь %p: играет, громкость %.2f, позиция %lld сэмплов", static_cast<void*>(q),
                       q->volume.load(), q->position.load());
    bool notify = false;
    std::vector<QueueBuffer*> played;
    std::vector<AudioQueuePropertyListenerProc> procs;
    std::vector<void*> data;
    {
      std::lock_guard<std::mutex> lock(q->mu);
      if (ensureOpenAL(q)) {
        AlUse use(q->context);
        // A stopped source counts every buffer queued on it as played: take the played ones back
        // and return it to its initial state, so that new buffers wait to be heard.
        ALint sourceState = 0, queued = 0;
        alGetSourcei(q->source, AL_SOURCE_STATE, &sourceState);
        if (sourceState == AL_STOPPED) {
          reclaim(q, played);
          alGetSourcei(q->source, AL_BUFFERS_QUEUED, &queued);
          if (queued == 0) alSourceRewind(q->source);
        }
        std::vector<QueueBuffer*> taken;
        taken.swap(q->pending);
        for (QueueBuffer* b : taken) {
          if (!b->enqueued || !b->pub.mAudioData) continue;
          b->enqueued = 0;
          if (b->alBuffer) alDeleteBuffers(1, &b->alBuffer);
          b->alBuffer = 0;
          alGenBuffers(1, &b->alBuffer);
          alBufferData(b->alBuffer, alFormat(q->format), b->pub.mAudioData,
                       static_cast<ALsizei>(b->pub.mAudioDataByteSize), sampleRateOf(q));
          alSourceQueueBuffers(q->source, 1, &b->alBuffer);
        }
        alGetError();
        alSourcef(q->source, AL_GAIN, q->volume.load());

        int state = q->requested.load();
        if (state == kPaused) {
          alSourcePause(q->source);
        } else if (state == kStarted) {
          alGetSourcei(q->source, AL_SOURCE_STATE, &sourceState);
          // A source that ran dry would start over from its played buffers: take them back first.
          if (sourceState != AL_PLAYING) reclaim(q, played);
          alGetSourcei(q->source, AL_BUFFERS_QUEUED, &queued);
          if (sourceState != AL_PLAYING && queued > 0) {
            alSourcePlay(q->source);
            if (q->running.load()) {
              port::audio::log("очередь %p: опустела, звук прерывался (позиция %lld)", static_cast<void*>(q),
                               q->position.load());
            } else {
              q->running = 1;
              q->startedOnce = 1;
              notify = true;
            }
          }
        } else if (q->running.load()) {
          alSourceStop(q->source);
          q->running = 0;
          notify = true;
        }

        reclaim(q, played);
        ALint offset = 0;
        alGetSourcei(q->source, AL_SAMPLE_OFFSET, &offset);
        q->position = offset + q->processedFrames;
        alGetError();
      }
      if (notify) {
        procs = q->listenerProcs;
        data = q->listenerData;
      }
    }
    for (size_t i = 0; i < procs.size() && !q->dispose.load(); ++i)
      procs[i](data[i], q, kAudioQueueProperty_IsRunning);
    for (QueueBuffer* b : played) {
      if (q->dispose.load()) break;
      if (!q->callback) continue;
      {
        std::lock_guard<std::mutex> lock(q->mu);
        if (std::find(q->buffers.begin(), q->buffers.end(), b) == q->buffers.end()) continue;
        q->inCallback = b;
      }
      q->callback(q->userData, q, &b->pub);
      bool freed;
      {
        std::lock_guard<std::mutex> lock(q->mu);
        freed = q->inCallbackFreed;
        q->inCallback = nullptr;
        q->inCallbackFreed = false;
      }
      if (freed) freeBuffer(b);
    }
    q->passes.fetch_add(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
  {
    std::lock_guard<std::mutex> lock(q->mu);
    releaseOpenAL(q);
  }
  if (Orphan* orphan = q->orphan) {
    delete q;
    orphan->finished = true;
  }
}

}  // namespace

extern "C" {

OSStatus AudioQueueNewOutput(AudioStreamBasicDescription const* format, AudioQueueOutputCallback callback,
                             void* userData, CFRunLoopRef, CFStringRef, UInt32, AudioQueueRef* outQueue) {
  if (!format || !outQueue) return kAudioEmulationError;
  // A rate of 0 plays at the default; one past what an int or the mixer takes is refused.
  if (format->mSampleRate != 0 && !port::audio::isPlayableSampleRate(format->mSampleRate)) {
    port::log::print("ostrel: звук: частота очереди %.0f Гц вне 1–768000 — отказ\n", format->mSampleRate);
    return kAudioEmulationError;
  }
  joinFinishedOrphans();
  auto* q = new Queue;
  q->format = *format;
  q->callback = callback;
  q->userData = userData;
  q->worker = port::threads::startWorker("звуковая очередь", [q] { worker(q); });
  *outQueue = q;
  return 0;
}

OSStatus AudioQueueDispose(AudioQueueRef q, Boolean) {
  if (!q) return kAudioEmulationError;
  q->dispose = 1;
  // A thread cannot wait for itself: disposed from a callback, the queue goes when the pass ends.
  if (t_workerOf == q) {
    static const bool joinedAtExit = std::atexit(joinAllOrphans) == 0;
    (void)joinedAtExit;
    std::lock_guard<std::mutex> lock(s_orphansMu);
    Orphan& orphan = orphans().emplace_back();
    orphan.thread = std::move(q->worker);
    q->orphan = &orphan;
    return 0;
  }
  if (q->worker.joinable()) q->worker.join();
  delete q;
  joinFinishedOrphans();
  return 0;
}

OSStatus AudioQueueStart(AudioQueueRef q, AudioTimeStamp const*) {
  if (!q) return kAudioEmulationError;
  q->requested = kStarted;
  return 0;
}

OSStatus AudioQueuePause(AudioQueueRef q) {
  if (!q) return kAudioEmulationError;
  q->requested = kPaused;
  return 0;
}

OSStatus AudioQueueStop(AudioQueueRef q, Boolean) {
  if (!q) return kAudioEmulationError;
  q->requested = kStopped;
  if (t_workerOf == q) return 0;
  for (int i = 0; i < 200 && q->running.load(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return 0;
}

OSStatus AudioQueueFlush(AudioQueueRef q) {
  if (!q) return kAudioEmulationError;
  std::lock_guard<std::mutex> lock(q->mu);
  q->position = 0;
  q->processedFrames = 0;
  q->pending.clear();
  for (QueueBuffer* b : q->buffers) b->enqueued = 0;
  if (q->context) {
    AlUse use(q->context);
    alSourceStop(q->source);
    alSourcei(q->source, AL_BUFFER, 0);
    alSourceRewind(q->source);
    for (QueueBuffer* b : q->buffers) {
      if (b->alBuffer) alDeleteBuffers(1, &b->alBuffer);
      b->alBuffer = 0;
    }
    alGetError();
  }
  return 0;
}

OSStatus AudioQueuePrime(AudioQueueRef, UInt32, UInt32* outFramesPrepared) {
  if (outFramesPrepared) *outFramesPrepared = 0;
  return 0;
}

OSStatus AudioQueueCreateTimeline(AudioQueueRef, AudioQueueTimelineRef* outTimeline) {
  if (!outTimeline) return kAudioEmulationError;
  *outTimeline = static_cast<AudioQueueTimelineRef>(std::malloc(1));
  return *outTimeline ? 0 : kAudioEmulationError;
}

OSStatus AudioQueueDisposeTimeline(AudioQueueRef, AudioQueueTimelineRef timeline) {
  std::free(timeline);
  return 0;
}

OSStatus AudioQueueGetCurrentTime(AudioQueueRef q, AudioQueueTimelineRef, AudioTimeStamp* outTimeStamp,
                                  Boolean* outDiscontinuity) {
  if (!q || !q->startedOnce.load()) return kAudioEmulationError;
  if (outTimeStamp) outTimeStamp->mSampleTime = static_cast<Float64>(q->position.load());
  if (outDiscontinuity) *outDiscontinuity = false;
  return 0;
}

OSStatus AudioQueueGetProperty(AudioQueueRef q, AudioQueuePropertyID id, void* outData, UInt32* ioSize) {
  if (!q || !outData) return kAudioEmulationError;
  if (id == kAudioQueueDeviceProperty_SampleRate) {
    Float64 rate = q->format.mSampleRate;
    std::memcpy(outData, &rate, 8);
    if (ioSize) *ioSize = 8;
    return 0;
  }
  if (id == kAudioQueueProperty_IsRunning) {
    UInt32 running = static_cast<UInt32>(q->running.load());
    std::memcpy(outData, &running, 4);
    if (ioSize) *ioSize = 4;
    return 0;
  }
  return kAudioEmulationError;
}

OSStatus AudioQueueSetProperty(AudioQueueRef, AudioQueuePropertyID, void const*, UInt32) { return 0; }

OSStatus AudioQueueAddPropertyListener(AudioQueueRef q, AudioQueuePropertyID,
                                       AudioQueuePropertyListenerProc proc, void* userData) {
  if (!q || !proc) return kAudioEmulationError;
  std::lock_guard<std::mutex> lock(q->mu);
  q->listenerProcs.push_back(proc);
  q->listenerData.push_back(userData);
  return 0;
}

OSStatus AudioQueueRemovePropertyListener(AudioQueueRef q, AudioQueuePropertyID,
                                          AudioQueuePropertyListenerProc proc, void* userData) {
  if (!q) return kAudioEmulationError;
  std::lock_guard<std::mutex> lock(q->mu);
  for (size_t i = 0; i < q->listenerProcs.size(); ++i) {
    if (q->listenerProcs[i] == proc && q->listenerData[i] == userData) {
      q->listenerProcs.erase(q->listenerProcs.begin() + static_cast<long>(i));
      q->listenerData.erase(q->listenerData.begin() + static_cast<long>(i));
      break;
    }
  }
  return 0;
}

OSStatus AudioQueueAllocateBufferWithPacketDescriptions(AudioQueueRef q, UInt32 capacity, UInt32 descriptions,
                                                        AudioQueueBufferRef* outBuffer) {
  if (!q || !outBuffer) return kAudioEmulationError;
  void* data = std::calloc(std::max<size_t>(capacity, 1), 1);
  auto* descs = descriptions ? static_cast<AudioStreamPacketDescription*>(
                                   std::calloc(descriptions, sizeof(AudioStreamPacketDescription)))
                             : nullptr;
  if (!data || (descriptions && !descs)) {
    std::free(data);
    std::free(descs);
    return kAudioEmulationError;
  }
  auto* b = new QueueBuffer{AudioQueueBuffer{capacity, data, 0, nullptr, descriptions, descs, 0}};
  std::lock_guard<std::mutex> lock(q->mu);
  q->buffers.push_back(b);
  *outBuffer = &b->pub;
  return 0;
}

OSStatus AudioQueueEnqueueBuffer(AudioQueueRef q, AudioQueueBufferRef buffer, UInt32,
                                 AudioStreamPacketDescription const*) {
  if (!q || !buffer) return kAudioEmulationError;
  // The upload reads the filled size from the buffer's memory: more than it holds would read past it.
  if (buffer->mAudioDataByteSize > buffer->mAudioDataBytesCapacity) return kAudioEmulationError;
  std::lock_guard<std::mutex> lock(q->mu);
  record(buffer)->enqueued = 1;
  q->pending.push_back(record(buffer));
  return 0;
}

OSStatus AudioQueueFreeBuffer(AudioQueueRef q, AudioQueueBufferRef buffer) {
  if (!q || !buffer) return kAudioEmulationError;
  QueueBuffer* b = record(buffer);
  std::lock_guard<std::mutex> lock(q->mu);
  if (q->context && b->alBuffer) {
    AlUse use(q->context);
    alDeleteBuffers(1, &b->alBuffer);
    alGetError();
  }
  auto it = std::find(q->buffers.begin(), q->buffers.end(), b);
  if (it != q->buffers.end()) q->buffers.erase(it);
  q->pending.erase(std::remove(q->pending.begin(), q->pending.end(), b), q->pending.end());
  if (b == q->inCallback)
    q->inCallbackFreed = true;
  else
    freeBuffer(b);
  return 0;
}

OSStatus AudioQueueGetParameter(AudioQueueRef q, AudioQueueParameterID id,
                                AudioQueueParameterValue* outValue) {
  if (!q || !outValue || id != kAudioQueueParam_Volume) return kAudioEmulationError;
  *outValue = q->volume.load();
  return 0;
}

OSStatus AudioQueueSetParameter(AudioQueueRef q, AudioQueueParameterID id, AudioQueueParameterValue value) {
  if (!q || id != kAudioQueueParam_Volume) return kAudioEmulationError;
  q->volume = value;
  return 0;
}

}  // extern "C"

unsigned port::audio::queueWorkerPasses(AudioQueueRef q) { return q ? q->passes.load() : 0; }

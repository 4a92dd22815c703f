// AudioQueue over OpenAL Soft: streaming through a loopback device read back sample by sample,
// listeners, pause and stop, and what the queue hands the library (recorded on the way through).
#include <AL/al.h>
#include <AL/alc.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/AudioToolbox.h"
#include "audio/OpenAL.h"
#include "support/audio/Audio.h"
#include "support/gamecopy/PlayerFolder.h"

namespace {

testing::Environment* const kFolder = testing::AddGlobalTestEnvironment(new gamecopy::PlayerFolder);

struct Upload {
  ALenum format;
  ALsizei size, rate;
};
struct Created {
  ALCdevice* device;
  ALCcontext* context;
  std::vector<ALCint> attributes;
};
std::mutex g_recordMu;
std::vector<Upload> g_uploads;
std::vector<Created> g_contexts;
std::atomic<long long> g_queuedBytes{0};  // bytes put on a source so far

}  // namespace

extern "C" {
void __real_alBufferData(ALuint buffer, ALenum format, ALvoid const* data, ALsizei size, ALsizei rate);
ALCcontext* __real_alcCreateContext(ALCdevice* device, ALCint const* attributes);
void __real_alSourceQueueBuffers(ALuint source, ALsizei n, ALuint const* buffers);

void __wrap_alSourceQueueBuffers(ALuint source, ALsizei n, ALuint const* buffers) {
  __real_alSourceQueueBuffers(source, n, buffers);
  for (ALsizei i = 0; i < n; ++i) {
    ALint size = 0;
    alGetBufferi(buffers[i], AL_SIZE, &size);
    g_queuedBytes += size;
  }
}

void __wrap_alBufferData(ALuint buffer, ALenum format, ALvoid const* data, ALsizei size, ALsizei rate) {
  {
    std::lock_guard<std::mutex> lock(g_recordMu);
    g_uploads.push_back({format, size, rate});
  }
  __real_alBufferData(buffer, format, data, size, rate);
}

ALCcontext* __wrap_alcCreateContext(ALCdevice* device, ALCint const* attributes) {
  std::vector<ALCint> list;
  for (ALCint const* a = attributes; a && *a; a += 2) list.insert(list.end(), {a[0], a[1]});
  ALCcontext* context = __real_alcCreateContext(device, attributes);
  std::lock_guard<std::mutex> lock(g_recordMu);
  g_contexts.push_back({device, context, list});
  return context;
}
}

namespace {

using audiotest::waitFor;

struct LoopbackMode {
  LoopbackMode() { port::audio::useLoopback(48000); }
  ~LoopbackMode() { port::audio::useLoopback(0); }
};

AudioStreamBasicDescription pcmFormat(double rate, UInt32 channels, UInt32 bits) {
  AudioStreamBasicDescription d{};
  d.mSampleRate = rate;
  d.mFormatID = kAudioFormatLinearPCM;
  d.mFormatFlags =
      bits == 8 ? kAudioFormatFlagIsPacked : kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
  d.mBytesPerPacket = d.mBytesPerFrame = channels * bits / 8;
  d.mFramesPerPacket = 1;
  d.mChannelsPerFrame = channels;
  d.mBitsPerChannel = bits;
  return d;
}

// What a test's queue reports back, filled from the worker thread.
struct Player {
  // The samples to stream and the next to hand out: the main thread changes them while a late
  // callback may still be filling, so both are guarded.
  std::mutex fillMu;
  std::vector<short> const* signal = nullptr;  // mono samples to stream, in 0.5 s buffers
  size_t next = 0;                             // next sample to hand out
  std::atomic<long long> enqueued{0};
  std::atomic<int> callbacks{0};
  std::atomic<int> listenerCalls{0};
  std::atomic<bool> stopInCallback{false};
  std::atomic<int> runningAfterStop{-1};
  std::mutex mu;
  std::vector<UInt32> runningSeen;

  static void output(void* user, AudioQueueRef q, AudioQueueBufferRef b) {
    auto* p = static_cast<Player*>(user);
    p->callbacks++;
    EXPECT_EQ(b->mAudioDataByteSize, 0u) << "handed back emptied";
    if (p->stopInCallback.exchange(false)) {
      // The worker makes the change on its next pass: from inside its own callback the stop
      // returns with the queue still running.
      EXPECT_EQ(AudioQueueStop(q, true), 0);
      p->runningAfterStop = static_cast<int>(p->running(q));
      return;
    }
    p->fill(q, b);
  }
  static void listener(void* user, AudioQueueRef q, AudioQueuePropertyID id) {
    auto* p = static_cast<Player*>(user);
    EXPECT_EQ(id, kAudioQueueProperty_IsRunning);
    UInt32 running = 7, size = 0;
    EXPECT_EQ(AudioQueueGetProperty(q, kAudioQueueProperty_IsRunning, &running, &size), 0);
    EXPECT_EQ(size, 4u);
    std::lock_guard<std::mutex> lock(p->mu);
    p->runningSeen.push_back(running);
    p->listenerCalls++;
  }
  bool fill(AudioQueueRef q, AudioQueueBufferRef b) {
    std::lock_guard<std::mutex> lock(fillMu);
    return fillLocked(q, b);
  }
  // Points the stream at samples from the given one on.
  void setSignal(std::vector<short> const* s, size_t from = 0) {
    std::lock_guard<std::mutex> lock(fillMu);
    signal = s;
    next = from;
  }
  // Fills every buffer from s, on from where the last fill stopped, and hands out nothing more
  // from the callback.
  void fillAll(AudioQueueRef q, std::vector<AudioQueueBufferRef> const& buffers, std::vector<short> const* s) {
    std::lock_guard<std::mutex> lock(fillMu);
    signal = s;
    for (auto b : buffers) fillLocked(q, b);
    signal = nullptr;
  }
  bool fillLocked(AudioQueueRef q, AudioQueueBufferRef b) {
    if (!signal || next >= signal->size()) return false;
    size_t n = std::min<size_t>(b->mAudioDataBytesCapacity / 2, signal->size() - next);
    std::memcpy(b->mAudioData, signal->data() + next, n * 2);
    b->mAudioDataByteSize = static_cast<UInt32>(n * 2);
    next += n;
    EXPECT_EQ(AudioQueueEnqueueBuffer(q, b, 0, nullptr), 0);
    enqueued += static_cast<long long>(n);
    return true;
  }
  UInt32 running(AudioQueueRef q) {
    UInt32 v = 9;
    EXPECT_EQ(AudioQueueGetProperty(q, kAudioQueueProperty_IsRunning, &v, nullptr), 0);
    return v;
  }
};

// Lets the queue's worker finish several whole passes: what it would do on its own is done by then.
void letWorkerRun(AudioQueueRef q) {
  const unsigned start = port::audio::queueWorkerPasses(q);
  ASSERT_TRUE(waitFor([&] { return port::audio::queueWorkerPasses(q) >= start + 3; }));
}

TEST(AudioQueueStream, TenSecondsComeOutUnbroken) {
  LoopbackMode loop;
  constexpr int kRate = 48000, kBuffer = kRate / 2;
  std::vector<short> signal(10 * kRate);
  uint32_t seed = 12345;
  for (short& s : signal) {
    seed = seed * 1664525u + 1013904223u;
    s = static_cast<short>(static_cast<int>(seed >> 16) % 16000 - 8000);
  }
  Player player;
  player.setSignal(&signal);
  AudioStreamBasicDescription format = pcmFormat(kRate, 1, 16);
  AudioQueueRef q = nullptr;
  ASSERT_EQ(AudioQueueNewOutput(&format, Player::output, &player, nullptr, kCFRunLoopCommonModes, 0, &q), 0);
  ASSERT_EQ(AudioQueueAddPropertyListener(q, kAudioQueueProperty_IsRunning, Player::listener, &player), 0);
  AudioTimeStamp stamp{};
  EXPECT_EQ(AudioQueueGetCurrentTime(q, nullptr, &stamp, nullptr), kAudioEmulationError) << "never played";
  long long const base0 = g_queuedBytes.load();
  std::vector<AudioQueueBufferRef> buffers(3);
  for (auto& b : buffers) {
    ASSERT_EQ(AudioQueueAllocateBufferWithPacketDescriptions(q, kBuffer * 2, 0, &b), 0);
    player.fill(q, b);
  }
  ASSERT_EQ(AudioQueueStart(q, nullptr), 0);
  ASSERT_TRUE(waitFor([&] { return player.listenerCalls.load() == 1; }));
  EXPECT_EQ(player.running(q), 1u);
  ASSERT_TRUE(waitFor([&] { return g_queuedBytes.load() - base0 == 3 * kBuffer * 2; }));

  // Pull the mix no further than a buffer short of what is queued on the source, so that the
  // worker's pace never decides the outcome.
  std::vector<float> left;
  std::vector<float> chunk(1600);
  long long const base = base0;
  ASSERT_TRUE(waitFor([&] {
    long long queuedFrames = (g_queuedBytes.load() - base) / 2;
    bool allIn = queuedFrames == static_cast<long long>(signal.size());
    if (!allIn && static_cast<long long>(left.size()) + 800 + kBuffer > queuedFrames) return false;
    port::audio::renderLoopback(chunk.data(), 800);
    for (int i = 0; i < 800; ++i) left.push_back(chunk[static_cast<size_t>(2 * i)]);
    return left.size() >= signal.size() + 2400;
  }));

  // The output is the input times one pan gain, sample for sample, with nothing lost or repeated.
  double dot = 0, energy = 0;
  for (size_t i = 0; i < signal.size(); ++i) {
    double x = signal[i] / 32768.0;
    dot += x * left[i];
    energy += x * x;
  }
  double gain = dot / energy;
  EXPECT_GT(gain, 0.3);
  double worst = 0;
  size_t worstAt = 0;
  for (size_t i = 0; i < signal.size(); ++i) {
    double e = std::abs(left[i] - gain * signal[i] / 32768.0);
    if (e > worst) worst = e, worstAt = i;
  }
  EXPECT_LT(worst, 1e-3) << "at frame " << worstAt;
  for (size_t i = signal.size(); i < left.size(); ++i)
    ASSERT_LT(std::abs(left[i]), 1e-6) << "silence after the end";

  ASSERT_TRUE(waitFor([&] {
    AudioQueueGetCurrentTime(q, nullptr, &stamp, nullptr);
    return stamp.mSampleTime >= static_cast<double>(signal.size());
  })) << stamp.mSampleTime;
  EXPECT_EQ(AudioQueueStop(q, true), 0);
  EXPECT_EQ(player.running(q), 0u) << "the stop waits for the worker";
  ASSERT_TRUE(waitFor([&] { return player.listenerCalls.load() == 2; }));
  letWorkerRun(q);
  EXPECT_EQ(player.listenerCalls.load(), 2) << "one start and one stop";
  EXPECT_EQ(player.runningSeen, (std::vector<UInt32>{1, 0}));
  EXPECT_EQ(player.callbacks.load(), 20);
  for (auto b : buffers) EXPECT_EQ(AudioQueueFreeBuffer(q, b), 0);
  EXPECT_EQ(AudioQueueDispose(q, true), 0);
}

TEST(AudioQueueStates, PauseFlushStopAndRestart) {
  LoopbackMode loop;
  std::vector<short> signal(4800 * 8, 3000);
  Player player;
  AudioStreamBasicDescription format = pcmFormat(48000, 1, 16);
  AudioQueueRef q = nullptr;
  ASSERT_EQ(AudioQueueNewOutput(&format, Player::output, &player, nullptr, nullptr, 0, &q), 0);
  ASSERT_EQ(AudioQueueAddPropertyListener(q, 0, Player::listener, &player), 0);
  std::vector<AudioQueueBufferRef> buffers(2);
  for (auto& b : buffers) {
    ASSERT_EQ(AudioQueueAllocateBufferWithPacketDescriptions(q, 4800 * 2, 2, &b), 0);
    ASSERT_NE(b->mPacketDescriptions, nullptr);
    EXPECT_EQ(b->mPacketDescriptionCapacity, 2u);
  }
  auto fillAll = [&] { player.fillAll(q, buffers, &signal); };
  fillAll();
  ASSERT_EQ(AudioQueueStart(q, nullptr), 0);
  ASSERT_TRUE(waitFor([&] { return player.listenerCalls.load() == 1; }));

  // Paused: still running, no listener call, the source renders nothing.
  ASSERT_EQ(AudioQueuePause(q), 0);
  letWorkerRun(q);
  EXPECT_EQ(player.running(q), 1u) << "paused is still running";
  EXPECT_EQ(player.listenerCalls.load(), 1);
  std::vector<float> chunk(1600);
  port::audio::renderLoopback(chunk.data(), 800);
  EXPECT_EQ(chunk, std::vector<float>(1600, 0.0f)) << "a paused source renders nothing";

  // A flush drops what is queued without handing it back and starts the position again.
  EXPECT_EQ(AudioQueueFlush(q), 0);
  AudioTimeStamp stamp{};
  EXPECT_EQ(AudioQueueGetCurrentTime(q, nullptr, &stamp, nullptr), 0) << "it has played once";
  EXPECT_EQ(stamp.mSampleTime, 0);
  letWorkerRun(q);
  EXPECT_EQ(player.callbacks.load(), 0);

  // Refilled and resumed; the first buffer handed back stops the queue from inside the callback,
  // and the stop then hands back the other one.
  fillAll();
  player.stopInCallback = true;
  ASSERT_EQ(AudioQueueStart(q, nullptr), 0);
  ASSERT_TRUE(waitFor([&] {
    port::audio::renderLoopback(chunk.data(), 800);
    return player.callbacks.load() == 2 && player.listenerCalls.load() == 2;
  }));
  EXPECT_EQ(player.runningAfterStop.load(), 1) << "the worker does not wait for itself";
  EXPECT_EQ(player.runningSeen, (std::vector<UInt32>{1, 0}));
  Boolean discontinuity = true;
  EXPECT_EQ(AudioQueueGetCurrentTime(q, nullptr, &stamp, &discontinuity), 0);
  EXPECT_FALSE(discontinuity);
  EXPECT_GE(stamp.mSampleTime, 4800);

  // Buffers enqueued on a stopped queue wait for the next start instead of coming straight back.
  fillAll();
  letWorkerRun(q);
  EXPECT_EQ(player.callbacks.load(), 2);
  ASSERT_EQ(AudioQueueStart(q, nullptr), 0);
  ASSERT_TRUE(waitFor([&] { return player.listenerCalls.load() == 3; }));
  float peak = 0;
  ASSERT_TRUE(waitFor([&] {
    port::audio::renderLoopback(chunk.data(), 800);
    for (float v : chunk) peak = std::max(peak, v);
    return player.callbacks.load() == 4;
  }));
  EXPECT_GT(peak, 0.01f) << "they were heard";

  EXPECT_EQ(AudioQueueStop(q, false), 0);
  EXPECT_EQ(player.running(q), 0u);
  EXPECT_EQ(AudioQueueRemovePropertyListener(q, 0, Player::listener, &player), 0);
  EXPECT_EQ(AudioQueueRemovePropertyListener(q, 0, Player::listener, &player), 0) << "none left: still 0";
  for (auto b : buffers) EXPECT_EQ(AudioQueueFreeBuffer(q, b), 0);
  EXPECT_EQ(AudioQueueDispose(q, false), 0);
}

TEST(AudioQueueStates, AfterRunningDryItPlaysNewBuffersNotOldOnes) {
  LoopbackMode loop;
  std::vector<short> const before(9600, 3000), after(9600, -3000);
  Player player;
  player.setSignal(&before);
  AudioStreamBasicDescription format = pcmFormat(48000, 1, 16);
  AudioQueueRef q = nullptr;
  ASSERT_EQ(AudioQueueNewOutput(&format, Player::output, &player, nullptr, nullptr, 0, &q), 0);
  std::vector<AudioQueueBufferRef> buffers(2);
  long long const base = g_queuedBytes.load();
  for (auto& b : buffers) {
    ASSERT_EQ(AudioQueueAllocateBufferWithPacketDescriptions(q, 4800 * 2, 0, &b), 0);
    player.fill(q, b);
  }
  // The played buffers come back refilled with the other sign.
  player.setSignal(&after);
  ASSERT_EQ(AudioQueueStart(q, nullptr), 0);
  ASSERT_TRUE(waitFor([&] { return g_queuedBytes.load() - base == 9600 * 2; }));
  ASSERT_TRUE(waitFor([&] { return player.running(q) == 1; }));
  std::vector<float> chunk(1600);
  float high = 0, low = 0;
  for (int i = 0; i < 14; ++i) {  // 11200 frames: past the end of what is queued
    port::audio::renderLoopback(chunk.data(), 800);
    for (float v : chunk) high = std::max(high, v);
  }
  EXPECT_GT(high, 0.05f);
  // Everything rendered from now on is new: silence while the queue waits, then the new buffers.
  ASSERT_TRUE(waitFor([&] {
    port::audio::renderLoopback(chunk.data(), 800);
    for (float v : chunk) {
      EXPECT_LT(v, 0.01f) << "an old buffer played again";
      low = std::min(low, v);
    }
    return player.callbacks.load() >= 4 || ::testing::Test::HasFailure();
  }));
  EXPECT_LT(low, -0.05f) << "the new buffers were heard";
  EXPECT_EQ(AudioQueueStop(q, true), 0);
  for (auto b : buffers) EXPECT_EQ(AudioQueueFreeBuffer(q, b), 0);
  EXPECT_EQ(AudioQueueDispose(q, true), 0);
}

// Disposed from its own output callback (a player closed when its sound ends): the call cannot
// wait for the worker it runs on, and nothing is called back after it.
TEST(AudioQueueStates, DisposedFromItsOwnCallback) {
  LoopbackMode loop;
  struct Owner {
    std::atomic<int> calls{0};
    std::atomic<int> disposeStatus{1};
    std::vector<AudioQueueBufferRef>* buffers = nullptr;
    static void output(void* user, AudioQueueRef q, AudioQueueBufferRef) {
      auto* o = static_cast<Owner*>(user);
      if (o->calls++ > 0) return;
      AudioQueueStop(q, true);
      for (auto b : *o->buffers) AudioQueueFreeBuffer(q, b);
      o->disposeStatus = AudioQueueDispose(q, true);
    }
  } owner;
  int const threads = audiotest::threadCount();
  AudioStreamBasicDescription format = pcmFormat(48000, 1, 16);
  AudioQueueRef q = nullptr;
  ASSERT_EQ(AudioQueueNewOutput(&format, Owner::output, &owner, nullptr, nullptr, 0, &q), 0);
  std::vector<AudioQueueBufferRef> buffers(3);
  owner.buffers = &buffers;
  for (auto& b : buffers) {
    ASSERT_EQ(AudioQueueAllocateBufferWithPacketDescriptions(q, 960, 0, &b), 0);
    b->mAudioDataByteSize = 960;
    ASSERT_EQ(AudioQueueEnqueueBuffer(q, b, 0, nullptr), 0);
  }
  ASSERT_EQ(AudioQueueStart(q, nullptr), 0);
  std::vector<float> chunk(1600);
  ASSERT_TRUE(waitFor([&] {
    port::audio::renderLoopback(chunk.data(), 800);
    return owner.disposeStatus.load() != 1;
  }));
  EXPECT_EQ(owner.disposeStatus.load(), 0);
  ASSERT_TRUE(waitFor([&] {
    port::audio::renderLoopback(chunk.data(), 800);
    return audiotest::threadCount() == threads;
  })) << "the worker ends";
  EXPECT_EQ(owner.calls.load(), 1) << "no callback after the queue was disposed";
  // The next creation joins the finished worker.
  ASSERT_EQ(AudioQueueNewOutput(&format, nullptr, nullptr, nullptr, nullptr, 0, &q), 0);
  EXPECT_EQ(AudioQueueDispose(q, true), 0);
}

// A stop returns once the queue stopped running, before the worker has handed back the buffers
// that the stop took off the source: freeing them then must not pull them from under a callback.
TEST(AudioQueueStates, BufferFreedWhileItsCallbackRuns) {
  LoopbackMode loop;
  struct Owner {
    std::atomic<bool> entered{false}, freed{false};
    std::atomic<int> seen{-1};
    static void output(void* user, AudioQueueRef, AudioQueueBufferRef b) {
      auto* o = static_cast<Owner*>(user);
      if (o->entered.exchange(true)) return;
      waitFor([&] { return o->freed.load(); });
      o->seen = static_cast<unsigned char const*>(b->mAudioData)[0];
    }
  } owner;
  AudioStreamBasicDescription format = pcmFormat(48000, 1, 16);
  AudioQueueRef q = nullptr;
  ASSERT_EQ(AudioQueueNewOutput(&format, Owner::output, &owner, nullptr, nullptr, 0, &q), 0);
  AudioQueueBufferRef b = nullptr;
  ASSERT_EQ(AudioQueueAllocateBufferWithPacketDescriptions(q, 960, 0, &b), 0);
  std::memset(b->mAudioData, 7, 960);
  b->mAudioDataByteSize = 960;
  ASSERT_EQ(AudioQueueEnqueueBuffer(q, b, 0, nullptr), 0);
  ASSERT_EQ(AudioQueueStart(q, nullptr), 0);
  std::vector<float> chunk(1600);
  ASSERT_TRUE(waitFor([&] {
    port::audio::renderLoopback(chunk.data(), 800);
    return owner.entered.load();
  }));
  EXPECT_EQ(AudioQueueStop(q, true), 0);
  EXPECT_EQ(AudioQueueFreeBuffer(q, b), 0);
  owner.freed = true;
  EXPECT_EQ(AudioQueueDispose(q, true), 0);
  EXPECT_EQ(owner.seen.load(), 7) << "the buffer lived until its callback returned";
}

TEST(AudioQueueOpenAL, FormatsAndContextRate) {
  struct Case {
    double rate;
    UInt32 channels, bits;
    ALenum format;
    ALsizei uploadRate;
  };
  for (Case c : {Case{22050, 1, 8, AL_FORMAT_MONO8, 22050}, Case{44100, 2, 16, AL_FORMAT_STEREO16, 44100},
                 Case{11025.7, 2, 8, AL_FORMAT_STEREO8, 11025}, Case{0, 1, 16, AL_FORMAT_MONO16, 22050},
                 Case{16000, 3, 16, AL_FORMAT_STEREO16, 16000}}) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " × " << c.bits);
    {
      std::lock_guard<std::mutex> lock(g_recordMu);
      g_uploads.clear();
      g_contexts.clear();
    }
    AudioStreamBasicDescription format = pcmFormat(c.rate, c.channels, c.bits);
    AudioQueueRef q = nullptr;
    ASSERT_EQ(AudioQueueNewOutput(&format, nullptr, nullptr, nullptr, nullptr, 0, &q), 0);
    AudioQueueBufferRef b = nullptr;
    ASSERT_EQ(AudioQueueAllocateBufferWithPacketDescriptions(q, 600, 0, &b), 0);
    EXPECT_EQ(b->mPacketDescriptions, nullptr);
    b->mAudioDataByteSize = 600;
    ASSERT_EQ(AudioQueueEnqueueBuffer(q, b, 0, nullptr), 0);
    ASSERT_TRUE(waitFor([&] {
      std::lock_guard<std::mutex> lock(g_recordMu);
      return !g_uploads.empty();
    })) << "uploaded without a start";
    Float64 rate = -1;
    UInt32 size = 0;
    EXPECT_EQ(AudioQueueGetProperty(q, kAudioQueueDeviceProperty_SampleRate, &rate, &size), 0);
    EXPECT_EQ(rate, c.rate);
    EXPECT_EQ(size, 8u);
    AudioTimeStamp stamp{};
    EXPECT_EQ(AudioQueueGetCurrentTime(q, nullptr, &stamp, nullptr), kAudioEmulationError) << "never started";
    {
      std::lock_guard<std::mutex> lock(g_recordMu);
      EXPECT_EQ(g_uploads[0].format, c.format);
      EXPECT_EQ(g_uploads[0].size, 600);
      EXPECT_EQ(g_uploads[0].rate, c.uploadRate);
      ASSERT_EQ(g_contexts.size(), 1u);
      EXPECT_EQ(g_contexts[0].attributes, (std::vector<ALCint>{ALC_FREQUENCY, c.uploadRate}));
      // An output device (null driver) keeps the queue's rate.
      EXPECT_EQ(audiotest::deviceInt(g_contexts[0].device, ALC_FREQUENCY), c.uploadRate);
    }
    EXPECT_EQ(AudioQueueStop(q, true), 0);
    EXPECT_EQ(AudioQueueFreeBuffer(q, b), 0);
    EXPECT_EQ(AudioQueueDispose(q, true), 0);
  }
}

TEST(AudioQueueCalls, ParametersPropertiesAndBadArguments) {
  AudioStreamBasicDescription format = pcmFormat(22050, 2, 16);
  AudioQueueRef q = nullptr;
  EXPECT_EQ(AudioQueueNewOutput(nullptr, nullptr, nullptr, nullptr, nullptr, 0, &q), kAudioEmulationError);
  EXPECT_EQ(AudioQueueNewOutput(&format, nullptr, nullptr, nullptr, nullptr, 0, nullptr),
            kAudioEmulationError);
  ASSERT_EQ(AudioQueueNewOutput(&format, nullptr, nullptr, nullptr, nullptr, 0, &q), 0);

  AudioQueueParameterValue v = -1;
  EXPECT_EQ(AudioQueueGetParameter(q, kAudioQueueParam_Volume, &v), 0);
  EXPECT_EQ(v, 1.0f);
  EXPECT_EQ(AudioQueueSetParameter(q, kAudioQueueParam_Volume, 0.25f), 0);
  EXPECT_EQ(AudioQueueGetParameter(q, kAudioQueueParam_Volume, &v), 0);
  EXPECT_EQ(v, 0.25f);
  EXPECT_EQ(AudioQueueGetParameter(q, 2, &v), kAudioEmulationError);
  EXPECT_EQ(AudioQueueSetParameter(q, 2, 1), kAudioEmulationError);
  EXPECT_EQ(AudioQueueGetParameter(q, kAudioQueueParam_Volume, nullptr), kAudioEmulationError);
  UInt32 data = 0;
  EXPECT_EQ(AudioQueueGetProperty(q, port::audio::code("qqqq"), &data, nullptr), kAudioEmulationError);
  EXPECT_EQ(AudioQueueGetProperty(q, kAudioQueueProperty_IsRunning, nullptr, nullptr), kAudioEmulationError);
  EXPECT_EQ(AudioQueueSetProperty(q, port::audio::code("qqqq"), &data, 4), 0);
  UInt32 prepared = 5;
  EXPECT_EQ(AudioQueuePrime(q, 100, &prepared), 0);
  EXPECT_EQ(prepared, 0u);
  AudioQueueTimelineRef timeline = nullptr;
  EXPECT_EQ(AudioQueueCreateTimeline(q, &timeline), 0);
  EXPECT_NE(timeline, nullptr);
  EXPECT_EQ(AudioQueueDisposeTimeline(q, timeline), 0);
  EXPECT_EQ(AudioQueueCreateTimeline(q, nullptr), kAudioEmulationError);
  EXPECT_EQ(AudioQueueAddPropertyListener(q, 0, nullptr, nullptr), kAudioEmulationError);
  EXPECT_EQ(AudioQueueAllocateBufferWithPacketDescriptions(q, 0, 0, nullptr), kAudioEmulationError);
  AudioQueueBufferRef b = nullptr;
  ASSERT_EQ(AudioQueueAllocateBufferWithPacketDescriptions(q, 0, 0, &b), 0);
  EXPECT_NE(b->mAudioData, nullptr) << "at least one byte";
  EXPECT_EQ(AudioQueueEnqueueBuffer(q, nullptr, 0, nullptr), kAudioEmulationError);
  EXPECT_EQ(AudioQueueFreeBuffer(q, nullptr), kAudioEmulationError);
  EXPECT_EQ(AudioQueueFreeBuffer(q, b), 0);

  // A filled size beyond the capacity is refused: uploading it would read past the buffer's memory.
  {
    std::lock_guard<std::mutex> lock(g_recordMu);
    g_uploads.clear();
  }
  ASSERT_EQ(AudioQueueAllocateBufferWithPacketDescriptions(q, 64, 0, &b), 0);
  b->mAudioDataByteSize = 1u << 30;
  EXPECT_EQ(AudioQueueEnqueueBuffer(q, b, 0, nullptr), kAudioEmulationError);
  b->mAudioDataByteSize = 64;
  ASSERT_EQ(AudioQueueEnqueueBuffer(q, b, 0, nullptr), 0) << "a full buffer is fine";
  ASSERT_TRUE(waitFor([&] {
    std::lock_guard<std::mutex> lock(g_recordMu);
    return !g_uploads.empty();
  }));
  {
    std::lock_guard<std::mutex> lock(g_recordMu);
    ASSERT_EQ(g_uploads.size(), 1u) << "only the full buffer was uploaded";
    EXPECT_EQ(g_uploads[0].size, 64);
  }
  EXPECT_EQ(AudioQueueFreeBuffer(q, b), 0);

  AudioQueueRef const none = nullptr;
  AudioTimeStamp stamp{};
  EXPECT_EQ(AudioQueueDispose(none, true), kAudioEmulationError);
  EXPECT_EQ(AudioQueueStart(none, nullptr), kAudioEmulationError);
  EXPECT_EQ(AudioQueuePause(none), kAudioEmulationError);
  EXPECT_EQ(AudioQueueStop(none, true), kAudioEmulationError);
  EXPECT_EQ(AudioQueueFlush(none), kAudioEmulationError);
  EXPECT_EQ(AudioQueueGetCurrentTime(none, nullptr, &stamp, nullptr), kAudioEmulationError);
  EXPECT_EQ(AudioQueueGetProperty(none, kAudioQueueProperty_IsRunning, &data, nullptr), kAudioEmulationError);
  EXPECT_EQ(AudioQueueAddPropertyListener(none, 0, Player::listener, nullptr), kAudioEmulationError);
  EXPECT_EQ(AudioQueueRemovePropertyListener(none, 0, Player::listener, nullptr), kAudioEmulationError);
  EXPECT_EQ(AudioQueueAllocateBufferWithPacketDescriptions(none, 4, 0, &b), kAudioEmulationError);
  EXPECT_EQ(AudioQueueEnqueueBuffer(none, b, 0, nullptr), kAudioEmulationError);
  EXPECT_EQ(AudioQueueFreeBuffer(none, b), kAudioEmulationError);
  EXPECT_EQ(AudioQueueGetParameter(none, kAudioQueueParam_Volume, &v), kAudioEmulationError);
  EXPECT_EQ(AudioQueueSetParameter(none, kAudioQueueParam_Volume, 1), kAudioEmulationError);
  EXPECT_EQ(AudioQueueDispose(q, true), 0);
}

}  // namespace

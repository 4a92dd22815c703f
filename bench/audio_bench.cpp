// Decoding whole sound files to 16-bit PCM in memory against the ffmpeg tool on the same files,
// and the CPU time an AudioQueue's worker spends per second of playback.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "audio/AudioToolbox.h"
#include "audio/Decode.h"
#include "audio/OpenAL.h"
#include "support/audio/Audio.h"
#include "support/gamecopy/GameCopy.h"

namespace {

constexpr int kSeconds = 30;

struct Files {
  gamecopy::TempDir dir;
  std::string path(char const* name) const { return dir / name; }
  // 30 s of stereo music-like sound at 44.1 kHz in each container the game copy uses.
  Files() {
    std::string source =
        "-f lavfi -i \"aevalsrc=0.4*sin(440*2*PI*t)*sin(3*t)|0.3*sin(660*2*PI*t)+0.05*random(0):s=44100:d=" +
        std::to_string(kSeconds) + "\" ";
    audiotest::ffmpeg(source + "-c:a aac -b:a 128k " + path("music.m4a"));
    audiotest::ffmpeg(source + "-c:a libmp3lame -b:a 128k " + path("music.mp3"));
    audiotest::ffmpeg(source + "-c:a adpcm_ima_qt " + path("music.caf"));
  }
};

Files const& files() {
  static Files const f;
  return f;
}

char const* const kNames[] = {"music.m4a", "music.mp3", "music.caf"};

void BM_DecodeToPcm16(benchmark::State& state) {
  std::string path = files().path(kNames[state.range(0)]);
  std::vector<unsigned char> bytes = audiotest::readBytes(path), pcm;
  state.SetLabel(kNames[state.range(0)]);
  int rate = 0, channels = 0;
  for (auto _ : state) {
    if (!port::audio::decodeToPcm16(bytes, &pcm, &rate, &channels)) state.SkipWithError("not decoded");
    benchmark::DoNotOptimize(pcm.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * pcm.size()));
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeToPcm16)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The obvious alternative: the ffmpeg tool decoding the same file to raw 16-bit samples (its
// process start included, as a program that shells out would pay it).
void BM_FfmpegTool(benchmark::State& state) {
  std::string path = files().path(kNames[state.range(0)]);
  state.SetLabel(kNames[state.range(0)]);
  for (auto _ : state) {
    if (!audiotest::ffmpeg("-threads 1 -i " + path + " -f s16le -c:a pcm_s16le /dev/null"))
      state.SkipWithError("ffmpeg failed");
  }
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FfmpegTool)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

double threadSeconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

struct Stream {
  std::vector<short> pcm;
  size_t next = 0;
  std::atomic<bool> haveClock{false};
  clockid_t workerClock{};
  static void output(void* user, AudioQueueRef q, AudioQueueBufferRef b) {
    auto* s = static_cast<Stream*>(user);
    if (!s->haveClock.load()) {
      pthread_getcpuclockid(pthread_self(), &s->workerClock);
      s->haveClock = true;
    }
    size_t n = std::min<size_t>(b->mAudioDataBytesCapacity / 2, s->pcm.size() - s->next);
    if (n == 0) s->next = 0, n = std::min<size_t>(b->mAudioDataBytesCapacity / 2, s->pcm.size());
    std::memcpy(b->mAudioData, s->pcm.data() + s->next, n * 2);
    b->mAudioDataByteSize = static_cast<UInt32>(n * 2);
    s->next += n;
    AudioQueueEnqueueBuffer(q, b, 0, nullptr);
  }
};

// A streaming-music queue (44.1 kHz stereo, three half-second buffers) played in real time on a
// loopback device pulled once per 60 Hz frame, as run capture does. Reports the worker thread's
// CPU time per second of playback, beside the time the mix itself takes on the pulling thread.
void BM_AudioQueueWorkerCpu(benchmark::State& state) {
  port::audio::useLoopback(48000);
  Stream stream;
  stream.pcm.resize(44100 * 2 * 4);
  for (size_t i = 0; i < stream.pcm.size(); ++i)
    stream.pcm[i] = static_cast<short>(8000 * std::sin(static_cast<double>(i / 2) * 2 * M_PI * 440 / 44100));
  AudioStreamBasicDescription format{};
  format.mSampleRate = 44100;
  format.mFormatID = kAudioFormatLinearPCM;
  format.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
  format.mBytesPerPacket = format.mBytesPerFrame = 4;
  format.mFramesPerPacket = 1;
  format.mChannelsPerFrame = 2;
  format.mBitsPerChannel = 16;
  AudioQueueRef q = nullptr;
  AudioQueueNewOutput(&format, Stream::output, &stream, nullptr, nullptr, 0, &q);
  std::vector<AudioQueueBufferRef> buffers(3);
  for (auto& b : buffers) {
    AudioQueueAllocateBufferWithPacketDescriptions(q, 22050 * 4, 0, &b);
    Stream::output(&stream, q, b);
  }
  stream.haveClock = false;  // the first real callback names the worker
  AudioQueueStart(q, nullptr);
  std::vector<float> mix(1600);
  clockid_t self{};
  pthread_getcpuclockid(pthread_self(), &self);

  // Warm up until the worker has handed back a buffer (and so told its clock).
  auto frame = std::chrono::microseconds(16667);
  auto due = std::chrono::steady_clock::now();
  while (!stream.haveClock.load()) {
    port::audio::renderLoopback(mix.data(), 800);
    due += frame;
    std::this_thread::sleep_until(due);
  }
  double worker = 0, render = 0, played = 0;
  for (auto _ : state) {
    double w0 = threadSeconds(stream.workerClock);
    for (int f = 0; f < 60; ++f) {  // one second of playback
      double r0 = threadSeconds(self);
      port::audio::renderLoopback(mix.data(), 800);
      render += threadSeconds(self) - r0;
      due += frame;
      std::this_thread::sleep_until(due);
    }
    worker += threadSeconds(stream.workerClock) - w0;
    played += 1;
  }
  state.counters["worker_ms_per_s"] = worker * 1000 / played;
  state.counters["mix_ms_per_s"] = render * 1000 / played;
  AudioQueueStop(q, true);
  for (auto b : buffers) AudioQueueFreeBuffer(q, b);
  AudioQueueDispose(q, true);
  port::audio::useLoopback(0);
}
BENCHMARK(BM_AudioQueueWorkerCpu)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

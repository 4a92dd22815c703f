// The media manager's 100 ms pass over 200 players, and where the time of starting a streaming
// player goes: the caller's wall and CPU time against filling the three buffers and starting a
// queue directly.
#include <benchmark/benchmark.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "apple/bundle/CFBundle.h"
#include "apple/files/Files.h"
#include "audio/AudioToolbox.h"
#include "audio/OpenAL.h"
#include "runtime/media/Manager.h"
#include "runtime/media/PlayerIPhoneCoreAudio.h"
#include "runtime/media/PlayerIPhoneOpenAL.h"
#include "support/audio/Audio.h"
#include "support/gamecopy/GameCopy.h"

namespace {

using midp::Manager;
using midp::Player;

std::string le(uint32_t v, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

std::string beepWav() {
  std::string samples;
  for (int i = 0; i < 22050; ++i) samples += le(static_cast<uint16_t>((i % 40) < 20 ? 8000 : -8000), 2);
  return "RIFF" + le(static_cast<uint32_t>(36 + samples.size()), 4) + "WAVEfmt " + le(16, 4) + le(1, 2) +
         le(1, 2) + le(22050, 4) + le(44100, 4) + le(2, 2) + le(16, 2) + "data" +
         le(static_cast<uint32_t>(samples.size()), 4) + samples;
}

// A game copy with a sound effect and 10 s of µ-law music, opened once; every device is a loopback
// device, so nothing needs a sound card.
struct Copy {
  gamecopy::TempDir dir;
  Copy() {
    ::setenv("OSTREL_DATA", (dir / "data").c_str(), 1);
    port::audio::useLoopback(48000);
    audiotest::ffmpeg(
        "-f lavfi -i \"sine=frequency=440:sample_rate=44100:duration=10\" -ac 2 -c:a pcm_mulaw " +
        dir / "music.wav");
    gamecopy::GameCopy copy;
    copy.addFile("res/beep.wav", beepWav());
    copy.addFile("res/music.wav", gamecopy::readFile(dir / "music.wav"));
    std::string err;
    port::files::openGame(copy.writeApp(dir / "copy"), &err);
  }
};

void copyReady() { static Copy const c; }

Player* create(char const* name) {
  midp::ReferenceCountedPointer<midp::String> s(new midp::String(name));
  return Manager::createPlayer(s);
}

void done(Player* p) {
  p->close();
  midp::DECREF(midp::refCounted(p));
}

double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

// 0: 200 prefetched copies (the list walk alone); 1: 200 playing copies (a source query each).
void BM_ManagerUpdate200(benchmark::State& state) {
  copyReady();
  std::vector<Player*> copies{create("beep.wav")};
  while (copies.size() < 200) copies.push_back(Manager::createDuplicatePlayer(copies[0]));
  for (Player* p : copies) {
    p->prefetch();
    if (state.range(0) == 1) {
      p->setLoopCount(-1);
      p->start();
    }
  }
  state.SetLabel(state.range(0) == 1 ? "200 playing copies" : "200 prefetched copies");
  for (auto _ : state) Manager::update();
  state.counters["per_player_ns"] =
      benchmark::Counter(200.0 * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  for (Player* p : copies) done(p);
  Manager::update();
}
BENCHMARK(BM_ManagerUpdate200)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The drop of 200 released copies in one pass (set up again before every pass).
void BM_ManagerUpdateDrops200(benchmark::State& state) {
  copyReady();
  Player* base = create("beep.wav");
  base->prefetch();
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < 200; ++i) {
      Player* p = Manager::createDuplicatePlayer(base);
      p->prefetch();
      done(p);
    }
    state.ResumeTiming();
    Manager::update();
  }
  done(base);
  Manager::update();
}
BENCHMARK(BM_ManagerUpdateDrops200)->Unit(benchmark::kMicrosecond);

// start() of a streaming player on the calling thread, from a stopped queue moved back to 0, as the
// game restarts its music: wall time, the caller's CPU time, and how long after start() returns
// the queue reports running.
void BM_StreamingStart(benchmark::State& state) {
  copyReady();
  Player* p = create("music.wav");
  p->prefetch();
  double cpu = 0, toRunning = 0;
  for (auto _ : state) {
    double c0 = threadCpuMs();
    p->start();
    cpu += threadCpuMs() - c0;
    state.PauseTiming();
    auto r0 = std::chrono::steady_clock::now();
    UInt32 running = 0, size = sizeof running;
    auto* s = static_cast<midp::PlayerIPhoneCoreAudio*>(p);
    audiotest::waitFor([&] {
      AudioQueueGetProperty(s->getQueue(), kAudioQueueProperty_IsRunning, &running, &size);
      return running == 1;
    });
    toRunning += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - r0).count();
    p->stop();
    p->setMediaTime(0);
    state.ResumeTiming();
  }
  auto n = static_cast<double>(state.iterations());
  state.counters["caller_cpu_ms"] = cpu / n;
  state.counters["then_running_ms"] = toRunning / n;
  done(p);
  Manager::update();
}
BENCHMARK(BM_StreamingStart)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// The work inside that start: three half-second buffers read from the decoded file.
void BM_StreamingFillThreeBuffers(benchmark::State& state) {
  copyReady();
  std::string path = port::files::bundle() + "/res/music.wav";
  CFURLRef url = port::cf::makeFileURL(path);
  AudioFileID file = nullptr;
  AudioFileOpenURL(url, kAudioFileReadPermission, 0, &file);
  CFRelease(url);
  std::vector<unsigned char> buffer(88200 * 2);
  for (auto _ : state) {
    for (int i = 0; i < 3; ++i) {
      UInt32 bytes = 0, packets = 22050;
      AudioFileReadPackets(file, false, &bytes, nullptr, i * 22050, &packets, buffer.data());
      benchmark::DoNotOptimize(buffer.data());
    }
  }
  AudioFileClose(file);
}
BENCHMARK(BM_StreamingFillThreeBuffers)->Unit(benchmark::kMicrosecond);

// The obvious alternative: fill three buffers, enqueue them and start the queue at once; the time
// until the queue reports running.
void BM_QueueStartWithoutWaits(benchmark::State& state) {
  copyReady();
  std::string path = port::files::bundle() + "/res/music.wav";
  CFURLRef url = port::cf::makeFileURL(path);
  AudioFileID file = nullptr;
  AudioFileOpenURL(url, kAudioFileReadPermission, 0, &file);
  CFRelease(url);
  AudioStreamBasicDescription format{};
  UInt32 size = sizeof format;
  AudioFileGetProperty(file, kAudioFilePropertyDataFormat, &size, &format);
  AudioQueueRef q = nullptr;
  AudioQueueNewOutput(&format, nullptr, nullptr, nullptr, nullptr, 0, &q);
  std::vector<AudioQueueBufferRef> buffers(3);
  for (auto& b : buffers) AudioQueueAllocateBufferWithPacketDescriptions(q, 88200 * 2, 0, &b);
  double cpu = 0;
  for (auto _ : state) {
    double c0 = threadCpuMs();
    for (int i = 0; i < 3; ++i) {
      UInt32 bytes = 0, packets = 22050;
      AudioFileReadPackets(file, false, &bytes, nullptr, i * 22050, &packets, buffers[i]->mAudioData);
      buffers[i]->mAudioDataByteSize = bytes;
      AudioQueueEnqueueBuffer(q, buffers[i], 0, nullptr);
    }
    AudioQueueStart(q, nullptr);
    cpu += threadCpuMs() - c0;
    UInt32 running = 0, rs = sizeof running;
    audiotest::waitFor([&] {
      AudioQueueGetProperty(q, kAudioQueueProperty_IsRunning, &running, &rs);
      return running == 1;
    });
    state.PauseTiming();
    AudioQueueStop(q, true);
    AudioQueueFlush(q);
    state.ResumeTiming();
  }
  state.counters["caller_cpu_ms"] = cpu / static_cast<double>(state.iterations());
  for (auto b : buffers) AudioQueueFreeBuffer(q, b);
  AudioQueueDispose(q, true);
  AudioFileClose(file);
}
BENCHMARK(BM_QueueStartWithoutWaits)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

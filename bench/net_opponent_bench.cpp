// The opponent's runner on the wire and on screen. Bytes per second of one runner's frames when
// they go out every 50 ms or at a pose change, beside sending one every game frame (60 a second);
// the played-back position on a full queue of 200 frames found by binary search beside a scan
// from the oldest; the remote runner's whole update with a full queue; and the frame a peer's huge
// look picture completes in, checked on a worker beside checked in that frame.
#include <benchmark/benchmark.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "game/GameObject.h"
#include "net/LookFiles.h"
#include "net/RaceMessages.h"
#include "net/RemoteRunner.h"
#include "net/RunnerFrames.h"
#include "net/Session.h"
#include "platform/skins/SkinImages.h"
#include "support/files/Files.h"
#include "support/png/PngReference.h"

namespace net = port::net;

namespace {

constexpr int kFps = 60;
constexpr int kSeconds = 60;
// A runner changes pose about every third of a second (jumps, slides, wall runs).
constexpr int kPoseEveryFrames = 20;

int64_t g_now = 1000000;
int64_t benchClock() { return g_now; }

void wireBytes(benchmark::State& state, bool everyFrame) {
  const size_t frameBytes = net::runnerFrameMessage(net::WireFrame{}).size();
  size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    int64_t lastSent = -1000, now = 0;
    int lastVisual = -2;
    for (int f = 0; f < kFps * kSeconds; ++f) {
      now = f * 1000 / kFps;
      const int visual = (f / kPoseEveryFrames) % 5;
      if (everyFrame || net::frameDue(now, lastSent, visual, lastVisual)) {
        bytes += frameBytes;
        lastSent = now;
        lastVisual = visual;
      }
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["bytes_per_s"] = static_cast<double>(bytes) / kSeconds;
}

void BM_WireBytesPerRunner_Every50msOrPoseChange(benchmark::State& state) { wireBytes(state, false); }
void BM_WireBytesPerRunner_EveryGameFrame(benchmark::State& state) { wireBytes(state, true); }
BENCHMARK(BM_WireBytesPerRunner_Every50msOrPoseChange);
BENCHMARK(BM_WireBytesPerRunner_EveryGameFrame);

net::FrameQueue fullQueue() {
  net::FrameQueue q;
  for (int i = 0; i < static_cast<int>(net::kFrameQueueCap); ++i) {
    net::QueuedFrame f;
    f.time = 1000 + i * 50;
    f.x = static_cast<float>(i);
    q.push(f, 5000 + i * 50);
  }
  return q;
}

// Three quarters into the queue.
constexpr int64_t kPlayAt = 1000 + 150 * 50 + 25;

void BM_FullQueuePlayback_BinarySearch(benchmark::State& state) {
  const net::FrameQueue q = fullQueue();
  net::Playback p;
  for (auto _ : state) {
    q.play(kPlayAt, &p);
    benchmark::DoNotOptimize(p);
  }
}
BENCHMARK(BM_FullQueuePlayback_BinarySearch);

// The obvious way: walk from the oldest frame to the first one after T.
void BM_FullQueuePlayback_LinearScan(benchmark::State& state) {
  const net::FrameQueue q = fullQueue();
  float x = 0;
  for (auto _ : state) {
    size_t a = 0;
    while (a + 1 < q.size() && q.at(a + 1).time <= kPlayAt) ++a;
    const net::QueuedFrame& A = q.at(a);
    x = A.x;
    if (a + 1 < q.size() && A.time < kPlayAt) {
      const net::QueuedFrame& B = q.at(a + 1);
      x += (B.x - A.x) * static_cast<float>(kPlayAt - A.time) / static_cast<float>(B.time - A.time);
    }
    benchmark::DoNotOptimize(x);
  }
}
BENCHMARK(BM_FullQueuePlayback_LinearScan);

// The runner's update (playback, visual, blink, position, trim, shown) with 200 frames queued;
// played 100 ms behind the newest frame, and filled afresh outside the timing before each update.
void BM_RemoteRunnerUpdate_FullQueue(benchmark::State& state) {
  static testsupport::TempDir root;
  setenv("OSTREL_DATA", root.file("player").c_str(), 1);
  net::detail::setSessionClock(&benchClock);
  net::installRunnerHandlers();
  net::RemoteRunner* runner = new net::RemoteRunner(nullptr);
  midp::INCREF(runner);
  int64_t sender = 0;
  auto refill = [&] {
    net::Received m;
    m.kind = net::Event::message;
    while (net::detail::frameQueue().size() < net::kFrameQueueCap) {
      net::WireFrame f;
      sender += 50;
      f.clock = static_cast<uint32_t>(sender);
      f.x = static_cast<float>(sender) / 1000.0f;
      f.visual = static_cast<uint16_t>(GameObjectRunner::hashVisual(2, static_cast<int>(sender / 1000) % 7, true));
      m.bytes = net::runnerFrameMessage(f).data();
      g_now += 50;
      net::receive(m, true);
    }
  };
  for (auto _ : state) {
    state.PauseTiming();
    // A fresh queue and clock each time, so that every update plays the same place.
    net::remoteRunnerDisconnected();
    refill();
    state.ResumeTiming();
    runner->update(0);
  }
  midp::DECREF(runner);
  net::detail::setSessionClock(nullptr);
}
BENCHMARK(BM_RemoteRunnerUpdate_FullQueue)->Iterations(20000);

}  // namespace

// A peer's look texture of 8192 × 8192 (a few hundred kilobytes of PNG) completing with its last
// part: the game thread's time in that part when the picture is checked on a worker, beside
// checking it in the same call. Each iteration is one complete file.
namespace {

const std::vector<uint8_t>& hugePng() {
  static const std::vector<uint8_t> png = [] {
    testsupport::PngSpec spec;
    spec.width = 8192, spec.height = 8192, spec.colourType = PNG_COLOR_TYPE_RGB;
    std::vector<std::vector<unsigned char>> rows(8192, std::vector<unsigned char>(8192 * 3, 90));
    std::string out;
    testsupport::libpngWrite(spec, rows, &out);
    return std::vector<uint8_t>(out.begin(), out.end());
  }();
  return png;
}

bool skinPicture(uint8_t, const std::vector<uint8_t>& bytes, std::string* why) {
  port::gfx::Image image;
  if (port::platform::skins::decodeSkinPng(std::string(bytes.begin(), bytes.end()), &image)) return true;
  *why = "не PNG";
  return false;
}

void lookPicture(benchmark::State& state, bool onWorker) {
  static testsupport::TempDir root;
  const std::vector<uint8_t>& png = hugePng();
  net::PeerLookFiles files(root.file("cache/peer-skins"), {},
                           onWorker ? net::PeerLookFiles::Check(&skinPicture) : net::PeerLookFiles::Check());
  net::LookAnnounce a;
  a.textureSize = static_cast<uint32_t>(png.size());
  a.textureHash = net::fnv1a(png.data(), png.size());
  double longest = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // An empty cache each time: the file arrives and is checked, never found from the last time.
    std::filesystem::remove_all(root.file("cache/peer-skins"));
    files.reset();
    files.announce(a);
    if (files.file(net::kLookTexture).path.size() > 0) return state.SkipWithError("the picture came from the cache");
    for (size_t at = 0; at + net::kLookPartBytes < png.size(); at += net::kLookPartBytes) {
      const std::vector<uint8_t> m =
          net::lookPartMessage(net::kLookTexture, static_cast<uint32_t>(at), png.data() + at, net::kLookPartBytes).data();
      net::Reader r(m);
      files.part(r);
    }
    const size_t last = (png.size() - 1) / net::kLookPartBytes * net::kLookPartBytes;
    const std::vector<uint8_t> m =
        net::lookPartMessage(net::kLookTexture, static_cast<uint32_t>(last), png.data() + last, png.size() - last).data();
    net::Reader r(m);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    files.part(r);
    // Inline, the check the worker would make is made here, in the same frame.
    if (!onWorker) {
      std::string why;
      benchmark::DoNotOptimize(skinPicture(net::kLookTexture, png, &why));
    }
    longest = std::max(longest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    state.PauseTiming();
    while (files.frame()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    state.ResumeTiming();
  }
  state.counters["longest_frame_ms"] = longest;
}

}  // namespace

void BM_HugeLookPicture_CheckedOnAWorker(benchmark::State& state) { lookPicture(state, true); }
void BM_HugeLookPicture_CheckedInTheFrame(benchmark::State& state) { lookPicture(state, false); }
BENCHMARK(BM_HugeLookPicture_CheckedOnAWorker)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HugeLookPicture_CheckedInTheFrame)->Iterations(5)->Unit(benchmark::kMillisecond);

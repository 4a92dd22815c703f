// Replay of a 10-minute recording (36000 frames), unpaced: the recording read and every frame's
// replay step with the engine's update, next to the same engine frames without a replay. The
// ratio of 600 s to the measured time says how much faster than real time a replay can run.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "game/AppEngine.h"
#include "game/GameHooks.h"
#include "platform/capture/RunRecording.h"

namespace cap = port::platform::capture;

namespace {

constexpr int kFrames = 36000;

// A recording like a played level: a tap or swipe every second, the tilt changing most frames.
const std::string& recordingPath() {
  static const std::string path = [] {
    char name[] = "/tmp/corvanta-replay-XXXXXX";
    const int fd = mkstemp(name);
    FILE* f = fdopen(fd, "w");
    std::fprintf(f, "corvanta-run 1\n");
    for (int frame = 0; frame < kFrames; ++frame) {
      if (frame % 60 == 0) {
        std::fprintf(f, "p %d 0 512 384 0 1\n", frame);
        std::fprintf(f, "p %d 1 512 284 0 0\n", frame);
      }
      if (frame % 60 == 5) std::fprintf(f, "p %d 2 512 284 0 0\n", frame);
      if (frame % 4 != 0)
        std::fprintf(f, "t %d %a\n", frame, static_cast<double>((frame % 200 - 100) / 100.0f));
    }
    std::fprintf(f, "e %d\n", kFrames - 1);
    std::fclose(f);
    static struct Remove {
      std::string path;
      ~Remove() { unlink(path.c_str()); }
    } remove{name};
    return std::string(name);
  }();
  return path;
}

AppEngine* engine() {
  static AppEngine* e = [] {
    PlayerLevelHooks h;
    h.testRun = [] { return true; };
    registerGameHooks(h);
    auto* engine = new AppEngine();
    midp::INCREF(engine);
    engine->changeScene(Scene::SCENE_GAME);
    for (int i = 0;
         i < 2000 && !(engine->getSceneGame() && engine->getSceneGame()->getState() == SceneGame::STATE_RUN);
         ++i)
      engine->runLoop(16);
    return engine;
  }();
  return e;
}

void BM_ReadRecording(benchmark::State& state) {
  std::vector<cap::ReplayEvent> events;
  int64_t end = 0;
  for (auto _ : state) {
    if (!cap::readRecording(recordingPath().c_str(), &events, &end)) state.SkipWithError("unreadable");
    benchmark::DoNotOptimize(events.data());
  }
  state.counters["events"] = static_cast<double>(events.size());
}
BENCHMARK(BM_ReadRecording)->Unit(benchmark::kMillisecond);

void BM_ReplayTenMinutes(benchmark::State& state) {
  AppEngine* e = engine();
  int frames = 0;
  for (auto _ : state) {
    cap::RunRecording run;
    if (!run.beginReplay(recordingPath().c_str())) state.SkipWithError("unreadable");
    run.levelStart(nullptr);
    frames = 0;
    for (bool done = false; !done && frames <= kFrames; ++frames) {
      e->runLoop(run.frameBegin());
      done = run.frameEnd();
    }
  }
  state.counters["frames"] = frames;
  state.counters["x_real_time"] =
      benchmark::Counter(600.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReplayTenMinutes)->Unit(benchmark::kMillisecond);

// The same 36000 engine frames with no replay step: what the replay adds is the difference.
void BM_EngineFramesAlone(benchmark::State& state) {
  AppEngine* e = engine();
  for (auto _ : state)
    for (int f = 0; f < kFrames; ++f) e->runLoop(cap::frameStep(f));
  state.counters["x_real_time"] =
      benchmark::Counter(600.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EngineFramesAlone)->Unit(benchmark::kMillisecond);

}  // namespace

// The game's sound calls per frame: SoundManager::playEvent on a free copy (with its stop) and on
// a busy event, against the same player calls made directly; SoundSequencer::update with ten
// sequences running, firing sounds, against ten sequences with nothing due.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "apple/files/Files.h"
#include "audio/OpenAL.h"
#include "game/AppEngine.h"
#include "game/ResourceManager.h"
#include "game/SoundEventPoolManager.h"
#include "game/SoundManager.h"
#include "game/SoundSequencer.h"
#include "runtime/media/Player.h"
#include "runtime/stream/ByteArrayStream.h"
#include "support/gamecopy/GameData.h"
#include "support/gamecopy/SoundTables.h"

namespace {

midp::InputStream* stream(std::string const& bytes) {
  midp::array<signed char> a(static_cast<int>(bytes.size()));
  std::memcpy(a.data(), bytes.data(), bytes.size());
  return new midp::ByteArrayInputStream(a);
}

// A game copy with 200 events of one sound, four copies each; every device a loopback device.
struct World {
  gamecopy::TempDir dir;
  AppEngine* engine;
  SoundManager sound;
  SoundEventPoolManager* pools;
  World() {
    ::setenv("OSTREL_DATA", (dir.path() + "/data").c_str(), 1);
    port::audio::useLoopback(48000);
    gamecopy::GameCopy copy;
    gamecopy::addGameData(copy);
    copy.addFile("res/" + gamecopy::resourceName(ResourceManager::SOUND_DATA_SETS[38]),
                 gamecopy::squareWav(2));
    port::files::openGame(copy.writeApp(dir.path()), nullptr);
    engine = new AppEngine();
    midp::INCREF(engine);
    std::vector<gamecopy::SoundEventRecord> events(200, {38, 1, 4, 0, 5.0f});
    sound.loadData(stream(gamecopy::soundEvents({2, 0}, events)));
    for (int e : {0, 1, 2}) sound.loadEvent(e);
    pools =
        new SoundEventPoolManager(stream(gamecopy::soundPools({{{0, 1, 2}, {3}}, {{}, {}, {4, 5}}})), &sound);
  }
};

World& world() {
  static World* w = new World();
  return *w;
}

// Every copy of every event stopped, so that no benchmark starts with what another left playing
// (they run in any order).
SoundManager& quietSound() {
  SoundManager& sound = world().sound;
  for (int e = 0; e < 200; ++e)
    for (int c = 0; c < 4; ++c) sound.stopEvent(SoundManager::getHandle(e, c));
  return sound;
}

void BM_PlayEventThenStop(benchmark::State& state) {
  SoundManager& sound = quietSound();
  if (sound.playEvent(0, 0.8f) == -1) return state.SkipWithError("no free copy");
  quietSound();
  for (auto _ : state) {
    const int h = sound.playEvent(0, 0.8f);
    benchmark::DoNotOptimize(h);
    sound.stopEvent(h);
  }
}
BENCHMARK(BM_PlayEventThenStop);

// The same player calls without the manager's lock, tables and volume product.
void BM_PlayerDirectThenStop(benchmark::State& state) {
  midp::Player* p = quietSound().getInstancePlayer(1, 0);
  if (!p) return state.SkipWithError("no player");
  for (auto _ : state) {
    p->prefetch();
    p->setLoopCount(0);
    p->getVolumeControl()->setVolume(80);
    p->getPositionControl()->setSourceRelative(false);
    p->getPositionControl()->setReferenceDistance(5.0f);
    p->start();
    p->stop();
    p->getVolumeControl()->setVolume(100);
    p->setMediaTime(0);
  }
}
BENCHMARK(BM_PlayerDirectThenStop);

// Every copy playing: the call finds none free.
void BM_PlayEventBusy(benchmark::State& state) {
  SoundManager& sound = quietSound();
  std::vector<int> held;
  for (int i = 0; i < 4; ++i) held.push_back(sound.playEvent(2, 1.0f));
  for (int h : held)
    if (h == -1 || !sound.isHandlePlaying(h)) return state.SkipWithError("a copy did not start");
  if (sound.playEvent(2, 1.0f) != -1) return state.SkipWithError("a fifth copy was free");
  for (auto _ : state) benchmark::DoNotOptimize(sound.playEvent(2, 1.0f));
  for (int h : held) sound.stopEvent(h);
}
BENCHMARK(BM_PlayEventBusy);

// Ten looping sequences of a second; firing: a footstep, a sound and a pool sound every 100 ms.
void runSequencer(benchmark::State& state, bool firing) {
  quietSound();
  World& w = world();
  SoundSequencer seq(nullptr, w.sound, *w.pools);
  gamecopy::TrackRecord track{1, 1000, {}, {}, {}};
  if (firing)
    for (int t = 0; t < 1000; t += 100) {
      track.footsteps.push_back(t);
      track.sounds.push_back({t + 30, 0});
      track.pooled.push_back({t + 60, 0, 1});
    }
  seq.loadData(stream(gamecopy::soundSequencer({track})));
  for (int i = 0; i < 10; ++i) seq.playSequence(0, nullptr);
  int frames = 0;
  for (auto _ : state) {
    seq.update(16);
    // Copies free again now and then, as finished sounds would.
    if (++frames % 64 == 0)
      for (int e : {0, 94, 95, 96, 98, 99})
        for (int c = 0; c < 4; ++c) w.sound.stopEvent(SoundManager::getHandle(e, c));
  }
}

void BM_SequencerUpdateTenFiring(benchmark::State& state) { runSequencer(state, true); }
BENCHMARK(BM_SequencerUpdateTenFiring);

void BM_SequencerUpdateTenQuiet(benchmark::State& state) { runSequencer(state, false); }
BENCHMARK(BM_SequencerUpdateTenQuiet);

}  // namespace

BENCHMARK_MAIN();

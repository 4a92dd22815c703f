// The launcher's Levels tab: one frame of the tab (the folder listed, every level.json read and
// asked about) with 50, 200 and 1,000 levels; and the Sound tab's track count: the frame's cost of
// handing a folder to the counting worker against counting the same folder on the spot.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "audio/OwnMusic.h"
#include "platform/launcher/LauncherTabs.h"
#include "platform/levels/LevelFile.h"
#include "support/files/Files.h"
#include "support/imgui/HeadlessGui.h"

namespace launcher = port::platform;
namespace fs = std::filesystem;

namespace {

testsupport::TempDir& player() {
  static testsupport::TempDir dir;
  static const bool set = (::setenv("OSTREL_DATA", dir.path().c_str(), 1), ::setenv("OSTREL_ONLINE_SERVER", "http://127.0.0.1:1", 1), true);
  (void)set;
  return dir;
}

void levels(int count) {
  player();
  fs::remove_all(launcher::levelsDir());
  for (int i = 0; i < count; ++i) {
    const std::string dir = launcher::levelsDir() + "/level-" + std::to_string(i);
    fs::create_directories(dir);
    std::ofstream(dir + "/level.json") << R"({"name":"Level )" << i << R"(","mode":"race","origin":")"
                                       << (i % 3 == 0 ? "chapter" : i % 3 == 1 ? "peer" : "") << R"("})";
  }
}

void BM_LevelsTabFrame(benchmark::State& state) {
  levels(static_cast<int>(state.range(0)));
  testui::HeadlessGui gui;
  for (auto _ : state) {
    gui.begin();
    launcher::levelsTab("");
    gui.end();
  }
  state.SetLabel(std::to_string(state.range(0)) + " levels");
}
BENCHMARK(BM_LevelsTabFrame)->Arg(50)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond);

// A music folder of 40 folders of 50 files.
const std::string& musicFolder() {
  static const std::string root = [] {
    const std::string r = std::string(player().path()) + "/music";
    for (int d = 0; d < 40; ++d) {
      fs::create_directories(r + "/" + std::to_string(d));
      for (int f = 0; f < 50; ++f) std::ofstream(r + "/" + std::to_string(d) + "/t" + std::to_string(f) + ".mp3") << "x";
    }
    return r;
  }();
  return root;
}

// The frame's share when the text changes every frame and stands still long enough to be counted:
// the worker does the listing.
void BM_TrackCountOnWorker(benchmark::State& state) {
  const std::string& root = musicFolder();
  launcher::TrackCount count;
  uint64_t now = 0;
  bool other = false;
  for (auto _ : state) {
    other = !other;
    count.update(other ? root : root + "/0", now);
    now += launcher::TrackCount::kDebounceMs;
    count.update(other ? root : root + "/0", now);
    benchmark::DoNotOptimize(count.count());
  }
}
BENCHMARK(BM_TrackCountOnWorker)->Unit(benchmark::kMicrosecond);

// The same change counted on the frame's own thread.
void BM_TrackCountOnTheFrame(benchmark::State& state) {
  const std::string& root = musicFolder();
  bool other = false;
  for (auto _ : state) {
    other = !other;
    benchmark::DoNotOptimize(port::audio::musicTracks(other ? root : root + "/0").size());
  }
}
BENCHMARK(BM_TrackCountOnTheFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

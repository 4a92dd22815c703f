// The player-levels window: reading the own list from 500 level folders (every level.json read and
// parsed, as the window does each time the list may have changed) beside only listing the folder
// names (the least a cached list would still cost), and the text work of one frame with eight
// rows (columns, cells, fitting) beside the same frame with the list empty.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "apple/files/Files.h"
#include "platform/levels/LevelFile.h"
#include "platform/levels/LevelList.h"
#include "platform/levelswindow/PlayerLevelsWindow.h"
#include "support/files/Files.h"
#include "support/levelswindow/WindowCopy.h"

namespace {

void setUpFolders() {
  static bool done = false;
  if (done) return;
  done = true;
  static const std::string dir =
      (std::filesystem::temp_directory_path() / ("levels-window-bench-" + std::to_string(::getpid()))).string();
  ::setenv("OSTREL_DATA", dir.c_str(), 1);
  ::setenv("OSTREL_NO_CLOUD", "1", 1);
  std::atexit([] { std::filesystem::remove_all(dir); });
  for (int i = 0; i < 500; ++i) {
    char id[16];
    std::snprintf(id, sizeof id, "level-%03d", i);
    testsupport::writeFile(port::platform::levelsDir() + "/" + id + "/level.json",
                           "{\n  \"name\": \"Level " + std::to_string(i) +
                               "\",\n  \"author\": \"Ann\",\n  \"palette\": \"resource_11\",\n  \"origin\": \"empty\",\n"
                               "  \"mode\": \"" + (i % 3 ? "race" : "bags") +
                               "\",\n  \"timeLimit\": 120000,\n  \"version\": 3,\n  \"description\": \"A roof run over "
                               "the harbour with two zip lines and a long slide.\"\n}\n");
  }
}

levelswindow::Engine& engine() {
  static levelswindow::Engine* e = [] {
    auto* e = new levelswindow::Engine;
    e->open();
    return e;
  }();
  return *e;
}

void BM_ReadMine500(benchmark::State& state) {
  setUpFolders();
  for (auto _ : state) benchmark::DoNotOptimize(port::platform::readMine(port::platform::LevelFilter::All));
}
BENCHMARK(BM_ReadMine500)->Unit(benchmark::kMillisecond);

void BM_ListFolderNames500(benchmark::State& state) {
  setUpFolders();
  for (auto _ : state) benchmark::DoNotOptimize(port::files::list(port::platform::levelsDir()));
}
BENCHMARK(BM_ListFolderNames500)->Unit(benchmark::kMillisecond);

void frame(benchmark::State& state, bool rows) {
  setUpFolders();
  engine();
  port::platform::PlayerLevelsWindow w;
  if (!rows) w.mine.clear();
  for (auto _ : state) w.render(nullptr, 0, 0);
  state.counters["rows"] = w.rowsOnPage();
}
void BM_WindowFrameEightRows(benchmark::State& state) { frame(state, true); }
void BM_WindowFrameEmpty(benchmark::State& state) { frame(state, false); }
BENCHMARK(BM_WindowFrameEightRows)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WindowFrameEmpty)->Unit(benchmark::kMicrosecond);

}  // namespace

// The online state of 100 level rows, as a level list computes it on each redraw: with the map
// digests cached from the last pass (warm) against a fresh run that reads the known list and
// hashes every 64 KiB map again (cold).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "online/levels/OnlineLevels.h"
#include "platform/settings/Settings.h"
#include "support/files/Files.h"

namespace online = port::online;

namespace {

constexpr int kRows = 100;

struct Folder {
  testsupport::TempDir dir;
  Folder() {
    ::setenv("OSTREL_DATA", dir.path().c_str(), 1);
    port::platform::settings::set("online_server", "http://127.0.0.1:1");
    for (int i = 0; i < kRows; ++i) {
      const std::string id = "level-" + std::to_string(i);
      const std::string map(64 * 1024, static_cast<char>('a' + i % 26));
      online::NetLevel l;
      l.id = "0123456789abcdef" + std::to_string(10000000 + i);
      l.version = 1;
      l.board = "u" + l.id + "v1";
      l.authorId = "7";
      l.hash = i % 2 ? online::levels::sha256Hex(map) : std::string(64, '0');
      online::levels::remember(l);
      testsupport::writeFile(dir / ("levels/" + id + "/level.bin"), map);
      testsupport::writeFile(dir / ("levels/" + id + "/level.json"),
                             online::levels::infoJson("Level " + std::to_string(i), "ann", "city", 1, "uploaded", "",
                                                      &l, "race", 0, ""));
    }
  }
};

Folder& folder() {
  static Folder f;
  return f;
}

void rows(benchmark::State& state, bool warm) {
  folder();
  online::levels::resetKnown();
  for (int i = 0; i < kRows; ++i) online::onlineState("level-" + std::to_string(i));
  int same = 0;
  for (auto _ : state) {
    if (!warm) online::levels::resetKnown();
    for (int i = 0; i < kRows; ++i) same += online::onlineState("level-" + std::to_string(i)).code == 1;
  }
  benchmark::DoNotOptimize(same);
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_OnlineStateWarm(benchmark::State& state) { rows(state, true); }
void BM_OnlineStateCold(benchmark::State& state) { rows(state, false); }
BENCHMARK(BM_OnlineStateWarm)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OnlineStateCold)->Unit(benchmark::kMicrosecond);

}  // namespace

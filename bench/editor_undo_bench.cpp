// Undo snapshots of a chapter-sized map (2,000 shapes, about 3,000 piece nodes): 200 pushes of
// whole map copies, as the editor keeps them, beside 200 snapshots kept as the map's bytes
// (smaller, but each undo must read the map back). Counters: the heap the 200 snapshots hold and
// the resident memory they added, in MiB, and the map's node count.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "editor/DocOps.h"
#include "editor/Level.h"
#include "support/levels/MapBytes.h"

namespace {

using port::editor::Map;

const Map& chapterMap() {
  static const Map m = levelsupport::mapOfSize(108000);
  return m;
}

int nodes(const Map& m) {
  int n = 0;
  for (auto const& l : m.layers)
    for (auto const& c : l.columns)
      for (auto const& s : c.sections) n += static_cast<int>(s.nodes.size());
  return n;
}

double heapMiB() { return static_cast<double>(mallinfo2().uordblks) / (1024.0 * 1024.0); }

double residentMiB() {
  long pages = 0, resident = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (f != nullptr) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void BM_PushUndoWholeCopies(benchmark::State& state) {
  double heap = 0, rss = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto* doc = new port::editor::Doc;
    doc->map = chapterMap();
    const double heap0 = heapMiB(), rss0 = residentMiB();
    state.ResumeTiming();
    for (int i = 0; i < 200; ++i) port::editor::pushUndo(doc);
    state.PauseTiming();
    heap = heapMiB() - heap0;
    rss = residentMiB() - rss0;
    delete doc;
    state.ResumeTiming();
  }
  state.counters["heap_MiB"] = heap;
  state.counters["rss_MiB"] = rss;
  state.counters["nodes"] = nodes(chapterMap());
  state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(BM_PushUndoWholeCopies)->Unit(benchmark::kMillisecond);

void BM_PushUndoMapBytes(benchmark::State& state) {
  double heap = 0, rss = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto* snapshots = new std::vector<std::vector<uint8_t>>;
    const Map& m = chapterMap();
    const double heap0 = heapMiB(), rss0 = residentMiB();
    state.ResumeTiming();
    for (int i = 0; i < 200; ++i) snapshots->push_back(port::editor::writeMap(m));
    state.PauseTiming();
    heap = heapMiB() - heap0;
    rss = residentMiB() - rss0;
    delete snapshots;
    state.ResumeTiming();
  }
  state.counters["heap_MiB"] = heap;
  state.counters["rss_MiB"] = rss;
  state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(BM_PushUndoMapBytes)->Unit(benchmark::kMillisecond);

// One undo step: a copy moved back, against reading the bytes back into a map.
void BM_UndoFromCopy(benchmark::State& state) {
  port::editor::Doc doc;
  doc.map = chapterMap();
  for (auto _ : state) {
    state.PauseTiming();
    port::editor::pushUndo(&doc);
    state.ResumeTiming();
    benchmark::DoNotOptimize(port::editor::popUndo(&doc));
  }
}
BENCHMARK(BM_UndoFromCopy)->Unit(benchmark::kMicrosecond);

void BM_UndoFromBytes(benchmark::State& state) {
  const std::vector<uint8_t> bytes = port::editor::writeMap(chapterMap());
  Map m;
  for (auto _ : state) benchmark::DoNotOptimize(port::editor::readMap(bytes, &m, nullptr));
}
BENCHMARK(BM_UndoFromBytes)->Unit(benchmark::kMicrosecond);

}  // namespace

// The map codec and the validator on maps of 256 KiB and just under 4 MiB (the validator's
// limit), beside copying the same bytes; counters give MB/s and heap allocations per pass.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "editor/Level.h"
#include "platform/levels/MapCheck.h"
#include "support/levels/MapBytes.h"

namespace {
std::atomic<long long> s_allocations{0};
}  // namespace

__attribute__((noinline)) void* operator new(size_t n) {
  s_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

std::vector<uint8_t> const& mapBytes(int64_t kib) {
  static std::vector<uint8_t> small = port::editor::writeMap(levelsupport::mapOfSize(256 * 1024));
  static std::vector<uint8_t> large = port::editor::writeMap(levelsupport::mapOfSize(4 * 1024 * 1024 - 8192));
  return kib == 256 ? small : large;
}

void report(benchmark::State& state, size_t bytes, long long allocations) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["allocs"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
}

void BM_ReadMap(benchmark::State& state) {
  auto const& bytes = mapBytes(state.range(0));
  std::string error;
  const long long before = s_allocations.load();
  for (auto _ : state) {
    port::editor::Map map;
    if (!port::editor::readMap(bytes, &map, &error)) state.SkipWithError("unreadable");
    benchmark::DoNotOptimize(map.layers.data());
  }
  report(state, bytes.size(), s_allocations.load() - before);
}

void BM_WriteMap(benchmark::State& state) {
  auto const& bytes = mapBytes(state.range(0));
  port::editor::Map map;
  std::string error;
  port::editor::readMap(bytes, &map, &error);
  const long long before = s_allocations.load();
  for (auto _ : state) {
    std::vector<uint8_t> out = port::editor::writeMap(map);
    benchmark::DoNotOptimize(out.data());
  }
  report(state, bytes.size(), s_allocations.load() - before);
}

void BM_CheckPlayerMap(benchmark::State& state) {
  auto const& bytes = mapBytes(state.range(0));
  const long long before = s_allocations.load();
  for (auto _ : state) {
    std::string problem = port::platform::checkPlayerMap(bytes, false);
    if (!problem.empty()) state.SkipWithError(problem.c_str());
    benchmark::DoNotOptimize(problem.data());
  }
  report(state, bytes.size(), s_allocations.load() - before);
}

// The floor: the same bytes copied once.
void BM_CopyBytes(benchmark::State& state) {
  auto const& bytes = mapBytes(state.range(0));
  const long long before = s_allocations.load();
  for (auto _ : state) {
    std::vector<uint8_t> copy = bytes;
    benchmark::DoNotOptimize(copy.data());
  }
  report(state, bytes.size(), s_allocations.load() - before);
}

}  // namespace

BENCHMARK(BM_ReadMap)->Arg(256)->Arg(4096);
BENCHMARK(BM_WriteMap)->Arg(256)->Arg(4096);
BENCHMARK(BM_CheckPlayerMap)->Arg(256)->Arg(4096);
BENCHMARK(BM_CopyBytes)->Arg(256)->Arg(4096);

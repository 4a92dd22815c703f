// Counting costs of the runtime core next to the standard library's nearest equivalents.
#include <benchmark/benchmark.h>
#include <sys/single_threaded.h>

#include <atomic>
#include <memory>
#include <thread>
#include <unordered_map>
#include <vector>

#include "runtime/core/HashtableSE.h"
#include "runtime/core/Object.h"
#include "runtime/core/ReferenceCountedPointer.h"

namespace {

// libstdc++ skips shared_ptr's atomic count updates while the process has never had a second
// thread; the game always has several. One thread started (and ended) before anything is measured
// makes both sides of the comparison pay for atomics.
const bool kSecondThreadStarted = [] {
  std::thread([] {}).join();
  return true;
}();

struct Thing : midp::Object {
  int payload = 0;
};

// A key whose hash spreads like a string's would: the table's own modulo sees varied values.
struct IntKey : midp::Object {
  explicit IntKey(int v) : v(v) {}
  bool equals(midp::Object const* o) const override { return static_cast<IntKey const*>(o)->v == v; }
  int32_t hashCode() const override { return v * 31 + 7; }
  int v;
};

void BM_IncrefDecrefPair(benchmark::State& state) {
  auto* t = new Thing();
  midp::INCREF(t);
  midp::ReferenceCounted* p = t;
  benchmark::DoNotOptimize(p);
  for (auto _ : state) {
    midp::INCREF(p);
    benchmark::DoNotOptimize(midp::DECREF(p));
  }
  midp::DECREF(p);
}
BENCHMARK(BM_IncrefDecrefPair);

void BM_AtomicFetchAddSubPair(benchmark::State& state) {
  std::atomic<int> count{1};
  for (auto _ : state) {
    count.fetch_add(1);
    benchmark::DoNotOptimize(count.fetch_sub(1) == 1);
  }
}
BENCHMARK(BM_AtomicFetchAddSubPair);

void BM_CountedPointerCopy(benchmark::State& state) {
  midp::ReferenceCountedPointer<Thing> p(new Thing());
  for (auto _ : state) {
    midp::ReferenceCountedPointer<Thing> q(p);
    benchmark::DoNotOptimize(q);
  }
}
BENCHMARK(BM_CountedPointerCopy);

void BM_SharedPtrCopy(benchmark::State& state) {
  if (!kSecondThreadStarted || __libc_single_threaded) return state.SkipWithError("still single-threaded");
  auto p = std::make_shared<Thing>();
  for (auto _ : state) {
    std::shared_ptr<Thing> q(p);
    benchmark::DoNotOptimize(q);
  }
}
BENCHMARK(BM_SharedPtrCopy);

constexpr int kKeys = 10000;

// kKeys keys, each held once by the caller.
std::vector<IntKey*> countedKeys() {
  std::vector<IntKey*> keys;
  for (int i = 0; i < kKeys; ++i) {
    keys.push_back(new IntKey(i));
    midp::INCREF(keys.back());
  }
  return keys;
}

void BM_HashtableSEPutGet(benchmark::State& state) {
  std::vector<IntKey*> keys = countedKeys();
  auto* value = new Thing();
  midp::INCREF(value);
  for (auto _ : state) {
    util::HashtableSE<IntKey, Thing> t(11);
    for (auto* k : keys) t.put(k, value);
    long found = 0;
    for (auto* k : keys) found += t.get(k) != nullptr;
    benchmark::DoNotOptimize(found);
  }
  for (auto* k : keys) midp::DECREF(k);
  midp::DECREF(value);
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_HashtableSEPutGet)->Unit(benchmark::kMicrosecond);

void BM_UnorderedMapPutGet(benchmark::State& state) {
  std::vector<int> keys;
  for (int i = 0; i < kKeys; ++i) keys.push_back(i);
  Thing value;
  for (auto _ : state) {
    std::unordered_map<int, Thing*> m(11);
    for (int k : keys) m[k] = &value;
    long found = 0;
    for (int k : keys) found += m.find(k) != m.end();
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_UnorderedMapPutGet)->Unit(benchmark::kMicrosecond);

// Look-ups alone in filled tables: puts above are dominated by the key and value vectors, which
// grow by 10 slots at a time.
void BM_HashtableSEGet(benchmark::State& state) {
  std::vector<IntKey*> keys = countedKeys();
  auto* value = new Thing();
  midp::INCREF(value);
  {
    util::HashtableSE<IntKey, Thing> t(11);
    for (auto* k : keys) t.put(k, value);
    for (auto _ : state) {
      long found = 0;
      for (auto* k : keys) found += t.get(k) != nullptr;
      benchmark::DoNotOptimize(found);
    }
  }
  for (auto* k : keys) midp::DECREF(k);
  midp::DECREF(value);
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_HashtableSEGet)->Unit(benchmark::kMicrosecond);

void BM_UnorderedMapGet(benchmark::State& state) {
  Thing value;
  std::unordered_map<int, Thing*> m(11);
  for (int k = 0; k < kKeys; ++k) m[k] = &value;
  for (auto _ : state) {
    long found = 0;
    for (int k = 0; k < kKeys; ++k) found += m.find(k) != m.end();
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_UnorderedMapGet)->Unit(benchmark::kMicrosecond);

// The same map holding counted references, the fair comparison for what the table does.
void BM_UnorderedMapCountedPutGet(benchmark::State& state) {
  std::vector<IntKey*> keys = countedKeys();
  midp::ReferenceCountedPointer<Thing> value(new Thing());
  struct Hash {
    size_t operator()(midp::ReferenceCountedPointer<IntKey> const& k) const {
      return static_cast<size_t>(k->hashCode());
    }
  };
  struct Eq {
    bool operator()(midp::ReferenceCountedPointer<IntKey> const& a,
                    midp::ReferenceCountedPointer<IntKey> const& b) const {
      return a->equals(b);
    }
  };
  for (auto _ : state) {
    std::unordered_map<midp::ReferenceCountedPointer<IntKey>, midp::ReferenceCountedPointer<Thing>, Hash, Eq>
        m(11);
    for (auto* k : keys) m[k] = value;
    long found = 0;
    for (auto* k : keys) found += m.find(k) != m.end();
    benchmark::DoNotOptimize(found);
  }
  for (auto* k : keys) midp::DECREF(k);
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_UnorderedMapCountedPutGet)->Unit(benchmark::kMicrosecond);

}  // namespace

// The main thread's loop: how often it wakes when nothing happens, and what one pass costs when
// the event queue is full, against the obvious alternatives (polling with a 1 ms sleep; one event
// per pass).
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>

#include "platform/startup/Startup.h"
#include "runtime/app/Runtime.h"

namespace {

bool sdlEvents() {
  static const bool ok = SDL_Init(SDL_INIT_EVENTS) == 0;
  return ok;
}

constexpr auto kIdleSpan = std::chrono::seconds(10);

template <class Pass>
void countWakeups(benchmark::State& state, Pass pass) {
  if (!sdlEvents()) {
    state.SkipWithError("SDL events did not start");
    return;
  }
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  long passes = 0;
  for (auto _ : state) {
    const auto end = std::chrono::steady_clock::now() + kIdleSpan;
    while (std::chrono::steady_clock::now() < end) {
      pass();
      ++passes;
    }
  }
  state.counters["wakeups_per_s"] =
      static_cast<double>(passes) / std::chrono::duration<double>(kIdleSpan).count();
}

void IdlePass(benchmark::State& state) {
  countWakeups(state, [] { port::platform::mainLoopPass(); });
}
BENCHMARK(IdlePass)->Iterations(1)->Unit(benchmark::kSecond);

// With the runtime launched: its 100 ms timer task is due now and then.
void IdlePassRuntimeLaunched(benchmark::State& state) {
  static bool launched = false;
  if (!launched) {
    static_cast<midp::RuntimeIPhone*>(midp::Runtime::getRuntime())->applicationDidFinishLaunching(nullptr);
    launched = true;
  }
  countWakeups(state, [] { port::platform::mainLoopPass(); });
}
BENCHMARK(IdlePassRuntimeLaunched)->Iterations(1)->Unit(benchmark::kSecond);

void IdlePollWithSleep(benchmark::State& state) {
  countWakeups(state, [] {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {}
    SDL_Delay(1);
  });
}
BENCHMARK(IdlePollWithSleep)->Iterations(1)->Unit(benchmark::kSecond);

void fill(int n) {
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_USEREVENT;
  for (int i = 0; i < n; ++i) SDL_PushEvent(&e);
}

// One pass takes the whole queue.
void FullQueueOnePass(benchmark::State& state) {
  if (!sdlEvents()) return state.SkipWithError("SDL events did not start");
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    fill(n);
    state.ResumeTiming();
    port::platform::mainLoopPass();
  }
  state.counters["events_left"] = SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(FullQueueOnePass)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The alternative: one event per pass, so the per-pass work (queue, timers, input) repeats per event.
void FullQueueOneEventPerPass(benchmark::State& state) {
  if (!sdlEvents()) return state.SkipWithError("SDL events did not start");
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    fill(n);
    state.ResumeTiming();
    SDL_Event e;
    while (SDL_WaitEventTimeout(&e, 0)) {
      port::platform::handle(e);
      port::platform::mainLoopPass();
    }
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(FullQueueOneEventPerPass)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

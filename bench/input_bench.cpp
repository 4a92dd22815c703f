// One main-thread input pass over a full queue: SDL events of one kind polled from SDL's real queue
// and mapped to pointer calls, then the per-pass step; with heap allocations per event. Beside it
// the touch table against the ordered map it replaces.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <new>

#include "game/AppEngine.h"
#include "platform/input/Input.h"
#include "platform/input/InputMapping.h"
#include "platform/input/TouchTable.h"
#include "runtime/app/Runtime.h"
#include "runtime/display/Display.h"
#include "game/PellickApp.h"

namespace {

std::atomic<long> s_allocs{0};

}  // namespace

// Out of line, so the compiler never pairs an inlined free with this new.
__attribute__((noinline)) void* operator new(size_t n) {
  s_allocs.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

namespace pp = port::platform;

// Counts the pointer calls that reach the current displayable.
class CountingCanvas : public midp::Canvas {
 public:
  void paint(midp::Graphics*) override {}
  void pointerPressed(int, int, int, int) override { ++calls; }
  void pointerDragged(int, int, int) override { ++calls; }
  void pointerReleased(int, int, int) override { ++calls; }
  long calls = 0;
};

uint32_t s_now = 100000;
uint32_t benchClock() { return s_now; }
CountingCanvas* s_canvas = nullptr;
constexpr int kQueue = 4096;

bool setUp() {
  if (s_canvas) return true;
  char tmpl[] = "/tmp/corvanta-bench-XXXXXX";
  ::setenv("OSTREL_DATA", ::mkdtemp(tmpl), 1);
  if (!::getenv("SDL_VIDEODRIVER")) ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS) != 0) return false;
  pp::setInputClock(&benchClock);
  // The game playing, so keys steer and the mouse filters ask the settings.
  auto* engine = new AppEngine();
  midp::INCREF(engine);
  engine->changeScene(Scene::SCENE_GAME);
  engine->runLoop(16);
  engine->getSceneGame()->stateTransition(SceneGame::STATE_RUN);
  auto* display = new midp::DisplayIPhone(768, 1024, nullptr);
  midp::INCREF(display);
  display->showNotify();
  midp::Runtime::getRuntime()->setMIDlet(new PellickApp(), display);
  s_canvas = new CountingCanvas();
  midp::INCREF(s_canvas);
  display->setCurrent(s_canvas);
  pp::inputUpdate();
  return true;
}

enum Kind { kMouseDrag, kFingerDrag, kKeyRepeat, kKeySwipe, kPadAxis };

SDL_Event event(Kind kind, int i) {
  SDL_Event e{};
  switch (kind) {
    case kMouseDrag:
      e.type = i == 0 ? SDL_MOUSEBUTTONDOWN : i == kQueue - 1 ? SDL_MOUSEBUTTONUP : SDL_MOUSEMOTION;
      e.button.button = SDL_BUTTON_LEFT;
      if (e.type == SDL_MOUSEMOTION) {
        e.motion.state = SDL_BUTTON_LMASK;
        e.motion.x = 100 + i % 700;
        e.motion.y = 300;
      } else {
        e.button.x = 100;
        e.button.y = 300;
      }
      break;
    case kFingerDrag:
      // Two fingers moving in turn.
      e.type = i < 2 ? SDL_FINGERDOWN : i >= kQueue - 2 ? SDL_FINGERUP : SDL_FINGERMOTION;
      e.tfinger.fingerId = i % 2;
      e.tfinger.x = 0.1f + 0.0001f * static_cast<float>(i);
      e.tfinger.y = i % 2 ? 0.3f : 0.6f;
      break;
    case kKeyRepeat:
      e.type = SDL_KEYDOWN;
      e.key.keysym.sym = SDLK_UP;
      e.key.repeat = i == 0 ? 0 : 1;
      break;
    case kKeySwipe:
      e.type = i % 2 ? SDL_KEYUP : SDL_KEYDOWN;
      e.key.keysym.sym = (i / 2) % 2 ? SDLK_LEFT : SDLK_RIGHT;
      break;
    case kPadAxis:
      e.type = SDL_CONTROLLERAXISMOTION;
      e.caxis.which = 0;
      e.caxis.value = static_cast<Sint16>(i);
      break;
  }
  return e;
}

void BM_InputPass(benchmark::State& state) {
  if (!setUp()) {
    state.SkipWithError("SDL");
    return;
  }
  const Kind kind = static_cast<Kind>(state.range(0));
  long allocs = 0, events = 0;
  for (auto _ : state) {
    state.PauseTiming();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    for (int i = 0; i < kQueue; ++i) {
      SDL_Event e = event(kind, i);
      SDL_PushEvent(&e);
    }
    s_now += 1000;  // fingers, mouse and taps of the last pass are long past
    state.ResumeTiming();
    const long before = s_allocs.load();
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      pp::inputEvent(e);
      ++events;
    }
    pp::inputUpdate();
    allocs += s_allocs.load() - before;
  }
  pp::inputReset();
  state.SetItemsProcessed(events);
  state.counters["allocs/event"] =
      benchmark::Counter(static_cast<double>(allocs) / static_cast<double>(events));
  state.counters["calls/event"] =
      benchmark::Counter(static_cast<double>(s_canvas->calls) / static_cast<double>(events));
  s_canvas->calls = 0;
}
BENCHMARK(BM_InputPass)
    ->ArgName("kind")
    ->Arg(kMouseDrag)
    ->Arg(kFingerDrag)
    ->Arg(kKeyRepeat)
    ->Arg(kKeySwipe)
    ->Arg(kPadAxis)
    ->Unit(benchmark::kMicrosecond);

// The touch table: three touches pressed, each moved, then released.
template <class Table>
void touchCycle(Table& t, int i);

template <>
void touchCycle(pp::TouchTable& t, int i) {
  int x = 0, y = 0;
  for (int k = 0; k < 3; ++k) t.insert(pp::fingerKey(k), i, k);
  for (int k = 0; k < 3; ++k) t.move(pp::fingerKey(k), i + 1, k, &x, &y);
  for (int k = 0; k < 3; ++k) t.remove(pp::fingerKey(k), &x, &y);
  benchmark::DoNotOptimize(x);
}

struct Pos {
  int x, y;
};
using MapTable = std::map<int64_t, Pos>;

template <>
void touchCycle(MapTable& t, int i) {
  for (int k = 0; k < 3; ++k) t.emplace(k, Pos{i, k});
  for (int k = 0; k < 3; ++k) {
    auto it = t.find(k);
    if (it != t.end()) it->second = Pos{i + 1, k};
  }
  int x = 0;
  for (int k = 0; k < 3; ++k) {
    auto it = t.find(k);
    if (it == t.end()) continue;
    x += it->second.x;
    t.erase(it);
  }
  benchmark::DoNotOptimize(x);
}

template <class Table>
void BM_TouchTable(benchmark::State& state) {
  Table t;
  int i = 0;
  const long before = s_allocs.load();
  for (auto _ : state) touchCycle(t, ++i);
  state.counters["allocs/cycle"] = benchmark::Counter(static_cast<double>(s_allocs.load() - before) /
                                                      static_cast<double>(state.iterations()));
}
BENCHMARK_TEMPLATE(BM_TouchTable, pp::TouchTable);
BENCHMARK_TEMPLATE(BM_TouchTable, MapTable);

}  // namespace

// The idle editor under SDL's offscreen video and software renderer, as it runs (drawing only what
// changed and otherwise sleeping a frame's time): the share of a core it takes, beside a bare SDL
// window's event loop at the same frame rate.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "editor/Editor.h"
#include "editor/EditorApp.h"
#include "editor/EditorDoc.h"
#include "editor/ShapeLayer.h"
#include "support/files/Files.h"
#include "support/levels/MapBytes.h"

namespace {

// SDL's own software renderer on the offscreen driver unless the environment names another (for
// the program's own path: SDL_VIDEODRIVER=x11 SDL_RENDER_DRIVER=opengl on Mesa under Xvfb).
void headless() {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("SDL_RENDER_DRIVER", "software", 0);
  setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
  setenv("OSTREL_UI_SCALE", "1", 1);
}

double processCpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Runs loop on this thread as the program runs it, undisturbed, while another thread takes this
// process's CPU time over a span of the steady clock once the loop has settled, then asks it to
// quit (SDL_QUIT). The share of one core the loop took, and the span.
template <class Loop>
std::pair<double, double> idleCpuShare(Loop&& loop) {
  using namespace std::chrono_literals;
  std::atomic<bool> ended{false};
  double share = 0, span = 0;
  std::thread watch([&] {
    std::this_thread::sleep_for(2s);
    const double cpu = processCpuSeconds();
    const auto from = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(3s);
    span = std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
    share = (processCpuSeconds() - cpu) / span;
    while (!ended.load()) {
      SDL_Event quit{};
      quit.type = SDL_QUIT;
      SDL_PushEvent(&quit);
      std::this_thread::sleep_for(20ms);
    }
  });
  loop();
  ended = true;
  watch.join();
  SDL_FlushEvent(SDL_QUIT);
  return {share, span};
}

// The idle editor as it runs: no frame observer, so it draws and sleeps as the program does.
void BM_IdleEditorCpu(benchmark::State& state) {
  headless();
  for (auto _ : state) {
    const auto [share, span] = idleCpuShare([] { benchmark::DoNotOptimize(port::editor::run("", "corvanta")); });
    state.SetIterationTime(span);
    state.counters["cpu_percent"] = share * 100;
  }
}
BENCHMARK(BM_IdleEditorCpu)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The anchor: a bare SDL window of the same size whose loop waits for events at the same frame
// rate and draws nothing new, the least an idle window costs.
void BM_BareIdleLoopCpu(benchmark::State& state) {
  headless();
  SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  for (auto _ : state) {
    SDL_Window* window = SDL_CreateWindow("bare", 0, 0, 1280, 800, SDL_WINDOW_HIDDEN);
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, 0);
    SDL_SetRenderDrawColor(renderer, 25, 29, 36, 255);
    SDL_RenderClear(renderer);
    SDL_RenderPresent(renderer);
    const auto [share, span] = idleCpuShare([] {
      for (bool quit = false; !quit;) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) quit = quit || e.type == SDL_QUIT;
        if (!quit) SDL_WaitEventTimeout(nullptr, 16);
      }
    });
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    state.SetIterationTime(span);
    state.counters["cpu_percent"] = share * 100;
  }
}
BENCHMARK(BM_BareIdleLoopCpu)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// A level of 32,000 blocks and ramps (about 672 KB, one the game takes) whose home view holds
// them all, on the software renderer: a frame of it as the editor draws it (many shapes painted
// as one picture that a pan moves, arg 1) beside each shape drawn on its own (arg 0), beside the
// same view of a level without them (arg 2), and beside frames that also zoom a little, so that
// the picture is painted anew every frame as it was before it reached beyond the view (arg 3);
// the view pans so that every frame is drawn. The time is per frame, taken over frames 4 to 8 of
// each run.
void BM_BigLevelFrame(benchmark::State& state) {
  headless();
  static testsupport::TempDir data;
  setenv("OSTREL_DATA", data.path().c_str(), 1);
  static const bool saved = [] {
    port::editor::Doc plain;
    plain.id = "plain";
    plain.name = "plain";
    plain.origin = "empty";
    plain.map = levelsupport::minimalMap(false);
    port::editor::Doc doc;
    doc.id = "big";
    doc.name = "big";
    doc.origin = "empty";
    doc.map = levelsupport::minimalMap(false);
    const float startX = static_cast<float>(doc.map.starts[0].x) / 65536.0f;
    for (int i = 0; i < 32000; ++i) {
      port::editor::Shape s;
      const int column = i % 400, row = i / 400;
      // Overlapping blocks and ramps of every strip over the view round the start.
      s.minX = port::editor::toFix(startX - 50 + static_cast<float>(column) * 0.4f);
      s.maxX = s.minX + port::editor::toFix(40);
      s.minY = port::editor::toFix(static_cast<float>(row) * 0.5f - 40);
      s.maxY = s.minY + port::editor::toFix(20);
      s.type = static_cast<uint8_t>(i % 3);
      s.strip = (i / 7) % 4;
      doc.map.shapes.push_back(s);
    }
    const std::string problem = port::editor::save(&doc);
    return problem.empty() && doc.map.shapes.size() == 32000 && port::editor::save(&plain).empty();
  }();
  if (!saved) {
    state.SkipWithError("the level was not saved");
    return;
  }
  const bool painted = state.range(0) != 0;
  for (auto _ : state) {
    std::chrono::steady_clock::time_point from, to;
    port::editor::setFrameObserver([&](port::editor::FrameView& v) {
      if (!painted) v.editor->paintedFrom = SIZE_MAX;
      // The view pans a little every frame, so that each one is drawn anew.
      v.editor->view.center.x += 0.25f;
      if (state.range(0) == 3) v.editor->view.zoom *= 1.0001f;
      if (v.frame == 3) from = std::chrono::steady_clock::now();
      if (v.frame == 8) {
        to = std::chrono::steady_clock::now();
        *v.quit = true;
      }
    });
    benchmark::DoNotOptimize(port::editor::run(state.range(0) == 2 ? "plain" : "big", "corvanta"));
    state.SetIterationTime(std::chrono::duration<double>(to - from).count() / 5);
  }
  port::editor::setFrameObserver(nullptr);
}
BENCHMARK(BM_BigLevelFrame)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The painting alone of that level's 32,000 shapes at its home zoom, into a picture of the map
// view's size.
void BM_PaintShapes(benchmark::State& state) {
  std::vector<port::editor::ScreenShape> shapes;
  for (int i = 0; i < 32000; ++i) {
    const int column = i % 400, row = i / 400;
    port::editor::ScreenShape s;
    s.left = static_cast<float>(column) * 3.2f - 100;
    s.right = s.left + 320;
    s.top = 700 - static_cast<float>(row) * 4 - 160;
    s.bottom = s.top + 160;
    s.type = static_cast<uint8_t>(i % 3);
    s.strip = static_cast<uint8_t>((i / 7) % 4);
    shapes.push_back(s);
  }
  std::vector<uint32_t> pixels;
  for (auto _ : state) {
    port::editor::paintShapes(shapes, 1216, 784, &pixels);
    benchmark::DoNotOptimize(pixels.data());
  }
}
BENCHMARK(BM_PaintShapes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

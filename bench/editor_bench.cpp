// The idle editor's frame under SDL's offscreen video and software renderer (no vertical sync, so
// frames follow each other flat out), beside a bare SDL_Renderer clear-and-present loop of the
// same window size: the editor's own cost per frame on the CPU.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "editor/Editor.h"
#include "editor/EditorApp.h"

namespace {

void headless() {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("SDL_RENDER_DRIVER", "software", 1);
  setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
  setenv("OSTREL_UI_SCALE", "1", 1);
}

void BM_IdleEditorFrames(benchmark::State& state) {
  headless();
  for (auto _ : state) {
    const int frames = static_cast<int>(state.range(0));
    port::editor::setFrameObserver([frames](port::editor::FrameView& v) {
      if (v.frame >= frames) *v.quit = true;
    });
    benchmark::DoNotOptimize(port::editor::run("", "corvanta"));
  }
  port::editor::setFrameObserver(nullptr);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_IdleEditorFrames)->Arg(300)->Unit(benchmark::kMillisecond);

void BM_BareRendererFrames(benchmark::State& state) {
  headless();
  SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  for (auto _ : state) {
    SDL_Window* window = SDL_CreateWindow("bare", 0, 0, 1280, 800, SDL_WINDOW_HIDDEN);
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, 0);
    for (int i = 0; i < state.range(0); ++i) {
      SDL_Event e;
      while (SDL_PollEvent(&e)) {
      }
      SDL_SetRenderDrawColor(renderer, 25, 29, 36, 255);
      SDL_RenderClear(renderer);
      SDL_RenderPresent(renderer);
    }
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BareRendererFrames)->Arg(300)->Unit(benchmark::kMillisecond);

}  // namespace

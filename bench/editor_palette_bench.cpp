// The palette grid of about 500 pieces in a headless Dear ImGui over SDL's software renderer: its
// frame while the piece-picture job runs (no picture file may be touched), with every picture
// cached, and the obvious alternative that loads the pictures again every frame. "loads" counts
// picture loads per frame.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <vector>

#include "editor/EditorApp.h"
#include "gfx/png/Png.h"
#include "support/files/Files.h"
#include "support/imgui/HeadlessGui.h"

namespace {

constexpr int kPieces = 500;

struct Setup {
  Setup() {
    surface = SDL_CreateRGBSurfaceWithFormat(0, 1280, 800, 32, SDL_PIXELFORMAT_ABGR8888);
    renderer = SDL_CreateSoftwareRenderer(surface);
    std::vector<unsigned char> pixels(96 * 96 * 4, 0xc0);
    for (int p = 0; p < kPieces; ++p) port::gfx::writePNG(dir.file(std::to_string(p) + ".png"), 96, 96, pixels.data());
  }
  ~Setup() {
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
  }
  void fill(port::editor::Editor& e) const {
    e.pieces.dir = dir.path();
    for (int p = 0; p < kPieces; ++p) {
      e.paletteUse[p] = {p % 17 + 1, 1};
      e.pieces.groups[p] = p % 9;
    }
  }
  testsupport::TempDir dir;
  SDL_Surface* surface = nullptr;
  SDL_Renderer* renderer = nullptr;
};

void frame(testui::HeadlessGui& gui, port::editor::Editor& e) {
  gui.begin();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(360, 800));
  ImGui::Begin("palette");
  for (int g = 0; g < 9; ++g) ImGui::GetStateStorage()->SetInt(ImGui::GetID((std::string(port::editor::pieceGroupName(g)) + " · " + std::to_string(kPieces / 9 + (g < kPieces % 9)) + "##group" + std::to_string(g)).c_str()), 1);
  e.pieceGrid(-1, false);
  ImGui::End();
  gui.end();
}

void run(benchmark::State& state, int mode) {
  static Setup setup;
  testui::HeadlessGui gui(ImVec2(1280, 800));
  port::editor::Editor editor("corvanta", 1.0f, setup.renderer);
  setup.fill(editor);
  if (mode == 0) editor.pieces.jobPid = 1;  // the job runs
  frame(gui, editor);
  size_t loads = 0;
  for (auto _ : state) {
    const size_t before = editor.pieces.images.size();
    if (mode == 2) {
      for (auto& [piece, image] : editor.pieces.images)
        if (image.first != nullptr) SDL_DestroyTexture(image.first);
      editor.pieces.images.clear();
    }
    frame(gui, editor);
    loads += editor.pieces.images.size() - (mode == 2 ? 0 : before);
  }
  state.counters["loads"] = benchmark::Counter(static_cast<double>(loads), benchmark::Counter::kAvgIterations);
  state.counters["tiles"] = kPieces;
  for (auto& [piece, image] : editor.pieces.images)
    if (image.first != nullptr) SDL_DestroyTexture(image.first);
  editor.pieces.images.clear();
  editor.pieces.jobPid = 0;
}

void BM_PaletteGridDuringJob(benchmark::State& state) { run(state, 0); }
void BM_PaletteGridCached(benchmark::State& state) { run(state, 1); }
void BM_PaletteGridLoadingEveryFrame(benchmark::State& state) { run(state, 2); }
BENCHMARK(BM_PaletteGridDuringJob)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaletteGridCached)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaletteGridLoadingEveryFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

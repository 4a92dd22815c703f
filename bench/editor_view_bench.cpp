// One map view frame of a chapter-sized level (2,000 shapes, about 3,000 piece nodes with boxes)
// in a headless Dear ImGui, at the home zoom (part of the level in view) and zoomed out over the
// whole level, beside a frame that draws nothing: the view's own cost per frame.
#include <benchmark/benchmark.h>

#include "editor/EditorApp.h"
#include "support/imgui/HeadlessGui.h"
#include "support/levels/MapBytes.h"

namespace {

void BM_MapViewFrame(benchmark::State& state) {
  testui::HeadlessGui gui(ImVec2(1280, 800));
  port::editor::Editor editor("corvanta", 1.0f, nullptr);
  editor.doc.open = true;
  editor.doc.map = levelsupport::mapOfSize(108000);
  for (int p = 0; p < 200; ++p) editor.pieces.boxes[p] = {-2, 0, -1, 2, 3, 1};
  editor.view.center = ImVec2(4000, 0);
  editor.view.zoom = static_cast<float>(state.range(0)) / 100.0f;
  ImGui::GetIO().AddMousePosEvent(640, 400);
  for (auto _ : state) {
    gui.begin();
    editor.canvas();
    gui.end();
  }
  state.counters["nodes"] = editor.nodeCount();
  state.counters["vertices"] = ImGui::GetDrawData()->TotalVtxCount;
}
BENCHMARK(BM_MapViewFrame)->Arg(800)->Arg(15)->Unit(benchmark::kMicrosecond);

void BM_EmptyFrame(benchmark::State& state) {
  testui::HeadlessGui gui(ImVec2(1280, 800));
  for (auto _ : state) {
    gui.begin();
    gui.end();
  }
}
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

// The overlay's cost per presented frame at 1920 by 1080 on whatever GL the machine has (llvmpipe
// in CI): idle (nothing to show: one atomic read and one queue check), against what a frame would
// cost without that early return (an empty GUI frame), and a frame with one toast drawn.
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <stdlib.h>

#include "platform/geometry/Geometry.h"
#include "platform/overlay/Overlay.h"
#include "platform/overlay/Splash.h"
#include "platform/window/GLTable.h"
#include "platform/window/Window.h"
#include "ui/Notifications.h"

namespace {

using port::platform::gl;

double s_now = 1.0;
double benchClock() { return s_now; }

bool ensureWindow() {
  static const bool ready = [] {
    char tmpl[] = "/tmp/corvanta-bench-XXXXXX";
    const char* dir = ::mkdtemp(tmpl);
    ::setenv("OSTREL_DATA", dir, 1);
    ::setenv("OSTREL_WINDOW_SIZE", "1920x1080", 1);
    if (!::getenv("SDL_VIDEODRIVER")) ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    if (!port::platform::createWindow("overlay bench")) return false;
    port::platform::setFrameGeometry({170, 1.0f});
    port::platform::FramebufferOptions opt;
    if (!port::platform::createFramebuffer(opt)) return false;
    port::platform::setOverlayClock(&benchClock);
    return true;
  }();
  return ready;
}

// Lets every queued or shown toast run out on the overlay's clock (they run in any order, and one
// benchmark shows a toast): true once none is left.
bool drainToasts() {
  for (int i = 0; i < 8 && qmui::NotificationsActive(); ++i) {
    s_now += 1e10;
    port::platform::overlayDraw(1920, 1080);
  }
  return !qmui::NotificationsActive();
}

void BM_OverlayIdle(benchmark::State& state) {
  if (!ensureWindow()) return state.SkipWithError("no window");
  port::platform::splashSkip();
  if (!drainToasts()) return state.SkipWithError("a toast stays queued");
  for (auto _ : state) port::platform::overlayDraw(1920, 1080);
  if (qmui::NotificationsActive()) state.SkipWithError("a toast was queued");
}

// What every frame would pay without the early return: an empty GUI frame built and rendered.
void BM_EmptyGuiFrame(benchmark::State& state) {
  ImGuiContext* ctx = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(1920, 1080);
  io.DeltaTime = 1.0f / 60.0f;
  io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
  for (auto _ : state) {
    ImGui::NewFrame();
    ImGui::Render();
    benchmark::DoNotOptimize(ImGui::GetDrawData());
  }
  ImGui::DestroyContext(ctx);
}

void BM_OverlayOneToast(benchmark::State& state) {
  if (!ensureWindow()) return state.SkipWithError("no window");
  port::platform::splashSkip();
  if (!drainToasts()) return state.SkipWithError("a toast stays queued");
  port::platform::notify("Achievement unlocked", "Over the rooftops", "", 1e9f);
  port::platform::overlayDraw(1920, 1080);  // makes the overlay and bakes the glyphs
  s_now += 1.0;
  for (auto _ : state) {
    s_now += 1.0 / 60.0;
    port::platform::overlayDraw(1920, 1080);
    GLubyte px[4];
    gl.glReadPixels(1900, 1070, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);  // wait for the drawing
    benchmark::DoNotOptimize(px[0]);
  }
  if (!qmui::NotificationsActive()) state.SkipWithError("the toast ran out during the run");
  drainToasts();
}

BENCHMARK(BM_OverlayIdle);
BENCHMARK(BM_EmptyGuiFrame);
BENCHMARK(BM_OverlayOneToast)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace

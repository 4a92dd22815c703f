#include "runtime/display/GLES20Engine.h"

#include <atomic>
#include <cmath>

namespace midp {

namespace {
GLES20Engine g_engine;
// Written and read on the GL thread only; atomic so that a stray reader is no data race.
std::atomic<bool> g_invalidProgramState{false};
// Read by the game thread while the shell may register.
std::atomic<int (*)()> g_wideExtra{FrameGeometryHook().wideExtra};
std::atomic<float (*)()> g_renderScale{FrameGeometryHook().renderScale};
}  // namespace

void registerGLES20Engine(GLES20Engine const& engine) { g_engine = engine; }
GLES20Engine const& gles20Engine() { return g_engine; }

void invalidateGraphicsIPhoneShaderState() { g_invalidProgramState.store(true, std::memory_order_relaxed); }
bool isGraphicsIPhoneShaderStateInvalid() { return g_invalidProgramState.load(std::memory_order_relaxed); }
void clearGraphicsIPhoneShaderStateInvalid() {
  g_invalidProgramState.store(false, std::memory_order_relaxed);
}

void registerFrameGeometry(FrameGeometryHook const& hook) {
  const FrameGeometryHook defaults;
  g_wideExtra.store(hook.wideExtra ? hook.wideExtra : defaults.wideExtra);
  g_renderScale.store(hook.renderScale ? hook.renderScale : defaults.renderScale);
}

int wideExtra() { return g_wideExtra.load(std::memory_order_relaxed)(); }
float renderScale() { return g_renderScale.load(std::memory_order_relaxed)(); }

}  // namespace midp

extern "C" {
int ostrel_wide_extra() { return midp::wideExtra(); }
float ostrel_render_scale() { return midp::renderScale(); }
int ostrel_px(int v) { return static_cast<int>(lroundf(static_cast<float>(v) * midp::renderScale())); }
}

#include "runtime/display/GLES20Engine.h"

#include <atomic>
#include <cmath>

namespace midp {

namespace {
GLES20Engine g_engine;
// Written and read on the GL thread only; atomic so that a stray reader is no data race.
std::atomic<bool> g_invalidProgramState{false};
}  // namespace

void registerGLES20Engine(GLES20Engine const& engine) { g_engine = engine; }
GLES20Engine const& gles20Engine() { return g_engine; }

void invalidateGraphicsIPhoneShaderState() { g_invalidProgramState.store(true, std::memory_order_relaxed); }
bool isGraphicsIPhoneShaderStateInvalid() { return g_invalidProgramState.load(std::memory_order_relaxed); }
void clearGraphicsIPhoneShaderStateInvalid() {
  g_invalidProgramState.store(false, std::memory_order_relaxed);
}

int wideExtra() { return ostrel_wide_extra(); }

}  // namespace midp

extern "C" {
__attribute__((weak)) int ostrel_wide_extra() { return 0; }
__attribute__((weak)) float ostrel_render_scale() { return 1.0f; }
int ostrel_px(int v) { return static_cast<int>(lroundf(static_cast<float>(v) * ostrel_render_scale())); }
}

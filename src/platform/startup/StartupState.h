#pragma once
// Process-wide state shared by start-up, the main loop, shutdown and the quit hooks.
#include <atomic>
#include <cstdint>

namespace port::platform::startup_state {

// The quit request: the main loop runs while it is false.
extern std::atomic<bool> s_running;
// The runtime was told the application is active.
extern std::atomic<bool> s_active;
extern std::atomic<bool> s_toLauncher;
// Shutdown has passed the window and capture steps.
extern std::atomic<bool> s_quitDone;
// SDL ticks of the last accelerometer step (main thread only).
extern uint32_t s_lastAccel;

void step(const char* name);

}  // namespace port::platform::startup_state

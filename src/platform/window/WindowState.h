#pragma once
// State shared by the window's translation units; not for other areas.
#include <SDL.h>

#include <atomic>

namespace port::platform {

namespace window_state {
// Written by the main thread, read by whichever thread presents.
extern std::atomic<SDL_Window*> s_window;
extern std::atomic<SDL_GLContext> s_context;
extern std::atomic<int> s_requested;
extern std::atomic<Uint32> s_wakeEvent;
}  // namespace window_state
}  // namespace port::platform

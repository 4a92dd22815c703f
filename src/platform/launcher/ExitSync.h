#pragma once
// The exit sync's waiting window, as far as tests drive it: its clock and a look at each frame.
#include <SDL.h>

#include <cstdint>

namespace port::platform {

struct ExitSyncFrame {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  int number = 0;            // frames presented so far
  SDL_Rect button{};         // where "Don't wait" was drawn, in window points
};
using ExitSyncObserver = void (*)(const ExitSyncFrame& frame);

// Milliseconds for the window's animation and its screenshot time; null: SDL's ticks.
void setExitSyncClock(uint64_t (*clock)());
// Called after each presented frame of the window; null: none.
void setExitSyncObserver(ExitSyncObserver observer);

}  // namespace port::platform

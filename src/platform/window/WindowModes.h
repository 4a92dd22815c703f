#pragma once
// Windowed, full-screen and borderless modes of the game window.
#include <SDL.h>

#include "platform/video/VideoSettings.h"

namespace port::platform {

// Switches window to mode: leaves full screen, full screen at the desktop's mode, or exclusive
// full screen with the mode fullscreenDisplayMode chooses.
void applyMode(SDL_Window* window, WindowMode mode);
// The display mode exclusive full screen uses on monitor: the desktop mode, or the closest to the
// "resolution" setting when that differs. False when the desktop mode cannot be read.
bool fullscreenDisplayMode(int monitor, SDL_DisplayMode* mode);
// The mode window is in now.
WindowMode currentMode(SDL_Window* window);
// The full-screen kind the toggle switches to.
WindowMode fullscreenKind();
// Places a new window for mode: full-screen modes are applied; a plain window grows by the screen
// scale within 92 % of its monitor. Answers the screen scale.
float placeWindow(SDL_Window* window, WindowMode mode, bool forced);

}  // namespace port::platform

namespace port::platform {
// Sets the full-screen kind (a plain window counts as borderless).
void setFullscreenKind(WindowMode mode);
// The screen size the frame geometry is based on: the forced size, the full-screen mode's size,
// the desktop's for borderless, else the window's.
void screenSize(SDL_Window* window, WindowMode mode, bool forced, int forcedWidth, int forcedHeight,
                int* width, int* height);
}  // namespace port::platform

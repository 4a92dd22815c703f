#pragma once
// A real SDL window with a GL ES context on Mesa for tests: the x11 driver when DISPLAY is set (the
// Xvfb of test.sh), else the offscreen driver.
#include <SDL.h>

#include <string>

namespace testgl {

// Initialises SDL video once for the process; false with SDL's error when it cannot.
bool initVideo(std::string* error = nullptr);

struct Window {
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  int version = 0;
};

// A hidden window with a context made by the shell's context creation and adopted as the game's,
// current on the calling thread, with the shell's GL table loaded.
Window openGameWindow(int width = 320, int height = 240);
void closeGameWindow(Window& w);

}  // namespace testgl

#pragma once
// The program's own pictures and fonts in the "branding" folder beside the
// executable, the window icon and the desktop application identifier.

#include <string>

#include "gfx/png/Png.h"

struct SDL_Window;

namespace port::platform {

// The executable's folder followed by "branding/" ("./branding/" when unknown).
const std::string& brandingDir();
// Reads and decodes brandingDir() + name; on failure prints one message.
bool loadBrandingImage(const std::string& name, port::gfx::Image* image);
// The application identifier the window manager groups our windows by.
const char* appId();
// Sets the identifier for SDL and the window manager, keeping the user's own.
void setAppId();
// Gives the window the program's icon (loaded once, on the first call).
void setWindowIcon(SDL_Window* window);

}  // namespace port::platform

#pragma once
// Hands the game the desktop services it calls each frame (pacing, window state, presentation,
// diagnostics). Called once on the main thread before the application is launched.

namespace port::platform {

void registerGameServices();
// Makes the game's locale manager again in place, so that it reads the language once more (the
// launcher may have changed it).
void resetGameLocale();

}  // namespace port::platform

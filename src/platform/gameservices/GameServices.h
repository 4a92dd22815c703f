#pragma once
// Hands the game the desktop services it calls each frame (pacing, window state, presentation,
// diagnostics). Called once on the main thread before the application is launched.

namespace port::platform {

void registerGameServices();

}  // namespace port::platform

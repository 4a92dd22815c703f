#pragma once
// Keys, mouse, touch and game controllers turned into the game's touches, swipes and tilt.
#include <SDL.h>

namespace port::platform {

// Takes one SDL event; true when input mapping used it.
bool inputEvent(const SDL_Event& event);
// Per-pass work of the main loop after its events.
void inputUpdate();
// How long the main loop may wait for events before input needs another look, in ms.
int inputPollMs();
// Releases everything held (keys, touches, buttons).
void inputReset();

}  // namespace port::platform

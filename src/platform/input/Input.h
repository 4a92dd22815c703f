#pragma once
// Input mapping as the main loop sees it: every SDL event goes to inputEvent, once per pass the
// loop calls inputUpdate and waits for events no longer than inputPollMs.
#include <SDL.h>

namespace port::platform {

// Handles one event; false for kinds input mapping does not handle.
bool inputEvent(const SDL_Event& event);
// The per-pass input step: due synthetic releases, controllers, held keys, pointer hiding.
void inputUpdate();
// 16 while controllers, pending releases or held keys need per-pass work; else 33.
int inputPollMs();
// Forgets every touch without releasing it in the runtime (focus loss, minimising).
void inputReset();

}  // namespace port::platform

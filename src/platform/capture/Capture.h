#pragma once
// Recording and replay of runs.

namespace port::platform::capture {

// Starts recording or replay when the environment asks for it.
void start();
// Ends what start began.
void finish();
// True while a run is recorded or replayed.
bool active();

}  // namespace port::platform::capture

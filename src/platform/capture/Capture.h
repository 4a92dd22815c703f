#pragma once
// Recording and replay of runs, as start-up and input mapping use them.

namespace port::platform::capture {

// Starts recording or replay when the environment asks for it.
void start();
// Ends what start began.
void finish();
// True while a run is recorded or replayed.
bool active();
bool replaying();
// While recording: queues one pointer call for the game thread's next frame.
void postPointer(int kind, int x, int y, int prevX, int prevY, int extra, bool mouse);

}  // namespace port::platform::capture

#pragma once
// Run recording and replay as input mapping uses them. Until recording and replay are built, no run
// is ever recorded or replayed.
namespace port::platform::capture {

// A run is being recorded or replayed.
bool active();
bool replaying();
// While recording: queues one pointer call for the game thread's next frame.
void postPointer(int kind, int x, int y, int prevX, int prevY, int extra, bool mouse);

}  // namespace port::platform::capture

#pragma once
// Run capture as input mapping sees it: whether a run is recorded or replayed, and the pointer
// calls the main thread hands to the game thread while recording.
#include <vector>

namespace port::platform::capture {

// A run is being recorded or replayed.
bool active();
bool replaying();
// While recording: queues one pointer call for the game thread's next frame; otherwise nothing.
void postPointer(int kind, int x, int y, int prevX, int prevY, int extra, bool mouse);
// While recording: queues the paused level's resume for the game thread's next frame and answers
// true; otherwise false (the caller resumes it itself).
bool postResume();

// For the recorder.
enum Mode : int { off = 0, recording = 1, replay = 2 };
void setMode(Mode mode);
struct PendingPointer {
  int kind, x, y, prevX, prevY, extra;
  bool mouse;
};
// Swaps the queued calls out into out (which is cleared first), leaving the queue empty.
void takePending(std::vector<PendingPointer>& out);
// Takes the queued resume: whether one was queued since the last call.
bool takeResume();

}  // namespace port::platform::capture

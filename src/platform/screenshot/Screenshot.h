#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace port::platform {

// A pending request is taken by the next due present; a newer request replaces it.
void requestScreenshot(const std::string& path);
// A frame shot is the program's own file (a preview's capture): whatever is at path is replaced,
// never written through.
void requestFrameShot(const std::string& path);
// Whole output, due once SDL's tick count reaches dueMs.
void requestScreenshotAt(const std::string& path, uint32_t dueMs);
// Whole output, due at once, and never over an existing file: when path is taken by the time
// the shot is written, it gets "-2", "-3" ... (the F12 key, with a timestampedShotPath name).
void requestNewScreenshot(const std::string& path);

// OSTREL_SHOT names a screenshot of the whole output taken once SDL's clock reaches OSTREL_SHOT_AT
// seconds (10 s when unset). Called by window creation.
void requestStartupShot();
// The due time OSTREL_SHOT_AT's text gives, in milliseconds.
uint32_t startupShotDueMs(const char* shotAt);

// Reads the rectangle from the bound framebuffer and writes it as PNG to path.
// keepOthers: never replace a file (see requestNewScreenshot). Otherwise a link, FIFO or device at
// path is written through (a user's own shot path may be one), unless ownFile: then it is replaced.
bool writeShot(const std::string& path, int x, int y, int width, int height, bool keepOthers = false,
               bool ownFile = false);

// Called by the presenter: writes a due shot. frame is the placed frame's rectangle,
// used when the request was for the frame alone (or always the whole target when wholeOnly).
struct ShotRect {
  int x, y, w, h;
};
void takeDueShot(ShotRect whole, ShotRect frame, bool wholeOnly);

// The clock due times are compared with: SDL's tick count in milliseconds unless replaced (tests
// step it by hand). Null restores SDL's; answers the previous clock.
using ShotClock = uint32_t (*)();
ShotClock setShotClock(ShotClock clock);

// True while a request is pending (tests and scripted runs).
bool shotPending();

// A screenshot path in folder named after the local time; a second shot in the same second gets
// "-2", a third "-3", and so on, so that no shot replaces another. Hand it to requestNewScreenshot,
// which keeps that promise when the name is taken between the request and the write.
std::string timestampedShotPath(const std::string& folder, const char* prefix);

}  // namespace port::platform

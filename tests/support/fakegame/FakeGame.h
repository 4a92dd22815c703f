#pragma once
// A stand-in for the game's application object, for tests of start-up and the main loop.
// install() makes it the application the runtime starts, as the program does with the game's.
//
// CORVANTA_FAKE_GAME chooses what it does once started (words, any order):
//   thread  run a game thread that draws a frame every 16 ms through the host view
//   quit    once the OSTREL_SHOT screenshot exists (or after 30 frames without one), quit twice
//   back    the same moment (after quit when both are given), go back to the launcher
//   hang    destroyApp never returns
//   hooks   on start, write what the game would learn from the shell: "fakehooks: locale <name>
//           testRun <0|1> captureActive <0|1>"
// Each lifecycle call writes "fake: <call>" on standard error.
#include <atomic>

namespace fakegame {

struct Counts {
  std::atomic<int> starts{0};
  std::atomic<int> pauses{0};
  std::atomic<int> destroys{0};
  std::atomic<int> frames{0};
};
Counts& counts();

// Registers the stand-in with the runtime as the application and start-up's hooks (quit).
void install();

}  // namespace fakegame

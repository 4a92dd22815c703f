#pragma once
// The program's start-up, main loop and shutdown, and the hooks the game calls to quit.
#include <SDL.h>

#include <cstdint>

namespace port::platform {

// Everything main does: start-up, the main loop, shutdown; the exit status.
int runProgram(int argc, char** argv);

// Console tasks that need no window (pass 1, then pass 2); true when one ran, with its status.
bool runConsoleTask(int argc, char** argv, int* status);
// True when the command line asks for a console task: its answer goes to standard output even
// when the log takes standard error.
bool wantsConsoleTask(int argc, char** argv);

// Executes the program again as the launcher; returns only when that fails.
void openLauncher();
// Starts the detached thread that ends a shutdown taking longer than 5 s.
void quitWatchdog();

// What the main loop's handler does with one event.
enum class EventRoute {
  screenshot,   // F12
  fullscreen,   // F11, Alt+Return
  swallowed,    // a repeated F11/F12, or a window event of no interest
  focusLost,    // focus lost or minimised
  focusGained,  // focus gained or restored
  quit,
  skipSplash,  // a press during the splash: ends it, goes no further
  dropped,     // anything else during the splash
  input,       // to input mapping
};
EventRoute routeEvent(const SDL_Event& event, bool splashShowing);

// Handles one event as the main loop does.
void handle(const SDL_Event& event);
// One pass of the main loop: wait, events, input, text field, queue, timers, accelerometer,
// context hand-over.
void mainLoopPass();
// The milliseconds the accelerometer's 33 ms step is counted in: SDL's ticks unless replaced (null
// restores them).
void setMainLoopClock(uint32_t (*ticks)());
// How long a pass waits for events: the next timer (t, negative for none) when sooner than the
// input poll (p), but at least 1 ms.
int mainLoopWait(int64_t t, int p);
// The folder F12 screenshots go to: $HOME/Pictures/Corvanta, or $HOME/Corvanta without Pictures.
const char* screenshotFolder(char* buffer, size_t size);

// The quit request (set by the quit event) and the application's active state.
bool quitRequested();
bool applicationActive();
// Tells the runtime about a change of the active state; nothing when it is already so.
void setApplicationActive(bool active);

// Called with the name of each start-up and shutdown step as it begins (tests record the order).
using StepObserver = void (*)(const char* step);
void setStepObserver(StepObserver observer);
// How the game's locale manager reads the language again (start-up does it once the launcher has
// run, as the launcher may have changed the language); the game's own manager unless replaced.
void setLocaleReset(void (*reset)());

// Shows an achievement's toast without queueing it for the account (test unlocks); false when the
// catalogue has no such achievement or it has no icon.
bool showAchievement(int index);

// Posts one quit event for the life of the process (the game's ostrel_quit_game, once registered);
// later calls do nothing.
void quitGame();
// Registers start-up's answers with the layers below: the game's quit and the 3D engine's texture
// bias and anisotropy. runProgram does it first; tests of start-up's parts call it themselves.
void registerStartupHooks();

}  // namespace port::platform

extern "C" {
void ostrel_back_to_launcher(void);
bool ostrel_achievement_unlocked(int index);
void ostrel_achievements_saved(void);
}

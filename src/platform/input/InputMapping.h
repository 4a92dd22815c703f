#pragma once
// The touch mapping beneath the main loop's entry points: pointer calls with their touch numbers,
// the touch operations the gestures, scripts and tilt build on, and the hooks the game calls.
#include <SDL.h>

#include <cstdint>

#include "platform/input/TouchTable.h"

namespace midp {
class Graphics;
}
class GameScreen;

namespace port::platform {

// Touch keys of the program's own key space (real fingers have a space of their own).
constexpr int64_t kMouseKey = -1;
inline int64_t tapKey(int screen) { return -10 - screen; }
inline int64_t swipeKey(int screen, int finger) { return -20 - ((2 * screen) | finger); }
inline int64_t padClickKey(int player) { return -30 - player; }
constexpr int64_t kScriptTapKey = -38;
constexpr int64_t kReturnClickKey = -39;
constexpr int64_t kScriptFingerKey = -40;

// Milliseconds of the input clock (SDL_GetTicks unless replaced, for tests).
using InputClock = uint32_t (*)();
void setInputClock(InputClock clock);
uint32_t inputNow();

// One runtime pointer call (kind 0 press, 1 drag, 2 release); answers the touch number used.
int pointerCall(int kind, int x, int y, int prevX, int prevY, int extra, bool mouse);
// The runtime call with a given touch number.
void pointerApply(int kind, int x, int y, int touchNumber, int extra);

void touchBegan(TouchKey key, int x, int y);
void touchMoved(TouchKey key, int x, int y);
void touchEnded(TouchKey key, int x, int y);
// Releases at the touch's last position.
void touchEnded(TouchKey key);
bool touchPosition(TouchKey key, int* x, int* y);
// Queues the release of a synthetic touch for the per-pass step.
void queueRelease(uint32_t due, int64_t key);
int pendingReleases();
int touchCount();

// A finger press on a game screen's pause corner: pauses and answers true.
bool pauseButton(float fx, float fy);
// Finger position and mouse pointer as canvas points.
void fingerPoint(const SDL_TouchFingerEvent& event, int* x, int* y);
void cursorPoint(int* x, int* y);
bool inGameplay();
// The race start, where the pause key pauses too (not in a network race).
bool countdownPausable();
bool popupShown();

// Shared flags of the mapping (main thread, but the two atomics the game reads).
void setPrecise(bool on);
bool precise();
bool touchPlay();
// Scripted touches say whether they stand for a finger (touch play) or the mouse.
void setTouchPlay(bool on);
// A pad was used: the pointer hides once and touch play ends.
void padActivity();
// The next mouse motion is the echo of our own pointer warp.
void setWarping();

// The bottom of a race's ping line on a game screen (0 or less when none); the race registers it.
void setPingBottom(int (*pingBottom)());

}  // namespace port::platform

extern "C" {
// True while a pointer call made for the mouse is in progress on the calling thread.
bool ostrel_pointer_mouse();
// Draws the on-screen pause button of touch play over a game screen.
void ostrel_pause_button(midp::Graphics* g, GameScreen* screen);
}

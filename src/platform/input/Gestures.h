#pragma once
// Keys and game controllers made into the gestures of a touch screen: synthetic swipes and taps,
// menu focus commands, a stick-driven mouse pointer and the run direction of platformer mode.
#include <SDL.h>

#include <cstdint>

namespace port::platform {

// Key mapping; false when the key is bound to no action.
bool key(const SDL_KeyboardEvent& event, bool down);
// Opens a game controller by device index (nothing for a non-controller or one already open).
void openPad(int deviceIndex);
// SDL_CONTROLLERDEVICEADDED, …REMOVED, …BUTTONDOWN and …BUTTONUP.
void padEvent(const SDL_Event& event);
// Opens every connected controller (the first input pass).
void openAllPads();
// The sticks of every open pad, once per pass; dt in seconds, at most 0.1.
void padsUpdate(float dt);
// The held direction key's repeat (once per pass).
void heldRepeat(uint32_t now);
bool heldRepeating();
int padCount();
// Player number of the open pad at a list position, −1 past the end.
int padPlayer(int index);
// Forgets the held keys of platformer mode.
void clearPlatformerKeys();

void swipe(int screen, int dx, int dy, bool twoFingers);
void tapDown(int screen);
void tapUp(int screen);
// Logs a gesture when OSTREL_DEBUG asks for it.
void gesture(const char* text);

// −1, 0 or +1: the run direction of platformer mode (game thread).
int platformerMoveDir(int player);
// The same as the keys and pads hold it now, even while a captured run fixes it per frame.
int liveMoveDir(int player);
bool preciseInput();

}  // namespace port::platform

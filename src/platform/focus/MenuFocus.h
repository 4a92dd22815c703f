#pragma once
// What input mapping asks of menu focus. Focus takes its commands and wheel amounts once per game
// frame; until it finds targets on a screen nothing is focusable, so keys make gestures.
#include <atomic>

namespace port::platform {

// Commands: 1 left, 2 right, 3 up, 4 down, 5 activate, 6 back.
void menuFocusPost(int command);
// The mouse or a finger took over: the focus frame disappears.
void menuFocusPointer();
// Adds wheel pixels and notches for the next frame.
void menuFocusScroll(int pixels, int notches);
// The screen has something focusable, so keys and pad buttons go to focus.
bool menuFocusActive();

// The state the per-frame step works on: the command posted since the last frame (taken and
// cleared), the wheel amounts (taken and cleared), whether the frame shows, and the number of
// targets found in the last frame.
int menuFocusTakeCommand();
void menuFocusTakeScroll(int* pixels, int* notches);
bool menuFocusKeyboard();
void menuFocusSetCount(int count);

}  // namespace port::platform

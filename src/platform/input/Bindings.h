#pragma once
// The key and controller button of each game action and the stick deadzone, kept in the settings
// store, with labels for display and capture of the next key or button for rebinding.
#include <SDL.h>

#include <string>

namespace port::platform::bindings {

enum Action : int { up, down, left, right, twoLeft, twoRight, tap, tiltLeft, tiltRight, pause };
constexpr int kActionCount = 10;

int key(Action a);
// −1 for none.
int button(Action a);
float deadzone();
void setKey(Action a, int key);
void setButton(Action a, int button);
// Clamped to 0.05 … 0.9.
void setDeadzone(float dz);
// The next access reads the settings again.
void reload();
// Default keys and buttons, deadzone 0.2, no capture pending; saved.
void reset();
std::string keyLabel(Action a);
// Appends SDL's name of a key. SDL writes printable names into one shared buffer, so every thread
// that names keys goes through here, under one lock, and nothing is allocated when out has room.
void appendKeyName(std::string& out, int key);
const char* buttonLabel(Action a);
// Display label of a controller button number ("—" for none or unknown).
const char* buttonName(int button);

// Capture of the next key (or, with pad, controller button) for an action.
void capture(Action a, bool pad);
bool capturing();
bool capturePad();
int captureAction();
// Offers an event to a pending capture; true when it is consumed.
bool takeEvent(const SDL_Event& event);

// The first action whose bound key (button) is the given one; −1 for none.
int actionOfKey(int key);
int actionOfButton(int button);

}  // namespace port::platform::bindings

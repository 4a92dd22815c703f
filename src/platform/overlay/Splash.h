#pragma once
// The program maker's splash shown for 1.5 s before the game's own: requested at start-up, shown by
// the overlay from its first frame, ended by time or by any key, tap or pad button.

namespace port::platform {

// Settings key "splash": true unless it is "off".
bool splashSetting();
// Writes "splash" as "on" or "off"; the caller saves.
void setSplashSetting(bool on);
// Requests the splash when it is to be shown: OSTREL_SPLASH "0" never, any other value always,
// unset by the setting, and not in automated runs.
void splashBegin();
// True while the splash is requested or showing.
bool splashActive();
// Ends the splash at once; whether one was requested or showing.
bool splashSkip();

namespace splash {

enum State : int { kOff = 0, kRequested = 1, kShowing = 2 };

constexpr double kSeconds = 1.5;
constexpr double kFade = 0.25;

int state();

struct Frame {
  bool draw = false;
  float alpha = 0;  // of the logo and the text; the background stays opaque
};
// One overlay frame at now (seconds): the first frame starts the splash, the one at or after 1.5 s
// ends it and is still drawn. Only moves forward by compare-and-swap, so a skip is never undone.
Frame advance(double now);
// Drops a requested or showing splash (the overlay could not be made).
void drop();

}  // namespace splash

}  // namespace port::platform

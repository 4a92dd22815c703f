#pragma once
// Live input state the game reads during a frame, fixed for the frame while a run is captured, so
// that a replay sees what the recorded run saw. Apart from the rest of capture so that input can
// read it without linking the recorder.
namespace port::platform::capture {

// Precise steering (keys or a pad) as of the current captured frame: −1 when not fixed (no capture).
int framePrecise();
void setFramePrecise(int precise);

// The platformer run direction of players 0 … kFramePlayers − 1 as of the current captured frame:
// kNotFixed when not fixed.
constexpr int kFramePlayers = 4;
constexpr int kNotFixed = -2;
int frameMoveDir(int player);
void setFrameMoveDir(int player, int dir);

// What the menu focus takes in a frame: the posted command and the wheel amounts.
struct FocusInput {
  int command = 0, pixels = 0, notches = 0;
};
// While a run is captured the capture fixes it at the start of each frame and the focus takes it
// from here (true, once a frame); false without capture.
bool takeFrameFocus(FocusInput* in);
void setFrameFocus(const FocusInput& in);

}  // namespace port::platform::capture

#pragma once
// A rig for input mapping tests: an injected clock, an engine that records the pointer calls that
// reach it (with whether the call was the mouse's), the game scene's states, a 1024 by 768 game
// window on SDL's offscreen driver (so canvas and window points are the same), SDL events pushed
// into the real queue and passed to inputEvent, and virtual game controllers.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

#include "game/AppEngine.h"
#include "support/glwindow/GLWindow.h"

namespace inputrig {

// One pointer call as AppEngine received it: 'P' press (extra: taps), 'D' drag, 'R' release.
struct Call {
  char kind;
  int x, y, touch;
  int extra = 0;
  bool mouse = false;
  bool operator==(const Call& o) const {
    return kind == o.kind && x == o.x && y == o.y && touch == o.touch && extra == o.extra && mouse == o.mouse;
  }
};
using Calls = std::vector<Call>;
std::ostream& operator<<(std::ostream& os, const Call& c);

class RecordingEngine : public AppEngine {
 public:
  void pointerPressed(int x, int y, int pointer, int taps) override;
  void pointerReleased(int x, int y, int pointer) override;
  void pointerDragged(int x, int y, int pointer) override;
  Calls calls;
  // Runs inside every pointer call, after it is recorded.
  std::function<void()> during;
};

// The clock input mapping reads.
uint32_t now();
void advance(uint32_t ms);

// The process's engine, current displayable of a running application, created on first use.
RecordingEngine* engine();
midp::Display* display();
// The calls recorded since the last take.
Calls take();

// Scene control: the game scene in a state (4 playing, 8 pause, 11 popup), or the start-up scene.
void gameState(int state);

// Pushes into SDL's queue.
void push(const SDL_Event& e);
void pushKey(SDL_Keycode sym, bool down, bool repeat = false, Uint16 mod = 0);
void pushMouseButton(int x, int y, bool down, Uint8 button = SDL_BUTTON_LEFT, Uint32 which = 0);
void pushMouseMotion(int x, int y, bool leftHeld, Uint32 which = 0);
void pushFinger(Uint32 type, SDL_FingerID id, float x, float y);
// Takes every queued event through inputEvent; answers the results of the events pushed here
// (events SDL makes itself, such as window and joystick events, are passed on but not answered).
std::vector<bool> pump();

// A virtual controller: attached on construction, detached on destruction.
struct VirtualPad {
  VirtualPad();
  ~VirtualPad();
  void button(SDL_GameControllerButton b, bool down);
  // −1 … 1.
  void axis(SDL_GameControllerAxis a, float v);
  void detach();
  int index = -1;
  SDL_JoystickID id = -1;
  SDL_Joystick* joystick = nullptr;
};

// SDL, the window, the clock and the engine, once per process.
void start();

// Puts every test of a program on the rig: SDL and the window once, a clean mapping per test.
class InputTest : public testing::Test {
 protected:
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;
};

}  // namespace inputrig

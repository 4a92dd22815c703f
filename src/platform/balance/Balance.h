#pragma once
// Tilt steering: whether the heroine is in a tilt-steered state, the held tilt keys and arrows and
// the first pad's stick tilt, the per-pass tilt step that turns them into the simulated tilt, and
// the balance meter drawn into the game's HUD.
namespace midp {
class Graphics;
}
class GameScreen;

namespace port::platform {

// Player 0 in gameplay, outside a multiplayer race, balancing, sliding down a ramp or on a zip line.
bool onBalance(int player);
// side: −1 left, +1 right.
void setKeyTilt(int side, bool held);
void setArrowTilt(int side, bool held);
void setPadTilt(float tilt);

struct TiltInputs {
  bool keyLeft, keyRight, arrowLeft, arrowRight;
  float pad;
};
TiltInputs tiltInputs();
// The lean the inputs ask for, −1 … 1: the pad's stick when it leans, else the keys, a side
// counting once however many of its keys are held.
float tiltLean();

// The tilt step of the input pass; dt in seconds, at most 0.1.
void tiltStep(float dt);

}  // namespace port::platform

extern "C" {
// Draws the balance meter over game screen 0 while the heroine is tilt-steered (game thread).
void ostrel_balance_meter(midp::Graphics* g, GameScreen* screen);
}

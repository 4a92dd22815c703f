#pragma once
// Tilt steering as keys and pads feed it: whether the heroine is in a tilt-steered state, the held
// tilt keys and arrows, and the first pad's stick tilt. The per-pass tilt step turns them into the
// simulated accelerometer's tilt once that exists; until then it only drops the arrows.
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

// The tilt step of the input pass; dt in seconds, at most 0.1.
void tiltStep(float dt);

}  // namespace port::platform

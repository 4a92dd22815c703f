#pragma once
// Per-frame diagnostics (OSTREL_DEBUG, any value): after every game frame, debug.log in the player
// folder gets what changed in the screen fade, the heroine's movement state and the game camera,
// and every 500 ms a full line of the heroine's and the camera's numbers, watched for values
// that are not finite. Lines where that status changes also go to standard error. Game thread.
#include <cstdint>
#include <string>

#include "game/GameObject.h"

namespace port::platform {

// One diagnostics step after a game frame of dt ms.
void debugFrame(int dt);

// Registers the frame-time probe and the diagnostics step as the game's per-frame hooks.
void registerFrameDiagnostics();

namespace diagnostics {

// What one step reads of the game.
struct Sample {
  bool canvas = false;  // the engine exists; nothing is read without it
  int fadeKeyframe = -1;
  bool fadeFinished = true;
  int scene = 0;
  // The game scene with its level loaded, a game screen, its player and camera: the rest is read.
  bool inPlay = false;
  int state = 0;
  MathVector position, velocity;
  int cameraState = 0;
  bool cameraAnimation = false;
  MathVector from, target, cameraVelocity, at;
  float lookAt[3] = {0, 0, 0};
  float fov = 0, blend = 0;
  float matrix[16] = {};
  float tilt = 0;
};

// The engine's values now.
Sample readGame();
// One step on a sample (debugFrame is readGame and this).
void step(Sample const& sample, int dt);
// The heroine's movement state by name, or its number.
std::string stateName(int state);
// The monotonic clock in ms (tests inject one before the first step).
void setClock(int64_t (*nowMs)());

}  // namespace diagnostics

}  // namespace port::platform

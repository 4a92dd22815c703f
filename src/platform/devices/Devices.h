#pragma once
// The simulated tilt behind the game's accelerometer.

namespace port::platform {

// Feeds the accelerometer one sample of the current tilt.
void runAccelerometer();

}  // namespace port::platform

#pragma once
// The simulated device tilt behind the accelerometer: −1 (full left) … +1 (full right), made by the
// balance input, drifting while keys or a stick lean, and leaning by itself on a beam.
namespace port::platform {

// The tilt, limited to −1 … 1.
void setTilt(float t);
// A reading from a real device; from then on the drift leaves the tilt alone while it is at rest.
void tiltFromDevice(float t);
// One drift step: v the key or stick lean (limited to −1 … 1), hold whether the player is in a
// tilt-steered state (the drift then stays where it is when nothing leans), dt in seconds.
void tiltDrift(float v, bool hold, float dt);
// One step of the beam's own lean; on false ends the beam.
void tiltBeam(bool on, float dt);
// Drift and beam to 0; the tilt to 0 too unless it comes from a device.
void tiltBalanceReset();
// The tilt with the beam's lean, limited to −1 … 1 (any thread).
float tilt();
// Feeds the accelerometer one sample of tilt() (the main loop, while no run is captured).
void runAccelerometer();

}  // namespace port::platform

#include "platform/devices/Tilt.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "runtime/display/Accelerometer.h"

namespace port::platform {

namespace {

constexpr float kDriftRate = 0.3f;    // per second at full lean
constexpr float kDriftMax = 0.55f;    // keys and sticks never tilt all the way
constexpr float kDriftReturn = 0.9f;  // per second back to rest
constexpr float kBeamGrowth = 0.9f;
constexpr float kBeamStart = 0.04f;

// Read by the game thread while a run is captured; the rest belongs to the main thread.
std::atomic<float> s_tilt{0.0f};
std::atomic<float> s_beam{0.0f};
bool s_deviceTilt = false;
float s_drift = 0.0f;
bool s_beamOn = false;
int s_beamCount = 0;

float limit(float v, float m) { return std::clamp(v, -m, m); }

}  // namespace

void setTilt(float t) { s_tilt.store(limit(t, 1.0f)); }

void tiltFromDevice(float t) {
  s_deviceTilt = true;
  setTilt(t);
}

void tiltDrift(float v, bool hold, float dt) {
  v = limit(v, 1.0f);
  if (v != 0.0f) {
    s_drift = limit(s_drift + kDriftRate * v * dt, kDriftMax);
  } else if (!hold) {
    const float step = kDriftReturn * dt;
    s_drift = s_drift > 0.0f ? std::max(0.0f, s_drift - step) : std::min(0.0f, s_drift + step);
  }
  // A device at rest keeps its own reading.
  if (v == 0.0f && s_deviceTilt && s_drift == 0.0f) return;
  setTilt(s_drift);
}

void tiltBeam(bool on, float dt) {
  if (!on) {
    s_beam.store(0.0f);
    s_beamOn = false;
    return;
  }
  float beam = s_beam.load();
  if (!s_beamOn) {
    s_beamOn = true;
    const int n = ++s_beamCount;
    // Which way a beam starts leaning varies from beam to beam but is the same in every run.
    const uint32_t mix = static_cast<uint32_t>(static_cast<uint64_t>(n) * 96689u);
    beam = (mix >> 16) & 1u ? kBeamStart : -kBeamStart;
  }
  beam = limit(beam + kBeamGrowth * dt * (s_tilt.load() + beam), 1.0f);
  s_beam.store(beam);
}

void tiltBalanceReset() {
  s_drift = 0.0f;
  s_beam.store(0.0f);
  s_beamOn = false;
  if (!s_deviceTilt) s_tilt.store(0.0f);
}

float tilt() { return limit(s_tilt.load() + s_beam.load(), 1.0f); }

void runAccelerometer() { accelerate(tilt()); }

}  // namespace port::platform

#pragma once
// The single source of device tilt for the game: the shell feeds readings in, the game reads the
// last raw reading each frame.
#include <mutex>

class iPhoneAccelerometer;

namespace midp {

class AccelerometerIPhone {
 public:
  AccelerometerIPhone();
  ~AccelerometerIPhone();
  AccelerometerIPhone(const AccelerometerIPhone&) = delete;
  AccelerometerIPhone& operator=(const AccelerometerIPhone&) = delete;

  // The process-wide instance, created on the first call.
  static AccelerometerIPhone* getStaticAccelerometer();

  // One raw reading (main thread); the three values travel as one unit.
  void accelerate(float x, float y, float z);
  void getRawXYZ(float* x, float* y, float* z) const;
  void setFilterFactor(float k);
  float getFilterFactor() const;

 private:
  iPhoneAccelerometer* native = nullptr;
  mutable std::mutex mu_;
  float filterFactor = 1.0f;
  float rawX = 0.0f, rawY = 0.0f, rawZ = 0.0f;
};

}  // namespace midp

// The shell's accelerometer object: the receiver of tilt readings for the runtime's accelerometer.
class iPhoneAccelerometer {
 public:
  static iPhoneAccelerometer* alloc();
  // Stores the accelerometer and makes this object the receiver of tilt readings.
  iPhoneAccelerometer* initWithCppInterface(midp::AccelerometerIPhone* accelerometer);
  void release();
  midp::AccelerometerIPhone* accelerometer() const { return accelerometer_; }

 private:
  iPhoneAccelerometer() = default;
  midp::AccelerometerIPhone* accelerometer_ = nullptr;
};

namespace port::platform {
// Feeds the registered accelerometer the reading of tilt t (-1 to 1 is a quarter turn either way):
// angle a = t * pi / 2, reading (0, -sin a, -cos a). Not clamped.
void accelerate(float t);
}  // namespace port::platform

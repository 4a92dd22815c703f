#pragma once
// The single source of device tilt for the game: the shell feeds readings in, the game reads the
// last raw reading each frame.
#include <mutex>

#include "apple/objc/Runtime.h"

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

// The accelerometer delegate, a message-runtime object of class "iPhoneAccelerometer": the
// receiver of tilt readings for the runtime's accelerometer.
class iPhoneAccelerometer : public port::objc::Object {
 public:
  static iPhoneAccelerometer* alloc();
  // Stores the accelerometer and makes this object the receiver of tilt readings.
  iPhoneAccelerometer* initWithCppInterface(midp::AccelerometerIPhone* accelerometer);
  // CFRelease; the last release stops this object receiving readings.
  void release();
  midp::AccelerometerIPhone* accelerometer() const { return accelerometer_; }
  ~iPhoneAccelerometer();

 private:
  iPhoneAccelerometer();
  midp::AccelerometerIPhone* accelerometer_ = nullptr;
};

namespace port::platform {
// The current delegate, or null (none made yet, or the last one released).
iPhoneAccelerometer* accelerometerDelegate();
// Feeds the registered accelerometer the reading of tilt t (-1 to 1 is a quarter turn either way):
// angle a = t * pi / 2, reading (0, -sin a, -cos a). Not clamped. Nothing without a delegate holding an accelerometer.
void accelerate(float t);
}  // namespace port::platform

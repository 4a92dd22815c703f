// Balance input is not part of this build yet, so the tilt is always level.
#include "platform/devices/Devices.h"

#include "runtime/display/Accelerometer.h"

namespace port::platform {

void runAccelerometer() { accelerate(0.0f); }

}  // namespace port::platform

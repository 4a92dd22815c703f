#include "runtime/display/Accelerometer.h"

#include <atomic>
#include <cmath>

namespace {
// The native object that receives tilt readings; registered by initWithCppInterface.
std::atomic<iPhoneAccelerometer*> s_receiver{nullptr};

port::objc::Class const kAccelerometerClass{
    {"iPhoneAccelerometer", &port::objc::destroyAs<iPhoneAccelerometer>, nullptr},
    &port::objc::NSObjectClass,
    {}};
}  // namespace

iPhoneAccelerometer::iPhoneAccelerometer() : port::objc::Object(&kAccelerometerClass) {}

iPhoneAccelerometer::~iPhoneAccelerometer() {
  iPhoneAccelerometer* self = this;
  s_receiver.compare_exchange_strong(self, nullptr);
}

iPhoneAccelerometer* iPhoneAccelerometer::alloc() { return new iPhoneAccelerometer(); }

iPhoneAccelerometer* iPhoneAccelerometer::initWithCppInterface(midp::AccelerometerIPhone* a) {
  accelerometer_ = a;
  s_receiver.store(this);
  return this;
}

void iPhoneAccelerometer::release() { CFRelease(this); }

iPhoneAccelerometer* port::platform::accelerometerDelegate() { return s_receiver.load(); }

namespace midp {

AccelerometerIPhone::AccelerometerIPhone() {
  native = iPhoneAccelerometer::alloc()->initWithCppInterface(this);
}

AccelerometerIPhone::~AccelerometerIPhone() {
  if (native != nullptr) native->release();
}

AccelerometerIPhone* AccelerometerIPhone::getStaticAccelerometer() {
  static AccelerometerIPhone* instance = new AccelerometerIPhone();  // lives for the whole run
  return instance;
}

void AccelerometerIPhone::accelerate(float x, float y, float z) {
  std::lock_guard<std::mutex> lock(mu_);
  rawX = x;
  rawY = y;
  rawZ = z;
}

void AccelerometerIPhone::getRawXYZ(float* x, float* y, float* z) const {
  std::lock_guard<std::mutex> lock(mu_);
  if (x) *x = rawX;
  if (y) *y = rawY;
  if (z) *z = rawZ;
}

void AccelerometerIPhone::setFilterFactor(float k) {
  std::lock_guard<std::mutex> lock(mu_);
  filterFactor = k;
}

float AccelerometerIPhone::getFilterFactor() const {
  std::lock_guard<std::mutex> lock(mu_);
  return filterFactor;
}

}  // namespace midp

void port::platform::accelerate(float t) {
  iPhoneAccelerometer* receiver = s_receiver.load();
  if (receiver == nullptr || receiver->accelerometer() == nullptr) return;
  const float a = t * static_cast<float>(M_PI) / 2.0f;
  receiver->accelerometer()->accelerate(0.0f, -std::sin(a), -std::cos(a));
}

#include "game/Interpolation.h"

#include <algorithm>

float InterpolationTimed::curve(int type, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  const float u = 1.0f - t;
  switch (type) {
    case QUADRATIC_IN:
      return t * t;
    case QUADRATIC_OUT:
      return 1.0f - u * u;
    case CUBIC_IN:
      return t * t * t;
    case CUBIC_OUT:
      return 1.0f - u * u * u;
    default:
      return t;
  }
}

void InterpolationTimed::begin(int ms, InterpolationType type) {
  duration_ = ms;
  elapsed_ = 0;
  type_ = type;
  running_ = ms > 0;
}

void InterpolationTimed::update(int dt) {
  if (!running_ || dt <= 0) return;
  elapsed_ = std::min(duration_, elapsed_ + dt);
  if (elapsed_ >= duration_) running_ = false;
}

float InterpolationTimed::getFraction() const {
  if (duration_ <= 0) return 1.0f;
  return curve(type_, static_cast<float>(elapsed_) / static_cast<float>(duration_));
}

void InterpolationFloatTimed::start(float from, float to, int ms, InterpolationType type) {
  from_ = from;
  to_ = to;
  begin(ms, type);
}

SignalFilter::SignalFilter(int type, float ms, float initial)
    : type_(type), ms_(ms), value_(initial), target_(initial), start_(initial) {}

void SignalFilter::setTargetValue(float target) {
  if (type_ == SMOOTHSTEP && target != target_) {
    start_ = value_;
    progress_ = 0.0f;
  }
  target_ = target;
}

void SignalFilter::update(int dt) {
  if (dt <= 0) return;
  pending_ += dt;
  while (pending_ >= STEP_MS) {
    pending_ -= STEP_MS;
    step();
  }
}

void SignalFilter::step() {
  const float k = ms_ > STEP_MS ? STEP_MS / ms_ : 1.0f;
  if (type_ == SMOOTHSTEP) {
    progress_ = std::min(1.0f, progress_ + k);
    const float s = progress_ * progress_ * (3.0f - 2.0f * progress_);
    value_ = start_ + (target_ - start_) * s;
  } else {
    value_ += (target_ - value_) * k;
  }
}

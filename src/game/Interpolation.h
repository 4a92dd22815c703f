#pragma once
// Values that run from one number to another over a time, on one of five curves, and the filters
// that smooth a signal in fixed 30 ms steps.
class InterpolationTimed {
 public:
  enum InterpolationType { LINEAR = 0, QUADRATIC_IN = 1, QUADRATIC_OUT = 2, CUBIC_IN = 3, CUBIC_OUT = 4 };
  virtual ~InterpolationTimed() = default;
  void update(int dt);
  void stop() { running_ = false; }
  bool isFinished() const { return !running_; }
  // 0 … 1 along the curve.
  float getFraction() const;
  // The curve at t in 0 … 1; an unknown type is linear.
  static float curve(int type, float t);

 protected:
  void begin(int ms, InterpolationType type);
  int duration_ = 0, elapsed_ = 0;
  InterpolationType type_ = LINEAR;
  bool running_ = false;
};

class InterpolationFloatTimed : public InterpolationTimed {
 public:
  // A duration of 0 or less lands on `to` at once.
  void start(float from, float to, int ms, InterpolationType type);
  float getCurrentValue() const { return from_ + (to_ - from_) * getFraction(); }

 private:
  float from_ = 0.0f, to_ = 0.0f;
};

class SignalFilter {
 public:
  enum Type { SMOOTHSTEP = 0, LOW_PASS = 1 };
  static constexpr int STEP_MS = 30;
  // type 0: each new target is reached along a smoothstep curve over ms; type 1: a one-pole low
  // pass whose time constant is ms.
  SignalFilter(int type, float ms, float initial);
  void setTargetValue(float target);
  // Runs one filter step for every whole 30 ms; the rest waits for the next call.
  void update(int dt);
  float getFilteredValue() const { return value_; }
  float getTargetValue() const { return target_; }

 private:
  void step();
  int type_;
  float ms_;
  float value_, target_, start_;
  float progress_ = 1.0f;  // of the smoothstep, 0 … 1
  int pending_ = 0;
};

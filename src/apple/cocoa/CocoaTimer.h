#pragma once
// The main-loop timer service: the runtime's util::Timer objects are served by CocoaTimer
// objects, and the main loop runs the due ones on the main thread.

#include <cstdint>

#include "apple/objc/Runtime.h"

namespace util {
class Timer;
}

class CocoaTimer : public port::objc::Object {
 public:
  static CocoaTimer* alloc();
  CocoaTimer* init() { return this; }

  // Repeats every period ms; the first run is due one period after the call.
  void schedule_withDelay_andPeriod_(util::Timer* t, long delay, long period);
  // Runs once, delay ms after the call.
  void scheduleOnce_withDelay_(util::Timer* t, long delay);

  CocoaTimer();
  ~CocoaTimer();

  bool isScheduled() const;

 private:
  friend struct CocoaTimerService;
  void schedule(util::Timer* t, long ms, bool oneShot);

  // Guarded by the service's list mutex.
  util::Timer* timer_ = nullptr;
  bool oneShot_ = false;
  int64_t interval_ = 16'667'000;
  int64_t due_ = 0;
  bool scheduled_ = false;
};

extern port::objc::Class const kCocoaTimer;

namespace port::platform {

// Runs every due timer; called by the main loop on the main thread.
void runTimers();
// Milliseconds until the earliest due time, 0 when one is overdue, -1 when nothing is scheduled.
int64_t msUntilNextTimer();

// The service's clock, nanoseconds of a monotonic clock. Null restores std::chrono::steady_clock.
using TimerClock = int64_t (*)();
void setTimerClock(TimerClock clock);
int64_t timerNow();

}  // namespace port::platform

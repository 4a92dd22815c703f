#include "apple/cocoa/CocoaTimer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

#include "apple/foundation/Foundation.h"
#include "runtime/app/Runtime.h"
#include "runtime/timer/Timer.h"
#include "runtime/core/Clock.h"

port::objc::Class const kCocoaTimer{
    {"CocoaTimer", &port::objc::destroyAs<CocoaTimer>, nullptr}, &port::objc::NSObjectClass, {}};

namespace {

std::mutex s_mutex;
// Each entry holds one retain. Never destroyed: timers may still be listed while the process exits.
std::vector<CocoaTimer*>& s_scheduled = *new std::vector<CocoaTimer*>();
std::atomic<port::platform::TimerClock> s_clock{nullptr};

}  // namespace

struct CocoaTimerService {
  static void runAll() {
    int64_t now = port::platform::timerNow();
    std::vector<CocoaTimer*> due;
    {
      std::lock_guard<std::mutex> lock(s_mutex);
      for (CocoaTimer* t : s_scheduled) {
        if (t->due_ <= now) {
          CFRetain(t);
          due.push_back(t);
        }
      }
    }
    for (CocoaTimer* t : due) {
      runOne(t, now);
      CFRelease(t);
    }
  }

  static int64_t msUntilNext() {
    std::lock_guard<std::mutex> lock(s_mutex);
    if (s_scheduled.empty()) return -1;
    int64_t first = s_scheduled.front()->due_;
    for (CocoaTimer* t : s_scheduled) first = std::min(first, t->due_);
    int64_t ms = (first - port::platform::timerNow()) / 1'000'000;
    return ms > 0 ? ms : 0;
  }

  static void unschedule(CocoaTimer* t) {
    bool was = false;
    {
      std::lock_guard<std::mutex> lock(s_mutex);
      if (t->scheduled_) {
        t->scheduled_ = false;
        s_scheduled.erase(std::find(s_scheduled.begin(), s_scheduled.end(), t));
        was = true;
      }
    }
    if (was) CFRelease(t);
  }

  // Detaches the served timer from the object and from the runtime, and unschedules.
  static void finish(CocoaTimer* t, util::Timer* served) {
    midp::Runtime::getRuntime()->removeTimer(served);
    util::Timer* drop = nullptr;
    {
      std::lock_guard<std::mutex> lock(s_mutex);
      if (t->timer_ == served) {
        drop = t->timer_;
        t->timer_ = nullptr;
      }
    }
    midp::DECREF(drop);
    unschedule(t);
  }

  static void runOne(CocoaTimer* t, int64_t now) {
    bool oneShot;
    midp::ReferenceCountedPointer<util::Timer> served;
    {
      std::lock_guard<std::mutex> lock(s_mutex);
      if (!t->scheduled_) return;
      oneShot = t->oneShot_;
      if (!oneShot) {
        t->due_ += t->interval_;
        // Missed runs are dropped, not caught up.
        if (t->due_ <= now) t->due_ = now + t->interval_;
      }
      served = t->timer_;
    }
    if (oneShot) unschedule(t);
    if (!served) {
      unschedule(t);
      return;
    }
    midp::ReferenceCountedPointer<util::TimerTask> task = served->holdTask();
    if (!task) {
      // Timer::cancel() clears the task first: the timer is over, so it leaves the
      // service instead of waking the main loop for nothing every period.
      finish(t, served);
      return;
    }
    if (!task->wantsToCancel()) {
      NSAutoreleasePool* pool = NSAutoreleasePool::alloc()->init();
      task->run();
      pool->release();
      if (oneShot) {
        served->cancel();
      } else if (!task->wantsToCancel()) {
        return;
      }
    }
    finish(t, served);
  }
};

CocoaTimer::CocoaTimer() : port::objc::Object(&kCocoaTimer) {}

CocoaTimer::~CocoaTimer() {
  util::Timer* t = timer_;
  timer_ = nullptr;
  midp::DECREF(t);
}

CocoaTimer* CocoaTimer::alloc() { return new CocoaTimer(); }

bool CocoaTimer::isScheduled() const {
  std::lock_guard<std::mutex> lock(s_mutex);
  return scheduled_;
}

void CocoaTimer::schedule(util::Timer* t, long ms, bool oneShot) {
  util::Timer* old;
  {
    std::lock_guard<std::mutex> lock(s_mutex);
    old = timer_;
    timer_ = nullptr;
  }
  if (old) {
    midp::Runtime::getRuntime()->removeTimer(old);
    midp::DECREF(old);
  }
  midp::INCREF(t);
  bool retain = false;
  {
    std::lock_guard<std::mutex> lock(s_mutex);
    timer_ = t;
    oneShot_ = oneShot;
    interval_ = static_cast<int64_t>(ms) * 1'000'000;
    due_ = port::platform::timerNow() + interval_;
    if (!scheduled_) {
      scheduled_ = true;
      s_scheduled.push_back(this);
      retain = true;
    }
  }
  // The list's retain; the object is not yet visible to anyone who could release it.
  if (retain) CFRetain(this);
}

void CocoaTimer::schedule_withDelay_andPeriod_(util::Timer* t, long /*delay*/, long period) {
  schedule(t, period, false);
}

void CocoaTimer::scheduleOnce_withDelay_(util::Timer* t, long delay) { schedule(t, delay, true); }

namespace port::platform {

int64_t timerNow() {
  TimerClock c = s_clock.load(std::memory_order_acquire);
  if (c) return c();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(port::clock::now().time_since_epoch()).count();
}

void setTimerClock(TimerClock clock) { s_clock.store(clock, std::memory_order_release); }

void runTimers() { CocoaTimerService::runAll(); }

int64_t msUntilNextTimer() { return CocoaTimerService::msUntilNext(); }

}  // namespace port::platform

#include "runtime/timer/Timer.h"

#include "runtime/app/Runtime.h"

namespace util {

void TimerTask::run() { ran_.store(true, std::memory_order_release); }

midp::Class* TimerTask::getClass() const { return new TimerTaskClass(); }

bool TimerTask::cancel() {
  if (cancelRequested_.exchange(true, std::memory_order_acq_rel)) return false;
  return !ran_.load(std::memory_order_acquire);
}

midp::String* TimerClass::getName() const { return newName("java.util.Timer"); }

Timer::~Timer() {
  TimerTask* old = task_;
  task_ = nullptr;
  midp::DECREF(midp::refCounted(old));
}

midp::Class* Timer::getClass() const { return new TimerClass(); }

void Timer::setTask(TimerTask* task) {
  TimerTask* old;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    old = task_;
    if (old == task) return;
    midp::INCREF(midp::refCounted(task));
    task_ = task;
  }
  // Released outside the lock: the task's destructor may touch timers.
  midp::DECREF(midp::refCounted(old));
}

TimerTask* Timer::getTask() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return task_;
}

midp::ReferenceCountedPointer<TimerTask> Timer::holdTask() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return midp::ReferenceCountedPointer<TimerTask>(task_);
}

void Timer::schedule(TimerTask* task, long delay, long period) {
  setTask(task);
  delay_ = delay;
  period_ = period;
  midp::Runtime::getRuntime()->scheduleTimer(this, delay, period);
}

void Timer::cancel() {
  midp::ReferenceCountedPointer<TimerTask> task = holdTask();
  setTask(nullptr);
  if (task) task->cancel();
}

}  // namespace util

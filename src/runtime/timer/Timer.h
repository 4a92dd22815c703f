#pragma once
// The runtime's timer pair: a task with a cancel request, and a timer that holds one task and
// hands itself to the runtime, whose main-loop service runs the task.

#include <atomic>
#include <mutex>

#include "runtime/core/Class.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/thread/Thread.h"

namespace midp {
class String;
}

namespace util {

class TimerTask : public midp::Runnable {
 public:
  TimerTask() = default;
  ~TimerTask() override = default;

  void run() override;
  virtual midp::Class* getClass() const;

  bool cancel();
  bool wantsToCancel() const { return cancelRequested_.load(std::memory_order_acquire); }
  bool hasRun() const { return ran_.load(std::memory_order_acquire); }

 private:
  // The task runs on the main thread while any thread may cancel it.
  std::atomic<bool> ran_{false};
  std::atomic<bool> cancelRequested_{false};
};

class Timer : public midp::Object {
 public:
  Timer() = default;
  ~Timer() override;

  virtual midp::Class* getClass() const;

  void setTask(TimerTask* task);
  TimerTask* getTask() const;
  // The task with a reference taken under the timer's lock, so that a cancel on another
  // thread cannot free it while the caller runs it.
  midp::ReferenceCountedPointer<TimerTask> holdTask() const;

  void schedule(TimerTask* task, long delay, long period);
  void cancel();

  long getDelay() const { return delay_; }
  long getPeriod() const { return period_; }

 private:
  mutable std::mutex mutex_;
  TimerTask* task_ = nullptr;
  long delay_ = 0;
  long period_ = 0;
};

class TimerClass : public midp::Class {
 public:
  midp::String* getName() const override;
  midp::Object* newInstance() const override { return new Timer(); }
};

using TimerTaskClass = midp::NamedClass<"java.util.TimerTask">;

}  // namespace util

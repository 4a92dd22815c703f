#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "apple/cocoa/CocoaTimer.h"
#include "runtime/app/Runtime.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/timer/Timer.h"

namespace {

using midp::ReferenceCountedPointer;

std::atomic<int64_t> g_now{5'000'000'000'000};
int64_t testClock() { return g_now.load(); }
void advanceUs(int64_t us) { g_now.fetch_add(us * 1000); }
void advanceMs(int64_t ms) { advanceUs(ms * 1000); }

std::vector<std::string> g_order;

struct Named : util::TimerTask {
  std::string name;
  int runs = 0;
  explicit Named(std::string n) : name(std::move(n)) {}
  void run() override {
    ++runs;
    g_order.push_back(name);
  }
};

class CocoaTimerTest : public testing::Test {
 protected:
  void SetUp() override {
    port::platform::setTimerClock(&testClock);
    g_order.clear();
  }
  void TearDown() override {
    for (auto& t : timers) t->cancel();
    advanceMs(3'600'000);
    port::platform::runTimers();
    EXPECT_EQ(port::platform::msUntilNextTimer(), -1);
    for (CocoaTimer* c : objects) CFRelease(c);
    port::platform::setTimerClock(nullptr);
  }
  // A runtime timer with its task, listed with the runtime as the runtime's scheduling does.
  util::Timer* timerWith(util::TimerTask* task) {
    timers.emplace_back(new util::Timer());
    timers.back()->setTask(task);
    midp::Runtime::getRuntime()->addTimer(timers.back());
    return timers.back();
  }
  CocoaTimer* object() {
    objects.push_back(CocoaTimer::alloc()->init());
    return objects.back();
  }
  std::vector<ReferenceCountedPointer<util::Timer>> timers;
  std::vector<CocoaTimer*> objects;
};

TEST_F(CocoaTimerTest, NothingScheduled) {
  EXPECT_EQ(port::platform::msUntilNextTimer(), -1);
  port::platform::runTimers();
  EXPECT_TRUE(g_order.empty());
}

TEST_F(CocoaTimerTest, WaitUntilTheEarliestDueTime) {
  struct Step {
    int64_t advanceUs;
    int64_t expectMs;
  };
  CocoaTimer* slow = object();
  CocoaTimer* fast = object();
  slow->schedule_withDelay_andPeriod_(timerWith(new Named("slow")), 0, 500);
  fast->scheduleOnce_withDelay_(timerWith(new Named("fast")), 100);
  Step steps[] = {
      {0, 100},    {400, 99},  // 99.6 ms left: truncated
      {99'000, 0},             // 0.6 ms left
      {600, 0},                // due now
      {50'000, 0},             // overdue
  };
  for (Step s : steps) {
    advanceUs(s.advanceUs);
    EXPECT_EQ(port::platform::msUntilNextTimer(), s.expectMs);
  }
  EXPECT_TRUE(g_order.empty());
}

TEST_F(CocoaTimerTest, OneShotRunsOnceThenIsUnscheduledAndCancelled) {
  auto* task = new Named("once");
  ReferenceCountedPointer<util::TimerTask> keep(task);
  util::Timer* timer = timerWith(task);
  CocoaTimer* obj = object();
  obj->scheduleOnce_withDelay_(timer, 250);
  EXPECT_TRUE(obj->isScheduled());
  EXPECT_EQ(obj->retainCount.load(), 2) << "the caller's reference and the list's";

  advanceMs(249);
  port::platform::runTimers();
  EXPECT_EQ(task->runs, 0);
  advanceMs(1);
  port::platform::runTimers();
  EXPECT_EQ(task->runs, 1);
  EXPECT_FALSE(obj->isScheduled());
  EXPECT_EQ(obj->retainCount.load(), 1) << "the object lives on with its caller";
  EXPECT_EQ(timer->getTask(), nullptr) << "the served timer was cancelled";
  EXPECT_TRUE(task->wantsToCancel());
  EXPECT_FALSE(midp::Runtime::getRuntime()->hasTimer(timer));

  advanceMs(1000);
  port::platform::runTimers();
  EXPECT_EQ(task->runs, 1);
}

TEST_F(CocoaTimerTest, DueTimersRunInSchedulingOrder) {
  for (char const* n : {"a", "b", "c"})
    object()->schedule_withDelay_andPeriod_(timerWith(new Named(n)), 0, 100);
  advanceMs(100);
  port::platform::runTimers();
  EXPECT_EQ(g_order, (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(CocoaTimerTest, StallOfOneSecondGivesOneRun) {
  auto* task = new Named("t");
  object()->schedule_withDelay_andPeriod_(timerWith(task), 100, 100);
  advanceMs(1000);
  port::platform::runTimers();
  EXPECT_EQ(task->runs, 1);
  EXPECT_EQ(port::platform::msUntilNextTimer(), 100);
  advanceMs(99);
  port::platform::runTimers();
  EXPECT_EQ(task->runs, 1);
  advanceMs(1);
  port::platform::runTimers();
  EXPECT_EQ(task->runs, 2);
}

TEST_F(CocoaTimerTest, CancelFromInsideATask) {
  struct Canceller : util::TimerTask {
    util::Timer* other = nullptr;
    int runs = 0;
    void run() override {
      ++runs;
      if (other) other->cancel();
      cancel();
    }
  };
  auto* victimTask = new Named("victim");
  util::Timer* victim = timerWith(victimTask);
  auto* canceller = new Canceller();
  canceller->other = victim;
  CocoaTimer* first = object();
  CocoaTimer* second = object();
  first->schedule_withDelay_andPeriod_(timerWith(canceller), 0, 100);
  second->schedule_withDelay_andPeriod_(victim, 0, 100);
  advanceMs(100);
  port::platform::runTimers();  // both due; the first cancels the second before its turn
  EXPECT_EQ(canceller->runs, 1);
  EXPECT_TRUE(g_order.empty()) << "the cancelled timer did not run";
  EXPECT_FALSE(first->isScheduled());
  EXPECT_FALSE(second->isScheduled()) << "a timer without a task is dropped at its due pass";
}

TEST_F(CocoaTimerTest, ReschedulingAnObjectReplacesItsTimer) {
  auto* oldTask = new Named("old");
  util::Timer* oldTimer = timerWith(oldTask);
  auto* newTask = new Named("new");
  util::Timer* newTimer = timerWith(newTask);
  CocoaTimer* obj = object();
  obj->schedule_withDelay_andPeriod_(oldTimer, 0, 100);
  obj->schedule_withDelay_andPeriod_(newTimer, 0, 300);
  EXPECT_FALSE(midp::Runtime::getRuntime()->hasTimer(oldTimer));
  EXPECT_EQ(obj->retainCount.load(), 2) << "listed once";
  EXPECT_EQ(port::platform::msUntilNextTimer(), 300);
  advanceMs(300);
  port::platform::runTimers();
  EXPECT_EQ(g_order, (std::vector<std::string>{"new"}));
}

}  // namespace

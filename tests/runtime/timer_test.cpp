#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "apple/cocoa/CocoaTimer.h"
#include "runtime/app/Runtime.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/timer/Timer.h"

namespace {

using midp::ReferenceCountedPointer;

std::atomic<int64_t> g_now{1'000'000'000'000};  // nanoseconds; never zero
int64_t testClock() { return g_now.load(); }
void advanceMs(int64_t ms) { g_now.fetch_add(ms * 1'000'000); }

// A task that records the test clock at every run and may act from inside its run.
struct Recording : util::TimerTask {
  std::vector<int64_t> runsAt;
  std::function<void()> during;
  bool* deleted = nullptr;
  ~Recording() override {
    if (deleted) *deleted = true;
  }
  void run() override {
    runsAt.push_back(g_now.load());
    if (during) during();
  }
};

class TimerTest : public testing::Test {
 protected:
  void SetUp() override { port::platform::setTimerClock(&testClock); }
  void TearDown() override {
    // Leave nothing scheduled for the next test: cancelled timers leave at their next due pass.
    for (auto& t : timers) t->cancel();
    advanceMs(3'600'000);
    port::platform::runTimers();
    EXPECT_EQ(port::platform::msUntilNextTimer(), -1);
    port::platform::setTimerClock(nullptr);
  }
  util::Timer* newTimer() {
    timers.emplace_back(new util::Timer());
    return timers.back();
  }
  std::vector<ReferenceCountedPointer<util::Timer>> timers;
};

TEST(TimerTask, CancelAnswers) {
  struct Case {
    char const* name;
    bool runFirst;
    bool cancelTwice;
    bool first;
    bool second;
  };
  Case cases[] = {
      {"fresh task", false, false, true, false},
      {"second cancel", false, true, true, false},
      {"after its default run", true, false, false, false},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    ReferenceCountedPointer<util::TimerTask> task(new util::TimerTask());
    if (c.runFirst) task->run();
    EXPECT_FALSE(task->wantsToCancel());
    EXPECT_EQ(task->cancel(), c.first);
    EXPECT_TRUE(task->wantsToCancel());
    if (c.cancelTwice) {
      EXPECT_EQ(task->cancel(), c.second);
    }
  }
}

TEST(TimerTask, TimerHoldsItsTaskUntilCancelled) {
  bool deleted = false;
  auto* task = new Recording();
  task->deleted = &deleted;
  ReferenceCountedPointer<util::Timer> timer(new util::Timer());
  timer->setTask(task);
  EXPECT_EQ(task->getRefCount(), 1);
  timer->cancel();
  EXPECT_TRUE(deleted) << "the timer was the task's only holder";
  EXPECT_EQ(timer->getTask(), nullptr);
  timer->cancel();  // no task: nothing more happens
}

TEST(TimerTask, ClassRecords) {
  ReferenceCountedPointer<util::Timer> timer(new util::Timer());
  ReferenceCountedPointer<midp::Class> rec(timer->getClass());
  ReferenceCountedPointer<midp::Object> made(rec->newInstance());
  EXPECT_NE(dynamic_cast<util::Timer*>(static_cast<midp::Object*>(made)), nullptr);
  ReferenceCountedPointer<util::TimerTask> task(new util::TimerTask());
  ReferenceCountedPointer<midp::Class> taskRec(task->getClass());
  EXPECT_EQ(taskRec->newInstance(), nullptr);
}

TEST_F(TimerTest, FirstRunOnePeriodAfterScheduling) {
  auto* task = new Recording();
  util::Timer* timer = newTimer();
  int64_t start = g_now.load();
  timer->schedule(task, 0, 100);  // the delay is not used: the first run is one period later
  EXPECT_TRUE(midp::Runtime::getRuntime()->hasTimer(timer));
  EXPECT_EQ(port::platform::msUntilNextTimer(), 100);

  advanceMs(99);
  port::platform::runTimers();
  EXPECT_TRUE(task->runsAt.empty());
  EXPECT_EQ(port::platform::msUntilNextTimer(), 1);

  advanceMs(1);
  port::platform::runTimers();
  ASSERT_EQ(task->runsAt.size(), 1u);
  EXPECT_EQ(task->runsAt[0] - start, 100'000'000);

  advanceMs(100);
  port::platform::runTimers();
  EXPECT_EQ(task->runsAt.size(), 2u);
}

TEST_F(TimerTest, StallGivesOneRunAndNoCatchUp) {
  auto* task = new Recording();
  util::Timer* timer = newTimer();
  timer->schedule(task, 100, 100);
  advanceMs(1000);
  port::platform::runTimers();
  EXPECT_EQ(task->runsAt.size(), 1u);
  port::platform::runTimers();  // the same moment again: nothing owed
  EXPECT_EQ(task->runsAt.size(), 1u);
  EXPECT_EQ(port::platform::msUntilNextTimer(), 100) << "next run one period after that pass";
  advanceMs(100);
  port::platform::runTimers();
  EXPECT_EQ(task->runsAt.size(), 2u);
}

TEST_F(TimerTest, CancelFromInsideTheTask) {
  struct Case {
    char const* name;
    bool throughTimer;
  };
  for (Case c : {Case{"task cancels itself", false}, Case{"task cancels its timer", true}}) {
    SCOPED_TRACE(c.name);
    auto* task = new Recording();
    util::Timer* timer = newTimer();
    task->during = [task, timer, c] {
      if (c.throughTimer)
        timer->cancel();
      else
        task->cancel();
    };
    ReferenceCountedPointer<util::TimerTask> keep(task);
    timer->schedule(task, 100, 100);
    advanceMs(100);
    port::platform::runTimers();
    EXPECT_EQ(task->runsAt.size(), 1u);
    EXPECT_FALSE(midp::Runtime::getRuntime()->hasTimer(timer)) << "left the runtime's list";
    EXPECT_EQ(port::platform::msUntilNextTimer(), -1);
    advanceMs(500);
    port::platform::runTimers();
    EXPECT_EQ(task->runsAt.size(), 1u);
  }
}

TEST_F(TimerTest, CancelledBeforeDueNeverRuns) {
  auto* task = new Recording();
  ReferenceCountedPointer<util::TimerTask> keep(task);
  util::Timer* timer = newTimer();
  timer->schedule(task, 100, 100);
  EXPECT_TRUE(task->cancel());
  EXPECT_TRUE(midp::Runtime::getRuntime()->hasTimer(timer)) << "still listed until its due pass";
  advanceMs(100);
  port::platform::runTimers();
  EXPECT_TRUE(task->runsAt.empty());
  EXPECT_FALSE(midp::Runtime::getRuntime()->hasTimer(timer));
}

TEST_F(TimerTest, TaskMayScheduleAnotherTimer) {
  auto* inner = new Recording();
  util::Timer* second = newTimer();
  auto* outer = new Recording();
  outer->during = [&] {
    if (outer->runsAt.size() == 1) second->schedule(inner, 50, 50);
  };
  newTimer()->schedule(outer, 100, 100);
  advanceMs(100);
  port::platform::runTimers();
  EXPECT_EQ(outer->runsAt.size(), 1u);
  EXPECT_TRUE(inner->runsAt.empty()) << "a timer scheduled during a pass waits for its own due time";
  advanceMs(50);
  port::platform::runTimers();
  EXPECT_EQ(inner->runsAt.size(), 1u);
}

// The game thread may cancel while the main thread runs the due timers.
TEST_F(TimerTest, CancelFromAnotherThreadWhileRunning) {
  struct Counting : util::TimerTask {
    std::atomic<int> runs{0};
    void run() override { runs.fetch_add(1); }
  };
  for (int round = 0; round < 20; ++round) {
    auto* task = new Counting();
    ReferenceCountedPointer<util::TimerTask> keep(task);
    util::Timer* timer = newTimer();
    timer->schedule(task, 10, 10);
    std::atomic<bool> go{false};
    std::thread game([&] {
      while (!go.load()) std::this_thread::yield();
      timer->cancel();
    });
    go.store(true);
    for (int i = 0; i < 50; ++i) {
      advanceMs(10);
      port::platform::runTimers();
    }
    game.join();
    advanceMs(10);
    port::platform::runTimers();  // the cancel is seen at the latest now
    int after = task->runs.load();
    advanceMs(100);
    port::platform::runTimers();
    EXPECT_EQ(task->runs.load(), after);
    EXPECT_EQ(timer->getTask(), nullptr);
    EXPECT_FALSE(midp::Runtime::getRuntime()->hasTimer(timer));
  }
}

}  // namespace

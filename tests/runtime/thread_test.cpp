#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <future>
#include <thread>

#include "apple/cf/CFString.h"
#include "apple/foundation/Foundation.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/thread/Thread.h"
#include "support/wait/Gate.h"
#include "support/wait/WaitUntil.h"

namespace {

std::atomic<int> g_yieldHooks{0};

// The shell's hook, registered as the desktop shell does.
void countYield() { g_yieldHooks.fetch_add(1); }
const bool g_hookRegistered = (midp::Thread::setYieldHook(&countYield), true);

using testsupport::Gate;

struct Counting : midp::Runnable {
  std::atomic<int> runs{0};
  Gate* gate = nullptr;
  void run() override {
    if (gate) {
      EXPECT_TRUE(gate->pass());
    }
    runs.fetch_add(1);
  }
};

// A thread whose own run() is the body and that reports its own deletion.
struct SelfReporting : midp::Thread {
  std::promise<void>* deleted;
  std::atomic<bool>* ran;
  SelfReporting(std::promise<void>* d, std::atomic<bool>* r) : deleted(d), ran(r) {}
  ~SelfReporting() override { deleted->set_value(); }
  void run() override { ran->store(true); }
};

TEST(Thread, LifeOfAThreadWithATarget) {
  Gate gate;
  midp::ReferenceCountedPointer<Counting> target(new Counting());
  target->gate = &gate;
  midp::ReferenceCountedPointer<midp::Thread> t(new midp::Thread(target));
  EXPECT_EQ(target->getRefCount(), 2);  // the test and the thread
  EXPECT_FALSE(t->isAlive());

  t->start();
  EXPECT_TRUE(t->isAlive()) << "alive from start(), before the body can have finished";
  EXPECT_EQ(t->getRefCount(), 2) << "the running thread holds its object";

  gate.open();
  t->join();
  EXPECT_FALSE(t->isAlive());
  EXPECT_EQ(target->runs.load(), 1);
  // join() returns when the body is over; the running thread's reference goes right after.
  EXPECT_TRUE(testsupport::waitUntil([&] { return t->getRefCount() == 1; }));

  t = static_cast<midp::Thread*>(nullptr);
  EXPECT_EQ(target->getRefCount(), 1) << "the thread gave up its target";
}

TEST(Thread, WithoutStartOrTarget) {
  struct Case {
    char const* name;
    bool withTarget;
  };
  for (Case c : {Case{"no target", false}, Case{"target", true}}) {
    SCOPED_TRACE(c.name);
    midp::ReferenceCountedPointer<Counting> target(c.withTarget ? new Counting() : nullptr);
    midp::ReferenceCountedPointer<midp::Thread> t(new midp::Thread(target));
    int before = g_yieldHooks.load();
    t->join();  // never started: returns at once
    EXPECT_EQ(g_yieldHooks.load(), before);
    EXPECT_FALSE(t->isAlive());
    t->run();  // runs the target on this thread, or nothing
    if (target) {
      EXPECT_EQ(target->runs.load(), 1);
    }
  }
}

TEST(Thread, ObjectHeldOnlyByItsThreadIsDeletedWhenTheBodyReturns) {
  std::promise<void> deleted;
  std::future<void> done = deleted.get_future();
  std::atomic<bool> ran{false};
  midp::Thread* t = new SelfReporting(&deleted, &ran);
  EXPECT_EQ(t->getRefCount(), 0);
  t->start();
  // The destructor runs, on the thread's own side.
  ASSERT_EQ(done.wait_for(testsupport::kWaitLimit), std::future_status::ready);
  EXPECT_TRUE(ran.load());
}

TEST(Thread, YieldCallsTheShellHookAndJoinPollsThroughIt) {
  int before = g_yieldHooks.load();
  midp::Thread::yield();
  EXPECT_EQ(g_yieldHooks.load(), before + 1);

  midp::Thread::sleep(0);  // returns at once and calls no hook
  EXPECT_EQ(g_yieldHooks.load(), before + 1);

  Gate gate;
  midp::ReferenceCountedPointer<Counting> target(new Counting());
  target->gate = &gate;
  midp::ReferenceCountedPointer<midp::Thread> t(new midp::Thread(target));
  t->start();
  std::thread opener([&] {
    // Let the joiner go round a few times before the body may end.
    EXPECT_TRUE(testsupport::waitUntil([&] { return g_yieldHooks.load() >= before + 4; }));
    gate.open();
  });
  t->join();
  opener.join();
  EXPECT_GE(g_yieldHooks.load(), before + 4);
  EXPECT_FALSE(t->isAlive());
}

// The body runs inside a pool of its own that is drained when the body returns.
TEST(Thread, BodyRunsInsideAnAutoreleasePool) {
  struct Autoreleasing : midp::Runnable {
    CFStringRef s = nullptr;
    void run() override { foundationAutorelease(s); }
  };
  midp::ReferenceCountedPointer<Autoreleasing> body(new Autoreleasing());
  body->s = CFStringCreateWithCString(nullptr, "pooled", kCFStringEncodingASCII);
  CFRetain(body->s);
  auto* header = static_cast<port::cf::Object const*>(static_cast<void const*>(body->s));
  EXPECT_EQ(header->retainCount.load(), 2);
  midp::ReferenceCountedPointer<midp::Thread> t(new midp::Thread(body));
  t->start();
  t->join();
  EXPECT_TRUE(testsupport::waitUntil([&] { return header->retainCount.load() == 1; }))
      << "drained after the body";
  CFRelease(body->s);
}

TEST(Thread, ClassRecord) {
  midp::ReferenceCountedPointer<midp::Thread> t(new midp::Thread());
  midp::ReferenceCountedPointer<midp::Class> c(t->getClass());
  ASSERT_NE(static_cast<midp::Class*>(c), nullptr);
  EXPECT_EQ(c->newInstance(), nullptr);
}

// The system refuses the thread: the object must not stay alive for ever (join would hang) and
// the reference meant for the body is given back.
TEST(Thread, CreationRefusedBySystem) {
  pthread_attr_t saved;
  ASSERT_EQ(pthread_getattr_default_np(&saved), 0);
  pthread_attr_t huge;
  pthread_attr_init(&huge);
  ASSERT_EQ(pthread_attr_setstacksize(&huge, size_t(1) << 46), 0);  // 64 TiB of stack
  ASSERT_EQ(pthread_setattr_default_np(&huge), 0);

  midp::ReferenceCountedPointer<Counting> target(new Counting());
  midp::ReferenceCountedPointer<midp::Thread> t(new midp::Thread(target));
  testing::internal::CaptureStderr();
  t->start();
  std::string err = testing::internal::GetCapturedStderr();

  ASSERT_EQ(pthread_setattr_default_np(&saved), 0);
  pthread_attr_destroy(&huge);
  pthread_attr_destroy(&saved);

  EXPECT_FALSE(t->isAlive());
  t->join();  // returns at once
  EXPECT_EQ(t->getRefCount(), 1);
  EXPECT_EQ(target->runs.load(), 0);
  EXPECT_NE(err.find("ostrel: "), std::string::npos) << err;
}

}  // namespace

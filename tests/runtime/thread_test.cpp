#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <future>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>
#include <thread>

#include "apple/cf/CFString.h"
#include "apple/foundation/Foundation.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/thread/Thread.h"
#include "runtime/thread/Worker.h"
#include "support/capture/StderrCapture.h"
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

namespace {

// The ways a worker's body can fail: out of memory, a library's error, something not an exception.
struct Failure {
  const char* what;
  std::function<void()> body;
  const char* reason;
};
std::vector<Failure> failures() {
  return {
      {"out of memory", [] { throw std::bad_alloc(); }, "не хватило памяти"},
      {"a library's error", [] { throw std::runtime_error("разбор сломан"); }, "разбор сломан"},
      {"not an exception", [] { throw 7; }, "неизвестная ошибка"},
  };
}

}  // namespace

// Every kind of worker fails alike: one line, the owner's refusal on the worker, the program on.
TEST(Worker, AFailingBodyEndsAsARefusalWithOneLine) {
  for (const Failure& f : failures()) {
    SCOPED_TRACE(f.what);
    testsupport::StderrCapture capture;
    std::string refused;
    port::threads::Worker w =
        port::threads::startWorker("проба", f.body, [&](const std::string& why) { refused = why; });
    w.join();
    EXPECT_FALSE(refused.empty());
    EXPECT_EQ(refused, f.reason);
    EXPECT_EQ(capture.text(), "ostrel: проба — отказ: " + refused + "\n");

    std::promise<std::string> detached;
    port::threads::startDetached("проба", f.body, [&](const std::string& why) { detached.set_value(why); });
    EXPECT_EQ(detached.get_future().get(), refused);

    std::future<int> task = port::threads::startTask<int>(
        "проба", [&f] { return f.body(), 1; }, [](const std::string&) { return -1; });
    EXPECT_EQ(task.get(), -1);
  }
  // A body that ends normally is no refusal; a task gives its value.
  bool refused = false, ran = false;
  port::threads::startWorker(
      "проба", [&] { ran = true; }, [&](const std::string&) { refused = true; })
      .join();
  EXPECT_TRUE(ran);
  EXPECT_FALSE(refused);
  EXPECT_EQ(port::threads::startTask<int>(
                "проба", [] { return 5; }, [](const std::string&) { return -1; })
                .get(),
            5);
}

// A refusal that itself fails is one more line, and the thread still ends.
TEST(Worker, ARefusalThatFailsIsLoggedToo) {
  testsupport::StderrCapture capture;
  port::threads::startWorker(
      "проба", [] { throw std::runtime_error("сбой"); }, [](const std::string&) { throw std::bad_alloc(); })
      .join();
  EXPECT_EQ(capture.text(), "ostrel: проба — отказ: сбой\nostrel: проба — отказ не передан\n");
}

// A task whose refusal fails too still answers, with an empty value: its owner's wait for the
// answer never meets a broken promise.
TEST(Worker, ATaskWhoseRefusalFailsAnswersEmpty) {
  testsupport::StderrCapture capture;
  std::future<std::shared_ptr<int>> task = port::threads::startTask<std::shared_ptr<int>>(
      "проба", []() -> std::shared_ptr<int> { throw std::bad_alloc(); },
      [](const std::string&) -> std::shared_ptr<int> { throw std::bad_alloc(); });
  std::shared_ptr<int> answer = std::make_shared<int>(1);
  EXPECT_NO_THROW(answer = task.get());
  EXPECT_EQ(answer, nullptr);
  const std::string lines = "ostrel: проба — отказ: не хватило памяти\nostrel: проба — отказ не передан\n";
  EXPECT_TRUE(testsupport::waitUntil([&] { return capture.text() == lines; })) << capture.text();
}

// A handle let go or written over waits for its worker instead of ending the program.
TEST(Worker, AHandleLetGoWaitsForItsWorker) {
  Gate gate;
  std::atomic<int> done{0};
  {
    port::threads::Worker w = port::threads::startWorker("проба", [&] {
      EXPECT_TRUE(gate.pass());
      done.fetch_add(1);
    });
    EXPECT_TRUE(w.joinable());
    gate.open();
  }
  EXPECT_EQ(done.load(), 1);
  port::threads::Worker w = port::threads::startWorker("проба", [&] { done.fetch_add(1); });
  w = port::threads::startWorker("проба", [&] { done.fetch_add(1); });
  w.join();
  EXPECT_FALSE(w.joinable());
  EXPECT_EQ(done.load(), 3);
}

// The runtime's own threads: a body that throws ends its thread alone, which counts as finished.
TEST(Thread, ABodyThatThrowsEndsItsThreadAlone) {
  struct Throwing : midp::Runnable {
    void run() override { throw std::bad_alloc(); }
  };
  testsupport::StderrCapture capture;
  midp::ReferenceCountedPointer<Throwing> body(new Throwing());
  midp::ReferenceCountedPointer<midp::Thread> t(new midp::Thread(body));
  t->start();
  t->join();
  EXPECT_FALSE(t->isAlive());
  EXPECT_EQ(capture.text(), "ostrel: поток — отказ: не хватило памяти\n");
}

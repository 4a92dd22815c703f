#include "runtime/thread/Thread.h"

#include <cerrno>
#include <chrono>
#include <atomic>
#include <thread>
#include <cstdio>
#include <cstring>

#include "apple/foundation/Foundation.h"
#include "runtime/thread/Worker.h"
#include "platform/log/Print.h"

namespace midp {

namespace {
std::atomic<void (*)()> s_threadStartHook{nullptr};
}  // namespace

void setThreadStartHook(void (*hook)()) { s_threadStartHook.store(hook); }

bool PThreadRuntimeObject::startDetached(void* (*entry)(void*), Thread* t) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  INCREF(refCounted(t));
  pthread_t id = 0;
  int rc = pthread_create(&id, &attr, entry, t);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    port::log::print("ostrel: не создать поток: %s\n", std::strerror(rc));
    return false;
  }
  thread = id;
  return true;
}

Thread::Thread() = default;

Thread::Thread(Runnable* target) : target_(target) { INCREF(refCounted(target_)); }

Thread::~Thread() {
  delete holder_;
  holder_ = nullptr;
  Runnable* t = target_;
  target_ = nullptr;
  DECREF(refCounted(t));
}

void Thread::run() {
  if (target_) target_->run();
}

Class* Thread::getClass() const { return new ThreadClass(); }

void Thread::start() {
  // A short body may finish, and drop the last reference, before pthread_create has returned
  // here; hold the object until start() is done with it.
  ReferenceCountedHardReference self(refCounted(this));
  alive_.store(true, std::memory_order_release);
  delete holder_;
  holder_ = new PThreadRuntimeObject();
  if (!holder_->startDetached(Thread_posixRun, this)) {
    // Nothing will ever run the body: report the thread finished, so that join() does not
    // wait forever, and give up the reference the body would have dropped.
    setDead();
    DECREF(refCounted(this));
  }
}

void Thread::join() {
  while (isAlive()) yield();
}

void Thread::sleep(long ms) {
  if (ms <= 0) return;
  // Not usleep: its 32-bit microsecond count would overflow past about 71 minutes.
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

namespace {
std::atomic<void (*)()> s_yieldHook{nullptr};
}  // namespace

void Thread::setYieldHook(void (*hook)()) { s_yieldHook.store(hook); }

void Thread::yield() {
  if (auto hook = s_yieldHook.load()) hook();
  sleep(1);
}

void* Thread_posixRun(void* p) {
  Thread* t = static_cast<Thread*>(p);
  if (void (*hook)() = s_threadStartHook.load()) hook();
  NSAutoreleasePool* pool = NSAutoreleasePool::alloc()->init();
  // A body that fails in any way ends its thread alone, with its line.
  port::threads::runRefusing("поток", [t] { t->run(); }, {});
  t->setDead();
  DECREF(refCounted(t));
  pool->release();
  return nullptr;
}

}  // namespace midp

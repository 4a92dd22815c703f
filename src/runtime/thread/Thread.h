#pragma once
// The runtime's threads: each started thread is a detached POSIX thread that keeps its
// Thread object alive until the body returns.

#include <pthread.h>

#include <atomic>

#include "runtime/core/Class.h"

namespace midp {

class String;

// Interface of everything that can be run by a thread or a timer. The Object base is virtual so
// that a class may be a Runnable and another runtime object at once and still have one count.
class Runnable : public virtual Object {
 public:
  ~Runnable() override = default;
  virtual void run() {}
};

class Thread;

class PThreadRuntimeObject {
 public:
  virtual ~PThreadRuntimeObject() = default;
  // Starts entry(thread) on a new detached thread, holding a counted reference to the thread
  // object for it. Returns false (and drops that reference again) when the system refuses.
  bool startDetached(void* (*entry)(void*), Thread* thread);

  pthread_t thread = 0;
};

class Thread : public Runnable {
 public:
  Thread();
  explicit Thread(Runnable* target);
  ~Thread() override;

  void run() override;
  virtual Class* getClass() const;

  void start();
  bool isAlive() const { return alive_.load(std::memory_order_acquire); }
  void setDead() { alive_.store(false, std::memory_order_release); }
  void join();

  static void sleep(long ms);
  static void yield();
  // Called on every yield (null: nothing). The desktop shell, a layer above, registers its hook
  // here so that a waiting game thread hands the shared GL context back.
  static void setYieldHook(void (*hook)());

 private:
  Runnable* target_ = nullptr;
  // Written by the starting thread and the thread itself, polled by join() elsewhere.
  std::atomic<bool> alive_{false};
  PThreadRuntimeObject* holder_ = nullptr;
};

using ThreadClass = NamedClass<"java.util.Thread">;

void* Thread_posixRun(void* thread);

// Set-up that every runtime thread runs first, before its body (the shell prepares its crash
// handling there); none until one is registered.
void setThreadStartHook(void (*hook)());

}  // namespace midp

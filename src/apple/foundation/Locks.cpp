#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "apple/foundation/Foundation.h"
#include "apple/foundation/Objects.h"
#include "platform/log/Print.h"

namespace port::foundation {
namespace {

void destroyLock(port::cf::Object* object) {
  auto* lock = static_cast<Lock*>(object);
  pthread_mutex_destroy(&lock->mutex);
  delete lock;
}

pthread_mutex_t* mutexOf(void* self);

}  // namespace

Lock::Lock(port::cf::Class const* cls, bool recursive) : port::cf::Object(cls) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  if (recursive) pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&mutex, &attr);
  pthread_mutexattr_destroy(&attr);
}

namespace {

pthread_mutex_t* mutexOf(void* self) { return &reinterpret_cast<Lock*>(self)->mutex; }

}  // namespace

port::cf::Class const kLockClass{"NSLock", &destroyLock, nullptr};
port::cf::Class const kRecursiveLockClass{"NSRecursiveLock", &destroyLock, nullptr};

}  // namespace port::foundation

using port::foundation::mutexOf;

NSLock* NSLock::alloc() {
  return reinterpret_cast<NSLock*>(new port::foundation::Lock(&port::foundation::kLockClass, false));
}
NSLock* NSLock::init() { return this; }
bool NSLock::tryLock() { return pthread_mutex_trylock(mutexOf(this)) == 0; }
void NSLock::unlock() { pthread_mutex_unlock(mutexOf(this)); }

NSRecursiveLock* NSRecursiveLock::alloc() {
  return reinterpret_cast<NSRecursiveLock*>(
      new port::foundation::Lock(&port::foundation::kRecursiveLockClass, true));
}
NSRecursiveLock* NSRecursiveLock::init() { return this; }

void NSRecursiveLock::lock() {
  // A failing lock (a broken or destroyed mutex) cannot be survived: end the process.
  if (int const error = pthread_mutex_lock(mutexOf(this))) {
    port::log::print("ostrel: NSRecursiveLock: мьютекс не захвачен: %s\n", std::strerror(error));
    std::abort();
  }
}

void NSRecursiveLock::unlock() { pthread_mutex_unlock(mutexOf(this)); }

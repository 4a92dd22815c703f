#include "apple/foundation/Foundation.h"

#include "apple/objc/Runtime.h"

namespace {

// The calling thread's pools, innermost last. At thread exit the pool records are freed but what
// they still hold is not released.
struct PoolStack {
  std::vector<NSAutoreleasePool*> pools;
  ~PoolStack() {
    for (NSAutoreleasePool* pool : pools) delete pool;
  }
};

thread_local PoolStack t_pools;

void drain(std::vector<void const*>& objects) {
  for (void const* object : objects) CFRelease(object);
  objects.clear();
}

}  // namespace

NSAutoreleasePool* NSAutoreleasePool::alloc() { return new NSAutoreleasePool(); }

NSAutoreleasePool* NSAutoreleasePool::init() {
  t_pools.pools.push_back(this);
  return this;
}

void NSAutoreleasePool::release() {
  auto& stack = t_pools.pools;
  while (!stack.empty()) {
    NSAutoreleasePool* innermost = stack.back();
    stack.pop_back();
    // Releasing may autorelease again (a destructor that makes a temporary): those land in the
    // next pool down, or in a new implicit one.
    drain(innermost->m_objects);
    if (innermost == this) break;
    delete innermost;
  }
  drain(m_objects);
  delete this;
}

void const* foundationAutorelease(void const* obj) {
  if (!obj) return obj;
  auto& stack = t_pools.pools;
  if (stack.empty()) NSAutoreleasePool::alloc()->init();
  stack.back()->m_objects.push_back(obj);
  return obj;
}

NSObject* NSObject::retain() {
  CFRetain(this);
  return this;
}

void NSObject::release() { CFRelease(this); }

void NSObject::performSelectorOnMainThread_withObject_waitUntilDone(objc_selector* selector, void* arg,
                                                                    bool wait) {
  port::objc::perform(this, reinterpret_cast<char const*>(selector), arg, wait);
}

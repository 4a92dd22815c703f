#pragma once
// Apple-named 32-bit atomic counters. Each is one locked read-modify-write and returns the new
// value, which is what the reference count relies on to spot the last release.
#include <cstdint>

extern "C" {

inline int32_t OSAtomicIncrement32(volatile int32_t* value) {
  return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST);
}

inline int32_t OSAtomicDecrement32(volatile int32_t* value) {
  return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST);
}

}  // extern "C"

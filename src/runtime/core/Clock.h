#pragma once
// The program's one clock (scripts/check_raw_calls.py finds any other read of the time in src/):
// a monotonic clock for waits, timeouts and frame times, and the wall clock for dates and seeds.
#include <sys/time.h>

#include <chrono>
#include <cstdint>
#include <ctime>

namespace port::clock {

// Now on the monotonic clock.
inline std::chrono::steady_clock::time_point now() { return std::chrono::steady_clock::now(); }

// Milliseconds and nanoseconds of the monotonic clock, from an arbitrary start.
inline int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(now().time_since_epoch()).count();
}
inline int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(now().time_since_epoch()).count();
}

// Seconds of the monotonic clock, from an arbitrary start.
inline double nowSeconds() { return static_cast<double>(nowNs()) / 1e9; }

// Milliseconds since the process first read this, as SDL's ticks count them from its start (the
// 32-bit count wraps after 49 days, as SDL's does).
inline uint64_t ticksMs64() {
  static const std::chrono::steady_clock::time_point start = now();
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now() - start).count());
}
inline uint32_t ticksMs() { return static_cast<uint32_t>(ticksMs64()); }

// Microseconds since 1970 on the wall clock: dates and seeds only, it may jump.
inline int64_t wallUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The same as the C library's structures, for code that takes them.
inline void wallTime(timeval* tv) {
  const int64_t us = wallUs();
  tv->tv_sec = static_cast<time_t>(us / 1000000);
  tv->tv_usec = static_cast<suseconds_t>(us % 1000000);
}
inline void monotonicTime(timespec* ts) {
  const int64_t ns = nowNs();
  ts->tv_sec = static_cast<time_t>(ns / 1000000000);
  ts->tv_nsec = static_cast<long>(ns % 1000000000);
}

}  // namespace port::clock

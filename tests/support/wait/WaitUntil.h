#pragma once
// Bounded waiting for something another thread does. The limit is generous, far beyond any slow
// sanitizer run, so it never decides a passing test; it only turns a regression that would hang
// into a failure.
#include <chrono>
#include <thread>

namespace testsupport {

inline constexpr std::chrono::milliseconds kWaitLimit{60000};

// Polls pred until it answers true; false when it still answers false after timeout.
template <class Pred>
bool waitUntil(Pred&& pred, std::chrono::milliseconds timeout = kWaitLimit) {
  auto const deadline = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= deadline) return pred();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace testsupport

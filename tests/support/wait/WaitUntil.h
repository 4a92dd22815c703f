#pragma once
// Bounded waiting for something another thread does. The limit is generous, far beyond any slow
// sanitizer run, so it never decides a passing test; it only turns a regression that would hang
// into a failure.
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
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

// The calling thread's kernel id, for threadSleeps.
inline pid_t threadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// True while thread tid of this process sleeps (blocked on a lock, a join or a wait): a thread
// that must wait for another shows it here instead of after some chosen time.
inline bool threadSleeps(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = stat.rfind(')');  // the state follows the parenthesised name
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'S';
}

}  // namespace testsupport

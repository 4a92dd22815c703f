#pragma once
// A gate that threads wait at until the test opens it: work held at a known point, without
// polling. The wait is bounded like waitUntil, so a test that fails before opening it ends.
#include <condition_variable>
#include <mutex>

#include "support/wait/WaitUntil.h"

namespace testsupport {

class Gate {
 public:
  void open() {
    std::lock_guard<std::mutex> lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  void close() {
    std::lock_guard<std::mutex> lock(mu_);
    open_ = false;
  }
  // Blocks until the gate is open; false when it stayed shut past the limit.
  bool pass() {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, kWaitLimit, [&] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

}  // namespace testsupport

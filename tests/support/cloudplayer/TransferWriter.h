#pragma once
// A second writer beside a cloud transfer: let go when the transfer reaches one of its points,
// it writes while the transfer's slowed requests run; at another point the transfer waits until
// the writer is done, so its writes land before the transfer looks at the folder again.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "online/cloud/CloudSync.h"

namespace testsupport {

struct TransferWriter {
  std::mutex mu;
  std::condition_variable cv;
  std::string startAt, waitAt;
  bool started = false, done = false;
  std::function<void()> writes;

  // Runs step with the writer beside it; step's answer.
  bool beside(const std::function<bool()>& step) {
    current() = this;
    port::online::cloud::setTransferPoint(&atPoint);
    std::thread writer([this] {
      std::unique_lock<std::mutex> lock(mu);
      cv.wait(lock, [this] { return started; });
      lock.unlock();
      writes();
      lock.lock();
      done = true;
      cv.notify_all();
    });
    const bool ok = step();
    {
      // A transfer that never reached the writer's start lets it go now, so it ends.
      std::lock_guard<std::mutex> lock(mu);
      started = true;
      cv.notify_all();
    }
    writer.join();
    port::online::cloud::setTransferPoint(nullptr);
    return ok;
  }

 private:
  static TransferWriter*& current() {
    static TransferWriter* writer = nullptr;
    return writer;
  }
  static void atPoint(const char* where) {
    TransferWriter& w = *current();
    std::unique_lock<std::mutex> lock(w.mu);
    if (!w.started && where == w.startAt) {
      w.started = true;
      w.cv.notify_all();
    }
    if (w.started && where == w.waitAt) w.cv.wait(lock, [&] { return w.done; });
  }
};

}  // namespace testsupport

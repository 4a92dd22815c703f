#include "apple/objc/MainThread.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace port::objc {
namespace {

struct Pending {
  std::function<void()> fn;
  bool done = false;  // guarded by s_queueMutex
};

// Static initialisation runs on the main thread, so this is its identity.
std::thread::id const s_mainThread = std::this_thread::get_id();
std::mutex s_queueMutex;  // constant-initialised, usable before any dynamic initialiser
// Function-local so that a post from another file's static initialiser finds them built.
std::condition_variable& queueDone() {
  static std::condition_variable cv;
  return cv;
}
std::deque<std::shared_ptr<Pending>>& queue() {
  static std::deque<std::shared_ptr<Pending>> q;
  return q;
}
// Installed once by the main loop but read by every poster, hence atomic.
std::atomic<void (*)()> s_wake{nullptr};

}  // namespace

bool isMainThread() { return std::this_thread::get_id() == s_mainThread; }

void setMainThreadWaker(void (*wake)()) { s_wake.store(wake); }

void onMainThread(std::function<void()> fn, bool wait) {
  if (wait && isMainThread()) {
    fn();
    return;
  }
  auto item = std::make_shared<Pending>();
  item->fn = std::move(fn);
  {
    std::lock_guard<std::mutex> lock(s_queueMutex);
    queue().push_back(item);
  }
  if (auto wake = s_wake.load()) wake();
  if (wait) {
    std::unique_lock<std::mutex> lock(s_queueMutex);
    queueDone().wait(lock, [&] { return item->done; });
  }
}

bool runMainThreadQueue() {
  std::deque<std::shared_ptr<Pending>> batch;
  {
    std::lock_guard<std::mutex> lock(s_queueMutex);
    batch.swap(queue());
  }
  if (batch.empty()) return false;
  for (auto& item : batch) {
    // Run outside the lock: the item may post more work or send messages.
    item->fn();
    std::lock_guard<std::mutex> lock(s_queueMutex);
    item->done = true;
  }
  queueDone().notify_all();
  return true;
}

}  // namespace port::objc

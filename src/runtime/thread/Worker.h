#pragma once
// The one way the program starts a thread of its own (beside the runtime's Thread class): a
// worker whose body may fail in any way, out of memory included, without ending the program.
// An exception leaving the body is caught on the worker: one line "ostrel: <what> — отказ:
// <reason>" goes to standard error and refuse(reason) runs there, so the work's owner sees its
// work refused (a flag set, a state marked failed); the thread then ends normally. When the
// system refuses a new thread, refuse runs on the caller in the same way.
//
//   port::threads::startDetached("вид соперника", [=] { ... }, [=](const std::string& why) { ... });
//   worker_ = port::threads::startWorker("импорт", [=] { ... });  // joined by join() or on destruction
//   std::future<int> n = port::threads::startTask<int>("счёт", [] { return 1; },
//                                                      [](const std::string&) { return 0; });
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

namespace port::threads {

// What the owner does with a refusal; it runs on the worker and must not throw.
using Refusal = std::function<void(const std::string& reason)>;

// A worker's handle. Unlike a bare thread, destroying or overwriting one that still runs waits
// for it rather than ending the program.
class Worker {
 public:
  Worker() = default;
  Worker(Worker&&) noexcept = default;
  Worker& operator=(Worker&& other) noexcept;
  ~Worker() { join(); }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  bool joinable() const { return thread_.joinable(); }
  std::thread::id get_id() const { return thread_.get_id(); }
  // Whether the calling thread is this worker.
  bool isCurrent() const { return thread_.get_id() == std::this_thread::get_id(); }
  void join();
  void detach();

 private:
  friend Worker startWorker(std::string what, std::function<void()> body, Refusal refuse);
  std::thread thread_;
};

// Runs body on a new thread, its failures turned into refuse (see above).
Worker startWorker(std::string what, std::function<void()> body, Refusal refuse = {});
// The same on a thread nobody joins.
void startDetached(std::string what, std::function<void()> body, Refusal refuse = {});
// The value of body through a future; a failure gives refused(reason) instead, and R() when
// refused fails as well.
template <typename R>
std::future<R> startTask(std::string what, std::function<R()> body,
                         std::function<R(const std::string&)> refused) {
  auto promise = std::make_shared<std::promise<R>>();
  std::future<R> result = promise->get_future();
  auto answered = std::make_shared<bool>(false);
  startDetached(
      std::move(what),
      [promise, answered, body = std::move(body)] {
        R value = body();
        *answered = true;
        promise->set_value(std::move(value));
      },
      [promise, answered, refused = std::move(refused)](const std::string& why) {
        if (*answered) return;
        *answered = true;
        // A refusal that fails too answers an empty value, so the owner's wait meets no broken promise.
        try {
          promise->set_value(refused(why));
        } catch (...) {
          promise->set_value(R());
          throw;
        }
      });
  return result;
}

// Marks the calling thread, while it lives, as one that draws a window (a window's UI thread, the
// game's thread): such a thread never waits on what another program may hold for good (a level's
// lock), or its window would stop drawing and taking input.
class DrawingThread {
 public:
  DrawingThread();
  ~DrawingThread();
  DrawingThread(const DrawingThread&) = delete;
  DrawingThread& operator=(const DrawingThread&) = delete;

 private:
  bool before_;
};
// Whether the calling thread is marked as one that draws.
bool drawsHere();
// Asked by a wait that another program may hold up (what names it) before it waits: true on a
// thread that draws, which must not wait; the caller then only tries. Each such refusal is a
// fault of its caller: one line goes to standard error, and a build with assertions stops the
// program there, so that a test finds the caller.
bool waitRefusedHere(const std::string& what);

// Runs body, turning a failure into the line and refuse; true when body ended normally. The
// workers' own wrapper, for a body already on a thread of its own.
bool runRefusing(const std::string& what, const std::function<void()>& body, const Refusal& refuse);

}  // namespace port::threads

#include "runtime/thread/Worker.h"
#include "platform/log/Print.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <system_error>
#include <utility>

namespace port::threads {

namespace {

std::string reasonOf(std::exception_ptr failure) {
  try {
    std::rethrow_exception(std::move(failure));
  } catch (const std::bad_alloc&) {
    return "не хватило памяти";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "неизвестная ошибка";
  }
}

void refuseWith(const std::string& what, const std::string& reason, const Refusal& refuse) {
  port::log::print("ostrel: %s — отказ: %s\n", what.c_str(), reason.c_str());
  if (!refuse) return;
  try {
    refuse(reason);
  } catch (...) {
    port::log::print("ostrel: %s — отказ не передан\n", what.c_str());
  }
}

}  // namespace

bool runRefusing(const std::string& what, const std::function<void()>& body, const Refusal& refuse) {
  std::exception_ptr failure;
  try {
    body();
    return true;
  } catch (...) {
    failure = std::current_exception();
  }
  // Outside the handler, so that the memory an out-of-memory unwound is free again.
  refuseWith(what, reasonOf(failure), refuse);
  return false;
}

Worker& Worker::operator=(Worker&& other) noexcept {
  if (this != &other) {
    join();
    thread_ = std::move(other.thread_);
  }
  return *this;
}

void Worker::join() {
  if (!thread_.joinable()) return;
  // A worker let go by its own body cannot wait for itself.
  if (thread_.get_id() == std::this_thread::get_id())
    thread_.detach();
  else
    thread_.join();
}

void Worker::detach() {
  if (thread_.joinable()) thread_.detach();
}

Worker startWorker(std::string what, std::function<void()> body, Refusal refuse) {
  Worker worker;
  try {
    auto job = std::make_shared<std::pair<std::function<void()>, Refusal>>(std::move(body), refuse);
    worker.thread_ = std::thread([what, job] { runRefusing(what, job->first, job->second); });
  } catch (...) {
    // No thread: the work is refused here.
    refuseWith(what, reasonOf(std::current_exception()), refuse);
  }
  return worker;
}

namespace {
thread_local bool t_draws = false;
}  // namespace

DrawingThread::DrawingThread() : before_(t_draws) { t_draws = true; }
DrawingThread::~DrawingThread() { t_draws = before_; }

bool drawsHere() { return t_draws; }

bool waitRefusedHere(const std::string& what) {
  if (!t_draws) return false;
  port::log::print("ostrel: %s на потоке окна — отказ: окно не ждёт, только попытка\n", what.c_str());
#ifndef NDEBUG
  std::abort();
#endif
  return true;
}

void startDetached(std::string what, std::function<void()> body, Refusal refuse) {
  startWorker(std::move(what), std::move(body), std::move(refuse)).detach();
}

}  // namespace port::threads

#pragma once
// A cancel taken inside one long step of an import (reading the model, rigging it): the step's
// loops pass stopPoint() every item or so, which throws Stopped once the flag the worker watches
// is set, so the step ends within a moment wherever it is.
#include <atomic>
#include <functional>

namespace port::platform::skins {

struct Stopped {};

// While alive on this thread, stopPoint() reads flag. eachPoint, when given, runs at every point
// before the flag is read (a test counts the points with it, or sets the flag at one); a scope
// opened inside another keeps the outer's flag and eachPoint where it is given none.
class StopScope {
 public:
  explicit StopScope(const std::atomic<bool>* flag, std::function<void()> eachPoint = {});
  ~StopScope();
  StopScope(const StopScope&) = delete;
  StopScope& operator=(const StopScope&) = delete;

 private:
  const std::atomic<bool>* flag_;
  std::function<void()> eachPoint_;
  StopScope* outer_;
  friend void stopPoint();
};

// Throws Stopped when this thread's scope's flag is set; nothing outside a scope.
void stopPoint();

}  // namespace port::platform::skins

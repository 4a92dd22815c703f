#pragma once
// The game's open windows, bottom first, under the lock that desktop menu focus also takes.
#include <mutex>
#include <vector>

namespace UI {

class Window;

class WindowStore {
 public:
  std::mutex& getMutex() { return mutex_; }
  std::vector<Window*>& getWindows() { return windows_; }
  // True when an open window takes the pointer; with none open the scene gets it.
  bool pointerPressed(int x, int y, int pointer) {
    (void)x, (void)y, (void)pointer;
    std::lock_guard<std::mutex> lock(mutex_);
    return !windows_.empty();
  }

 private:
  std::mutex mutex_;
  std::vector<Window*> windows_;
};

}  // namespace UI

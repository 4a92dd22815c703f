#pragma once
// The game's open windows, bottom first, under the lock that desktop menu focus also takes. The
// top window gets the pointer; every window steps and draws, bottom first.
#include <algorithm>
#include <mutex>
#include <vector>

#include "game/ui/Window.h"

namespace UI {

class WindowStore {
 public:
  std::mutex& getMutex() { return mutex_; }
  std::vector<Window*>& getWindows() { return windows_; }
  // Not owned: the opener keeps the window until it closes.
  void push(Window* w) {
    if (w == nullptr) return;
    std::lock_guard<std::mutex> lock(mutex_);
    windows_.push_back(w);
  }
  void remove(Window* w) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase(windows_, w);
  }
  // True when an open window took the pointer.
  bool pointerPressed(int x, int y, int pointer) { return toTop(&Window::pointerPressed, x, y, pointer); }
  bool pointerDragged(int x, int y, int pointer) { return toTop(&Window::pointerDragged, x, y, pointer); }
  bool pointerReleased(int x, int y, int pointer) { return toTop(&Window::pointerReleased, x, y, pointer); }
  // dt is the frame's time before any clamping: windows animate in real time.
  void update(int dt) {
    std::lock_guard<std::mutex> lock(mutex_);
    lastDt_ = dt;
    for (Window* w : windows_) w->update(dt);
  }
  void render(midp::Graphics* g) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Window* w : windows_) w->render(g);
  }
  int getLastUpdateTime() const { return lastDt_; }
  // What the last window to close answered (0 none); the opener reads it every frame and clears it.
  void setWindowResult(int result) { result_ = result; }
  int getWindowResult() const { return result_; }
  void clearWindowResult() { result_ = 0; }
  bool contains(Window const* w) {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::find(windows_.begin(), windows_.end(), w) != windows_.end();
  }

 private:
  bool toTop(bool (Window::*op)(int, int, int), int x, int y, int pointer) {
    std::lock_guard<std::mutex> lock(mutex_);
    return !windows_.empty() && (windows_.back()->*op)(x, y, pointer);
  }
  std::mutex mutex_;
  std::vector<Window*> windows_;
  int lastDt_ = 0;
  int result_ = 0;
};

}  // namespace UI

#include "platform/capture/Capture.h"

#include <atomic>
#include <mutex>

namespace port::platform::capture {

namespace {
std::atomic<int> s_mode{off};
std::mutex s_pendingMu;
std::vector<PendingPointer> s_pending;
std::atomic<bool> s_resume{false};
}  // namespace

bool active() { return s_mode.load() != off; }
bool replaying() { return s_mode.load() == replay; }

void setMode(Mode mode) { s_mode.store(mode); }

void postPointer(int kind, int x, int y, int prevX, int prevY, int extra, bool mouse) {
  if (s_mode.load() != recording) return;
  std::lock_guard<std::mutex> lock(s_pendingMu);
  s_pending.push_back({kind, x, y, prevX, prevY, extra, mouse});
}

bool postResume() {
  if (s_mode.load() != recording) return false;
  s_resume.store(true);
  return true;
}

bool takeResume() { return s_resume.exchange(false); }

void takePending(std::vector<PendingPointer>& out) {
  out.clear();
  std::lock_guard<std::mutex> lock(s_pendingMu);
  out.swap(s_pending);
}

}  // namespace port::platform::capture

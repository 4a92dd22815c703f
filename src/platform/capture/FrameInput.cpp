#include "platform/capture/FrameInput.h"

#include <atomic>
#include <mutex>

namespace port::platform::capture {

namespace {
std::atomic<int> s_precise{-1};
std::atomic<int> s_moveDir[kFramePlayers] = {kNotFixed, kNotFixed, kNotFixed, kNotFixed};
std::mutex s_focusMu;
bool s_focusFixed = false;
FocusInput s_focus;
}  // namespace

bool takeFrameFocus(FocusInput* in) {
  std::lock_guard<std::mutex> lock(s_focusMu);
  if (!s_focusFixed) return false;
  *in = s_focus;
  s_focus = FocusInput{};
  return true;
}

void setFrameFocus(const FocusInput& in) {
  std::lock_guard<std::mutex> lock(s_focusMu);
  s_focusFixed = true;
  s_focus = in;
}

int framePrecise() { return s_precise.load(); }
void setFramePrecise(int precise) { s_precise.store(precise); }

int frameMoveDir(int player) {
  return player >= 0 && player < kFramePlayers ? s_moveDir[player].load() : kNotFixed;
}

void setFrameMoveDir(int player, int dir) {
  if (player >= 0 && player < kFramePlayers) s_moveDir[player].store(dir);
}

}  // namespace port::platform::capture

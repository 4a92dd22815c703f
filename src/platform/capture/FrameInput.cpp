#include "platform/capture/FrameInput.h"

#include <atomic>

namespace port::platform::capture {

namespace {
std::atomic<int> s_precise{-1};
std::atomic<int> s_moveDir[kFramePlayers] = {kNotFixed, kNotFixed, kNotFixed, kNotFixed};
}  // namespace

int framePrecise() { return s_precise.load(); }
void setFramePrecise(int precise) { s_precise.store(precise); }

int frameMoveDir(int player) {
  return player >= 0 && player < kFramePlayers ? s_moveDir[player].load() : kNotFixed;
}

void setFrameMoveDir(int player, int dir) {
  if (player >= 0 && player < kFramePlayers) s_moveDir[player].store(dir);
}

}  // namespace port::platform::capture

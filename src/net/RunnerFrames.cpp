// The runner frame message, the played-back frame queue and the strike prediction.
#include "net/RunnerFrames.h"

#include <algorithm>
#include <cmath>

namespace port::net {

Writer runnerFrameMessage(const WireFrame& f) {
  return std::move(Writer(msgRunnerFrame)
                       .u32(f.clock)
                       .i32(f.level)
                       .f32(f.x)
                       .f32(f.y)
                       .f32(f.z)
                       .u16(f.visual)
                       .f32(f.blend)
                       .u16(f.bags)
                       .u8(f.flags));
}

bool readRunnerFrame(Reader& r, WireFrame* out) {
  WireFrame f;
  f.clock = r.u32();
  f.level = r.i32();
  f.x = r.f32();
  f.y = r.f32();
  f.z = r.f32();
  f.visual = r.u16();
  f.blend = r.f32();
  f.bags = r.u16();
  f.flags = r.u8();
  if (!r.ok() || !r.finite() || visualType(f.visual) > 2) return false;
  f.blend = std::clamp(f.blend, 0.0f, 1.0f);
  *out = f;
  return true;
}

bool downVisual(int visual) {
  const int type = visualType(visual), index = visualIndex(visual);
  return (index == 10 && type == 1) || (type == 0 && (index == 33 || index == 34));
}

bool frameDue(int64_t now, int64_t lastSent, int visual, int lastVisual) {
  return now - lastSent > kFrameEveryMs - 1 || visual != lastVisual;
}

bool FrameQueue::push(const QueuedFrame& frame, int64_t now) {
  if (!frames_.empty() && frames_.back().time >= frame.time) return false;
  const int64_t o = now - frame.time;
  if (!haveOffset_) {
    offset_ = o;
    haveOffset_ = true;
  } else if (o < offset_) {
    offset_ = o;
  } else {
    ++offset_;
  }
  frames_.push_back(frame);
  while (frames_.size() > kFrameQueueCap) frames_.pop_front();
  return true;
}

namespace {

// In double, so that the distance between two far-apart floats cannot overflow, and kept between
// them against rounding.
float between(float a, float b, double k) {
  const double v = a + (static_cast<double>(b) - a) * k;
  return static_cast<float>(std::clamp(v, static_cast<double>(std::fmin(a, b)), static_cast<double>(std::fmax(a, b))));
}

}  // namespace

bool FrameQueue::play(int64_t T, Playback* out) const {
  if (frames_.empty()) return false;
  // The first frame whose time is after T; A is the one before it (or the first of all).
  const auto after =
      std::upper_bound(frames_.begin(), frames_.end(), T, [](int64_t t, const QueuedFrame& f) { return t < f.time; });
  const size_t a = after == frames_.begin() ? 0 : static_cast<size_t>(after - frames_.begin()) - 1;
  const QueuedFrame& A = frames_[a];
  out->a = a;
  out->x = A.x;
  out->y = A.y;
  out->z = A.z;
  out->blend = A.blend;
  out->visual = A.visual;
  out->flags = A.flags;
  if (a + 1 < frames_.size() && A.time < T) {
    const QueuedFrame& B = frames_[a + 1];
    const double k = std::min(1.0, static_cast<double>(T - A.time) / static_cast<double>(B.time - A.time));
    out->x = between(A.x, B.x, k);
    out->y = between(A.y, B.y, k);
    out->z = between(A.z, B.z, k);
    out->blend = between(A.blend, B.blend, k);
  }
  return true;
}

void FrameQueue::trim(size_t a) {
  const size_t drop = std::min(a > 0 ? a - 1 : 0, frames_.size());
  frames_.erase(frames_.begin(), frames_.begin() + static_cast<std::ptrdiff_t>(drop));
}

int64_t FrameQueue::lag(int64_t now) const {
  return frames_.empty() ? -1 : now - offset_ - frames_.back().time;
}

void FrameQueue::clear() {
  frames_.clear();
  offset_ = 0;
  haveOffset_ = false;
}

int64_t playDelay(int64_t now, int64_t hitReceivedAt) {
  if (hitReceivedAt == 0 || now - hitReceivedAt >= kHitRecoverMs) return kPlayBehindMs;
  return std::max<int64_t>(0, now - hitReceivedAt) * kPlayBehindMs / kHitRecoverMs;
}

StrikePrediction::Verdict StrikePrediction::check(int64_t now, int visual) {
  if (deadline_ == 0) return none;
  if (downVisual(visual)) {
    deadline_ = 0;
    return confirmed;
  }
  if (now < deadline_) return pending;
  deadline_ = 0;
  return withdrawn;
}

bool strikeLands(const StrikeCheck& c) {
  return c.combat && c.running && c.shown && c.attacking && !c.remoteImmune && c.now >= c.cooldownUntil &&
         std::fabs(c.px - c.rx) < kStrikeReachX && std::fabs(c.py - c.ry) < kStrikeReachY;
}

}  // namespace port::net

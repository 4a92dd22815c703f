#pragma once
// The opponent's runner as its frames tell it: the runner frame message, the queue of received
// frames played back 100 ms behind the sender's estimated clock, and the strike predicted on this
// side until the opponent's own frames confirm or withdraw it. No game objects here.
#include <cstddef>
#include <cstdint>
#include <deque>

#include "net/RaceMessages.h"

namespace port::net {

constexpr size_t kFrameQueueCap = 200;
constexpr int64_t kPlayBehindMs = 100;
constexpr int64_t kHideAfterMs = 3000;
constexpr int64_t kFrameEveryMs = 50;
constexpr int64_t kHitRecoverMs = 700;
constexpr int64_t kBlendBackMs = 250;
constexpr int64_t kStrikeCooldownMs = 2500;
constexpr int64_t kStrikeConfirmMs = 500;

// Bits of a frame's flags.
constexpr uint8_t kFrameAttacking = 1, kFrameImmune = 2;

// Message 2 as it travels.
struct WireFrame {
  uint32_t clock = 0;  // the sender's ms
  int32_t level = -1;
  float x = 0, y = 0, z = 0;
  uint16_t visual = 0;
  float blend = 0;
  uint16_t bags = 0;
  uint8_t flags = 0;
};
Writer runnerFrameMessage(const WireFrame& frame);
// True for a whole frame of finite numbers whose visual is one a runner has (type 0 to 2); the
// blend weight is kept within 0 … 1.
bool readRunnerFrame(Reader& reader, WireFrame* out);

// A runner visual: index << 3 | type << 1 | facing bit.
inline int visualType(int visual) { return (visual >> 1) & 3; }
inline int visualIndex(int visual) { return visual >> 3; }
inline int knockdownVisual(bool facingPositive) { return 10 << 3 | 1 << 1 | (facingPositive ? 1 : 0); }
// The knockdown (index 10, type 1) or lying (type 0, index 33 or 34) visuals.
bool downVisual(int visual);

// Whether the next frame goes out: more than 49 ms since the last one, or the visual changed.
bool frameDue(int64_t now, int64_t lastSent, int visual, int lastVisual);

struct QueuedFrame {
  int64_t time = 0;  // sender's ms
  float x = 0, y = 0, z = 0;
  int32_t visual = 0;
  float blend = 0;
  uint8_t flags = 0;
};

// Where the runner stands at a display time.
struct Playback {
  size_t a = 0;  // index of the frame played (A)
  float x = 0, y = 0, z = 0;
  float blend = 0;
  int32_t visual = 0;
  uint8_t flags = 0;
};

class FrameQueue {
 public:
  // A frame arrived at local time now; false when it is not newer than the newest queued one
  // (dropped). The clock offset follows the smallest now - time seen, growing by 1 ms a frame.
  bool push(const QueuedFrame& frame, int64_t now);
  // A at display time T: the last frame at or before T whose successor is after it (the oldest
  // when T precedes all), interpolated toward its successor, never past the newest.
  bool play(int64_t T, Playback* out) const;
  // Drops the frames older than the one before A.
  void trim(size_t a);
  // The display time: now - offset - delay.
  int64_t displayTime(int64_t now, int64_t delay) const { return now - offset_ - delay; }
  // now - offset - newest frame's time; -1 without frames.
  int64_t lag(int64_t now) const;
  // Shown while the newest frame is less than 3000 ms old on the sender's clock.
  bool fresh(int64_t now) const { return !frames_.empty() && haveOffset_ && lag(now) < kHideAfterMs; }
  // Empties the queue and forgets the clock offset.
  void clear();
  size_t size() const { return frames_.size(); }
  bool empty() const { return frames_.empty(); }
  bool haveOffset() const { return haveOffset_; }
  int64_t offset() const { return offset_; }
  const QueuedFrame& at(size_t i) const { return frames_[i]; }

 private:
  std::deque<QueuedFrame> frames_;
  int64_t offset_ = 0;
  bool haveOffset_ = false;
};

// The playback delay: 100 ms, and for 700 ms after the opponent's strike landed here rising from
// 0 back to 100.
int64_t playDelay(int64_t now, int64_t hitReceivedAt);

// A strike on the opponent's runner shown at once and held until its frames say.
class StrikePrediction {
 public:
  enum Verdict { none, pending, confirmed, withdrawn };
  void predict(int64_t now, int ping) {
    knockAt_ = now;
    deadline_ = now + (ping > 0 ? ping : 0) + kStrikeConfirmMs;
  }
  // The frame played now has visual; a down visual confirms, the deadline passing withdraws.
  Verdict check(int64_t now, int visual);
  bool active() const { return deadline_ != 0; }
  int64_t knockAt() const { return knockAt_; }
  int64_t deadline() const { return deadline_; }

 private:
  int64_t knockAt_ = 0;
  int64_t deadline_ = 0;
};

// How far a strike reaches, in x and in y.
constexpr float kStrikeReachX = 1.0f, kStrikeReachY = 1.6f;

// Whether the local player's strike reaches the opponent: combat allowed, running (scene state 4),
// the runner shown, the player attacking, the opponent not immune, out of the cooldown, and
// within the strike's reach.
struct StrikeCheck {
  bool combat = false, running = false, shown = false, attacking = false, remoteImmune = false;
  int64_t now = 0, cooldownUntil = 0;
  float px = 0, py = 0, rx = 0, ry = 0;
};
bool strikeLands(const StrikeCheck& c);

}  // namespace port::net

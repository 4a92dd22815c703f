#include "game/AnimPlayer3D.h"

void AnimPlayer3D::play(int from, int to, bool loop) {
  from_ = from;
  to_ = to < from ? from : to;
  time_ = from_;
  loop_ = loop;
  playing_ = to_ > from_;
  apply();
}

void AnimPlayer3D::update(int dt) {
  if (!playing_ || dt <= 0) return;
  time_ += dt;
  if (time_ >= to_) {
    if (loop_)
      time_ = from_ + (time_ - from_) % (to_ - from_);
    else {
      time_ = to_;
      playing_ = false;
    }
  }
  apply();
}

void AnimPlayer3D::apply() {
  if (target_) target_->animate(time_);
}

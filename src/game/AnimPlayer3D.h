#pragma once
// Plays a keyframed 3D animation of a scene object: a time window of its animation tracks, once or
// looping, forward, advanced by the game's time steps.
#include "runtime/core/Class.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "scene3d/Object3D.h"

using AnimPlayer3DClass = midp::NamedClass<"game.AnimPlayer3D">;

class AnimPlayer3D : public midp::Object {
 public:
  explicit AnimPlayer3D(m3g::Object3D* target = nullptr) : target_(target) {}
  virtual midp::Class* getClass() const { return new AnimPlayer3DClass(); }
  void setTarget(m3g::Object3D* target) { target_ = target; }
  // From `from` to `to` ms of the animation's time; a window of no length shows `from` and stops.
  void play(int from, int to, bool loop);
  void stop() { playing_ = false; }
  void update(int dt);
  bool isPlaying() const { return playing_; }
  int getTime() const { return time_; }

 private:
  void apply();
  midp::ReferenceCountedPointer<m3g::Object3D> target_;
  int from_ = 0, to_ = 0, time_ = 0;
  bool loop_ = false, playing_ = false;
};

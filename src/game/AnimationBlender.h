#pragma once
// The runner's animation tables and the blender that mixes a figure's animation channels. A
// channel is one animation controller of the figure, found by its user id (the blender's table
// names the ids); weights ease toward their targets unless told to jump.
//
// The copy's own tables are not read: tables of this program's own stand in, "blenders.bin" (u16
// blender count; per blender u16 channel count, each an i32 controller user id) and "runners.bin"
// (u16 record count; per record four i32: animation, blender channel, speed, channel flags).
#include <string>
#include <vector>

#include "runtime/core/Array.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "scene3d/AnimationController.h"
#include "scene3d/Node.h"

class AnimationBlenderData {
 public:
  bool loadData();
  int getBlenderCount() const { return static_cast<int>(blenders_.size()); }
  // The controller user ids of a blender's channels; empty for an unknown blender.
  std::vector<int> const& getChannels(int blender) const;
  void setBlenders(std::vector<std::vector<int>> blenders) { blenders_ = std::move(blenders); }

 private:
  std::vector<std::vector<int>> blenders_;
};

class GameObjectRunnerData {
 public:
  bool loadData();
  int getSoloAnimCount() const { return static_cast<int>(solo_.size()); }
  // A record of four values (element 1 the blender channel, element 3 the channel flags); an
  // empty array for an unknown index.
  midp::array<int> getSoloAnim(int index) const;
  void setSoloAnims(std::vector<std::vector<int>> records) { solo_ = std::move(records); }

 private:
  std::vector<std::vector<int>> solo_;
};

class AnimationBlender {
 public:
  static constexpr int FLAG_RESTART = 1, FLAG_ZERO_OTHERS = 2, FLAG_JUMP = 4;
  static constexpr float EASE_PER_MS = 1.0f / 200.0f;  // weight change per ms while easing

  explicit AnimationBlender(int blender, AnimationBlenderData const* data = nullptr);
  // Binds the blender to a figure: each channel's controller is looked up under it.
  void setNode(m3g::Node* node);
  void setAllChannelWeightsToZero(bool jump);
  void setChannelWeight(int channel, float weight, int flags);
  // Advances the world time and the easing; with apply, writes the weights to the controllers.
  void update(int ms, bool apply);
  int getChannelCount() const { return static_cast<int>(channels_.size()); }
  float getChannelWeight(int channel) const;
  float getChannelTarget(int channel) const;
  int getWorldTime() const { return time_; }

 private:
  struct Channel {
    int userId = 0;
    float weight = 0.0f, target = 0.0f;
    midp::ReferenceCountedPointer<m3g::AnimationController> controller;
  };
  std::vector<Channel> channels_;
  int time_ = 0;
};

// The ghost run of the current level: a player level's own file, else "GhostS-" and two digits.
namespace GhostAnimation {
std::string getCurrentLevelGhostFilename(int levelIndex);
}

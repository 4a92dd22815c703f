#include "game/AnimationBlender.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "game/GameHooks.h"
#include "game/GameStrings.h"
#include "runtime/core/Class.h"
#include "runtime/stream/DataStream.h"
#include "scene3d/Cast.h"
#include "platform/log/Print.h"

namespace {

midp::DataInputStream* open(char const* name) {
  midp::ReferenceCountedPointer<midp::InputStream> in(midp::Class::getResourceAsStream(newGameString(name)));
  if (!in) {
    port::log::print("ostrel: нет таблицы %s — анимации бегуна без неё\n", name);
    return nullptr;
  }
  return new midp::DataInputStream(in);
}

}  // namespace

bool AnimationBlenderData::loadData() {
  blenders_.clear();
  midp::ReferenceCountedPointer<midp::DataInputStream> in(open("blenders.bin"));
  if (!in) return false;
  const int count = in->readUnsignedShort();
  std::vector<std::vector<int>> blenders;
  for (int b = 0; b < count && !in->eofExceptionThrown(); ++b) {
    std::vector<int> channels(in->readUnsignedShort());
    for (int& c : channels) c = in->readInt();
    blenders.push_back(std::move(channels));
  }
  if (in->eofExceptionThrown()) {
    port::log::print("ostrel: таблица blenders.bin обрывается — без неё\n");
    return false;
  }
  blenders_ = std::move(blenders);
  return true;
}

std::vector<int> const& AnimationBlenderData::getChannels(int blender) const {
  static const std::vector<int> kNone;
  return blender >= 0 && blender < getBlenderCount() ? blenders_[blender] : kNone;
}

bool GameObjectRunnerData::loadData() {
  solo_.clear();
  midp::ReferenceCountedPointer<midp::DataInputStream> in(open("runners.bin"));
  if (!in) return false;
  const int count = in->readUnsignedShort();
  std::vector<std::vector<int>> records;
  for (int i = 0; i < count && !in->eofExceptionThrown(); ++i) {
    std::vector<int> r(4);
    for (int& v : r) v = in->readInt();
    records.push_back(std::move(r));
  }
  if (in->eofExceptionThrown()) {
    port::log::print("ostrel: таблица runners.bin обрывается — без неё\n");
    return false;
  }
  solo_ = std::move(records);
  return true;
}

midp::array<int> GameObjectRunnerData::getSoloAnim(int index) const {
  if (index < 0 || index >= getSoloAnimCount()) return midp::array<int>(0);
  midp::array<int> r(4);
  for (int i = 0; i < 4; ++i) r[i] = solo_[index][i];
  return r;
}

AnimationBlender::AnimationBlender(int blender, AnimationBlenderData const* data) {
  if (data == nullptr) return;
  for (int id : data->getChannels(blender)) {
    Channel c;
    c.userId = id;
    channels_.push_back(std::move(c));
  }
}

void AnimationBlender::setNode(m3g::Node* node) {
  for (Channel& c : channels_) {
    c.controller = nullptr;
    if (node) c.controller = m3g::m3g_cast<m3g::AnimationController>(node->find(c.userId));
  }
}

void AnimationBlender::setAllChannelWeightsToZero(bool jump) {
  for (Channel& c : channels_) {
    c.target = 0.0f;
    if (jump) c.weight = 0.0f;
  }
}

void AnimationBlender::setChannelWeight(int channel, float weight, int flags) {
  if (channel < 0 || channel >= getChannelCount()) return;
  if (flags & FLAG_ZERO_OTHERS)
    for (int i = 0; i < getChannelCount(); ++i)
      if (i != channel) {
        channels_[i].target = 0.0f;
        if (flags & FLAG_JUMP) channels_[i].weight = 0.0f;
      }
  Channel& c = channels_[channel];
  c.target = std::clamp(weight, 0.0f, 1.0f);
  if (flags & FLAG_JUMP) c.weight = c.target;
  if ((flags & FLAG_RESTART) && c.controller) c.controller->setPosition(0.0f, time_);
}

void AnimationBlender::update(int ms, bool apply) {
  if (ms > 0) time_ += ms;
  const float step = EASE_PER_MS * static_cast<float>(std::max(ms, 0));
  for (Channel& c : channels_) {
    if (c.weight < c.target)
      c.weight = std::min(c.target, c.weight + step);
    else if (c.weight > c.target)
      c.weight = std::max(c.target, c.weight - step);
    if (apply && c.controller) c.controller->setWeight(c.weight);
  }
}

float AnimationBlender::getChannelWeight(int channel) const {
  return channel >= 0 && channel < getChannelCount() ? channels_[channel].weight : 0.0f;
}

float AnimationBlender::getChannelTarget(int channel) const {
  return channel >= 0 && channel < getChannelCount() ? channels_[channel].target : 0.0f;
}

std::string GhostAnimation::getCurrentLevelGhostFilename(int levelIndex) {
  if (const char* own = playerLevelHooks().playerGhostFilename()) return own;
  char name[32];
  std::snprintf(name, sizeof name, "GhostS-%02d", levelIndex);
  return name;
}

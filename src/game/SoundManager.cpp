#include "game/SoundManager.h"

#include <cmath>
#include <cstdio>

#include "game/ResourceManager.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/lang/String.h"
#include "runtime/media/Manager.h"
#include "runtime/media/PlayerIPhoneOpenAL.h"
#include "runtime/stream/DataStream.h"
#include "runtime/thread/Thread.h"
#include "platform/log/Print.h"

namespace {

constexpr int kStarted = midp::Player::STARTED;
// How long a stopped copy is given to fade before it is closed.
constexpr int kUnloadFadeMs = 500;

}  // namespace

SoundManager::SoundManager() = default;

SoundManager::~SoundManager() {
  for (int e = 0, n = getEventCount(); e < n; ++e) unloadEvent(e);
}

void SoundManager::loadData() {
  loadData(ResourceManager::loadBinaryFile(ResourceManager::SOUND_EVENTS_RESOURCE));
}

void SoundManager::loadData(midp::InputStream* source) {
  std::vector<unsigned char> groups;
  std::vector<Event> events;
  if (source != nullptr) {
    midp::ReferenceCountedPointer<midp::DataInputStream> in(new midp::DataInputStream(source));
    const int groupCount = in->readByte();
    for (int g = 0; g < groupCount; ++g) {
      const int flags = in->readUnsignedByte();
      if (in->eofExceptionThrown()) break;
      groups.push_back(static_cast<unsigned char>(flags));
    }
    const int eventCount = in->eofExceptionThrown() ? 0 : in->readShort();
    const int sets = ResourceManager::SOUND_DATA_SETS.length;
    for (int e = 0; e < eventCount; ++e) {
      Event ev;
      const int set = in->readShort();
      ev.group = in->readUnsignedByte();
      ev.copies = in->readUnsignedByte();
      ev.flags = in->readUnsignedByte();
      ev.referenceDistance = in->readFloat();
      if (in->eofExceptionThrown()) {
        port::log::print("ostrel: soundevents.bin обрезан: событий %d из %d\n", e, eventCount);
        break;
      }
      // The ids stay positional, so a bad record stays as an event without sound.
      if (set < 0 || set >= sets) {
        port::log::print("ostrel: звуковое событие %d: набора звуков %d нет — пропущено\n", e, set);
      } else if (ev.group >= static_cast<int>(groups.size())) {
        port::log::print("ostrel: звуковое событие %d: группы %d нет — пропущено\n", e, ev.group);
        ev.group = 0;
      } else {
        ev.sound = ResourceManager::SOUND_DATA_SETS[set];
      }
      events.push_back(std::move(ev));
    }
    in->close();
  }
  std::vector<std::vector<midp::Player*>> old;
  {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    for (int e = 0; e < static_cast<int>(events_.size()); ++e) old.push_back(detach(e));
    groupFlags_ = std::move(groups);
    groupVolumes_.assign(groupFlags_.size(), 1.0f);
    events_ = std::move(events);
  }
  for (auto const& players : old) teardown(players);
}

midp::Player* SoundManager::player(int event, int instance) const {
  if (!validEvent(event)) return nullptr;
  Event const& ev = events_[static_cast<size_t>(event)];
  if (instance < 0 || instance >= static_cast<int>(ev.instances.size())) return nullptr;
  return ev.instances[static_cast<size_t>(instance)];
}

std::vector<midp::Player*> SoundManager::detach(int event) {
  std::vector<midp::Player*> out;
  if (!validEvent(event)) return out;
  Event& ev = events_[static_cast<size_t>(event)];
  out.swap(ev.instances);
  ev.volumes.clear();
  return out;
}

void SoundManager::teardown(std::vector<midp::Player*> const& players) {
  for (midp::Player* p : players) {
    if (p == nullptr) continue;
    if (p->getState() == kStarted) {
      p->stop();
      p->setMediaTime(0);
      midp::Thread::sleep(kUnloadFadeMs);
    }
    p->close();
    midp::DECREF(midp::refCounted(p));
  }
}

void SoundManager::loadEvent(int event) {
  std::vector<midp::Player*> old;
  {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    if (!validEvent(event)) return;
    Event& ev = events_[static_cast<size_t>(event)];
    bool whole = static_cast<int>(ev.instances.size()) == ev.copies;
    for (midp::Player* p : ev.instances)
      whole = whole && p != nullptr && p->getState() != midp::Player::CLOSED;
    if (whole) return;
    old = detach(event);
  }
  // The old copies fade outside the lock; the other thread goes on meanwhile.
  teardown(old);
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (!validEvent(event)) return;  // new tables meanwhile
  Event& ev = events_[static_cast<size_t>(event)];
  if (!ev.instances.empty()) return;  // loaded by the other thread meanwhile
  std::vector<midp::Player*> made(static_cast<size_t>(ev.copies), nullptr);
  if (ev.copies > 0 && ev.sound >= 0) {
    const std::string name = ResourceManager::getFilename(ev.sound);
    midp::ReferenceCountedPointer<midp::String> s(new midp::String(name.c_str()));
    made[0] = name.empty() ? nullptr : midp::Manager::createPlayer(s);
    if (made[0] != nullptr) made[0]->realize();
    for (size_t i = 1; i < made.size(); ++i)
      made[i] = made[0] ? midp::Manager::createDuplicatePlayer(made[0]) : nullptr;
  }
  ev.instances = std::move(made);
  ev.volumes.assign(ev.instances.size(), 1.0f);
  for (int i = 0; i < static_cast<int>(ev.instances.size()); ++i) applyLocked(event, i);
}

void SoundManager::unloadEvent(int event) {
  std::vector<midp::Player*> old;
  {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    old = detach(event);
  }
  teardown(old);
}

bool SoundManager::isEventLoaded(int event) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return validEvent(event) && !events_[static_cast<size_t>(event)].instances.empty();
}

int SoundManager::playEvent(int event, float volume) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (!validEvent(event)) return -1;
  Event const& ev = events_[static_cast<size_t>(event)];
  for (int i = 0; i < static_cast<int>(ev.instances.size()); ++i) {
    midp::Player* p = ev.instances[static_cast<size_t>(i)];
    // A copy whose file did not open counts as busy.
    if (p == nullptr || p->getState() == kStarted) continue;
    const int handle = getHandle(event, i);
    p->prefetch();
    p->setLoopCount(0);
    setVolumeLocked(handle, volume);
    if (midp::PositionControl* pos = p->getPositionControl()) {
      if (ev.flags & 1) {
        pos->setSourceRelative(true);
        pos->setPosition(0, 0, 0);
      } else {
        pos->setSourceRelative(false);
        pos->setReferenceDistance(ev.referenceDistance);
      }
    }
    p->start();
    return handle;
  }
  return -1;
}

int SoundManager::playEventAt(int event, float x, float y, float z, float volume) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  const int handle = playEvent(event, volume);
  if (handle != -1) setEventPosition(handle, x, y, z);
  return handle;
}

void SoundManager::stopEvent(int handle) {
  if (handle < 0) return;
  std::lock_guard<std::recursive_mutex> lock(mu_);
  midp::Player* p = player(getHandleEventId(handle), getHandleInstanceId(handle));
  if (p == nullptr) return;
  p->stop();
  setVolumeLocked(handle, 1.0f);
  p->setMediaTime(0);
}

bool SoundManager::isHandlePlaying(int handle) {
  if (handle < 0) return false;
  std::lock_guard<std::recursive_mutex> lock(mu_);
  midp::Player* p = player(getHandleEventId(handle), getHandleInstanceId(handle));
  return p != nullptr && p->getState() == kStarted;
}

void SoundManager::setLoopCountEvent(int handle, int count) {
  if (handle < 0) return;
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (midp::Player* p = player(getHandleEventId(handle), getHandleInstanceId(handle))) p->setLoopCount(count);
}

void SoundManager::setEventPosition(int handle, float x, float y, float z) {
  if (handle < 0) return;
  std::lock_guard<std::recursive_mutex> lock(mu_);
  midp::Player* p = player(getHandleEventId(handle), getHandleInstanceId(handle));
  if (p == nullptr) return;
  if (midp::PositionControl* pos = p->getPositionControl()) pos->setPosition(x, y, z);
}

void SoundManager::setVolumeEvent(int handle, float volume) {
  if (handle < 0) return;
  std::lock_guard<std::recursive_mutex> lock(mu_);
  setVolumeLocked(handle, volume);
}

void SoundManager::setVolumeLocked(int handle, float volume) {
  const int event = getHandleEventId(handle), instance = getHandleInstanceId(handle);
  if (player(event, instance) == nullptr) return;
  events_[static_cast<size_t>(event)].volumes[static_cast<size_t>(instance)] = volume;
  applyLocked(event, instance);
}

int SoundManager::calcEventVolume(int event, int instance) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return calcLocked(event, instance);
}

int SoundManager::calcLocked(int event, int instance) const {
  if (!validEvent(event)) return 0;
  Event const& ev = events_[static_cast<size_t>(event)];
  if (instance < 0 || instance >= static_cast<int>(ev.volumes.size())) return 0;
  float v = global_ * ev.volumes[static_cast<size_t>(instance)];
  const int flags =
      ev.group < static_cast<int>(groupFlags_.size()) ? groupFlags_[static_cast<size_t>(ev.group)] : 0;
  if (flags & 2) v = effects_ * v;
  if (flags & 1) v = music_ * v;
  const float group =
      ev.group < static_cast<int>(groupVolumes_.size()) ? groupVolumes_[static_cast<size_t>(ev.group)] : 1.0f;
  return static_cast<int>(group * v * 100.0f);
}

void SoundManager::applyVolume(int event, int instance) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  applyLocked(event, instance);
}

void SoundManager::applyLocked(int event, int instance) {
  midp::Player* p = player(event, instance);
  if (p == nullptr) return;
  if (midp::VolumeControl* vc = p->getVolumeControl()) vc->setVolume(calcLocked(event, instance));
}

void SoundManager::applyWhere(int flagMask) {
  for (int e = 0; e < static_cast<int>(events_.size()); ++e) {
    Event const& ev = events_[static_cast<size_t>(e)];
    if (flagMask != 0) {
      const int flags =
          ev.group < static_cast<int>(groupFlags_.size()) ? groupFlags_[static_cast<size_t>(ev.group)] : 0;
      if ((flags & flagMask) == 0) continue;
    }
    for (int i = 0; i < static_cast<int>(ev.instances.size()); ++i) applyLocked(e, i);
  }
}

void SoundManager::setVolumeGroup(int group, float volume) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (group < 0 || group >= static_cast<int>(groupVolumes_.size())) return;
  groupVolumes_[static_cast<size_t>(group)] = volume;
  for (int e = 0; e < static_cast<int>(events_.size()); ++e) {
    Event const& ev = events_[static_cast<size_t>(e)];
    if (ev.group != group) continue;
    for (int i = 0; i < static_cast<int>(ev.instances.size()); ++i) applyLocked(e, i);
  }
}

void SoundManager::setGroupPitch(int group, float pitch) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  for (Event const& ev : events_) {
    if (ev.group != group) continue;
    for (midp::Player* p : ev.instances)
      if (p != nullptr)
        if (midp::PitchControl* pc = p->getPitchControl()) pc->setPitchFactor(pitch);
  }
}

void SoundManager::setVolumeGlobal(float volume) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  global_ = volume;
  applyWhere(0);
}

void SoundManager::setVolumeMusic(float volume) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  music_ = volume;
  applyWhere(1);
}

void SoundManager::setVolumeSFX(float volume) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  // Not a number fails both tests and ends as 0.
  effects_ = volume > 1.0f ? 1.0f : (volume >= 0.0f ? volume : 0.0f);
  applyWhere(2);
}

float SoundManager::getVolumeMusic() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return music_;
}

float SoundManager::getVolumeSFX() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return effects_;
}

void SoundManager::setListenerPosition(float x, float y, float z) {
  midp::Manager::setListenerPosition(x, y, z);
}

void SoundManager::setListenerOrientation(float atX, float atY, float atZ, float upX, float upY, float upZ) {
  midp::Manager::setListenerOrientation(atX, atY, atZ, upX, upY, upZ);
}

void SoundManager::setListenerVelocity(float x, float y, float z) {
  midp::Manager::setListenerVelocity(x, y, z);
}

void SoundManager::addPlayerListener(int event, midp::PlayerListener* listener) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (!validEvent(event)) return;
  for (midp::Player* p : events_[static_cast<size_t>(event)].instances)
    if (p != nullptr) p->addPlayerListener(listener);
}

void SoundManager::resume() { midp::PlayerIPhoneOpenAL::createShared(); }

int SoundManager::getEventCount() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return static_cast<int>(events_.size());
}

int SoundManager::getGroupCount() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return static_cast<int>(groupFlags_.size());
}

midp::Player* SoundManager::getInstancePlayer(int event, int instance) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return player(event, instance);
}

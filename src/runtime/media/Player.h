#pragma once
// The runtime's media players (javax.microedition.media): the abstract player with its states and
// listeners, the control interfaces and the class records.
#include <cstdint>
#include <mutex>

#include "runtime/core/Class.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/core/VectorSE.h"
#include "runtime/lang/String.h"

namespace midp {

class Player;

using PlayerClass = NamedClass<"javax.microedition.media.Player">;
using ControlClass = NamedClass<"javax.microedition.media.Control">;
using PlayerIPhoneCoreAudioClass = NamedClass<"javax.microedition.media.iphone.PlayerIPhoneCoreAudio">;
using PlayerIPhoneOpenALClass = NamedClass<"javax.microedition.media.iphone.PlayerIPhoneOpenAL">;

class Control : public virtual Object {
 public:
  virtual Class* getClass() const { return new ControlClass(); }
};

class VolumeControl : public Control {
 public:
  virtual void setVolume(int level) = 0;  // 0..100
  virtual int getVolume() = 0;
};

class PitchControl : public Control {
 public:
  virtual void setPitchFactor(float factor) = 0;
  virtual float getPitchFactor() = 0;
};

class PositionControl : public Control {
 public:
  virtual void setPosition(float x, float y, float z) = 0;
  virtual void setVelocity(float x, float y, float z) = 0;
  virtual void setReferenceDistance(float distance) = 0;
  virtual void setRolloffFactor(float factor) = 0;
  virtual void setSourceRelative(bool relative) = 0;
};

class PlayerListener : public virtual Object {
 public:
  static constexpr char const* STARTED = "started";
  static constexpr char const* STOPPED = "stopped";
  static constexpr char const* END_OF_MEDIA = "endOfMedia";
  static constexpr char const* CLOSED = "closed";
  static constexpr char const* VOLUME_CHANGED = "volumeChanged";

  virtual void playerUpdate(Player const* player, char const* event, Object* eventData) = 0;
};

class Controllable : public virtual Object {};

class Player : public Controllable {
 public:
  static constexpr int32_t CLOSED = 0;
  static constexpr int32_t UNREALIZED = 100;
  static constexpr int32_t REALIZED = 200;
  static constexpr int32_t PREFETCHED = 300;
  static constexpr int32_t STARTED = 400;
  static constexpr int32_t PAUSED = 500;  // sound effects only

  ~Player() override;

  virtual void close() = 0;
  virtual void prefetch();
  virtual void realize() = 0;
  virtual void setLoopCount(int count);
  virtual long long setMediaTime(long long micros) = 0;
  virtual void start();
  virtual void stop();
  virtual VolumeControl* getVolumeControl() { return nullptr; }
  virtual PitchControl* getPitchControl() { return nullptr; }
  virtual PositionControl* getPositionControl() { return nullptr; }
  virtual Class* getClass() const { return new PlayerClass(); }
  virtual bool isExclusive() = 0;
  virtual void update(bool exclusivePlaying) = 0;
  virtual Player* duplicate() = 0;

  int32_t getState() const { return __atomic_load_n(&state_, __ATOMIC_ACQUIRE); }
  void stateTransition(int32_t state) { __atomic_store_n(&state_, state, __ATOMIC_RELEASE); }
  void setContentType(String* type) { contentType_ = type; }
  String* getContentType() const { return contentType_; }
  int getLoopCount() const { return __atomic_load_n(&loopCount_, __ATOMIC_ACQUIRE); }
  void addPlayerListener(PlayerListener* listener);
  // Calls every listener in order on the calling thread.
  void notifyListeners(char const* event, Object* data);
  void pause() {}
  void unpause() {}

 private:
  // The state and loop count are read by the media manager's pass and the queue workers.
  int32_t state_ = UNREALIZED;
  int32_t loopCount_ = 0;
  ReferenceCountedPointer<String> contentType_;
  // Added on the game thread, called from the main thread and queue workers too.
  std::mutex listenersMu_;
  util::VectorSE<PlayerListener> listeners_;
};

// True when an AudioQueue call failed.
bool checkAudioQueueError(long status);

}  // namespace midp

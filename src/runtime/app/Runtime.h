#pragma once
// The process-wide runtime object: the stack of MIDlets, the scheduled timers, the state of four
// pointers, and the application lifecycle reported by the desktop shell.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "runtime/app/MIDlet.h"
#include "runtime/core/Class.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/timer/Timer.h"

namespace midp {

class Displayable;
class String;

// One pointer slot. Written by the main thread, read by the game thread.
struct PointerStatus {
  std::atomic<int32_t> state{0};
  std::atomic<int32_t> x{0};
  std::atomic<int32_t> y{0};
  std::atomic<int32_t> taps{0};
};

class Runtime : public Object {
 public:
  static Runtime* getRuntime();

  Runtime();
  ~Runtime() override;

  virtual void scheduleTimer(util::Timer* t, long delay, long period) = 0;
  virtual Class* getClass() const;
  virtual bool eventLoop();
  virtual void removeMIDlet(MIDlet* m);

  PointerStatus& getPointerStatus(int id);
  void pointerPressed(int x, int y, int id, int taps);
  void pointerDragged(int x, int y, int id);
  void pointerReleased(int x, int y, int id);
  void pointerClearAll();

  MIDlet* getCurrentMIDlet() const;
  Displayable* getCurrentDisplayable() const;
  void setMIDlet(MIDlet* m, Display* d);
  void addMIDlet(MIDlet* m);
  void startMIDlet();
  void pauseMIDlet();
  bool destroyMIDlet(bool unconditional);
  void destroyMIDlet(MIDlet* m);
  int getMIDletCount() const;

  void addTimer(util::Timer* t);
  void removeTimer(util::Timer* t);
  bool hasTimer(util::Timer* t) const;
  int getTimerCount() const;

 private:
  mutable std::mutex mutex_;  // guards the two lists
  std::vector<ReferenceCountedPointer<util::Timer>> timers_;
  PointerStatus pointers_[4];
  std::vector<ReferenceCountedPointer<MIDlet>> midlets_;
};

using RuntimeClass = NamedClass<"java.lang.Runtime">;

class RuntimeIPhone : public Runtime {
 public:
  RuntimeIPhone();
  ~RuntimeIPhone() override;

  void scheduleTimer(util::Timer* t, long delay, long period) override;
  virtual void scheduleTimerAtFixedRate(util::Timer* t, long delay, long period);
  virtual void scheduleTimer(util::Timer* t, long delay);
  bool eventLoop() override;

  void applicationDidFinishLaunching(void*);
  void applicationDidBecomeActive(void*);
  void applicationWillResignActive(void*);
  void applicationWillTerminate(void*);

  void suspendAudio();
  void resumeAudio();
  bool isOtherAudioPlaying();
  bool isAudioSuspended() const { return audioSuspended_.load(); }

  void launchBrowser(String* url);
  String* getOSVersion();
  bool isOSMediaPickerSupported();
  bool isPushStartup() const { return pushStartup_; }
  void const* getPushOption(void const* key) const;
  void* getDeviceToken() const { return deviceToken_; }
  int getPlatformType() const { return platformType_; }

 private:
  void* deviceToken_ = nullptr;
  bool pushStartup_ = false;
  void* pushOptions_ = nullptr;
  int platformType_ = 0;
  std::atomic<bool> audioSuspended_{true};
  // 0 not yet known, 1 other audio plays, 2 it does not.
  std::atomic<int32_t> otherAudio_{0};
};

// Drives the media players' update on the main thread.
class RuntimeTimerTask : public util::TimerTask {
 public:
  void run() override;
};

MIDlet* Graphics3D_getMIDlet();

}  // namespace midp

// The push clean-up the game's platform did at termination; there are no push notifications here.
extern "C" void CleanIPSP(void);

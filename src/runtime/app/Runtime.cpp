#include "runtime/app/Runtime.h"

#include <algorithm>
#include <cstdio>

#include "apple/cocoa/CocoaTimer.h"
#include "apple/foundation/Foundation.h"
#include "apple/uikit/UIKit.h"
#include "runtime/app/MinimalAudio.h"
#include "runtime/app/DisplayLink.h"
#include "runtime/lang/String.h"
#include "runtime/lang/System.h"
#include "platform/log/Print.h"

namespace midp {

namespace {

std::atomic<const DisplayLink*> s_displayLink{nullptr};
std::atomic<MIDlet* (*)()> s_applicationFactory{nullptr};

ReferenceCounted* countedDisplay(Display* d) {
  const DisplayLink* link = s_displayLink.load();
  return d && link ? link->counted(d) : nullptr;
}

Display* staticDisplay() {
  const DisplayLink* link = s_displayLink.load();
  return link ? link->staticDisplay() : nullptr;
}

}  // namespace

void setDisplayLink(const DisplayLink* link) { s_displayLink.store(link); }

void setApplicationFactory(MIDlet* (*make)()) { s_applicationFactory.store(make); }

const DisplayLink* displayLink() { return s_displayLink.load(); }

// ---- MIDlet ----

MIDlet::~MIDlet() {
  Display* d = display_;
  display_ = nullptr;
  DECREF(countedDisplay(d));
}

Class* MIDlet::getClass() const { return new MIDletClass(); }

void MIDlet::setDisplay(Display* display) {
  if (display == display_) return;
  INCREF(countedDisplay(display));
  Display* old = display_;
  display_ = display;
  DECREF(countedDisplay(old));
}

void MIDlet::notifyDestroyed() { Runtime::getRuntime()->destroyMIDlet(this); }

// ---- Runtime ----

Runtime* Runtime::getRuntime() {
  static Runtime* runtime = new RuntimeIPhone();
  return runtime;
}

MIDlet* Graphics3D_getMIDlet() { return Runtime::getRuntime()->getCurrentMIDlet(); }

Runtime::Runtime() = default;

Runtime::~Runtime() {
  System::println("~Runtime");
  while (destroyMIDlet(true)) {}
  std::vector<ReferenceCountedPointer<util::Timer>> copy;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    copy.swap(timers_);
  }
  for (auto& t : copy) t->cancel();
}

Class* Runtime::getClass() const { return new RuntimeClass(); }

PointerStatus& Runtime::getPointerStatus(int id) {
  return (id >= 1 && id <= 3) ? pointers_[id] : pointers_[0];
}

void Runtime::pointerPressed(int x, int y, int id, int taps) {
  PointerStatus& p = getPointerStatus(id);
  p.x = x;
  p.y = y;
  p.taps = taps;
  p.state = 1;
  if (Displayable* d = getCurrentDisplayable()) displayLink()->pointerPressed(d, x, y, id, taps);
}

void Runtime::pointerDragged(int x, int y, int id) {
  PointerStatus& p = getPointerStatus(id);
  p.x = x;
  p.y = y;
  if (Displayable* d = getCurrentDisplayable()) displayLink()->pointerDragged(d, x, y, id);
}

void Runtime::pointerReleased(int x, int y, int id) {
  PointerStatus& p = getPointerStatus(id);
  p.state = 0;
  p.x = x;
  p.y = y;
  if (Displayable* d = getCurrentDisplayable()) displayLink()->pointerReleased(d, x, y, id);
}

void Runtime::pointerClearAll() {
  for (int id = 0; id < 3; ++id) getPointerStatus(id).state = 0;
}

MIDlet* Runtime::getCurrentMIDlet() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return midlets_.empty() ? nullptr : static_cast<MIDlet*>(midlets_.back());
}

int Runtime::getMIDletCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(midlets_.size());
}

Displayable* Runtime::getCurrentDisplayable() const {
  MIDlet* m = getCurrentMIDlet();
  const DisplayLink* link = displayLink();
  if (!m || !m->getDisplay() || !link) return nullptr;
  return link->current(m->getDisplay());
}

void Runtime::setMIDlet(MIDlet* m, Display* d) {
  ReferenceCountedHardReference guard(m);
  pauseMIDlet();
  if (!m) return;
  m->setDisplay(d);
  addMIDlet(m);
}

void Runtime::addMIDlet(MIDlet* m) {
  std::lock_guard<std::mutex> lock(mutex_);
  midlets_.emplace_back(m);
}

void Runtime::removeMIDlet(MIDlet* m) {
  ReferenceCountedPointer<MIDlet> keep;  // released outside the lock
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = std::find_if(midlets_.begin(), midlets_.end(),
                         [m](auto const& p) { return static_cast<MIDlet*>(p) == m; });
  if (it == midlets_.end()) return;
  keep = *it;
  midlets_.erase(it);
}

// The application may leave the stack from inside its own callback (notifyDestroyed); the
// reference keeps it alive until the callback has returned.
void Runtime::startMIDlet() {
  ReferenceCountedPointer<MIDlet> m(getCurrentMIDlet());
  if (m) m->startApp();
}

void Runtime::pauseMIDlet() {
  ReferenceCountedPointer<MIDlet> m(getCurrentMIDlet());
  if (m) m->pauseApp();
}

bool Runtime::destroyMIDlet(bool unconditional) {
  ReferenceCountedPointer<MIDlet> m(getCurrentMIDlet());
  if (!m) return false;
  m->destroyApp(unconditional);
  removeMIDlet(m);
  return true;
}

void Runtime::destroyMIDlet(MIDlet* m) {
  if (m) removeMIDlet(m);
}

bool Runtime::eventLoop() { return getMIDletCount() > 0; }

void Runtime::addTimer(util::Timer* t) {
  std::lock_guard<std::mutex> lock(mutex_);
  timers_.emplace_back(t);
}

void Runtime::removeTimer(util::Timer* t) {
  ReferenceCountedPointer<util::Timer> keep;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = std::find_if(timers_.begin(), timers_.end(),
                         [t](auto const& p) { return static_cast<util::Timer*>(p) == t; });
  if (it == timers_.end()) return;
  keep = *it;
  timers_.erase(it);
}

bool Runtime::hasTimer(util::Timer* t) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::any_of(timers_.begin(), timers_.end(),
                     [t](auto const& p) { return static_cast<util::Timer*>(p) == t; });
}

int Runtime::getTimerCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(timers_.size());
}

// ---- RuntimeIPhone ----

RuntimeIPhone::RuntimeIPhone() : platformType_(UIDevice::currentDevice()->platformType()) {}

RuntimeIPhone::~RuntimeIPhone() = default;

void RuntimeIPhone::scheduleTimer(util::Timer* t, long delay, long period) {
  addTimer(t);
  CocoaTimer* c = CocoaTimer::alloc()->init();
  c->schedule_withDelay_andPeriod_(t, delay, period);
  // The service's list holds the object while it is scheduled; nobody else needs it.
  CFRelease(c);
}

void RuntimeIPhone::scheduleTimerAtFixedRate(util::Timer* t, long delay, long period) {
  scheduleTimer(t, delay, period);
}

void RuntimeIPhone::scheduleTimer(util::Timer* t, long delay) {
  addTimer(t);
  CocoaTimer* c = CocoaTimer::alloc()->init();
  c->scheduleOnce_withDelay_(t, delay);
  CFRelease(c);
}

bool RuntimeIPhone::eventLoop() { return Runtime::eventLoop(); }

void RuntimeIPhone::applicationDidFinishLaunching(void*) {
  if (const DisplayLink* link = displayLink()) link->setAccelerometerFilter(0.12f);
  Display* display = staticDisplay();
  MIDlet* (*make)() = s_applicationFactory.load();
  MIDlet* app = make ? make() : nullptr;
  if (!app) port::log::print("ostrel: нет приложения для запуска\n");
  setMIDlet(app, display);
  if (display) {
    displayLink()->showNotify(display);
    displayLink()->serviceRepaints(display);
  }
  util::Timer* timer = new util::Timer();
  timer->schedule(new RuntimeTimerTask(), 100, 100);
}

void RuntimeIPhone::applicationDidBecomeActive(void*) {
  resumeAudio();
  startMIDlet();
  if (Display* display = staticDisplay()) displayLink()->showNotify(display);
  pointerClearAll();
}

void RuntimeIPhone::applicationWillResignActive(void*) {
  pauseMIDlet();
  if (!ostrel_background_audio()) suspendAudio();
  if (Display* display = staticDisplay()) displayLink()->hideNotify(display);
}

void RuntimeIPhone::applicationWillTerminate(void*) {
  destroyMIDlet(true);
  CleanIPSP();
}

void RuntimeIPhone::suspendAudio() {
  AudioLock lock;
  if (audioSuspended_.load()) return;
  port::audio::sessionSetActive(false);
  audioSuspended_ = true;
  otherAudio_ = 0;
  std::puts("RuntimeIPhone::suspendAudio done");
  std::fflush(stdout);
}

void RuntimeIPhone::resumeAudio() {
  if (!audioSuspended_.load()) return;
  UInt32 category =
      isOtherAudioPlaying() ? kAudioSessionCategory_AmbientSound : kAudioSessionCategory_SoloAmbientSound;
  if (port::audio::sessionSetProperty(kAudioSessionProperty_AudioCategory, sizeof(category), &category) != 0)
    NSLog(CFSTR("ERROR SETTING AUDIO CATEGORY!\n"));
  Float64 rate = 22050.0;
  if (port::audio::sessionSetProperty(kAudioSessionProperty_PreferredHardwareSampleRate, sizeof(rate),
                                      &rate) != 0)
    NSLog(CFSTR("ERROR SETTING AUDIO SAMPLE RATE!\n"));
  if (port::audio::sessionSetActive(true) != 0) NSLog(CFSTR("ERROR SETTING AUDIO SESSION ACTIVE!\n"));
  {
    // The media manager may destroy the shared context on the main thread meanwhile.
    AudioLock lock;
    if (ALCcontext* ctx = port::audio::sharedEffectsContext()) {
      alcMakeContextCurrent(ctx);
      alcProcessContext(ctx);
    }
  }
  audioSuspended_ = false;
  otherAudio_ = 0;
}

bool RuntimeIPhone::isOtherAudioPlaying() {
  if (otherAudio_.load() == 0) {
    if (MPMusicPlayerController* player = MPMusicPlayerController::iPodMusicPlayer()) {
      otherAudio_ = player->playbackState() == 1 ? 1 : 2;
    } else {
      ALCcontext* ctx = alcGetCurrentContext();
      if (ctx) {
        std::puts("Clearing AL context for audio check");
        alcMakeContextCurrent(nullptr);
      }
      UInt32 other = 0;
      UInt32 size = sizeof(other);
      port::audio::sessionGetProperty(kAudioSessionProperty_OtherAudioIsPlaying, &size, &other);
      otherAudio_ = other != 0 ? 1 : 2;
      if (ctx) alcMakeContextCurrent(ctx);
    }
  }
  return otherAudio_.load() == 1;
}

void RuntimeIPhone::launchBrowser(String* url) {
  ReferenceCountedHardReference guard(url);
  UIApplication::sharedApplication()->openURL(
      NSURL::URLWithString((NSString*)(url ? url->getCFString() : nullptr)));
}

String* RuntimeIPhone::getOSVersion() {
  CFStringRef v = UIDevice::currentDevice()->systemVersion();
  CFRetain(v);
  return new String(v);
}

bool RuntimeIPhone::isOSMediaPickerSupported() {
  return NSClassFromString(CFSTR("MPMediaPickerController")) != nullptr;
}

void const* RuntimeIPhone::getPushOption(void const*) const {
  // Push notifications have no source on the desktop, so there are never push options.
  return nullptr;
}

void RuntimeTimerTask::run() { port::audio::runMediaUpdate(); }

}  // namespace midp

extern "C" void CleanIPSP(void) {}

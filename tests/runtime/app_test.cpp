#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <string>
#include <vector>

#include "apple/cocoa/CocoaTimer.h"
#include "apple/foundation/Foundation.h"
#include "platform/settings/Settings.h"
#include "runtime/app/MinimalAudio.h"
#include "runtime/app/Runtime.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/display/Accelerometer.h"
#include "runtime/display/Display.h"
#include "runtime/lang/String.h"
#include "support/gamecopy/GameCopy.h"
#include "support/gamecopy/PlayerFolder.h"

namespace {

testing::Environment* const kEnv = testing::AddGlobalTestEnvironment(new gamecopy::PlayerFolder);

std::vector<std::string> g_calls;
std::atomic<int64_t> g_now{7'000'000'000'000};
int64_t testClock() { return g_now.load(); }

struct TestMIDlet : midp::MIDlet {
  ~TestMIDlet() override { g_calls.push_back("deleted"); }
  void destroyApp(bool unconditional) override {
    g_calls.push_back(unconditional ? "destroyApp(true)" : "destroyApp(false)");
  }
  void pauseApp() override { g_calls.push_back("pauseApp"); }
  void startApp() override { g_calls.push_back("startApp"); }
  void receivedNotification(std::map<std::string, std::string>) override {
    g_calls.push_back("notification");
  }
};

}  // namespace

midp::MIDlet* implementation_getMIDlet() {
  g_calls.push_back("getMIDlet");
  return new TestMIDlet();
}

namespace {

midp::RuntimeIPhone* runtime() { return static_cast<midp::RuntimeIPhone*>(midp::Runtime::getRuntime()); }

std::vector<std::string> takeCalls() {
  std::vector<std::string> out;
  out.swap(g_calls);
  return out;
}

using Calls = std::vector<std::string>;

// One run through the whole lifecycle as the shell reports it, in order. The runtime is one per
// process, so the steps share it.
TEST(RuntimeLifecycle, FromLaunchToTermination) {
  midp::setApplicationFactory(&implementation_getMIDlet);
  port::platform::setTimerClock(&testClock);
  // The shell makes the display before it reports the launch.
  midp::ReferenceCountedPointer<midp::Display> display(new midp::DisplayIPhone(768, 1024, nullptr));
  ASSERT_EQ(midp::DisplayIPhone::getStaticDisplay(), display);
  ASSERT_EQ(runtime()->getMIDletCount(), 0);
  EXPECT_FALSE(runtime()->eventLoop());
  EXPECT_TRUE(runtime()->isAudioSuspended()) << "audio starts out suspended";
  int timersBefore = runtime()->getTimerCount();

  // Launch: the application object is made and shown, but not started.
  runtime()->applicationDidFinishLaunching(nullptr);
  EXPECT_EQ(takeCalls(), Calls{"getMIDlet"});
  ASSERT_EQ(runtime()->getMIDletCount(), 1);
  EXPECT_TRUE(runtime()->eventLoop());
  midp::MIDlet* app = runtime()->getCurrentMIDlet();
  EXPECT_EQ(midp::Graphics3D_getMIDlet(), app);
  EXPECT_EQ(app->getDisplay(), static_cast<midp::Display*>(display));
  EXPECT_TRUE(display->isShown());
  EXPECT_FLOAT_EQ(midp::AccelerometerIPhone::getStaticAccelerometer()->getFilterFactor(), 0.12f);
  EXPECT_EQ(runtime()->getTimerCount(), timersBefore + 1) << "the media update timer";
  EXPECT_EQ(port::platform::msUntilNextTimer(), 100);

  // The media players are updated every 100 ms from the main loop.
  long updates = port::audio::mediaUpdateCount();
  g_now += 100'000'000;
  port::platform::runTimers();
  EXPECT_EQ(port::audio::mediaUpdateCount(), updates + 1);
  g_now += 100'000'000;
  port::platform::runTimers();
  EXPECT_EQ(port::audio::mediaUpdateCount(), updates + 2);

  // First activation: the session is configured and switched on, then the app starts.
  runtime()->pointerPressed(5, 6, 0, 1);
  runtime()->applicationDidBecomeActive(nullptr);
  EXPECT_EQ(takeCalls(), Calls{"startApp"});
  EXPECT_TRUE(display->isShown());
  port::audio::SessionState s = port::audio::sessionState();
  EXPECT_TRUE(s.active);
  EXPECT_EQ(s.category, kAudioSessionCategory_SoloAmbientSound) << "no other audio plays";
  EXPECT_EQ(s.sampleRate, 22050.0);
  EXPECT_FALSE(runtime()->isAudioSuspended());
  EXPECT_EQ(runtime()->getPointerStatus(0).state.load(), 0) << "touches are cleared on activation";

  // Focus lost with the sound set to pause: app paused, session off under the audio lock.
  port::platform::settings::set("background_audio", "pause");
  int activations = port::audio::sessionState().activations;
  testing::internal::CaptureStdout();
  runtime()->applicationWillResignActive(nullptr);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(takeCalls(), Calls{"pauseApp"});
  EXPECT_FALSE(display->isShown());
  s = port::audio::sessionState();
  EXPECT_FALSE(s.active);
  EXPECT_EQ(s.activations, activations + 1);
  EXPECT_TRUE(s.lastSetActiveLocked) << "suspension runs under the audio lock";
  EXPECT_EQ(out, "RuntimeIPhone::suspendAudio done\n");

  // A second suspension says and does nothing.
  testing::internal::CaptureStdout();
  runtime()->suspendAudio();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(port::audio::sessionState().activations, activations + 1);

  // Back with the desktop's own music playing: the session mixes with it.
  port::audio::setOwnMusicPlaying(true);
  runtime()->applicationDidBecomeActive(nullptr);
  port::audio::setOwnMusicPlaying(false);
  EXPECT_EQ(takeCalls(), Calls{"startApp"});
  EXPECT_TRUE(display->isShown());
  s = port::audio::sessionState();
  EXPECT_TRUE(s.active);
  EXPECT_EQ(s.category, kAudioSessionCategory_AmbientSound);

  // Focus lost with background audio on: the session stays active.
  port::platform::settings::set("background_audio", "play");
  activations = port::audio::sessionState().activations;
  runtime()->applicationWillResignActive(nullptr);
  EXPECT_EQ(takeCalls(), Calls{"pauseApp"});
  EXPECT_TRUE(port::audio::sessionState().active);
  // ...and activation then finds nothing to resume.
  runtime()->applicationDidBecomeActive(nullptr);
  EXPECT_EQ(takeCalls(), Calls{"startApp"});
  EXPECT_EQ(port::audio::sessionState().activations, activations);

  // Shutdown: resign, then terminate destroys and drops the application object.
  runtime()->applicationWillResignActive(nullptr);
  runtime()->applicationWillTerminate(nullptr);
  EXPECT_EQ(takeCalls(), (Calls{"pauseApp", "destroyApp(true)", "deleted"}));
  EXPECT_EQ(runtime()->getMIDletCount(), 0);
  EXPECT_FALSE(runtime()->eventLoop());
  EXPECT_EQ(runtime()->getCurrentMIDlet(), nullptr);
  EXPECT_FALSE(runtime()->destroyMIDlet(true)) << "nothing left to destroy";
  port::platform::setTimerClock(nullptr);
}

TEST(RuntimeMIDlets, PushingAnotherPausesTheCurrent) {
  midp::ReferenceCountedPointer<TestMIDlet> first(new TestMIDlet());
  midp::ReferenceCountedPointer<TestMIDlet> second(new TestMIDlet());
  runtime()->setMIDlet(first, nullptr);
  runtime()->setMIDlet(second, nullptr);
  EXPECT_EQ(takeCalls(), Calls{"pauseApp"});
  EXPECT_EQ(runtime()->getCurrentMIDlet(), second);
  EXPECT_EQ(runtime()->getCurrentDisplayable(), nullptr) << "no display";
  second->notifyDestroyed();
  EXPECT_EQ(runtime()->getCurrentMIDlet(), first);
  EXPECT_TRUE(takeCalls().empty()) << "notifyDestroyed removes without calling the app";
  runtime()->removeMIDlet(first);
  EXPECT_EQ(runtime()->getMIDletCount(), 0);
}

// An application that leaves the stack from inside its own callbacks, as notifyDestroyed allows,
// and then still uses its own fields.
struct LeavesFromItsCallbacks : TestMIDlet {
  std::string tag = "still here";
  void startApp() override {
    notifyDestroyed();
    g_calls.push_back("startApp: " + tag);
  }
  void pauseApp() override {
    notifyDestroyed();
    g_calls.push_back("pauseApp: " + tag);
  }
};

TEST(RuntimeMIDlets, AppLeavingInsideItsCallbackLivesUntilItReturns) {
  takeCalls();
  runtime()->addMIDlet(new LeavesFromItsCallbacks());  // held only by the runtime
  runtime()->startMIDlet();
  EXPECT_EQ(takeCalls(), (Calls{"startApp: still here", "deleted"}));
  EXPECT_EQ(runtime()->getMIDletCount(), 0);

  runtime()->addMIDlet(new LeavesFromItsCallbacks());
  runtime()->pauseMIDlet();
  EXPECT_EQ(takeCalls(), (Calls{"pauseApp: still here", "deleted"}));

  // Pushing another application pauses the current one, which leaves.
  runtime()->addMIDlet(new LeavesFromItsCallbacks());
  midp::ReferenceCountedPointer<TestMIDlet> next(new TestMIDlet());
  runtime()->setMIDlet(next, nullptr);
  EXPECT_EQ(takeCalls(), (Calls{"pauseApp: still here", "deleted"}));
  EXPECT_EQ(runtime()->getCurrentMIDlet(), next);
  EXPECT_EQ(runtime()->getMIDletCount(), 1);
  runtime()->removeMIDlet(next);
}

struct TouchLog : midp::Displayable {
  std::vector<std::string> seen;
  void pointerPressed(int x, int y, int id, int taps) override {
    seen.push_back("press " + std::to_string(x) + "," + std::to_string(y) + " #" + std::to_string(id) + " x" +
                   std::to_string(taps));
  }
  void pointerDragged(int x, int y, int id) override {
    seen.push_back("drag " + std::to_string(x) + "," + std::to_string(y) + " #" + std::to_string(id));
  }
  void pointerReleased(int x, int y, int id) override {
    seen.push_back("release " + std::to_string(x) + "," + std::to_string(y) + " #" + std::to_string(id));
  }
};

TEST(RuntimePointers, Records) {
  midp::Runtime* rt = runtime();
  EXPECT_EQ(&rt->getPointerStatus(7), &rt->getPointerStatus(0));
  EXPECT_EQ(&rt->getPointerStatus(-1), &rt->getPointerStatus(0));
  EXPECT_NE(&rt->getPointerStatus(3), &rt->getPointerStatus(0));

  struct Step {
    char const* what;
    int id, x, y, taps;
    int state, ex, ey, etaps;
  };
  Step steps[] = {
      {"press", 1, 10, 20, 2, 1, 10, 20, 2},
      {"drag", 1, 15, 25, 0, 1, 15, 25, 2},
      {"release", 1, 30, 40, 0, 0, 30, 40, 2},
      {"press id 3", 3, 1, 2, 1, 1, 1, 2, 1},
  };
  for (Step const& s : steps) {
    SCOPED_TRACE(s.what);
    std::string w = s.what;
    if (w.rfind("press", 0) == 0) rt->pointerPressed(s.x, s.y, s.id, s.taps);
    if (w == "drag") rt->pointerDragged(s.x, s.y, s.id);
    if (w == "release") rt->pointerReleased(s.x, s.y, s.id);
    midp::PointerStatus& p = rt->getPointerStatus(s.id);
    EXPECT_EQ(p.state.load(), s.state);
    EXPECT_EQ(p.x.load(), s.ex);
    EXPECT_EQ(p.y.load(), s.ey);
    EXPECT_EQ(p.taps.load(), s.etaps);
  }
  // Clearing touches the three slots the input uses; slot 3 keeps its state.
  rt->pointerPressed(0, 0, 0, 1);
  rt->pointerPressed(0, 0, 2, 1);
  rt->pointerClearAll();
  for (int id : {0, 1, 2}) EXPECT_EQ(rt->getPointerStatus(id).state.load(), 0) << id;
  EXPECT_EQ(rt->getPointerStatus(3).state.load(), 1);
  EXPECT_EQ(rt->getPointerStatus(3).x.load(), 1) << "positions stay";
}

TEST(RuntimePointers, ForwardedToTheCurrentDisplayable) {
  midp::ReferenceCountedPointer<midp::Display> display(new midp::DisplayIPhone(768, 1024, nullptr));
  midp::ReferenceCountedPointer<TestMIDlet> app(new TestMIDlet());
  midp::ReferenceCountedPointer<TouchLog> canvas(new TouchLog());
  runtime()->setMIDlet(app, display);
  EXPECT_EQ(runtime()->getCurrentDisplayable(), nullptr) << "nothing shown yet";
  runtime()->pointerPressed(1, 2, 1, 1);  // only recorded
  display->setCurrent(canvas);
  EXPECT_EQ(runtime()->getCurrentDisplayable(), static_cast<midp::Displayable*>(canvas));
  runtime()->pointerPressed(10, 20, 2, 3);
  runtime()->pointerDragged(11, 21, 2);
  runtime()->pointerReleased(12, 22, 2);
  EXPECT_EQ(canvas->seen,
            (std::vector<std::string>{"press 10,20 #2 x3", "drag 11,21 #2", "release 12,22 #2"}));
  display->setCurrent(nullptr);
  runtime()->removeMIDlet(app);
}

// Its destructor lets go of everything: applications destroyed, timers cancelled.
TEST(RuntimeMIDlets, DestructionDestroysAppsAndCancelsTimers) {
  takeCalls();
  midp::ReferenceCountedPointer<util::TimerTask> task(new util::TimerTask());
  {
    midp::RuntimeIPhone rt;
    rt.addMIDlet(new TestMIDlet());
    rt.addMIDlet(new TestMIDlet());
    midp::ReferenceCountedPointer<util::Timer> timer(new util::Timer());
    timer->setTask(task);
    rt.addTimer(timer);
    testing::internal::CaptureStdout();
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "~Runtime\n");
  EXPECT_EQ(takeCalls(), (Calls{"destroyApp(true)", "deleted", "destroyApp(true)", "deleted"}));
  EXPECT_TRUE(task->wantsToCancel());
  EXPECT_EQ(task->getRefCount(), 1) << "the timer let go of its task";
}

TEST(RuntimeDevice, BrowserOpensOnlyWebLinks) {
  NSAutoreleasePool* pool = NSAutoreleasePool::alloc()->init();
  testing::internal::CaptureStderr();
  runtime()->launchBrowser(new midp::String("file:///etc/passwd"));  // count 0: freed by the call
  std::string err = testing::internal::GetCapturedStderr();
  pool->release();
  EXPECT_NE(err.find("ostrel: ссылка не открыта"), std::string::npos) << err;
}

TEST(RuntimeDevice, Answers) {
  midp::ReferenceCountedPointer<midp::String> v(runtime()->getOSVersion());
  EXPECT_TRUE(v->equals("4.3"));
  EXPECT_FALSE(runtime()->isOSMediaPickerSupported());
  EXPECT_FALSE(runtime()->isPushStartup());
  EXPECT_EQ(runtime()->getPushOption("anything"), nullptr);
  EXPECT_EQ(runtime()->getDeviceToken(), nullptr);
  EXPECT_EQ(runtime()->getPlatformType(), 0);
  midp::ReferenceCountedPointer<midp::Class> rec(runtime()->getClass());
  EXPECT_EQ(rec->newInstance(), nullptr);
}

}  // namespace

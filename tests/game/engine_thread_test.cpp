// The game thread's passes: which desktop hooks each kind of pass calls and in what order, pacing,
// and the scripted finish and achievement requests.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "game/AppEngine.h"
#include "game/GameHooks.h"

namespace {

std::vector<std::string> g_calls;
int g_rate = 60;
bool g_capture = false, g_background = false, g_splash = false, g_finish = false;
int g_achievement = -1;
int g_lastDebugDt = -1;

void recordingHooks() {
  DesktopHooks desktop;
  CaptureHooks capture;
  MenuFocusHooks menuFocus;
  DiagnosticsHooks diagnostics;
  ScriptHooks script;
  RaceHooks race;
  PlayerLevelHooks playerLevel;
  StartupHooks startup;
  desktop.captureActive = [] {
    g_calls.push_back("captureActive");
    return g_capture;
  };
  desktop.frameTimerRate = [] {
    g_calls.push_back("frameTimerRate");
    return g_rate;
  };
  desktop.inBackground = [] {
    g_calls.push_back("inBackground");
    return g_background;
  };
  desktop.releaseContext = [] { g_calls.push_back("releaseContext"); };
  desktop.presentSplash = [] {
    g_calls.push_back("presentSplash");
    return g_splash;
  };
  capture.captureFrameBegin = [] {
    g_calls.push_back("captureFrameBegin");
    return 16;
  };
  capture.captureFrameEnd = [] { g_calls.push_back("captureFrameEnd"); };
  menuFocus.menuFocusApply = [] { g_calls.push_back("menuFocusApply"); };
  diagnostics.perfFrame = [](double ms) { g_calls.push_back(ms >= 0.0 ? "perfFrame" : "perfFrame<0"); };
  diagnostics.debugFrame = [](int dt) {
    g_lastDebugDt = dt;
    g_calls.push_back("debugFrame");
  };
  script.takeScriptFinish = [] {
    g_calls.push_back("takeScriptFinish");
    return std::exchange(g_finish, false);
  };
  script.takeScriptAchievement = [] {
    g_calls.push_back("takeScriptAchievement");
    return std::exchange(g_achievement, -1);
  };
  desktop.presentCount = [] {
    g_calls.push_back("presentCount");
    return uint64_t{0};
  };
  race.raceFrame = [](int) { g_calls.push_back("raceFrame"); };
  playerLevel.playerLevelFrame = [] { g_calls.push_back("playerLevelFrame"); };
  startup.onlineFrame = [] { g_calls.push_back("onlineFrame"); };
  resetGameHooks();
  registerGameHooks(desktop);
  registerGameHooks(capture);
  registerGameHooks(menuFocus);
  registerGameHooks(diagnostics);
  registerGameHooks(script);
  registerGameHooks(race);
  registerGameHooks(playerLevel);
  registerGameHooks(startup);
}

class EngineThread : public testing::Test {
 protected:
  void SetUp() override {
    recordingHooks();
    g_rate = 60;
    g_capture = g_background = g_splash = g_finish = false;
    g_achievement = -1;
    engine_ = new AppEngine();
    thread_ = new AppEngineThread(engine_);
  }
  void TearDown() override {
    thread_ = nullptr;
    engine_ = nullptr;
    resetGameHooks();
  }
  std::vector<std::string> pass(AppEngineThread::Pass expected) {
    g_calls.clear();
    EXPECT_EQ(thread_->runPass(), expected);
    return g_calls;
  }
  midp::ReferenceCountedPointer<AppEngine> engine_;
  midp::ReferenceCountedPointer<AppEngineThread> thread_;
};

using V = std::vector<std::string>;

TEST_F(EngineThread, EachKindOfPassCallsItsHooksInOrder) {
  // After the engine's frame: menu focus, the diagnostics, the race, the player levels, online.
  const V frame = {"captureActive",    "frameTimerRate",   "inBackground",     "presentSplash",
                   "menuFocusApply",   "perfFrame",        "debugFrame",       "raceFrame",
                   "playerLevelFrame", "onlineFrame",      "takeScriptFinish", "takeScriptAchievement",
                   "presentCount"};
  EXPECT_EQ(pass(AppEngineThread::Pass::frame), frame) << "paced";
  g_rate = 0;
  EXPECT_EQ(pass(AppEngineThread::Pass::frame), frame) << "unpaced";

  g_capture = true;
  EXPECT_EQ(pass(AppEngineThread::Pass::frame),
            (V{"captureActive", "inBackground", "presentSplash", "captureFrameBegin", "menuFocusApply",
               "captureFrameEnd", "perfFrame", "debugFrame", "raceFrame", "playerLevelFrame", "onlineFrame",
               "takeScriptFinish", "takeScriptAchievement", "presentCount"}))
      << "capture";
  EXPECT_EQ(g_lastDebugDt, 16) << "a captured frame runs with capture's time step";

  g_capture = false;
  g_background = true;
  EXPECT_EQ(pass(AppEngineThread::Pass::background),
            (V{"captureActive", "frameTimerRate", "inBackground", "releaseContext"}));
  g_background = false;
  g_splash = true;
  EXPECT_EQ(pass(AppEngineThread::Pass::splash),
            (V{"captureActive", "frameTimerRate", "inBackground", "presentSplash"}));
  EXPECT_EQ(engine_->getFrameCount(), 3) << "only frame passes run the engine";

  g_splash = false;
  // A paused application keeps drawing frames (its scene shows its own pause) and keeps the context.
  engine_->pause();
  EXPECT_EQ(pass(AppEngineThread::Pass::frame), frame);
  engine_->resume();
  EXPECT_EQ(pass(AppEngineThread::Pass::frame), frame);
  EXPECT_EQ(engine_->getFrameCount(), 5);
}

TEST_F(EngineThread, PacedPassesKeepTheFrameRateAndUnpacedOnesDoNot) {
  using Clock = std::chrono::steady_clock;
  g_rate = 50;  // 20 ms a frame
  // The first pass starts the schedule no earlier than this, so ten more cannot end before 200 ms
  // however slow each pass is.
  auto start = Clock::now();
  for (int i = 0; i < 11; ++i) thread_->runPass();
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(200));
  // Splash passes are paced too; unpaced ones wait 4 ms each instead.
  g_rate = 0;
  g_splash = true;
  start = Clock::now();
  for (int i = 0; i < 5; ++i) thread_->runPass();
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(20));
}

// The frame-time probe gets the engine update and the repaint, not capture's work on the frame:
// capture's frame end lasts longer than everything from the pass's start up to it, so a probe that
// took it in would be longer than that, and one that leaves it out cannot be.
TEST_F(EngineThread, TheFrameTimeLeavesOutCapturesFrameEnd) {
  using Clock = std::chrono::steady_clock;
  static Clock::time_point s_passStart;
  static double s_frameMs = -1, s_beforeEndMs = -1;
  DesktopHooks desktop = desktopHooks();
  CaptureHooks capture = captureHooks();
  DiagnosticsHooks diagnostics = diagnosticsHooks();
  desktop.captureActive = [] { return true; };
  capture.captureFrameEnd = [] {
    const Clock::time_point entered = Clock::now();
    const auto before = entered - s_passStart;
    s_beforeEndMs = std::chrono::duration<double, std::milli>(before).count();
    while (Clock::now() - entered <= before) std::this_thread::yield();
  };
  diagnostics.perfFrame = [](double ms) { s_frameMs = ms; };
  registerGameHooks(desktop);
  registerGameHooks(capture);
  registerGameHooks(diagnostics);
  s_passStart = Clock::now();
  EXPECT_EQ(thread_->runPass(), AppEngineThread::Pass::frame);
  EXPECT_GE(s_frameMs, 0.0);
  EXPECT_LE(s_frameMs, s_beforeEndMs);
}

TEST_F(EngineThread, ScriptedRequestsActOnlyWhereTheyApply) {
  g_rate = 0;
  engine_->getAchievementData()->setAchievementNum(5);
  struct Case {
    int achievement;
    bool registered;
  } const cases[] = {{4, true}, {5, false}, {-1, false}, {0, true}};
  for (auto const& c : cases) {
    g_achievement = c.achievement;
    thread_->runPass();
    EXPECT_EQ(engine_->getAchievementData()->isComplete(c.achievement), c.registered) << c.achievement;
  }
  EXPECT_EQ(engine_->getAchievementData()->getBadgeCount(), 2);

  // A finish request outside the game scene is taken and dropped.
  g_finish = true;
  thread_->runPass();
  EXPECT_FALSE(g_finish);
  EXPECT_EQ(engine_->getSceneGame(), nullptr);
}

// A clock the test moves by hand.
std::chrono::steady_clock::time_point g_now{};
std::chrono::steady_clock::time_point fakeNow() { return g_now; }

// Frames at 60 and 144 per second are not whole milliseconds apart: the part of a millisecond
// each step leaves goes into the next, so game time keeps up with the clock. Steps stay whole.
TEST_F(EngineThread, LiveTimeStepsCarryTheirFractionToTheNextFrame) {
  using namespace std::chrono;
  g_rate = 0;
  static int s_total = 0;
  static std::vector<int> s_steps;
  DiagnosticsHooks h = diagnosticsHooks();
  h.debugFrame = [](int dt) {
    s_total += dt;
    s_steps.push_back(dt);
  };
  registerGameHooks(h);
  struct Case {
    int fps;
    int frames;
    int wantMs;
  } const cases[] = {{60, 180, 3000}, {144, 432, 3000}, {50, 10, 200}};
  for (auto const& c : cases) {
    g_now = steady_clock::time_point{} + hours(1);
    midp::ReferenceCountedPointer<AppEngineThread> t(new AppEngineThread(engine_, &fakeNow));
    t->runPass();  // the first frame has no previous one
    s_total = 0;
    s_steps.clear();
    const nanoseconds period(1000000000LL / c.fps);
    for (int i = 0; i < c.frames; ++i) {
      g_now += period;
      t->runPass();
    }
    EXPECT_NEAR(s_total, c.wantMs, 1) << c.fps << " fps";
    const int shortest = 1000 / c.fps;
    for (int dt : s_steps) EXPECT_TRUE(dt == shortest || dt == shortest + 1) << c.fps << " fps: " << dt;
  }
  // A stall is cut to 100 ms and leaves nothing to carry.
  g_now = steady_clock::time_point{} + hours(2);
  midp::ReferenceCountedPointer<AppEngineThread> t(new AppEngineThread(engine_, &fakeNow));
  t->runPass();
  s_steps.clear();
  g_now += microseconds(2500500);
  t->runPass();
  g_now += microseconds(16000);
  t->runPass();
  EXPECT_EQ(s_steps, (std::vector<int>{100, 16}));
}

}  // namespace

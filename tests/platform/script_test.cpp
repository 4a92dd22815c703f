// Scripted input: the parser of OSTREL_SCRIPT's text, and its steps run through the input paths
// as the pointer calls and SDL events they make.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "game/GameHooks.h"
#include "game/ui/Window.h"
#include "game/ui/WindowStore.h"
#include "platform/focus/MenuFocus.h"
#include "platform/input/Gestures.h"
#include "platform/input/Input.h"
#include "platform/input/InputMapping.h"
#include "platform/screenshot/Screenshot.h"
#include "platform/script/Script.h"
#include "support/capture/StderrCapture.h"
#include "support/files/Files.h"
#include "support/gamecopy/PlayerFolder.h"
#include "support/input/InputRig.h"

using namespace inputrig;
namespace pp = port::platform;

namespace {

testing::Environment* const kFolder = testing::AddGlobalTestEnvironment(new gamecopy::PlayerFolder);

class Script : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    // Script times are whole and half seconds from here, exact in binary.
    advance(1000 - now() % 1000);
    base_ = now();
    gameState(SceneGame::STATE_RUN);
  }
  void TearDown() override {
    pp::loadScriptText("");
    pp::takeScriptFinish();
    pp::takeScriptAchievement();
    InputTest::TearDown();
  }
  // Seconds on the input clock, offset from the test's start.
  std::string at(double offset) const {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", base_ / 1000.0 + offset);
    return buf;
  }
  // Runs the input pass at base + ms.
  void runAt(uint32_t ms) {
    advance(base_ + ms - now());
    pp::inputUpdate();
    pump();
  }
  uint32_t base_ = 0;
};

SDL_Event takeEvent(Uint32 type) {
  SDL_Event e{};
  e.type = 0;
  SDL_PeepEvents(&e, 1, SDL_GETEVENT, type, type);
  return e;
}

TEST(ScriptParser, ItemsAreTimedStepsSplitAtCommas) {
  testsupport::StderrCapture err;
  const std::string longItem = "1:" + std::string(2000, 'x');
  const auto steps =
      pp::parseScript("0.5:tap@100/200,1:shot,2.5:finish,5,2:,,x:Up,-1:Up,1.0019:pad:leftx=-2,inf:Up," +
                      longItem + ",3:mouse down@1/2");
  const std::string log = err.stop();
  struct Want {
    int64_t time;
    const char* text;
  } const want[] = {{500, "tap@100/200"},   {1000, "shot"},          {2500, "finish"}, {2000, ""}, {0, "Up"},
                    {1001, "pad:leftx=-2"}, {3000, "mouse down@1/2"}};
  ASSERT_EQ(steps.size(), std::size(want));
  for (size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(steps[i].time, want[i].time) << i;
    EXPECT_EQ(steps[i].text, want[i].text) << i;
  }
  EXPECT_NE(log.find("шаг без «:» пропущен: 5\n"), std::string::npos) << log;
  EXPECT_NE(log.find("нет времени у шага пропущен: x:Up\n"), std::string::npos) << log;
  EXPECT_NE(log.find("нет времени у шага пропущен: inf:Up\n"), std::string::npos) << log;
  EXPECT_NE(log.find("слишком длинный шаг (2002 символов) пропущен"), std::string::npos) << log;
}

TEST_F(Script, TheExampleTapsTakesAShotAndAsksToFinish) {
  const testsupport::TempDir dir;
  setenv("OSTREL_SHOT_DIR", dir.path().c_str(), 1);
  pp::loadScriptText(at(0.5) + ":tap@100/200," + at(1) + ":shot," + at(2.5) + ":finish");
  EXPECT_EQ(pp::pendingScriptSteps(), 3);
  runAt(499);
  EXPECT_EQ(take(), Calls{});
  runAt(500);
  EXPECT_EQ(take(), (Calls{{'P', 100, 200, 0, 1}}));
  runAt(599);
  EXPECT_EQ(take(), Calls{});
  runAt(600);
  EXPECT_EQ(take(), (Calls{{'R', 100, 200, 0}})) << "released 100 ms later";
  EXPECT_FALSE(pp::shotPending());
  runAt(1000);
  EXPECT_TRUE(pp::shotPending());
  pp::takeDueShot({0, 0, 0, 0}, {0, 0, 0, 0}, true);  // a present takes it (nothing read back here)
  runAt(2499);
  EXPECT_FALSE(scriptHooks().takeScriptFinish());
  runAt(2500);
  EXPECT_TRUE(scriptHooks().takeScriptFinish()) << "taken through the game's hooks";
  EXPECT_FALSE(scriptHooks().takeScriptFinish()) << "once";
  EXPECT_EQ(pp::pendingScriptSteps(), 0);
  unsetenv("OSTREL_SHOT_DIR");
}

// A frame that ran long makes a shot and the steps after it due at once: those wait until a
// present has taken the shot, however many input passes come first, so the shot shows the state
// before them and a second shot never replaces the first.
TEST_F(Script, StepsAfterAShotWaitUntilItIsTaken) {
  const testsupport::TempDir dir;
  setenv("OSTREL_SHOT_DIR", dir.path().c_str(), 1);
  pp::loadScriptText(at(0.5) + ":shot," + at(1) + ":Up," + at(1) + ":shot," + at(1) + ":shot," + at(1) + ":finish");
  // Input passes alone: the key events stay in SDL's queue to be looked at.
  auto pass = [&](uint32_t ms) {
    advance(base_ + ms - now());
    pp::inputUpdate();
  };
  // What a present does with a due shot (no picture here: nothing is read back).
  auto present = [] { pp::takeDueShot({0, 0, 0, 0}, {0, 0, 0, 0}, true); };
  pass(3000);
  EXPECT_TRUE(pp::shotPending());
  EXPECT_EQ(pp::pendingScriptSteps(), 4);
  EXPECT_EQ(takeEvent(SDL_KEYDOWN).type, 0u) << "the key waits";
  testsupport::StderrCapture err;
  pass(3016);
  pass(3032);
  EXPECT_EQ(takeEvent(SDL_KEYDOWN).type, 0u) << "no present yet: the key still waits";
  EXPECT_EQ(pp::pendingScriptSteps(), 4);
  present();
  pass(3048);
  EXPECT_EQ(takeEvent(SDL_KEYDOWN).key.keysym.sym, SDLK_UP);
  EXPECT_EQ(takeEvent(SDL_KEYUP).key.keysym.sym, SDLK_UP);
  EXPECT_EQ(pp::pendingScriptSteps(), 2) << "up to and with the second shot";
  pass(3064);
  EXPECT_EQ(pp::pendingScriptSteps(), 2) << "the third waits for the second to be taken";
  present();
  pass(3080);
  EXPECT_EQ(pp::pendingScriptSteps(), 1) << "one shot a present";
  EXPECT_FALSE(scriptHooks().takeScriptFinish());
  present();
  pass(3096);
  const std::string log = err.text();
  // Each wait says so once, naming the shot.
  int waits = 0;
  for (size_t at = log.find("ostrel: сценарий: ждём снимок "); at != std::string::npos;
       at = log.find("ostrel: сценарий: ждём снимок ", at + 1))
    ++waits;
  EXPECT_EQ(waits, 2) << log;
  EXPECT_EQ(pp::pendingScriptSteps(), 0);
  EXPECT_TRUE(scriptHooks().takeScriptFinish());
  unsetenv("OSTREL_SHOT_DIR");
}

TEST_F(Script, AStepWaitsForEveryEarlierListedStepAndKeysArePlainEvents) {
  pp::loadScriptText(at(2) + ":finish," + at(1) + ":Up");
  runAt(1500);
  EXPECT_EQ(pp::pendingScriptSteps(), 2);
  advance(base_ + 2000 - now());
  pp::inputUpdate();
  EXPECT_TRUE(pp::takeScriptFinish());
  const SDL_Event down = takeEvent(SDL_KEYDOWN), up = takeEvent(SDL_KEYUP);
  ASSERT_EQ(down.type, SDL_KEYDOWN);
  ASSERT_EQ(up.type, SDL_KEYUP);
  for (const SDL_Event& e : {down, up}) {
    EXPECT_EQ(e.key.keysym.sym, SDLK_UP);
    EXPECT_EQ(e.key.keysym.scancode, SDL_SCANCODE_UP);
    EXPECT_EQ(e.key.keysym.mod, 0) << "no Shift: never a two-finger swipe";
    EXPECT_EQ(e.key.repeat, 0);
    EXPECT_EQ(e.key.windowID, 0u);
  }
  EXPECT_EQ(down.key.state, SDL_PRESSED);
  EXPECT_EQ(up.key.state, SDL_RELEASED);
  pp::inputEvent(down);
  pp::inputEvent(up);
  EXPECT_EQ(take(), (Calls{{'P', 512, 384, 0, 1}, {'D', 512, 284, 0}})) << "one upward swipe";

  testsupport::StderrCapture err;
  pp::runStep("keydown:Left");
  EXPECT_EQ(takeEvent(SDL_KEYDOWN).key.keysym.sym, SDLK_LEFT);
  EXPECT_EQ(takeEvent(SDL_KEYUP).type, 0u) << "a press only";
  pp::runStep("keyup:Left");
  EXPECT_EQ(takeEvent(SDL_KEYDOWN).type, 0u);
  EXPECT_EQ(takeEvent(SDL_KEYUP).key.keysym.sym, SDLK_LEFT);
  pp::runStep("NoSuchKey");
  pp::runStep("");
  pp::runStep("keydown:Nope");
  EXPECT_EQ(takeEvent(SDL_KEYDOWN).type, 0u);
  const std::string log = err.stop();
  EXPECT_NE(log.find("ostrel: сценарий: keydown:Left\n"), std::string::npos) << log;
  EXPECT_NE(log.find("ostrel: сценарий: нет клавиши NoSuchKey\n"), std::string::npos) << log;
  EXPECT_NE(log.find("ostrel: сценарий: нет клавиши \n"), std::string::npos) << log;
  EXPECT_NE(log.find("ostrel: сценарий: нет клавиши keydown:Nope\n"), std::string::npos) << log;
}

// The game's phases run on its own clock, which falls behind the input clock when frames run long:
// an "until:" step holds the steps after it until the game is in its state, and they keep their
// spacing from the moment it is.
TEST_F(Script, AnUntilStepHoldsTheStepsAfterItUntilTheGameIsInItsState) {
  gameState(SceneGame::STATE_CAMERA_FLYOVER);
  testsupport::StderrCapture err;
  pp::loadScriptText(at(0.5) + ":until:countdown," + at(1) + ":finish," + at(1.5) + ":until:nosuch," + at(1.5) +
                     ":achievement:3," + at(2) + ":until:countdown," + at(2) + ":finish");
  runAt(1000);
  runAt(2000);
  EXPECT_EQ(pp::pendingScriptSteps(), 6);
  EXPECT_FALSE(pp::takeScriptFinish()) << "held although its time has come";
  gameState(SceneGame::STATE_COUNTDOWN);
  runAt(3000);
  EXPECT_EQ(pp::pendingScriptSteps(), 5) << "met, two and a half seconds after its time";
  runAt(3499);
  EXPECT_FALSE(pp::takeScriptFinish());
  runAt(3500);
  EXPECT_TRUE(pp::takeScriptFinish()) << "half a second after the wait, as listed";
  runAt(3999);
  EXPECT_EQ(pp::takeScriptAchievement(), -1);
  runAt(4000);
  EXPECT_EQ(pp::takeScriptAchievement(), 3) << "a state of no name holds nothing";
  runAt(4499);
  EXPECT_FALSE(pp::takeScriptFinish()) << "a wait met in time adds nothing";
  runAt(4500);
  EXPECT_TRUE(pp::takeScriptFinish());
  EXPECT_EQ(pp::pendingScriptSteps(), 0);
  const std::string log = err.stop();
  const std::string waiting = "ostrel: сценарий: ждём countdown\n";
  EXPECT_NE(log.find(waiting), std::string::npos) << log;
  EXPECT_EQ(log.find(waiting, log.find(waiting) + 1), std::string::npos) << "said once\n" << log;
  EXPECT_NE(log.find("ostrel: сценарий: until:countdown\n"), std::string::npos) << log;
  EXPECT_NE(log.find("ostrel: сценарий: нет состояния nosuch\n"), std::string::npos) << log;
}

TEST_F(Script, UntilNamesThePhasesOfTheLevelAndAWindowWithItsMenuFocus) {
  struct Case {
    const char* name;
    SceneGame::GameState state, before;
  } const cases[] = {
      {"loading", SceneGame::STATE_LOADING, SceneGame::STATE_RUN},
      {"flyover", SceneGame::STATE_CAMERA_FLYOVER, SceneGame::STATE_LOADING},
      {"countdown", SceneGame::STATE_COUNTDOWN, SceneGame::STATE_CAMERA_FLYOVER},
      {"run", SceneGame::STATE_RUN, SceneGame::STATE_COUNTDOWN},
      {"complete", SceneGame::STATE_LEVEL_COMPLETE, SceneGame::STATE_RUN},
      {"results", SceneGame::STATE_LEVEL_COMPLETE_RESULTS, SceneGame::STATE_LEVEL_COMPLETE},
      {"pause", SceneGame::STATE_PAUSE, SceneGame::STATE_RUN},
      {"hint", SceneGame::STATE_HINT, SceneGame::STATE_RUN},
  };
  uint32_t ms = 0;
  for (const Case& c : cases) {
    gameState(c.before);
    pp::loadScriptText(at(0) + ":until:" + c.name + "," + at(0) + ":finish");
    runAt(ms += 16);
    EXPECT_FALSE(pp::takeScriptFinish()) << c.name;
    gameState(c.state);
    runAt(ms += 16);
    EXPECT_TRUE(pp::takeScriptFinish()) << c.name;
  }

  // A window: open, and counted by the keys' menu focus, so that a key step reaches it.
  gameState(SceneGame::STATE_RUN);
  UI::WindowStore* store = engine()->getWindowStore();
  pp::loadScriptText(at(0) + ":until:window," + at(0) + ":finish");
  pp::menuFocusSetCount(1);
  runAt(ms += 16);
  EXPECT_FALSE(pp::takeScriptFinish()) << "no window";
  UI::Window* w = store->pushWindow(new UI::Window(0, 0, 200, 100));
  pp::menuFocusSetCount(0);
  store->update(16);
  runAt(ms += 16);
  EXPECT_FALSE(pp::takeScriptFinish()) << "nothing of it counted yet";
  pp::menuFocusSetCount(1);
  runAt(ms += 16);
  EXPECT_TRUE(pp::takeScriptFinish());
  store->remove(w);
  delete w;
  pp::menuFocusSetCount(0);
}

TEST_F(Script, WheelAndFocusStepsPostTheirEvents) {
  pp::runStep("wheel:3");
  const SDL_Event w = takeEvent(SDL_MOUSEWHEEL);
  ASSERT_EQ(w.type, SDL_MOUSEWHEEL);
  EXPECT_EQ(w.wheel.y, -3);
  EXPECT_EQ(w.wheel.preciseY, -3.0f);
  EXPECT_EQ(w.wheel.x, 0);
  EXPECT_EQ(w.wheel.windowID, 0u);
  EXPECT_EQ(w.wheel.direction, 0u);
  pp::runStep("wheel:-2");
  EXPECT_EQ(takeEvent(SDL_MOUSEWHEEL).wheel.y, 2);
  // Amounts beyond an int turn the same way as far as an int goes.
  struct Far {
    const char* step;
    Sint32 y;
  } const far[] = {
      {"wheel:-2147483648", INT32_MAX}, {"wheel:99999999999", -INT32_MAX}, {"wheel:-99999999999", INT32_MAX}};
  for (const Far& f : far) {
    pp::runStep(f.step);
    const SDL_Event fw = takeEvent(SDL_MOUSEWHEEL);
    EXPECT_EQ(fw.wheel.y, f.y) << f.step;
    EXPECT_EQ(fw.wheel.preciseY, static_cast<float>(f.y)) << f.step;
  }

  pp::runStep("blur");
  SDL_Event e = takeEvent(SDL_WINDOWEVENT);
  ASSERT_EQ(e.type, SDL_WINDOWEVENT);
  EXPECT_EQ(e.window.event, SDL_WINDOWEVENT_FOCUS_LOST);
  EXPECT_EQ(e.window.windowID, 0u);
  pp::runStep("focus");
  e = takeEvent(SDL_WINDOWEVENT);
  EXPECT_EQ(e.window.event, SDL_WINDOWEVENT_FOCUS_GAINED);
  pp::runStep("blurry");  // whole-step words only: a key name nobody knows
  EXPECT_EQ(takeEvent(SDL_WINDOWEVENT).type, 0u);
}

TEST_F(Script, MouseAndFingerStepsAndAFingerOnThePauseButton) {
  pp::runStep("fingerdown@500/400");
  pp::runStep("fingerup@500/400");
  EXPECT_EQ(take(), (Calls{{'P', 500, 400, 0, 1}, {'R', 500, 400, 0}}));
  EXPECT_TRUE(pp::touchPlay()) << "a finger means touch play";

  advance(1000);
  pp::runStep("fingerdown@60/60");
  EXPECT_EQ(take(),
            (Calls{{'P', 512, 384, 0, 1}, {'D', 512, 484, 0}, {'P', 572, 384, 1, 1}, {'D', 572, 484, 1}}))
      << "the pause gesture, and no touch of its own";
  int x = 0, y = 0;
  EXPECT_FALSE(pp::touchPosition(pp::syntheticKey(pp::kScriptFingerKey), &x, &y));
  advance(80);
  pp::inputUpdate();
  take();

  advance(1000);
  pp::runStep("mousedown@60/60");
  pp::runStep("mousemove@70/80");
  pp::runStep("mouseup@70/80");
  EXPECT_EQ(take(), (Calls{{'P', 60, 60, 0, 1, true}, {'D', 70, 80, 0, 0, true}, {'R', 70, 80, 0, 0, true}}))
      << "the mouse at the same place is a touch";
  EXPECT_FALSE(pp::touchPlay());

  advance(1000);
  testsupport::StderrCapture err;
  pp::runStep("mousedown@2000/-5");
  pp::runStep("mouseup@1023/0");
  pp::runStep("mousejump@1/2");
  pp::runStep("mouse");
  pp::runStep("fingermove@5/5");  // no such touch
  EXPECT_EQ(take(), (Calls{{'P', 1023, 0, 0, 1, true}, {'R', 1023, 0, 0, 0, true}}))
      << "a press is kept on the canvas";
  const std::string log = err.stop();
  EXPECT_EQ(log.find("нет клавиши mousejump"), std::string::npos) << "an unknown verb does nothing";
  EXPECT_NE(log.find("нет клавиши mouse\n"), std::string::npos) << "without an \"@\" it is a key name";
}

TEST_F(Script, TapsAreKeptOnTheCanvas) {
  runAt(0);
  pp::runStep("tap@2147483000/0");
  runAt(100);
  runAt(1000);
  pp::runStep("tap@-2147483000/99999");
  runAt(1100);
  EXPECT_EQ(take(), (Calls{{'P', 1023, 0, 0, 1}, {'R', 1023, 0, 0}, {'P', 0, 767, 0, 1}, {'R', 0, 767, 0}}));
}

TEST_F(Script, TheGameThreadRegistersAScriptedAchievementAsATestUnlock) {
  AchievementData* a = engine()->getAchievementData();
  a->setAchievementNum(5);
  a->registerAchievementComplete(1);
  pp::loadScriptText(at(0) + ":achievement:3," + at(0) + ":achievement:1");
  runAt(0);
  EXPECT_EQ(scriptHooks().takeScriptAchievement(), 1) << "the last request stands";
  EXPECT_EQ(scriptHooks().takeScriptAchievement(), -1);
  for (const char* step : {"achievement:3", "achievement:1", "achievement:9", "achievement:-4"}) {
    pp::runStep(step);
    AppEngineThread thread(engine());
    thread.runPass();
  }
  EXPECT_TRUE(a->isComplete(3));
  EXPECT_TRUE(a->isTestUnlocked(3)) << "never to be sent to the online service";
  EXPECT_TRUE(a->isComplete(1));
  EXPECT_FALSE(a->isTestUnlocked(1)) << "earned in play before: stays a real unlock";
  EXPECT_EQ(a->getBadgeCount(), 2) << "numbers outside the catalogue are ignored";
  a->registerAchievementComplete(3);
  EXPECT_FALSE(a->isTestUnlocked(3)) << "earned in play afterwards";
}

// Last: the virtual controller stays for the life of the process.
TEST_F(Script, PadStepsPressButtonsForATenthOfASecondAndHoldAxes) {
  // The first pad step makes the controller; SDL reports it added and it opens like any other.
  pp::runStep("pad:leftx=0");
  pump();
  ASSERT_EQ(pp::padCount(), 1);
  pp::runStep("pad:a");
  pump();
  EXPECT_EQ(take(), (Calls{{'P', 512, 384, 0, 1}, {'D', 512, 284, 0}})) << "A swipes up in gameplay";
  advance(99);
  pp::inputUpdate();
  pump();
  advance(1);
  pp::inputUpdate();
  pump();
  EXPECT_EQ(take(), (Calls{{'R', 512, 284, 0}}));
  pp::runStep("pad:a");
  pump();
  EXPECT_EQ(take(), (Calls{{'P', 512, 384, 0, 2}, {'D', 512, 284, 0}}))
      << "released, so it presses again (a second tap)";
  advance(100);
  pp::inputUpdate();
  pump();
  take();

  advance(1000);
  pp::runStep("pad:nosuchbutton");
  pp::runStep("pad:nosuchaxis=1");
  pp::runStep("pad:leftx=-2");
  pump();
  advance(16);
  pp::inputUpdate();
  EXPECT_EQ(take(), (Calls{{'P', 512, 384, 0, 1}, {'D', 412, 384, 0}}))
      << "the stick pushed fully left swipes left";
  advance(16);
  pp::inputUpdate();
  EXPECT_EQ(take(), Calls{}) << "held: latched, no second swipe";
  pp::runStep("pad:leftx=0");
  advance(100);
  pp::inputUpdate();
  take();
}

}  // namespace

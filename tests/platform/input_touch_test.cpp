// Touches from fingers and the mouse: touch numbers, tap counts, the mouse held back after
// fingers, the pause corner, wheel and text, as the pointer calls that reach the engine.
#include <gtest/gtest.h>

#include "platform/focus/MenuFocus.h"
#include "platform/input/Input.h"
#include "platform/input/InputMapping.h"
#include "platform/settings/Settings.h"
#include "platform/window/Window.h"
#include "runtime/display/Graphics.h"
#include "runtime/display/TextBox.h"
#include "runtime/display/TextField.h"
#include "runtime/lang/String.h"
#include "apple/objc/MainThread.h"
#include "support/gamecopy/PlayerFolder.h"
#include "support/input/InputRig.h"

using namespace inputrig;
namespace pp = port::platform;

namespace {

testing::Environment* const kEnv = testing::AddGlobalTestEnvironment(new gamecopy::PlayerFolder);

// Normalised finger position of a canvas point (the window is the canvas).
float fx(int x) { return static_cast<float>(x) / 1024.0f; }
float fy(int y) { return static_cast<float>(y) / 768.0f; }

using TouchMapping = InputTest;

TEST_F(TouchMapping, FingersTakeTheFirstFreeTouchNumber) {
  pushFinger(SDL_FINGERDOWN, 7, fx(100), fy(100));
  pushFinger(SDL_FINGERDOWN, 8, fx(300), fy(300));
  pushFinger(SDL_FINGERDOWN, 9, fx(500), fy(500));  // a third while two are down
  pushFinger(SDL_FINGERMOTION, 9, fx(520), fy(500));
  pushFinger(SDL_FINGERUP, 7, fx(100), fy(100));
  pushFinger(SDL_FINGERDOWN, 10, fx(600), fy(200));  // a new finger reuses 0
  pushFinger(SDL_FINGERMOTION, 8, fx(310), fy(300));
  pushFinger(SDL_FINGERUP, 9, fx(530), fy(500));
  pushFinger(SDL_FINGERUP, 8, fx(310), fy(300));
  pushFinger(SDL_FINGERUP, 10, fx(600), fy(200));
  pushFinger(SDL_FINGERUP, 10, fx(600), fy(200));    // a second release of a gone finger
  pushFinger(SDL_FINGERMOTION, 11, fx(10), fy(10));  // a finger never pressed
  EXPECT_EQ(pump(), std::vector<bool>(12, true));
  EXPECT_EQ(take(), (Calls{{'P', 100, 100, 0, 1},
                           {'P', 300, 300, 1, 1},
                           {'P', 500, 500, 2, 1},
                           {'D', 520, 500, 2},
                           {'R', 100, 100, 0},
                           {'P', 600, 200, 0, 1},
                           {'D', 310, 300, 1},
                           {'R', 530, 500, 2},
                           {'R', 310, 300, 1},
                           {'R', 600, 200, 0}}));
  EXPECT_EQ(pp::touchCount(), 0);
}

TEST_F(TouchMapping, PressesCountAsTapsWithinTimeAndDistance) {
  struct Step {
    uint32_t after;
    int x, y, taps;
  } const steps[] = {
      {0, 200, 200, 1},   {300, 220, 210, 2}, {349, 249, 181, 3},  // within 349 ms and 29 units
      {400, 249, 181, 1},                                          // too late
      {100, 279, 181, 1},                                          // 30 units away
      {100, 279, 210, 2},                                          // 29 down is still near
  };
  for (auto const& s : steps) {
    advance(s.after);
    pushMouseButton(s.x, s.y, true);
    pushMouseButton(s.x, s.y, false);
    pump();
    EXPECT_EQ(take(), (Calls{{'P', s.x, s.y, 0, s.taps, true}, {'R', s.x, s.y, 0, 0, true}}))
        << "after " << s.after << " at " << s.x << "," << s.y;
  }
}

TEST_F(TouchMapping, TheMouseWaitsAfterFingersAndOnlyItsLeftButtonTouches) {
  pushFinger(SDL_FINGERDOWN, 3, fx(50), fy(60));
  pushFinger(SDL_FINGERUP, 3, fx(50), fy(60));
  pump();
  EXPECT_EQ(take().size(), 2u);
  struct Step {
    uint32_t after;
    bool touches;
  } const steps[] = {{500, false}, {299, false}, {1, true}};  // 500, 799, 800 ms after the finger
  for (auto const& s : steps) {
    advance(s.after);
    pushMouseButton(400, 300, true);
    pushMouseMotion(410, 300, true);
    pushMouseButton(410, 300, false);
    EXPECT_EQ(pump(), std::vector<bool>(3, true));
    const Calls want =
        s.touches
            ? Calls{{'P', 400, 300, 0, 1, true}, {'D', 410, 300, 0, 0, true}, {'R', 410, 300, 0, 0, true}}
            : Calls{};
    EXPECT_EQ(take(), want) << "after " << s.after;
  }
  // SDL's mouse made from a touch, the right and middle buttons, and motion without the button.
  pushMouseButton(100, 100, true, SDL_BUTTON_LEFT, SDL_TOUCH_MOUSEID);
  pushMouseButton(100, 100, true, SDL_BUTTON_RIGHT);
  pushMouseButton(100, 100, false, SDL_BUTTON_RIGHT);
  pushMouseButton(100, 100, true, SDL_BUTTON_MIDDLE);
  pushMouseMotion(120, 100, false);
  EXPECT_EQ(pump(), std::vector<bool>(5, true));
  EXPECT_EQ(take(), Calls{});
}

TEST_F(TouchMapping, FingerIdsNeverMeetTheProgramsOwnKeys) {
  // Finger ids equal to the mouse's and the Return click's keys are touches of their own.
  pushFinger(SDL_FINGERDOWN, pp::kMouseKey, fx(100), fy(100));
  pushFinger(SDL_FINGERDOWN, pp::kReturnClickKey, fx(200), fy(200));
  pump();
  SDL_WarpMouseInWindow(pp::sdlWindow(), 700, 500);
  pump();  // the warp's motion comes within 800 ms of the fingers: ignored
  pushKey(SDLK_RETURN, true);
  pushKey(SDLK_RETURN, false);
  pushFinger(SDL_FINGERUP, pp::kReturnClickKey, fx(200), fy(200));
  pushFinger(SDL_FINGERUP, pp::kMouseKey, fx(100), fy(100));
  pump();
  EXPECT_EQ(take(), (Calls{{'P', 100, 100, 0, 1},
                           {'P', 200, 200, 1, 1},
                           {'P', 700, 500, 2, 1},
                           {'R', 700, 500, 2},
                           {'R', 200, 200, 1},
                           {'R', 100, 100, 0}}));
}

TEST_F(TouchMapping, AFingerOnThePauseCornerPausesOnceTouchPlayIsOn) {
  gameState(SceneGame::STATE_RUN);
  // Touch play is off after mouse use, so the first finger there is an ordinary touch.
  pushMouseMotion(600, 600, false);
  pushFinger(SDL_FINGERDOWN, 1, fx(20), fy(30));
  pushFinger(SDL_FINGERUP, 1, fx(20), fy(30));
  pump();
  EXPECT_EQ(take(), (Calls{{'P', 20, 30, 0, 1}, {'R', 20, 30, 0}}));
  EXPECT_TRUE(pp::touchPlay());
  struct Case {
    int x, y;
    bool pauses;
  } const cases[] = {{20, 30, true},   {12, 12, true},  {107, 107, true}, {11, 30, false},
                     {108, 30, false}, {20, 11, false}, {20, 108, false}};
  for (auto const& c : cases) {
    advance(1000);
    pushFinger(SDL_FINGERDOWN, 2, fx(c.x), fy(c.y));
    pushFinger(SDL_FINGERUP, 2, fx(c.x), fy(c.y));
    pump();
    advance(80);
    pp::inputUpdate();
    const Calls pause = {{'P', 512, 384, 0, 1}, {'D', 512, 484, 0}, {'P', 572, 384, 1, 1},
                         {'D', 572, 484, 1},    {'R', 512, 484, 0}, {'R', 572, 484, 1}};
    const Calls touch = {{'P', c.x, c.y, 0, 1}, {'R', c.x, c.y, 0}};
    EXPECT_EQ(take(), c.pauses ? pause : touch) << c.x << "," << c.y;
  }
}

// The pause button is drawn only in touch play on a playing screen, a disc with a shadow and two bars.
class RecordingGraphics : public midp::Graphics {
 public:
  void setClip(int x, int y, int w, int h) override {
    ops.push_back("clip " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " " +
                  std::to_string(h));
    midp::Graphics::setClip(x, y, w, h);
  }
  void setColor(int r, int g, int b, int a) override {
    ops.push_back("color " + std::to_string(r) + " " + std::to_string(g) + " " + std::to_string(b) + " " +
                  std::to_string(a));
  }
  void fillRect(int x, int y, int w, int h) override {
    ops.push_back("rect " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " " +
                  std::to_string(h));
  }
  void fillArc(int x, int y, int w, int h, int a0, int a1) override {
    ops.push_back("arc " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " " +
                  std::to_string(h) + " " + std::to_string(a0) + " " + std::to_string(a1));
  }
  std::vector<std::string> ops;
};

TEST_F(TouchMapping, ThePauseButtonIsDrawnInTouchPlayOnly) {
  gameState(SceneGame::STATE_RUN);
  GameScreen* screen = engine()->getSceneGame()->getGameScreen(0);
  pushMouseMotion(600, 600, false);
  pump();
  RecordingGraphics off;
  ostrel_pause_button(&off, screen);
  EXPECT_TRUE(off.ops.empty()) << "not in touch play";

  pushFinger(SDL_FINGERDOWN, 1, fx(500), fy(500));
  pushFinger(SDL_FINGERUP, 1, fx(500), fy(500));
  pump();
  RecordingGraphics g;
  g.setClip(1, 2, 3, 4);
  g.ops.clear();
  ostrel_pause_button(&g, screen);
  EXPECT_EQ(g.ops,
            (std::vector<std::string>{"clip 24 24 80 80", "color 0 0 0 80", "arc 63 65 72 72 0 360",
                                      "color 236 0 0 230", "arc 60 60 72 72 0 360", "color 255 255 255 255",
                                      "rect 48 46 9 28", "rect 63 46 9 28", "clip 1 2 3 4"}));
  gameState(SceneGame::STATE_PAUSE);
  RecordingGraphics paused;
  ostrel_pause_button(&paused, screen);
  EXPECT_TRUE(paused.ops.empty());
  ostrel_pause_button(nullptr, screen);
  ostrel_pause_button(&paused, nullptr);
  EXPECT_TRUE(paused.ops.empty());
}

TEST_F(TouchMapping, TheWheelScrollsMenusWithItsFractionCarried) {
  struct Step {
    float amount;
    bool flipped;
    int pixels, notches;
  } const steps[] = {
      {1.5f, false, -72, -1}, {0.5f, false, -24, -1}, {0.25f, true, 12, 0}, {0.75f, true, 36, 1}};
  for (auto const& s : steps) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.windowID = 0x5EED;
    e.wheel.preciseY = s.amount;
    e.wheel.y = static_cast<Sint32>(s.amount);
    e.wheel.direction = s.flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
    push(e);
    EXPECT_EQ(pump(), std::vector<bool>{true});
    int px = 0, n = 0;
    pp::menuFocusTakeScroll(&px, &n);
    EXPECT_EQ(px, s.pixels) << s.amount;
    EXPECT_EQ(n, s.notches) << s.amount;
  }
  gameState(SceneGame::STATE_RUN);
  SDL_Event e{};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.windowID = 0x5EED;
  e.wheel.preciseY = 3.0f;
  push(e);
  pump();
  int px = 0, n = 0;
  pp::menuFocusTakeScroll(&px, &n);
  EXPECT_EQ(px, 0) << "no wheel in gameplay";
  EXPECT_EQ(n, 0);
}

std::string utf8(midp::String* s) {
  if (s == nullptr) return "<none>";
  char buf[256] = {};
  CFStringGetCString(s->getCFString(), buf, sizeof buf, kCFStringEncodingUTF8);
  return buf;
}

TEST_F(TouchMapping, TextEntryTakesBackspaceEnterAndEscapeBeforeTheGame) {
  gameState(SceneGame::STATE_RUN);
  midp::Display* display = inputrig::display();
  ASSERT_NE(display, nullptr);
  auto* box = new midp::TextBox(new midp::String("Имя"), nullptr, 16, 0, 0);
  midp::INCREF(box);
  box->show(display);
  port::objc::runMainThreadQueue();
  ASSERT_TRUE(pp::textInputActive());
  SDL_Event t{};
  t.type = SDL_TEXTINPUT;
  t.text.windowID = 0x5EED;
  std::snprintf(t.text.text, sizeof t.text.text, "%s", "abc");
  push(t);
  pushKey(SDLK_BACKSPACE, true);  // 8: removes the c
  pushKey(SDLK_BACKSPACE, false);
  pushKey(SDLK_ESCAPE, true);  // 27: the field ignores it, and it makes no pause
  pushKey(SDLK_UP, true);      // no swipe while typing
  pushKey(SDLK_RETURN, true);  // 13: ends the entry
  EXPECT_EQ(pump(), std::vector<bool>(6, true));
  EXPECT_EQ(utf8(box->getString()), "ab");
  EXPECT_EQ(take(), Calls{});
  port::objc::runMainThreadQueue();
  EXPECT_FALSE(pp::textInputActive());
  EXPECT_EQ(display->getCurrent(), static_cast<midp::Displayable*>(engine()));
  midp::DECREF(box);
  port::objc::runMainThreadQueue();
  // With the field gone, Escape pauses again.
  pushKey(SDLK_ESCAPE, true);
  pump();
  EXPECT_EQ(take().size(), 4u);
}

TEST_F(TouchMapping, ResetForgetsTouchesWithoutReleasingThem) {
  pushFinger(SDL_FINGERDOWN, 5, fx(300), fy(300));
  pushMouseButton(100, 100, true);
  pump();
  EXPECT_EQ(take().size(), 1u) << "the mouse is held back after the finger";
  pp::inputReset();
  EXPECT_EQ(pp::touchCount(), 0);
  pushFinger(SDL_FINGERUP, 5, fx(300), fy(300));
  pump();
  EXPECT_EQ(take(), Calls{});
}

TEST_F(TouchMapping, PollIntervalFollowsPendingWork) {
  EXPECT_EQ(pp::inputPollMs(), 33);
  gameState(SceneGame::STATE_RUN);
  pushKey(SDLK_UP, true);
  pump();
  EXPECT_EQ(pp::inputPollMs(), 16) << "a release is pending and the key repeats";
  pushKey(SDLK_UP, false);
  pump();
  EXPECT_EQ(pp::inputPollMs(), 16) << "the release is still pending";
  advance(80);
  pp::inputUpdate();
  EXPECT_EQ(pp::inputPollMs(), 33);
}

TEST_F(TouchMapping, UnhandledEventKindsAreNotTaken) {
  SDL_Event e{};
  e.type = SDL_USEREVENT;
  EXPECT_FALSE(pp::inputEvent(e));
  e.type = SDL_WINDOWEVENT;
  EXPECT_FALSE(pp::inputEvent(e));
  e.type = SDL_CONTROLLERAXISMOTION;
  EXPECT_TRUE(pp::inputEvent(e)) << "axes are read by the pass";
}

TEST_F(TouchMapping, PlatformerModeDropsTouchesInGameplayOnly) {
  pp::setPlatformerModeSetting(true);
  gameState(SceneGame::STATE_RUN);
  advance(1000);
  pushMouseButton(100, 100, true);
  pushMouseButton(100, 100, false);
  pushFinger(SDL_FINGERDOWN, 4, fx(300), fy(300));
  pushFinger(SDL_FINGERUP, 4, fx(300), fy(300));
  EXPECT_EQ(pump(), std::vector<bool>(4, true));
  EXPECT_EQ(take(), Calls{});
  gameState(SceneGame::STATE_PAUSE);
  pushFinger(SDL_FINGERDOWN, 4, fx(300), fy(300));
  pushFinger(SDL_FINGERUP, 4, fx(300), fy(300));
  pump();
  EXPECT_EQ(take().size(), 2u);
}

}  // namespace

namespace {

TEST_F(TouchMapping, InGameplayAStillMouseHidesThePointer) {
  gameState(SceneGame::STATE_RUN);
  pushMouseMotion(300, 300, false);
  pump();
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
  advance(800);
  pp::inputUpdate();
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE) << "still for 800 ms";
  advance(1);
  pp::inputUpdate();
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
  pushMouseMotion(310, 300, false);
  pump();
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE) << "moving shows it again";
  gameState(SceneGame::STATE_PAUSE);
  advance(5000);
  pp::inputUpdate();
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE) << "never hidden outside gameplay";
}

}  // namespace

// Keys and game controllers as gestures: swipes, two-finger swipes, taps and the pause swipe in
// gameplay, focus commands in menus, clicks at the mouse pointer, held repeat, controllers opened
// and numbered, stick latches, the stick-driven pointer and platformer mode.
#include <gtest/gtest.h>

#include <string>

#include "game/GameHooks.h"
#include "platform/balance/Balance.h"
#include "platform/focus/MenuFocus.h"
#include "platform/input/Bindings.h"
#include "platform/input/Gestures.h"
#include "platform/input/Input.h"
#include "platform/input/InputMapping.h"
#include "platform/settings/Settings.h"
#include "platform/window/Window.h"
#include "support/gamecopy/PlayerFolder.h"
#include "support/input/InputRig.h"

using namespace inputrig;
namespace pp = port::platform;

namespace {

testing::Environment* const kFolder = testing::AddGlobalTestEnvironment(new gamecopy::PlayerFolder);

// A controller connected before the first input pass is opened by that pass, once.
struct FirstPass : testing::Environment {
  void SetUp() override {
    start();
    VirtualPad pad;
    testing::internal::CaptureStderr();
    pp::inputUpdate();
    padsAfterPass = pp::padCount();
    pump();  // its added event finds it open
    padsAfterEvent = pp::padCount();
    log = testing::internal::GetCapturedStderr();
    pad.detach();
    padsAfterRemoval = pp::padCount();
  }
  int padsAfterPass = -1, padsAfterEvent = -1, padsAfterRemoval = -1;
  std::string log;
};
FirstPass* const kFirstPass = static_cast<FirstPass*>(testing::AddGlobalTestEnvironment(new FirstPass));

// A press and release of a key, then the synthetic releases once due.
Calls keyStroke(SDL_Keycode sym, Uint16 mod = 0) {
  advance(1000);
  pushKey(sym, true, false, mod);
  pushKey(sym, false, false, mod);
  pump();
  advance(80);
  pp::inputUpdate();
  return take();
}

// A swipe from the canvas centre: press, one drag and, after 80 ms, the release.
Calls swipeCalls(int dx, int dy, bool two) {
  Calls c;
  for (int i = 0; i < (two ? 2 : 1); ++i) {
    const int sx = 512 + (dy ? 60 * i : 0), sy = 384 + (dx ? 60 * i : 0);
    c.push_back({'P', sx, sy, i, 1});
    c.push_back({'D', sx + 100 * dx, sy + 100 * dy, i});
  }
  for (int i = 0; i < (two ? 2 : 1); ++i) {
    const int sx = 512 + (dy ? 60 * i : 0), sy = 384 + (dx ? 60 * i : 0);
    c.push_back({'R', sx + 100 * dx, sy + 100 * dy, i});
  }
  return c;
}

const Calls kTap = {{'P', 512, 384, 0, 1}, {'R', 512, 384, 0}};

using Keys = InputTest;
using Pads = InputTest;

TEST_F(Keys, InGameplayEachActionMakesItsGesture) {
  gameState(SceneGame::STATE_RUN);
  struct Case {
    SDL_Keycode sym;
    Uint16 mod;
    Calls want;
  } const cases[] = {
      {SDLK_UP, 0, swipeCalls(0, -1, false)},
      {SDLK_w, 0, swipeCalls(0, -1, false)},
      {SDLK_DOWN, 0, swipeCalls(0, 1, false)},
      {SDLK_s, 0, swipeCalls(0, 1, false)},
      {SDLK_LEFT, 0, swipeCalls(-1, 0, false)},
      {SDLK_d, 0, swipeCalls(1, 0, false)},
      {SDLK_z, 0, swipeCalls(-1, 0, true)},
      {SDLK_c, 0, swipeCalls(1, 0, true)},
      {SDLK_LEFT, KMOD_LSHIFT, swipeCalls(-1, 0, true)},  // fingers 60 apart vertically
      {SDLK_UP, KMOD_RSHIFT, swipeCalls(0, -1, true)},    // fingers 60 apart horizontally
      {SDLK_SPACE, 0, kTap},
      {SDLK_RETURN, 0, kTap},
      {SDLK_KP_ENTER, 0, kTap},
      {SDLK_ESCAPE, 0, swipeCalls(0, 1, true)},
      {SDLK_p, 0, swipeCalls(0, 1, true)},
      {SDLK_AC_BACK, 0, swipeCalls(0, 1, true)},
      {SDLK_q, 0, {}},  // tilt keys make no touch
      {SDLK_e, 0, {}},
  };
  for (auto const& c : cases) EXPECT_EQ(keyStroke(c.sym, c.mod), c.want) << SDL_GetKeyName(c.sym);
  EXPECT_TRUE(inputHooks().preciseInput()) << "keys in gameplay steer precisely";

  advance(1000);
  pushKey(SDLK_F5, true);
  pushKey(SDLK_F5, false);
  EXPECT_EQ(pump(), (std::vector<bool>{false, false})) << "a key bound to nothing";
  EXPECT_EQ(take(), Calls{});
}

TEST_F(Keys, AHeldDirectionRepeatsEvery220MsAndAutoRepeatAddsNone) {
  gameState(SceneGame::STATE_RUN);
  // The repeats press where the last press was within 349 ms: the game sees them as taps 2 and 3.
  auto press = [](int taps) { return Calls{{'P', 512, 384, 0, taps}, {'D', 512, 284, 0}}; };
  const Calls release = {{'R', 512, 284, 0}};
  pushKey(SDLK_UP, true);
  pump();
  EXPECT_EQ(take(), press(1));
  struct Step {
    uint32_t after;
    int autoRepeats;
    Calls want;
  } const steps[] = {
      {79, 3, {}},      {1, 0, release}, {139, 2, {}},     {1, 0, press(2)},
      {80, 0, release}, {139, 0, {}},    {1, 0, press(3)}, {80, 0, release},
  };
  uint32_t t = 0;
  for (auto const& s : steps) {
    t += s.after;
    advance(s.after);
    for (int i = 0; i < s.autoRepeats; ++i) pushKey(SDLK_UP, true, true);
    pump();
    pp::inputUpdate();
    EXPECT_EQ(take(), s.want) << "at " << t << " ms";
  }
  pushKey(SDLK_UP, false);
  pump();
  advance(500);
  pp::inputUpdate();
  EXPECT_EQ(take(), Calls{}) << "no repeat after the release";
  EXPECT_EQ(pp::inputPollMs(), 33);
}

TEST_F(Keys, ASecondSwipeBeforeTheReleaseLetsTheFirstGoFirst) {
  gameState(SceneGame::STATE_RUN);
  pushKey(SDLK_UP, true);
  pushKey(SDLK_UP, false);
  pump();
  advance(40);
  pushKey(SDLK_UP, true);
  pushKey(SDLK_UP, false);
  pump();
  EXPECT_EQ(take(), (Calls{{'P', 512, 384, 0, 1},
                           {'D', 512, 284, 0},
                           {'R', 512, 284, 0},
                           {'P', 512, 384, 0, 2},
                           {'D', 512, 284, 0}}));
  // The first swipe's release, when due, finds the key down again and lets the second go.
  advance(40);
  pp::inputUpdate();
  EXPECT_EQ(take(), (Calls{{'R', 512, 284, 0}}));
  advance(40);
  pp::inputUpdate();
  EXPECT_EQ(take(), Calls{});
  EXPECT_EQ(pp::pendingReleases(), 0);
}

TEST_F(Keys, WithMenuFocusKeysPostCommandsIncludingRepeats) {
  pp::menuFocusSetCount(1);
  struct Case {
    SDL_Keycode sym;
    bool repeat;
    int command;
  } const cases[] = {
      {SDLK_UP, false, 3},    {SDLK_UP, true, 3},     {SDLK_DOWN, false, 4},   {SDLK_a, false, 1},
      {SDLK_RIGHT, true, 2},  {SDLK_z, false, 1},     {SDLK_c, false, 2},      {SDLK_RETURN, false, 5},
      {SDLK_SPACE, false, 5}, {SDLK_RETURN, true, 0}, {SDLK_ESCAPE, false, 6}, {SDLK_p, false, 6},
      {SDLK_ESCAPE, true, 0}, {SDLK_q, false, 0},
  };
  for (auto const& c : cases) {
    pushKey(c.sym, true, c.repeat);
    pushKey(c.sym, false);
    pump();
    EXPECT_EQ(pp::menuFocusTakeCommand(), c.command) << SDL_GetKeyName(c.sym) << (c.repeat ? " repeat" : "");
  }
  EXPECT_TRUE(pp::menuFocusKeyboard());
  pushMouseMotion(10, 10, false);
  pump();
  EXPECT_FALSE(pp::menuFocusKeyboard()) << "the mouse takes over from the focus frame";
  EXPECT_EQ(take(), Calls{});
  // In gameplay the keys swipe even when focus has targets.
  gameState(SceneGame::STATE_RUN);
  EXPECT_EQ(keyStroke(SDLK_UP), swipeCalls(0, -1, false));
  EXPECT_EQ(pp::menuFocusTakeCommand(), 0);
}

TEST_F(Keys, OutsideGameplayReturnClicksAtTheMousePointerAndAPopupTaps) {
  // A wider window letterboxes the canvas: the click lands on the canvas point under the pointer.
  SDL_Window* w = pp::sdlWindow();
  SDL_SetWindowSize(w, 1280, 768);
  pump();
  SDL_WarpMouseInWindow(w, 628, 300);
  pump();
  EXPECT_EQ(keyStroke(SDLK_RETURN), (Calls{{'P', 500, 300, 0, 1}, {'R', 500, 300, 0}}));
  SDL_WarpMouseInWindow(w, 100, 300);  // on the left band: clamped to the canvas edge
  pump();
  EXPECT_EQ(keyStroke(SDLK_KP_ENTER), (Calls{{'P', 0, 300, 0, 1}, {'R', 0, 300, 0}}));
  SDL_SetWindowSize(w, 1024, 768);
  pump();
  EXPECT_EQ(keyStroke(SDLK_UP), swipeCalls(0, -1, false)) << "swipes outside gameplay too, without repeat";
  EXPECT_EQ(pp::inputPollMs(), 33);

  gameState(SceneGame::STATE_HINT);
  EXPECT_EQ(keyStroke(SDLK_SPACE), kTap);
  EXPECT_EQ(keyStroke(SDLK_ESCAPE), Calls{}) << "pause only in gameplay";
}

TEST_F(Keys, PlatformerModeRunsWithTheSideKeysAndJumpsWithTap) {
  pp::setPlatformerModeSetting(true);
  gameState(SceneGame::STATE_RUN);
  GameObjectPlayer* player = engine()->getSceneGame()->getSinglePlayerObject();
  auto dir = [&] {
    player->applyGestures();
    return player->getMoveDir();
  };
  struct Step {
    SDL_Keycode sym;
    bool down;
    int want;
  } const steps[] = {{SDLK_RIGHT, true, 1}, {SDLK_a, true, -1},    {SDLK_d, true, 1},
                     {SDLK_a, false, 0},    {SDLK_LEFT, true, -1}, {SDLK_LEFT, false, 0}};
  for (auto const& s : steps) {
    pushKey(s.sym, s.down);
    pump();
    EXPECT_EQ(dir(), s.want) << SDL_GetKeyName(s.sym) << (s.down ? " down" : " up");
  }
  EXPECT_EQ(take(), Calls{}) << "running makes no swipe";
  pushKey(SDLK_RIGHT, true);
  pump();
  EXPECT_EQ(pp::platformerMoveDir(1), 0) << "keys are the first player's";
  pp::setPlatformerModeSetting(false);
  EXPECT_EQ(dir(), 0) << "off with the setting";
  pp::setPlatformerModeSetting(true);
  pp::inputReset();
  EXPECT_EQ(dir(), 0) << "a reset forgets held keys";
  pushKey(SDLK_RIGHT, false);
  pump();

  EXPECT_EQ(keyStroke(SDLK_SPACE), swipeCalls(0, -1, false)) << "tap jumps";
}

TEST_F(Pads, TheFirstPassOpensConnectedControllersOnce) {
  EXPECT_EQ(kFirstPass->padsAfterPass, 1);
  EXPECT_EQ(kFirstPass->padsAfterEvent, 1);
  EXPECT_EQ(kFirstPass->padsAfterRemoval, 0);
  EXPECT_EQ(kFirstPass->log, "ostrel: геймпад Virtual Controller — игрок 1\n");
}

TEST_F(Pads, PlayersAreNumberedByTheSmallestFreeNumber) {
  auto players = [] {
    std::vector<int> p;
    for (int i = 0; i < pp::padCount(); ++i) p.push_back(pp::padPlayer(i));
    return p;
  };
  auto a = std::make_unique<VirtualPad>();
  auto b = std::make_unique<VirtualPad>();
  pump();
  EXPECT_EQ(players(), (std::vector<int>{0, 1}));
  EXPECT_EQ(pp::inputPollMs(), 16) << "open controllers are read every pass";
  a.reset();
  EXPECT_EQ(players(), (std::vector<int>{1})) << "the other keeps its number";
  auto c = std::make_unique<VirtualPad>();
  pump();
  EXPECT_EQ(players(), (std::vector<int>{1, 0}));
  auto d = std::make_unique<VirtualPad>();
  pump();
  EXPECT_EQ(players(), (std::vector<int>{1, 0, 2})) << "never a number in use";
  b.reset();
  c.reset();
  d.reset();
  EXPECT_EQ(pp::padCount(), 0);
  EXPECT_EQ(pp::inputPollMs(), 33);
}

TEST_F(Pads, EventsOfControllersNeverOpenedDoNothing) {
  SDL_Event e{};
  e.type = SDL_CONTROLLERBUTTONDOWN;
  e.cbutton.which = 4242;
  e.cbutton.button = SDL_CONTROLLER_BUTTON_A;
  e.cbutton.state = SDL_PRESSED;
  push(e);
  e.type = SDL_CONTROLLERDEVICEREMOVED;
  e.cdevice.which = 4242;
  push(e);
  e.type = SDL_CONTROLLERDEVICEADDED;
  e.cdevice.which = 77;  // no such device index
  push(e);
  pump();
  EXPECT_EQ(pp::padCount(), 0);
  EXPECT_EQ(take(), Calls{});
}

// Presses and releases one button of a pad, then lets the synthetic releases come.
Calls padPress(VirtualPad& pad, SDL_GameControllerButton b) {
  advance(1000);
  pad.button(b, true);
  pump();
  pad.button(b, false);
  pump();
  advance(80);
  pp::inputUpdate();
  return take();
}

TEST_F(Pads, ButtonsMakeGesturesInGameplayAndCommandsInMenus) {
  VirtualPad pad;
  pump();
  gameState(SceneGame::STATE_RUN);
  struct Case {
    SDL_GameControllerButton b;
    Calls want;
  } const play[] = {
      {SDL_CONTROLLER_BUTTON_A, swipeCalls(0, -1, false)},
      {SDL_CONTROLLER_BUTTON_B, swipeCalls(0, 1, false)},
      {SDL_CONTROLLER_BUTTON_DPAD_LEFT, swipeCalls(-1, 0, false)},
      {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, swipeCalls(1, 0, false)},
      {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, swipeCalls(-1, 0, true)},
      {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, swipeCalls(1, 0, true)},
      {SDL_CONTROLLER_BUTTON_X, kTap},
      {SDL_CONTROLLER_BUTTON_START, swipeCalls(0, 1, true)},
      {SDL_CONTROLLER_BUTTON_Y, {}},
  };
  for (auto const& c : play)
    EXPECT_EQ(padPress(pad, c.b), c.want) << SDL_GameControllerGetStringForButton(c.b);

  gameState(SceneGame::STATE_PAUSE);
  pp::menuFocusSetCount(3);
  struct Command {
    SDL_GameControllerButton b;
    int command;
  } const menu[] = {
      {SDL_CONTROLLER_BUTTON_A, 5},
      {SDL_CONTROLLER_BUTTON_X, 5},
      {SDL_CONTROLLER_BUTTON_B, 6},
      {SDL_CONTROLLER_BUTTON_START, 6},
      {SDL_CONTROLLER_BUTTON_DPAD_UP, 3},
      {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 2},
      {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 1},
      {SDL_CONTROLLER_BUTTON_Y, 0},
  };
  for (auto const& c : menu) {
    EXPECT_EQ(padPress(pad, c.b), Calls{});
    EXPECT_EQ(pp::menuFocusTakeCommand(), c.command) << SDL_GameControllerGetStringForButton(c.b);
  }
  pp::menuFocusSetCount(0);
  gameState(SceneGame::STATE_HINT);
  EXPECT_EQ(padPress(pad, SDL_CONTROLLER_BUTTON_B), kTap) << "any button taps a popup";
}

TEST_F(Pads, AStickSwipesOnceUntilItComesBackBelowTheDeadzone) {
  VirtualPad pad;
  pump();
  gameState(SceneGame::STATE_RUN);
  struct Step {
    float x, y;
    Calls want;
  } const steps[] = {
      {0.54f, 0, {}},                       // below max(0.5, 0.2 + 0.35)
      {0.56f, 0, swipeCalls(1, 0, false)},  // latches
      {0.9f, 0, {}},
      {0.31f, 0, {}},                        // still latched above 0.2 + 0.1
      {0.29f, 0, {}},                        // unlatches
      {0, -0.7f, swipeCalls(0, -1, false)},  // up
      {0, 0, {}},
      {-0.4f, 0.3f, {}},                        // a push of 0.5: too short
      {-0.6f, 0.4f, swipeCalls(-1, 0, false)},  // the longer axis decides
  };
  for (auto const& s : steps) {
    advance(1000);
    pad.axis(SDL_CONTROLLER_AXIS_LEFTX, s.x);
    pad.axis(SDL_CONTROLLER_AXIS_LEFTY, s.y);
    pp::inputUpdate();
    advance(80);
    pp::inputUpdate();
    EXPECT_EQ(take(), s.want) << s.x << "," << s.y;
  }
  pad.axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
  pad.axis(SDL_CONTROLLER_AXIS_LEFTY, 0);

  // A deadzone out of range is clamped; at 0.9 the stick must pass 0.9 + 0.35.
  pp::bindings::setDeadzone(0.95f);
  EXPECT_FLOAT_EQ(pp::bindings::deadzone(), 0.9f);
  pp::inputUpdate();
  pad.axis(SDL_CONTROLLER_AXIS_LEFTX, 1.0f);
  pp::inputUpdate();
  EXPECT_EQ(take(), Calls{}) << "a full push stays under 1.25";
  pp::bindings::setDeadzone(0.2f);
  advance(1000);
  pp::inputUpdate();
  advance(80);
  pp::inputUpdate();
  EXPECT_EQ(take(), swipeCalls(1, 0, false));
  pad.axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
  pp::inputUpdate();
}

TEST_F(Pads, OutsideMenusTheSticksMoveThePointerAndItsWarpIsNoMouseUse) {
  VirtualPad pad;
  pump();
  SDL_Window* w = pp::sdlWindow();
  SDL_WarpMouseInWindow(w, 500, 300);
  pump();  // our own motion, not a warp of input mapping: the mouse is in use
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
  pad.button(SDL_CONTROLLER_BUTTON_A, true);  // A clicks at the pointer
  pump();
  EXPECT_EQ(take(), (Calls{{'P', 500, 300, 0, 1}}));
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE) << "pad use hides the pointer";

  struct Step {
    uint32_t after;
    float lx, rx, ry;
    int x, y;
  } const steps[] = {
      {100, 1.0f, 0, 0, 610, 300},      // full push: 1100 units a second
      {500, 1.0f, 0, 0, 720, 300},      // a pass counts at most 0.1 s
      {100, 0, 0, -0.6f, 720, 273},     // the right stick: 1100 × 0.5² × 0.1 = 27.5 up
      {100, 0.1f, 0, 0, 720, 273},      // inside the deadzone
      {100, 0.2f, 0, -1.0f, 720, 163},  // the longer stick gives the direction; 0.5 carried
  };
  for (auto const& s : steps) {
    advance(s.after);
    pad.axis(SDL_CONTROLLER_AXIS_LEFTX, s.lx);
    pad.axis(SDL_CONTROLLER_AXIS_RIGHTX, s.rx);
    pad.axis(SDL_CONTROLLER_AXIS_RIGHTY, s.ry);
    pp::inputUpdate();
    pump();  // the warp's echo
    int x = 0, y = 0;
    SDL_GetMouseState(&x, &y);
    EXPECT_EQ(x, s.x) << s.after;
    EXPECT_EQ(y, s.y) << s.after;
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE) << "the echo does not show the pointer";
  }
  EXPECT_EQ(take(), (Calls{{'D', 610, 300, 0}, {'D', 720, 300, 0}, {'D', 720, 273, 0}, {'D', 720, 163, 0}}))
      << "the held click follows the pointer";
  pad.axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
  pad.axis(SDL_CONTROLLER_AXIS_RIGHTY, 0);
  pad.button(SDL_CONTROLLER_BUTTON_A, false);
  pump();
  EXPECT_EQ(take(), (Calls{{'R', 720, 163, 0}}));
  pushMouseMotion(700, 100, false);
  pump();
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE) << "a real motion shows it again";
}

TEST_F(Pads, APadRunsInPlatformerModeWithButtonsBeforeTheStick) {
  VirtualPad pad;
  pump();
  pp::setPlatformerModeSetting(true);
  gameState(SceneGame::STATE_RUN);
  struct Step {
    bool left, right;
    float x;
    int want;
  } const steps[] = {
      {false, true, 0, 1},     {true, false, 0.9f, -1}, {true, true, 0.5f, 1},
      {true, true, -0.5f, -1}, {false, false, 0.1f, 0}, {false, false, -0.21f, -1},
  };
  for (auto const& s : steps) {
    pad.button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, s.left);
    pad.button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, s.right);
    pad.axis(SDL_CONTROLLER_AXIS_LEFTX, s.x);
    pump();
    pp::inputUpdate();
    EXPECT_EQ(pp::platformerMoveDir(0), s.want) << s.left << s.right << " " << s.x;
    EXPECT_EQ(pp::platformerMoveDir(1), 0) << "another player's";
  }
  pad.button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, false);
  pad.axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
  pump();
  advance(80);
  pp::inputUpdate();
  EXPECT_EQ(take(), Calls{}) << "running swipes nothing";
  EXPECT_EQ(padPress(pad, SDL_CONTROLLER_BUTTON_X), swipeCalls(0, -1, false)) << "tap jumps";
}

}  // namespace

namespace {

// Balancing, sliding down a ramp or riding a zip line: the side keys, the side buttons and the
// right stick tilt instead of swiping, for the first player outside a race.
TEST_F(Keys, TiltSteeredStatesTurnSidesIntoTilt) {
  VirtualPad pad;
  pump();
  gameState(SceneGame::STATE_RUN);
  GameObjectPlayer* player = engine()->getSceneGame()->getSinglePlayerObject();
  LevelData* level = engine()->getLevelData();
  ASSERT_NE(level, nullptr);
  for (int state : {5, 24, 26}) {
    player->setState(state);
    ASSERT_TRUE(pp::onBalance(0)) << state;
    EXPECT_FALSE(pp::onBalance(1));
    pushKey(SDLK_LEFT, true);
    pump();
    EXPECT_TRUE(pp::tiltInputs().arrowLeft) << state;
    pushKey(SDLK_LEFT, false);
    pad.button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
    pump();
    EXPECT_FALSE(pp::tiltInputs().arrowLeft);
    EXPECT_TRUE(pp::tiltInputs().arrowRight) << "the first pad's side buttons too";
    pad.button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, false);
    pump();
    EXPECT_FALSE(pp::tiltInputs().arrowRight);
    pad.axis(SDL_CONTROLLER_AXIS_LEFTX, 0.9f);  // a sideways stick makes no swipe either
    advance(100);
    pp::inputUpdate();
    pad.axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
    pp::inputUpdate();
    EXPECT_EQ(take(), Calls{}) << state;
  }
  // The right stick beyond the deadzone, rescaled to the rest of its travel.
  struct Stick {
    float x, tilt;
  } const sticks[] = {{0.6f, 0.5f}, {-0.6f, -0.5f}, {0.19f, 0.0f}, {1.0f, 1.0f}};
  for (auto const& s : sticks) {
    pad.axis(SDL_CONTROLLER_AXIS_RIGHTX, s.x);
    pp::inputUpdate();
    EXPECT_NEAR(pp::tiltInputs().pad, s.tilt, 1e-4) << s.x;
  }
  pad.axis(SDL_CONTROLLER_AXIS_RIGHTX, 0);
  pp::inputUpdate();
  EXPECT_EQ(pp::tiltInputs().pad, 0.0f);
  // Tilt keys hold their side in any state.
  pushKey(SDLK_e, true);
  pump();
  EXPECT_TRUE(pp::tiltInputs().keyRight);
  pushKey(SDLK_e, false);
  pump();
  EXPECT_FALSE(pp::tiltInputs().keyRight);

  // In a multiplayer race the side keys swipe as usual.
  level->setGameMode(3);
  EXPECT_FALSE(pp::onBalance(0));
  EXPECT_EQ(keyStroke(SDLK_LEFT), swipeCalls(-1, 0, false));
  level->setGameMode(0);
  player->setState(0);
  EXPECT_FALSE(pp::onBalance(0));
  EXPECT_EQ(keyStroke(SDLK_LEFT), swipeCalls(-1, 0, false));
}

TEST_F(Pads, WithMenuFocusTheLeftStickMovesAndTheRightStickScrolls) {
  VirtualPad pad;
  pump();
  pp::menuFocusSetCount(2);
  struct Step {
    float lx, ly, ry;
    int command, pixels;
  } const steps[] = {
      {0, -0.7f, 0, 3, 0}, {0, -0.9f, 0, 0, 0},    // latched
      {0, 0, 0, 0, 0},     {0.8f, 0.1f, 0, 2, 0},  // unlatched, then right
      {0, 0, 1.0f, 0, 90},                         // 900 × 1² × 0.1
      {0, 0, 0.19f, 0, 0},
  };
  for (auto const& s : steps) {
    advance(100);
    pad.axis(SDL_CONTROLLER_AXIS_LEFTX, s.lx);
    pad.axis(SDL_CONTROLLER_AXIS_LEFTY, s.ly);
    pad.axis(SDL_CONTROLLER_AXIS_RIGHTY, s.ry);
    pp::inputUpdate();
    int px = 0, n = 0;
    pp::menuFocusTakeScroll(&px, &n);
    EXPECT_EQ(pp::menuFocusTakeCommand(), s.command) << s.lx << "," << s.ly << "," << s.ry;
    EXPECT_EQ(px, s.pixels) << s.ry;
    EXPECT_EQ(n, 0);
  }
  // About 22.5 pixels a pass: the fractions carried, ten passes scroll 224, not 220.
  pad.axis(SDL_CONTROLLER_AXIS_RIGHTY, -0.6f);
  int total = 0;
  for (int i = 0; i < 10; ++i) {
    advance(100);
    pp::inputUpdate();
    int px = 0, n = 0;
    pp::menuFocusTakeScroll(&px, &n);
    total += px;
  }
  EXPECT_EQ(total, -224);
  pad.axis(SDL_CONTROLLER_AXIS_RIGHTY, 0);
  EXPECT_EQ(take(), Calls{});
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  SDL_GetMouseState(&x0, &y0);
  pad.axis(SDL_CONTROLLER_AXIS_LEFTX, 1.0f);
  advance(100);
  pp::inputUpdate();
  SDL_GetMouseState(&x1, &y1);
  EXPECT_EQ(x1, x0) << "no pointer movement while focus has targets";
  pad.axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
  pp::inputUpdate();
  pp::menuFocusTakeCommand();
}

}  // namespace

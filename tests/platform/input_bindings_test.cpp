// Key and pad bindings and the touch swipe tuning: defaults, reading and writing the settings,
// labels, capture for rebinding, and the swipe code the game asks for each drag.
#include <gtest/gtest.h>

#include <string>

#include "platform/input/Bindings.h"
#include "platform/input/InputMapping.h"
#include "platform/input/TouchSwipe.h"
#include "platform/settings/Settings.h"
#include "support/gamecopy/PlayerFolder.h"
#include "support/input/InputRig.h"

using namespace inputrig;
namespace pp = port::platform;
namespace bindings = port::platform::bindings;
namespace settings = port::platform::settings;
namespace touch = port::platform::touch;

namespace {

testing::Environment* const kFolder = testing::AddGlobalTestEnvironment(new gamecopy::PlayerFolder);

using Bindings = InputTest;
using SwipeTuning = InputTest;

// Runs first in this program: the tuning is read from the settings on its first use only.
TEST_F(SwipeTuning, FirstUseReadsTheSettingsAndSetConfigClampsAndStores) {
  settings::set("touch_distance", "45");
  settings::set("touch_vertical_sector", "60");
  settings::set("touch_lock_direction", "off");
  touch::Config c = touch::config();
  EXPECT_EQ(c.distance, 45);
  EXPECT_EQ(c.verticalSector, 60);
  EXPECT_FALSE(c.lockDirection);

  touch::setConfig({100, 20, true});
  c = touch::config();
  EXPECT_EQ(c.distance, 80);
  EXPECT_EQ(c.verticalSector, 40);
  EXPECT_TRUE(c.lockDirection);
  EXPECT_EQ(settings::get("touch_distance", ""), "80");
  EXPECT_EQ(settings::get("touch_vertical_sector", ""), "40");
  EXPECT_EQ(settings::get("touch_lock_direction", ""), "on");

  touch::reset();
  c = touch::config();
  EXPECT_EQ(c.distance, 30);
  EXPECT_EQ(c.verticalSector, 90);
  EXPECT_TRUE(c.lockDirection);
  EXPECT_EQ(settings::get("touch_distance", "<none>"), "<none>");
  EXPECT_EQ(settings::get("touch_lock_direction", "<none>"), "<none>");
}

TEST_F(SwipeTuning, NumbersAreUsedOnlyWhenWholeAndInRange) {
  struct Case {
    const char* stored;
    int want;
  } const cases[] = {{"12", 30},  {"15", 15},  {"80", 80},
                     {"81", 30},  {"abc", 30}, {"40px", 30},
                     {"", 30},    {"-20", 30}, {"99999999999999999999", 30},
                     {"0x20", 30}};
  for (auto const& c : cases) {
    settings::set("touch_distance", c.stored);
    EXPECT_EQ(touch::readInt("touch_distance", 30, 15, 80), c.want) << '"' << c.stored << '"';
  }
  settings::erase("touch_distance");
}

TEST_F(SwipeTuning, SwipeCodesForFingersAndTheMouse) {
  struct Case {
    touch::Config tuning;
    int dx, dy;
    bool swiped;
    int finger, mouse;  // the code for a finger's drag and for the mouse's
  } const cases[] = {
      {{30, 90, true}, 20, -40, false, 4, 4},
      {{30, 40, true}, 20, -40, false, 0, 4},  // outside 20° of vertical, and 20 is too short
      {{15, 40, true}, 20, -40, false, 2, 4},  // |20| > tan(20°) × 40
      {{30, 90, true}, 30, 0, false, 2, 2},    // exactly the distance counts
      {{30, 90, true}, 29, 0, false, 0, 0},
      {{30, 90, true}, -30, 30, false, 4 + 4, 8},  // a diagonal is vertical at 90°
      {{30, 90, true}, -31, 30, false, 1, 1},
      {{30, 90, true}, 0, -30, false, 4, 4},
      {{80, 90, true}, 0, 60, false, 0, 8},  // the mouse keeps the defaults
      {{30, 90, true}, 0, 60, true, 0, 8},   // locked after a swipe: fingers only
      {{30, 90, false}, 0, 60, true, 8, 8},
  };
  for (auto const& c : cases) {
    touch::setConfig(c.tuning);
    EXPECT_EQ(ostrel_touch_swipe(c.dx, c.dy, c.swiped), c.finger) << c.dx << "," << c.dy;
    int mouse = -1;
    engine()->during = [&] { mouse = ostrel_touch_swipe(c.dx, c.dy, c.swiped); };
    pp::pointerCall(0, 10, 10, 10, 10, 1, true);
    pp::pointerCall(2, 10, 10, 10, 10, 0, true);
    engine()->during = nullptr;
    EXPECT_EQ(mouse, c.mouse) << "mouse " << c.dx << "," << c.dy;
  }
  EXPECT_FALSE(ostrel_pointer_mouse()) << "only during the mouse's call";
  touch::reset();
}

TEST_F(Bindings, DefaultsAndLabels) {
  bindings::reset();
  struct Case {
    bindings::Action a;
    const char* key;
    const char* button;
  } const cases[] = {
      {bindings::up, "W", "A"},        {bindings::down, "S", "B"},
      {bindings::left, "A", "—"},      {bindings::right, "D", "—"},
      {bindings::twoLeft, "Z", "LB"},  {bindings::twoRight, "C", "RB"},
      {bindings::tap, "Space", "X"},   {bindings::tiltLeft, "Q", "—"},
      {bindings::tiltRight, "E", "—"}, {bindings::pause, "Escape", "Start"},
  };
  for (auto const& c : cases) {
    EXPECT_EQ(bindings::keyLabel(c.a), c.key);
    EXPECT_STREQ(bindings::buttonLabel(c.a), c.button);
  }
  EXPECT_FLOAT_EQ(bindings::deadzone(), 0.2f);
  EXPECT_STREQ(bindings::buttonName(14), "D-right");
  EXPECT_STREQ(bindings::buttonName(15), "—");
  EXPECT_STREQ(bindings::buttonName(-1), "—");
}

TEST_F(Bindings, SettingsAreReadWithUnknownNamesKeepingTheDefault) {
  bindings::reset();
  struct Setting {
    const char* key;
    const char* value;
  } const stored[] = {
      {"key.up", "Up"},     {"key.down", "NoSuchKey"}, {"key.left", ""},  {"key.tap", "Return"},
      {"pad.up", ""},       {"pad.left", "dpleft"},    {"pad.tap", "zz"}, {"pad.pause", "back"},
      {"deadzone", "0.95"},
  };
  for (auto const& s : stored) settings::set(s.key, s.value);
  bindings::reload();
  EXPECT_EQ(bindings::key(bindings::up), SDLK_UP);
  EXPECT_EQ(bindings::key(bindings::down), SDLK_s);
  EXPECT_EQ(bindings::key(bindings::left), SDLK_a);
  EXPECT_EQ(bindings::key(bindings::tap), SDLK_RETURN);
  EXPECT_EQ(bindings::button(bindings::up), SDL_CONTROLLER_BUTTON_A) << "empty is the default";
  EXPECT_EQ(bindings::button(bindings::left), SDL_CONTROLLER_BUTTON_DPAD_LEFT);
  EXPECT_EQ(bindings::button(bindings::tap), SDL_CONTROLLER_BUTTON_X);
  EXPECT_EQ(bindings::button(bindings::pause), SDL_CONTROLLER_BUTTON_BACK);
  EXPECT_FLOAT_EQ(bindings::deadzone(), 0.2f);

  struct Zone {
    const char* stored;
    float want;
  } const zones[] = {{"0.5", 0.5f}, {"0.05", 0.05f}, {"0.9", 0.9f}, {"0.04", 0.2f},
                     {"abc", 0.2f}, {"-0.3", 0.2f},  {"nan", 0.2f}, {"", 0.2f}};
  for (auto const& z : zones) {
    settings::set("deadzone", z.stored);
    bindings::reload();
    EXPECT_FLOAT_EQ(bindings::deadzone(), z.want) << '"' << z.stored << '"';
  }
  bindings::reset();
}

TEST_F(Bindings, ChangesAreSavedAsNamesAndSurviveAReload) {
  bindings::reset();
  bindings::setKey(bindings::twoLeft, SDLK_LEFTBRACKET);
  bindings::setButton(bindings::left, -1);
  bindings::setButton(bindings::tiltRight, SDL_CONTROLLER_BUTTON_Y);
  bindings::setDeadzone(0.01f);
  EXPECT_EQ(settings::get("key.twoLeft", ""), "[");
  EXPECT_EQ(settings::get("key.pause", ""), "Escape");
  EXPECT_EQ(settings::get("pad.left", "<none>"), "");
  EXPECT_EQ(settings::get("pad.tiltRight", ""), "y");
  EXPECT_EQ(settings::get("pad.twoRight", ""), "rightshoulder");
  EXPECT_EQ(settings::get("deadzone", ""), "0.05");
  // What was saved is what a fresh process reads.
  settings::Store file(settings::path());
  EXPECT_EQ(file.get("key.twoLeft", ""), "[");
  EXPECT_EQ(file.get("deadzone", ""), "0.05");

  bindings::reload();
  EXPECT_EQ(bindings::key(bindings::twoLeft), SDLK_LEFTBRACKET);
  EXPECT_EQ(bindings::button(bindings::tiltRight), SDL_CONTROLLER_BUTTON_Y);
  EXPECT_FLOAT_EQ(bindings::deadzone(), 0.05f);
  EXPECT_STREQ(bindings::buttonLabel(bindings::tiltRight), "Y");
  bindings::setDeadzone(2.0f);
  EXPECT_EQ(settings::get("deadzone", ""), "0.90");

  bindings::reset();
  bindings::reload();
  EXPECT_EQ(bindings::key(bindings::twoLeft), SDLK_z);
  EXPECT_EQ(bindings::button(bindings::left), -1);
  EXPECT_FLOAT_EQ(bindings::deadzone(), 0.2f);
}

SDL_Event keyEvent(SDL_Keycode sym, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.keysym.sym = sym;
  return e;
}

SDL_Event buttonEvent(int button) {
  SDL_Event e{};
  e.type = SDL_CONTROLLERBUTTONDOWN;
  e.cbutton.button = static_cast<Uint8>(button);
  return e;
}

TEST_F(Bindings, CaptureTakesTheNextKeyOrButton) {
  bindings::reset();
  EXPECT_FALSE(bindings::takeEvent(keyEvent(SDLK_k, true))) << "nothing pending";
  struct Step {
    SDL_Event event;
    bool consumed;
    bool stillPending;
  };
  // A key capture: the key binds, and its release is kept from the launcher while pending.
  bindings::capture(bindings::tap, false);
  EXPECT_TRUE(bindings::capturing());
  EXPECT_FALSE(bindings::capturePad());
  EXPECT_EQ(bindings::captureAction(), bindings::tap);
  for (const Step& s :
       {Step{buttonEvent(3), false, true}, Step{keyEvent(SDLK_k, false), true, true},
        Step{keyEvent(SDLK_UNKNOWN, true), false, true}, Step{keyEvent(SDLK_k, true), true, false},
        Step{keyEvent(SDLK_k, false), false, false}}) {
    EXPECT_EQ(bindings::takeEvent(s.event), s.consumed) << s.event.type;
    EXPECT_EQ(bindings::capturing(), s.stillPending) << s.event.type;
  }
  EXPECT_EQ(bindings::key(bindings::tap), SDLK_k);
  EXPECT_EQ(settings::get("key.tap", ""), "K");

  // Escape cancels either kind without a change.
  bindings::capture(bindings::up, false);
  EXPECT_TRUE(bindings::takeEvent(keyEvent(SDLK_ESCAPE, true)));
  EXPECT_FALSE(bindings::capturing());
  EXPECT_EQ(bindings::key(bindings::up), SDLK_w);

  // A pad capture ignores keys but Escape, and binds the next button.
  bindings::capture(bindings::left, true);
  EXPECT_TRUE(bindings::capturePad());
  for (const Step& s :
       {Step{keyEvent(SDLK_SPACE, true), false, true}, Step{keyEvent(SDLK_SPACE, false), false, true},
        Step{buttonEvent(SDL_CONTROLLER_BUTTON_DPAD_LEFT), true, false}}) {
    EXPECT_EQ(bindings::takeEvent(s.event), s.consumed) << s.event.type;
    EXPECT_EQ(bindings::capturing(), s.stillPending) << s.event.type;
  }
  EXPECT_EQ(bindings::button(bindings::left), SDL_CONTROLLER_BUTTON_DPAD_LEFT);
  EXPECT_EQ(settings::get("pad.left", ""), "dpleft");
  bindings::capture(bindings::right, true);
  EXPECT_TRUE(bindings::takeEvent(keyEvent(SDLK_ESCAPE, true)));
  EXPECT_EQ(bindings::captureAction(), -1);
  EXPECT_EQ(bindings::button(bindings::right), -1);
  bindings::reset();
}

// A rebound key drives the game: the old key does nothing and the new one makes the gesture.
TEST_F(Bindings, ReboundKeysAndButtonsMakeTheGestures) {
  bindings::reset();
  bindings::setKey(bindings::up, SDLK_i);
  gameState(SceneGame::STATE_RUN);
  pushKey(SDLK_w, true);
  pushKey(SDLK_i, true);
  EXPECT_EQ(pump(), (std::vector<bool>{false, true}));
  EXPECT_EQ(take(), (Calls{{'P', 512, 384, 0, 1}, {'D', 512, 284, 0}}));
  pushKey(SDLK_i, false);
  pump();
  bindings::reset();
}

}  // namespace

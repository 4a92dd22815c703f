// Input mapping while a run is recorded or replayed. This program brings its own recording: the
// pointer calls posted for the game thread are kept here, and the mode is set by each test.
#include <gtest/gtest.h>

#include "platform/capture/Capture.h"
#include "platform/input/Gestures.h"
#include "platform/input/Input.h"
#include "platform/input/InputMapping.h"
#include "support/gamecopy/PlayerFolder.h"
#include "support/input/InputRig.h"

using namespace inputrig;
namespace pp = port::platform;

namespace {

testing::Environment* const kFolder = testing::AddGlobalTestEnvironment(new gamecopy::PlayerFolder);

int s_mode = 0;  // 0 off, 1 recording, 2 replaying
Calls s_posted;

}  // namespace

namespace port::platform::capture {
bool active() { return s_mode != 0; }
bool replaying() { return s_mode == 2; }
void postPointer(int kind, int x, int y, int prevX, int prevY, int extra, bool mouse) {
  // prevX and prevY travel with the call; here the drag's start is checked through x of a press.
  (void)prevY;
  s_posted.push_back({"PDR"[kind], x, y, kind == 0 ? -1 : prevX, extra, mouse});
}
bool postResume() { return s_mode == 1; }
}  // namespace port::platform::capture

namespace {

class Capture : public InputTest {
 protected:
  void TearDown() override {
    s_mode = 0;
    s_posted.clear();
    InputTest::TearDown();
  }
};

TEST_F(Capture, WhileRecordingTouchesArePostedForTheGameThread) {
  s_mode = 1;
  gameState(SceneGame::STATE_RUN);
  pushMouseButton(100, 200, true);
  pushMouseMotion(130, 200, true);
  pushMouseButton(130, 200, false);
  pushKey(SDLK_UP, true);
  pump();
  advance(80);
  pp::inputUpdate();
  EXPECT_EQ(take(), Calls{}) << "no pointer call on the main thread";
  // touch: the previous x of a drag or release (−1 for a press).
  EXPECT_EQ(s_posted, (Calls{{'P', 100, 200, -1, 1, true},
                             {'D', 130, 200, 100, 0, true},
                             {'R', 130, 200, 130, 0, true},
                             {'P', 512, 384, -1, 1},
                             {'D', 512, 284, 512},
                             {'R', 512, 284, 512}}));
  // The game thread makes them with the touch numbers it chose.
  pp::pointerApply(0, 100, 200, 1, 3);
  pp::pointerApply(1, 110, 200, 1, 0);
  pp::pointerApply(2, 110, 200, 1, 0);
  EXPECT_EQ(take(), (Calls{{'P', 100, 200, 1, 3}, {'D', 110, 200, 1}, {'R', 110, 200, 1}}));
}

TEST_F(Capture, DuringReplayEventsAreSwallowedButControllersStillOpen) {
  s_mode = 2;
  gameState(SceneGame::STATE_RUN);
  pushKey(SDLK_UP, true);
  pushKey(SDLK_F5, true);  // even a key bound to nothing
  pushMouseButton(100, 200, true);
  pushFinger(SDL_FINGERDOWN, 3, 0.5f, 0.5f);
  SDL_Event user{};
  user.type = SDL_USEREVENT;
  EXPECT_TRUE(pp::inputEvent(user));
  EXPECT_EQ(pump(), std::vector<bool>(4, true));
  advance(300);
  pp::inputUpdate();
  EXPECT_EQ(take(), Calls{});
  EXPECT_EQ(s_posted, Calls{});
  EXPECT_EQ(pp::touchCount(), 0);

  {
    VirtualPad pad;
    pump();
    EXPECT_EQ(pp::padCount(), 1) << "plugged in during a replay";
    pad.button(SDL_CONTROLLER_BUTTON_A, true);
    pump();
    pad.button(SDL_CONTROLLER_BUTTON_A, false);
    pad.axis(SDL_CONTROLLER_AXIS_LEFTX, 1.0f);
    pump();
    advance(100);
    pp::inputUpdate();
    EXPECT_EQ(take(), Calls{}) << "its buttons and sticks are not";
    EXPECT_EQ(s_posted, Calls{});
    pad.axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
  }
  EXPECT_EQ(pp::padCount(), 0) << "removed during a replay";
}

}  // namespace

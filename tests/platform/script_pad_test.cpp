// The first scripted pad step of a process, which makes the virtual controller: it waits until
// the controller is open, so the press it asks for arrives. A process of its own, since the
// controller then stays.
#include <gtest/gtest.h>

#include "game/GameHooks.h"
#include "platform/input/Gestures.h"
#include "platform/input/Input.h"
#include "platform/input/InputMapping.h"
#include "platform/script/Script.h"
#include "support/gamecopy/PlayerFolder.h"
#include "support/input/InputRig.h"

using namespace inputrig;
namespace pp = port::platform;

namespace {

testing::Environment* const kFolder = testing::AddGlobalTestEnvironment(new gamecopy::PlayerFolder);

class ScriptPad : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    gameState(SceneGame::STATE_RUN);
  }
};

TEST_F(ScriptPad, TheFirstPadStepPressesItsButton) {
  pp::runStep("pad:a");
  // SDL reports the new controller; the input mapping opens it; the next pass presses A.
  pump();
  ASSERT_EQ(pp::padCount(), 1);
  pp::inputUpdate();
  pump();
  EXPECT_EQ(take(), (Calls{{'P', 512, 384, 0, 1}, {'D', 512, 284, 0}})) << "A swipes up in gameplay";
  advance(100);
  pp::inputUpdate();
  pump();
  EXPECT_EQ(take(), (Calls{{'R', 512, 284, 0}}));
}

}  // namespace

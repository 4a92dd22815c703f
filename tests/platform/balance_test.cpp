// Tilt steering: the tilt-steered states, the tilt step of the input pass, and the balance meter's
// drawing against a graphics that records its calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/balance/Balance.h"
#include "platform/devices/Tilt.h"
#include "platform/input/Bindings.h"
#include "platform/settings/Settings.h"
#include "runtime/display/Graphics.h"
#include "support/gamecopy/PlayerFolder.h"
#include "support/input/InputRig.h"

using namespace inputrig;
namespace pp = port::platform;
namespace b = port::platform::bindings;

namespace {

testing::Environment* const kFolder = testing::AddGlobalTestEnvironment(new gamecopy::PlayerFolder);

class RecordingGraphics : public midp::Graphics {
 public:
  void setClip(int x, int y, int w, int h) override {
    midp::Graphics::setClip(x, y, w, h);
    log.push_back("clip " + join({x, y, w, h}));
  }
  void setColor(int r, int g, int b, int a) override {
    midp::Graphics::setColor(r, g, b, a);
    log.push_back("color " + join({r, g, b, a}));
  }
  void fillRect(int x, int y, int w, int h) override { log.push_back("rect " + join({x, y, w, h})); }
  static std::string join(std::initializer_list<int> v) {
    std::string s;
    for (int n : v) s += (s.empty() ? "" : ",") + std::to_string(n);
    return s;
  }
  std::vector<std::string> log;
};

GameObjectPlayer* player() { return engine()->getSceneGame()->getSinglePlayerObject(); }
GameScreen* screen0() { return engine()->getSceneGame()->getGameScreen(0); }

class Balance : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    gameState(SceneGame::STATE_RUN);
    engine()->getLevelData()->setGameMode(0);
    player()->setState(5);
    pp::setBalanceDriftSetting(true);
    pp::setBalanceMeterSetting(true);
    pp::tiltBalanceReset();
  }
  void TearDown() override {
    for (int side : {-1, 1}) {
      pp::setKeyTilt(side, false);
      pp::setArrowTilt(side, false);
    }
    pp::setPadTilt(0.0f);
    player()->setState(0);
    pp::tiltBalanceReset();
    b::reset();
    InputTest::TearDown();
  }
};

TEST_F(Balance, TiltSteeredStatesAreTheFirstPlayersOnBeamsRampsAndZipLines) {
  struct Row {
    int playerState, sceneState, mode, player;
    bool on;
  };
  const Row rows[] = {
      {5, SceneGame::STATE_RUN, 0, 0, true},   {24, SceneGame::STATE_RUN, 0, 0, true},
      {26, SceneGame::STATE_RUN, 2, 0, true},  {4, SceneGame::STATE_RUN, 0, 0, false},
      {5, SceneGame::STATE_RUN, 0, 1, false},  {5, SceneGame::STATE_RUN, 3, 0, false},
      {24, SceneGame::STATE_RUN, 4, 0, false}, {5, SceneGame::STATE_PAUSE, 0, 0, false},
  };
  for (const Row& r : rows) {
    gameState(r.sceneState);
    engine()->getLevelData()->setGameMode(r.mode);
    player()->setState(r.playerState);
    EXPECT_EQ(pp::onBalance(r.player), r.on) << "state " << r.playerState << " scene " << r.sceneState
                                             << " mode " << r.mode << " player " << r.player;
  }
}

TEST_F(Balance, TiltStepDriftsWithTheInputsASideCountingOnce) {
  player()->setState(24);  // a ramp: no beam lean
  pp::setKeyTilt(1, true);
  pp::setArrowTilt(1, true);
  for (int i = 0; i < 10; ++i) pp::tiltStep(0.1f);
  EXPECT_NEAR(pp::tilt(), 0.3f, 1e-5f) << "tilt key and arrow of one side: 1, not 2";
  pp::setKeyTilt(-1, true);
  pp::tiltStep(0.1f);
  EXPECT_NEAR(pp::tilt(), 0.3f, 1e-5f) << "both sides cancel; held in the state, the drift stays";
  pp::setPadTilt(-0.5f);
  pp::tiltStep(0.1f);
  EXPECT_NEAR(pp::tilt(), 0.3f - 0.015f, 1e-5f) << "a leaning stick overrides the keys";
  pp::tiltStep(0.0f);
  EXPECT_NEAR(pp::tilt(), 0.285f, 1e-5f) << "a pass without time does nothing";

  pp::setBalanceDriftSetting(false);
  pp::tiltStep(0.1f);
  EXPECT_EQ(pp::tilt(), 0.0f) << "with drift off keys and sticks do not tilt";
}

TEST_F(Balance, OnABeamItLeansByItselfAndLeavingDropsTheArrows) {
  pp::tiltStep(0.1f);
  EXPECT_NE(pp::tilt(), 0.0f) << "state 5 runs the beam lean";
  pp::setArrowTilt(-1, true);
  pp::setArrowTilt(1, true);
  player()->setState(0);
  pp::tiltStep(0.1f);
  EXPECT_FALSE(pp::tiltInputs().arrowLeft);
  EXPECT_FALSE(pp::tiltInputs().arrowRight);
  EXPECT_EQ(pp::tilt(), 0.0f) << "off the beam its lean is gone and the drift returns";
}

TEST_F(Balance, MeterDrawsBarEndMarksMarkerAndLabelAndRestoresTheClip) {
  b::setKey(b::left, SDLK_a);
  b::setKey(b::right, SDLK_d);
  b::setKey(b::tiltLeft, SDLK_q);
  b::setKey(b::tiltRight, SDLK_e);
  player()->setAccelerometerTilt(0.5f);
  const int m = 512 + static_cast<int>(player()->getAccelerometerTilt(true) * 106.0f);
  const int W = engine()->getWidth(), H = engine()->getHeight();
  RecordingGraphics g;
  g.setClip(1, 2, 3, 4);
  g.log.clear();
  ostrel_balance_meter(&g, screen0());
  const std::vector<std::string> beam = {
      "clip 0,0," + std::to_string(W) + "," + std::to_string(H),
      "color 0,0,0,160",
      "rect 402,720,220,10",
      "color 236,0,0,220",
      "rect 402,720,17,10",
      "rect 605,720,17,10",
      "color 255,255,255,255",
      "rect " + std::to_string(m - 2) + ",717,4,16",
      "clip 1,2,3,4",
  };
  EXPECT_EQ(g.log, beam);
  CachedStringRenderer& text = engine()->getTextManager()->getRenderer();
  const CachedStringRenderer::Entry* label = text.find("A/D  Q/E", 14);
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->draws, 1);

  // A ramp: no end marks; a tilt past full stops at the end of the bar.
  player()->setState(24);
  player()->setAccelerometerTilt(-3.0f);
  const int end =
      512 + static_cast<int>(std::max(-1.0f, std::min(1.0f, player()->getAccelerometerTilt(true))) * 106);
  g.log.clear();
  ostrel_balance_meter(&g, screen0());
  EXPECT_EQ(g.log, (std::vector<std::string>{beam[0], beam[1], beam[2], beam[6],
                                             "rect " + std::to_string(end - 2) + ",717,4,16", beam[8]}));
  EXPECT_EQ(text.find("A/D  Q/E", 14)->draws, 2) << "the same label again";

  // The tilt actions on the same keys as left and right: only one pair.
  b::setKey(b::tiltLeft, SDLK_a);
  b::setKey(b::tiltRight, SDLK_d);
  ostrel_balance_meter(&g, screen0());
  ASSERT_NE(text.find("A/D", 14), nullptr);
  EXPECT_EQ(text.find("A/D", 14)->draws, 1);
}

TEST_F(Balance, MeterIsDrawnOnlyWhenAskedOverTheFirstScreenWhileTiltSteered) {
  RecordingGraphics g;
  midp::ReferenceCountedPointer<GameObjectPlayer> second(new GameObjectPlayer(1));
  midp::ReferenceCountedPointer<GameScreen> other(new GameScreen(engine()->getSceneGame(), GameScreen::TYPE_FULL, nullptr));
  other->setPlayerObject(second);
  ostrel_balance_meter(&g, other);
  ostrel_balance_meter(&g, nullptr);
  ostrel_balance_meter(nullptr, screen0());
  pp::setBalanceMeterSetting(false);
  ostrel_balance_meter(&g, screen0());
  pp::setBalanceMeterSetting(true);
  player()->setState(4);
  ostrel_balance_meter(&g, screen0());
  player()->setState(5);
  gameState(SceneGame::STATE_PAUSE);
  ostrel_balance_meter(&g, screen0());
  EXPECT_EQ(g.log, std::vector<std::string>{});
}

}  // namespace

// The engine's remaining services: the background music on the real media players (OpenAL Soft
// loopback), the 3D animation player, the game camera, the animation blender, ghost file names, the
// asset catalogue's scene-graph helpers and the photo save.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <string>

#include "apple/files/Files.h"
#include "apple/objc/MainThread.h"
#include "audio/OpenAL.h"
#include "game/AnimPlayer3D.h"
#include "game/AnimationBlender.h"
#include "game/AppEngine.h"
#include "game/BGMusic.h"
#include "game/GameCamera.h"
#include "game/GameHooks.h"
#include "game/GameStrings.h"
#include "game/M3GAssets.h"
#include "game/ResourceManager.h"
#include "platform/settings/Settings.h"
#include "runtime/display/Graphics.h"
#include "runtime/display/Image.h"
#include "runtime/media/Player.h"
#include "scene3d/AnimationController.h"
#include "scene3d/Group.h"
#include "scene3d/Mesh.h"
#include "support/child/RunIsolated.h"
#include "support/gamecopy/GameData.h"
#include "support/gamecopy/PlayerFolder.h"
#include "support/gamecopy/SoundTables.h"

namespace {

testing::Environment* const kEnv = testing::AddGlobalTestEnvironment(new gamecopy::PlayerFolder);

std::atomic<bool> g_other{false};

// Silent while other audio plays, paused in the background unless audio goes on there, and
// started again when its track ends.
TEST(Music, FollowsOtherAudioTheBackgroundAndItsPlayer) {
  EXPECT_ISOLATED([] {
    gamecopy::TempDir tmp;
    gamecopy::GameCopy copy;
    gamecopy::addGameData(copy);
    copy.addFile("res/" + gamecopy::resourceName(40), gamecopy::squareWav(0.5));
    port::audio::useLoopback(48000);
    ASSERT_TRUE(port::files::openGame(copy.writeApp(tmp.path()), nullptr));
    BGMusic::setOtherAudioQuery([] { return g_other.load(); });
    midp::ReferenceCountedPointer<BGMusic> music(new BGMusic());
    midp::ReferenceCountedPointer<midp::Class> cls(music->getClass());
    midp::ReferenceCountedPointer<midp::String> name(cls->getName());
    EXPECT_EQ(gameStringUtf8(name), "game.BGMusic");
    music->play(40);
    ASSERT_NE(music->getPlayer(), nullptr);
    EXPECT_EQ(music->getPlayer()->getState(), midp::Player::STARTED);

    g_other = true;
    music->step();
    EXPECT_TRUE(music->isSilenced());
    EXPECT_NE(music->getPlayer()->getState(), midp::Player::STARTED) << "silent while the player's music plays";
    g_other = false;
    music->step();
    EXPECT_EQ(music->getPlayer()->getState(), midp::Player::STARTED);

    port::platform::settings::set("background_audio", "pause");
    music->applicationPaused();
    EXPECT_TRUE(music->isPausedForBackground());
    EXPECT_NE(music->getPlayer()->getState(), midp::Player::STARTED);
    music->applicationResumed();
    EXPECT_EQ(music->getPlayer()->getState(), midp::Player::STARTED);
    port::platform::settings::set("background_audio", "play");
    music->applicationPaused();
    EXPECT_FALSE(music->isPausedForBackground()) << "audio goes on in the background";
    EXPECT_EQ(music->getPlayer()->getState(), midp::Player::STARTED);
    music->applicationResumed();

    // The track's end starts it again.
    music->playerUpdate(music->getPlayer(), midp::PlayerListener::END_OF_MEDIA, nullptr);
    EXPECT_EQ(music->getRestarts(), 1);
    EXPECT_EQ(music->getPlayer()->getState(), midp::Player::STARTED);
    music->playerUpdate(nullptr, midp::PlayerListener::END_OF_MEDIA, nullptr);
    EXPECT_EQ(music->getRestarts(), 1) << "another player's end is not ours";

    // A resource the copy lacks, and none: nothing plays, one line.
    testing::internal::CaptureStderr();
    music->play(41);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("музыку"), std::string::npos) << log;
    EXPECT_EQ(music->getPlayer(), nullptr);
    music->step();
    music->stopMusic();
    EXPECT_EQ(music->getResource(), -1);
    BGMusic::setOtherAudioQuery(nullptr);
  });
}

TEST(Animation3D, PlaysAWindowOnceOrLooping) {
  midp::ReferenceCountedPointer<m3g::Group> node(new m3g::Group());
  AnimPlayer3D a(node);
  midp::ReferenceCountedPointer<midp::Class> cls(a.getClass());
  midp::ReferenceCountedPointer<midp::String> name(cls->getName());
  EXPECT_EQ(gameStringUtf8(name), "game.AnimPlayer3D");
  a.play(100, 400, false);
  EXPECT_TRUE(a.isPlaying());
  a.update(250);
  EXPECT_EQ(a.getTime(), 350);
  a.update(100);
  EXPECT_FALSE(a.isPlaying());
  EXPECT_EQ(a.getTime(), 400);
  a.play(100, 400, true);
  a.update(700);
  EXPECT_EQ(a.getTime(), 200) << "looped";
  a.play(50, 10, false);
  EXPECT_FALSE(a.isPlaying()) << "a window of no length";
  AnimPlayer3D none;
  none.play(0, 10, false);
  none.update(5);
  EXPECT_EQ(none.getTime(), 5);
}

TEST(Camera, FieldsOfViewTrackingAndShake) {
  EXPECT_FLOAT_EQ(GameCamera::wideFov(60.0f, 0), 60.0f);
  const float wide = GameCamera::wideFov(60.0f, 128);
  EXPECT_NEAR(std::tan(MathTrig::degToRad(wide) / 2), std::tan(MathTrig::degToRad(30.0f)) * 1280.0f / 1024.0f, 1e-5f);
  EXPECT_NEAR(GameCamera::horFov(90.0f, 2.0f, 1.0f), 2 * MathTrig::radToDeg(std::atan(2.0f)), 1e-4f);
  EXPECT_FLOAT_EQ(GameCamera::horFov(50.0f, 2.0f, 0.0f), 50.0f);

  GameObject runner;
  runner.position = MathVector(10, 2, 0);
  GameCamera cam(false), split(true);
  cam.startSmoothTracking(&runner, false);
  EXPECT_FLOAT_EQ(cam.getLookFromX(), 10.0f + GameCamera::CAMERA_OFFSET[0]);
  EXPECT_FLOAT_EQ(cam.getLookFromZ(), GameCamera::CAMERA_OFFSET[2]);
  EXPECT_FLOAT_EQ(cam.getLookAtY(), 2.0f + GameCamera::CAMERA_TARGET_OFFSET[1]);
  split.startSmoothTracking(&runner, false);
  EXPECT_FLOAT_EQ(split.getLookFromZ(), GameCamera::CAMERA_OFFSET_SPLIT[2]) << "the split view is farther back";
  runner.position = MathVector(20, 2, 0);
  cam.startSmoothTracking(&runner, true);
  cam.update(GameCamera::SMOOTH_TRACKING_MS / 4, 4.0f / 3.0f);
  EXPECT_GT(cam.getLookFromX(), 10.0f);
  EXPECT_LT(cam.getLookFromX(), 20.0f) << "on its way";
  cam.update(GameCamera::SMOOTH_TRACKING_MS, 4.0f / 3.0f);
  EXPECT_FLOAT_EQ(cam.getLookFromX(), 20.0f);
  // The transform looks from `from` toward `at`: its last column is the eye, its third the back.
  float m[16];
  cam.getTransform(m);
  EXPECT_FLOAT_EQ(m[3], cam.getLookFromX());
  EXPECT_GT(m[10], 0.9f) << "looking down −z";
  EXPECT_GT(m[5], 0.9f) << "up is +y";
  cam.startShake(0.5f, 100);
  cam.update(30, 1.0f);
  EXPECT_NE(cam.getShakeOffset(), 0.0f);
  cam.update(100, 1.0f);
  EXPECT_EQ(cam.getShakeOffset(), 0.0f) << "over after its time";
  EXPECT_EQ(cam.getFOV(), GameCamera::DEFAULT_FOV);
  EXPECT_LT(cam.getNearClip(), cam.getFarClip());
}

TEST(Blender, WeightsEaseOrJumpAndTheRunnerTables) {
  AnimationBlenderData data;
  data.setBlenders({{7, 8, 9}});
  midp::ReferenceCountedPointer<m3g::Group> figure(new m3g::Group());
  AnimationBlender b(0, &data);
  ASSERT_EQ(b.getChannelCount(), 3);
  EXPECT_EQ(AnimationBlender(5, &data).getChannelCount(), 0) << "an unknown blender has no channels";
  b.setNode(figure);
  b.setChannelWeight(1, 1.0f, 0);
  b.update(100, true);
  EXPECT_NEAR(b.getChannelWeight(1), 0.5f, 1e-5f) << "eases";
  b.update(100, true);
  EXPECT_NEAR(b.getChannelWeight(1), 1.0f, 1e-5f);
  b.setChannelWeight(0, 1.0f, AnimationBlender::FLAG_JUMP | AnimationBlender::FLAG_ZERO_OTHERS);
  EXPECT_EQ(b.getChannelWeight(0), 1.0f);
  EXPECT_EQ(b.getChannelWeight(1), 0.0f) << "others zeroed at once with a jump";
  b.setAllChannelWeightsToZero(false);
  EXPECT_EQ(b.getChannelTarget(0), 0.0f);
  EXPECT_EQ(b.getChannelWeight(0), 1.0f);
  b.setChannelWeight(9, 1.0f, 0);
  b.setChannelWeight(-1, 1.0f, 0);
  EXPECT_EQ(b.getChannelWeight(9), 0.0f);

  GameObjectRunnerData runners;
  runners.setSoloAnims({{3, 2, 100, 5}});
  midp::array<int> solo = runners.getSoloAnim(0);
  ASSERT_EQ(solo.length, 4);
  EXPECT_EQ(solo[1], 2);
  EXPECT_EQ(solo[3], 5);
  EXPECT_EQ(runners.getSoloAnim(1).length, 0);

  EXPECT_EQ(GhostAnimation::getCurrentLevelGhostFilename(3), "GhostS-03");
  PlayerLevelHooks h;
  h.playerGhostFilename = []() -> const char* { return "ghost-net-7"; };
  registerGameHooks(h);
  EXPECT_EQ(GhostAnimation::getCurrentLevelGhostFilename(3), "ghost-net-7");
  resetGameHooks();
}

TEST(Assets, SceneGraphHelpers) {
  midp::ReferenceCountedPointer<m3g::Group> a(new m3g::Group()), b(new m3g::Group());
  midp::ReferenceCountedPointer<m3g::Group> piece(new m3g::Group());
  midp::ReferenceCountedPointer<m3g::Group> child(new m3g::Group());
  piece->addChild(child);
  M3GAssets::addNode(a, piece);
  EXPECT_EQ(piece->getParent(), static_cast<m3g::Node*>(a.operator->()));
  M3GAssets::addNode(b, piece);
  EXPECT_EQ(piece->getParent(), static_cast<m3g::Node*>(b.operator->())) << "moved, not shared";
  EXPECT_EQ(a->getChildCount(), 0);
  M3GAssets::applyAlphaFactor(piece, 0.25f);
  EXPECT_FLOAT_EQ(child->getAlphaFactor(), 0.25f) << "every node under it";
  M3GAssets::applyAlphaFactor(piece, 3.0f);
  EXPECT_FLOAT_EQ(piece->getAlphaFactor(), 1.0f);
  M3GAssets::orphanNode(piece);
  EXPECT_EQ(piece->getParent(), nullptr);
  M3GAssets::orphanNode(piece);
  M3GAssets::orphanNode(nullptr);
  M3GAssets::addNode(nullptr, piece);

  struct Mode {
    int flags;
    bool depthTest, depthWrite, colour, alpha;
  } const modes[] = {{0, false, false, false, false}, {1, true, false, false, false}, {2, false, true, false, false},
                     {4, false, false, true, false},  {8, false, false, false, true},  {15, true, true, true, true}};
  for (auto const& m : modes) {
    midp::ReferenceCountedPointer<m3g::CompositingMode> c(
        M3GAssets::createCompositingMode(m.flags, 0.5f, m3g::CompositingMode::kAlphaAdd));
    EXPECT_EQ(c->isDepthTestEnabled(), m.depthTest) << m.flags;
    EXPECT_EQ(c->isDepthWriteEnabled(), m.depthWrite) << m.flags;
    EXPECT_EQ(c->isColorWriteEnabled(), m.colour) << m.flags;
    EXPECT_EQ(c->isAlphaWriteEnabled(), m.alpha) << m.flags;
    EXPECT_EQ(c->getBlending(), m3g::CompositingMode::kAlphaAdd);
    EXPECT_FLOAT_EQ(c->getAlphaThreshold(), 0.5f);
  }

  M3GAssets assets;
  assets.setModels({{5, -1}});
  EXPECT_EQ(assets.getModelCount(), 1);
  EXPECT_EQ(assets.loadModel(1, 4), nullptr) << "out of range";
  EXPECT_EQ(assets.loadModel(-1, 4), nullptr);
  EXPECT_EQ(assets.loadTexture(0, 4), nullptr) << "no texture record";
}

// The heroine is built with the skin's figure when the catalogue has it, and dressed; another
// player gets figure 16 and no hooks.
TEST(Assets, ThePlayerAsksTheSkinHooks) {
  static int s_asked = -1, s_dressed = 0;
  DressingHooks h;
  h.playerModel = [](int figure) {
    s_asked = figure;
    return 2;
  };
  h.dressPlayer = [](m3g::Node*) { ++s_dressed; };
  registerGameHooks(h);
  midp::ReferenceCountedPointer<AppEngine> e(new AppEngine());
  testing::internal::CaptureStderr();
  e->loadAssets();
  testing::internal::GetCapturedStderr();
  e->getM3GAssets()->setModels({{1, -1}, {2, -1}, {3, -1}});
  testing::internal::CaptureStderr();
  GameObjectPlayer heroine(0);
  GameObjectPlayer other(1);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(s_asked, 0);
  EXPECT_EQ(heroine.getFigure(), 2);
  EXPECT_EQ(s_dressed, 1);
  EXPECT_EQ(other.getFigure(), GameObjectPlayer::OTHER_PLAYER_FIGURE);
  h.playerModel = [](int) { return 99; };
  registerGameHooks(h);
  GameObjectPlayer again(0);
  EXPECT_EQ(again.getFigure(), 0) << "a number the catalogue lacks keeps the level's figure";
  resetGameHooks();
}

// A picture saved through the picker lands in the XDG pictures folder; the flags follow on the
// main thread. No image fails the same way.
TEST(Photos, SavedToThePicturesFolder) {
  EXPECT_ISOLATED([] {
    gamecopy::TempDir home;
    ::setenv("HOME", home.path().c_str(), 1);
    std::filesystem::create_directories(home.path() + "/Shots");
    ::setenv("XDG_PICTURES_DIR", (home.path() + "/Shots").c_str(), 1);
    PhotoPicker picker;
    midp::ReferenceCountedPointer<midp::ImageIPhone> image(midp::createScaledImage(8, 8, 1));
    {
      midp::ReferenceCountedPointer<midp::Graphics> g(image->getGraphics());
      g->setColor(200, 40, 40);
      g->fillRect(0, 0, 8, 8);
    }
    picker.savePhoto(image);
    for (int i = 0; i < 100 && !picker.isSaveDone(); ++i) port::objc::runMainThreadQueue();
    ASSERT_TRUE(picker.isSaveDone());
    EXPECT_FALSE(picker.isSaveFailed());
    int files = 0;
    for (auto const& f : std::filesystem::directory_iterator(home.path() + "/Shots/Corvanta"))
      files += f.path().extension() == ".png";
    EXPECT_EQ(files, 1);
    picker.savePhoto(nullptr);
    for (int i = 0; i < 100 && !picker.isSaveDone(); ++i) port::objc::runMainThreadQueue();
    EXPECT_TRUE(picker.isSaveFailed());
  });
}

}  // namespace

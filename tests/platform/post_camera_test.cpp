// The game camera the temporal effects read: only with the game scene up and its level loaded.
#include <gtest/gtest.h>

#include <cstdlib>

#include "apple/files/Files.h"
#include "apple/uikittext/RuntimeFonts.h"
#include "audio/OpenAL.h"
#include "game/AppEngine.h"
#include "game/GameHooks.h"
#include "game/GameScreen.h"
#include "game/Scene.h"
#include "platform/post/PostChain.h"
#include "support/child/RunIsolated.h"
#include "support/gamecopy/GameData.h"
#include "support/gamecopy/GameScreenData.h"
#include "support/gamecopy/PlayerFolder.h"

TEST(GameCamera, NoneOutsideALoadedLevel) {
  EXPECT_ISOLATED([] {
    float m[16], speed = -1;
    EXPECT_FALSE(port::platform::gameCamera(m, &speed));  // no engine
    gamecopy::TempDir tmp;
    gamecopy::GameCopy copy;
    gamecopy::addGameData(copy);
    gamecopy::addGameScreenData(copy);
    port::audio::useLoopback(48000);
    ::setenv("OSTREL_LANG", "en", 1);
    ASSERT_TRUE(port::files::openGame(copy.writeApp(tmp.path()), nullptr));
    resetGameHooks();
    port::uikit::registerRuntimeFonts();
    midp::ReferenceCountedPointer<AppEngine> engine = new AppEngine();
    engine->getTextManager()->loadStrings();
    engine->getTextManager()->loadFonts();
    engine->changeScene(Scene::SCENE_GAME);
    engine->runLoop(16);
    SceneGame* scene = engine->getSceneGame();
    ASSERT_NE(scene, nullptr);
    ASSERT_LT(scene->getLoadingStep(), 13);
    EXPECT_FALSE(port::platform::gameCamera(m, &speed));
    EXPECT_EQ(speed, -1);
    for (int i = 0; i < 200 && scene->getLoadingStep() < 13; ++i) engine->runLoop(16);
    ASSERT_GE(scene->getLoadingStep(), 13);
    GameScreen* screen = scene->getGameScreen(0);
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(screen->getWorld() && screen->getM3GCamera() && screen->getPlayerObject());
    ASSERT_TRUE(port::platform::gameCamera(m, &speed));
    EXPECT_GE(speed, 0.0f);
    EXPECT_FLOAT_EQ(m[15], 1.0f);
    // Leaving the game scene takes the camera away again.
    engine->changeScene(Scene::SCENE_MENU);
    engine->runLoop(16);
    EXPECT_FALSE(port::platform::gameCamera(m, &speed));
  });
}

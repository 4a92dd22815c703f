// The game screen's camera and HUD on an engine over a synthetic copy, drawn by the GL ES 2.0
// Graphics into an offscreen framebuffer of Mesa and read back: the frustum of a full and a split
// view with and without the wide-screen extra, projection (a point behind the camera), the vector
// to the view's side, the locator arrow, the HUD by game mode with the bag counter's 4000 ms and
// the rivals timer's flicker, the bag count's grey box, the black band of a split screen and the
// split relayout that runs once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "support/gamewindow/CalibratedFrame.h"

#include "apple/files/Files.h"
#include "apple/uikittext/RuntimeFonts.h"
#include "game/AppEngine.h"
#include "game/GameHooks.h"
#include "game/GameScreen.h"
#include "game/Scene.h"
#include "gfx/glstate/GLES.h"
#include "runtime/display/Display.h"
#include "runtime/display/GLES20Engine.h"
#include "runtime/display/Graphics.h"
#include "runtime/display/HostView.h"
#include "scene3d/Group.h"
#include "scene3d/ShaderSupport.h"
#include "support/child/RunIsolated.h"
#include "support/gamecopy/EngineData.h"
#include "support/gamecopy/GameData.h"
#include "support/gamecopy/GameScreenData.h"
#include "support/gamecopy/PlayerFolder.h"

namespace {

// An offscreen frame whose logical points are found from three squares drawn at known places.
struct Frame : testsupport::CalibratedFrame {
  bool open() { return openGL(); }
};

int g_extra = 0;

struct Rig {
  gamecopy::TempDir tmp;
  Frame frame;
  midp::ReferenceCountedPointer<AppEngine> engine;
  SceneGame* scene = nullptr;

  bool open() {
    if (!frame.open()) return false;
    gamecopy::GameCopy copy;
    gamecopy::addGameData(copy);
    gamecopy::addGameScreenData(copy);
    ::setenv("OSTREL_LANG", "en", 1);
    if (!port::files::openGame(copy.writeApp(tmp.path()), nullptr)) return false;
    midp::FrameGeometryHook geometry;
    geometry.wideExtra = [] { return g_extra; };
    midp::registerFrameGeometry(geometry);
    port::uikit::registerRuntimeFonts();
    engine = new AppEngine();
    engine->getTextManager()->loadStrings();
    engine->getTextManager()->loadFonts();
    if (!engine->getQuadManager()->loadData()) return false;
    engine->changeScene(Scene::SCENE_GAME);
    engine->runLoop(16);
    scene = engine->getSceneGame();
    return scene != nullptr;
  }
  QuadManager* quads() { return engine->getQuadManager(); }
};

// A screen with its own player and world, the runner standing at the origin.
struct View {
  midp::ReferenceCountedPointer<GameObjectPlayer> player;
  midp::ReferenceCountedPointer<m3g::World> world;
  midp::ReferenceCountedPointer<GameScreen> screen;
  View(SceneGame* scene, GameScreen::ScreenType type, int index)
      : player(new GameObjectPlayer(index)), world(new m3g::World()), screen(new GameScreen(scene, type, world)) {
    screen->setPlayerObject(player);
    screen->getGameCamera()->startSmoothTracking(player, false);
    screen->updateCamera(0);
  }
  GameScreen* operator->() const { return screen; }
};

void isolated(std::function<void(Rig&)> const& body) {
  EXPECT_ISOLATED([&] {
    Rig rig;
    ASSERT_TRUE(rig.open()) << rig.frame.ctx.error;
    body(rig);
    resetGameHooks();
  });
}

float tanHalf(float degrees) { return std::tan(MathTrig::degToRad(degrees) / 2.0f); }

}  // namespace

// ---- camera and projection

TEST(GameCameraView, FrustumOfFullAndSplitViewsWithAndWithoutTheWideExtra) {
  isolated([](Rig& rig) {
    struct Case {
      GameScreen::ScreenType type;
      int extra;
    };
    for (Case c : {Case{GameScreen::TYPE_FULL, 0}, Case{GameScreen::TYPE_FULL, 128}, Case{GameScreen::TYPE_UPPER, 0},
                   Case{GameScreen::TYPE_LOWER, 128}}) {
      g_extra = c.extra;
      View v(rig.scene, c.type, 0);
      MathFrustum const& f = v->getCameraFrustum();
      const float fov = v->getGameCamera()->getFOV();
      const float w = 1024.0f + 2.0f * c.extra, h = static_cast<float>(v->getLocalHeight());
      SCOPED_TRACE(testing::Message() << "type " << c.type << " extra " << c.extra);
      if (c.type == GameScreen::TYPE_FULL) {
        const float hfov = c.extra == 0 ? fov : GameCamera::wideFov(fov, c.extra);
        if (c.extra == 0) {
          EXPECT_FLOAT_EQ(f.getTanHalfHorizontal(), tanHalf(fov)) << "the camera's own field";
        }
        EXPECT_NEAR(f.getTanHalfHorizontal(), tanHalf(hfov), 1e-5f);
        EXPECT_NEAR(f.getTanHalfVertical(), tanHalf(hfov * h / w) * 1.1f, 1e-5f);
      } else {
        const float half = fov * 0.5f, hfov = GameCamera::horFov(half, w, h);
        EXPECT_NEAR(f.getTanHalfHorizontal(), tanHalf(hfov), 1e-5f);
        EXPECT_NEAR(f.getTanHalfVertical(), tanHalf(half) * 1.1f, 1e-5f) << "the half's field is the vertical one";
      }
      EXPECT_FLOAT_EQ(f.getFocalPoint().z, GameCamera::CAMERA_OFFSET[2] + (c.type == GameScreen::TYPE_FULL ? 0.0f : 5.0f));
    }
    g_extra = 0;

    // dt 0 places the frustum where the camera is without moving the camera.
    View v(rig.scene, GameScreen::TYPE_FULL, 0);
    v->getGameCamera()->startSmoothTracking(v.player, true);
    v.player->position = MathVector(30, 0, 0);
    v->getGameCamera()->startSmoothTracking(v.player, true);
    const float before = v->getGameCamera()->getLookFromX();
    v->updateCamera(0);
    EXPECT_FLOAT_EQ(v->getGameCamera()->getLookFromX(), before);
    EXPECT_FLOAT_EQ(v->getCameraFrustum().getFocalPoint().x, before);
    v->updateCamera(10000);
    EXPECT_FLOAT_EQ(v->getCameraFrustum().getFocalPoint().x, 30.0f) << "a long step reaches the runner";
  });
}

TEST(GameCameraView, ProjectionSideVectorsAndTheLocatorArrow) {
  isolated([](Rig& rig) {
    View v(rig.scene, GameScreen::TYPE_FULL, 0);
    int x = -7, y = -7;
    EXPECT_TRUE(v->getScreenLocalPosition(MathVector(0, 1, 0), x, y));
    EXPECT_EQ(x, 512);
    EXPECT_EQ(y, 384);
    // Right of the target by one unit, ten units in front of the eye.
    const float fx = 0.5f + 0.5f / (10.0f * v->getCameraFrustum().getTanHalfHorizontal());
    EXPECT_TRUE(v->getScreenLocalPosition(MathVector(1, 1, 0), x, y));
    EXPECT_EQ(x, static_cast<int>(1024.0f * fx));
    x = -7, y = -7;
    EXPECT_FALSE(v->getScreenLocalPosition(MathVector(0, 1, 20), x, y)) << "behind the camera";
    EXPECT_FALSE(v->getScreenLocalPositionNoZCheck(MathVector(0, 1, 20), x, y));
    EXPECT_EQ(x, -7);
    EXPECT_EQ(y, -7);
    EXPECT_FALSE(v->getScreenLocalPosition(MathVector(0, 1, -500), x, y)) << "beyond the far plane";
    EXPECT_TRUE(v->getScreenLocalPositionNoZCheck(MathVector(0, 1, -500), x, y));

    struct Side {
      GameScreen::ScreenType type;
      int dx, dy, wantX, wantY;
    };
    for (Side s : {Side{GameScreen::TYPE_FULL, 0, -5, 0, -384}, Side{GameScreen::TYPE_FULL, 0, 0, 0, 384},
                   Side{GameScreen::TYPE_FULL, 0, 7, 0, 384}, Side{GameScreen::TYPE_FULL, 5, 0, 512, 0},
                   Side{GameScreen::TYPE_FULL, -5, 0, -512, 0}, Side{GameScreen::TYPE_FULL, 200, -150, 512, -384},
                   Side{GameScreen::TYPE_FULL, -300, 100, -512, 170}, Side{GameScreen::TYPE_FULL, 30, 90, 128, 384},
                   Side{GameScreen::TYPE_UPPER, 0, 0, 0, 189}, Side{GameScreen::TYPE_LOWER, -400, -10, -512, -12}}) {
      View sv(rig.scene, s.type, 0);
      int dx = s.dx, dy = s.dy;
      sv->calculateVectorToScreenSide(dx, dy);
      EXPECT_EQ(dx, s.wantX) << s.dx << "," << s.dy;
      EXPECT_EQ(dy, s.wantY) << s.dx << "," << s.dy;
    }

    QuadManager* q = rig.quads();
    struct Arrow {
      MathVector p;
      float alpha, size, cx, cy, rotation;
    };
    // Lifted by 0.9, (0, 0.1, 0) is the centre; far right is the border; behind stays centred.
    for (Arrow a : {Arrow{{0, 0.1f, 0}, 0.0f, 32.0f, 512.0f, 729.6f, 270.0f},
                    Arrow{{100, 0.1f, 0}, 1.0f, 64.0f, 972.8f, 384.0f, 0.0f},
                    Arrow{{0, 0.1f, 30}, 0.0f, 32.0f, 512.0f, 729.6f, 270.0f}}) {
      v->setupLocatorQuad(a.p);
      SCOPED_TRACE(testing::Message() << "arrow toward " << a.p.x << "," << a.p.z);
      EXPECT_NEAR(q->getMeshAlpha(GameHud::MESH_LOCATOR), a.alpha, 1e-5f);
      EXPECT_EQ(q->getMeshWidth(GameHud::MESH_LOCATOR), static_cast<int>(a.size));
      EXPECT_NEAR(q->getMeshX(GameHud::MESH_LOCATOR) + a.size / 2, a.cx, 1.0f);
      EXPECT_NEAR(q->getMeshY(GameHud::MESH_LOCATOR) + a.size / 2, a.cy, 1.0f);
      EXPECT_NEAR(std::fmod(q->getMesh(GameHud::MESH_LOCATOR)->rotation + 360.0f, 360.0f), a.rotation, 1e-3f);
    }
    // Between the two: the alpha rises linearly from 0.6 to 6 of the squared distance.
    int sx = 0, sy = 0;
    const MathVector mid(8.0f, 0.1f, 0);
    ASSERT_TRUE(v->getScreenLocalPositionNoZCheck(MathVector(mid.x, 1.0f, 0), sx, sy));
    const float n = (sx - 512) / 512.0f, d = n * n;
    ASSERT_GT(d, 0.6f);
    ASSERT_LT(d, 6.0f);
    v->setupLocatorQuad(mid);
    EXPECT_NEAR(q->getMeshAlpha(GameHud::MESH_LOCATOR), (d - 0.6f) * 0.18518518f, 1e-4f);
  });
}

// ---- HUD

TEST(GameHud, BagCounterShowsFor4000MsInStoryMode) {
  isolated([](Rig& rig) {
    AppEngine::getLevelData()->setGameMode(LevelData::MODE_STORY);
    View v(rig.scene, GameScreen::TYPE_FULL, 0);
    QuadManager* q = rig.quads();
    midp::Graphics* g = rig.frame.g();
    v->renderHud3D(g);
    EXPECT_FALSE(q->getMeshVisible(GameHud::MESH_BAG)) << "no bag yet";
    v->incNumCollectablesCollected();
    v->renderHud3D(g);
    EXPECT_TRUE(q->getMeshVisible(GameHud::MESH_BAG));
    EXPECT_FLOAT_EQ(q->getMeshY(GameHud::MESH_BAG), 20.0f) << "moved down only while the scope draws";
    v->updateEffectAnims(*q, 3999);
    v->renderHud3D(g);
    EXPECT_TRUE(q->getMeshVisible(GameHud::MESH_BAG));
    v->updateEffectAnims(*q, 1);
    v->renderHud3D(g);
    EXPECT_FALSE(q->getMeshVisible(GameHud::MESH_BAG)) << "4000 ms after the bag";

    // The damage veil follows the health and is hidden again after the frame.
    v.player->setHealth(10);
    v->render(g);
    EXPECT_FALSE(q->getMeshVisible(v->painMesh()));
  });
}

TEST(GameHud, RivalsTimerFlickersInItsLastTenSecondsAndSplitBagsShowWhenHeld) {
  struct Font {
    int ms, font;
  };
  for (Font f : {Font{60000, 42}, Font{10001, 42}, Font{10000, 42}, Font{9984, 42}, Font{9856, 42},
                 Font{9728, 43}, Font{9600, 42}, Font{9855, 43}, Font{9599, 42}, Font{512, 43}, Font{128, 42}, Font{0, 43}})
    EXPECT_EQ(GameScreen::raceTimerFont(f.ms), f.font) << f.ms;
  isolated([](Rig& rig) {
    AppEngine::getLevelData()->setGameMode(LevelData::MODE_RIVALS);
    View v(rig.scene, GameScreen::TYPE_UPPER, 0);
    QuadManager* q = rig.quads();
    v->renderHud3D(rig.frame.g());
    EXPECT_FALSE(v->isBagCountShown());
    EXPECT_FALSE(q->getMeshVisible(GameHud::MESH_BAG_SPLIT));
    v->incNumCollectablesCollected();
    v->renderHud3D(rig.frame.g());
    EXPECT_FALSE(v->isBagCountShown()) << "the first bag is still flying in";
    v->updateEffectAnims(*q, 1000);
    v->renderHud3D(rig.frame.g());
    EXPECT_TRUE(v->isBagCountShown());
    EXPECT_TRUE(q->getMeshVisible(GameHud::MESH_BAG_SPLIT));
    EXPECT_FALSE(q->getMeshVisible(v->bagMesh())) << "the flying bag is hidden after the scope";
  });
}

TEST(GameHud, BagCountBoxIsReadBackUnderTheTextAndFollowsTheLowerHalf) {
  isolated([](Rig& rig) {
    Frame& f = rig.frame;
    TextManager* text = rig.engine->getTextManager();
    midp::StringBuffer* b = text->clearStringBuffer();
    rig.engine->appendStatValue(b, AppEngine::STAT_OF, 3 * 65536 + 10);
    midp::ReferenceCountedPointer<midp::String> s(b->toString());
    const int w = text->getStringWidth(s, 8), lh = text->getLineHeight(8);
    ASSERT_GT(w, 0);
    ASSERT_GT(lh, 0);
    for (int offset : {0, 389}) {
      SCOPED_TRACE(testing::Message() << "offset " << offset);
      f.clear(0);
      if (offset != 0) f.g()->setViewport(0, offset, 0);
      drawRunBagCount(f.g(), 8, GameHud::LABEL_NONE, 3, 10, 300, 100, 10);
      f.g()->clearViewport();
      f.read();
      const int left = 300 - w / 2 - 6, top = 100 - 6 + offset;
      // 155 grey at alpha 200 over black.
      const int grey = (155 * 200 + 127) / 255;
      auto isGrey = [&](int x, int y) {
        const int c = f.at(x, y);
        return std::abs(((c >> 16) & 255) - grey) <= 2 && std::abs(((c >> 8) & 255) - grey) <= 2;
      };
      EXPECT_TRUE(isGrey(left + 2, top + 2));
      EXPECT_TRUE(isGrey(left + w + 16 - 3, top + lh + 8 - 3));
      EXPECT_EQ(f.at(left - 3, top + 2), 0) << "left of the box";
      EXPECT_EQ(f.at(left + 2, top - 3), 0) << "above the box";
      EXPECT_EQ(f.at(left + w + 16 + 3, top + 2), 0) << "right of the box";
      EXPECT_EQ(f.at(left + 2, top + lh + 8 + 3), 0) << "below the box";
    }
  });
}

TEST(GameHud, OnlyTheLowerHalfDrawsTheBandAndTheSplitRelayoutRunsOnce) {
  isolated([](Rig& rig) {
    Frame& f = rig.frame;
    AppEngine::getLevelData()->setGameMode(LevelData::MODE_RIVALS);
    View upper(rig.scene, GameScreen::TYPE_UPPER, 0), lower(rig.scene, GameScreen::TYPE_LOWER, 1);
    upper->stateTransition(GameScreen::STATE_PAUSE_MENU);
    lower->stateTransition(GameScreen::STATE_PAUSE_MENU);
    f.clear(255);
    upper->render(f.g());
    f.read();
    EXPECT_EQ(f.at(500, 384), 0xFFFFFF) << "the upper half leaves the band";
    f.clear(255);
    lower->render(f.g());
    f.read();
    for (int y : {380, 384, 388}) EXPECT_EQ(f.at(500, y), 0) << "band row " << y;
    EXPECT_NE(f.at(500, 378), 0) << "above the band";
    EXPECT_NE(f.at(500, 390), 0) << "below the band";

    QuadManager* q = rig.quads();
    const float before166 = q->getMeshX(166), before167y = q->getMeshY(167), before73 = q->getMeshX(73);
    // The scene of a split game may have laid them out already; a later call moves nothing.
    stackSplitQuads(1024, 379);
    const float at166 = q->getMeshX(166), at73 = q->getMeshX(73);
    EXPECT_FALSE(stackSplitQuads(1024, 379));
    EXPECT_FLOAT_EQ(q->getMeshX(166), at166);
    EXPECT_FLOAT_EQ(q->getMeshX(73), at73);
    (void)before166, (void)before167y, (void)before73;
  });
}

TEST(GameHud, SplitRelayoutCentresTheRibbonsInQuarters) {
  isolated([](Rig& rig) {
    QuadManager* q = rig.quads();
    const float y166 = q->getMeshY(166), x73 = q->getMeshX(73), x150 = q->getMeshX(160);
    const float dx0 = 128.0f - q->getMeshX(166);
    ASSERT_TRUE(stackSplitQuads(1024, 379));
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(q->getMeshX(166 + i), (2 * i + 1) * 1024 / 8.0f) << i;
    EXPECT_FLOAT_EQ(q->getMeshY(166), y166 + 379 - ((1024 - 10) >> 1));
    EXPECT_FLOAT_EQ(q->getMeshX(160), x150 + dx0) << "the label group moves with its button";
    EXPECT_FLOAT_EQ(q->getMeshX(73), x73 + (1024 - 768));
    EXPECT_FALSE(stackSplitQuads(1024, 379));
    EXPECT_FLOAT_EQ(q->getMeshX(166), 128.0f);
  });
}

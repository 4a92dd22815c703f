// The game world's services: the frustum's projection, angles, the five interpolation curves, the
// signal filters' 30 ms steps, collision shapes, the level table and the chapter map reader.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "apple/files/Files.h"
#include "editor/Level.h"
#include "game/AppEngine.h"
#include "game/Collision.h"
#include "game/GameData.h"
#include "game/GameHooks.h"
#include "game/Interpolation.h"
#include "game/MathTypes.h"
#include "game/SkyrendMap.h"
#include "runtime/stream/ByteArrayStream.h"
#include "scene3d/Group.h"
#include "support/child/RunIsolated.h"
#include "support/gamecopy/EngineData.h"
#include "support/gamecopy/GameData.h"
#include "support/gamecopy/PlayerFolder.h"
#include "support/m3g/M3GWriter.h"

namespace {

testing::Environment* const kEnv = testing::AddGlobalTestEnvironment(new gamecopy::PlayerFolder);

midp::InputStream* streamOf(std::string const& bytes) {
  midp::array<signed char> a(static_cast<int>(bytes.size()));
  for (size_t i = 0; i < bytes.size(); ++i) a[static_cast<int>(i)] = static_cast<signed char>(bytes[i]);
  return new midp::ByteArrayInputStream(a);
}

// Looking down −z from (0, 0, 10) with a 90° horizontal field on a 1024 × 768 screen.
TEST(Frustum, ProjectsPointsToScreenFractions) {
  MathFrustum f;
  f.set(MathVector(0, 0, 10), MathVector(0, 0, 0), 1.0f, 50.0f, 90.0f, 1024.0f, 768.0f);
  const float tanV = std::tan(90.0f * 768.0f / 1024.0f / 2.0f * MathTrig::PI / 180.0f) * 1.1f;
  EXPECT_NEAR(f.getTanHalfHorizontal(), 1.0f, 1e-5f);
  EXPECT_NEAR(f.getTanHalfVertical(), tanV, 1e-5f);
  struct Case {
    MathVector p;
    bool inRange;
    float fx, fy;
  } const cases[] = {
      {{0, 0, 0}, true, 0.5f, 0.5f},                      // straight ahead: the middle
      {{10, 0, 0}, true, 1.0f, 0.5f},                     // at depth 10, x 10 is the right edge
      {{-5, 0, 0}, true, 0.25f, 0.5f},                    //
      {{0, 10 * tanV, 0}, true, 0.5f, 0.0f},              // up is the top edge
      {{0, -5 * tanV, 5}, true, 0.5f, 1.0f},              // depth 5
      {{3, 0, 9.5f}, false, 0, 0},                        // nearer than the near plane
      {{0, 0, -45}, false, 0, 0},                         // beyond the far plane
  };
  for (auto const& c : cases) {
    float fx = -1, fy = -1;
    EXPECT_EQ(f.getScreenPositionFraction(c.p, fx, fy), c.inRange) << c.p.x << "," << c.p.y << "," << c.p.z;
    if (!c.inRange) continue;
    EXPECT_NEAR(fx, c.fx, 1e-4f);
    EXPECT_NEAR(fy, c.fy, 1e-4f);
  }
  float fx = 0, fy = 0;
  EXPECT_TRUE(f.getScreenPositionFractionNoZCheck(MathVector(0, 0, -45), fx, fy)) << "no depth check";
  EXPECT_NEAR(fx, 0.5f, 1e-4f);
  EXPECT_FALSE(f.getScreenPositionFractionNoZCheck(MathVector(0, 0, 20), fx, fy)) << "behind the eye";
  EXPECT_EQ(f.getFocalPoint().z, 10.0f);
  // A turned view: looking along +x, so +z is to the right.
  f.set(MathVector(0, 0, 0), MathVector(1, 0, 0), 0.5f, 50.0f, 90.0f, 1024.0f, 768.0f);
  ASSERT_TRUE(f.getScreenPositionFraction(MathVector(4, 0, 4), fx, fy));
  EXPECT_NEAR(fx, 1.0f, 1e-4f);
  // No direction: nothing projects.
  f.set(MathVector(1, 1, 1), MathVector(1, 1, 1), 0.5f, 50.0f, 60.0f, 1024.0f, 768.0f);
  EXPECT_FALSE(f.getScreenPositionFraction(MathVector(0, 0, 0), fx, fy));
}

TEST(Trig, AngleFromUpIsClockwiseNegative) {
  struct Case {
    float x, y, deg;
  } const cases[] = {{0, -1, 0}, {1, 0, -90}, {-1, 0, 90}, {0, 1, -180}, {1, -1, -45}};
  for (auto const& c : cases) EXPECT_NEAR(MathTrig::calcAngleFromUpToVectorDeg(c.x, c.y), c.deg, 1e-4f) << c.x << "," << c.y;
}

TEST(Interpolation, FiveCurvesFromStartToEnd) {
  struct Case {
    int type;
    float quarter, half;  // fractions of the way at 25 and 50 ms of 100
  } const cases[] = {
      {0, 0.25f, 0.5f},
      {1, 0.0625f, 0.25f},
      {2, 0.4375f, 0.75f},
      {3, 0.015625f, 0.125f},
      {4, 1 - 0.421875f, 0.875f},
  };
  for (auto const& c : cases) {
    InterpolationFloatTimed i;
    i.start(10.0f, 20.0f, 100, static_cast<InterpolationTimed::InterpolationType>(c.type));
    EXPECT_FALSE(i.isFinished());
    EXPECT_FLOAT_EQ(i.getCurrentValue(), 10.0f) << c.type;
    i.update(25);
    EXPECT_NEAR(i.getCurrentValue(), 10.0f + 10.0f * c.quarter, 1e-4f) << c.type;
    i.update(25);
    EXPECT_NEAR(i.getCurrentValue(), 10.0f + 10.0f * c.half, 1e-4f) << c.type;
    i.update(500);
    EXPECT_TRUE(i.isFinished());
    EXPECT_FLOAT_EQ(i.getCurrentValue(), 20.0f) << "never past the end";
  }
  InterpolationFloatTimed now;
  now.start(1.0f, 3.0f, 0, InterpolationTimed::LINEAR);
  EXPECT_TRUE(now.isFinished());
  EXPECT_FLOAT_EQ(now.getCurrentValue(), 3.0f) << "no time: at the end at once";
  InterpolationFloatTimed stopped;
  stopped.start(0.0f, 1.0f, 100, InterpolationTimed::LINEAR);
  stopped.update(40);
  stopped.stop();
  stopped.update(40);
  EXPECT_TRUE(stopped.isFinished());
  EXPECT_NEAR(stopped.getCurrentValue(), 0.4f, 1e-5f) << "stopped where it was";
}

// One step per whole 30 ms, the rest kept for the next update.
TEST(Filter, StepsEveryThirtyMilliseconds) {
  SignalFilter low(SignalFilter::LOW_PASS, 60.0f, 0.0f);
  low.setTargetValue(1.0f);
  low.update(29);
  EXPECT_FLOAT_EQ(low.getFilteredValue(), 0.0f) << "less than a step";
  low.update(1);
  EXPECT_FLOAT_EQ(low.getFilteredValue(), 0.5f);  // halfway: 30 of a 60 ms constant
  low.update(60);
  EXPECT_FLOAT_EQ(low.getFilteredValue(), 0.875f);
  for (int i = 0; i < 100; ++i) low.update(16);
  EXPECT_NEAR(low.getFilteredValue(), 1.0f, 1e-4f);

  SignalFilter smooth(SignalFilter::SMOOTHSTEP, 120.0f, 2.0f);
  smooth.setTargetValue(6.0f);
  std::vector<float> got;
  for (int i = 0; i < 5; ++i) {
    smooth.update(30);
    got.push_back(smooth.getFilteredValue());
  }
  // Progress 1/4, 1/2, 3/4, 1, 1 along smoothstep from 2 to 6.
  const float want[5] = {2 + 4 * 0.15625f, 4.0f, 2 + 4 * 0.84375f, 6.0f, 6.0f};
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(got[i], want[i], 1e-4f) << i;
  SignalFilter instant(SignalFilter::LOW_PASS, 10.0f, 0.0f);
  instant.setTargetValue(3.0f);
  instant.update(30);
  EXPECT_FLOAT_EQ(instant.getFilteredValue(), 3.0f) << "a constant below a step follows at once";
}

TEST(Collision, ShapesAndSegments) {
  midp::ReferenceCountedPointer<CollShape> box(new CollOrthoHexahedron(0, 0, -1, 2, 1, 1));
  midp::ReferenceCountedPointer<CollShape> negX(new CollOrthoRampNegX(0, 0, -1, 2, 2, 1));
  midp::ReferenceCountedPointer<CollShape> posX(new CollOrthoRampPosX(0, 0, -1, 2, 2, 1));
  midp::ReferenceCountedPointer<CollShape> oct(new CollOctahedron(0, 0, 0, 2, 2, 2));
  EXPECT_EQ(box->getShapeType(), 0);
  EXPECT_EQ(negX->getShapeType(), 1);
  EXPECT_EQ(posX->getShapeType(), 2);
  EXPECT_EQ(oct->getShapeType(), 3);
  EXPECT_TRUE(negX->contains({0.2f, 1.7f, 0})) << "high at minimum x";
  EXPECT_FALSE(negX->contains({1.8f, 1.7f, 0}));
  EXPECT_TRUE(posX->contains({1.8f, 1.7f, 0}));
  EXPECT_FALSE(oct->contains({0.1f, 0.1f, 0.1f})) << "a corner of the box is outside the octahedron";
  EXPECT_TRUE(oct->contains({1, 1, 1}));
  float t = -1;
  EXPECT_TRUE(box->intersects(MathLine({-2, 0.5f, 0}, {2, 0.5f, 0}), t));
  EXPECT_NEAR(t, 0.5f, 1e-5f);
  EXPECT_FALSE(box->intersects(MathLine({-2, 3, 0}, {2, 3, 0}), t));
  // Over the low end of the +x ramp but under its high end.
  EXPECT_TRUE(posX->intersects(MathLine({-1, 1.5f, 0}, {3, 1.5f, 0}), t));
  EXPECT_NEAR(t, 0.25f + 0.75f * 0.25f * 2, 0.05f);
}

TEST(Levels, TableProgressAndBadIndexes) {
  LevelData levels;
  gamecopy::LevelSpec a, b, c;
  a.unique = "roof", a.nameId = 10, a.map = 300, a.multiplayerMap = 301, a.bags = 3;
  b.unique = "yard", b.nameId = 11, b.type = 1;
  c.unique = "arena", c.type = 2, c.map = -1;
  midp::ReferenceCountedPointer<midp::InputStream> in(streamOf(gamecopy::levelTable({a, b, c})));
  ASSERT_TRUE(levels.loadData(in));
  ASSERT_EQ(levels.getLevelNum(), 3);
  Level* roof = levels.getLevel(0);
  EXPECT_EQ(levels.getLevel(3), nullptr);
  EXPECT_EQ(levels.getLevel(-1), nullptr);
  EXPECT_EQ(roof->getName(), 10);
  EXPECT_EQ(roof->getMapResId(), 300);
  levels.setGameMode(LevelData::MODE_RACE);
  EXPECT_EQ(roof->getMapResId(), 301) << "the multiplayer map in a multiplayer mode";
  EXPECT_EQ(levels.getLevel(2)->getMapResId(), -1);
  struct Stars {
    int ms, stars;
  } const stars[] = {{-1, 0}, {40000, 3}, {45000, 3}, {45001, 2}, {60000, 2}, {89999, 1}, {90001, 0}};
  for (auto const& s : stars) EXPECT_EQ(roof->getMinStarsWithTime(s.ms), s.stars) << s.ms;
  EXPECT_EQ(roof->getSpeedRunRequirementMillis(1), 90000);
  EXPECT_EQ(roof->getSpeedRunRequirementMillis(4), 0);

  testing::internal::CaptureStderr();
  EXPECT_FALSE(levels.setCurrentLevelByIndex(0, 3));
  EXPECT_FALSE(levels.setCurrentLevelByIndex(7, 0));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("уровня 3 в режиме 0 нет"), std::string::npos) << log;
  EXPECT_EQ(levels.getGameMode(), LevelData::MODE_RACE) << "a refused choice changes nothing";
  midp::ReferenceCountedPointer<midp::String> yard(new midp::String("yard"));
  ASSERT_TRUE(levels.setCurrentLevelByUID(LevelData::MODE_STORY, yard));
  EXPECT_EQ(levels.getCurrentLevelIndex(), 1);
  EXPECT_TRUE(levels.isCurrentLevelLastStory());

  EXPECT_EQ(levels.getNumUnlockedLevels(), 1);
  ASSERT_TRUE(levels.setCurrentLevelByIndex(LevelData::MODE_SPEED_RUN, 0));
  levels.setLevelComplete(50000, 5);
  EXPECT_EQ(roof->getBestSpeedRunTimeMillis(), 50000);
  EXPECT_EQ(roof->getNumBagsFound(), 3) << "never more than the level has";
  EXPECT_EQ(roof->getNumStarsAchieved(), 2);
  levels.setLevelComplete(70000, 0);
  EXPECT_EQ(roof->getBestSpeedRunTimeMillis(), 50000) << "the best time stays";
  EXPECT_EQ(levels.getNumUnlockedLevels(), 2);
  EXPECT_EQ(levels.calculateNumCollectedStars(), 2);

  // While a player level plays, its record answers and the game's progress stays.
  static int s_recorded = -1;
  PlayerLevelHooks h;
  h.playerLevelPlaying = [] { return true; };
  h.playerLevelRecord = [](int ms) {
    s_recorded = ms;
    return 2;
  };
  registerGameHooks(h);
  EXPECT_EQ(levels.setLevelComplete(30000, 1), 2);
  EXPECT_EQ(s_recorded, 30000);
  EXPECT_EQ(roof->getBestSpeedRunTimeMillis(), 50000);
  resetGameHooks();

  // Cut short: said, and no levels.
  const std::string whole = gamecopy::levelTable({a, b});
  midp::ReferenceCountedPointer<midp::InputStream> cut(streamOf(whole.substr(0, whole.size() - 3)));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(levels.loadData(cut));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("таблица уровней обрывается после 1"), std::string::npos);
  EXPECT_EQ(levels.getLevelNum(), 0);
  EXPECT_EQ(levels.getCurrentLevelObject(), nullptr);
}

// One map with one of everything: each section lands in its place, bit 30 marks a mirrored piece.
gamecopy::MapSpec sampleMap() {
  gamecopy::MapSpec m;
  m.palette = 2;
  m.modelSet = 3;
  m.minX = -10, m.maxX = 90, m.cellWidth = 50, m.cellCount = 2;
  // Strip 0 (solid) covers shapes 0 and 1, strip 2 (balance) shape 2.
  m.strips = {{0, 1}, {0, 2}, {2, 2}, {2, 2}, {2, 3}, {2, 3}, {3, 3}, {3, 3}};
  m.shapes = {{0, 0, 40, 2, 0, 0x0102}, {50, 0, 60, 4, 2, 3}, {10, 2, 30, 2.5f, 0, 1}};
  gamecopy::MapSectionSpec sec;
  sec.box[3] = 10, sec.box[4] = 10, sec.box[5] = 1;
  sec.slots = 1;
  gamecopy::MapNodeSpec plain, mirrored;
  plain.word = 5, plain.x = 1.5f, plain.hasHighlight = 1, plain.highlightType = 1;
  plain.box[2] = 4, plain.box[3] = 4;
  mirrored.word = 0x40000006u, mirrored.x = 7, mirrored.hasHighlight = 2;
  sec.nodes = {plain, mirrored};
  gamecopy::MapColumnSpec col;
  col.box[3] = 20, col.box[4] = 10, col.box[5] = 1;
  col.sections = {sec};
  m.layers = {{col}};
  m.paths = {{{1, 2, 0, 1, 500}, {5, 2, 0, 0, 250}}};
  m.fallZones = {{0, -10, -1, 100, -5, 1}};
  m.damageZones = {};
  m.objects = {{3, 12, 3, 0}, {4, 20, 0, 0, 0}, {3, 30, 3, 0, -1, 1, {0, 0, 0, 1}}, {6, 1, 1, 0}};
  m.starts = {{2, 2.5f, 0, 1}, {4, 2.5f, 0, static_cast<float>(-1)}};
  m.finishes = {{80, 0, 5, 10}};
  m.checkpoints = {{{40, 0, 45, 6}, {0, 0, 0, 0}}};
  m.ambient = {{4, 1, 2, 3}};
  m.oneShots = {};
  m.music = {{7, 50, 0, 0}, {8, 60, 0, 0}};
  m.zipLines = {{10, 20, 30, 10, 1.5f}};
  m.popups = {{12, 0, 0, 5, 5}};
  m.cutscenes = {{3, 60, 0, 70, 5}};
  m.cameraAnims = {{9, {{1000, 500, 0, 1, 2, 3, 4, 5}}}};
  return m;
}

TEST(Map, ReadsEverySectionInFileOrder) {
  EXPECT_ISOLATED([] {
    static std::vector<int> s_mirrored;
    PlayerLevelHooks h;
    h.playerLevelPlaying = [] { return true; };
    h.mirrorPiece = [](m3g::Node* n) { s_mirrored.push_back(n ? 1 : 0); };
    registerGameHooks(h);
    SkyrendMap map(2);
    midp::ReferenceCountedPointer<midp::InputStream> in(streamOf(gamecopy::chapterMap(sampleMap())));
    midp::ReferenceCountedPointer<m3g::World> world(new m3g::World());
    testing::internal::CaptureStderr();
    ASSERT_TRUE(map.loadMap(in, world));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(map.getPaletteIndex(), 2);
    EXPECT_EQ(map.getMapId(), 7);
    EXPECT_EQ(map.getModelSetIndex(), 3);
    EXPECT_EQ(map.getMinX(), -10.0f);
    EXPECT_EQ(map.getCellCount(), 2);
    ASSERT_EQ(map.getShapes().length, 3) << "the last strip entry's end";
    EXPECT_EQ(map.getShapes()[0]->getShapeType(), 0);
    EXPECT_EQ(map.getShapes()[1]->getShapeType(), 2);
    EXPECT_EQ(map.getShapeMaterials()[0], 2) << "only the low byte";
    EXPECT_EQ(map.getShapes()[2]->getBounds().maxY, 2.5f);
    EXPECT_EQ(map.getShapes()[0]->getBounds().minZ, CollShape::MAP_MIN_Z);
    int first = 0, end = 0;
    map.getStripRange(0, 0, 55, first, end);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(end, 2);
    map.getStripRange(2, 0, 1, first, end);
    EXPECT_EQ(end - first, 1);
    map.getStripRange(0, 95, 99, first, end);
    EXPECT_EQ(end, 0) << "past maxX no shape is tested";
    // Points far past the map's ends take its first and last cells.
    map.getStripRange(0, -1e30f, 1e30f, first, end);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(end, 2) << "a point whose cell does not fit in an int";
    map.getStripRange(0, std::nanf(""), 1, first, end);
    EXPECT_EQ(first, 0);
    float t = 0;
    EXPECT_TRUE(map.intersects(MathLine({-5, 1, 0}, {20, 1, 0}), 0, t, 1));
    EXPECT_NEAR(t, 0.2f, 1e-4f);
    EXPECT_FALSE(map.intersects(MathLine({-5, 10, 0}, {20, 10, 0}), 0, t, 1));

    ASSERT_EQ(map.getLayers().size(), 1u);
    ChunkSection const& sec = map.getLayers()[0].columns[0].sections[0];
    EXPECT_EQ(sec.pieces, (std::vector<int>{5, 6}));
    EXPECT_EQ(sec.mirrored, (std::vector<bool>{false, true}));
    ASSERT_EQ(sec.highlights.size(), 1u) << "a highlight byte of 2 has no record";
    EXPECT_EQ(sec.highlights[0].type, 1);
    EXPECT_EQ(sec.highlights[0].maxX, 4.0f);
    EXPECT_EQ(s_mirrored.size(), 0u) << "no palette in this copy: no node to mirror";
    ASSERT_EQ(map.getPaths().size(), 1u);
    EXPECT_EQ(map.getPaths()[0][1].speed, 250);
    EXPECT_EQ(map.getFallZones().size(), 1u);
    EXPECT_EQ(map.getFallZones()[0].minY, -10.0f);
    EXPECT_TRUE(map.getDamageZones().empty());
    ASSERT_EQ(map.getObjectRecords().size(), 4u);
    EXPECT_TRUE(map.getObjectRecords()[2].hasRef);
    EXPECT_EQ(map.getObjectRecords()[2].ref.node, 1);
    EXPECT_EQ(map.getNumCollectablesTotal(), 2);
    EXPECT_EQ(map.getCollectableList()[1]->getPosition().x, 30.0f);
    ASSERT_EQ(map.getStarts().size(), 2u);
    EXPECT_EQ(map.getStarts()[1].facing, -1);
    ASSERT_EQ(map.getFinishes().size(), 1u);
    EXPECT_EQ(map.getFinishes()[0].maxX, 85.0f) << "corner plus width";
    ASSERT_EQ(map.getCheckpoints().size(), 1u);
    EXPECT_EQ(map.getCheckpoints()[0]->getGlobalBounds().maxX, 45.0f);
    EXPECT_EQ(map.resolveHighlight({0, 0, 0, 0})->type, 1);
    EXPECT_EQ(map.resolveHighlight({0, 0, 0, 5}), nullptr);
    EXPECT_EQ(map.resolveNode({1, 0, 0, 0}), nullptr) << "a reference past the tree";
    EXPECT_EQ(map.getAmbientSounds()[0].position.z, 3.0f);
    EXPECT_TRUE(map.getOneShotSounds().empty());
    EXPECT_EQ(map.getMusicCues().size(), 2u);
    EXPECT_EQ(map.getZipLines()[0].endOffset, 1.5f);
    EXPECT_EQ(map.getPopups()[0].id, 12);
    EXPECT_EQ(map.getCutsceneTriggers()[0].minX, 60.0f);
    ASSERT_EQ(map.getCameraAnims().size(), 1u);
    EXPECT_EQ(map.getCameraAnims()[0].target, 9);
    EXPECT_EQ(map.getCameraAnims()[0].steps[0].at.z, 5.0f);
    EXPECT_EQ(map.getUniqueGameObjectID(map.getCollectableList()[0]), 2 << 16 | 0);
    EXPECT_FALSE(map.singlePlayerCheckpointActivated());
    map.getCheckpoints()[0]->checkpointActivated();
    EXPECT_TRUE(map.singlePlayerCheckpointActivated());
    EXPECT_EQ(map.getGraphicsGroup()->getParent(), static_cast<m3g::Node*>(world.operator->()));
    resetGameHooks();
  });
}

// Columns and sections out of the view stop drawing; those in it, or spanning it, draw.
TEST(Map, CullingFollowsTheView) {
  EXPECT_ISOLATED([] {
    gamecopy::MapSpec m = sampleMap();
    gamecopy::MapColumnSpec far = m.layers[0][0];
    for (float* b : {far.box, far.sections[0].box}) b[0] = 500, b[3] = 520;
    m.layers[0].push_back(far);
    SkyrendMap map;
    midp::ReferenceCountedPointer<midp::InputStream> in(streamOf(gamecopy::chapterMap(m)));
    testing::internal::CaptureStderr();
    ASSERT_TRUE(map.loadMap(in, nullptr));
    testing::internal::GetCapturedStderr();
    MathFrustum f;
    f.set(MathVector(10, 5, 20), MathVector(10, 5, 0), 0.5f, 100.0f, 60.0f, 1024.0f, 768.0f);
    map.cullView(f);
    EXPECT_EQ(map.getVisibleColumnCount(), 1);
    EXPECT_TRUE(map.getLayers()[0].columns[0].visible);
    EXPECT_FALSE(map.getLayers()[0].columns[1].sections[0].visible);
    EXPECT_FALSE(map.getLayers()[0].columns[1].sections[0].group->isRenderingEnabled());
    f.set(MathVector(510, 5, 20), MathVector(510, 5, 0), 0.5f, 100.0f, 60.0f, 1024.0f, 768.0f);
    map.cullView(f);
    EXPECT_FALSE(map.getLayers()[0].columns[0].visible);
    EXPECT_TRUE(map.getLayers()[0].columns[1].visible);
    // Close up inside a wide column: its corners fall on both sides of the screen.
    f.set(MathVector(10, 5, 2), MathVector(10, 5, 0), 0.5f, 100.0f, 60.0f, 1024.0f, 768.0f);
    map.cullView(f);
    EXPECT_TRUE(map.getLayers()[0].columns[0].visible);
    // A culled graphic follows its bounds.
    midp::ReferenceCountedPointer<GameObjectCulledGraphic> g(
        new GameObjectCulledGraphic(nullptr, CollBounds{600, 0, -1, 610, 5, 1}));
    map.addCullObject(g);
    map.updateObjectCulling(0);
    EXPECT_FALSE(g->isVisible());
  });
}

// Pieces come from the chapter's palette (its resource from the map tables); a player level's
// mirrored piece is a copy, placed, then handed to the mirror hook; a registered template wins.
TEST(Map, PiecesFromThePaletteAndTheMirrorBit) {
  EXPECT_ISOLATED([] {
    static std::vector<m3g::Node*> s_mirrored;
    static int s_templateAsks = 0;
    gamecopy::TempDir tmp;
    gamecopy::GameCopy copy;
    gamecopy::addGameData(copy);
    m3gtest::M3GWriter w;
    w.header();
    w.add(m3gtest::M3GWriter::kGroup, m3gtest::Fields().node(5).i32(0));
    w.add(m3gtest::M3GWriter::kGroup, m3gtest::Fields().node(6).i32(0));
    const m3gtest::ByteVector palette = w.file();
    copy.addFile("res/" + gamecopy::resourceName(310), std::string(palette.begin(), palette.end()));
    copy.addFile("res/maptables.bin", gamecopy::mapTables({{0, 0, 310}, {}, {}, {}, {}, {}}));
    copy.addFile("res/" + gamecopy::resourceName(311), gamecopy::chapterMap(sampleMap()));
    ASSERT_TRUE(port::files::openGame(copy.writeApp(tmp.path()), nullptr));
    PlayerLevelHooks h;
    h.playerLevelPlaying = [] { return true; };
    h.mirrorPiece = [](m3g::Node* n) { s_mirrored.push_back(n); };
    h.pieceTemplate = [](MapPalette*, int) -> m3g::Node* {
      ++s_templateAsks;
      return nullptr;
    };
    registerGameHooks(h);
    SkyrendMap map;
    ASSERT_EQ(SkyrendMap::RES_LOOKUP_ARRAY[2], 310);
    ASSERT_TRUE(map.loadMap(311, nullptr));
    ASSERT_NE(map.getPalette(), nullptr);
    EXPECT_EQ(map.getPalette()->getPieceCount(), 2);
    ChunkSection const& sec = map.getLayers()[0].columns[0].sections[0];
    ASSERT_EQ(sec.nodes.size(), 2u);
    ASSERT_TRUE(sec.nodes[0] && sec.nodes[1]);
    EXPECT_NE(static_cast<m3g::Node*>(sec.nodes[1]), map.getPalette()->getSharedNode(6)) << "a copy";
    float t[3] = {0, 0, 0};
    sec.nodes[1]->getTranslation(t);
    EXPECT_FLOAT_EQ(t[0], 7.0f) << "placed before the hook";
    ASSERT_EQ(s_mirrored.size(), 1u);
    EXPECT_EQ(s_mirrored[0], static_cast<m3g::Node*>(sec.nodes[1]));
    EXPECT_EQ(s_templateAsks, 2) << "a player level's pieces are all copies";
    EXPECT_EQ(sec.nodes[0]->getParent(), static_cast<m3g::Node*>(sec.group.operator->()));
    EXPECT_EQ(map.resolveNode({0, 0, 0, 1}), static_cast<m3g::Node*>(sec.nodes[1]));
    resetGameHooks();
  });
}

// One format for both sides: the editor's codec reads the bytes this reader reads, writes them back
// unchanged, and a map the codec writes after an edit reads here with the edit in place.
TEST(Map, TheEditorsCodecAndThisReaderAgree) {
  EXPECT_ISOLATED([] {
    const std::string text = gamecopy::chapterMap(sampleMap());
    const std::vector<uint8_t> bytes(text.begin(), text.end());
    port::editor::Map m;
    std::string error;
    ASSERT_TRUE(port::editor::readMap(bytes, &m, &error)) << error;
    EXPECT_EQ(port::editor::writeMap(m), bytes);
    EXPECT_EQ(m.shapes.size(), 3u);
    EXPECT_TRUE(m.layers[0].columns[0].sections[0].nodes[1].flipped);
    m.objects.push_back(port::editor::Object{3, port::editor::toFix(70), port::editor::toFix(1), 0, -1, 0, {}});
    m.starts[0].facing = -1;
    const std::vector<uint8_t> edited = port::editor::writeMap(m);
    SkyrendMap map;
    midp::ReferenceCountedPointer<midp::InputStream> in(streamOf(std::string(edited.begin(), edited.end())));
    testing::internal::CaptureStderr();
    ASSERT_TRUE(map.loadMap(in, nullptr));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(map.getNumCollectablesTotal(), 3);
    EXPECT_EQ(map.getCollectableList()[2]->getPosition().x, 70.0f);
    EXPECT_EQ(map.getStarts()[0].facing, -1);
    EXPECT_EQ(map.getCameraAnims().size(), 1u) << "read to the end";
  });
}

TEST(Map, ACutMapKeepsWhatCameBeforeAndSaysSo) {
  EXPECT_ISOLATED([] {
    gamecopy::MapSpec m = sampleMap();
    const std::string whole = gamecopy::chapterMap(m);
    struct Case {
      size_t keep;
      size_t shapes, layers;
    } const cases[] = {{10, 0, 0}, {23 + 32 + 21, 3, 0}, {whole.size() - 1, 3, 1}};
    for (auto const& c : cases) {
      SkyrendMap map;
      midp::ReferenceCountedPointer<midp::InputStream> in(streamOf(whole.substr(0, c.keep)));
      testing::internal::CaptureStderr();
      EXPECT_FALSE(map.loadMap(in, nullptr)) << c.keep;
      const std::string log = testing::internal::GetCapturedStderr();
      EXPECT_NE(log.find("карта обрывается"), std::string::npos) << log;
      EXPECT_EQ(map.getLayers().size(), c.layers) << c.keep;
      EXPECT_EQ(static_cast<size_t>(map.getShapes().length), c.shapes) << c.keep;
    }
    // No resource at all: one line, an empty level.
    SkyrendMap none;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(none.loadMap(-1, nullptr));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("карты -1 нет"), std::string::npos);
    EXPECT_EQ(ostrel_map_table_size(0), 48);
    EXPECT_EQ(ostrel_map_table_size(5), 14);
    EXPECT_EQ(ostrel_map_table_size(6), 0);
    EXPECT_EQ(ostrel_map_table_size(-1), 0);
  });
}

// The checkpoint's dish turns over 750 ms toward its look; the player's services.
TEST(Objects, CheckpointDishAndPlayerServices) {
  GameObjectCheckpoint cp(3);
  EXPECT_EQ(cp.getType(), GameObject::TYPE_CHECKPOINT);
  cp.checkpointActivated();
  EXPECT_TRUE(cp.isDishTurning());
  cp.update(749);
  EXPECT_TRUE(cp.isDishTurning());
  cp.update(1);
  EXPECT_FALSE(cp.isDishTurning());
  EXPECT_FLOAT_EQ(cp.getDishAngle(), GameObjectCheckpoint::DISH_ACTIVE_ANGLE);
  cp.setCheckpointActive(false);
  cp.updateDishSelection();
  cp.update(750);
  EXPECT_FLOAT_EQ(cp.getDishAngle(), GameObjectCheckpoint::DISH_IDLE_ANGLE);

  GameObjectPlayer p(0);
  EXPECT_EQ(p.getTapGesture(), 16);
  p.setState(15);
  EXPECT_EQ(p.getTapGesture(), 64) << "on the zip line a tap lets go";
  p.addGesture(1);
  p.addGesture(16);
  EXPECT_EQ(p.takeGestures(), 17);
  EXPECT_EQ(p.getGestures(), 0);
  p.decNumCollectablesCollected();
  EXPECT_EQ(p.getNumCollectablesCollected(), 0) << "never below none";
  p.incNumCollectablesCollected();
  EXPECT_EQ(p.getNumCollectablesCollected(), 1);
  EXPECT_FLOAT_EQ(p.getHealthFraction(), 1.0f);
  p.meleeByPlayer();
  p.meleeByPlayer();
  EXPECT_FLOAT_EQ(p.getHealthFraction(), 0.9f) << "immune for a moment after a hit";
  p.update(GameObjectPlayer::IMMUNE_MS);
  EXPECT_FALSE(p.isImmuneToOtherPlayer());
  p.setHealth(-3);
  EXPECT_FLOAT_EQ(p.getHealthFraction(), 0.0f);
  EXPECT_EQ(GameObjectRunner::hashVisual(1, 10, true), 10 << 3 | 1 << 1 | 1);
  EXPECT_EQ(GameObjectRunner::hashVisual(0, 33, false), 33 << 3);
}

// Police hooks: a state change, aim and a shot each reach the race; a null bullet is the officer's own.
TEST(Objects, PoliceTellTheRace) {
  static std::vector<std::string> s_calls;
  RaceHooks h;
  h.enemyChanged = [](GameObjectPolice* o) { s_calls.push_back("changed " + std::to_string(o->npcState)); };
  h.enemyAimBegin = [](GameObjectPolice*) { s_calls.push_back("aim"); };
  h.enemyAimEnd = [] { s_calls.push_back("aim end"); };
  h.enemyBullet = [](SkyrendMap*, float, float, float, float) -> GameObject* {
    s_calls.push_back("bullet");
    return nullptr;
  };
  registerGameHooks(h);
  SkyrendMap map;
  midp::ReferenceCountedPointer<GameObjectPolice> cop(new GameObjectPolice(&map, 1));
  cop->stateTransition(3);
  cop->beginAim(1);
  GameObject* shot = cop->fire(0.0f);
  cop->endAim();
  EXPECT_EQ(s_calls, (std::vector<std::string>{"changed 3", "aim", "bullet", "aim end"}));
  ASSERT_NE(shot, nullptr);
  EXPECT_EQ(shot->getType(), GameObject::TYPE_BULLET);
  EXPECT_EQ(map.getObjects().size(), 1u) << "the officer's own bullet joins the map";
  cop->setTakedownState(GameObjectPolice::DISARMED);
  EXPECT_FALSE(cop->isOfficerActive());
  cop->setTakedownState(0);
  EXPECT_TRUE(cop->isOfficerActive());
  shot->update(1000);
  EXPECT_NEAR(shot->getPosition().x, 30.0f, 1e-3f);
  resetGameHooks();
}

}  // namespace

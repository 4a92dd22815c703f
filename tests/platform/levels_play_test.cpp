// Playing a player level on the real engine's level table: preparation and its refusals, the
// state from pending to closed, every game hook (neutral unless the level plays), the best files,
// and the levels shared with a race peer.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "apple/files/Files.h"
#include "editor/Level.h"
#include "game/AppEngine.h"
#include "game/GameData.h"
#include "game/GameHooks.h"
#include "game/ResourceManager.h"
#include "game/Scene.h"
#include "online/Json.h"
#include "game/SkyrendMap.h"
#include "platform/levels/ChallengeLevels.h"
#include "platform/levels/LevelFile.h"
#include "platform/levels/LevelSupports.h"
#include "platform/levels/MapCheck.h"
#include "runtime/stream/ByteArrayStream.h"
#include "scene3d/Group.h"
#include "scene3d/IndexBuffer.h"
#include "scene3d/Mesh.h"
#include "scene3d/VertexArray.h"
#include "scene3d/VertexBuffer.h"
#include "platform/levels/PlayerLevels.h"
#include "platform/levels/SoloBags.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/lang/String.h"
#include "runtime/stream/Stream.h"
#include "support/levels/HeldElsewhere.h"
#include "support/wait/WaitUntil.h"
#include "runtime/thread/Worker.h"
#include "support/capture/StderrCapture.h"
#include "support/files/Files.h"
#include "support/gamecopy/EngineData.h"
#include "support/gamecopy/GameData.h"
#include "support/gamecopy/PlayerFolder.h"
#include "support/levels/MapBytes.h"
#include "support/levels/MapCounts.h"
#include "support/pieces/PieceMeshes.h"

using namespace port::platform;

namespace {

testing::Environment* const kEnv = testing::AddGlobalTestEnvironment(new gamecopy::PlayerFolder);

std::string mapText(bool bags) {
  const std::vector<uint8_t> v = port::editor::writeMap(levelsupport::minimalMap(bags));
  return std::string(v.begin(), v.end());
}

void makeLevel(std::string const& id, std::string const& json, bool withMap = true, bool bags = false) {
  const std::string folder = levelsDir() + "/" + id;
  ASSERT_TRUE(testsupport::makeDirs(folder));
  ASSERT_TRUE(testsupport::writeFile(folder + "/level.json", json));
  if (withMap) {
    ASSERT_TRUE(testsupport::writeFile(folder + "/level.bin", mapText(bags)));
  }
}

std::string raceJson(std::string const& palette, std::string const& extra = "") {
  return "{\"name\": \"Roof\", \"author\": \"Ann\", \"palette\": \"" + palette + "\"" + extra + "}";
}

// A game copy whose level table has four levels: maps resource_10 … resource_13, the second
// level's multiplayer map resource_20.
class PlayLevels : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    static gamecopy::TempDir tmp;
    gamecopy::GameCopy copy;
    gamecopy::addGameData(copy);
    std::vector<gamecopy::LevelSpec> levels(4);
    for (int i = 0; i < 4; ++i) levels[i].map = 10 + i, levels[i].unique = "l" + std::to_string(i);
    levels[1].multiplayerMap = 20;
    copy.addFile("res/levels.bin", gamecopy::levelTable(levels));
    ASSERT_TRUE(port::files::openGame(copy.writeApp(tmp.path()), nullptr));
    ResourceManager::resetTable();
    ASSERT_TRUE(AppEngine::getLevelData()->loadData());
    ASSERT_EQ(AppEngine::getLevelData()->getLevelNum(), 4);
    registerPlayerLevelHooks();
  }
  void SetUp() override {
    clearPlayerLevel();
    setTestRun(false);
    AppEngine::getLevelData()->setCurrentLevelByIndex(0, 0);
  }
  void TearDown() override { clearPlayerLevel(); }
};

// Every hook's answer, as one line, so a table of states compares at once.
std::string hookAnswers() {
  midp::ReferenceCountedPointer<midp::InputStream> map(ostrel_player_map());
  midp::ReferenceCountedPointer<midp::String> title(ostrel_player_level_title());
  const char* ghost = ostrel_player_ghost_filename();
  SharedLevel shared;
  return "playing " + std::to_string(ostrel_player_level_playing()) + " map " + (map ? "yes" : "null") +
         " supports " + std::to_string(ostrel_player_level_supports()) + " no_board " +
         std::to_string(ostrel_player_level_no_board()) + " title " + (title ? "yes" : "null") + " best " +
         std::to_string(ostrel_player_level_best()) + " ghost " + (ghost ? ghost : "null") + " solo " +
         std::to_string(ostrel_player_level_solo()) + " board '" + playerLevelBoard() + "' shared " +
         (currentSharedLevel(&shared) ? "yes" : "no") + " bestBags '" + playingBestBags() + "'";
}
const std::string kNeutral =
    "playing 0 map null supports 0 no_board 0 title null best -1 ghost null solo 0 board '' shared no bestBags ''";

TEST_F(PlayLevels, PreparationRefusesEachFaultWithItsMessageAndKeepsTheState) {
  const std::string folder = levelsDir();
  makeLevel("nomap", raceJson("resource_11"), false);
  makeLevel("array", "[1, 2]");
  makeLevel("broken", "{\"palette\": ");
  makeLevel("nopal", "{\"name\": \"x\", \"palette\": 5}");
  makeLevel("arena", raceJson("multiplayer_02", ", \"mode\": \"race\""));
  makeLevel("arenachap", raceJson("multiplayer_chapter_02"));
  makeLevel("badmap", raceJson("resource_11"));
  ASSERT_TRUE(testsupport::writeFile(folder + "/badmap/level.bin", "abc"));
  makeLevel("bagsmap", raceJson("resource_11", ", \"mode\": \"bags\""), true, false);
  struct Case {
    std::string id, error;
  };
  const std::vector<Case> cases = {
      {"", "id — латиница, цифры, - и _"},
      {std::string(65, 'a'), "id — латиница, цифры, - и _"},
      {"a.b", "id — латиница, цифры, - и _"},
      {"a b", "id — латиница, цифры, - и _"},
      {"\xd0\xb9", "id — латиница, цифры, - и _"},
      {"missing", "level.json — нет такого файла"},
      {"nomap", "level.bin — нет такого файла"},
      {"array", "level.json — не объект JSON"},
      {"broken", "level.json — не объект JSON"},
      {"nopal", "в level.json нет palette (глава копии игры, например chapter_01)"},
      {"arena", "на месте арены multiplayer_02 — только сбор сумок"},
  };
  for (Case const& c : cases) {
    std::string error = "old";
    EXPECT_FALSE(preparePlayerLevel(c.id, &error)) << c.id;
    EXPECT_EQ(error, c.error) << c.id;
  }
  // The map check's own message is passed on; a race map lacks the bag a bag hunt needs, and the
  // multiplayer version of a chapter is no arena.
  std::string error;
  EXPECT_FALSE(preparePlayerLevel("badmap", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(ostrel_player_level_base(), -1) << "nothing became pending";
  EXPECT_FALSE(preparePlayerLevel("bagsmap", &error));
  EXPECT_NE(error.find("сумок"), std::string::npos) << error;
  EXPECT_TRUE(preparePlayerLevel("arenachap", &error)) << error;
  EXPECT_EQ(ostrel_player_level_base(), -1) << "no game level has that map";

  // A failed preparation leaves the last good level as it was (its palette too).
  makeLevel("good", raceJson("resource_12"));
  ASSERT_TRUE(preparePlayerLevel("good", &error)) << error;
  EXPECT_FALSE(preparePlayerLevel("arena", &error));
  EXPECT_EQ(ostrel_player_level_base(), 2);

  // The success line, and ids of every allowed kind.
  makeLevel("a", "{\"palette\": \"resource_10\", \"mode\": \"bags\", \"timeLimit\": 240000}", true, true);
  testsupport::StderrCapture err;
  EXPECT_TRUE(preparePlayerLevel("a", &error)) << error;
  EXPECT_EQ(err.stop(), "ostrel: уровень игрока a — «» (), на месте resource_10, сбор сумок, 180 с\n");
  makeLevel("Ab-9_" + std::string(59, 'z'), raceJson("resource_10"));
  testsupport::StderrCapture err2;
  EXPECT_TRUE(preparePlayerLevel("Ab-9_" + std::string(59, 'z'), &error)) << error;
  EXPECT_EQ(err2.stop(), "ostrel: уровень игрока Ab-9_" + std::string(59, 'z') +
                             " — «Roof» (Ann), на месте resource_10, гонка\n");
}

TEST_F(PlayLevels, ModesSupportsAndBaseIndex) {
  struct Case {
    std::string json;
    bool bags;
    int limit;
    bool supports;
  };
  const std::vector<Case> cases = {
      {"{}", false, 0, false},
      {"{\"mode\": \"Bags\"}", false, 0, false},
      {"{\"mode\": \"bags\", \"timeLimit\": 240000}", true, 180000, false},
      {"{\"mode\": \"bags\", \"timeLimit\": 0}", true, 180000, false},
      {"{\"mode\": \"bags\"}", true, 180000, false},
      {"{\"mode\": \"bags\", \"timeLimit\": 120000, \"origin\": \"empty\"}", true, 120000, true},
      {"{\"mode\": \"bags\", \"timeLimit\": 300000, \"origin\": \"peer\"}", true, 300000, true},
      {"{\"origin\": \"online\", \"supports\": \"hidden\"}", false, 0, false},
      {"{\"origin\": \"chapter\", \"supports\": \"visible\"}", false, 0, true},
      {"{\"origin\": \"uploaded\"}", false, 0, true},
      {"{\"mode\": 7, \"timeLimit\": \"x\", \"origin\": 3}", false, 0, false},
  };
  for (Case const& c : cases) {
    makeLevel("mode", c.json);
    const LevelMode m = readLevelMode("mode");
    EXPECT_EQ(m.bags, c.bags) << c.json;
    EXPECT_EQ(m.timeLimit, c.limit) << c.json;
    port::online::Json j;
    ASSERT_TRUE(port::online::parseJson(c.json, &j));
    EXPECT_EQ(supportsVisible(j), c.supports) << c.json;
  }
  EXPECT_EQ(readLevelMode("nowhere").bags, false);
  EXPECT_EQ(baseIndexOf("resource_10"), 0);
  EXPECT_EQ(baseIndexOf("resource_13"), 3);
  EXPECT_EQ(baseIndexOf("resource_20"), -1) << "a multiplayer map counts only for arenas";
  EXPECT_EQ(baseIndexOf("resource_1"), -1);
  EXPECT_EQ(baseIndexOf(""), -1);
}

TEST_F(PlayLevels, RaceLevelFromPendingToPlayingWithEveryHook) {
  makeLevel("roof", raceJson("resource_11"));
  std::string error;
  EXPECT_EQ(hookAnswers(), kNeutral) << "idle";
  ASSERT_TRUE(preparePlayerLevel("roof", &error)) << error;
  EXPECT_EQ(hookAnswers(), kNeutral) << "pending";
  EXPECT_EQ(ostrel_player_level_record(1000), 0);

  // Claimed once.
  EXPECT_EQ(ostrel_player_level_base(), 1);
  EXPECT_EQ(ostrel_player_level_base(), -1);
  // Placed, but the game is on another chapter: as if there were no player level.
  AppEngine::getLevelData()->setCurrentLevelByIndex(1, 2);
  EXPECT_EQ(hookAnswers(), kNeutral) << "placed elsewhere";
  EXPECT_EQ(ostrel_player_level_record(1000), 0);
  ostrel_player_level_bags(3, 10);
  EXPECT_EQ(testsupport::readFile(levelsDir() + "/roof/best"), "");

  ostrel_player_level_apply(1);
  EXPECT_EQ(AppEngine::getLevelData()->getGameMode(), LevelData::MODE_SPEED_RUN);
  EXPECT_EQ(AppEngine::getLevelData()->getCurrentLevelIndex(), 1);
  EXPECT_EQ(hookAnswers(),
            "playing 1 map yes supports 0 no_board 1 title yes best -1 ghost GhostP-roof solo 0 board '' shared yes "
            "bestBags ''");
  midp::ReferenceCountedPointer<midp::InputStream> map(ostrel_player_map());
  const std::string want = mapText(false);
  std::string got;
  for (int b; (b = map->read()) >= 0;) got.push_back(static_cast<char>(b));
  EXPECT_EQ(got, want);

  // Best times: a tie is no record, one millisecond faster is.
  const std::string best = levelsDir() + "/roof/best";
  EXPECT_EQ(ostrel_player_level_record(50000), 1);
  EXPECT_EQ(testsupport::readFile(best), "50000\n");
  EXPECT_EQ(ostrel_player_level_best(), 50000);
  EXPECT_EQ(ostrel_player_level_record(50000), 0);
  EXPECT_EQ(ostrel_player_level_record(60000), 0);
  EXPECT_EQ(ostrel_player_level_record(49999), 1);
  EXPECT_EQ(testsupport::readFile(best), "49999\n");
  for (const char* stored : {"0\n", "garbage", "-5\n"}) {
    ASSERT_TRUE(testsupport::writeFile(best, stored));
    EXPECT_EQ(ostrel_player_level_record(70000), 1) << stored;
    EXPECT_EQ(testsupport::readFile(best), "70000\n");
  }
  // The finish through the engine's own level data.
  EXPECT_EQ(AppEngine::getLevelData()->setLevelComplete(69000, 0), 1);
  EXPECT_EQ(AppEngine::getLevelData()->getLevel(1)->getBestSpeedRunTimeMillis(), -1)
      << "the chapter's own record is untouched";
  // Another program holding the level: the game's thread does not wait on it, and the record is
  // written by a worker once the lock is free.
  {
    const auto wait = setLevelLockWait(std::chrono::hours(1));
    testsupport::HeldElsewhere held(levelsDir() + "/roof");
    ASSERT_GT(held.pid, 0);
    {
      const port::threads::DrawingThread draws;
      EXPECT_EQ(ostrel_player_level_record(40000), 1);
      EXPECT_EQ(ostrel_player_level_record(80000), 0) << "slower than the file's";
      EXPECT_EQ(ostrel_player_level_record(50000), 0) << "slower than the record still waiting";
      EXPECT_EQ(ostrel_player_level_best(), 40000);
    }
    EXPECT_EQ(testsupport::readFile(best), "69000\n") << "not written while held";
    // The game's end waits for a record still waiting on the lock (its wait is bounded).
    std::thread letGo([&] { held.letGo(); });
    finishLevelRecords();
    EXPECT_EQ(testsupport::readFile(best), "40000\n");
    letGo.join();
    setLevelLockWait(wait);
    ASSERT_TRUE(testsupport::writeFile(best, "69000\n"));
  }

  // A best read at preparation.
  clearPlayerLevel();
  ASSERT_TRUE(preparePlayerLevel("roof", &error));
  ASSERT_EQ(ostrel_player_level_base(), 1);
  ostrel_player_level_apply(1);
  EXPECT_EQ(ostrel_player_level_best(), 69000);
  midp::ReferenceCountedPointer<midp::String> title(ostrel_player_level_title());
  EXPECT_TRUE(title->equals("Roof"));

  // In a challenge: the board, but no record, best or ghost.
  ASSERT_TRUE(testsupport::writeFile(levelsDir() + "/roof/level.json",
                                     raceJson("resource_11", ", \"origin\": \"online\", \"server\": {\"id\": \"s1\", "
                                                             "\"version\": 3, \"board\": \"lb-9\"}")));
  AppEngine::getLevelData()->setGameMode(LevelData::MODE_CHALLENGE);
  EXPECT_EQ(playerLevelBoard(), "lb-9");
  EXPECT_EQ(ostrel_challenge_allowed(), 1);
  // A board that cannot stand in the service's path is no board: no challenge is offered for it.
  for (const char* hostile : {"../level-1", "u1v1?x=1", "u1v1#x", "u1%2Fv1", "u1 v1", "u1\u00e9v1", ""}) {
    ASSERT_TRUE(testsupport::writeFile(
        levelsDir() + "/roof/level.json",
        raceJson("resource_11", std::string(", \"origin\": \"online\", \"server\": {\"id\": \"s1\", "
                                            "\"version\": 3, \"board\": \"") +
                                    hostile + "\"}")));
    EXPECT_EQ(playerLevelBoard(), "") << hostile;
    EXPECT_EQ(ostrel_challenge_allowed(), 0) << hostile;
  }
  ASSERT_TRUE(testsupport::writeFile(levelsDir() + "/roof/level.json",
                                     raceJson("resource_11",
                                              ", \"origin\": \"online\", \"server\": {\"id\": \"s1\", "
                                              "\"version\": 3, \"board\": \"lb-9\"}")));
  EXPECT_EQ(ostrel_player_level_record(1), 0);
  EXPECT_EQ(ostrel_player_level_best(), -1);
  EXPECT_EQ(ostrel_player_ghost_filename(), nullptr);
  EXPECT_EQ(ostrel_player_level_no_board(), 0);
  SharedLevel shared;
  ASSERT_TRUE(currentSharedLevel(&shared));
  EXPECT_EQ(shared.name, "Roof");
  EXPECT_EQ(shared.serverId, "s1");
  EXPECT_EQ(shared.serverVersion, 3);
  EXPECT_EQ(shared.hash, levelHash(shared.map));

  // Leaving for a chapter of its own.
  testsupport::StderrCapture err;
  clearPlayerLevel();
  clearPlayerLevel();
  EXPECT_EQ(err.stop(), "ostrel: уровень игрока roof больше не идёт — глава своя\n");
  EXPECT_EQ(hookAnswers(), kNeutral);
  setTestRun(true);
  EXPECT_EQ(ostrel_player_level_test(), 1) << "the test flag is answered whatever the state";
}

TEST_F(PlayLevels, SoloBagHuntKeepsOnlyMoreBags) {
  makeLevel("hunt", "{\"name\": \"H\", \"palette\": \"resource_13\", \"mode\": \"bags\", \"timeLimit\": 120000}",
            true, true);
  std::string error;
  ASSERT_TRUE(preparePlayerLevel("hunt", &error)) << error;
  ASSERT_EQ(ostrel_player_level_base(), 3);
  ostrel_player_level_apply(3);
  LevelData* levels = AppEngine::getLevelData();
  EXPECT_EQ(levels->getGameMode(), LevelData::MODE_RIVALS);
  EXPECT_EQ(levels->getLevelTimeLimitMillis(), 120000);
  EXPECT_FALSE(levels->isMultiplayerCombatAllowed());
  EXPECT_EQ(ostrel_player_level_solo(), 1);
  EXPECT_EQ(ostrel_player_level_record(1000), 0) << "no race record in a bag hunt";

  const std::string file = levelsDir() + "/hunt/best_bags";
  testsupport::StderrCapture err;
  ostrel_player_level_bags(3, 10);
  EXPECT_EQ(testsupport::readFile(file), "3/10\n");
  ASSERT_TRUE(testsupport::writeFile(file, "3/10\n"));
  struct stat before {};
  ::stat(file.c_str(), &before);
  ostrel_player_level_bags(3, 10);
  ostrel_player_level_bags(4, 10);
  EXPECT_EQ(err.stop(),
            "ostrel: уровень игрока hunt: сумок 3 из 10 — лучший сбор\n"
            "ostrel: уровень игрока hunt: сумок 3 из 10\n"
            "ostrel: уровень игрока hunt: сумок 4 из 10 — лучший сбор\n");
  EXPECT_EQ(testsupport::readFile(file), "4/10\n");
  EXPECT_EQ(bestBags("hunt"), "4/10");
  EXPECT_EQ(playingBestBags(), "4/10");

  // With a network peer the bags are the race's business.
  int base = -1;
  ASSERT_TRUE(startPlayerLevelTogether("hunt", &base, &error, false)) << error;
  EXPECT_EQ(ostrel_player_level_solo(), 0);
  testsupport::StderrCapture quiet;
  ostrel_player_level_bags(9, 10);
  EXPECT_EQ(quiet.stop(), "");
  EXPECT_EQ(testsupport::readFile(file), "4/10\n");
}

TEST_F(PlayLevels, UnwritableBestIsLoggedAndStillARecord) {
  makeLevel("ro", raceJson("resource_10"));
  std::string error;
  ASSERT_TRUE(preparePlayerLevel("ro", &error));
  ASSERT_EQ(ostrel_player_level_base(), 0);
  ostrel_player_level_apply(0);
  ASSERT_TRUE(testsupport::makeDirs(levelsDir() + "/ro/best"));  // a folder where the file goes
  testsupport::StderrCapture err;
  EXPECT_EQ(ostrel_player_level_record(1234), 1);
  EXPECT_NE(err.stop().find("не записать"), std::string::npos);
  EXPECT_EQ(ostrel_player_level_best(), 1234);
}

// The start-up scene claims the level through the registered table; the frame step sees the game,
// then the menu, closes the level and, in a test run, quits once.
TEST_F(PlayLevels, EngineStartsThePreparedLevelAndTheMenuClosesIt) {
  static int s_quits = 0;
  registerPlayerLevelHooks();
  StartupHooks h = startupHooks();
  h.quitGame = [] { ++s_quits; };
  registerGameHooks(h);
  makeLevel("run", raceJson("resource_12"));
  std::string error;
  ASSERT_TRUE(preparePlayerLevel("run", &error)) << error;
  setTestRun(true);

  testsupport::StderrCapture err;
  midp::ReferenceCountedPointer<AppEngine> e(new AppEngine());
  for (int i = 0; i < 2000 && e->getSceneId() == Scene::SCENE_STARTUP; ++i) {
    e->runLoop(16);
    playerLevelHooks().playerLevelFrame();
  }
  ASSERT_EQ(e->getSceneId(), Scene::SCENE_GAME);
  EXPECT_EQ(AppEngine::getLevelData()->getCurrentLevelIndex(), 2);
  EXPECT_EQ(AppEngine::getLevelData()->getGameMode(), LevelData::MODE_SPEED_RUN);
  EXPECT_TRUE(playerLevelHooks().playerLevelPlaying());
  playerLevelHooks().playerLevelFrame();
  EXPECT_EQ(s_quits, 0);
  e->changeScene(Scene::SCENE_MENU);
  for (int i = 0; i < 50 && e->getSceneId() != Scene::SCENE_MENU; ++i) e->runLoop(16);
  ASSERT_EQ(e->getSceneId(), Scene::SCENE_MENU);
  playerLevelHooks().playerLevelFrame();
  playerLevelHooks().playerLevelFrame();
  const std::string log = err.stop();
  EXPECT_NE(log.find("ostrel: уровень игрока run закрыт\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("закрыт"), log.rfind("закрыт")) << "closed once";
  EXPECT_EQ(s_quits, 1);
  EXPECT_FALSE(playerLevelHooks().playerLevelPlaying());
}

TEST(LevelHash, KnownValues) {
  EXPECT_EQ(levelHash(std::vector<uint8_t>{}), 0x14650fb0739d0383ull);
  EXPECT_EQ(levelHash(std::vector<uint8_t>{0}), 0x44bd2bd473ccf799ull);
  EXPECT_EQ(levelHash(std::vector<uint8_t>{'a', 'b', 'c'}), 0xe16801510db89efdull);
}

TEST_F(PlayLevels, PeerLevelsAreFoundSavedListedAndStarted) {
  std::filesystem::remove_all(levelsDir());
  const std::string race = mapText(false);
  const std::vector<uint8_t> raceMap(race.begin(), race.end());
  makeLevel("same_size_other", raceJson("resource_10"));
  std::string changed = race;
  changed.back() ^= 1;
  ASSERT_TRUE(testsupport::writeFile(levelsDir() + "/same_size_other/level.bin", changed));
  makeLevel("nodesc", raceJson("resource_10"));
  std::filesystem::remove(levelsDir() + "/nodesc/level.json");
  EXPECT_EQ(findLevelByMap(levelHash(raceMap), raceMap.size()), "");
  makeLevel("mine", raceJson("resource_10"));
  EXPECT_EQ(findLevelByMap(levelHash(raceMap), raceMap.size()), "mine");
  EXPECT_EQ(findLevelByMap(levelHash(raceMap), raceMap.size() + 1), "");

  // A peer's level as stored: the fixed layout, escapes, no online identity.
  SharedLevel level;
  level.name = "Say \"hi\"\nnow";
  level.author = "  Bo  ";
  level.palette = "resource_11";
  level.serverId = "srv";
  level.serverVersion = 4;
  level.map = raceMap;
  level.hash = levelHash(raceMap);
  std::string error;
  const std::string id = savePeerLevel(level, &error);
  char want[32];
  std::snprintf(want, sizeof want, "peer-%016llx", static_cast<unsigned long long>(level.hash));
  ASSERT_EQ(id, want) << error;
  EXPECT_EQ(testsupport::readFile(levelsDir() + "/" + id + "/level.json"),
            "{\n  \"name\": \"Say \\\"hi\\\"\\u000anow\",\n  \"author\": \"Bo\",\n  \"palette\": \"resource_11\",\n"
            "  \"version\": 1,\n  \"origin\": \"peer\",\n  \"description\": \"\",\n  \"mode\": \"race\"\n}\n");
  EXPECT_EQ(testsupport::readFile(levelsDir() + "/" + id + "/level.bin"), race);

  const std::string bagsText = mapText(true);
  SharedLevel hunt;
  hunt.name = "b";
  hunt.palette = "resource_12";
  hunt.bags = true;
  hunt.timeLimit = 120000;
  hunt.map.assign(bagsText.begin(), bagsText.end());
  hunt.hash = levelHash(hunt.map);
  const std::string huntId = savePeerLevel(hunt, &error);
  ASSERT_FALSE(huntId.empty()) << error;
  const std::string huntJson = testsupport::readFile(levelsDir() + "/" + huntId + "/level.json");
  EXPECT_NE(huntJson.find("\"mode\": \"bags\",\n  \"timeLimit\": 120000\n}\n"), std::string::npos) << huntJson;

  // What a peer hands over is checked before anything is written.
  struct Bad {
    const char* what;
    SharedLevel level;
  };
  std::vector<Bad> bad;
  bad.push_back({"hash differs", level});
  bad.back().level.hash ^= 1;
  bad.push_back({"palette with a path", level});
  bad.back().level.palette = "../x";
  bad.push_back({"empty palette", level});
  bad.back().level.palette = "";
  bad.push_back({"broken map", level});
  bad.back().level.map = {1, 2, 3};
  bad.back().level.hash = levelHash(bad.back().level.map);
  bad.push_back({"too big", level});
  bad.back().level.map.resize(kMaxPeerMapBytes + 1);
  bad.back().level.hash = levelHash(bad.back().level.map);
  bad.push_back({"race map as a bag hunt", level});
  bad.back().level.bags = true;
  for (Bad const& b : bad) {
    std::string e;
    EXPECT_EQ(savePeerLevel(b.level, &e), "") << b.what;
    EXPECT_FALSE(e.empty()) << b.what;
    char folder[32];
    std::snprintf(folder, sizeof folder, "peer-%016llx", static_cast<unsigned long long>(b.level.hash));
    if (b.level.hash != level.hash) {
      EXPECT_FALSE(std::filesystem::exists(levelsDir() + "/" + folder)) << b.what;
    }
  }

  // The two-player list: byte-wise by name, incomplete folders left out, unknown palettes kept.
  std::filesystem::remove_all(levelsDir());
  makeLevel("lb", "{\"name\": \"b\", \"palette\": \"resource_10\"}");
  makeLevel("la", "{\"name\": \"a\", \"palette\": \"resource_11\", \"mode\": \"bags\"}", true, true);
  makeLevel("lB", "{\"name\": \"B\", \"palette\": \"nowhere\"}");
  makeLevel("nomap", "{\"name\": \"0\", \"palette\": \"resource_10\"}", false);
  makeLevel("arr", "[]");
  const auto list = multiplayerLevels();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].id, "lB");
  EXPECT_EQ(list[0].base, -1);
  EXPECT_EQ(list[1].id, "la");
  EXPECT_TRUE(list[1].bags);
  EXPECT_EQ(list[1].base, 1);
  EXPECT_EQ(list[2].id, "lb");
  EXPECT_EQ(list[2].base, 0);

  // Placing at once.
  int base = -1;
  testsupport::StderrCapture err;
  EXPECT_TRUE(startPlayerLevelTogether("lb", &base, &error, false)) << error;
  EXPECT_EQ(base, 0);
  EXPECT_TRUE(startPlayerLevelTogether("la", &base, &error, true)) << error;
  EXPECT_EQ(base, 1);
  const std::string log = err.stop();
  EXPECT_NE(log.find("ostrel: уровень игрока lb — вдвоём, на месте главы 0\n"), std::string::npos) << log;
  EXPECT_NE(log.find("ostrel: уровень игрока la — BAG HUNT, на месте главы 1\n"), std::string::npos) << log;
  EXPECT_EQ(ostrel_player_level_base(), -1) << "nothing pending";
  EXPECT_FALSE(startPlayerLevelTogether("lB", &base, &error, false));
  EXPECT_EQ(error, "главы nowhere нет в копии игры");
  AppEngine::getLevelData()->setCurrentLevelByIndex(1, 0);
  EXPECT_EQ(hookAnswers(), kNeutral) << "idle after a failed start";
}

// ---- Support meshes

using port::editor::toFix;

port::editor::Shape shapeOf(float x0, float y0, float x1, float y1, int type, int32_t material, int strip = 0) {
  port::editor::Shape s;
  s.minX = toFix(x0), s.minY = toFix(y0), s.maxX = toFix(x1), s.maxY = toFix(y1);
  s.type = static_cast<uint8_t>(type);
  s.material = material;
  s.strip = strip;
  return s;
}

std::vector<uint8_t> mapWith(std::vector<port::editor::Shape> const& shapes) {
  port::editor::Map m = levelsupport::minimalMap(false);
  m.maxX = toFix(200);
  m.shapes = shapes;
  EXPECT_TRUE(port::editor::rebuildStrips(&m));
  return port::editor::writeMap(m);
}

TEST(SupportShapeValues, ReadFromTheMapBytes) {
  using V = std::vector<int32_t>;
  const auto plain = mapWith({shapeOf(0, 0, 4, 2, 0, 1), shapeOf(5, 0, 9, 2, 0, 2)});
  EXPECT_EQ(supportShapeValues(plain), V{}) << "nothing asks for a look";
  const auto dark = mapWith({shapeOf(0, 0, 4, 2, 0, 6), shapeOf(5, 0, 9, 2, 0, 2)});
  EXPECT_EQ(supportShapeValues(dark), (V{6, 2}));
  const auto white = mapWith({shapeOf(0, 0, 4, 2, 0, 0x107)});
  EXPECT_EQ(supportShapeValues(white), (V{0x107}));
  const auto piece = mapWith({shapeOf(0, 0, 4, 2, 0, 5 << 8), shapeOf(5, 0, 9, 2, 0, static_cast<int32_t>(0x80000006u))});
  EXPECT_EQ(supportShapeValues(piece), (V{5 << 8, -1})) << "bit 31 is no value";
  EXPECT_EQ(supportShapeValues(mapWith({shapeOf(0, 0, 4, 2, 0, static_cast<int32_t>(0x80000006u))})), V{});
  // Cut inside the second shape's record: it keeps no value.
  std::vector<uint8_t> cut = dark;
  const size_t cells = (dark[21] << 8) | dark[22];
  const size_t shapesAt = 21 + 2 + 4 * 4 * cells;
  cut.resize(shapesAt + 21 + 10);
  EXPECT_EQ(supportShapeValues(cut), (V{6, -1}));
  EXPECT_EQ(supportShapeValues({}), V{});
  EXPECT_EQ(supportShapeValues(std::vector<uint8_t>(21, 0)), V{});
}

TEST(SupportBuilder, FaceCornersOfBlocksAndRamps) {
  SupportBuilder b;
  b.block(0, 0, -1, 2, 3, 1, kSupportWhite, kFaceAll);
  EXPECT_EQ(b.vertexCount(), 24);
  EXPECT_EQ(b.triangles.size(), 36u);
  // Top first: (x0,y1,z1) (x1,y1,z1) (x1,y1,z0) (x0,y1,z0) in the top colour.
  EXPECT_EQ(std::vector<float>(b.positions.begin(), b.positions.begin() + 12),
            (std::vector<float>{0, 3, 1, 2, 3, 1, 2, 3, -1, 0, 3, -1}));
  EXPECT_EQ(std::vector<uint8_t>(b.colors.begin(), b.colors.begin() + 4), (std::vector<uint8_t>{244, 246, 248, 255}));
  EXPECT_EQ(std::vector<int>(b.triangles.begin(), b.triangles.begin() + 6), (std::vector<int>{0, 1, 2, 0, 2, 3}));

  SupportBuilder r;
  r.ramp(0, 0, -1, 4, 2, 1, true, kSupportDark, kFaceAll);
  // Front and back triangles, the high side, the slope and the bottom; no top, no low side.
  EXPECT_EQ(r.vertexCount(), 3 + 3 + 4 + 4 + 4);
  EXPECT_EQ(r.faceStarts, (std::vector<int>{0, 3, 6, 10, 14}));
  EXPECT_EQ(std::vector<float>(r.positions.begin(), r.positions.begin() + 9),
            (std::vector<float>{0, 0, 1, 4, 0, 1, 0, 2, 1}));
  EXPECT_EQ(std::vector<float>(r.positions.begin() + 18, r.positions.begin() + 21), (std::vector<float>{0, 0, -1}))
      << "the high side is at x0";
  EXPECT_EQ(r.colors[4 * 10], 52) << "slope colour";
  EXPECT_EQ(r.colors[4 * 14], 18) << "bottom colour";
  SupportBuilder r2;
  r2.ramp(0, 0, -1, 4, 2, 1, false, kSupportWhite, kFaceAll & ~kFaceRight);
  EXPECT_EQ(r2.vertexCount(), 3 + 3 + 4 + 4) << "the high side (right) masked off";
  EXPECT_EQ(r2.positions[6], 4) << "apex at x1";
}

TEST(SupportBuilder, MeshesSplitBetweenFacesBelowTheIndexLimit) {
  SupportBuilder b;
  const float top[] = {0, 1, 1, 1, 1, 1, 1, 1, 0, 0, 1, 0};
  for (int i = 0; i < 17500; ++i) b.face(top, 4, kSupportWhite.rgb[0]);
  ASSERT_EQ(b.vertexCount(), 70000);
  std::vector<midp::ReferenceCountedPointer<m3g::Mesh>> meshes;
  for (m3g::Mesh* m : b.meshes()) meshes.emplace_back(m);
  ASSERT_EQ(meshes.size(), 2u);
  const int counts[2] = {65532, 4468};  // whole faces of four corners
  for (int k = 0; k < 2; ++k) {
    m3g::VertexBuffer* vb = meshes[k]->getVertexBuffer();
    ASSERT_NE(vb, nullptr);
    EXPECT_EQ(vb->getVertexCount(), counts[k]);
    m3g::IndexBuffer* ib = meshes[k]->getIndexBuffer(0);
    ASSERT_NE(ib, nullptr);
    EXPECT_EQ(ib->getPrimitiveType(), m3g::kPrimitiveTriangles);
    EXPECT_EQ(ib->getPrimitiveCount(), counts[k] / 2);
    midp::array<int> indices(ib->getIndexCount());
    ib->getIndices(indices);
    int top = 0;
    for (int i = 0; i < indices.length; ++i) top = std::max(top, indices[i]);
    EXPECT_EQ(top, counts[k] - 1) << "numbered from the mesh's own first vertex";
  }
  SupportBuilder small;
  small.face(top, 4, kSupportWhite.rgb[0]);
  std::vector<midp::ReferenceCountedPointer<m3g::Mesh>> one;
  for (m3g::Mesh* m : small.meshes()) one.emplace_back(m);
  EXPECT_EQ(one.size(), 1u);
  EXPECT_TRUE(SupportBuilder().meshes().empty());
}

TEST(SupportBuilder, PositionsQuantiseAroundTheirCentre) {
  const float xyz[] = {-10, 0, -1, 30, 5, 1, 10, 2.5f, 0};
  std::vector<int16_t> q;
  float scale = 0, bias[3];
  quantisePositions(xyz, 3, &q, &scale, bias);
  EXPECT_FLOAT_EQ(scale, 40.0f / 65000);
  EXPECT_EQ((std::vector<float>{bias[0], bias[1], bias[2]}), (std::vector<float>{10, 2.5f, 0}));
  EXPECT_EQ(q[0], -32500);
  EXPECT_EQ(q[3], 32500);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(q[i] * scale + bias[i % 3], xyz[i], scale) << i;
  const float one[] = {3, 4, 5};
  quantisePositions(one, 1, &q, &scale, bias);
  EXPECT_EQ(scale, 1.0f);
  EXPECT_EQ(q, (std::vector<int16_t>{0, 0, 0}));
}

// Through the game's own map loader: the playing level's shapes become one plain mesh.
TEST_F(PlayLevels, SupportMeshesJoinTheMapGraphicsOfAPlayingLevel) {
  const std::vector<uint8_t> map = mapWith({
      shapeOf(0, 0, 4, 2, 0, 1), shapeOf(5, 0, 9, 2, 2, 6),
      shapeOf(10, 0, 14, 2, 0, 1, 1),     // wall-run zone: never drawn
      shapeOf(15, 0, 15, 2, 0, 7),        // no width
  });
  struct Case {
    const char* extra;
    int meshes, vertices;
    const char* log;
  };
  const std::vector<Case> cases = {
      {", \"origin\": \"empty\"", 1, 24 + 18, "ostrel: уровень игрока: опоры видны — 2 форм, 42 вершин\n"},
      {", \"origin\": \"chapter\"", 1, 18, "ostrel: уровень игрока: белые формы — 1 форм, 18 вершин\n"},
  };
  for (Case const& c : cases) {
    makeLevel("sup", raceJson("resource_10", c.extra));
    ASSERT_TRUE(testsupport::writeFile(levelsDir() + "/sup/level.bin", std::string(map.begin(), map.end())));
    std::string error;
    ASSERT_TRUE(preparePlayerLevel("sup", &error)) << error;
    ASSERT_EQ(ostrel_player_level_base(), 0);
    ostrel_player_level_apply(0);
    midp::ReferenceCountedPointer<SkyrendMap> level(new SkyrendMap(0));
    testsupport::StderrCapture err;
    ASSERT_TRUE(level->loadMap(ostrel_player_map(), nullptr));
    const std::string log = err.stop();
    EXPECT_NE(log.find(c.log), std::string::npos) << log;
    m3g::Group* g = level->getGraphicsGroup();
    ASSERT_NE(g, nullptr);
    int meshes = 0, vertices = 0;
    for (int i = 0; i < g->getChildCount(); ++i) {
      auto* mesh = dynamic_cast<m3g::Mesh*>(g->getChild(i));
      if (!mesh) continue;
      ++meshes;
      vertices += mesh->getVertexBuffer()->getVertexCount();
    }
    EXPECT_EQ(meshes, c.meshes) << c.extra;
    EXPECT_EQ(vertices, c.vertices) << c.extra;
    clearPlayerLevel();
  }
  // A chapter of the game itself: the hook builds nothing.
  midp::ReferenceCountedPointer<SkyrendMap> chapter(new SkyrendMap(0));
  midp::array<signed char> bytes(static_cast<int>(map.size()));
  for (size_t i = 0; i < map.size(); ++i) bytes[static_cast<int>(i)] = static_cast<signed char>(map[i]);
  testsupport::StderrCapture err;
  ASSERT_TRUE(chapter->loadMap(new midp::ByteArrayInputStream(bytes), nullptr));
  EXPECT_EQ(err.stop().find("уровень игрока"), std::string::npos);
  ostrel_level_supports(chapter, chapter->getGraphicsGroup(), nullptr);
  ostrel_level_supports(nullptr, nullptr, nullptr);
  EXPECT_EQ(chapter->getGraphicsGroup()->getChildCount(), 0);
}

// A shape dressed in a palette piece's surfaces: the piece's textured meshes join the plain ones,
// a piece the palette lacks is reported once per load however many shapes name it.
TEST_F(PlayLevels, SurfacePiecesCoverTheirShapesThroughTheMapLoader) {
  using namespace testsupport::pieces;
  static midp::ReferenceCountedPointer<m3g::Node> piece;
  piece = meshOf(join({front(0, 0, 1, 1, 0), top(0, -1, 1, 0, 1), side(0, 0, -1, 1, 0, false),
                       side(1, 0, -1, 1, 0, true)}));
  const PlayerLevelHooks saved = playerLevelHooks();
  PlayerLevelHooks hooks = saved;
  hooks.pieceTemplate = [](MapPalette*, int number) -> m3g::Node* { return number == 5 ? static_cast<m3g::Node*>(piece) : nullptr; };
  registerGameHooks(hooks);
  const std::vector<uint8_t> map = mapWith({shapeOf(0, 0, 4, 2, 0, 5 << 8), shapeOf(5, 0, 9, 2, 0, 9 << 8),
                                            shapeOf(10, 0, 14, 2, 0, (9 << 8) | 6)});
  makeLevel("surf", raceJson("resource_10", ", \"origin\": \"chapter\""));
  ASSERT_TRUE(testsupport::writeFile(levelsDir() + "/surf/level.bin", std::string(map.begin(), map.end())));
  std::string error;
  ASSERT_TRUE(preparePlayerLevel("surf", &error)) << error;
  ostrel_player_level_apply(ostrel_player_level_base());
  midp::ReferenceCountedPointer<SkyrendMap> level(new SkyrendMap(0));
  testsupport::StderrCapture err;
  ASSERT_TRUE(level->loadMap(ostrel_player_map(), nullptr));
  const std::string log = err.stop();
  registerGameHooks(saved);
  piece = nullptr;
  const std::string missing = "ostrel: уровень игрока: куска поверхности 9 нет в палитре\n";
  const size_t at = log.find(missing);
  ASSERT_NE(at, std::string::npos) << log;
  EXPECT_EQ(log.find(missing, at + missing.size()), std::string::npos) << "once per load: " << log;
  EXPECT_NE(log.find("ostrel: уровень игрока: поверхности кусков — 3 форм, "), std::string::npos) << log;
  // Piece 5's shape keeps its back and bottom plain; the two others every face.
  EXPECT_NE(log.find("ostrel: уровень игрока: белые формы — 3 форм, 56 вершин\n"), std::string::npos) << log;
  m3g::Group* g = level->getGraphicsGroup();
  int textured = 0, plain = 0;
  for (int i = 0; i < g->getChildCount(); ++i) {
    auto* mesh = dynamic_cast<m3g::Mesh*>(g->getChild(i));
    if (!mesh) continue;
    if (mesh->getVertexBuffer()->getTexCoords(0, nullptr) != nullptr) {
      ++textured;
      EXPECT_EQ(mesh->getVertexBuffer()->getVertexCount() % 3, 0);
    } else {
      ++plain;
    }
  }
  EXPECT_EQ(textured, 1) << "one appearance, one mesh";
  EXPECT_EQ(plain, 1);
  clearPlayerLevel();
}

// The solo bag hunt on arena "l1": the best per arena and limit, kept in solo_bags.txt in key order.
TEST_F(PlayLevels, SoloBagHuntKeepsTheBestPerArenaAndLimit) {
  const std::string file = port::files::dataDir() + "/solo_bags.txt";
  std::filesystem::remove_all(file);
  LevelData* data = AppEngine::getLevelData();
  ASSERT_TRUE(data->setCurrentLevelByIndex(4, 1));
  Level* arena = data->getCurrentLevelObject();
  ASSERT_NE(arena, nullptr);
  ostrel_solo_bags_menu(1);
  EXPECT_EQ(ostrel_solo_bags_choosing(), 1);
  EXPECT_EQ(ostrel_solo_bags(), 0) << "no arena chosen yet";
  ostrel_solo_bags_chosen(arena, 180000);
  EXPECT_EQ(ostrel_solo_bags(), 1);
  struct Step {
    int collected, total, left;
    bool best;
    const char* file;
  };
  const std::vector<Step> steps = {
      {7, 12, 0, true, "l1 180000 7 12 0\n"},
      {7, 12, 0, false, "l1 180000 7 12 0\n"},  // equal bags, not all: not better
      {12, 12, 40000, true, "l1 180000 12 12 140000\n"},
      {12, 12, 50000, true, "l1 180000 12 12 130000\n"},
      {12, 12, 40000, false, "l1 180000 12 12 130000\n"},
      {11, 12, 90000, false, "l1 180000 12 12 130000\n"},
  };
  for (const Step& st : steps) {
    testsupport::StderrCapture err;
    ostrel_solo_bags_result(st.collected, st.total, st.left);
    const std::string log = err.stop();
    EXPECT_EQ(log.find(" — лучший сбор") != std::string::npos, st.best) << log;
    EXPECT_EQ(testsupport::readFile(file), st.file) << st.collected << " " << st.left;
  }
  // Another limit is its own line, in key order before the 180000 one.
  ostrel_solo_bags_chosen(arena, 120000);
  ostrel_solo_bags_result(3, 12, 0);
  EXPECT_EQ(testsupport::readFile(file), "l1 120000 3 12 0\nl1 180000 12 12 130000\n");
  EXPECT_EQ(soloBagsBestOf("l1", 180000).time, 130000);
  EXPECT_EQ(soloBagsBestOf("l9", 180000).collected, -1);
  // A malformed tail ends the reading; what came before still counts.
  ASSERT_TRUE(testsupport::writeFile(file, "l1 120000 3 12 0\nl2 1 2 3\nl3 1 1 1 0\n"));
  EXPECT_EQ(soloBagsBestOf("l1", 120000).collected, 3);
  EXPECT_EQ(soloBagsBestOf("l3", 1).collected, -1);
  // A network rival race, another mode, or leaving the solo choice: no solo run.
  const RaceHooks saved = raceHooks();
  RaceHooks race = saved;
  race.rivalsNetwork = [] { return true; };
  registerGameHooks(race);
  EXPECT_EQ(ostrel_solo_bags(), 0);
  registerGameHooks(saved);
  ASSERT_TRUE(data->setCurrentLevelByIndex(0, 1));
  EXPECT_EQ(ostrel_solo_bags(), 0);
  ASSERT_TRUE(data->setCurrentLevelByIndex(4, 1));
  EXPECT_EQ(ostrel_solo_bags(), 1);
  // A folder under the table's name, which can be neither read nor written: logged, and the log
  // does not claim the best was kept.
  std::filesystem::remove_all(file);
  ASSERT_TRUE(testsupport::makeDirs(file));
  {
    testsupport::StderrCapture err;
    ostrel_solo_bags_result(12, 12, 100000);
    const std::string log = err.stop();
    EXPECT_NE(log.find(file + " не обычный файл"), std::string::npos) << log;
    EXPECT_EQ(log.find(" — лучший сбор"), std::string::npos) << log;
  }
  std::filesystem::remove_all(file);
  ostrel_solo_bags_menu(0);
  EXPECT_EQ(ostrel_solo_bags(), 0);
  EXPECT_EQ(ostrel_solo_bags_choosing(), 0);
}

// Under the table's name a pipe, an endless device or an oversized file: the best is none at once,
// a better run is not written over it, and it stays as it was.
TEST_F(PlayLevels, ASoloBagTableThatIsNoPlainFileIsNeitherWaitedOnNorReplaced) {
  const std::string file = port::files::dataDir() + "/solo_bags.txt";
  LevelData* data = AppEngine::getLevelData();
  ASSERT_TRUE(data->setCurrentLevelByIndex(4, 1));
  Level* arena = data->getCurrentLevelObject();
  ASSERT_NE(arena, nullptr);
  ostrel_solo_bags_menu(1);
  ostrel_solo_bags_chosen(arena, 180000);
  ASSERT_EQ(ostrel_solo_bags(), 1);
  const std::string big = "l1 180000 3 12 0\n" + std::string(1 << 20, ' ');
  const std::vector<std::pair<const char*, std::function<void()>>> plants = {
      {"a pipe", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0); }},
      {"an endless device", [&] { ASSERT_EQ(::symlink("/dev/zero", file.c_str()), 0); }},
      {"an oversized table", [&] { ASSERT_TRUE(testsupport::writeFile(file, big)); }},
  };
  for (const auto& [what, plant] : plants) {
    SCOPED_TRACE(what);
    std::filesystem::remove_all(file);
    plant();
    struct stat before {};
    ASSERT_EQ(::lstat(file.c_str(), &before), 0);
    testsupport::StderrCapture err;
    EXPECT_EQ(soloBagsBestOf("l1", 180000).collected, -1);
    ostrel_solo_bags_result(12, 12, 100000);
    const std::string log = err.stop();
    EXPECT_NE(log.find("solo_bags.txt"), std::string::npos) << log;
    EXPECT_EQ(log.find(" — лучший сбор"), std::string::npos) << log;
    struct stat after {};
    ASSERT_EQ(::lstat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_size, before.st_size);
  }
  std::filesystem::remove_all(file);
  ostrel_solo_bags_menu(0);
}

}  // namespace

// The game, the codec and the validator read one walk of the map: a count the format refuses ends
// all three (the game keeps what came before it), and so does a map cut short.
TEST_F(PlayLevels, EveryMapReaderEndsAtTheSameRefusedCountOrBreak) {
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> change;
    std::string problem;
    size_t layers, starts, finishes;
  };
  const std::vector<Case> cases = {
      {"as written", [](std::vector<uint8_t>&) {}, "", 0, 1, 1},
      {"cell count 0", [](std::vector<uint8_t>& v) { v[21] = v[22] = 0; }, "полос форм: 0 (байт 23)", 0, 0, 0},
      // A byte count from 0x80 is negative to the game as to the others.
      {"layer count 0x80", [](std::vector<uint8_t>& v) { v[39] = 0x80; }, "слоёв графики: -128 (байт 40)", 0, 0, 0},
      {"path count -1", [](std::vector<uint8_t>& v) { v[40] = v[41] = 0xFF; }, "путей: -1 (байт 42)", 0, 0, 0},
      {"zip line count 0x80", [](std::vector<uint8_t>& v) { v[86] = 0x80; }, "тросов: -128 (байт 87)", 0, 1, 1},
      {"cut inside the finishes", [](std::vector<uint8_t>& v) { v.resize(70); }, "файл обрывается на байте 63", 0, 1, 0},
  };
  for (Case const& c : cases) {
    std::vector<uint8_t> map = port::editor::writeMap(levelsupport::minimalMap(false));
    ASSERT_EQ(map.size(), 93u);
    c.change(map);
    const bool whole = c.problem.empty();
    EXPECT_EQ(port::platform::checkPlayerMap(map, false), c.problem) << c.name;
    port::editor::Map model;
    std::string error;
    EXPECT_EQ(port::editor::readMap(map, &model, &error), whole) << c.name << ": " << error;

    midp::array<signed char> bytes(static_cast<int>(map.size()));
    for (size_t i = 0; i < map.size(); ++i) bytes[static_cast<int>(i)] = static_cast<signed char>(map[i]);
    midp::ReferenceCountedPointer<SkyrendMap> game(new SkyrendMap(0));
    testsupport::StderrCapture err;
    EXPECT_EQ(game->loadMap(new midp::ByteArrayInputStream(bytes), nullptr), whole) << c.name;
    EXPECT_EQ(err.stop().find("карта обрывается") != std::string::npos, !whole) << c.name;
    EXPECT_EQ(game->getLayers().size(), c.layers) << c.name;
    EXPECT_EQ(game->getStarts().size(), c.starts) << c.name;
    EXPECT_EQ(game->getFinishes().size(), c.finishes) << c.name;
    EXPECT_NE(game->getGraphicsGroup(), nullptr) << c.name;
    EXPECT_NE(game->getPalette(), nullptr) << c.name;
  }
}

namespace {

// A valid map's bytes changed a few times: bytes set or flipped, runs put in or taken out, the end cut.
void damage(std::vector<uint8_t>& b, std::mt19937& rng) {
  for (int k = static_cast<int>(rng() % 4); k > 0 && !b.empty(); --k) {
    const size_t at = rng() % b.size();
    switch (rng() % 4) {
      case 0: b[at] = static_cast<uint8_t>(rng()); break;
      case 1: b[at] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
      case 2: b.insert(b.begin() + static_cast<long>(at), rng() % 40, static_cast<uint8_t>(rng())); break;
      default: b.erase(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(std::min<size_t>(at + rng() % 40, b.size())));
    }
  }
  if (rng() % 8 == 0 && !b.empty()) b.resize(rng() % b.size());
}

}  // namespace

// Whatever the validator passes, in either mode, the game and the codec both read whole, list for
// list the same.
TEST_F(PlayLevels, WhatTheCheckPassesTheGameAndTheCodecReadAlike) {
  std::mt19937 rng(71);
  int accepted = 0;
  for (int i = 0; i < 300; ++i) {
    std::vector<uint8_t> map = port::editor::writeMap(levelsupport::randomMap(rng, 1 + static_cast<int>(rng() % 2)));
    if (i > 0) damage(map, rng);
    const bool bags = rng() % 2 != 0;
    if (!port::platform::checkPlayerMap(map, bags).empty()) continue;
    ++accepted;
    port::editor::Map model;
    std::string error;
    ASSERT_TRUE(port::editor::readMap(map, &model, &error)) << i << ": " << error;
    midp::array<signed char> bytes(static_cast<int>(map.size()));
    for (size_t k = 0; k < map.size(); ++k) bytes[static_cast<int>(k)] = static_cast<signed char>(map[k]);
    midp::ReferenceCountedPointer<SkyrendMap> game(new SkyrendMap(0));
    testsupport::StderrCapture err;
    ASSERT_TRUE(game->loadMap(new midp::ByteArrayInputStream(bytes), nullptr)) << i << ": " << err.stop();
    EXPECT_EQ(levelsupport::gameCounts(*game), levelsupport::codecCounts(model)) << i;
  }
  EXPECT_GT(accepted, 60);
}

// A count may claim far more than the file holds: no reader sets aside more room than the bytes
// left could fill before the walk breaks off.
TEST_F(PlayLevels, ACountClaimingMoreThanTheBytesSetsAsideNoMoreRoom) {
  const std::vector<uint8_t> whole = port::editor::writeMap(levelsupport::minimalMap(false));
  ASSERT_EQ(whole.size(), 93u);
  // The race map's first `keep` bytes, then `more`, then 30 zero bytes.
  auto cut = [&](size_t keep, std::vector<uint8_t> more) {
    std::vector<uint8_t> v(whole.begin(), whole.begin() + static_cast<long>(keep));
    v.insert(v.end(), more.begin(), more.end());
    v.resize(v.size() + 30, 0);
    return v;
  };
  using port::editor::Map;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::function<size_t(Map const&)> codecRoom;
    std::function<size_t(SkyrendMap&)> gameRoom;  // null: the game keeps no such list
  };
  const std::vector<Case> cases = {
      {"32767 cells", cut(21, {0x7F, 0xFF}), [](Map const& m) { return m.strips.capacity(); }, nullptr},
      {"32767 paths", cut(40, {0x7F, 0xFF}), [](Map const& m) { return m.paths.capacity(); }, nullptr},
      {"a path of 32767 points", cut(40, {0, 1, 0x7F, 0xFF}),
       [](Map const& m) { return m.paths.empty() ? 0 : m.paths.back().capacity(); },
       [](SkyrendMap& g) { return g.getPaths().empty() ? 0 : g.getPaths().back().capacity(); }},
      {"65535 objects", cut(46, {0xFF, 0xFF}), [](Map const& m) { return m.objects.capacity(); }, nullptr},
      {"127 layers of 127 columns", cut(39, {0x7F, 0x7F}),
       [](Map const& m) { return m.layers.capacity() + (m.layers.empty() ? 0 : m.layers.back().columns.capacity()); },
       [](SkyrendMap& g) {
         return g.getLayers().capacity() + (g.getLayers().empty() ? 0 : g.getLayers().back().columns.capacity());
       }},
      {"a camera animation of 32767 steps", cut(91, {0, 1, 1, 0x7F, 0xFF}),
       [](Map const& m) { return m.cameraAnims.empty() ? 0 : m.cameraAnims.back().steps.capacity(); }, nullptr},
  };
  for (Case const& c : cases) {
    EXPECT_EQ(port::platform::checkPlayerMap(c.bytes, false).rfind("файл обрывается на байте ", 0), 0u) << c.name;
    Map model;
    EXPECT_FALSE(port::editor::readMap(c.bytes, &model, nullptr)) << c.name;
    EXPECT_LE(c.codecRoom(model), 32u) << c.name;
    if (!c.gameRoom) continue;
    midp::array<signed char> bytes(static_cast<int>(c.bytes.size()));
    for (size_t k = 0; k < c.bytes.size(); ++k) bytes[static_cast<int>(k)] = static_cast<signed char>(c.bytes[k]);
    midp::ReferenceCountedPointer<SkyrendMap> game(new SkyrendMap(0));
    testsupport::StderrCapture err;
    EXPECT_FALSE(game->loadMap(new midp::ByteArrayInputStream(bytes), nullptr)) << c.name;
    err.stop();
    EXPECT_LE(c.gameRoom(*game), 32u) << c.name;
  }
}

// The race driver over the real engine's scenes and level table and a real session: this side is
// the guest of a room on the real service whose host is spoken by hand, over the relay. Hello and
// following, the host's browsing, the start hold with the host's go and its give-up on the
// session's clock, finishes, quits, and a peer's bad levels, modes and messages.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "game/AppEngine.h"
#include "game/GameData.h"
#include "game/GameHooks.h"
#include "game/GameObject.h"
#include "game/GameStrings.h"
#include "game/Scene.h"
#include "game/TextManager.h"
#include "net/Race.h"
#include "net/RaceDisplay.h"
#include "net/RaceMessages.h"
#include "net/RemoteRunner.h"
#include "net/RunnerFrames.h"
#include "net/Session.h"
#include "apple/files/Files.h"
#include "editor/Level.h"
#include "game/ResourceManager.h"
#include "orvo/Account.h"
#include "platform/levels/LevelFile.h"
#include "platform/levels/PlayerLevels.h"
#include "platform/settings/Settings.h"
#include "runtime/stream/ByteArrayStream.h"
#include "support/capture/StderrCapture.h"
#include "support/child/RunSelf.h"
#include "support/files/Files.h"
#include "support/gnsloop/LoopGns.h"
#include "support/gamecopy/EngineData.h"
#include "support/gamecopy/GameCopy.h"
#include "support/gamecopy/GameData.h"
#include "support/levels/MapBytes.h"
#include "support/netpeer/HandPeer.h"
#include "support/service/ServiceProcess.h"
#include "support/wait/WaitUntil.h"

namespace net = port::net;
namespace settings = port::platform::settings;
using testsupport::HandPeer;
namespace gnsloop = testsupport::gnsloop;

namespace {

constexpr int kLevels = 6;

int64_t g_now = 5000000;
int64_t testClock() { return g_now; }

void processSetup() {
  static testsupport::TempDir root;
  static bool done = [] {
    setenv("OSTREL_DATA", root.file("player").c_str(), 1);
    // Without a network library every session here goes over the relay; a direct race names one.
    const char* library = std::getenv("RACE_GNS");
    setenv("OSTREL_GNS", library ? library : root.file("no-such-library.so").c_str(), 1);
    unsetenv("OSTREL_NET_RELAY");
    if (!std::getenv("RACE_DIRECT")) {
      unsetenv("OSTREL_NET_HOST");
      unsetenv("OSTREL_NET_CONNECT");
    }
    return true;
  }();
  (void)done;
}

void loadLevels() {
  std::vector<gamecopy::LevelSpec> specs(kLevels);
  for (int i = 0; i < kLevels; ++i) specs[static_cast<size_t>(i)].unique = "lvl" + std::to_string(i);
  const std::string t = gamecopy::levelTable(specs);
  midp::array<signed char> bytes(static_cast<int>(t.size()));
  for (size_t i = 0; i < t.size(); ++i) bytes[static_cast<int>(i)] = static_cast<signed char>(t[i]);
  midp::ReferenceCountedPointer<midp::InputStream> in(new midp::ByteArrayInputStream(bytes));
  ASSERT_TRUE(AppEngine::getLevelData()->loadData(in));
}

std::string textOf(const net::Writer& w) { return std::string(w.data().begin(), w.data().end()); }

class RaceBase : public ::testing::Test {
 protected:
  void startEngine() {
    processSetup();
    settings::set("online_server", service.baseUrl());
    net::detail::setSessionClock(&testClock);
    CaptureHooks hooks = captureHooks();
    hooks.captureAutostart = [] { return true; };
    registerGameHooks(hooks);
    net::registerRaceHooks();
    engine = new AppEngine();
    // The start-up scene reads the copy's level table (none here); the test's own replaces it.
    ASSERT_TRUE(until([&] { return engine->getSceneId() == Scene::SCENE_MENU; }));
    loadLevels();
    AppEngine::getLevelData()->setCurrentLevelByIndex(1, 0);
  }
  // This side joins the hand-spoken host's room; both go over the relay.
  void connectAsGuest() {
    ASSERT_TRUE(peer.open(service));
    peer.host();
    ASSERT_TRUE(until([&] { return !peer.inbox.empty(); }));
    const std::string code = peer.inbox.front()["code"].str();
    ASSERT_TRUE(net::sessionJoin(code));
    ASSERT_TRUE(until([&] { return peer.count("id:") == 1; }));
    peer.hello();
    ASSERT_TRUE(until([&] { return net::raceOpponent(); }));
    // The hello on connection: no race scene yet.
    ASSERT_TRUE(until([&] { return !peer.messages.empty(); }));
    EXPECT_EQ(lastHello().level, -1);
  }
  // This side hosts; the hand-spoken guest joins.
  void connectAsHost() {
    ASSERT_TRUE(net::sessionHost());
    ASSERT_TRUE(until([&] { return !net::sessionInfo().code.empty(); }));
    ASSERT_TRUE(peer.open(service));
    peer.join(net::sessionInfo().code);
    ASSERT_TRUE(until([&] { return peer.count("id:") == 1; }));
    peer.hello();
    ASSERT_TRUE(until([&] { return net::raceOpponent() && !peer.messages.empty(); }));
    EXPECT_TRUE(net::raceIsHost());
  }
  void TearDown() override {
    net::sessionClose();
    for (int i = 0; i < 3; ++i) frame();
    ASSERT_TRUE(testsupport::waitUntil([] { return !net::detail::sessionOpening(); }));
    engine = nullptr;
    resetGameHooks();
    net::detail::setSessionClock(nullptr);
  }

  // One game frame: the engine, then the race.
  void frame() {
    engine->runLoop(16);
    net::raceFrame(16);
    peer.pump();
  }
  template <class Pred>
  bool until(Pred pred) {
    return testsupport::waitUntil([&] {
      if (pred()) return true;
      frame();
      return pred();
    });
  }
  void send(const net::Writer& w) { host.relay(textOf(w)); }
  // The messages of one type the host has received.
  std::vector<std::string> received(uint8_t type) const {
    std::vector<std::string> out;
    for (const auto& m : host.messages)
      if (!m.empty() && static_cast<uint8_t>(m[0]) == type) out.push_back(m);
    return out;
  }
  net::Hello lastHello() const {
    const auto hellos = received(net::msgHello);
    net::Hello h;
    if (hellos.empty()) return h;
    const std::vector<uint8_t> bytes(hellos.back().begin(), hellos.back().end());
    net::Reader r(bytes);
    EXPECT_TRUE(net::readHello(r, kLevels, &h));
    return h;
  }
  net::Writer hostHello(int level, int mode = 1) {
    net::Hello h;
    h.level = level;
    h.mode = static_cast<uint8_t>(mode);
    h.timeLimitMs = 180000;
    h.combat = true;
    return net::helloMessage(h);
  }
  SceneGame* raceScene() {
    SceneGame* g = engine->getSceneGame();
    return g && g->isLevelReady() ? g : nullptr;
  }
  // The guest goes to the host's level from the lobby and reaches its intro.
  void joinHostsLevel(int level) {
    send(hostHello(level));
    ASSERT_TRUE(until([&] { return net::remoteLevel() == level; }));
    net::RaceChoice choice;
    ASSERT_TRUE(net::raceChoiceToJoin(&choice));
    EXPECT_EQ(choice.level, level);
    EXPECT_EQ(choice.mode, 1);
    net::raceJoined();
    net::raceApplyChoice(choice);
    EXPECT_EQ(AppEngine::getLevelData()->getCurrentLevelIndex(), level);
    engine->changeScene(Scene::SCENE_GAME);
    ASSERT_TRUE(until([&] { return raceScene() && raceScene()->getState() == SceneGame::STATE_CAMERA_FLYOVER; }));
  }

  // Lines the race logged for the opponent waiting at the start.
  static size_t lastStartCount(const testsupport::StderrCapture& err) {
    const std::string text = err.text();
    size_t n = 0;
    for (size_t at = text.find("соперник ждёт на старте уровня 3"); at != std::string::npos;
         at = text.find("соперник ждёт на старте уровня 3", at + 1))
      ++n;
    return n;
  }

  testsupport::ServiceProcess service;
  HandPeer peer;
  HandPeer& host = peer;  // the other player, host or guest
  midp::ReferenceCountedPointer<AppEngine> engine;
};

class Race : public RaceBase {
 protected:
  void SetUp() override {
    startEngine();
    connectAsGuest();
  }
};

// The guest in a game copy whose chapter 2 is built on the map resource_10, with a player level
// of its own made on that chapter's place.
class RaceOwnLevel : public RaceBase {
 protected:
  void SetUp() override {
    static gamecopy::TempDir tmp;
    const std::vector<uint8_t> map = port::editor::writeMap(levelsupport::minimalMap(false));
    gamecopy::GameCopy copy;
    gamecopy::addGameData(copy);
    copy.addFile("res/" + gamecopy::resourceName(10), std::string(map.begin(), map.end()));
    ASSERT_TRUE(port::files::openGame(copy.writeApp(tmp.path()), nullptr));
    ResourceManager::resetTable();
    startEngine();
    std::vector<gamecopy::LevelSpec> specs(kLevels);
    for (int i = 0; i < kLevels; ++i) specs[static_cast<size_t>(i)].unique = "lvl" + std::to_string(i);
    specs[2].map = 10;
    const std::string t = gamecopy::levelTable(specs);
    midp::array<signed char> bytes(static_cast<int>(t.size()));
    for (size_t i = 0; i < t.size(); ++i) bytes[static_cast<int>(i)] = static_cast<signed char>(t[i]);
    midp::ReferenceCountedPointer<midp::InputStream> in(new midp::ByteArrayInputStream(bytes));
    ASSERT_TRUE(AppEngine::getLevelData()->loadData(in));
    const std::string folder = port::platform::levelsDir() + "/mine";
    ASSERT_TRUE(testsupport::makeDirs(folder));
    ASSERT_TRUE(testsupport::writeFile(folder + "/level.json", R"({"name": "Крыши", "palette": "resource_10"})"));
    ASSERT_TRUE(testsupport::writeFile(folder + "/level.bin", std::string(map.begin(), map.end())));
    connectAsGuest();
  }
  void TearDown() override {
    port::platform::clearPlayerLevel();
    RaceBase::TearDown();
  }
};

class RaceHost : public RaceBase {
 protected:
  void SetUp() override {
    startEngine();
    connectAsHost();
  }
};

}  // namespace

TEST_F(Race, TheGuestJoinsTheHostsLevelHoldsUntilItsGoAndBothFinishTimesAreKept) {
  testsupport::StderrCapture err;
  joinHostsLevel(2);
  // In the race scene the guest says hello again with its level, then holds at the start.
  ASSERT_TRUE(until([&] { return !received(net::msgAtStart).empty(); }));
  EXPECT_EQ(lastHello().level, 2);
  EXPECT_EQ(received(net::msgAtStart).back(), textOf(net::Writer(net::msgAtStart).i32(2)));
  for (int i = 0; i < 300; ++i) frame();
  midp::ReferenceCountedPointer<SceneGame> game(raceScene());
  ASSERT_NE(game, nullptr);
  EXPECT_EQ(game->getState(), SceneGame::STATE_CAMERA_FLYOVER) << "held for the host's go";
  EXPECT_FALSE(net::raceTogether());
  send(net::Writer(net::msgGo).i32(2));
  ASSERT_TRUE(until([&] { return game->getState() == SceneGame::STATE_RUN; }));
  EXPECT_TRUE(net::raceTogether());
  EXPECT_NE(err.text().find("старт вместе с соперником"), std::string::npos);

  // The host finishes first: its time is kept and shown at the top.
  const float at[3] = {1, 2, 3};
  send(net::Writer(net::msgRaceEvent).u8(2).u32(12340).f32(at[0]).f32(at[1]).f32(at[2]));
  ASSERT_TRUE(until([&] { return net::raceRemoteFinish() == 12340; }));
  EXPECT_EQ(game->getTopMessageId(), -3);
  EXPECT_NE(err.text().find("соперник финишировал (12.340 с)"), std::string::npos);
  // A checkpoint passed here goes to the host.
  game->getSinglePlayerObject()->setCheckpointPosition(MathVector(5, 6, 7));
  ASSERT_TRUE(until([&] { return !received(net::msgRaceEvent).empty(); }));
  net::Writer checkpointHead(net::msgRaceEvent);
  checkpointHead.u8(1);
  EXPECT_EQ(received(net::msgRaceEvent).back().substr(0, 3), textOf(checkpointHead));
  // The local finish: its event goes out and its time is kept.
  game->completeLevel();
  ASSERT_TRUE(until([&] { return received(net::msgRaceEvent).size() == 2; }));
  EXPECT_EQ(static_cast<uint8_t>(received(net::msgRaceEvent).back()[2]), 2);
  EXPECT_GE(net::raceMyFinish(), 0);
  EXPECT_EQ(net::raceRemoteFinish(), 12340);

  // Finished, the guest follows the host's hello to another level in a fresh game scene.
  send(hostHello(4));
  ASSERT_TRUE(until([&] { return engine->getSceneGame() != static_cast<SceneGame*>(game) && raceScene(); }));
  EXPECT_EQ(AppEngine::getLevelData()->getCurrentLevelIndex(), 4);
  EXPECT_NE(err.text().find("иду за хостом на уровень 4"), std::string::npos);
  net::RaceNotice n;
  bool follow = false;
  while (net::raceTakeNotice(&n)) follow = follow || n.id == 2518;
  EXPECT_TRUE(follow);
}

TEST_F(Race, TheHoldGivesUpAfter45SecondsAndTheStartGoesOnAlone) {
  joinHostsLevel(1);
  ASSERT_TRUE(until([&] { return !received(net::msgAtStart).empty(); }));
  midp::ReferenceCountedPointer<SceneGame> game(raceScene());
  g_now += 45000;
  for (int i = 0; i < 50; ++i) frame();
  EXPECT_EQ(game->getState(), SceneGame::STATE_CAMERA_FLYOVER);
  g_now += 1;
  ASSERT_TRUE(until([&] { return game->getState() == SceneGame::STATE_RUN; }));
  EXPECT_FALSE(net::raceTogether());
  net::RaceNotice n;
  bool alone = false;
  while (net::raceTakeNotice(&n)) alone = alone || n.id == 2519;
  EXPECT_TRUE(alone);
}

TEST_F(Race, AQuitByTheHostLeavesTheLevelAfter2500MsAndClosesTheSession) {
  joinHostsLevel(3);
  ASSERT_TRUE(until([&] { return !received(net::msgAtStart).empty(); }));
  midp::ReferenceCountedPointer<SceneGame> game(raceScene());
  send(net::Writer(net::msgGo).i32(3));
  ASSERT_TRUE(until([&] { return game->getState() == SceneGame::STATE_RUN; }));
  // Message 14 for another level changes nothing, nor a go while not holding.
  send(net::Writer(net::msgLeftRace).i32(5));
  send(net::Writer(net::msgGo).i32(3));
  for (int i = 0; i < 30; ++i) frame();
  EXPECT_EQ(game->getState(), SceneGame::STATE_RUN);
  send(net::Writer(net::msgLeftRace).i32(3));
  ASSERT_TRUE(until([&] { return game->getTopMessageId() == -3; }));
  const int64_t left = g_now;
  g_now = left + 2499;
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_EQ(game->getState(), SceneGame::STATE_RUN);
  g_now = left + 2500;
  ASSERT_TRUE(until([&] { return game->getState() != SceneGame::STATE_RUN; }));
  EXPECT_EQ(game->getState(), SceneGame::STATE_EXIT);
  // Leaving the race scene after the quit closes the session.
  engine->changeScene(Scene::SCENE_MENU);
  ASSERT_TRUE(until([&] { return !net::raceOpponent(); }));
  EXPECT_EQ(net::sessionInfo().state, 0);
}

TEST_F(Race, APeersBadLevelsModesAndShortMessagesChangeNothing) {
  testsupport::StderrCapture err;
  send(hostHello(2));
  ASSERT_TRUE(until([&] { return net::remoteLevel() == 2; }));
  // Levels outside the table count as "no level"; a truncated hello is not taken at all.
  for (int bad : {-5, 100000, kLevels}) {
    send(hostHello(2));
    ASSERT_TRUE(until([&] { return net::remoteLevel() == 2; }));
    send(hostHello(bad));
    ASSERT_TRUE(until([&] { return net::remoteLevel() == -1; })) << bad;
  }
  EXPECT_NE(err.text().find("гонка: уровень 100000 в приветствии вне таблицы уровней (6)"), std::string::npos);
  send(hostHello(3));
  ASSERT_TRUE(until([&] { return net::remoteLevel() == 3; }));
  const std::string hello = textOf(hostHello(1));
  host.relay(hello.substr(0, 7));
  host.relay(std::string("\x01\x03", 2) + hello.substr(2));  // another version
  for (int i = 0; i < 30; ++i) frame();
  EXPECT_EQ(net::remoteLevel(), 3);
  // A host's choice in a mode that is not raced over the network is not applied.
  for (int mode : {0, 2, 255}) {
    AppEngine::getLevelData()->setCurrentLevelByIndex(1, 0);
    net::RaceChoice choice;
    choice.level = 3;
    choice.mode = mode;
    net::raceApplyChoice(choice);
    EXPECT_EQ(AppEngine::getLevelData()->getCurrentLevelIndex(), 0) << mode;
    EXPECT_EQ(AppEngine::getLevelData()->getGameMode(), 1) << mode;
  }
  // The host's browsing reaches the guest; a record without a level is not shown.
  net::HostBrowsing b;
  b.raceMode = false;
  b.level = 2;
  b.timeLimitMs = 180000;
  b.itemName = "Крыши";
  send(net::browsingMessage(b));
  net::HostBrowsing got;
  ASSERT_TRUE(until([&] { return net::raceHostBrowsing(&got); }));
  EXPECT_EQ(got, b);
  b.level = 100000;
  send(net::browsingMessage(b));
  ASSERT_TRUE(until([&] { return !net::raceHostBrowsing(&got); }));
  // The guest sends no browsing of its own.
  net::raceBrowsing(true, AppEngine::getLevelData()->getLevel(1), 0, false, "x");
  for (int i = 0; i < 10; ++i) frame();
  EXPECT_TRUE(received(net::msgHostBrowsing).empty());
  EXPECT_FALSE(net::raceHostChooses());
  EXPECT_FALSE(net::raceIsHost());
}

TEST_F(Race, AFloodOfStartMessagesGivesOneLogLineAndOneNoticeWhileItIsShown) {
  joinHostsLevel(2);
  static int toasts = 0;
  toasts = 0;
  net::setNoticeSink([](const std::string&, const std::string&, float) { ++toasts; });
  net::RaceNotice n;
  while (net::raceTakeNotice(&n)) {
  }
  testsupport::StderrCapture err;
  for (int i = 0; i < 300; ++i) send(net::Writer(net::msgAtStart).i32(3));
  // A checkpoint after the flood: once its line is there, every start message before it was taken.
  send(net::Writer(net::msgRaceEvent).u8(1).u32(4321).f32(0).f32(0).f32(0));
  ASSERT_TRUE(until([&] { return err.text().find("соперник прошёл чекпоинт (4.321 с)") != std::string::npos; }));
  EXPECT_EQ(lastStartCount(err), 1u) << err.text().substr(0, 2000);
  int waits = 0;
  while (net::raceTakeNotice(&n)) waits += n.id == 2516;
  EXPECT_LE(waits, 1);
  EXPECT_LE(toasts, 1);
  net::setNoticeSink(nullptr);
}

TEST_F(RaceOwnLevel, OnItsOwnPlayerLevelTheGuestFollowsTheHostsChapterOfTheSameIndexAndClearsIt) {
  joinHostsLevel(2);
  // This side now plays its own player level on chapter 2's place.
  int base = -1;
  std::string error;
  ASSERT_TRUE(port::platform::startPlayerLevelTogether("mine", &base, &error, false)) << error;
  ASSERT_EQ(base, 2);
  ASSERT_TRUE(port::platform::playerLevelPlaying());
  midp::ReferenceCountedPointer<SceneGame> game(raceScene());
  ASSERT_NE(game, nullptr);
  testsupport::StderrCapture err;
  // The host is on chapter 2 itself, no player level: the same index names another map here.
  send(hostHello(2));
  ASSERT_TRUE(until([&] { return engine->getSceneGame() != static_cast<SceneGame*>(game) && raceScene(); }));
  EXPECT_NE(err.text().find("иду за хостом на уровень 2\n"), std::string::npos) << err.text();
  EXPECT_FALSE(port::platform::playerLevelPlaying()) << "the player level is cleared for the chapter";
  EXPECT_EQ(AppEngine::getLevelData()->getCurrentLevelIndex(), 2);

  // A choice from the lobby without a folder clears a player level too.
  ASSERT_TRUE(port::platform::startPlayerLevelTogether("mine", &base, &error, false)) << error;
  net::RaceChoice choice;
  choice.level = 3;
  choice.mode = 1;
  net::raceApplyChoice(choice);
  EXPECT_EQ(AppEngine::getLevelData()->getCurrentLevelIndex(), 3);
  port::platform::SharedLevel shared;
  EXPECT_FALSE(port::platform::currentSharedLevel(&shared));
  // With the folder, the player level is placed and its chapter chosen.
  choice.folder = "mine";
  net::raceApplyChoice(choice);
  EXPECT_EQ(AppEngine::getLevelData()->getCurrentLevelIndex(), 2);
  EXPECT_TRUE(port::platform::playerLevelPlaying());
  // A folder that does not start: its line, the player level cleared, the chapter chosen.
  choice.folder = "gone";
  net::raceApplyChoice(choice);
  EXPECT_NE(err.text().find("ostrel: сеть: уровень игрока gone: "), std::string::npos) << err.text();
  EXPECT_FALSE(port::platform::playerLevelPlaying());
  EXPECT_EQ(AppEngine::getLevelData()->getCurrentLevelIndex(), 3);
}

TEST_F(RaceOwnLevel, FollowingTheHostToASharedLevelItHasPlacesItAndSaysSo) {
  joinHostsLevel(3);
  midp::ReferenceCountedPointer<SceneGame> game(raceScene());
  ASSERT_NE(game, nullptr);
  testsupport::StderrCapture err;
  // The host is on its player level at chapter 2's place, and announces it: this side has it.
  net::Hello h;
  h.level = 2;
  h.mode = 1;
  h.sharedLevel = true;
  send(net::helloMessage(h));
  const std::vector<uint8_t> map = port::editor::writeMap(levelsupport::minimalMap(false));
  net::Writer announce(net::msgLevelAnnounce);
  announce.u64(port::platform::levelHash(map)).u32(static_cast<uint32_t>(map.size())).u8(0).u32(0).u32(0);
  announce.str("").str("Крыши").str("ann").str("resource_10");
  send(announce);
  ASSERT_TRUE(until([&] { return engine->getSceneGame() != static_cast<SceneGame*>(game) && raceScene(); }));
  EXPECT_NE(err.text().find("соперник на уровне 2 (уровень игрока)\n"), std::string::npos) << err.text();
  EXPECT_NE(err.text().find("иду за хостом на уровень 2 (уровень игрока)\n"), std::string::npos) << err.text();
  EXPECT_TRUE(port::platform::playerLevelPlaying());
  EXPECT_EQ(AppEngine::getLevelData()->getCurrentLevelIndex(), 2);
}

TEST_F(Race, TheHostLeavingTheRoomEndsTheRaceWithTheDroppedNotice) {
  // The host leaving the room ends the relay: the farewell notice of a dropped opponent.
  EXPECT_TRUE(net::raceNoPause());
  host.send(R"({"type":"leave"})");
  ASSERT_TRUE(until([&] { return !net::raceOpponent(); }));
  net::RaceNotice n;
  std::vector<int> ids;
  while (net::raceTakeNotice(&n)) ids.push_back(n.id);
  ASSERT_FALSE(ids.empty());
  EXPECT_EQ(ids.back(), 2514);
  EXPECT_NE(std::find(ids.begin(), ids.end(), 2512), ids.end());
}

TEST_F(Race, ANextOpponentWithinTheNoticeTimeIsAnnouncedAndItsDropToo) {
  // The session clock stands still: everything below happens within the time a notice is shown.
  auto take = [] {
    std::vector<int> ids;
    net::RaceNotice n;
    while (net::raceTakeNotice(&n)) ids.push_back(n.id);
    return ids;
  };
  auto has = [](const std::vector<int>& ids, int id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
  testsupport::StderrCapture err;
  // Each opponent waiting at the start gets its line, however soon after the last one's.
  auto waitsAtStart = [&](size_t lines) {
    send(net::Writer(net::msgAtStart).i32(3));
    // Its notice marks the message handled.
    EXPECT_TRUE(until([&] { return has(take(), 2516); }));
    EXPECT_EQ(lastStartCount(err), lines);
  };
  EXPECT_TRUE(has(take(), 2512));
  waitsAtStart(1);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    host.send(R"({"type":"leave"})");
    ASSERT_TRUE(until([&] { return !net::raceOpponent(); }));
    EXPECT_TRUE(has(take(), 2514)) << "dropped";
    net::sessionClose();
    for (int i = 0; i < 3; ++i) frame();
    // Another host's room: its opponent is a new one, and is said to be.
    host.ws.close();
    host.inbox.clear();
    host.signals.clear();
    host.messages.clear();
    connectAsGuest();
    EXPECT_TRUE(has(take(), 2512)) << "connected";
    waitsAtStart(static_cast<size_t>(round) + 2);
  }
}

TEST_F(Race, ASessionClosedHereLeavesNoFramesOrClockOffsetForTheNextOpponent) {
  auto sendFrame = [&](HandPeer& from, uint32_t clock) {
    net::WireFrame f;
    f.clock = clock;
    from.relay(textOf(net::runnerFrameMessage(f)));
    ASSERT_TRUE(until([&] { return !net::detail::frameQueue().empty(); }));
  };
  auto opponentFrom = [&](HandPeer& next) {
    ASSERT_TRUE(testsupport::waitUntil([] { return !net::detail::sessionOpening(); }));
    ASSERT_TRUE(next.open(service));
    next.host();
    ASSERT_TRUE(until([&] { return next.pump(), !next.inbox.empty(); }));
    ASSERT_TRUE(net::sessionJoin(next.inbox.front()["code"].str()));
    ASSERT_TRUE(until([&] { return next.pump(), next.count("id:") == 1; }));
    next.hello();
    ASSERT_TRUE(until([&] { return net::raceOpponent(); }));
  };
  auto expectForgotten = [&](const char* how) {
    EXPECT_TRUE(net::detail::frameQueue().empty()) << how;
    EXPECT_FALSE(net::detail::frameQueue().haveOffset()) << how;
  };
  // Each next opponent's clock is far behind the last one's: its first frame must still be taken.
  auto expectOnlyFrame = [&](uint32_t clock) {
    ASSERT_EQ(net::detail::frameQueue().size(), 1u);
    EXPECT_EQ(net::detail::frameQueue().at(0).time, clock);
    EXPECT_EQ(net::detail::frameQueue().offset(), g_now - clock);
  };
  sendFrame(host, 900000);

  // The lobby's back closes the session on this side: no closed event comes.
  net::sessionClose();
  ASSERT_TRUE(until([&] { return !net::raceOpponent(); }));
  expectForgotten("lobby's back");
  HandPeer second;
  opponentFrom(second);
  sendFrame(second, 90000);
  expectOnlyFrame(90000);

  // A story chapter is played alone: entering it closes the session.
  AppEngine::getLevelData()->setCurrentLevelByIndex(0, 1);
  engine->changeScene(Scene::SCENE_GAME);
  ASSERT_TRUE(until([&] { return !net::raceOpponent(); }));
  expectForgotten("story chapter");
  HandPeer third;
  opponentFrom(third);
  sendFrame(third, 1000);
  expectOnlyFrame(1000);
}

TEST_F(Race, TheHostGoingToTheMenuIsToldLaterAndASinglePlayerChapterClosesTheSession) {
  testsupport::StderrCapture err;
  send(hostHello(2));
  ASSERT_TRUE(until([&] { return net::remoteLevel() == 2; }));
  send(hostHello(-1));
  ASSERT_TRUE(until([&] { return net::remoteLevel() == -1; }));
  net::RaceNotice n;
  while (net::raceTakeNotice(&n)) {
  }
  g_now += 1499;
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_FALSE(net::raceTakeNotice(&n));
  g_now += 1;
  frame();
  ASSERT_TRUE(net::raceTakeNotice(&n));
  EXPECT_EQ(n.id, 2461);
  // A story chapter is played alone: entering it ends the session.
  AppEngine::getLevelData()->setCurrentLevelByIndex(0, 1);
  engine->changeScene(Scene::SCENE_GAME);
  ASSERT_TRUE(until([&] { return !net::raceOpponent(); }));
  EXPECT_EQ(net::sessionInfo().state, 0);
  EXPECT_NE(err.text().find("одиночная игра — сеанс закрыт"), std::string::npos);
  frame();
  EXPECT_FALSE(net::raceNoPause()) << "the next frame may pause again";
}

TEST_F(RaceHost, TheHostBrowsesStartsHalfAPingAfterItsGoAndMirrorsRestarts) {
  testsupport::StderrCapture err;
  LevelData* data = AppEngine::getLevelData();
  // Browsing goes to the guest only when it changes.
  net::raceBrowsing(false, data->getLevel(2), 180000, true, "Крыши");
  net::raceBrowsing(false, data->getLevel(2), 180000, true, "Крыши");
  net::raceBrowsing(true, data->getLevel(2), 180000, true, "Крыши");
  net::raceBrowsing(true, nullptr, 0, false, "");
  ASSERT_TRUE(until([&] { return received(net::msgHostBrowsing).size() == 3; }));
  for (int i = 0; i < 10; ++i) frame();
  const auto browsing = received(net::msgHostBrowsing);
  ASSERT_EQ(browsing.size(), 3u);
  net::HostBrowsing first;
  first.raceMode = false, first.level = 2, first.timeLimitMs = 180000, first.combat = true, first.itemName = "Крыши";
  EXPECT_EQ(browsing[0], textOf(net::browsingMessage(first)));
  net::HostBrowsing second = first;
  second.raceMode = true, second.timeLimitMs = 0;  // no limit in race mode
  EXPECT_EQ(browsing[1], textOf(net::browsingMessage(second)));
  EXPECT_EQ(browsing[2], textOf(net::browsingMessage(net::HostBrowsing{false, -1, 0, false, ""})));
  EXPECT_TRUE(net::raceHostChooses());

  // The relay's round trip is 60 ms.
  std::string rp;
  for (const auto& sig : peer.signals)
    if (sig.rfind("rp:", 0) == 0) rp = sig;
  ASSERT_FALSE(rp.empty());
  g_now += 60;
  peer.signal("ro:" + rp.substr(3));
  ASSERT_TRUE(until([&] { return net::sessionInfo().ping == 60; }));

  // The host starts the level and holds; the guest's at-start brings the go, and the host's own
  // start comes 30 ms later.
  data->setCurrentLevelByIndex(1, 2);
  engine->changeScene(Scene::SCENE_GAME);
  ASSERT_TRUE(until([&] { return !received(net::msgAtStart).empty(); }));
  midp::ReferenceCountedPointer<SceneGame> game(raceScene());
  ASSERT_NE(static_cast<SceneGame*>(game), nullptr);
  EXPECT_EQ(lastHello().level, 2);
  send(net::Writer(net::msgAtStart).i32(2));
  ASSERT_TRUE(until([&] { return !received(net::msgGo).empty(); }));
  EXPECT_EQ(received(net::msgGo)[0], textOf(net::Writer(net::msgGo).i32(2)));
  const int64_t goSent = g_now;
  for (int i = 0; i < 200; ++i) frame();
  g_now = goSent + 29;
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_EQ(game->getState(), SceneGame::STATE_CAMERA_FLYOVER);
  g_now = goSent + 30;
  ASSERT_TRUE(until([&] { return game->getState() == SceneGame::STATE_RUN; }));
  EXPECT_TRUE(net::raceTogether());

  // The player's restart, from the game's confirmation, is announced to the guest.
  EXPECT_TRUE(raceHooks().raceOpponent());
  EXPECT_TRUE(raceHooks().raceIsHost());
  raceHooks().raceUserRestart();
  ASSERT_TRUE(until([&] { return received(net::msgAtStart).size() == 2; }));
  EXPECT_NE(err.text().find("заново — и у соперника"), std::string::npos);
  // The guest's restart is repeated here.
  send(net::Writer(net::msgAtStart).i32(2));
  ASSERT_TRUE(until([&] { return game->getState() == SceneGame::STATE_FADE_TO_EXIT; }));
  EXPECT_EQ(game->getExitState(), SceneGame::STATE_RESTART);
  EXPECT_NE(err.text().find("соперник начал заново — я тоже"), std::string::npos);
}

// ---- Two processes racing over the relay ----

namespace {

std::string childDir() {
  const char* d = std::getenv("RACE_TEST_DIR");
  return d ? d : "";
}

int64_t monotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// One side of the race in its own process, on the real clock: to the start, a run of 40 frames,
// the finish, and until the other side's finish has come.
void raceOneSide(bool hosting) {
  const bool direct = std::getenv("RACE_DIRECT") != nullptr;
  const std::string listening = childDir() + "/listening";
  // The guest's first frame connects: the host must listen by then.
  if (direct && !hosting) {
    ASSERT_TRUE(testsupport::waitUntil([&] { return !testsupport::readFile(listening).empty(); }));
  }
  processSetup();
  settings::set("online_server", std::getenv("RACE_SERVICE"));
  CaptureHooks hooks = captureHooks();
  hooks.captureAutostart = [] { return true; };
  registerGameHooks(hooks);
  net::registerRaceHooks();
  midp::ReferenceCountedPointer<AppEngine> engine(new AppEngine());
  auto frame = [&] {
    engine->runLoop(16);
    net::raceFrame(16);
  };
  auto until = [&](auto pred) {
    return testsupport::waitUntil([&] {
      frame();
      return pred();
    });
  };
  ASSERT_TRUE(until([&] { return engine->getSceneId() == Scene::SCENE_MENU; }));
  loadLevels();
  LevelData* data = AppEngine::getLevelData();
  const std::string codeFile = childDir() + "/code";
  // The host chooses its level once the guest knows the game's levels.
  const std::string ready = childDir() + "/guest-ready";
  if (!hosting) testsupport::writeFile(ready, "1");
  auto chooseLevel = [&] {
    ASSERT_TRUE(until([&] { return net::raceOpponent() && !testsupport::readFile(ready).empty(); }));
    data->setCurrentLevelByIndex(1, 2);
    engine->changeScene(Scene::SCENE_GAME);
  };
  if (direct && hosting) {
    testsupport::writeFile(listening, "1");
    chooseLevel();
  } else if (direct) {
    ASSERT_TRUE(until([&] { return net::remoteLevel() >= 0; }));
    net::RaceChoice choice;
    ASSERT_TRUE(net::raceChoiceToJoin(&choice));
    net::raceJoined();
    net::raceApplyChoice(choice);
    engine->changeScene(Scene::SCENE_GAME);
  } else if (hosting) {
    ASSERT_TRUE(net::sessionHost());
    ASSERT_TRUE(until([&] { return !net::sessionInfo().code.empty(); }));
    testsupport::writeFile(codeFile + ".tmp", net::sessionInfo().code);
    ::rename((codeFile + ".tmp").c_str(), codeFile.c_str());
    chooseLevel();
  } else {
    ASSERT_TRUE(testsupport::waitUntil([&] { return !testsupport::readFile(codeFile).empty(); }));
    ASSERT_TRUE(net::sessionJoin(testsupport::readFile(codeFile)));
    ASSERT_TRUE(until([&] { return net::remoteLevel() >= 0; }));
    net::RaceChoice choice;
    ASSERT_TRUE(net::raceChoiceToJoin(&choice));
    net::raceJoined();
    net::raceApplyChoice(choice);
    engine->changeScene(Scene::SCENE_GAME);
  }
  ASSERT_TRUE(until([&] {
    SceneGame* g = engine->getSceneGame();
    return g && g->getState() == SceneGame::STATE_RUN;
  }));
  const int64_t started = monotonicMs();
  EXPECT_TRUE(net::raceTogether());
  midp::ReferenceCountedPointer<SceneGame> game(engine->getSceneGame());
  for (int i = 0; i < 40; ++i) frame();
  game->completeLevel();
  ASSERT_TRUE(until([&] { return net::raceMyFinish() >= 0 && net::raceRemoteFinish() >= 0; }));
  testsupport::writeFile(childDir() + (hosting ? "/host" : "/guest"),
                         std::to_string(started) + " " + std::to_string(net::raceMyFinish()) + " " +
                             std::to_string(net::raceRemoteFinish()) + " " + std::to_string(net::sessionInfo().ping));
  // Each side keeps the session until the other has its finish too.
  const std::string other = childDir() + (hosting ? "/guest" : "/host");
  ASSERT_TRUE(until([&] { return !testsupport::readFile(other).empty(); }));
  net::sessionClose();
  ASSERT_TRUE(testsupport::waitUntil([] { return !net::detail::sessionOpening(); }));
}

}  // namespace

TEST(RaceProcesses, TwoGamesRaceOverTheRelayFromHelloToTheFinishStartingTogether) {
  testsupport::ServiceProcess svc;
  testsupport::TempDir dir;
  const testsupport::Env env = {{"RACE_TEST_DIR", dir.path()}, {"RACE_SERVICE", svc.baseUrl()},
                                {"ALSOFT_DRIVERS", "null"}};
  const pid_t host = testsupport::startSelf("RaceTwoSidesChild.Host", env);
  const pid_t guest = testsupport::startSelf("RaceTwoSidesChild.Guest", env);
  EXPECT_EQ(testsupport::waitTestProgram(guest), 0);
  EXPECT_EQ(testsupport::waitTestProgram(host), 0);
  long long hostStart = 0, guestStart = 0;
  int hostMine = -1, hostTheirs = -1, guestMine = -1, guestTheirs = -1, hostPing = -1, guestPing = -1;
  ASSERT_EQ(std::sscanf(testsupport::readFile(dir / "host").c_str(), "%lld %d %d %d", &hostStart, &hostMine, &hostTheirs,
                        &hostPing), 4);
  ASSERT_EQ(std::sscanf(testsupport::readFile(dir / "guest").c_str(), "%lld %d %d %d", &guestStart, &guestMine,
                        &guestTheirs, &guestPing), 4);
  // Each side has the other's finish time as the other had it.
  EXPECT_EQ(hostTheirs, guestMine);
  EXPECT_EQ(guestTheirs, hostMine);
  // The guest starts when the go arrives, the host half a ping after sending it: apart by about
  // the one-way time of the relay, far below a frame of a human's reaction.
  EXPECT_LT(std::llabs(hostStart - guestStart), 250) << "host " << hostStart << ", guest " << guestStart
                                                     << ", ping " << hostPing;
}

uint16_t freeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// Direct play by address over the loopback stand-in library: the same race with no room at all.
TEST(RaceProcesses, TwoGamesRaceDirectlyByAddress) {
  testsupport::TempDir dir;
  const std::string port = std::to_string(freeLoopbackPort());
  const testsupport::Env common = {{"RACE_TEST_DIR", dir.path()}, {"RACE_SERVICE", "http://127.0.0.1:9"},
                                   {"RACE_GNS", gnsloop::kLibrary},  {"RACE_DIRECT", "1"},
                                   {"ALSOFT_DRIVERS", "null"}};
  testsupport::Env hostEnv = common, guestEnv = common;
  hostEnv.emplace_back("OSTREL_NET_HOST", port);
  hostEnv.emplace_back("OSTREL_NET_CONNECT", std::nullopt);
  guestEnv.emplace_back("OSTREL_NET_CONNECT", "127.0.0.1:" + port);
  guestEnv.emplace_back("OSTREL_NET_HOST", std::nullopt);
  const pid_t host = testsupport::startSelf("RaceTwoSidesChild.Host", hostEnv);
  const pid_t guest = testsupport::startSelf("RaceTwoSidesChild.Guest", guestEnv);
  EXPECT_EQ(testsupport::waitTestProgram(guest), 0);
  EXPECT_EQ(testsupport::waitTestProgram(host), 0);
  int hostMine = -1, hostTheirs = -1, guestMine = -1, guestTheirs = -1, ping = 0;
  long long started = 0;
  ASSERT_EQ(std::sscanf(testsupport::readFile(dir / "host").c_str(), "%lld %d %d %d", &started, &hostMine, &hostTheirs, &ping), 4);
  ASSERT_EQ(std::sscanf(testsupport::readFile(dir / "guest").c_str(), "%lld %d %d %d", &started, &guestMine, &guestTheirs, &ping), 4);
  EXPECT_EQ(hostTheirs, guestMine);
  EXPECT_EQ(guestTheirs, hostMine);
}

TEST(RaceTwoSidesChild, Host) {
  SKIP_UNLESS_CHILD();
  raceOneSide(true);
}

TEST(RaceTwoSidesChild, Guest) {
  SKIP_UNLESS_CHILD();
  raceOneSide(false);
}

// A game that never plays online loads no network library and writes no network log.
TEST(RaceIdle, AGameWithoutAnOpponentLeavesTheNetworkAlone) {
  testsupport::TempDir dir;
  EXPECT_EQ(testsupport::runSelf("RaceIdleChild.Frames", {{"RACE_TEST_DIR", dir.path()}}), 0);
}

TEST(RaceIdleChild, Frames) {
  SKIP_UNLESS_CHILD();
  processSetup();
  const std::string log = std::string(std::getenv("OSTREL_DATA")) + "/net.log";
  for (int i = 0; i < 100; ++i) net::raceFrame(16);
  EXPECT_FALSE(net::raceNoPause());
  EXPECT_FALSE(net::raceOpponent());
  EXPECT_TRUE(testsupport::readFile(log).empty());
  EXPECT_FALSE(std::ifstream(log).good()) << "no network log was started";
}

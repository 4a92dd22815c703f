// A shared player level between two game processes over the real service's relay: the guest's own
// copy found by hash, the online catalogue's copy (also after a second announce arrived during the
// download), the file in parts with its re-request and failure when every part is damaged, and the
// paced parts; each process runs on its own frame clock, 10 ms a frame. The downloaded map is read
// back only as a regular file within the largest map.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "editor/Level.h"
#include "game/AppEngine.h"
#include "game/GameData.h"
#include "game/GameHooks.h"
#include "game/Scene.h"
#include "net/LevelTransfer.h"
#include "net/Race.h"
#include "net/RaceMessages.h"
#include "net/Session.h"
#include "online/Json.h"
#include "online/levels/NetLevel.h"
#include "platform/levels/LevelFile.h"
#include "platform/levels/MapCheck.h"
#include "platform/levels/PlayerLevels.h"
#include "platform/settings/Settings.h"
#include "runtime/stream/ByteArrayStream.h"
#include "support/capture/StderrCapture.h"
#include "support/child/RunSelf.h"
#include "support/files/Files.h"
#include "support/gamecopy/EngineData.h"
#include "support/gamecopy/PlayerFolder.h"
#include "support/levels/MapBytes.h"
#include "support/service/ServiceProcess.h"
#include "support/wait/WaitUntil.h"

namespace net = port::net;
namespace pl = port::platform;

namespace {

testing::Environment* const kEnv = testing::AddGlobalTestEnvironment(new gamecopy::PlayerFolder);

constexpr int kLevels = 6;
constexpr int64_t kFrameMs = 10;
int64_t g_now = 1000000;
int64_t frameClock() { return g_now; }

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}
std::string dir() { return env("LT_DIR"); }

std::vector<uint8_t> mapBytes(size_t size, bool second = false) {
  port::editor::Map m = levelsupport::mapOfSize(size);
  if (second) m = levelsupport::mapOfSize(size * 3);
  return port::editor::writeMap(m);
}

pl::SharedLevel levelOf(const std::vector<uint8_t>& map, const std::string& serverId = "", int version = 0) {
  pl::SharedLevel l;
  l.name = "Крыши";
  l.author = "ann";
  l.palette = "resource_10";
  l.serverId = serverId;
  l.serverVersion = version;
  l.map = map;
  l.hash = pl::levelHash(map);
  return l;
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

std::string field(const std::string& name) { return testsupport::readFile(dir() + "/" + name); }
void put(const std::string& name, const std::string& text) {
  testsupport::writeFile(dir() + "/" + name + ".tmp", text);
  ::rename((dir() + "/" + name + ".tmp").c_str(), (dir() + "/" + name).c_str());
}

// One side in its own process. The case (LT_CASE) decides what the host shares and what the guest
// already has.
void oneSide(bool hosting) {
  static testsupport::TempDir root;
  setenv("OSTREL_DATA", root.file("player").c_str(), 1);
  setenv("OSTREL_GNS", root.file("no-such-library.so").c_str(), 1);
  const std::string which = env("LT_CASE");
  pl::settings::set("online_server", env("LT_SERVICE"));
  net::detail::setSessionClock(&frameClock);
  CaptureHooks hooks = captureHooks();
  hooks.captureAutostart = [] { return true; };
  registerGameHooks(hooks);
  net::registerRaceHooks();
  midp::ReferenceCountedPointer<AppEngine> engine(new AppEngine());
  auto frame = [&] {
    g_now += kFrameMs;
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
  const size_t size = which == "pace" ? 10240 : 30000;
  const std::vector<uint8_t> map = mapBytes(size);
  if (hosting) {
    pl::SharedLevel shared = levelOf(map, env("LT_ONLINE_ID"), std::atoi(env("LT_ONLINE_VERSION").c_str()));
    net::detail::setSharedLevelSource([&](pl::SharedLevel* out) {
      *out = shared;
      return true;
    });
    ASSERT_TRUE(net::sessionHost());
    ASSERT_TRUE(until([&] { return !net::sessionInfo().code.empty(); }));
    put("code", net::sessionInfo().code);
    ASSERT_TRUE(until([&] { return net::raceOpponent() && !field("guest-ready").empty(); }));
    // Announces of no size and of more than 4 MiB: the guest takes neither.
    for (uint32_t bad : {0u, (4u << 20) + 1}) {
      net::Writer w(net::msgLevelAnnounce);
      w.u64(1).u32(bad).u8(0).u32(0).u32(0).str("").str("bad").str("").str("resource_10");
      net::sendRace(w, true);
    }
    if (which == "second") {
      // The first announce names an online level; the second, on its heels, another one.
      pl::SharedLevel first = levelOf(mapBytes(size, true), env("LT_ONLINE_ID2"),
                                      std::atoi(env("LT_ONLINE_VERSION2").c_str()));
      std::swap(shared, first);
      net::announceSharedLevel(true);
      std::swap(shared, first);
      net::announceSharedLevel(true);
    }
    AppEngine::getLevelData()->setCurrentLevelByIndex(1, 2);
    engine->changeScene(Scene::SCENE_GAME);
    std::ostringstream states;
    int last = 0;
    int64_t failedAt = 0, holdAt = 0;
    uint64_t lastReceived = 0;
    std::ostringstream reports;  // the guest's progress as this side's clock saw it arrive
    testsupport::StderrCapture err;
    ASSERT_TRUE(until([&] {
      if (holdAt == 0 && err.text().find("жду соперника на старте") != std::string::npos) holdAt = g_now;
      const net::GuestMap g = net::guestMap();
      if (g.state == net::levelReceiving && g.received != lastReceived) {
        reports << g_now << ":" << g.received << " ";
        lastReceived = g.received;
      }
      if (g.state != last) {
        states << int(g.state);
        last = g.state;
        if (g.state == net::levelFailed) failedAt = g_now;
      }
      if (which == "corrupt") return failedAt != 0 && err.text().find("старт без соперника") != std::string::npos;
      return g.state == net::levelReady;
    }));
    put("host", states.str() + " " + std::to_string(failedAt ? g_now - std::max(failedAt, holdAt) : -1) + "|" +
                    reports.str());
    ASSERT_TRUE(until([&] { return !field("guest").empty(); }));
  } else {
    if (which == "own") {
      // The guest has the level under a folder of its own.
      ASSERT_TRUE(testsupport::writeFile(pl::levelsDir() + "/mine/level.json",
                                         "{\"name\": \"x\", \"palette\": \"resource_10\"}"));
      ASSERT_TRUE(testsupport::writeFile(pl::levelsDir() + "/mine/level.bin", std::string(map.begin(), map.end())));
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return !field("code").empty(); }));
    ASSERT_TRUE(net::sessionJoin(field("code")));
    ASSERT_TRUE(until([&] { return net::raceOpponent(); }));
    put("guest-ready", "1");
    // Progress as the lobby sees it, with the frame clock of each change.
    std::ostringstream progress;
    int lastPercent = -2;
    bool lastFailed = false;
    ASSERT_TRUE(until([&] {
      int percent = -1;
      bool failed = false;
      const bool getting = net::raceGettingLevel(&percent, &failed);
      if (getting && (percent != lastPercent || failed != lastFailed)) {
        progress << g_now << ":" << (failed ? -9 : percent) << " ";
        lastPercent = percent;
        lastFailed = failed;
      }
      return !net::sharedLevelFolder().empty() || failed;
    }));
    put("guest", net::sharedLevelFolder() + "|" + progress.str());
    ASSERT_TRUE(until([&] { return !field("host").empty(); }));
    for (int i = 0; i < 20; ++i) frame();
  }
  net::sessionClose();
  ASSERT_TRUE(testsupport::waitUntil([] { return !net::detail::sessionOpening(); }));
}

struct Outcome {
  std::string host, guest, guestLog;
};

testsupport::ServiceProcess& service() {
  static testsupport::ServiceProcess svc;
  return svc;
}

Outcome runCase(const std::string& which, testsupport::Env extra = {}) {
  testsupport::ServiceProcess& svc = service();
  testsupport::TempDir d;
  testsupport::Env e = {{"LT_DIR", d.path()}, {"LT_SERVICE", svc.baseUrl()}, {"LT_CASE", which},
                        {"ALSOFT_DRIVERS", "null"}};
  testsupport::Env hostEnv = e, guestEnv = e;
  for (auto& kv : extra) hostEnv.push_back(kv);
  for (auto& kv : extra) guestEnv.push_back(kv);
  guestEnv.emplace_back("LT_GUEST_LOG", d.file("guest.log"));
  const pid_t host = testsupport::startSelf("LevelTransferChild.Host", hostEnv);
  const pid_t guest = testsupport::startSelf("LevelTransferChild.Guest", guestEnv);
  EXPECT_EQ(testsupport::waitTestProgram(guest), 0);
  EXPECT_EQ(testsupport::waitTestProgram(host), 0);
  return {testsupport::readFile(d / "host"), testsupport::readFile(d / "guest"), testsupport::readFile(d / "guest.log")};
}

// Publishes a map on the service; its id and version.
std::pair<std::string, std::string> publish(const std::vector<uint8_t>& map) {
  static int users = 0;
  const testsupport::TestUser u = service().createUser("lt" + std::to_string(++users));
  const std::string body = "{\"name\":\"Крыши\",\"base\":\"resource_10\",\"mode\":\"race\",\"data\":\"" +
                           port::online::base64Encode(map.data(), map.size()) + "\"}";
  const auto r = service().post("/games/clovent/levels", body, u.token);
  EXPECT_EQ(r.status, 201) << r.body;
  port::online::Json j;
  EXPECT_TRUE(port::online::parseJson(r.body, &j));
  const port::online::NetLevel l = port::online::levelOf(j);
  return {l.id, std::to_string(l.version)};
}

}  // namespace

TEST(LevelTransfer, TheGuestsOwnCopyIsFoundByHashAndTheHostSeesReadyAtOnce) {
  const Outcome o = runCase("own");
  EXPECT_EQ(o.host.substr(0, 2), "3 ") << "no other state before ready: " << o.host;
  EXPECT_EQ(o.guest.substr(0, o.guest.find('|')), "mine");
}

TEST(LevelTransfer, AFileWhoseEveryPartIsDamagedIsAskedForOnceThenFailsAndReleasesTheHost4sLater) {
  const Outcome o = runCase("corrupt", {{"OSTREL_NET_TEST_MAP_CORRUPT", "1"}});
  // Receiving, then failed; the host's hold ends 4000 ms after the failure or after the hold began
  // when that was later (and at most a frame or two more).
  EXPECT_EQ(o.host.substr(0, 3), "24 ") << o.host;
  const long released = std::atol(o.host.substr(3).c_str());
  EXPECT_GT(released, 4000) << o.host;
  EXPECT_LE(released, 4000 + 4 * kFrameMs) << o.host;
  EXPECT_EQ(o.guest.substr(0, 1), "|") << "nothing stored: " << o.guest;
  EXPECT_NE(o.guest.find(":-9"), std::string::npos) << o.guest;
}

TEST(LevelTransfer, PacedPartsOf1024BytesArriveAboutTheGivenMillisecondsApart) {
  const Outcome o = runCase("pace", {{"OSTREL_NET_TEST_MAP_PACE", "50"}});
  EXPECT_EQ(o.host.substr(0, 2), "23") << o.host;
  // The guest's reports of the parts but the last (which makes it ready), on the host's clock. A busy
  // guest may report two parts that arrived in one frame at once, so the reports need only climb in
  // whole parts to the last but one; the pace is measured over the bytes they span.
  std::istringstream in(o.host.substr(o.host.find('|') + 1));
  std::vector<std::pair<long long, long long>> steps;
  std::string item;
  while (in >> item) steps.emplace_back(std::atoll(item.c_str()), std::atoll(item.substr(item.find(':') + 1).c_str()));
  const size_t size = port::editor::writeMap(levelsupport::mapOfSize(10240)).size();
  const long long parts = static_cast<long long>((size + 1023) / 1024);
  ASSERT_GE(steps.size(), static_cast<size_t>(parts / 2)) << o.host;
  for (size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(steps[i].second % 1024, 0) << o.host;
    if (i > 0) {
      EXPECT_GT(steps[i].second, steps[i - 1].second) << o.host;
    }
  }
  EXPECT_EQ(steps.back().second, (parts - 1) * 1024) << o.host;
  const double gap = static_cast<double>(steps.back().first - steps.front().first) /
                     static_cast<double>((steps.back().second - steps.front().second) / 1024);
  // Never faster than the pace; slower only by the frames a loaded machine adds.
  EXPECT_GE(gap, 45) << o.host;
  EXPECT_LE(gap, 100) << o.host;
  EXPECT_FALSE(o.guest.substr(0, o.guest.find('|')).empty());
}

TEST(LevelTransfer, APublishedLevelIsDownloadedFromTheService) {
  const auto [id, version] = publish(mapBytes(30000));
  const Outcome o = runCase("online", {{"LT_ONLINE_ID", id}, {"LT_ONLINE_VERSION", version}});
  EXPECT_EQ(o.host.substr(0, 2), "13") << o.host;
  EXPECT_EQ(o.guest.substr(0, o.guest.find('|')), "net-" + id);
}

// The guest is still downloading the first announced level when the second announce comes: the
// first download's end starts the second one instead of leaving the host waiting.
TEST(LevelTransfer, ASecondAnnounceDuringADownloadIsFetchedAsSoonAsTheFirstEnds) {
  const auto [second, secondVersion] = publish(mapBytes(30000));
  const auto [first, firstVersion] = publish(mapBytes(30000, true));
  const Outcome o = runCase("second", {{"LT_ONLINE_ID", second}, {"LT_ONLINE_VERSION", secondVersion},
                                       {"LT_ONLINE_ID2", first}, {"LT_ONLINE_VERSION2", firstVersion}});
  EXPECT_EQ(o.host.substr(o.host.size() > 3 ? o.host.find(' ') - 1 : 0, 1), "3") << o.host;
  EXPECT_EQ(o.guest.substr(0, o.guest.find('|')), "net-" + second);
}

// What a download left in its folder is checked against the announce; a pipe, an endless device or
// an oversized file under the map's name is refused at once and left where it is.
TEST(LevelTransfer, TheDownloadedMapIsTakenOnlyAsARegularFileWithinTheLargestMap) {
  const std::vector<uint8_t> map = mapBytes(3000);
  const uint64_t hash = pl::levelHash(map);
  const std::string folder = pl::levelsDir() + "/net-x";
  const std::string bin = folder + "/level.bin";
  ASSERT_TRUE(testsupport::writeFile(bin, std::string(map.begin(), map.end())));
  EXPECT_TRUE(net::detail::storedMapMatches("net-x", map.size(), hash));
  EXPECT_FALSE(net::detail::storedMapMatches("net-x", map.size() + 1, hash));
  EXPECT_FALSE(net::detail::storedMapMatches("net-x", map.size(), hash + 1));
  EXPECT_FALSE(net::detail::storedMapMatches("net-y", map.size(), hash));
  EXPECT_FALSE(net::detail::storedMapMatches("../net-x", map.size(), hash));

  ASSERT_EQ(::unlink(bin.c_str()), 0);
  ASSERT_EQ(::mkfifo(bin.c_str(), 0644), 0);
  EXPECT_FALSE(net::detail::storedMapMatches("net-x", map.size(), hash));
  struct stat st {};
  ASSERT_EQ(::lstat(bin.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));

  ASSERT_EQ(::unlink(bin.c_str()), 0);
  ASSERT_EQ(::symlink("/dev/zero", bin.c_str()), 0);
  EXPECT_FALSE(net::detail::storedMapMatches("net-x", pl::kMaxMapBytes, hash));

  // A map past the largest one is not read even when the announce names its size and hash.
  ASSERT_EQ(::unlink(bin.c_str()), 0);
  const std::string big(pl::kMaxMapBytes + 1, 'x');
  ASSERT_TRUE(testsupport::writeFile(bin, big));
  const std::vector<uint8_t> bigBytes(big.begin(), big.end());
  EXPECT_FALSE(net::detail::storedMapMatches("net-x", big.size(), pl::levelHash(bigBytes)));
  EXPECT_EQ(std::filesystem::file_size(bin), big.size());
}

TEST(LevelTransferChild, Host) {
  SKIP_UNLESS_CHILD();
  oneSide(true);
}

TEST(LevelTransferChild, Guest) {
  SKIP_UNLESS_CHILD();
  oneSide(false);
}

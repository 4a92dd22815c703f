// Two game processes racing in rivals mode over the real service's relay, each drawing its game
// screen on Mesa: each sees the other's runner where the other stands (kept as screenshots), the
// host's texture skin reaches the guest's cache and dresses its runner, a strike is predicted and
// confirmed by the struck side's frames with the cooldown holding back a second one, a bag both
// took at once stays the host's, a bag the host took alone goes on the guest, bad bag messages
// change nothing, the guest follows the host's
// clock, and an officer the host disarms is disarmed on the guest though it had fallen there.
// Each process runs on its own frame clock, 10 ms a frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "editor/Level.h"
#include "game/AppEngine.h"
#include "game/GameData.h"
#include "game/GameHooks.h"
#include "game/GameObject.h"
#include "game/GameScreen.h"
#include "game/M3GAssets.h"
#include "game/Scene.h"
#include "game/SkyrendMap.h"
#include "scene3d/Background.h"
#include "scene3d/Group.h"
#include "gfx/glstate/GLES.h"
#include "net/LookTransfer.h"
#include "net/RaceDisplay.h"
#include "net/Race.h"
#include "net/RaceMessages.h"
#include "net/RemoteRunner.h"
#include "net/RivalsBags.h"
#include "net/Session.h"
#include "platform/dressing/Dressing.h"
#include "platform/settings/Settings.h"
#include "platform/skins/SkinStore.h"
#include "runtime/stream/ByteArrayStream.h"
#include "support/capture/StderrCapture.h"
#include "support/child/RunSelf.h"
#include "support/files/Files.h"
#include "support/gamecopy/EngineData.h"
#include "support/gamecopy/GameData.h"
#include "support/gamewindow/WindowQuads.h"
#include "support/gamewindow/WindowWorld.h"
#include "support/heroine/HeroineFixtures.h"
#include "support/png/PngReference.h"
#include "support/service/ServiceProcess.h"
#include "support/wait/WaitUntil.h"

namespace net = port::net;
namespace settings = port::platform::settings;

namespace {

constexpr int kLevels = 4, kLevel = 2, kMapRes = 20, kBags = 6, kOfficer = kBags;  // the officer's record id
constexpr int64_t kFrameMs = 10;
constexpr float kHostX = 2.0f, kGuestX = 3.4f;
int64_t g_now = 2000000;
int64_t frameClock() { return g_now; }

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}
std::string dir() { return env("OR_DIR"); }
std::string field(const std::string& name) { return testsupport::readFile(dir() + "/" + name); }
void put(const std::string& name, const std::string& text) {
  testsupport::writeFile(dir() + "/" + name + ".tmp", text);
  ::rename((dir() + "/" + name + ".tmp").c_str(), (dir() + "/" + name).c_str());
}

// Six bags along the course and one officer, on flat ground.
std::vector<uint8_t> raceMap() {
  using namespace port::editor;
  Map m;
  m.paletteIndex = 3;
  m.modelSetIndex = 2;
  m.cellWidth = toFix(64);
  m.cellCount = 1;
  m.strips.assign(4, StripEntry{0, 0});
  m.starts.push_back(Start{toFix(1), 0, 0, 1});
  for (int i = 0; i < kBags; ++i) {
    Object bag;
    bag.type = 3;
    bag.x = toFix(static_cast<float>(10 + 4 * i));
    m.objects.push_back(bag);
  }
  Object officer;
  officer.type = 4;
  officer.x = toFix(30);
  m.objects.push_back(officer);
  return writeMap(m);
}

void loadLevels() {
  std::vector<gamecopy::LevelSpec> specs(kLevels);
  for (int i = 0; i < kLevels; ++i) {
    specs[static_cast<size_t>(i)].unique = "lvl" + std::to_string(i);
    specs[static_cast<size_t>(i)].map = kMapRes;
    specs[static_cast<size_t>(i)].multiplayerMap = kMapRes;
  }
  const std::string t = gamecopy::levelTable(specs);
  midp::array<signed char> bytes(static_cast<int>(t.size()));
  for (size_t i = 0; i < t.size(); ++i) bytes[static_cast<int>(i)] = static_cast<signed char>(t[i]);
  midp::ReferenceCountedPointer<midp::InputStream> in(new midp::ByteArrayInputStream(bytes));
  ASSERT_TRUE(AppEngine::getLevelData()->loadData(in));
}

midp::InputStream* mapStream() {
  static const std::vector<uint8_t> map = raceMap();
  midp::array<signed char> bytes(static_cast<int>(map.size()));
  for (size_t i = 0; i < map.size(); ++i) bytes[static_cast<int>(i)] = static_cast<signed char>(map[i]);
  return new midp::ByteArrayInputStream(bytes);
}

// A 32 × 32 orange picture: the host's skin texture.
std::string orangePng() {
  std::vector<std::vector<unsigned char>> rows(32, std::vector<unsigned char>(32 * 4));
  for (auto& row : rows)
    for (size_t x = 0; x < 32; ++x) {
      row[x * 4] = 240, row[x * 4 + 1] = 120, row[x * 4 + 2] = 20, row[x * 4 + 3] = 255;
    }
  testsupport::PngSpec spec;
  spec.width = 32, spec.height = 32, spec.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
  std::string png;
  testsupport::libpngWrite(spec, rows, &png);
  return png;
}

// Pixels (every second one each way) that are not the sky's colour.
int figurePixels(const testsupport::WindowWorld& w, int x0, int y0, int x1, int y1, int clearRgb) {
  int n = 0;
  for (int y = y0; y < y1; y += 2)
    for (int x = x0; x < x1; x += 2) {
      const int c = w.at(x, y);
      const int dr = std::abs((c >> 16) - (clearRgb >> 16)), dg = std::abs(((c >> 8) & 255) - ((clearRgb >> 8) & 255)),
                db = std::abs((c & 255) - (clearRgb & 255));
      if (dr + dg + db > 60) ++n;
    }
  return n;
}

void oneSide(bool hosting) {
  static testsupport::TempDir root;
  setenv("OSTREL_DATA", root.file("player").c_str(), 1);
  setenv("OSTREL_GNS", root.file("no-such-library.so").c_str(), 1);
  testsupport::WindowWorld w;
  ASSERT_TRUE(w.open([](gamecopy::GameCopy& copy) {
    std::vector<std::string> pool(600, "");
    pool[2491 - 2048] = "You";
    pool[2526 - 2048] = "{name}: {ms} ms";
    copy.addFile("res/strings/en.lproj/text0.bin", gamecopy::stringPool({"English"}));
    copy.addFile("res/strings/en.lproj/text1.bin", gamecopy::stringPool(pool));
    std::vector<std::pair<int, std::string>> fonts(18, {22, ""});
    copy.addFile("res/strings/fonts.bin", gamecopy::fontTable(fonts));
    copy.addFile("res/quads.bin", gamecopy::quadTable(testsupport::windowQuadTable()));
  })) << w.ctx.error;
  settings::set("online_server", env("OR_SERVICE"));
  if (hosting) {
    // The host wears a custom skin with a texture of its own.
    ASSERT_TRUE(testsupport::writeFile(port::platform::skins::folder() + "/skin-7/texture.png", orangePng()));
    port::platform::skins::rescan();
    settings::set("skin", "skin-7");
  }
  net::detail::setSessionClock(&frameClock);
  net::detail::setFigureSource([](int) -> m3g::Node* {
    midp::ReferenceCountedPointer<m3g::Group> figure = heroinefixture::heroineFigure();
    m3g::Group* raw = figure;
    midp::INCREF(raw);
    figure = nullptr;
    midp::DECREF_NO_DELETE(raw);
    return raw;
  });
  // The shell's dressing, as start-up registers it.
  net::setLookDressing(&port::platform::skins::dress, &port::platform::skins::recolorShirt,
                       &port::platform::skins::prepareDressing);
  CaptureHooks capture = captureHooks();
  PlayerLevelHooks playerLevel = playerLevelHooks();
  capture.captureAutostart = [] { return true; };
  playerLevel.playerMap = [] { return mapStream(); };
  registerGameHooks(capture);
  registerGameHooks(playerLevel);
  net::registerRaceHooks();
  AppEngine* engine = w.engine;
  testsupport::StderrCapture err;
  const float myX = hosting ? kHostX : kGuestX;
  bool placePlayer = true;
  bool tickPlayer = !hosting;
  auto player = [&]() -> GameObjectPlayer* {
    SceneGame* s = engine->getSceneGame();
    return s && s->isLevelReady() && s->getGameScreen(0) ? s->getGameScreen(0)->getPlayerObject() : nullptr;
  };
  auto frame = [&] {
    g_now += kFrameMs;
    engine->runLoop(16);
    if (GameObjectPlayer* p = player()) {
      if (placePlayer) p->position = MathVector(myX, 0, 0);
      if (tickPlayer) p->update(static_cast<int>(kFrameMs));
    }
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
  ASSERT_TRUE(data->setCurrentLevelByIndex(LevelData::MODE_RIVALS, kLevel));
  data->setLevelTimeLimitMillis(120000);
  data->setMultiplayerCombatAllowed(true);
  if (hosting) {
    ASSERT_TRUE(net::sessionHost());
    ASSERT_TRUE(until([&] { return !net::sessionInfo().code.empty(); }));
    put("code", net::sessionInfo().code);
  } else {
    ASSERT_TRUE(testsupport::waitUntil([&] { return !field("code").empty(); }));
    ASSERT_TRUE(net::sessionJoin(field("code")));
  }
  ASSERT_TRUE(until([&] { return net::raceOpponent(); }));
  engine->changeScene(Scene::SCENE_GAME);
  SceneGame* scene = nullptr;
  ASSERT_TRUE(until([&] {
    scene = engine->getSceneGame();
    return scene && scene->isLevelReady() && scene->getState() == SceneGame::STATE_RUN && net::raceTogether();
  }));
  // Each sees the other's runner where the other stands.
  MathVector remote;
  const float otherX = hosting ? kGuestX : kHostX;
  ASSERT_TRUE(until([&] { return net::raceRemoteRunner(&remote) && std::fabs(remote.x - otherX) < 0.01f; }));
  // The host's texture is checked and read on workers, which a loaded machine runs late: the guest's
  // picture and look are taken once it is in. The host sent it before it saw the guest's runner.
  if (!hosting) {
    ASSERT_TRUE(until([&] { return err.text().find("вид соперника: переодет") != std::string::npos; }))
        << err.text();
  }
  for (int i = 0; i < 5; ++i) frame();
  // A sky-blue background, so that the figure stands out in the picture.
  midp::ReferenceCountedPointer<m3g::Background> sky(new m3g::Background());
  sky->setColor(static_cast<int>(0xFF6090C0u));
  scene->getGameScreen(0)->getWorld()->setBackground(sky);
  w.clear();
  scene->render2D(w.g());
  w.read();
  const std::string shot = dir() + (hosting ? "/host.png" : "/guest.png");
  ASSERT_TRUE(w.screenshot(shot));
  // The same picture without the runner's figure: what differs is the runner.
  const int withRunner = figurePixels(w, 0, 0, 1024, 768, 0x6090C0);
  net::remoteRunner()->figure()->setRenderingEnable(false);
  w.clear();
  scene->render2D(w.g());
  w.read();
  net::remoteRunner()->figure()->setRenderingEnable(true);
  std::ostringstream look;
  look << withRunner << " " << figurePixels(w, 0, 0, 1024, 768, 0x6090C0);
  put(hosting ? "host-shot" : "guest-shot", look.str());

  // Looks: the guest has the host's texture in its cache, named by its hash, and its runner wears it.
  if (!hosting) {
    const net::skins::Look peer = net::peerLook();
    put("guest-look", peer.texturePath);
  }
  SkyrendMap* map = scene->getMap();
  ASSERT_NE(map, nullptr);
  ASSERT_EQ(map->getNumCollectablesTotal(), kBags);
  GameObjectPlayer* me = player();
  ASSERT_NE(me, nullptr);

  // A strike: the host comes within reach and attacks; the guest falls as its game would.
  if (hosting) {
    put("host-at-runner", "1");
    ASSERT_TRUE(testsupport::waitUntil([&] { return !field("guest-ready-for-strike").empty(); }));
    placePlayer = false;
    me->position = MathVector(kGuestX - 0.5f, 0, 0);
    me->setAttacking(true);
    // 1000 ms of attacking within reach: one strike only.
    for (int i = 0; i < 100; ++i) frame();
    me->setAttacking(false);
    placePlayer = true;
    // Confirmed by the guest's frames or withdrawn when they come later than ping + 500 ms: which
  // one depends on how fast the relay runs; each is shown on its own clock elsewhere.
  ASSERT_TRUE(until([&] {
    return err.text().find("падение соперника подтвердилось") != std::string::npos ||
           err.text().find("удар у соперника не прошёл") != std::string::npos;
  }));
  } else {
    ASSERT_TRUE(testsupport::waitUntil([&] { return !field("host-at-runner").empty(); }));
    const int health = me->getHealth();
    put("guest-ready-for-strike", "1");
    ASSERT_TRUE(until([&] { return me->getHealth() < health; }));
    // Knocked down: the guest's frames now say so.
    me->setVisual(net::knockdownVisual(true));
    for (int i = 0; i < 60; ++i) frame();
    me->setVisual(GameObjectRunner::hashVisual(0, 1, true));
    put("guest-health", std::to_string(health - me->getHealth()));
  }

  // Bag 4 taken on both sides before either hears of the other's.
  GameObjectCollectable* bag = map->getCollectableList()[4];
  if (hosting) {
    ASSERT_TRUE(testsupport::waitUntil([&] { return !field("guest-health").empty(); }));
    ASSERT_TRUE(bag->collect(me));
    put("host-took", "1");
    ASSERT_TRUE(testsupport::waitUntil([&] { return !field("guest-took").empty(); }));
    ASSERT_TRUE(until([&] { return err.text().find("сумку 4 взяли оба — она хоста") != std::string::npos; }));
    // Bag 1 on the host alone: it goes on the guest, which keeps every bag's place in the list.
    ASSERT_TRUE(map->getCollectableList()[1]->collect(me));
    // An index past the bags and a "host's bag" the guest never took: the guest ignores both.
    net::sendBag(net::msgBagTaken, 999);
    net::sendBag(net::msgBagIsHosts, 2);
    // The host disarms the officer the guest has seen fall.
    ASSERT_TRUE(until([&] { return !field("guest-officer-fell").empty(); }));
    GameObjectPolice* officer = nullptr;
    for (const auto& o : map->getObjects())
      if (o->getType() == GameObject::TYPE_POLICE) officer = static_cast<GameObjectPolice*>(o.operator->());
    ASSERT_NE(officer, nullptr);
    officer->setTakedownState(GameObjectPolice::DISARMED);
    put("host-bags", std::to_string(me->getNumCollectablesCollected()));
    ASSERT_TRUE(until([&] { return !field("guest-done").empty(); }));
  } else {
    ASSERT_TRUE(testsupport::waitUntil([&] { return !field("host-took").empty(); }));
    ASSERT_TRUE(bag->collect(me)) << "the host's message 6 is not read yet";
    put("guest-took", "1");
    ASSERT_TRUE(until([&] { return err.text().find("сумка 4 — хоста, мне не засчитана") != std::string::npos; }));
    GameObjectPolice* officer = nullptr;
    for (const auto& o : map->getObjects())
      if (o->getType() == GameObject::TYPE_POLICE) officer = static_cast<GameObjectPolice*>(o.operator->());
    ASSERT_NE(officer, nullptr);
    officer->takedownState = GameObjectPolice::FELL;  // inactive here
    put("guest-officer-fell", "1");
    ASSERT_TRUE(until([&] { return officer->takedownState == GameObjectPolice::DISARMED; }));
    for (int i = 0; i < 30; ++i) frame();
    int synced = -1;
    const bool haveClock = net::rivalsSyncTime(&synced);
    std::ostringstream out;
    ASSERT_TRUE(until([&] { return !map->getCollectableList()[1]->isActive(); }));
    EXPECT_EQ(map->getNumCollectablesTotal(), kBags);
    EXPECT_EQ(map->getCollectableList()[4], bag);
    // The host's frames tell its bag count.
    EXPECT_TRUE(until([&] { return net::rivalsRemoteBags() == 2; }));
    out << me->getNumCollectablesCollected() << " " << map->getCollectableList()[2]->isActive() << " " << haveClock
        << " " << (synced >= 0 && synced <= 120000) << " " << net::rivalsRemoteBags();
    put("guest-done", out.str());
  }
  for (int i = 0; i < 10; ++i) frame();
  put(hosting ? "host-log" : "guest-log", err.text());
  // The runner's figure (and its uploaded texture) goes while the GL state is still there.
  if (net::RemoteRunner* runner = net::remoteRunner()) {
    M3GAssets::orphanNode(runner->figure());
    if (GameObjectCulledGraphic* g = runner->getCulledGraphic()) g->setObjectNode(nullptr);
    runner->setVisualAssets(nullptr, 0);
  }
  net::sessionClose();
  ASSERT_TRUE(testsupport::waitUntil([] { return !net::detail::sessionOpening(); }));
  // Out of the race scene, so that the runner's figure goes before the GL state does.
  engine->changeScene(Scene::SCENE_MENU);
  ASSERT_TRUE(until([&] { return engine->getSceneId() == Scene::SCENE_MENU; }));
  for (int i = 0; i < 3; ++i) frame();
}

testsupport::ServiceProcess& service() {
  static testsupport::ServiceProcess svc;
  return svc;
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

TEST(OpponentRace, EachSideSeesTheOthersRunnerStrikesBagsClockEnemiesAndLooksAgree) {
  testsupport::TempDir d;
  // The two sides leave their leak check to the unit tables of the same code: LeakSanitizer's
  // tracer crashes now and then scanning the thread-local blocks of a process that draws on Mesa
  // while its network threads run, which would fail the race for nothing it did.
  const char* asan = std::getenv("ASAN_OPTIONS");
  testsupport::Env e = {{"OR_DIR", d.path()},
                        {"OR_SERVICE", service().baseUrl()},
                        {"ALSOFT_DRIVERS", "null"},
                        {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":detect_leaks=0"}};
  const pid_t host = testsupport::startSelf("OpponentRaceChild.Host", e);
  const pid_t guest = testsupport::startSelf("OpponentRaceChild.Guest", e);
  EXPECT_EQ(testsupport::waitTestProgram(guest), 0);
  EXPECT_EQ(testsupport::waitTestProgram(host), 0);
  const std::string hostLog = testsupport::readFile(d / "host-log"), guestLog = testsupport::readFile(d / "guest-log");
  if (const char* keep = std::getenv("CORVANTA_SHOT_DIR")) {
    for (const char* name : {"host.png", "guest.png"})
      testsupport::writeFile(std::string(keep) + "/opponent_" + name, testsupport::readFile(d / name));
  }
  // Both screens show a figure around the other's runner.
  for (const char* name : {"host-shot", "guest-shot"}) {
    std::istringstream in(testsupport::readFile(d / name));
    int with = 0, without = 0;
    in >> with >> without;
    EXPECT_GT(with - without, 20) << name << ": the runner's figure";
  }
  EXPECT_NE(guestLog.find("соперник на этом уровне"), std::string::npos);
  EXPECT_NE(hostLog.find("соперник на этом уровне"), std::string::npos);
  // The host's texture travelled once and dresses the guest's view of the host.
  const std::string cached = testsupport::readFile(d / "guest-look");
  EXPECT_NE(cached.find("/cache/peer-skins/"), std::string::npos) << cached;
  EXPECT_NE(cached.find(".png"), std::string::npos) << cached;
  EXPECT_EQ(count(guestLog, "вид соперника: текстура получена"), 1u) << guestLog;
  EXPECT_NE(guestLog.find("текстура скина " + cached), std::string::npos) << "the runner wears it";
  EXPECT_NE(hostLog.find("свой вид — сопернику: «»"), std::string::npos) << hostLog;
  // One strike in a second of attacking, confirmed by the guest's frames; the guest lost health once.
  EXPECT_EQ(count(hostLog, "удар по сопернику"), 1u) << hostLog;
  EXPECT_EQ(count(hostLog, "падение соперника подтвердилось его кадрами") + count(hostLog, "удар у соперника не прошёл"),
            1u);
  EXPECT_EQ(testsupport::readFile(d / "guest-health"), "1");
  EXPECT_NE(guestLog.find("соперник ударил"), std::string::npos);
  // Bag 4: the host keeps it, the guest's count is back to 0; index 999 and the untaken bag 2 change
  // nothing; the guest has the host's clock and sees one bag on the host.
  EXPECT_EQ(testsupport::readFile(d / "host-bags"), "2");
  EXPECT_EQ(testsupport::readFile(d / "guest-done"), "0 1 1 1 2");
  EXPECT_NE(guestLog.find("соперник взял сумку 1"), std::string::npos);
  EXPECT_EQ(guestLog.find("соперник взял сумку 999"), std::string::npos);
  EXPECT_EQ(guestLog.find("сумка 2"), std::string::npos);
  // The officer the guest saw fall is disarmed there by the host.
  EXPECT_NE(hostLog.find("противник 6 обезоружен"), std::string::npos) << hostLog;
  EXPECT_NE(guestLog.find("противник 6 обезоружен соперником"), std::string::npos) << guestLog;
}

TEST(OpponentRaceChild, Host) {
  SKIP_UNLESS_CHILD();
  oneSide(true);
}

TEST(OpponentRaceChild, Guest) {
  SKIP_UNLESS_CHILD();
  oneSide(false);
}

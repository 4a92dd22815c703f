// The opponent's parts on their own: the runner frame queue and its message, the strike's
// prediction, cooldown and reach, the look files (cache by hash, texture only, size limits, hash
// mismatch, parts out of place, base keys, unreadable files), the shirt rule, the officers'
// takedown table and aim, and the guest's synced clock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <new>
#include <thread>
#include <string>
#include <vector>

#include "game/GameObject.h"
#include "net/LookFiles.h"
#include "net/LookTransfer.h"
#include "net/RemoteRunner.h"
#include "net/Session.h"
#include "net/RunnerFrames.h"
#include "net/RivalsBags.h"
#include "net/SharedEnemies.h"
#include "support/capture/StderrCapture.h"
#include "support/files/Files.h"
#include "support/gltf/GltfFiles.h"
#include "support/memory/ChildPeak.h"
#include "support/wait/Gate.h"
#include "support/wait/WaitUntil.h"

namespace net = port::net;

namespace {

net::QueuedFrame at(int64_t t, float x, int visual = 0) {
  net::QueuedFrame f;
  f.time = t;
  f.x = x;
  f.visual = visual;
  return f;
}

std::vector<uint8_t> bytesOf(const net::Writer& w) { return w.data(); }

}  // namespace

TEST(FrameQueue, PlaysBackBetweenFramesDropsStaleOnesAndKeepsTheNewest200) {
  net::FrameQueue q;
  ASSERT_TRUE(q.push(at(1000, 0), 5000));
  ASSERT_TRUE(q.push(at(1100, 10), 5100));
  EXPECT_FALSE(q.push(at(1100, 99), 5150)) << "the same time as the newest";
  EXPECT_FALSE(q.push(at(1050, 99), 5150)) << "older than the newest";
  EXPECT_EQ(q.size(), 2u);
  struct Case {
    int64_t T;
    float x;
    size_t a;
  } cases[] = {{1050, 5, 0}, {900, 0, 0}, {1000, 0, 0}, {1100, 10, 1}, {1500, 10, 1}, {1025, 2.5f, 0}};
  for (const Case& c : cases) {
    net::Playback p;
    ASSERT_TRUE(q.play(c.T, &p));
    EXPECT_FLOAT_EQ(p.x, c.x) << "T = " << c.T;
    EXPECT_EQ(p.a, c.a) << "T = " << c.T;
  }
  // A smaller now - time replaces the offset; otherwise it grows by 1 a frame.
  EXPECT_EQ(q.offset(), 4001);
  q.push(at(1200, 0), 5300);
  EXPECT_EQ(q.offset(), 4002);
  q.push(at(1300, 0), 5290);
  EXPECT_EQ(q.offset(), 3990);
  // Shown until the newest frame is 3000 ms old.
  EXPECT_TRUE(q.fresh(3990 + 1300 + 2999));
  EXPECT_FALSE(q.fresh(3990 + 1300 + 3000));
  q.push(at(1400, 0), 3990 + 1300 + 3100);
  EXPECT_TRUE(q.fresh(3990 + 1300 + 3100)) << "the next frame shows it again";
  for (int i = 0; i < 300; ++i) q.push(at(2000 + i, static_cast<float>(i)), 9000 + i);
  EXPECT_EQ(q.size(), net::kFrameQueueCap);
  EXPECT_EQ(q.at(0).time, 2100);
  net::Playback p;
  ASSERT_TRUE(q.play(2150, &p));
  q.trim(p.a);
  EXPECT_EQ(q.at(1).time, 2150) << "A becomes the second element";
  q.clear();
  EXPECT_FALSE(q.haveOffset());
  EXPECT_FALSE(q.play(0, &p));
}

// A peer's frames are any finite numbers: between two far apart the played position stays finite
// and between them.
TEST(FrameQueue, PlaybackBetweenExtremePositionsStaysBetweenThem) {
  const float big = std::numeric_limits<float>::max();
  const float pairs[][2] = {{-big, big}, {big, -big}, {big, big}, {-big * 0.75f, big * 0.75f}};
  for (const auto& pair : pairs) {
    net::FrameQueue q;
    q.push(at(1000, pair[0]), 5000);
    q.push(at(1100, pair[1]), 5100);
    for (int64_t T : {1001, 1050, 1099}) {
      net::Playback p;
      ASSERT_TRUE(q.play(T, &p));
      EXPECT_TRUE(std::isfinite(p.x)) << pair[0] << " to " << pair[1] << " at " << T;
      EXPECT_GE(p.x, std::fmin(pair[0], pair[1]));
      EXPECT_LE(p.x, std::fmax(pair[0], pair[1]));
    }
  }
}

TEST(FrameQueue, AFrameMessageIsTakenOnlyWholeFiniteAndWithARunnersVisual) {
  net::WireFrame f;
  f.clock = 123456;
  f.level = 2;
  f.x = 1.5f, f.y = -2, f.z = 0.25f;
  f.visual = static_cast<uint16_t>(GameObjectRunner::hashVisual(2, 7, true));
  f.blend = 0.5f;
  f.bags = 3;
  f.flags = net::kFrameImmune;
  const std::vector<uint8_t> good = bytesOf(net::runnerFrameMessage(f));
  EXPECT_EQ(good.size(), 31u);
  {
    net::Reader r(good);
    net::WireFrame back;
    ASSERT_TRUE(net::readRunnerFrame(r, &back));
    EXPECT_EQ(back.clock, 123456u);
    EXPECT_EQ(back.visual, f.visual);
    EXPECT_EQ(back.bags, 3);
  }
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    net::WireFrame f;
    size_t cut;
    bool taken;
    float blend;
  };
  auto with = [&](auto change) {
    net::WireFrame c = f;
    change(c);
    return c;
  };
  const Case cases[] = {
      {"NaN x", with([&](net::WireFrame& c) { c.x = nan; }), 0, false, 0},
      {"infinite z", with([&](net::WireFrame& c) { c.z = -inf; }), 0, false, 0},
      {"NaN blend", with([&](net::WireFrame& c) { c.blend = nan; }), 0, false, 0},
      {"visual of type 3", with([&](net::WireFrame& c) { c.visual = 3 << 1; }), 0, false, 0},
      {"cut by a byte", f, 1, false, 0},
      {"blend above 1", with([&](net::WireFrame& c) { c.blend = 7; }), 0, true, 1},
      {"blend below 0", with([&](net::WireFrame& c) { c.blend = -3; }), 0, true, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = bytesOf(net::runnerFrameMessage(c.f));
    bytes.resize(bytes.size() - c.cut);
    net::Reader r(bytes);
    net::WireFrame out;
    EXPECT_EQ(net::readRunnerFrame(r, &out), c.taken) << c.what;
    if (c.taken) {
      EXPECT_EQ(out.blend, c.blend) << c.what;
    }
  }
}

TEST(Strike, PredictedThenConfirmedByADownFrameOrWithdrawnAfterPingPlus500) {
  EXPECT_TRUE(net::downVisual(net::knockdownVisual(true)));
  EXPECT_TRUE(net::downVisual(GameObjectRunner::hashVisual(0, 33, false)));
  EXPECT_TRUE(net::downVisual(GameObjectRunner::hashVisual(0, 34, true)));
  EXPECT_FALSE(net::downVisual(GameObjectRunner::hashVisual(0, 10, true)));
  EXPECT_FALSE(net::downVisual(GameObjectRunner::hashVisual(1, 33, true)));
  const int standing = GameObjectRunner::hashVisual(2, 1, true);
  net::StrikePrediction s;
  EXPECT_EQ(s.check(0, standing), net::StrikePrediction::none);
  s.predict(10000, 80);
  EXPECT_EQ(s.deadline(), 10580);
  EXPECT_EQ(s.check(10579, standing), net::StrikePrediction::pending);
  EXPECT_EQ(s.check(10300, net::knockdownVisual(false)), net::StrikePrediction::confirmed);
  EXPECT_FALSE(s.active());
  s.predict(20000, -1);  // no known ping counts as 0
  EXPECT_EQ(s.check(20499, standing), net::StrikePrediction::pending);
  EXPECT_EQ(s.check(20500, standing), net::StrikePrediction::withdrawn);
  EXPECT_FALSE(s.active());
  // After the opponent's strike landed the delay rises from 0 back to 100 over 700 ms.
  EXPECT_EQ(net::playDelay(5000, 0), 100);
  EXPECT_EQ(net::playDelay(5000, 5000), 0);
  EXPECT_EQ(net::playDelay(5350, 5000), 50);
  EXPECT_EQ(net::playDelay(5700, 5000), 100);
}

TEST(Strike, LandsOnlyInReachWhileRunningAttackingAndOutOfTheCooldown) {
  net::StrikeCheck base;
  base.combat = base.running = base.shown = base.attacking = true;
  base.now = 10000;
  base.cooldownUntil = 0;
  base.px = 5, base.py = 1, base.rx = 5.9f, base.ry = 2.5f;
  EXPECT_TRUE(net::strikeLands(base));
  auto no = [&](const char* what, auto change) {
    net::StrikeCheck c = base;
    change(c);
    EXPECT_FALSE(net::strikeLands(c)) << what;
  };
  no("combat off", [](net::StrikeCheck& c) { c.combat = false; });
  no("not running", [](net::StrikeCheck& c) { c.running = false; });
  no("runner hidden", [](net::StrikeCheck& c) { c.shown = false; });
  no("not attacking", [](net::StrikeCheck& c) { c.attacking = false; });
  no("opponent immune", [](net::StrikeCheck& c) { c.remoteImmune = true; });
  no("1 apart in x", [](net::StrikeCheck& c) { c.rx = 6; });
  no("1.6 apart in y", [](net::StrikeCheck& c) { c.ry = 2.7f; });
  // A second strike within 2500 ms of the first is not sent.
  net::StrikeCheck second = base;
  second.cooldownUntil = base.now + net::kStrikeCooldownMs;
  second.now = base.now + 2499;
  EXPECT_FALSE(net::strikeLands(second));
  second.now = base.now + 2500;
  EXPECT_TRUE(net::strikeLands(second));
}

namespace {

struct LookCase : ::testing::Test {
  testsupport::TempDir root;
  std::string dir = root.file("cache/peer-skins");
  std::atomic<int> checks{0};  // counted on the workers, two of them at once
  bool refuse = false;
  net::PeerLookFiles files{dir, {"game:runner", "game:boss"}, [this](uint8_t, const std::vector<uint8_t>&, std::string* why) {
                             ++checks;
                             *why = "refused";
                             return !refuse;
                           }};
  static std::vector<uint8_t> blob(size_t n, uint8_t seed) {
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 31 + seed);
    return b;
  }
  net::LookAnnounce announceOf(const std::vector<uint8_t>& tex, const std::vector<uint8_t>& model, std::string base = "") {
    net::LookAnnounce a;
    a.base = std::move(base);
    a.textureSize = static_cast<uint32_t>(tex.size());
    a.textureHash = net::fnv1a(tex.data(), tex.size());
    a.modelSize = static_cast<uint32_t>(model.size());
    a.modelHash = net::fnv1a(model.data(), model.size());
    return a;
  }
  static void part(net::PeerLookFiles& to, uint8_t file, uint32_t offset, const uint8_t* data, size_t n) {
    const std::vector<uint8_t> bytes = net::lookPartMessage(file, offset, data, n).data();
    net::Reader r(bytes);
    to.part(r);
  }
  void part(uint8_t file, uint32_t offset, const uint8_t* data, size_t n) { part(files, file, offset, data, n); }
  // The whole file in parts as the sender cuts it.
  static void sendAll(net::PeerLookFiles& to, uint8_t file, const std::vector<uint8_t>& b) {
    for (size_t at = 0; at < b.size(); at += net::kLookPartBytes)
      part(to, file, static_cast<uint32_t>(at), b.data() + at, std::min(net::kLookPartBytes, b.size() - at));
  }
  void sendAll(uint8_t file, const std::vector<uint8_t>& b) { sendAll(files, file, b); }
  // Until the checks of complete files have ended and their outcomes are taken.
  void settle() { ASSERT_TRUE(testsupport::waitUntil([&] { return !files.frame(); })); }
};

}  // namespace

TEST_F(LookCase, FilesArriveInPartsAndAreFoundByHashOnReconnect) {
  const auto tex = blob(500000, 1), model = blob(1000, 2);
  files.announce(announceOf(tex, model, "game:runner"));
  EXPECT_EQ(files.base(), "game:runner");
  EXPECT_EQ(files.file(net::kLookTexture).buffer.size(), tex.size());
  EXPECT_EQ(files.wanted(), net::kLookTexture | net::kLookModel);
  sendAll(net::kLookTexture, tex);
  sendAll(net::kLookModel, model);
  settle();
  EXPECT_EQ(files.takeArrived(), net::kLookTexture | net::kLookModel);
  const std::string texPath = files.file(net::kLookTexture).path;
  EXPECT_EQ(texPath, dir + "/" + std::to_string(net::fnv1a(tex.data(), tex.size())) + ".png");
  EXPECT_EQ(testsupport::readFile(texPath), std::string(tex.begin(), tex.end()));
  EXPECT_TRUE(files.file(net::kLookTexture).buffer.empty());
  EXPECT_EQ(checks, 2);
  // The same opponent again: both files are in the cache, nothing is expected.
  files.reset();
  files.announce(announceOf(tex, model, "game:runner"));
  EXPECT_EQ(files.file(net::kLookTexture).path, texPath);
  EXPECT_FALSE(files.file(net::kLookModel).path.empty());
  EXPECT_TRUE(files.file(net::kLookTexture).buffer.empty());
  EXPECT_EQ(files.arrived(), 0);
  EXPECT_EQ(files.wanted(), 0) << "nothing to ask for";
}

TEST_F(LookCase, ATextureOnlySkinExpectsNoModelAndBadSizesHashesAndPartsAreRefused) {
  const auto tex = blob(3000, 5);
  files.announce(announceOf(tex, {}));
  EXPECT_EQ(files.file(net::kLookModel).size, 0u);
  EXPECT_EQ(files.file(net::kLookModel).hash, 0u);
  EXPECT_TRUE(files.file(net::kLookModel).buffer.empty());
  part(net::kLookModel, 0, tex.data(), 100);
  EXPECT_EQ(files.arrived(), 0) << "a model part with no model announced";
  // Parts past the buffer, from an offset that wraps, and of an unknown file change nothing.
  part(net::kLookTexture, 2999, tex.data(), 2);
  part(net::kLookTexture, 0xFFFFFFFFu, tex.data(), 2);
  part(3, 0, tex.data(), 10);
  EXPECT_EQ(files.file(net::kLookTexture).received, 0u);
  // A wrong byte: the whole file is given up, without a new request.
  std::vector<uint8_t> damaged = tex;
  damaged[10] ^= 0x5A;
  sendAll(net::kLookTexture, damaged);
  EXPECT_EQ(files.arrived(), 0);
  EXPECT_TRUE(files.file(net::kLookTexture).buffer.empty());
  EXPECT_TRUE(files.file(net::kLookTexture).path.empty());
  sendAll(net::kLookTexture, tex);
  EXPECT_EQ(files.arrived(), 0) << "given up";
  // Sizes 0 and 8 MiB + 1 are refused; 8 MiB is taken.
  net::LookAnnounce a;
  a.textureSize = net::kLookFileLimit + 1;
  a.modelSize = net::kLookFileLimit;
  a.modelHash = 77;
  files.announce(a);
  EXPECT_EQ(files.file(net::kLookTexture).size, 0u);
  EXPECT_TRUE(files.file(net::kLookTexture).buffer.empty());
  EXPECT_EQ(files.file(net::kLookModel).buffer.size(), net::kLookFileLimit);
  // A file that its reader refuses is not used.
  refuse = true;
  const auto other = blob(2000, 9);
  files.announce(announceOf(other, {}));
  sendAll(net::kLookTexture, other);
  settle();
  EXPECT_EQ(checks, 1);
  EXPECT_EQ(files.arrived(), 0);
  EXPECT_TRUE(files.file(net::kLookTexture).path.empty());
}

// A look whose nodes and primitives name one index list many times: the race's own check (on
// its worker) counts every index the model and the worn figure would hold, so a file of about a
// megabyte that asks for gigabytes is refused with its line at once, and one that fits arrives.
TEST_F(LookCase, ALookNamingOneIndexListManyTimesIsCountedAsItWillBeHeld) {
  const struct {
    const char* what;
    size_t indices;
    int nodes, primitives;
    bool arrives;
  } cases[] = {
      {"1.5 M indices on 1000 nodes", 1500000, 1000, 1, false},
      {"1.5 M indices on 1000 primitives", 1500000, 1, 1000, false},
      {"6000 indices on 20 nodes of 2 primitives", 6000, 20, 2, true},
      {"the triangles a figure may draw", 6 * 43690, 3, 1, true},
      {"just past them", 6 * 43691, 3, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string glb = testsupport::gltf::sharedListsLook(c.indices, c.nodes, c.primitives);
    ASSERT_LT(glb.size(), size_t(2) << 20);
    const std::vector<uint8_t> model(glb.begin(), glb.end());
    // Measured on a child: the check on the worker, the receiving side alive after it.
    const testsupport::ChildPeak checked = testsupport::peakInChild([&] {
      testsupport::TempDir where;
      net::PeerLookFiles race{where.file("cache/peer-skins"), {}, net::usableLookFile};
      testsupport::StderrCapture capture;
      race.announce(announceOf({}, model));
      sendAll(race, net::kLookModel, model);
      if (!testsupport::waitUntil([&] { return !race.frame(); })) return false;
      const std::string log = capture.text();
      const bool refusedWithReason =
          log.find("вид соперника: модель не читается (more than 262144 triangles") != std::string::npos;
      return c.arrives ? race.takeArrived() == net::kLookModel : race.takeArrived() == 0 && refusedWithReason;
    });
    EXPECT_TRUE(checked.ran) << "the process ended";
    EXPECT_TRUE(checked.ok);
    EXPECT_LE(checked.peakMiB, 96) << "MiB above the start";
  }
}

// Many nodes naming a mesh of one quad: few triangles, but a run of them per node, each drawn on
// its own every frame. The race's check refuses more runs than a figure may draw, with its line.
TEST_F(LookCase, ALookOfManyNodesOnOneSmallMeshIsRefusedForItsParts) {
  const struct {
    int nodes;
    bool arrives;
  } cases[] = {{4096, true}, {4097, false}, {20000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nodes);
    const std::string glb = testsupport::gltf::sharedListsLook(6, c.nodes, 1);
    ASSERT_LT(glb.size(), size_t(8) << 20);
    const std::vector<uint8_t> model(glb.begin(), glb.end());
    testsupport::TempDir where;
    net::PeerLookFiles race{where.file("cache/peer-skins"), {}, net::usableLookFile};
    testsupport::StderrCapture capture;
    race.announce(announceOf({}, model));
    sendAll(race, net::kLookModel, model);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !race.frame(); }));
    const std::string log = capture.text();
    EXPECT_EQ(race.takeArrived(), c.arrives ? net::kLookModel : 0) << log;
    if (!c.arrives) {
      EXPECT_NE(log.find("вид соперника: модель не читается (more than 4096 mesh parts"), std::string::npos)
          << log;
    }
  }
}

// A check that fails in any way, out of memory included, refuses its file with one line; the
// receiving side goes on and takes the next file.
TEST_F(LookCase, ACheckThatFailsRefusesItsFile) {
  std::atomic<bool> fail{true};
  net::PeerLookFiles race{dir, {}, [&](uint8_t, const std::vector<uint8_t>&, std::string*) -> bool {
                            if (fail.load()) throw std::bad_alloc();
                            return true;
                          }};
  const auto tex = blob(3000, 3), other = blob(3000, 4);
  testsupport::StderrCapture capture;
  race.announce(announceOf(tex, {}));
  sendAll(race, net::kLookTexture, tex);
  ASSERT_TRUE(testsupport::waitUntil([&] { return !race.frame(); }));
  EXPECT_EQ(race.takeArrived(), 0);
  EXPECT_TRUE(race.file(net::kLookTexture).path.empty());
  const std::string log = capture.text();
  EXPECT_NE(log.find("ostrel: вид соперника: проверка — отказ: не хватило памяти\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("вид соперника: текстура не читается (не хватило памяти) — не беру"), std::string::npos)
      << log;
  fail = false;
  race.announce(announceOf(other, {}));
  sendAll(race, net::kLookTexture, other);
  ASSERT_TRUE(testsupport::waitUntil([&] { return !race.frame(); }));
  EXPECT_EQ(race.takeArrived(), net::kLookTexture);
}

TEST_F(LookCase, ACompleteFileIsCheckedOffTheReceivingThread) {
  // The check waits until the test lets it go: were it run on the receiving thread, part() would
  // never return.
  testsupport::Gate release;
  std::atomic<int> started{0};
  net::PeerLookFiles slow{dir, {}, [&](uint8_t, const std::vector<uint8_t>&, std::string*) {
                            ++started;
                            EXPECT_TRUE(release.pass());
                            return true;
                          }};
  const auto tex = blob(300000, 4);
  slow.announce(announceOf(tex, {}));
  sendAll(slow, net::kLookTexture, tex);
  ASSERT_TRUE(testsupport::waitUntil([&] { return started.load() == 1; }));
  // Frames go on while the check works; nothing has arrived yet.
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(slow.frame());
  EXPECT_EQ(slow.arrived(), 0);
  release.open();
  ASSERT_TRUE(testsupport::waitUntil([&] { return !slow.frame(); }));
  EXPECT_EQ(slow.takeArrived(), net::kLookTexture);
  EXPECT_EQ(testsupport::readFile(slow.file(net::kLookTexture).path), std::string(tex.begin(), tex.end()));
}

TEST_F(LookCase, ACheckStillAtWorkWhenTheOpponentGoesIsNotTakenForTheNext) {
  testsupport::Gate release;
  std::atomic<int> started{0};
  auto slowCheck = [&](uint8_t, const std::vector<uint8_t>&, std::string*) {
    ++started;
    EXPECT_TRUE(release.pass());
    return true;
  };
  const auto first = blob(300000, 11), second = blob(2000, 12), third = blob(3000, 13);
  {
    net::PeerLookFiles slow{dir, {}, slowCheck};
    slow.announce(announceOf(first, {}));
    sendAll(slow, net::kLookTexture, first);
    ASSERT_TRUE(testsupport::waitUntil([&] { return started.load() == 1; }));
    // The opponent goes and the next announces other files while the check still works.
    slow.reset();
    slow.announce(announceOf(second, {}));
    EXPECT_EQ(slow.wanted(), net::kLookTexture);
    release.open();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !slow.frame(); }));
    EXPECT_EQ(slow.arrived(), 0) << "the first opponent's file is not the second's";
    EXPECT_TRUE(slow.file(net::kLookTexture).path.empty());
    EXPECT_EQ(slow.wanted(), net::kLookTexture) << "still waiting for its own";
    sendAll(slow, net::kLookTexture, second);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !slow.frame(); }));
    EXPECT_EQ(slow.takeArrived(), net::kLookTexture);
    EXPECT_EQ(testsupport::readFile(slow.file(net::kLookTexture).path), std::string(second.begin(), second.end()));
  }
  // Going away with a check at work waits for it: the worker never outlives what it writes into.
  release.close();
  started = 0;
  {
    net::PeerLookFiles slow{dir, {}, slowCheck};
    slow.announce(announceOf(third, {}));
    sendAll(slow, net::kLookTexture, third);
    ASSERT_TRUE(testsupport::waitUntil([&] { return started.load() == 1; }));
    release.open();
  }
  EXPECT_EQ(testsupport::readFile(dir + "/" + std::to_string(net::fnv1a(third.data(), third.size())) + ".png"),
            std::string(third.begin(), third.end()));
}

TEST_F(LookCase, TheCacheKeepsTheNewestFilesWithinItsBound) {
  namespace fs = std::filesystem;
  fs::create_directories(dir);
  // Older files, each a minute older than the next.
  const auto now = fs::file_time_type::clock::now();
  const size_t older = net::kLookCacheFiles + 8;
  for (size_t i = 0; i < older; ++i) {
    const std::string name = dir + "/old" + std::to_string(i) + ".png";
    testsupport::writeFile(name, "x");
    fs::last_write_time(name, now - std::chrono::minutes(1000 - static_cast<int>(i)));
  }
  const auto tex = blob(1000, 8);
  files.announce(announceOf(tex, {}));
  sendAll(net::kLookTexture, tex);
  settle();
  ASSERT_EQ(files.takeArrived(), net::kLookTexture);
  size_t count = 0;
  for (const auto& e : fs::directory_iterator(dir)) count += e.is_regular_file();
  EXPECT_EQ(count, net::kLookCacheFiles);
  EXPECT_TRUE(fs::exists(files.file(net::kLookTexture).path));
  EXPECT_TRUE(fs::exists(dir + "/old" + std::to_string(older - 1) + ".png")) << "the newest old one stays";
  EXPECT_FALSE(fs::exists(dir + "/old0.png")) << "the oldest goes";
  // Bytes too: a file past the byte bound goes even when the count allows it.
  for (size_t i = 0; i < 3; ++i) {
    const std::string name = dir + "/big" + std::to_string(i) + ".glb";
    testsupport::writeFile(name, std::string(net::kLookCacheBytes / 2, 'b'));
  }
  net::PeerLookFiles::trimCache(dir, dir + "/big2.glb");
  uint64_t bytes = 0;
  for (const auto& e : fs::directory_iterator(dir)) bytes += e.file_size();
  EXPECT_LE(bytes, net::kLookCacheBytes);
  EXPECT_TRUE(fs::exists(dir + "/big2.glb"));
}

TEST_F(LookCase, OnlyTheGamesBaseKeysOrNoneAreTaken) {
  for (const char* key : {"../x", "skin-3", "game:nobody", "/etc/passwd"}) {
    files.announce(announceOf({}, {}, key));
    EXPECT_EQ(files.base(), "") << key;
    EXPECT_TRUE(files.known());
  }
  files.announce(announceOf({}, {}, "game:boss"));
  EXPECT_EQ(files.base(), "game:boss");
}

TEST(LookFiles, ReadAllTakesAtMost8MiB) {
  testsupport::TempDir root;
  std::vector<uint8_t> out;
  EXPECT_FALSE(net::readAll("", &out));
  EXPECT_FALSE(net::readAll(root.file("none"), &out));
  testsupport::writeFile(root.file("edge"), std::string(net::kLookFileLimit, 'a'));
  EXPECT_TRUE(net::readAll(root.file("edge"), &out));
  EXPECT_EQ(out.size(), net::kLookFileLimit);
  testsupport::writeFile(root.file("over"), std::string(net::kLookFileLimit + 1, 'a'));
  EXPECT_FALSE(net::readAll(root.file("over"), &out));
}

TEST(LookTransfer, TheGuestsRunnerGetsTheShirtOnBothScreensWhenBothArePlain) {
  struct Case {
    bool lookPlain, otherPlain, own, host, shirt;
  } cases[] = {
      {true, true, true, false, true},    // the guest's own runner, on the guest
      {true, true, false, true, true},    // the guest's runner on the host's screen
      {true, true, true, true, false},    // the host's own runner
      {true, true, false, false, false},  // the host's runner on the guest's screen
      {false, true, true, false, false},  // a skin of its own
      {true, false, false, true, false},  // the other wears a skin
  };
  for (const Case& c : cases)
    EXPECT_EQ(net::shirtRule(c.lookPlain, c.otherPlain, c.own, c.host), c.shirt)
        << c.lookPlain << c.otherPlain << c.own << c.host;
}

TEST(SharedEnemies, TakedownsApplyByTheTableAndOutOfPlayIsFinal) {
  struct Case {
    const char* what;
    int before;
    int npc;
    int change, animation;
    int after, animAfter, npcAfter;
  } cases[] = {
      {"disarmed on an inactive copy", GameObjectPolice::FELL, 2, 8, 5, 8, 5, 2},
      {"knockdown on an inactive copy is ignored", GameObjectPolice::FELL, 2, 6, 5, GameObjectPolice::FELL, 0, 2},
      {"knockdown on an active copy", 0, 2, 6, 5, 6, 5, 2},
      {"an idle officer is alerted first", 0, 0, 6, 5, 6, 5, 2},
      {"out of play after a fall", 0, 2, 10, 12, 10, 19, 2},
      {"out of play, shot", 0, 2, 10, 21, 10, 21, 10},
      {"out of play otherwise", 0, 2, 10, 3, 10, 20, 2},
      {"already out", GameObjectPolice::OUT, 2, 6, 5, GameObjectPolice::OUT, 0, 2},
      {"already in that state", 8, 2, 8, 5, 8, 0, 2},
  };
  for (const Case& c : cases) {
    GameObjectPolice o(nullptr, 4);
    o.takedownState = c.before;
    o.npcState = c.npc;
    o.aiming = true;
    net::EnemyChange change;
    change.state = c.change;
    change.animation = c.animation;
    change.position = MathVector(3, 4, 0);
    change.facing = 1.5f;
    net::applyEnemy(&o, change);
    EXPECT_EQ(o.takedownState, c.after) << c.what;
    EXPECT_EQ(o.animState, c.animAfter) << c.what;
    EXPECT_EQ(o.npcState, c.npcAfter) << c.what;
    if (c.after == c.change && c.before != c.change) {
      EXPECT_FLOAT_EQ(o.position.x, 3) << c.what;
      EXPECT_FLOAT_EQ(o.anchor.y, 4) << c.what;
      EXPECT_FLOAT_EQ(o.targetFacingAngle, 1.5f) << c.what;
      EXPECT_FALSE(o.aiming) << c.what;
    }
  }
  GameObjectPolice o(nullptr, 4);
  net::EnemyChange fromGround;
  fromGround.state = GameObjectPolice::KNOCKED_DOWN_FROM_GROUND;
  net::applyEnemy(&o, fromGround);
  EXPECT_EQ(o.stateTimer, 650);
  // Re-applied each frame: an active copy of an officer out of play is taken out and deactivated.
  GameObjectPolice again(nullptr, 5);
  net::EnemyChange out;
  out.state = GameObjectPolice::OUT;
  net::reapplyEnemy(&again, out);
  EXPECT_EQ(again.takedownState, GameObjectPolice::OUT);
  EXPECT_EQ(again.npcState, 10);
  EXPECT_FALSE(again.isActive());
  // The message: whole and finite only.
  const std::vector<uint8_t> good = net::enemyChangeMessage(2, 9, fromGround).data();
  net::Reader r(good);
  int32_t level = 0, id = 0;
  net::EnemyChange back;
  EXPECT_TRUE(net::readEnemyChange(r, &level, &id, &back));
  EXPECT_EQ(id, 9);
  fromGround.velocity.x = std::numeric_limits<float>::quiet_NaN();
  const std::vector<uint8_t> bad = net::enemyChangeMessage(2, 9, fromGround).data();
  net::Reader rb(bad);
  EXPECT_FALSE(net::readEnemyChange(rb, &level, &id, &back));
}

TEST(SharedEnemies, AnOfficerAimsAtTheNearerRunnerItSees) {
  GameObjectPolice o(nullptr, 1);
  o.position = MathVector(10, 0, 0);
  o.facingAngle = 0.5f;  // below π: it faces left (toward smaller x)
  o.frontSight = 8;
  o.rearSight = 2;
  struct Case {
    const char* what;
    float player, remote;
    bool atRemote;
  } cases[] = {
      {"both in front, player nearer", 7, 5, false},
      {"both in front, remote nearer", 5, 7, true},
      {"equal distance counts as the player", 7, 13.5f, false},
      {"player behind out of rear sight, remote in front", 14, 4, true},
      {"remote behind out of rear sight", 4, 13, false},
      {"remote beyond front sight", 20, 1, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(net::aimsAtRemote(o, MathVector(c.player, 0, 0), MathVector(c.remote, 0, 0), nullptr), c.atRemote)
        << c.what;
  // An alert officer (state 2 to 5) notices anything without a wall between.
  o.takedownState = 3;
  EXPECT_TRUE(net::officerNotices(o, MathVector(100, 0, 0), nullptr));
}

TEST(RivalsClock, TheGuestsClockFollowsTheHostsAndNeverGoesBelowZero) {
  EXPECT_EQ(net::syncedClock(60000, 1000, 1000), 60000);
  EXPECT_EQ(net::syncedClock(60000, 1000, 1250), 59750);
  EXPECT_EQ(net::syncedClock(200, 1000, 5000), 0) << "the host's messages stopped";
  EXPECT_EQ(net::syncedClock(60000, 1000, 900), 60000) << "a clock that went back";
}

namespace {

int64_t g_clock = 100000;
int64_t testClock() { return g_clock; }

// Frames reach the runner as the race receives them: through the dispatch of message 2.
void deliver(uint32_t senderMs, float x, int visual, uint8_t flags = 0) {
  net::WireFrame f;
  f.clock = senderMs;
  f.x = x;
  f.visual = static_cast<uint16_t>(visual);
  f.flags = flags;
  net::Received m;
  m.kind = net::Event::message;
  m.bytes = net::runnerFrameMessage(f).data();
  net::receive(m, true);
}

struct RunnerCase : ::testing::Test {
  testsupport::TempDir root;
  midp::ReferenceCountedPointer<net::RemoteRunner> runner;
  const int standing = GameObjectRunner::hashVisual(2, 1, true);
  void SetUp() override {
    setenv("OSTREL_DATA", root.file("player").c_str(), 1);
    net::detail::setSessionClock(&testClock);
    net::installRunnerHandlers();
    net::remoteRunnerDisconnected();
    runner = new net::RemoteRunner(nullptr);
  }
  void TearDown() override {
    net::remoteRunnerDisconnected();
    net::detail::setSessionClock(nullptr);
  }
};

}  // namespace

TEST_F(RunnerCase, StandsHalfwayHidesAfter3sAndShowsAgainWithTheNextFrame) {
  // Sender clock 1000 and 1100 arrive at local 101000 and 101100: the offset is 100000 (then +1).
  g_clock = 101000;
  deliver(1000, 0, standing);
  g_clock = 101100;
  deliver(1100, 10, standing);
  // T = now - offset - 100 = 1050 at local 101151.
  g_clock = 101151;
  runner->update(0);
  EXPECT_FLOAT_EQ(runner->getPosition().x, 5);
  EXPECT_TRUE(runner->isShown());
  EXPECT_EQ(runner->getAppliedVisual(), standing);
  g_clock = 100001 + 1100 + 2999;
  runner->update(0);
  EXPECT_TRUE(runner->isShown());
  g_clock = 100001 + 1100 + 3000;
  runner->update(0);
  EXPECT_FALSE(runner->isShown()) << "no frame for 3000 ms";
  deliver(4200, 12, standing);
  runner->update(0);
  EXPECT_TRUE(runner->isShown());
}

TEST_F(RunnerCase, AStrikeShowsTheFallUntilConfirmedOrWithdrawnAfterPingPlus500) {
  g_clock = 101000;
  deliver(1000, 3, standing);
  g_clock = 101200;
  runner->update(0);
  ASSERT_TRUE(runner->isShown());
  runner->predictKnockdown();  // no peer: ping 0
  EXPECT_TRUE(net::downVisual(runner->getAppliedVisual()));
  // The opponent's frames go on without a fall: the predicted place holds until 500 ms, then the
  // runner jumps back to its played position.
  g_clock = 101400;
  deliver(1400, 4, standing);
  g_clock = 101699;
  runner->update(0);
  EXPECT_TRUE(runner->strikePending());
  EXPECT_FLOAT_EQ(runner->getPosition().x, 3);
  EXPECT_TRUE(net::downVisual(runner->getAppliedVisual()));
  g_clock = 101700;
  runner->update(0);
  EXPECT_FALSE(runner->strikePending());
  EXPECT_FLOAT_EQ(runner->getPosition().x, 4);
  EXPECT_EQ(runner->getAppliedVisual(), standing);
  // Another strike, and this time its frames fall: confirmed, blended back to the played place.
  runner->predictKnockdown();
  g_clock = 101800;
  deliver(1800, 6, net::knockdownVisual(true));
  g_clock = 102000;
  runner->update(0);
  EXPECT_FALSE(runner->strikePending());
  EXPECT_FLOAT_EQ(runner->getPosition().x, 4) << "the blend back starts at the predicted place";
  g_clock = 102125;
  runner->update(0);
  EXPECT_NEAR(runner->getPosition().x, 5, 0.01) << "halfway back";
  g_clock = 102250;
  runner->update(0);
  EXPECT_FLOAT_EQ(runner->getPosition().x, 6);
}

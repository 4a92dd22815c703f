// A hostile opponent spoken by hand over the real service's relay, against this side's session
// and race messages: floods and repeats that must cost this side no more than the protocol allows,
// each refusal a log line, and the session still up afterwards.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "apple/files/Files.h"
#include "editor/Level.h"
#include "net/LevelTransfer.h"
#include "net/LookFiles.h"
#include "net/LookTransfer.h"
#include "net/OutgoingParts.h"
#include "net/RaceMessages.h"
#include "net/Session.h"
#include "net/Transport.h"
#include "net/signal/Signal.h"
#include "online/Curl.h"
#include "online/Json.h"
#include "online/levels/NetLevel.h"
#include "orvo/Account.h"
#include "platform/levels/LevelFile.h"
#include "platform/levels/PlayerLevels.h"
#include "platform/settings/Settings.h"
#include "platform/skins/SkinStore.h"
#include "support/capture/StderrCapture.h"
#include "support/files/Files.h"
#include "support/levels/MapBytes.h"
#include "support/netpeer/HandPeer.h"
#include "support/netpeer/RelayOnly.h"
#include "support/service/ServiceProcess.h"
#include "support/wait/WaitUntil.h"

namespace net = port::net;
namespace pl = port::platform;
using testsupport::HandPeer;

namespace {

std::string raceBytes(const net::Writer& w) { return std::string(w.data().begin(), w.data().end()); }

// The line is in the text, once.
void expectOneLine(const std::string& text, const std::string& line) {
  const size_t first = text.find(line);
  ASSERT_NE(first, std::string::npos) << text;
  EXPECT_EQ(text.find(line, first + 1), std::string::npos) << text;
}

class HostilePeer : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::relayOnlyProcess();
    pl::settings::set("online_server", service.baseUrl());
    user = service.createUser("vessa");
    port::online::saveAccount(user.token, user.name);
    net::detail::setSessionClock(nullptr);
  }
  void TearDown() override {
    net::detail::setSharedLevelSource(nullptr);
    net::levelTransferDisconnected();
    net::dropParts();
    net::setRaceConnection(0);
    net::sessionClose();
    net::shutdown();
  }
  // One pass: the session, the race messages it delivers to this side (as host unless it
  // joined), the parts going out, the peer (unless a thread of the test speaks for it); timed.
  void frame() {
    const auto start = std::chrono::steady_clock::now();
    net::sessionFrame();
    net::partsFrame(net::detail::sessionNow());
    net::levelTransferFrame();
    net::Received r;
    while (deliver && net::sessionPoll(&r))
      if (r.kind == net::Event::message) net::receive(r, !joined);
    longestFrameMs =
        std::max(longestFrameMs,
                 std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    ++frames;
    if (pumpPeer) peer.pump();
  }
  template <class Pred>
  bool until(Pred pred) {
    return testsupport::waitUntil([&] {
      frame();
      return pred();
    });
  }
  // before runs on the peer once it is in the room, before it says hello.
  template <class Before = void (*)()>
  void hostWithPeer(Before before = [] {}) {
    ASSERT_TRUE(net::sessionHost());
    ASSERT_TRUE(until([] { return !net::sessionInfo().code.empty(); }));
    ASSERT_TRUE(peer.open(service));
    peer.join(net::sessionInfo().code);
    ASSERT_TRUE(until([&] { return peer.count("id:") == 1; }));
    before();
    peer.hello();
    ASSERT_TRUE(until([] { return net::sessionInfo().state == 4; }));
    net::setRaceConnection(net::kRelayConnection);
  }
  // The peer hosts, this side joins.
  void joinPeer() {
    joined = true;
    ASSERT_TRUE(peer.open(service));
    peer.host();
    ASSERT_TRUE(until([&] { return !peer.inbox.empty(); }));
    const std::string code = peer.inbox.front()["code"].str();
    peer.inbox.clear();
    ASSERT_TRUE(net::sessionJoin(code));
    ASSERT_TRUE(until([&] { return peer.count("id:") == 1; }));
    peer.hello();
    ASSERT_TRUE(until([] { return net::sessionInfo().state == 4; }));
    net::setRaceConnection(net::kRelayConnection);
  }
  // count messages from the peer, sent on a thread that also reads what comes back (the other
  // side answers as it goes), while this side runs its frames; then the marker.
  void flood(size_t count, const std::string& message, const std::string& marker,
             const std::function<bool()>& markerArrived) {
    pumpPeer = false;
    std::atomic<bool> done{false};
    std::thread sender([&] {
      for (size_t i = 0; i < count; ++i) {
        peer.relay(message);
        peer.pump();
      }
      peer.relay(marker);
      done = true;
    });
    longestFrameMs = 0;
    frames = 0;
    const bool arrived = testsupport::waitUntil(
        [&] {
          frame();
          return done && markerArrived();
        },
        std::chrono::seconds(120));
    sender.join();
    pumpPeer = true;
    EXPECT_TRUE(arrived);
  }
  // A go the relay's queue refuses: the connection here is lost, and the peer hears serverWord
  // from the service.
  void refuseAGo(const char* serverWord) {
    testsupport::StderrCapture err;
    net::detail::setRelayQueueLimit(1);
    EXPECT_FALSE(net::sendLevel(net::msgGo, 2));
    net::detail::setRelayQueueLimit(net::detail::kRelayQueueLimit);
    EXPECT_EQ(net::sessionInfo().state, 5);
    EXPECT_TRUE(until([&] {
      for (const auto& j : peer.inbox)
        if (j["type"].str() == serverWord) return true;
      return false;
    })) << "the other side was never told";
    expectOneLine(err.text(), "сообщение 5 не ушло сопернику — связь прервана");
  }
  // Relayed race messages of one type that reached the peer.
  size_t received(uint8_t type, bool firstPartOnly = false) const {
    size_t n = 0;
    for (const std::string& m : peer.messages)
      if (m.size() >= 6 && static_cast<uint8_t>(m[0]) == type &&
          (!firstPartOnly || (m[2] == 0 && m[3] == 0 && m[4] == 0 && m[5] == 0)))
        ++n;
    return n;
  }
  testsupport::ServiceProcess service;
  testsupport::TestUser user;
  HandPeer peer;
  bool deliver = true;  // frames hand the session's messages to the race handlers
  bool joined = false;
  bool pumpPeer = true;
  double longestFrameMs = 0;
  size_t frames = 0;
};

// A level as the host plays it: reading it (its description and map, the map copied and hashed)
// costs what the real one does, and is counted.
pl::SharedLevel fourMiBLevel() {
  pl::SharedLevel level;
  level.name = "Крыши";
  level.palette = "resource_10";
  level.map.resize(pl::kMaxPeerMapBytes);
  for (size_t i = 0; i < level.map.size(); ++i) level.map[i] = static_cast<uint8_t>(i * 31 + (i >> 9));
  level.hash = pl::levelHash(level.map);
  return level;
}

// A level of about that many bytes as a host sends it: its announce, then its parts.
struct HostFile {
  pl::SharedLevel level;
  std::string announce;
  std::vector<std::string> parts;
};

HostFile hostFile(size_t bytes) {
  HostFile f;
  pl::SharedLevel& level = f.level;
  level.name = "Крыши";
  level.palette = "resource_10";
  level.map = port::editor::writeMap(levelsupport::mapOfSize(bytes));
  level.hash = pl::levelHash(level.map);
  net::Writer announce(net::msgLevelAnnounce);
  announce.u64(level.hash).u32(static_cast<uint32_t>(level.map.size())).u8(0).u32(0).u32(0);
  announce.str("").str(level.name).str("ann").str(level.palette);
  f.announce = raceBytes(announce);
  for (size_t at = 0; at < level.map.size(); at += net::kLevelPartBytes) {
    const size_t n = std::min(net::kLevelPartBytes, level.map.size() - at);
    f.parts.push_back(raceBytes(
        net::Writer(net::msgLevelPart).u32(static_cast<uint32_t>(at)).bytes(level.map.data() + at, n)));
  }
  return f;
}

}  // namespace

TEST_F(HostilePeer, TwentyFileRequestsGetTheMapOnceAndLaterOnesNothing) {
  pl::SharedLevel level;
  level.name = "Крыши";
  level.palette = "resource_10";
  level.map.assign(300000, 0);
  for (size_t i = 0; i < level.map.size(); ++i) level.map[i] = static_cast<uint8_t>(i * 31 + 7);
  level.hash = pl::levelHash(level.map);
  net::detail::setSharedLevelSource([&](pl::SharedLevel* out) {
    *out = level;
    return true;
  });
  net::installLevelHandlers();
  hostWithPeer();
  net::announceSharedLevel(true);
  // Unpublished: the announce sends the file, in two parts.
  ASSERT_TRUE(until([&] { return received(net::msgLevelPart) == 2; }));
  EXPECT_EQ(received(net::msgLevelPart, true), 1u);

  testsupport::StderrCapture err;
  // The guest says it starts over (as after a wrong hash), then asks 20 times.
  net::Writer over(net::msgLevelState);
  over.u32(static_cast<uint32_t>(level.hash)).u8(net::levelReceiving).u32(0).u32(300000);
  peer.relay(raceBytes(over));
  for (int i = 0; i < 20; ++i) peer.relay(raceBytes(net::Writer(net::msgLevelFileRequest)));
  ASSERT_TRUE(until([&] { return received(net::msgLevelPart, true) >= 2; }));
  // Starting over again and asking again: this announce allows no more answers.
  peer.relay(raceBytes(over));
  for (int i = 0; i < 20; ++i) peer.relay(raceBytes(net::Writer(net::msgLevelFileRequest)));
  // A marker after the requests: the guest's "ready" report, which the host logs.
  net::Writer ready(net::msgLevelState);
  ready.u32(static_cast<uint32_t>(level.hash)).u8(net::levelReady).u32(300000).u32(300000);
  peer.relay(raceBytes(ready));
  ASSERT_TRUE(until([&] { return net::guestMap().state == net::levelReady && received(net::msgLevelPart) >= 4; }));
  for (int i = 0; i < 20; ++i) frame();
  EXPECT_EQ(received(net::msgLevelPart, true), 2u);
  EXPECT_EQ(received(net::msgLevelPart), 4u);
  EXPECT_NE(err.text().find("уровень игрока: соперник снова просит файл, а он уже ушёл — не отвечаю"), std::string::npos)
      << err.text();
  EXPECT_EQ(net::sessionInfo().state, 4);
}

TEST_F(HostilePeer, MessagesBeforeTheConnectionAreKeptUpToTheirByteBound) {
  testsupport::StderrCapture err;
  deliver = false;
  // 26 messages of 1 MiB before the hello: more bytes than the early queue keeps.
  constexpr int kSent = 26;
  constexpr size_t kSize = size_t(1) << 20;
  hostWithPeer([&] {
    for (int i = 0; i < kSent; ++i) {
      std::string m(kSize, static_cast<char>('a' + i % 26));
      m[0] = 3;  // a game message
      peer.relay(m);
      for (int k = 0; k < 4; ++k) frame();
    }
  });
  std::vector<net::Received> kept;
  ASSERT_TRUE(until([&] {
    net::Received r;
    while (net::sessionPoll(&r))
      if (r.kind == net::Event::message) kept.push_back(std::move(r));
    return err.text().find("ранние сообщения: очередь полна") != std::string::npos && !kept.empty();
  }));
  const size_t keptCount = net::detail::kEarlyBytesLimit / kSize;
  ASSERT_EQ(kept.size(), keptCount);
  for (size_t i = 0; i < kept.size(); ++i) {
    EXPECT_EQ(kept[i].bytes.size(), kSize);
    EXPECT_EQ(kept[i].bytes.back(), static_cast<uint8_t>('a' + i % 26)) << "in order";
  }
  // What comes once connected is delivered as before.
  peer.relay(std::string("\x03" "after"));
  net::Received r;
  ASSERT_TRUE(until([&] { return net::sessionPoll(&r) && r.kind == net::Event::message; }));
  EXPECT_EQ(std::string(r.bytes.begin(), r.bytes.end()), "\x03" "after");
  EXPECT_EQ(net::sessionInfo().state, 4);
}

TEST_F(HostilePeer, TheOwnLookFilesGoOnlyWhenAskedForAndOnceAConnection) {
  const std::string texture(300000, 't');
  ASSERT_TRUE(testsupport::writeFile(port::platform::skins::folder() + "/skin-7/texture.png", texture));
  port::platform::skins::rescan();
  pl::settings::set("skin", "skin-7");
  net::installLookHandlers();
  hostWithPeer();
  net::lookConnected();
  ASSERT_TRUE(until([&] { return received(net::msgLookAnnounce) == 1; }));
  // A receiver that has the file in its cache asks for nothing: nothing more comes.
  for (int i = 0; i < 20; ++i) frame();
  EXPECT_EQ(received(net::msgLookPart), 0u);
  // Asked 20 times for the texture (and once for the model it does not have): the texture goes once.
  testsupport::StderrCapture err;
  const std::string ask = raceBytes(net::lookPartMessage(net::kLookTexture, 0, nullptr, 0));
  for (int i = 0; i < 20; ++i) peer.relay(ask);
  peer.relay(raceBytes(net::lookPartMessage(net::kLookModel, 0, nullptr, 0)));
  ASSERT_TRUE(until([&] { return err.text().find("свой вид: соперник снова просит текстура — уже ушла") != std::string::npos; }));
  ASSERT_TRUE(until([&] { return received(net::msgLookPart) == 2; }));
  for (int i = 0; i < 20; ++i) frame();
  EXPECT_EQ(received(net::msgLookPart), 2u) << "300000 bytes in parts of 204800";
  std::string got;
  for (const std::string& m : peer.messages)
    if (static_cast<uint8_t>(m[0]) == net::msgLookPart) got += m.substr(7);
  EXPECT_TRUE(got == texture);
  EXPECT_EQ(net::sessionInfo().state, 4);
  pl::settings::set("skin", "");
}

TEST_F(HostilePeer, ALookAnnouncedAgainOnTheSameConnectionIsNotTakenAgain) {
  net::installLookHandlers();
  hostWithPeer();
  net::lookConnected();
  // Files this side has not got: the first announce asks for each once.
  net::LookAnnounce a;
  a.textureSize = 300000;
  a.textureHash = 0x1234567u;
  a.modelSize = 200000;
  a.modelHash = 0x7654321u;
  const std::string announce = raceBytes(net::lookAnnounceMessage(a));
  testsupport::StderrCapture err;
  // Each announce would read and hash both cached files or clear both buffers, and ask again.
  for (int i = 0; i < 50; ++i) peer.relay(announce);
  // A marker after them, which this side logs: the model it has not got, asked for twice.
  const std::string askModel = raceBytes(net::lookPartMessage(net::kLookModel, 0, nullptr, 0));
  peer.relay(askModel);
  peer.relay(askModel);
  ASSERT_TRUE(until([&] { return err.text().find("свой вид: соперник снова просит модель") != std::string::npos; }));
  ASSERT_TRUE(until([&] { return received(net::msgLookPart) >= 2; }));
  for (int i = 0; i < 20; ++i) frame();
  EXPECT_EQ(received(net::msgLookPart), 2u) << "one request for each file";
  size_t lines = 0;
  for (size_t at = err.text().find("вид соперника: объявлен снова"); at != std::string::npos;
       at = err.text().find("вид соперника: объявлен снова", at + 1))
    ++lines;
  EXPECT_EQ(lines, 1u);
  EXPECT_EQ(net::sessionInfo().state, 4);
}

// A peer's text with line breaks, escape sequences and bytes that are not UTF-8, in the places it
// reaches the log: the look's base key, a shared level's name, a version that is not a number.
TEST_F(HostilePeer, APeersTextsAreLoggedAsPrintableTextOnTheirOwnLine) {
  const std::string planted = "x\nсоперник отключился: подделка\r\n\x1b[31mкрасный\x1b]0;окно\x07\xff\xfe\tконец";
  net::installLookHandlers();
  net::installLevelHandlers();
  hostWithPeer();
  net::lookConnected();
  testsupport::StderrCapture err;
  net::LookAnnounce a;
  a.base = planted;
  peer.relay(raceBytes(net::lookAnnounceMessage(a)));
  ASSERT_TRUE(until([&] { return err.text().find("вид соперника: основа") != std::string::npos; }));
  // A level announce as the guest takes it.
  net::Writer level(net::msgLevelAnnounce);
  level.u64(0x1234).u32(1000).u8(0).u32(0).u32(0).str("").str(planted).str(planted).str("resource_10");
  std::vector<uint8_t> bytes = level.data();
  net::Received m;
  m.kind = net::Event::message;
  m.connection = net::kRelayConnection;
  m.bytes = bytes;
  net::receive(m, false);
  net::detail::sessionSignal("ver:" + planted.substr(1));
  EXPECT_EQ(net::sessionInfo().state, 5);

  const std::string log = testsupport::readFile(port::files::dataDir() + "/net.log");
  const std::string stderrText = err.text();
  for (const std::string* text : {&stderrText, &log}) {
    size_t lines = 0, planting = 0;
    size_t at = 0;
    while (at < text->size()) {
      const size_t end = std::min(text->find('\n', at), text->size());
      const std::string line = text->substr(at, end - at);
      at = end + 1;
      ++lines;
      for (const unsigned char c : line) EXPECT_TRUE(c >= 0x20 && c != 0x7F && c != 0xFF && c != 0xFE) << line;
      const size_t fake = line.find("соперник отключился: подделка");
      if (fake == std::string::npos) continue;
      ++planting;
      EXPECT_NE(fake, 0u) << line;
      EXPECT_NE(line.rfind(" соперник отключился: подделка", fake - 1), std::string::npos) << "kept inside its line: " << line;
      EXPECT_EQ(line.find("[31m"), std::string::npos) << line;
    }
    EXPECT_EQ(planting, 2u) << *text;
    EXPECT_GT(lines, planting);
    EXPECT_NE(text->find("у соперника версия протокола « соперни», у меня " + std::to_string(net::kProtocolVersion)),
              std::string::npos)
        << *text;
  }
}

// The relay's ping carries the sender's clock; a peer's ping with anything else (here 600 KB, sent
// again and again) is not echoed onto this side's uplink, where it would wait before the race's
// messages, and is said once.
TEST_F(HostilePeer, APingThatIsNoClockIsNotEchoed) {
  hostWithPeer();
  testsupport::StderrCapture err;
  const std::string junk = "rp:" + std::string(600 * 1000, 'x');
  for (int i = 0; i < 4; ++i) peer.signal(junk);
  peer.signal("rp:12345");
  ASSERT_TRUE(until([&] { return peer.count("ro:") >= 1; }));
  for (const std::string& s : peer.signals) {
    if (s.rfind("ro:", 0) == 0) {
      EXPECT_EQ(s, "ro:12345");
    }
  }
  expectOneLine(err.text(), "ретранслятор: пинг соперника не разобрать");
  EXPECT_EQ(net::sessionInfo().state, 4);
}

// 2,000 reports of the map state and 2,000 file requests from a guest (about 100 KB each) while the
// host shares a 4 MiB level: answered from the level as announced, never by reading it again, and
// spread over frames that each stay short. The requests beyond what the protocol allows get nothing
// and one line.
TEST_F(HostilePeer, TwoThousandReportsOrFileRequestsLeaveEveryFrameOfTheHostShort) {
  const pl::SharedLevel level = fourMiBLevel();
  int reads = 0;
  net::detail::setSharedLevelSource([&](pl::SharedLevel* out) {
    ++reads;
    *out = level;
    out->hash = pl::levelHash(out->map);
    return true;
  });
  net::installLevelHandlers();
  hostWithPeer();
  net::announceSharedLevel(true);
  ASSERT_TRUE(until([&] { return received(net::msgLevelPart) * net::kLevelPartBytes >= level.map.size(); }));
  const int readsAfterAnnounce = reads;
  const size_t partsAfterAnnounce = received(net::msgLevelPart);
  testsupport::StderrCapture err;

  auto report = [&](uint8_t state, uint32_t got) {
    net::Writer w(net::msgLevelState);
    w.u32(static_cast<uint32_t>(level.hash)).u8(state).u32(got).u32(static_cast<uint32_t>(level.map.size()));
    return raceBytes(w);
  };
  struct Case {
    const char* what;
    std::string message;
  };
  const Case cases[] = {
      {"reports", report(net::levelReceiving, 4096)},
      {"file requests", raceBytes(net::Writer(net::msgLevelFileRequest))},
  };
  uint8_t markerState = net::levelReady;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint8_t want = markerState;
    flood(2000, c.message, report(want, 0), [&] { return net::guestMap().state == want; });
    EXPECT_LT(longestFrameMs, 50.0) << "the longest of " << frames << " frames";
    EXPECT_GE(frames, 2000 / net::detail::kFrameMessages) << "the messages were spread over frames";
    markerState = markerState == net::levelReady ? net::levelFailed : net::levelReady;
  }
  for (int i = 0; i < 20; ++i) frame();
  EXPECT_EQ(reads, readsAfterAnnounce) << "no report or request read the level again";
  EXPECT_EQ(received(net::msgLevelPart), partsAfterAnnounce)
      << "nothing asked for the file after a start over";
  expectOneLine(err.text(), "уровень игрока: соперник снова просит файл, а он уже ушёл — не отвечаю");
  EXPECT_EQ(net::sessionInfo().state, 4);
}

// 60,000 announces of one level of 3 MiB from a host, then its file: the guest takes the first
// announce, answers the repeats from what it has (no search of its levels, no buffer of the
// announced size), checks and writes the file off the frame, and every frame stays short.
TEST_F(HostilePeer, SixtyThousandAnnouncesAndTheFileLeaveEveryFrameOfTheGuestShort) {
  net::installLevelHandlers();
  joinPeer();
  net::hostHelloArrived(true);
  const HostFile file = hostFile(3 << 20);
  const pl::SharedLevel& level = file.level;
  ASSERT_LE(level.map.size(), pl::kMaxPeerMapBytes);
  const std::string& announce = file.announce;
  const std::vector<std::string>& parts = file.parts;
  // The announces, then the file.
  pumpPeer = false;
  std::thread sender([&] {
    for (int i = 0; i < 60000; ++i) {
      peer.relay(announce);
      peer.pump();
    }
    for (const std::string& part : parts) peer.relay(part);
  });
  longestFrameMs = 0;
  frames = 0;
  const bool stored = testsupport::waitUntil(
      [&] {
        frame();
        return !net::sharedLevelFolder().empty() || net::sessionInfo().state != 4;
      },
      std::chrono::seconds(120));
  sender.join();
  pumpPeer = true;
  ASSERT_TRUE(stored);
  std::printf(
      "the guest's longest frame through the announces and while the level was received and stored: %.1f ms "
      "(%zu frames)\n",
      longestFrameMs, frames);
  EXPECT_LT(longestFrameMs, 50.0);
  EXPECT_EQ(net::sessionInfo().state, 4);
  EXPECT_EQ(net::announcedLevelHash(), level.hash);
  std::vector<uint8_t> map;
  ASSERT_EQ(pl::readLevelFile(pl::levelFile(net::sharedLevelFolder(), "level.bin"), &map),
            pl::LevelRead::Read);
  EXPECT_TRUE(map == level.map);
}

// 10,000 relay pings from a peer at once: this side echoes at most one per quarter second of its
// clock, says so once, and its uplink's queue stays short; the race's messages still go.
TEST_F(HostilePeer, AFloodOfPingsGetsABoundedShareOfEchoes) {
  hostWithPeer();
  static int64_t now = 1000000;
  net::detail::setSessionClock([] { return now; });
  testsupport::StderrCapture err;
  deliver = false;
  pumpPeer = false;
  std::thread sender([&] {
    for (int i = 0; i < 10000; ++i) {
      peer.signal("rp:" + std::to_string(1000000 + i));
      if (i % 16 == 0) peer.pump();
    }
    peer.relay(std::string("\x02marker"));
  });
  const int64_t start = now;
  size_t longestBacklog = 0;
  bool marker = false;
  ASSERT_TRUE(testsupport::waitUntil([&] {
    frame();
    now += 16;
    longestBacklog = std::max(longestBacklog, net::relayBacklog());
    net::Received r;
    while (net::sessionPoll(&r)) marker = marker || (r.kind == net::Event::message && r.bytes.size() == 7);
    return marker;
  }));
  sender.join();
  pumpPeer = true;
  const std::string race = raceBytes(net::Writer(net::msgAtStart).i32(3));
  ASSERT_TRUE(net::sendRace(net::Writer(net::msgAtStart).i32(3), true));
  ASSERT_TRUE(until([&] { return !peer.messages.empty() && peer.messages.back() == race; }));
  const int64_t elapsed = now - start;
  const size_t echoes = peer.count("ro:");
  EXPECT_GE(echoes, 1u);
  EXPECT_LE(echoes, static_cast<size_t>(elapsed / 250 + 1)) << "in " << elapsed << " ms of the clock";
  EXPECT_LT(longestBacklog, net::detail::kRelayAheadBytes);
  expectOneLine(err.text(), "ретранслятор: соперник шлёт пинги чаще");
  EXPECT_EQ(net::sessionInfo().state, 4);
  net::detail::setSessionClock(nullptr);
}

// A reliable race message the relay's full queue refuses ends the connection here, and the other
// side is told as well, by this side leaving the room: it would otherwise race on against an
// opponent that never speaks again. As host (the guest hears the room closed) and as guest (the
// host hears it left).
TEST_F(HostilePeer, ARefusedRaceMessageOfTheHostTellsTheGuest) {
  hostWithPeer();
  refuseAGo("closed");
}

TEST_F(HostilePeer, ARefusedRaceMessageOfTheGuestTellsTheHost) {
  joinPeer();
  refuseAGo("left");
}

// A relay closed with a message still going out keeps reading the room while it drains: a peer
// that flooded it meanwhile costs each of those frames as little as a frame of the open session.
TEST_F(HostilePeer, AFloodWhileTheRelayDrainsLeavesEveryFrameShort) {
  hostWithPeer();
  curl_socket_t fd = CURL_SOCKET_BAD;
  ASSERT_EQ(port::online::curl::api().easy_getinfo(net::signalSocket().handle, CURLINFO_ACTIVESOCKET, &fd),
            CURLE_OK);
  for (int i = 0; i < 40000; ++i) peer.signal("rp:" + std::to_string(1000000 + i));
  ASSERT_TRUE(testsupport::waitUntil([&] {
    int waiting = 0;
    return ::ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 100000;
  }));
  const std::string last = raceBytes(net::Writer(net::msgLeftRace).i32(2).bytes(std::string(512 * 1024, 'x').data(), 512 * 1024));
  ASSERT_TRUE(net::sessionSend(last.data(), last.size(), true));
  net::sessionClose();
  longestFrameMs = 0;
  frames = 0;
  deliver = false;
  for (int i = 0; i < 30; ++i) frame();
  EXPECT_LT(longestFrameMs, 50.0) << "the longest of " << frames << " frames";
  ASSERT_TRUE(until([&] { return !peer.messages.empty(); })) << "the last message went";
  EXPECT_EQ(peer.messages.back(), last);
}

// The game quitting in the frame where the last part of a level arrived: the multiplayer's
// shutdown, which the game calls last, ends with the level stored whole. A worker left running
// would be cut by the end of the program, after it took down what the worker reads (the player
// folder's name among it). A level of its own size: no earlier test in the process stored it.
TEST_F(HostilePeer, AShutdownAsTheLevelIsWholeEndsWithTheLevelStored) {
  net::installLevelHandlers();
  joinPeer();
  net::hostHelloArrived(true);
  const HostFile file = hostFile((3 << 20) + (64 << 10));
  const pl::SharedLevel& level = file.level;
  peer.relay(file.announce);
  for (const std::string& part : file.parts) peer.relay(part);
  ASSERT_TRUE(until([&] { return net::detail::levelStoreRunning(); }));
  // As the game ends.
  net::sessionClose();
  net::shutdown();
  EXPECT_FALSE(net::detail::levelStoreRunning());
  char id[32];
  std::snprintf(id, sizeof id, "peer-%016llx", static_cast<unsigned long long>(level.hash));
  std::vector<uint8_t> map;
  ASSERT_EQ(pl::readLevelFile(pl::levelFile(id, "level.bin"), &map), pl::LevelRead::Read);
  EXPECT_TRUE(map == level.map);
}

// The game quitting while the level's download waits on a server that says nothing (it would
// wait out the request's 15 s): the multiplayer's shutdown stops the request and joins the
// worker, well before that, and no part of the level is written.
TEST_F(HostilePeer, AShutdownDuringALevelDownloadStopsItAndWaitsForItsWorker) {
  net::installLevelHandlers();
  joinPeer();
  net::hostHelloArrived(true);
  // A server that takes the connection and never answers.
  const int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(silent, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof at;
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  ASSERT_EQ(::listen(silent, 4), 0);
  ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&at), &length), 0);
  pl::settings::set("online_server", "http://127.0.0.1:" + std::to_string(ntohs(at.sin_port)));
  const std::vector<uint8_t> map = port::editor::writeMap(levelsupport::mapOfSize(90 << 10));
  const uint64_t hash = pl::levelHash(map);
  net::Writer w(net::msgLevelAnnounce);
  w.u64(hash).u32(static_cast<uint32_t>(map.size())).u8(0).u32(0);
  w.u32(1).str("silent01").str("Крыши").str("ann").str("resource_10");
  peer.relay(raceBytes(w));
  // The download's request has reached the server.
  ASSERT_TRUE(until([&] {
    pollfd p{silent, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
  }));
  // As the game ends.
  const auto start = std::chrono::steady_clock::now();
  net::sessionClose();
  net::shutdown();
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  pl::settings::set("online_server", service.baseUrl());
  ::close(silent);
  std::printf("shutdown with the download at work: %.0f ms\n", ms);
  EXPECT_LT(ms, 10000.0);
  EXPECT_TRUE(net::detail::levelFetchWaiting()) << "the worker has ended";
  EXPECT_FALSE(std::filesystem::exists(pl::levelFolder("net-silent01")));
}

// A host announcing one published level, then another before the first one's download ended,
// then the first again: the first was stored by its download meanwhile, so the guest has it at
// once and downloads it no more. A host that swaps levels costs the guest one download each.
TEST_F(HostilePeer, ALevelDownloadedWhileAnotherWasAnnouncedIsTheGuestsOwnCopyWhenAnnouncedAgain) {
  net::installLevelHandlers();
  joinPeer();
  net::hostHelloArrived(true);
  struct Published {
    pl::SharedLevel level;
    std::string announce;
  };
  auto publish = [&](size_t bytes) {
    Published p;
    p.level.name = "Крыши";
    p.level.palette = "resource_10";
    p.level.map = port::editor::writeMap(levelsupport::mapOfSize(bytes));
    p.level.hash = pl::levelHash(p.level.map);
    const std::string body = "{\"name\":\"Крыши\",\"base\":\"resource_10\",\"mode\":\"race\",\"data\":\"" +
                             port::online::base64Encode(p.level.map.data(), p.level.map.size()) + "\"}";
    const auto r = service.post("/games/clovent/levels", body, user.token);
    EXPECT_EQ(r.status, 201) << r.body;
    port::online::Json j;
    EXPECT_TRUE(port::online::parseJson(r.body, &j));
    const port::online::NetLevel l = port::online::levelOf(j);
    net::Writer w(net::msgLevelAnnounce);
    w.u64(p.level.hash).u32(static_cast<uint32_t>(p.level.map.size())).u8(0).u32(0);
    w.u32(static_cast<uint32_t>(l.version)).str(l.id).str(p.level.name).str("ann").str(p.level.palette);
    p.announce = raceBytes(w);
    return p;
  };
  const Published a = publish(100 << 10), b = publish(120 << 10);
  testsupport::StderrCapture err;
  peer.relay(a.announce);
  peer.relay(b.announce);
  ASSERT_TRUE(until([] { return !net::sharedLevelFolder().empty(); }));
  ASSERT_EQ(net::announcedLevelHash(), b.level.hash);
  peer.relay(a.announce);
  ASSERT_TRUE(until([&] { return net::announcedLevelHash() == a.level.hash; }));
  EXPECT_FALSE(net::sharedLevelFolder().empty()) << err.text();
  size_t downloads = 0;
  for (size_t at = 0; (at = err.text().find("— скачиваю с сервера", at)) != std::string::npos; ++at) ++downloads;
  EXPECT_EQ(downloads, 2u) << err.text();
}

// A hostile opponent spoken by hand over the real service's relay, against this side's session
// and race messages: floods and repeats that must cost this side no more than the protocol allows,
// each refusal a log line, and the session still up afterwards.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "apple/files/Files.h"
#include "net/LevelTransfer.h"
#include "net/LookFiles.h"
#include "net/LookTransfer.h"
#include "net/OutgoingParts.h"
#include "net/RaceMessages.h"
#include "net/Session.h"
#include "net/Transport.h"
#include "orvo/Account.h"
#include "platform/levels/PlayerLevels.h"
#include "platform/settings/Settings.h"
#include "platform/skins/SkinStore.h"
#include "support/capture/StderrCapture.h"
#include "support/files/Files.h"
#include "support/netpeer/HandPeer.h"
#include "support/netpeer/RelayOnly.h"
#include "support/service/ServiceProcess.h"
#include "support/wait/WaitUntil.h"

namespace net = port::net;
namespace pl = port::platform;
using testsupport::HandPeer;

namespace {

std::string raceBytes(const net::Writer& w) { return std::string(w.data().begin(), w.data().end()); }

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
  // One pass: the session, the race messages it delivers to this side as host, the parts going
  // out, the peer.
  void frame() {
    net::sessionFrame();
    net::partsFrame(net::detail::sessionNow());
    net::Received r;
    while (deliver && net::sessionPoll(&r))
      if (r.kind == net::Event::message) net::receive(r, true);
    peer.pump();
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
};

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
  ASSERT_TRUE(until([] { return net::guestMap().state == net::levelReady; }));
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
  const std::string line = "ретранслятор: пинг соперника не разобрать";
  const size_t first = err.text().find(line);
  ASSERT_NE(first, std::string::npos) << err.text();
  EXPECT_EQ(err.text().find(line, first + 1), std::string::npos) << err.text();
  EXPECT_EQ(net::sessionInfo().state, 4);
}

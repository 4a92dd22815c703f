// The session against the real service's /signal rooms, with the other player spoken by hand on a
// WebSocket of its own: the version and identity exchange and its errors, the relay's chunks and
// routing, the early queue, the path time-out on a clock of the test, and the service's loss.
// This process has no network library, so every session here must use the relay.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "net/Session.h"
#include "net/Transport.h"
#include "online/Json.h"
#include "online/WebSocket.h"
#include "orvo/Account.h"
#include "platform/settings/Settings.h"
#include "support/capture/StderrCapture.h"
#include "support/child/RunSelf.h"
#include "support/files/Files.h"
#include "support/netpeer/HandPeer.h"
#include "support/netpeer/RelayOnly.h"
#include "support/service/ServiceProcess.h"
#include "support/wait/WaitUntil.h"

namespace net = port::net;
namespace online = port::online;
namespace settings = port::platform::settings;
using testsupport::HandPeer;

namespace {

int64_t g_now = 1000000;
int64_t testClock() { return g_now; }

std::vector<uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

class SessionRoom : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::relayOnlyProcess();
    settings::set("online_server", service.baseUrl());
    user = service.createUser("vessa");
    online::saveAccount(user.token, user.name);
    net::detail::setSessionClock(nullptr);
    g_now = 1000000;
  }
  void TearDown() override {
    net::sessionClose();
    ASSERT_TRUE(testsupport::waitUntil([] { return !net::detail::sessionOpening(); }));
    net::detail::setSessionClock(nullptr);
  }

  // Pumps the session and the peer until pred holds.
  template <class Pred>
  bool until(HandPeer& peer, Pred pred) {
    return testsupport::waitUntil([&] {
      net::sessionFrame();
      peer.pump();
      return pred();
    });
  }
  std::vector<net::Received> drain() {
    std::vector<net::Received> all;
    net::Received r;
    while (net::sessionPoll(&r)) all.push_back(std::move(r));
    return all;
  }
  // This side hosts, the peer joins and says hello: the relay is up on both sides.
  std::string hostWithPeer(HandPeer& peer) {
    EXPECT_TRUE(net::sessionHost());
    EXPECT_TRUE(until(peer, [] { return !net::sessionInfo().code.empty(); }));
    const std::string code = net::sessionInfo().code;
    EXPECT_TRUE(peer.open(service));
    peer.join(code);
    EXPECT_TRUE(until(peer, [&] { return peer.count("id:") == 1; }));
    peer.hello();
    EXPECT_TRUE(until(peer, [] { return net::sessionInfo().state == 4; }));
    return code;
  }
  // The peer hosts, this side joins.
  void joinPeer(HandPeer& peer) {
    ASSERT_TRUE(peer.open(service));
    peer.host();
    ASSERT_TRUE(until(peer, [&] { return !peer.inbox.empty(); }));
    const std::string code = peer.inbox.front()["code"].str();
    peer.inbox.clear();
    ASSERT_TRUE(net::sessionJoin(code));
    ASSERT_TRUE(until(peer, [&] { return peer.count("id:") == 1; }));
  }
  std::vector<std::string> loggedSignals(const std::string& from) {
    std::vector<std::string> out;
    const auto r = service.control("GET", "/test/signals");
    const boost::json::value all = r.json();
    for (const auto& v : all.as_array())
      if (v.at("from").as_string() == from) out.emplace_back(v.at("data").as_string());
    return out;
  }

  testsupport::ServiceProcess service;
  testsupport::TestUser user;
};

}  // namespace

TEST_F(SessionRoom, HostAndGuestMeetOverTheRelayAndChunkedMessagesArriveWhole) {
  HandPeer peer;
  ASSERT_TRUE(net::sessionHost());
  EXPECT_EQ(net::sessionInfo().state, 1);
  ASSERT_TRUE(until(peer, [] { return !net::sessionInfo().code.empty(); }));
  EXPECT_EQ(net::sessionInfo().state, 2);
  EXPECT_TRUE(net::sessionInfo().host);
  ASSERT_TRUE(peer.open(service));
  peer.join(net::sessionInfo().code);
  // Without a network library this side says it needs the relay, after its version.
  ASSERT_TRUE(until(peer, [&] { return peer.signals.size() >= 2; }));
  EXPECT_EQ(peer.signals[0], "ver:" + std::to_string(net::kProtocolVersion));
  EXPECT_EQ(peer.signals[1], "id:relay");
  EXPECT_EQ(net::sessionInfo().state, 3);
  EXPECT_EQ(net::sessionInfo().peerName, "Player");
  peer.hello();
  ASSERT_TRUE(until(peer, [] { return net::sessionInfo().state == 4; }));
  auto events = drain();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, net::Event::connected);
  EXPECT_EQ(events[0].connection, net::kRelayConnection);
  EXPECT_EQ(events[0].text, "ретранслятор");
  EXPECT_EQ(net::sessionPeer(), net::kRelayConnection);

  // 7000 bytes go out as 3000, 3000 and 1000, as the service relayed them.
  service.control("DELETE", "/test/signals");
  std::string big(7000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i % 31);
  ASSERT_TRUE(net::sessionSend(big.data(), big.size(), false));
  ASSERT_TRUE(until(peer, [&] { return peer.messages.size() == 1; }));
  EXPECT_EQ(peer.messages[0], big);
  std::vector<size_t> sizes;
  for (const std::string& s : loggedSignals("host")) {
    if (s.rfind("rp:", 0) == 0) continue;
    std::string decoded;
    ASSERT_TRUE(online::base64Decode(s.substr(2), &decoded));
    sizes.push_back(decoded.size());
    EXPECT_EQ(s[0], sizes.size() < 3 ? 'R' : 'r');
  }
  EXPECT_EQ(sizes, (std::vector<size_t>{3000, 3000, 1000}));
  // An empty message is one bare last chunk.
  ASSERT_TRUE(net::sessionSend("", 0, true));
  ASSERT_TRUE(until(peer, [&] { return peer.messages.size() == 2; }));
  EXPECT_EQ(peer.messages[1], "");
  EXPECT_EQ(peer.count("r:"), 2u);

  // Back the other way: game messages to the events, the rest to the lobby stream, in order.
  std::string reply(9001, 'y');
  reply[0] = 2;
  peer.relay(reply);
  peer.relay("A lobby line");
  peer.relay(std::string(1, '\x01'));
  ASSERT_TRUE(until(peer, [&] {
    std::vector<net::Received> more = drain();
    for (auto& e : more) events.push_back(std::move(e));
    return events.size() >= 3;
  }));
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1].kind, net::Event::message);
  EXPECT_EQ(events[1].connection, net::kRelayConnection);
  EXPECT_EQ(events[1].bytes, bytesOf(reply));
  EXPECT_EQ(events[2].bytes, bytesOf("\x01"));
  std::vector<uint8_t> lobby;
  ASSERT_TRUE(net::sessionTakeLobby(&lobby));
  EXPECT_EQ(lobby, bytesOf("A lobby line"));
  EXPECT_FALSE(net::sessionTakeLobby(&lobby));

  // The relay ping went out when the relay came up; its pong gives the ping the session reports.
  ASSERT_EQ(peer.count("rp:"), 1u);
  EXPECT_EQ(net::sessionInfo().ping, -1);
  std::string rp;
  for (const auto& s : peer.signals)
    if (s.rfind("rp:", 0) == 0) rp = s;
  peer.signal("ro:" + rp.substr(3));
  ASSERT_TRUE(until(peer, [] { return net::sessionInfo().ping >= 0; }));
  // A ping of the peer is answered with the same digits.
  peer.signal("rp:12345");
  ASSERT_TRUE(until(peer, [&] { return peer.count("ro:12345") == 1; }));

  // The guest leaving ends the relay with one closed event.
  peer.send(R"({"type":"leave"})");
  ASSERT_TRUE(until(peer, [] { return net::sessionInfo().state == 5; }));
  EXPECT_EQ(net::sessionInfo().error, net::SessionError::peerLeft);
  events = drain();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, net::Event::closed);
  EXPECT_EQ(events[0].connection, net::kRelayConnection);
  EXPECT_EQ(events[0].text, "соперник вышел из комнаты");
  EXPECT_FALSE(net::sessionSend("x", 1, true));
}

TEST_F(SessionRoom, BadRelayDataIsDroppedWithoutLosingWhatFollows) {
  HandPeer peer;
  hostWithPeer(peer);
  drain();
  testsupport::StderrCapture err;
  // An undecodable chunk is dropped with its line; unknown prefixes are ignored.
  peer.signal("r:%%%not base64");
  peer.signal("zz:whatever");
  peer.signal("ice:%%%");
  // An endless run of chunks is cut at 1 MiB and dropped up to its last chunk.
  const std::string chunk = "R:" + online::base64Encode(std::string(3000, 'z').data(), 3000);
  for (int i = 0; i < 360; ++i) peer.signal(chunk);
  peer.signal("r:" + online::base64Encode("tail", 4));
  peer.relay(std::string("\x03whole", 6));
  // Lobby spam: the stream keeps 64.
  for (int i = 0; i < 80; ++i) peer.relay("L" + std::to_string(i));
  peer.relay(std::string("\x04last", 5));
  std::vector<net::Received> events;
  ASSERT_TRUE(until(peer, [&] {
    net::Received r;
    while (net::sessionPoll(&r)) events.push_back(std::move(r));
    return !events.empty() && events.back().bytes == bytesOf("\x04last");
  }));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].bytes, bytesOf(std::string("\x03whole", 6)));
  int lobby = 0;
  std::vector<uint8_t> m;
  while (net::sessionTakeLobby(&m)) {
    EXPECT_EQ(m, bytesOf("L" + std::to_string(lobby)));
    ++lobby;
  }
  EXPECT_EQ(lobby, 64);
  EXPECT_EQ(net::sessionInfo().state, 4);
  const std::string log = err.text();
  EXPECT_NE(log.find("ретранслятор: кусок не разобрать (15 знаков)"), std::string::npos) << log;
  EXPECT_NE(log.find("ретранслятор: сообщение длиннее 1048576 байт отброшено"), std::string::npos) << log;
  EXPECT_NE(log.find("лобби: очередь полна"), std::string::npos) << log;
}

TEST_F(SessionRoom, EarlyRelayedMessagesWaitForTheConnectionUpTo256) {
  HandPeer peer;
  joinPeer(peer);
  EXPECT_EQ(net::sessionInfo().state, 3);
  EXPECT_FALSE(net::sessionInfo().host);
  for (int i = 0; i < 300; ++i) peer.relay(std::string(1, '\x05') + std::to_string(i));
  peer.hello();
  ASSERT_TRUE(until(peer, [] { return net::sessionInfo().state == 4; }));
  std::vector<net::Received> events;
  net::Received r;
  while (net::sessionPoll(&r)) events.push_back(std::move(r));
  ASSERT_EQ(events.size(), 257u);
  EXPECT_EQ(events[0].kind, net::Event::connected);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(events[1 + i].bytes, bytesOf(std::string(1, '\x05') + std::to_string(i)));
}

TEST_F(SessionRoom, RoomErrorsEndInTheirStates) {
  struct Case {
    const char* name;
    net::SessionError error;
    std::string logPart;
  };
  testsupport::StderrCapture err;
  {
    SCOPED_TRACE("wrong code");
    HandPeer unused;
    ASSERT_TRUE(net::sessionJoin("NOSUCH"));
    ASSERT_TRUE(until(unused, [] { return net::sessionInfo().state == 5; }));
    EXPECT_EQ(net::sessionInfo().error, net::SessionError::noRoom);
    EXPECT_STREQ(net::sessionErrorName(net::sessionInfo().error), "нет комнаты с этим кодом");
  }
  {
    SCOPED_TRACE("third player");
    HandPeer host, guest;
    ASSERT_TRUE(host.open(service));
    host.host();
    ASSERT_TRUE(until(host, [&] { return !host.inbox.empty(); }));
    const std::string code = host.inbox.front()["code"].str();
    ASSERT_TRUE(guest.open(service));
    guest.join(code);
    ASSERT_TRUE(until(guest, [&] { return !guest.inbox.empty(); }));
    ASSERT_TRUE(net::sessionJoin(code));
    ASSERT_TRUE(until(host, [] { return net::sessionInfo().state == 5; }));
    EXPECT_EQ(net::sessionInfo().error, net::SessionError::roomFull);
  }
  {
    SCOPED_TRACE("host closes");
    HandPeer host;
    joinPeer(host);
    host.send(R"({"type":"leave"})");
    ASSERT_TRUE(until(host, [] { return net::sessionInfo().state == 5; }));
    EXPECT_EQ(net::sessionInfo().error, net::SessionError::hostClosed);
  }
  // An older build, also the one just before what a peer must send changed, is told apart.
  for (const int older : {3, net::kProtocolVersion - 1}) {
    SCOPED_TRACE("version " + std::to_string(older));
    HandPeer host;
    joinPeer(host);
    host.signal("ver:" + std::to_string(older));
    ASSERT_TRUE(until(host, [] { return net::sessionInfo().state == 5; }));
    EXPECT_EQ(net::sessionInfo().error, net::SessionError::versionMismatch);
    EXPECT_NE(err.text().find("у соперника версия протокола " + std::to_string(older) + ", у меня " +
                              std::to_string(net::kProtocolVersion)),
              std::string::npos);
  }
  {
    SCOPED_TRACE("identity first");
    HandPeer host;
    joinPeer(host);
    host.signal("id:relay");
    ASSERT_TRUE(until(host, [] { return net::sessionInfo().state == 5; }));
    EXPECT_EQ(net::sessionInfo().error, net::SessionError::versionMismatch);
    EXPECT_NE(err.text().find("соперник не прислал версию протокола (старая сборка)"), std::string::npos);
    // A failed session keeps its state until it is closed, and signals no longer count.
    net::detail::sessionSignal("ver:" + std::to_string(net::kProtocolVersion));
    net::sessionFrame();
    EXPECT_EQ(net::sessionInfo().state, 5);
    EXPECT_EQ(net::sessionInfo().signalPing, -1);
    net::sessionClose();
    EXPECT_EQ(net::sessionInfo().state, 0);
    EXPECT_EQ(net::sessionInfo().error, net::SessionError::none);
  }
}

TEST_F(SessionRoom, TheGuestLeavingBeforeTheConnectionLetsTheHostWaitForAnother) {
  HandPeer first, second;
  ASSERT_TRUE(net::sessionHost());
  ASSERT_TRUE(until(first, [] { return !net::sessionInfo().code.empty(); }));
  const std::string code = net::sessionInfo().code;
  ASSERT_TRUE(first.open(service));
  first.join(code);
  first.signal("ver:" + std::to_string(net::kProtocolVersion));
  ASSERT_TRUE(until(first, [&] { return first.count("id:") == 1; }));
  EXPECT_EQ(net::sessionInfo().state, 3);
  first.send(R"({"type":"leave"})");
  ASSERT_TRUE(until(first, [] { return net::sessionInfo().state == 2; }));
  ASSERT_TRUE(second.open(service));
  second.join(code);
  ASSERT_TRUE(until(second, [&] { return second.count("id:") == 1; }));
  // The first guest's version was forgotten: an identity alone is refused now.
  second.hello();
  ASSERT_TRUE(until(second, [] { return net::sessionInfo().state == 4; }));
}

TEST_F(SessionRoom, PathSearchGivesUpAfter25SecondsOnTheSessionClock) {
  net::detail::setSessionClock(&testClock);
  HandPeer host;
  joinPeer(host);
  const int64_t started = g_now;
  g_now = started + 25000;
  net::sessionFrame();
  EXPECT_EQ(net::sessionInfo().state, 3);
  g_now = started + 25001;
  net::sessionFrame();
  EXPECT_EQ(net::sessionInfo().state, 5);
  EXPECT_EQ(net::sessionInfo().error, net::SessionError::noPath);
}

TEST_F(SessionRoom, RelayPingsEveryTwoSecondsAndAgainWhenOneIsLost) {
  net::detail::setSessionClock(&testClock);
  HandPeer peer;
  hostWithPeer(peer);
  ASSERT_TRUE(until(peer, [&] { return peer.count("rp:") == 1; }));
  EXPECT_EQ(peer.signals.back(), "rp:" + std::to_string(g_now));
  // Unanswered: none before 5 s have passed.
  g_now += 4999;
  net::sessionFrame();
  g_now += 1;
  net::sessionFrame();
  g_now += 1;
  net::sessionFrame();
  ASSERT_TRUE(until(peer, [&] { return peer.count("rp:") == 2; }));
  const std::string second = peer.signals.back();
  EXPECT_EQ(second, "rp:" + std::to_string(g_now));
  g_now += 40;
  peer.signal("ro:" + std::to_string(g_now - 40 - 1));  // not the one in flight
  peer.signal("ro:" + second.substr(3));
  ASSERT_TRUE(until(peer, [] { return net::sessionInfo().ping == 40; }));
  // Answered: the next after 2 s.
  const int64_t sentAt = g_now - 40;
  g_now = sentAt + 1999;
  net::sessionFrame();
  g_now = sentAt + 2000;
  ASSERT_TRUE(until(peer, [&] { return peer.count("rp:") == 3; }));
  EXPECT_EQ(peer.signals.back(), "rp:" + std::to_string(sentAt + 2000));
}

TEST_F(SessionRoom, LosingTheServiceDuringTheRelayGivesOneClosedEvent) {
  HandPeer peer;
  hostWithPeer(peer);
  drain();
  service.kill();
  ASSERT_TRUE(until(peer, [] { return net::sessionInfo().state == 5; }));
  for (int i = 0; i < 20; ++i) net::sessionFrame();
  EXPECT_EQ(net::sessionInfo().error, net::SessionError::signalLost);
  const auto events = drain();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, net::Event::closed);
  EXPECT_EQ(events[0].connection, net::kRelayConnection);
  EXPECT_EQ(events[0].text, "связь с сервером: соединение с сервером закрыто");
}

TEST(SessionOffline, UnreachableServiceFailsWithError4AndNamesAreComplete) {
  testsupport::relayOnlyProcess();
  settings::set("online_server", "http://127.0.0.1:9");
  ASSERT_TRUE(net::sessionHost());
  ASSERT_TRUE(testsupport::waitUntil([] {
    net::sessionFrame();
    return net::sessionInfo().state == 5;
  }));
  EXPECT_EQ(net::sessionInfo().error, net::SessionError::signalUnreachable);
  net::sessionClose();
  // A session closed while its open is at work takes nothing from that open.
  ASSERT_TRUE(net::sessionJoin("ABC"));
  net::sessionClose();
  ASSERT_TRUE(testsupport::waitUntil([] { return !net::detail::sessionOpening(); }));
  for (int i = 0; i < 5; ++i) net::sessionFrame();
  EXPECT_EQ(net::sessionInfo().state, 0);
  const std::vector<std::string> names = {"нет ошибки",
                                          "нет библиотеки сети",
                                          "в библиотеке сети нет P2P",
                                          "сеть не запустилась",
                                          "сигнальный сервер не отвечает",
                                          "связь с сигнальным сервером оборвалась",
                                          "нет комнаты с этим кодом",
                                          "в комнате уже двое",
                                          "хост закрыл комнату",
                                          "пути между компьютерами не нашлось",
                                          "соединиться не удалось",
                                          "соперник отключился",
                                          "у соперника другая версия игры"};
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(net::sessionErrorName(net::SessionError(i)), names[i]);
  EXPECT_STREQ(net::sessionErrorName(net::SessionError(13)), "?");
  EXPECT_STREQ(net::sessionErrorName(net::SessionError(-1)), "?");
}

TEST_F(SessionRoom, SessionsClosedWhileTheirOpenIsAtWorkLeaveTheNextOneItsSocket) {
  HandPeer peer;
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(i % 2 ? net::sessionJoin("ABCDEF") : net::sessionHost());
    net::sessionFrame();
    net::sessionClose();
  }
  ASSERT_TRUE(net::sessionHost());
  ASSERT_TRUE(until(peer, [] { return !net::sessionInfo().code.empty(); }));
  EXPECT_EQ(net::sessionInfo().state, 2);
  EXPECT_EQ(net::sessionInfo().error, net::SessionError::none);
  // The room is the one of this session: a guest joins it and the relay comes up.
  ASSERT_TRUE(peer.open(service));
  peer.join(net::sessionInfo().code);
  ASSERT_TRUE(until(peer, [&] { return peer.count("id:") == 1; }));
  peer.hello();
  ASSERT_TRUE(until(peer, [] { return net::sessionInfo().state == 4; }));
}

// Without the network library every room goes through the relay; the run says why once, not at
// every room.
TEST(SessionRooms, TheMissingLibraryIsLoggedOnceARun) {
  testsupport::TempDir dir;
  EXPECT_EQ(testsupport::runSelf("SessionRoomsChild.HostsThreeRooms",
                                 {{"OSTREL_DATA", dir.file("player")}, {"OSTREL_GNS", dir.file("missing.so")}}),
            0);
}

TEST(SessionRoomsChild, HostsThreeRooms) {
  SKIP_UNLESS_CHILD();
  settings::set("online_server", "http://127.0.0.1:1");
  testsupport::StderrCapture err;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(net::sessionHost());
    net::sessionClose();
  }
  net::detail::settleSignalling();
  const std::string line = "— соперник только через ретранслятор";
  const size_t first = err.text().find(line);
  ASSERT_NE(first, std::string::npos) << err.text();
  EXPECT_EQ(err.text().find(line, first + 1), std::string::npos) << err.text();
}

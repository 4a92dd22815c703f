// The signalling client against the service's /signal rooms: a host through the client and a
// guest on a WebSocket of its own, messages both ways, the error answers and a dropped connection.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "net/signal/Signal.h"
#include "online/Json.h"
#include "online/Online.h"
#include "online/WebSocket.h"
#include "orvo/Account.h"
#include "platform/settings/Settings.h"
#include "support/files/Files.h"
#include "support/service/ServiceProcess.h"
#include "support/wait/WaitUntil.h"
#include "support/child/Start.h"

namespace net = port::net;
namespace online = port::online;
namespace settings = port::platform::settings;

namespace {

// The settings store is fixed at its first use: one player folder for the program.
void playerFolder() {
  static testsupport::TempDir root;
  static bool set = [] {
    setenv("OSTREL_DATA", root.file("player").c_str(), 1);
    return true;
  }();
  (void)set;
}

bool pollOne(net::SignalReceived* out) {
  return testsupport::waitUntil([&] { return net::signalPoll(out); });
}

// One complete message on a plain socket, parsed.
online::Json next(online::WebSocket& ws) {
  std::string text;
  bool closed = false;
  online::Json j;
  EXPECT_TRUE(testsupport::waitUntil([&] { return ws.recv(&text, &closed) || closed; }));
  EXPECT_FALSE(closed);
  EXPECT_TRUE(online::parseJson(text, &j)) << text;
  return j;
}

std::string wsUrl(const testsupport::ServiceProcess& s) { return "ws" + s.baseUrl().substr(4) + "/signal"; }

class SignalService : public ::testing::Test {
 protected:
  void SetUp() override {
    playerFolder();
    host = service.createUser("vessa");
    guest = service.createUser("rival");
    settings::set("online_server", service.baseUrl() + "/");
    online::saveAccount(host.token, host.name);  // a token goes only to the service that issued it
  }
  void TearDown() override { net::signalClose(); }
  testsupport::ServiceProcess service;
  testsupport::TestUser host, guest;
};

}  // namespace

TEST(SignalRecords, EndpointAndMoves) {
  struct Case {
    std::string address;
    uint16_t port;
    std::string endpoint;
  };
  const std::vector<Case> cases = {
      {"127.0.0.1", 27015, "127.0.0.1:27015"},
      {"::1", 9, "[::1]:9"},
      {"2001:db8::7", 0, "[2001:db8::7]:0"},
      {"example.org", 65535, "example.org:65535"},
      {"", 1, ":1"},
  };
  for (const auto& c : cases) {
    net::SignalPeer p;
    p.address = c.address;
    p.port = c.port;
    EXPECT_EQ(p.endpoint(), c.endpoint);
  }
  net::SignalReceived r;
  r.type = net::SignalReceived::Joined;
  r.code = "ABCD";
  r.peer.name = "n";
  r.peer.port = 5;
  r.turn.urls = {"turn:x"};
  net::SignalReceived moved = std::move(r);
  EXPECT_EQ(moved.type, net::SignalReceived::Joined);
  EXPECT_EQ(moved.peer.port, 5);
  EXPECT_EQ(moved.turn.urls.size(), 1u);
  EXPECT_EQ(r.type, net::SignalReceived::Hosted);
  EXPECT_EQ(r.code, "");
  EXPECT_EQ(r.peer.name, "");
  EXPECT_EQ(r.peer.port, 0);
  EXPECT_TRUE(r.turn.urls.empty());
}

TEST(SignalRecords, ServerMessages) {
  struct Case {
    std::string text;
    bool accepted;
    int type;
    std::string code, message, peerEndpoint, peerName;
    std::size_t turnUrls;
  };
  const std::vector<Case> cases = {
      {R"({"type":"hosted","code":"ABCD","turn":{"urls":["turn:a","turns:b",7],"username":"u","credential":"c"}})",
       true, 0, "ABCD", "", ":0", "", 2},
      {R"({"type":"joined","code":"ABCD","peer":{"name":"Vessa","address":"::1","port":27015}})", true, 1, "ABCD",
       "", "[::1]:27015", "Vessa", 0},
      {R"({"type":"peer","code":"ABCD","peer":{"name":"R","address":"127.0.0.1"}})", true, 2, "ABCD", "",
       "127.0.0.1:0", "R", 0},
      {R"({"type":"peer","peer":{"address":"1.2.3.4","port":70000}})", true, 2, "", "", "1.2.3.4:0", "", 0},
      {R"({"type":"signal","data":"offer\n"})", true, 3, "", "offer\n", ":0", "", 0},
      {R"({"type":"signal"})", true, 3, "", "", ":0", "", 0},
      {R"({"type":"left"})", true, 4, "", "", ":0", "", 0},
      {R"({"type":"closed","message":"ignored"})", true, 5, "", "", ":0", "", 0},
      {R"({"type":"error","message":"No game with this code"})", true, 6, "", "No game with this code", ":0", "", 0},
      {R"({"type":"error"})", true, 6, "", "", ":0", "", 0},
      {R"({"type":"hosted","code":5,"turn":"x"})", true, 0, "", "", ":0", "", 0},
      {R"({"type":"welcome"})", false, 0, "", "", "", "", 0},
      {R"({"code":"ABCD"})", false, 0, "", "", "", "", 0},
      {R"({"type":7})", false, 0, "", "", "", "", 0},
      {R"(["hosted"])", false, 0, "", "", "", "", 0},
      {"not json", false, 0, "", "", "", "", 0},
      {"", false, 0, "", "", "", "", 0},
  };
  for (const auto& c : cases) {
    net::SignalReceived r;
    r.code = "untouched";
    ASSERT_EQ(net::signalParse(c.text, &r), c.accepted) << c.text;
    if (!c.accepted) {
      EXPECT_EQ(r.code, "untouched");
      continue;
    }
    EXPECT_EQ(r.type, c.type) << c.text;
    EXPECT_EQ(r.code, c.code) << c.text;
    EXPECT_EQ(r.message, c.message) << c.text;
    EXPECT_EQ(r.peer.endpoint(), c.peerEndpoint) << c.text;
    EXPECT_EQ(r.peer.name, c.peerName) << c.text;
    EXPECT_EQ(r.turn.urls.size(), c.turnUrls) << c.text;
  }
}

TEST(SignalOpening, AddressFromTheServerUrl) {
  playerFolder();
  struct Case {
    std::string server, errorStart;
  };
  const std::vector<Case> cases = {
      {"http://127.0.0.1:1", "Could not connect to server"},   // ws://
      {"https://127.0.0.1:1//", "Could not connect to server"},  // wss://
      {"127.0.0.1:1", "Unsupported protocol"},                  // used unchanged: no WebSocket scheme
      {"http://example.com", "Unsupported protocol"},           // ws only to this machine
  };
  for (const auto& c : cases) {
    settings::set("online_server", c.server);
    std::string error;
    EXPECT_FALSE(net::signalOpen(&error)) << c.server;
    EXPECT_EQ(error.rfind(c.errorStart, 0), 0u) << c.server << ": " << error;
    EXPECT_EQ(net::signalPing(), -1);
    EXPECT_FALSE(net::signalHost(0));
    net::SignalReceived r;
    EXPECT_FALSE(net::signalPoll(&r));
  }
}

TEST_F(SignalService, HostAndJoinWithMessagesBothWays) {
  std::string error;
  ASSERT_TRUE(net::signalOpen(&error)) << error;
  ASSERT_TRUE(net::signalHost(0));
  net::SignalReceived hosted;
  ASSERT_TRUE(pollOne(&hosted));
  ASSERT_EQ(hosted.type, net::SignalReceived::Hosted);
  ASSERT_FALSE(hosted.code.empty());

  online::WebSocket other;
  ASSERT_TRUE(other.open(wsUrl(service), {"Authorization: Bearer " + guest.token}, &error)) << error;
  ASSERT_TRUE(other.send("{\"type\":\"join\",\"code\":" + online::jsonString(hosted.code) + ",\"port\":0}"));
  const online::Json joined = next(other);
  EXPECT_EQ(joined["type"].str(), "joined");
  EXPECT_EQ(joined["peer"]["name"].str(), "vessa");

  net::SignalReceived peer;
  ASSERT_TRUE(pollOne(&peer));
  EXPECT_EQ(peer.type, net::SignalReceived::Peer);
  EXPECT_EQ(peer.code, hosted.code);
  EXPECT_EQ(peer.peer.name, "rival");
  EXPECT_EQ(peer.peer.address, "127.0.0.1");

  const std::string data = "offer \"sdp\"\n\xD0\xB6";
  ASSERT_TRUE(net::signalSend(data));
  const online::Json relayed = next(other);
  EXPECT_EQ(relayed["type"].str(), "signal");
  EXPECT_EQ(relayed["data"].str(), data);

  ASSERT_TRUE(other.send("{\"type\":\"signal\",\"data\":\"answer\"}"));
  net::SignalReceived signal;
  ASSERT_TRUE(pollOne(&signal));
  EXPECT_EQ(signal.type, net::SignalReceived::Signal);
  EXPECT_EQ(signal.message, "answer");

  // A third player finds the room full; a wrong code finds none.
  online::WebSocket third;
  ASSERT_TRUE(third.open(wsUrl(service), {}, &error)) << error;
  ASSERT_TRUE(third.send("{\"type\":\"join\",\"code\":" + online::jsonString(hosted.code) + ",\"port\":0}"));
  online::Json full = next(third);
  EXPECT_EQ(full["type"].str(), "error");
  EXPECT_NE(full["message"].str().find("two players"), std::string::npos) << full["message"].str();
  ASSERT_TRUE(third.send("{\"type\":\"join\",\"code\":\"NOPE\",\"port\":0}"));
  online::Json none = next(third);
  EXPECT_NE(none["message"].str().find("No game with this code"), std::string::npos) << none["message"].str();

  // The guest leaves: the host hears it.
  ASSERT_TRUE(other.send("{\"type\":\"leave\"}"));
  net::SignalReceived left;
  ASSERT_TRUE(pollOne(&left));
  EXPECT_EQ(left.type, net::SignalReceived::Left);
}

TEST_F(SignalService, JoinErrorsReachTheClient) {
  std::string error;
  ASSERT_TRUE(net::signalOpen(&error)) << error;
  ASSERT_TRUE(net::signalJoin("NOPE", 0));
  net::SignalReceived r;
  ASSERT_TRUE(pollOne(&r));
  EXPECT_EQ(r.type, net::SignalReceived::Error);
  EXPECT_NE(r.message.find("No game with this code"), std::string::npos) << r.message;
}

TEST_F(SignalService, PingsAtMostEveryTwoSecondsAndMeasures) {
  std::string error;
  ASSERT_TRUE(net::signalOpen(&error)) << error;
  static int64_t now = 1000000;
  net::signalSocket().clock = [] { return now; };
  EXPECT_EQ(net::signalPing(), -1);
  net::signalPingFrame();
  EXPECT_EQ(net::signalSocket().pingSentMs, now);
  now += 7;  // the pong is measured on this clock
  net::SignalReceived r;
  ASSERT_TRUE(testsupport::waitUntil([&] {
    net::signalPoll(&r);
    return net::signalPing() >= 0;
  }));
  EXPECT_EQ(net::signalPing(), 7);
  now += 1000;
  net::signalPingFrame();  // 1 s after the last: none
  EXPECT_EQ(net::signalSocket().pingSentMs, 0);
  now += 1000;
  net::signalPingFrame();
  EXPECT_EQ(net::signalSocket().pingSentMs, now);
  net::signalClose();
  EXPECT_EQ(net::signalPing(), -1);
}

TEST_F(SignalService, DroppedConnectionIsReportedOnce) {
  std::string error;
  ASSERT_TRUE(net::signalOpen(&error)) << error;
  service.kill();
  net::SignalReceived r;
  ASSERT_TRUE(pollOne(&r));
  EXPECT_EQ(r.type, net::SignalReceived::Closed);
  EXPECT_EQ(r.message, "соединение с сервером закрыто");
  EXPECT_FALSE(net::signalPoll(&r));
  EXPECT_FALSE(net::signalSend("x"));
  EXPECT_EQ(net::signalPing(), -1);
}

// The process's clean-up at exit runs after the TLS library's own: a connection still open then is
// left to the system, and the process ends with the status it chose.
TEST_F(SignalService, AProcessThatExitsWithTheConnectionOpenEndsWithItsOwnStatus) {
  for (const int status : {0, 3}) {
    std::fflush(nullptr);
    const pid_t pid = testsupport::forkChild();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      std::string err;
      if (!net::signalOpen(&err) || !net::signalHost(0)) ::_exit(100);
      net::SignalReceived m;
      if (!pollOne(&m) || m.type != net::SignalReceived::Hosted) ::_exit(101);
      std::exit(status);
    }
    int got = 0;
    ASSERT_EQ(::waitpid(pid, &got, 0), pid);
    ASSERT_TRUE(WIFEXITED(got)) << "ended by signal " << WTERMSIG(got);
    EXPECT_EQ(WEXITSTATUS(got), status);
  }
}

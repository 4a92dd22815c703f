// The signalling socket against the running service: rooms, the relay in order, leaving and
// closing, errors, pings, the message size limit; and the scripted raw socket of the test control.
#include "service/ServiceTestClients.h"
#include "support/service/ServiceProcess.h"
#include "support/service/WebSocketClient.h"

#include <gtest/gtest.h>

using testsupport::ServiceProcess;
using testsupport::WebSocketClient;

namespace {

boost::json::value parse(std::optional<std::string> const& text) {
  if (!text) return {};
  boost::system::error_code ec;
  auto v = boost::json::parse(*text, ec);
  return ec ? boost::json::value() : v;
}

using servicetest::str;

}  // namespace

TEST(ServiceSignal, HostJoinRelayLeaveAndClose) {
  ServiceProcess svc;
  auto ann = svc.createUser("ann");
  WebSocketClient host, guest, third;
  ASSERT_TRUE(host.connect(svc.port(), "/signal", ann.token));
  ASSERT_TRUE(guest.connect(svc.port(), "/signal"));  // no token: allowed
  ASSERT_TRUE(host.send(R"({"type":"host","port":0})"));
  auto hosted = parse(host.receive());
  ASSERT_EQ(str(hosted, "type"), "hosted");
  std::string code = str(hosted, "code");
  ASSERT_FALSE(code.empty());

  ASSERT_TRUE(guest.send(R"({"type":"join","code":")" + code + R"(","port":27015})"));
  auto joined = parse(guest.receive());
  ASSERT_EQ(str(joined, "type"), "joined");
  EXPECT_EQ(str(joined, "code"), code);
  EXPECT_EQ(str(joined.at("peer"), "name"), "ann");
  EXPECT_EQ(str(joined.at("peer"), "address"), "127.0.0.1");
  EXPECT_EQ(joined.at("peer").at("port").as_int64(), 0);
  auto peer = parse(host.receive());
  ASSERT_EQ(str(peer, "type"), "peer");
  EXPECT_EQ(str(peer.at("peer"), "name"), "Player");
  EXPECT_EQ(peer.at("peer").at("port").as_int64(), 27015);

  // A third player is turned away; a wrong code too.
  ASSERT_TRUE(third.connect(svc.port(), "/signal"));
  third.send(R"({"type":"join","code":")" + code + R"(","port":0})");
  EXPECT_NE(str(parse(third.receive()), "message").find("two players"), std::string::npos);
  third.send(R"({"type":"join","code":"NOPE42","port":0})");
  EXPECT_EQ(str(parse(third.receive()), "message"), "No game with this code");
  third.send("not json");
  EXPECT_EQ(str(parse(third.receive()), "type"), "error");

  // Thousands of relay chunks of 3000 bytes arrive whole and in order, both ways.
  std::string chunk(2990, 'a');
  for (int i = 0; i < 2000; ++i) ASSERT_TRUE(guest.send(R"({"type":"signal","data":")" + std::to_string(i) + ":" + chunk + "\"}"));
  for (int i = 0; i < 2000; ++i) {
    auto m = parse(host.receive());
    ASSERT_EQ(str(m, "type"), "signal") << i;
    ASSERT_EQ(str(m, "data"), std::to_string(i) + ":" + chunk) << i;
  }
  host.send(R"({"type":"signal","data":"id:relay"})");
  EXPECT_EQ(str(parse(guest.receive()), "data"), "id:relay");
  EXPECT_TRUE(host.ping());

  // The guest leaves: the host hears it and the room takes a new guest.
  guest.send(R"({"type":"leave"})");
  EXPECT_EQ(str(parse(host.receive()), "type"), "left");
  third.send(R"({"type":"join","code":")" + code + R"(","port":0})");
  EXPECT_EQ(str(parse(third.receive()), "type"), "joined");
  EXPECT_EQ(str(parse(host.receive()), "type"), "peer");
  // The host goes: the guest hears the room closed, and the code is gone.
  host.close();
  EXPECT_EQ(str(parse(third.receive()), "type"), "closed");
  guest.send(R"({"type":"join","code":")" + code + R"(","port":0})");
  EXPECT_EQ(str(parse(guest.receive()), "message"), "No game with this code");
}

TEST(ServiceSignal, RoomsOverTls) {
  ServiceProcess::Options o;
  o.tls = true;
  ServiceProcess svc(o);
  auto ann = svc.createUser("ann");
  WebSocketClient host(svc.caFile()), guest(svc.caFile());
  std::string error;
  ASSERT_TRUE(host.connect(svc.port(), "/signal", ann.token, &error)) << error;
  ASSERT_TRUE(guest.connect(svc.port(), "/signal", "", &error)) << error;
  host.send(R"({"type":"host","port":0})");
  std::string code = str(parse(host.receive()), "code");
  guest.send(R"({"type":"join","code":")" + code + R"(","port":0})");
  EXPECT_EQ(str(parse(guest.receive()).at("peer"), "name"), "ann");
  EXPECT_EQ(str(parse(host.receive()), "type"), "peer");
  guest.send(R"({"type":"signal","data":"ver:4"})");
  EXPECT_EQ(str(parse(host.receive()), "data"), "ver:4");
  EXPECT_TRUE(guest.ping());
  // The scripted socket over TLS too.
  WebSocketClient raw(svc.caFile());
  ASSERT_TRUE(raw.connect(svc.port(), "/test/raw-ws?script=fragments%3Aabcdef%3Bclose%3A1000"));
  EXPECT_EQ(raw.receive(), std::optional<std::string>("abcdef"));
  EXPECT_FALSE(raw.receive().has_value());
  EXPECT_EQ(raw.closeCode(), 1000);
}

// In a room a message may be up to 1 MiB; a socket in none sends only small ones.
TEST(ServiceSignal, AMessageOverTheLimitClosesOnlyThatSocket) {
  ServiceProcess svc;
  struct Case {
    bool inRoom;
    size_t bytes;
  };
  for (Case c : {Case{true, 1024 * 1024 + 10}, Case{false, 20 * 1024}}) {
    WebSocketClient big, other;
    ASSERT_TRUE(big.connect(svc.port(), "/signal"));
    ASSERT_TRUE(other.connect(svc.port(), "/signal"));
    if (c.inRoom) {
      big.send(R"({"type":"host","port":0})");
      ASSERT_EQ(str(parse(big.receive()), "type"), "hosted");
    }
    big.send(R"({"type":"signal","data":")" + std::string(c.bytes, 'b') + "\"}");
    EXPECT_FALSE(big.receive().has_value()) << c.bytes;
    EXPECT_TRUE(big.closed());
    EXPECT_EQ(big.closeCode(), 1009) << c.bytes;
    other.send(R"({"type":"host","port":0})");
    EXPECT_EQ(str(parse(other.receive()), "type"), "hosted");
  }
  EXPECT_EQ(svc.get("/health").status, 200);
}

TEST(ServiceSignal, ScriptedRawSocket) {
  ServiceProcess svc;
  WebSocketClient ws;
  std::string script = "fragments:{\"type\":\"hosted\",\"code\":\"ABC\"};big:5000;pair:{\"a\":1}|{\"b\":2};pong:50;wait:100000";
  std::string query;
  for (char c : script) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%%%02X", static_cast<unsigned char>(c));
    query += buf;
  }
  ASSERT_TRUE(ws.connect(svc.port(), "/test/raw-ws?script=" + query));
  EXPECT_EQ(ws.receive(), std::optional<std::string>(R"({"type":"hosted","code":"ABC"})"));
  EXPECT_EQ(ws.receive(), std::optional<std::string>(std::string(5000, 'x')));
  EXPECT_EQ(ws.receive(), std::optional<std::string>(R"({"a":1})"));
  EXPECT_EQ(ws.receive(), std::optional<std::string>(R"({"b":2})"));
  EXPECT_TRUE(ws.ping());

  WebSocketClient silent;
  ASSERT_TRUE(silent.connect(svc.port(), "/test/raw-ws?script=pong%3Anever%3Bwait%3A100000"));
  EXPECT_FALSE(silent.ping(std::chrono::milliseconds(300)));

  WebSocketClient closing;
  ASSERT_TRUE(closing.connect(svc.port(), "/test/raw-ws?script=text%3Abye%3Bclose%3A1001"));
  EXPECT_EQ(closing.receive(), std::optional<std::string>("bye"));
  EXPECT_FALSE(closing.receive().has_value());
  EXPECT_EQ(closing.closeCode(), 1001);
}

// The WebSocket client against the service's scripted raw WebSocket endpoint: fragments, large
// frames, queued messages, pings and pongs, close frames, the message cap and a dropped server.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "online/WebSocket.h"
#include "support/capture/StderrCapture.h"
#include "support/service/ServiceProcess.h"
#include "support/wait/WaitUntil.h"

namespace online = port::online;

namespace {

std::string encoded(const std::string& script) {
  std::string q;
  for (const char c : script) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%%%02X", static_cast<unsigned char>(c));
    q += buf;
  }
  return q;
}

class WebSocketService : public ::testing::Test {
 protected:
  // Opens a socket on a script of the service's test endpoint.
  void openScript(const std::string& script) {
    const std::string url = "ws" + service.baseUrl().substr(4) + "/test/raw-ws?script=" + encoded(script);
    std::string error;
    ASSERT_TRUE(ws.open(url, {"X-Test: 1"}, &error)) << error;
    ASSERT_NE(ws.handle, nullptr);
    ASSERT_NE(ws.headers, nullptr);
  }
  // The next complete message; empty with closed set when the socket closed first.
  std::string next(bool* closedOut = nullptr) {
    std::string out;
    bool closed = false;
    EXPECT_TRUE(testsupport::waitUntil([&] { return ws.recv(&out, &closed) || closed; }));
    if (closedOut != nullptr) *closedOut = closed;
    return closed ? std::string() : out;
  }
  testsupport::ServiceProcess service;
  online::WebSocket ws;
};

}  // namespace

TEST_F(WebSocketService, FragmentsJoinedLargeFramesWholeQueuedOnePerCall) {
  const std::string hosted = R"({"type":"hosted","code":"ABC"})";
  openScript("fragments:" + hosted + ";big:10000;pair:{\"a\":1}|{\"b\":2};wait:100000");
  EXPECT_EQ(next(), hosted);
  EXPECT_EQ(next(), std::string(10000, 'x'));
  EXPECT_EQ(next(), R"({"a":1})");
  std::string out = "kept";
  bool closed = true;
  // The second of the pair is already there: one call, one message.
  EXPECT_TRUE(testsupport::waitUntil([&] { return ws.recv(&out, &closed); }));
  EXPECT_EQ(out, R"({"b":2})");
  EXPECT_FALSE(closed);
  // Nothing more: recv returns at once, the socket still open.
  EXPECT_FALSE(ws.recv(&out, &closed));
  EXPECT_FALSE(closed);
  EXPECT_TRUE(ws.pending.empty());
}

TEST_F(WebSocketService, PingRuleAndRoundTrip) {
  openScript("pong:120;wait:100000");
  EXPECT_EQ(ws.rttMs, -1);
  ASSERT_TRUE(ws.ping());
  EXPECT_FALSE(ws.ping());  // one is outstanding
  std::string out;
  bool closed = false;
  ASSERT_TRUE(testsupport::waitUntil([&] {
    ws.recv(&out, &closed);
    return ws.rttMs >= 0 || closed;
  }));
  EXPECT_FALSE(closed);
  EXPECT_GE(ws.rttMs, 120);
  EXPECT_LT(ws.rttMs, 10000);
  EXPECT_EQ(ws.pingSentMs, 0);
  EXPECT_TRUE(ws.ping());  // answered: the next goes at once
  ws.close();
  EXPECT_EQ(ws.rttMs, -1);
  EXPECT_EQ(ws.handle, nullptr);
  EXPECT_EQ(ws.headers, nullptr);
}

TEST_F(WebSocketService, UnansweredPingIsReplacedAfterFiveSeconds) {
  openScript("pong:never;wait:100000");
  static int64_t now = 50000;
  ws.clock = [] { return now; };
  ASSERT_TRUE(ws.ping());
  EXPECT_EQ(ws.pingSentMs, 50000);
  now += 4999;
  EXPECT_FALSE(ws.ping());
  now += 1;
  EXPECT_TRUE(ws.ping());
  EXPECT_EQ(ws.pingSentMs, 55000);
}

TEST_F(WebSocketService, CloseFrameSetsTheClosedFlag) {
  openScript("text:bye;close:1000");
  EXPECT_EQ(next(), "bye");
  bool closed = false;
  EXPECT_EQ(next(&closed), "");
  EXPECT_TRUE(closed);
  EXPECT_NE(ws.handle, nullptr);  // the owner closes
  ws.close();
  ws.close();
  EXPECT_EQ(ws.handle, nullptr);
}

TEST_F(WebSocketService, MessagesAboveTheCapCloseTheConnection) {
  testsupport::StderrCapture capture;
  openScript("big:" + std::to_string(online::WebSocket::kMaxMessage) + ";big:" +
             std::to_string(online::WebSocket::kMaxMessage + 1) + ";wait:100000");
  EXPECT_EQ(next().size(), online::WebSocket::kMaxMessage);
  bool closed = false;
  EXPECT_EQ(next(&closed), "");
  EXPECT_TRUE(closed);
  EXPECT_TRUE(ws.pending.empty());
  EXPECT_NE(capture.stop().find("сообщение WebSocket больше 1048576 байт"), std::string::npos);
}

TEST_F(WebSocketService, DroppedServerAndRefusedUpgrade) {
  openScript("wait:100000");
  std::string out;
  bool closed = false;
  EXPECT_FALSE(ws.recv(&out, &closed));
  EXPECT_FALSE(closed);
  service.kill();
  EXPECT_EQ(next(&closed), "");
  EXPECT_TRUE(closed);
  EXPECT_FALSE(ws.send("x") && ws.send(std::string(1 << 20, 'y')));

  service.start();
  online::WebSocket plain;
  std::string error;
  EXPECT_FALSE(plain.open("ws" + service.baseUrl().substr(4) + "/health", {"X-Test: 1"}, &error));
  EXPECT_EQ(error, "HTTP response code said error");
  EXPECT_EQ(plain.handle, nullptr);
  EXPECT_EQ(plain.headers, nullptr);
}

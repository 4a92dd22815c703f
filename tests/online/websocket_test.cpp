// The WebSocket client's own rules, and the libraries it refuses.
#include <gtest/gtest.h>

#include <string>

#include "online/WebSocket.h"
#include "support/child/RunSelf.h"

namespace online = port::online;

TEST(WebSocketClosed, NeverOpenedSocketDoesNothing) {
  online::WebSocket ws;
  std::string out = "kept";
  bool closed = false;
  EXPECT_FALSE(ws.recv(&out, &closed));
  EXPECT_TRUE(closed);
  EXPECT_EQ(out, "kept");
  EXPECT_FALSE(ws.send("x"));
  EXPECT_FALSE(ws.ping());
  EXPECT_EQ(ws.rttMs, -1);
  ws.close();
  ws.close();
  EXPECT_EQ(ws.handle, nullptr);
  EXPECT_EQ(ws.headers, nullptr);
}

TEST(WebSocketClosed, SchemesAndRefusals) {
  struct Case {
    std::string url, errorStart;
  };
  const Case cases[] = {
      {"ws://127.0.0.1:1/signal", "Could not connect to server"},
      {"ws://localhost:1/signal", "Could not connect to server"},
      {"wss://localhost:1/signal", "Could not connect to server"},
      {"ws://example.com/signal", "Unsupported protocol"},
      {"ws://localhost.example/signal", "Unsupported protocol"},
      {"http://localhost:1/signal", "Unsupported protocol"},
      {"ws://user@localhost:1/signal", "адрес с именем пользователя не принимается"},
  };
  for (const auto& c : cases) {
    online::WebSocket ws;
    std::string error;
    EXPECT_FALSE(ws.open(c.url, {"Authorization: Bearer t"}, &error)) << c.url;
    EXPECT_EQ(error.rfind(c.errorStart, 0), 0u) << c.url << ": " << error;
    EXPECT_EQ(ws.handle, nullptr);
    EXPECT_EQ(ws.headers, nullptr);
    EXPECT_FALSE(ws.open(c.url, {}, nullptr));  // no error text wanted
  }
}

TEST(WebSocketLibrary, WithoutWebSocketTheLibrarysOwnRefusal) {
  EXPECT_EQ(testsupport::runSelf("WebSocketLibraryChild.Curl788", {{"OSTREL_CURL", "libcurl-nss.so.4"}}), 0);
}

TEST(WebSocketLibraryChild, Curl788) {
  SKIP_UNLESS_CHILD();
  online::WebSocket ws;
  std::string error;
  EXPECT_FALSE(ws.open("ws://127.0.0.1:1/signal", {}, &error));
  EXPECT_EQ(error.rfind("Unsupported protocol", 0), 0u) << error;
  EXPECT_NE(error.find("7.88"), std::string::npos) << error;
  EXPECT_EQ(ws.handle, nullptr);
}

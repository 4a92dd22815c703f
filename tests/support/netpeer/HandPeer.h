#pragma once
// The other player of a room, spoken by hand: a plain WebSocket on the real service's /signal that
// sends and reads the session's signal data itself (versions, identities, relay chunks).
//
//   testsupport::HandPeer peer;
//   peer.open(service);  peer.join(code);  peer.hello();        // "ver:5", "id:relay"
//   peer.relay(bytes);                                         // one message in chunks of 3000
//   peer.pump();  peer.messages  peer.signals  peer.inbox      // what came, put together
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "net/Session.h"
#include "online/Json.h"
#include "online/WebSocket.h"
#include "support/service/ServiceProcess.h"

namespace testsupport {

// The other player: a plain socket on the room, speaking the session's signal data by hand.
struct HandPeer {
  port::online::WebSocket ws;
  std::deque<port::online::Json> inbox;  // server messages other than signals
  std::vector<std::string> signals;
  std::string partial;
  std::vector<std::string> messages;  // relayed messages put together

  bool open(const testsupport::ServiceProcess& svc, const std::string& token = "") {
    std::vector<std::string> headers;
    if (!token.empty()) headers.push_back("Authorization: Bearer " + token);
    std::string err;
    const bool ok = ws.open("ws" + svc.baseUrl().substr(4) + "/signal", headers, &err);
    EXPECT_TRUE(ok) << err;
    return ok;
  }
  void pump() {
    std::string text;
    bool closed = false;
    while (ws.recv(&text, &closed)) {
      port::online::Json j;
      if (!port::online::parseJson(text, &j)) continue;
      if (j["type"].str() != "signal") {
        inbox.push_back(j);
        continue;
      }
      const std::string data = j["data"].str();
      signals.push_back(data);
      if (data.rfind("R:", 0) == 0 || data.rfind("r:", 0) == 0) {
        std::string bytes;
        EXPECT_TRUE(port::online::base64Decode(data.substr(2), &bytes));
        partial += bytes;
        if (data[0] == 'r') messages.push_back(std::move(partial)), partial.clear();
      }
    }
  }
  void send(const std::string& text) { ASSERT_TRUE(ws.send(text)); }
  void signal(const std::string& data) { send("{\"type\":\"signal\",\"data\":" + port::online::jsonString(data) + "}"); }
  void relay(const std::string& message) {
    size_t at = 0;
    do {
      const size_t n = std::min<size_t>(3000, message.size() - at);
      const bool last = at + n == message.size();
      signal((last ? "r:" : "R:") + port::online::base64Encode(message.data() + at, n));
      at += n;
    } while (at < message.size());
  }
  void host() { send(R"({"type":"host","port":0})"); }
  void join(const std::string& code) { send("{\"type\":\"join\",\"code\":" + port::online::jsonString(code) + ",\"port\":0}"); }
  void hello() {
    signal("ver:" + std::to_string(port::net::kProtocolVersion));
    signal("id:relay");
  }
  size_t count(const std::string& prefix) const {
    return std::count_if(signals.begin(), signals.end(), [&](const std::string& s) { return s.rfind(prefix, 0) == 0; });
  }
};

}  // namespace testsupport

// The signalling client over the online WebSocket: requests as JSON text frames, the service's
// answers parsed into records.
#include "net/signal/Signal.h"

#include <cstring>
#include <utility>

#include "online/Json.h"
#include "online/Online.h"
#include "online/WebSocket.h"

namespace port::net {

namespace {

// Never destroyed: a destructor at exit would run after the TLS library's own clean-up. A process
// that ends without closing it leaves the connection to the system.
port::online::WebSocket& s_socket = *new port::online::WebSocket;
int64_t s_lastPingMs = 0;  // 0: none went out on this connection

SignalTurn readTurn(const port::online::Json& j) {
  SignalTurn t;
  for (const auto& url : j["urls"].items())
    if (url.type() == port::online::Json::String) t.urls.push_back(url.text());
  t.username = j["username"].str();
  t.credential = j["credential"].str();
  return t;
}

SignalPeer readPeer(const port::online::Json& j) {
  SignalPeer p;
  p.name = j["name"].str();
  p.address = j["address"].str();
  const int64_t port = j["port"].integer(0);
  p.port = port > 0 && port <= 65535 ? static_cast<uint16_t>(port) : 0;
  return p;
}

}  // namespace

SignalTurn::SignalTurn(SignalTurn&& o) noexcept
    : urls(std::move(o.urls)), username(std::move(o.username)), credential(std::move(o.credential)) {
  o.urls.clear();
  o.username.clear();
  o.credential.clear();
}

SignalTurn& SignalTurn::operator=(SignalTurn&& o) noexcept {
  if (this != &o) {
    urls = std::move(o.urls);
    username = std::move(o.username);
    credential = std::move(o.credential);
    o.urls.clear();
    o.username.clear();
    o.credential.clear();
  }
  return *this;
}

SignalPeer::SignalPeer(SignalPeer&& o) noexcept
    : name(std::move(o.name)), address(std::move(o.address)), port(std::exchange(o.port, uint16_t(0))) {
  o.name.clear();
  o.address.clear();
}

SignalPeer& SignalPeer::operator=(SignalPeer&& o) noexcept {
  if (this != &o) {
    name = std::move(o.name);
    address = std::move(o.address);
    port = std::exchange(o.port, uint16_t(0));
    o.name.clear();
    o.address.clear();
  }
  return *this;
}

std::string SignalPeer::endpoint() const {
  const std::string host = address.find(':') != std::string::npos ? "[" + address + "]" : address;
  return host + ":" + std::to_string(port);
}

SignalReceived::SignalReceived(SignalReceived&& o) noexcept
    : type(std::exchange(o.type, Hosted)),
      code(std::move(o.code)),
      peer(std::move(o.peer)),
      message(std::move(o.message)),
      turn(std::move(o.turn)) {
  o.code.clear();
  o.message.clear();
}

SignalReceived& SignalReceived::operator=(SignalReceived&& o) noexcept {
  if (this != &o) {
    type = std::exchange(o.type, Hosted);
    code = std::move(o.code);
    peer = std::move(o.peer);
    message = std::move(o.message);
    turn = std::move(o.turn);
    o.code.clear();
    o.message.clear();
  }
  return *this;
}

bool signalOpen(port::online::WebSocket& socket, std::string* err) {
  std::vector<std::string> headers;
  const std::string token = port::online::token();
  if (!token.empty()) headers.push_back("Authorization: Bearer " + token);
  std::string url = port::online::serverUrl();
  if (url.rfind("https", 0) == 0)
    url = "wss" + url.substr(5);
  else if (url.rfind("http", 0) == 0)
    url = "ws" + url.substr(4);
  url += "/signal";
  return socket.open(url, headers, err);
}

bool signalOpen(std::string* err) {
  s_lastPingMs = 0;
  return signalOpen(s_socket, err);
}

bool signalHost(port::online::WebSocket& socket, uint16_t port) {
  return socket.send("{\"type\":\"host\",\"port\":" + std::to_string(port) + "}");
}

namespace {
// Queued behind what waits and pushed as far as the connection takes it now.
bool queueFrame(std::string text) { return s_socket.queue(std::move(text)) && s_socket.flush(); }
std::string signalFrame(const std::string& data) {
  return "{\"type\":\"signal\",\"data\":" + port::online::jsonString(data) + "}";
}
}  // namespace

bool signalHost(uint16_t port) { return queueFrame("{\"type\":\"host\",\"port\":" + std::to_string(port) + "}"); }

bool signalJoin(const std::string& code, uint16_t port) {
  return queueFrame("{\"type\":\"join\",\"code\":" + port::online::jsonString(code) + ",\"port\":" +
                    std::to_string(port) + "}");
}

bool signalSend(const std::string& data) { return queueFrame(signalFrame(data)); }

bool signalSendBase64(const char* prefix, const void* bytes, size_t size) {
  // Base64 needs no escaping: the frame is written straight.
  std::string frame = "{\"type\":\"signal\",\"data\":\"";
  frame.reserve(frame.size() + std::strlen(prefix) + (size + 2) / 3 * 4 + 2);
  frame += prefix;
  port::online::base64Append(&frame, bytes, size);
  frame += "\"}";
  return queueFrame(std::move(frame));
}

bool signalFlush() { return s_socket.flush(); }
size_t signalBacklog() { return s_socket.queuedBytes() + s_socket.systemUnsent(); }
bool signalDelivered() { return s_socket.allDelivered(); }

bool signalParse(const std::string& text, SignalReceived* out) {
  port::online::Json j;
  if (!port::online::parseJson(text, &j)) return false;
  const std::string type = j["type"].str();
  SignalReceived r;
  if (type == "hosted") {
    r.type = SignalReceived::Hosted;
    r.code = j["code"].str();
    r.turn = readTurn(j["turn"]);
  } else if (type == "joined" || type == "peer") {
    r.type = type == "joined" ? SignalReceived::Joined : SignalReceived::Peer;
    r.code = j["code"].str();
    r.peer = readPeer(j["peer"]);
    r.turn = readTurn(j["turn"]);
  } else if (type == "signal") {
    r.type = SignalReceived::Signal;
    r.message = j["data"].str();
  } else if (type == "left") {
    r.type = SignalReceived::Left;
  } else if (type == "closed") {
    r.type = SignalReceived::Closed;
  } else if (type == "error") {
    r.type = SignalReceived::Error;
    r.message = j["message"].str();
  } else {
    return false;
  }
  *out = std::move(r);
  return true;
}

bool signalPoll(port::online::WebSocket& socket, SignalReceived* out) {
  for (;;) {
    std::string text;
    bool closed = false;
    if (!socket.recv(&text, &closed)) {
      if (!closed || !socket.isOpen()) return false;
      socket.close();
      SignalReceived r;
      r.type = SignalReceived::Closed;
      r.message = "соединение с сервером закрыто";
      *out = std::move(r);
      return true;
    }
    SignalReceived r;
    if (!signalParse(text, &r)) continue;
    *out = std::move(r);
    return true;
  }
}

bool signalPoll(SignalReceived* out) { return signalPoll(s_socket, out); }

void signalPingFrame() {
  if (!s_socket.isOpen()) return;
  const int64_t now = s_socket.clock();
  if (s_lastPingMs != 0 && now - s_lastPingMs < 2000) return;
  if (s_socket.ping()) s_lastPingMs = now;
}

int signalPing() { return s_socket.isOpen() ? s_socket.rttMs : -1; }

void signalClose(port::online::WebSocket& socket) {
  if (socket.isOpen()) socket.send("{\"type\":\"leave\"}");
  socket.close();
}

void signalClose() {
  // The leave goes without waiting: what still waits for a slow uplink is dropped with it.
  s_socket.dropWaiting();
  if (s_socket.isOpen()) s_socket.queue("{\"type\":\"leave\"}");
  s_socket.close();
  s_lastPingMs = 0;
}

port::online::WebSocket& signalSocket() { return s_socket; }

}  // namespace port::net

#pragma once
// A WebSocket client for tests of the service (Boost.Beast; ws:// to 127.0.0.1, or wss:// to
// localhost checked against a CA file): each call runs until it is done or its time limit passes,
// so a missing answer fails instead of hanging.
//
//   testsupport::WebSocketClient ws;                  // or ws(svc.caFile()) for a TLS service
//   ws.connect(svc.port(), "/signal", token);      // token may be empty
//   ws.send(R"({"type":"host","port":0})");
//   auto msg = ws.receive();                        // std::nullopt on time-out or close
//   ws.closeCode()                                  // the close frame's code once closed
#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace testsupport {

class WebSocketClient {
 public:
  WebSocketClient() : WebSocketClient(std::string()) {}
  explicit WebSocketClient(std::string const& caFile);  // empty: plain ws://
  ~WebSocketClient();
  WebSocketClient(WebSocketClient const&) = delete;
  WebSocketClient& operator=(WebSocketClient const&) = delete;

  bool connect(int port, std::string const& path, std::string const& token = "", std::string* error = nullptr);
  bool send(std::string const& text);
  std::optional<std::string> receive(std::chrono::milliseconds limit = std::chrono::seconds(20));
  bool ping(std::chrono::milliseconds limit = std::chrono::seconds(20));  // true when the pong came
  void close();
  bool closed() const;
  int closeCode() const;  // 0 when no close frame came

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace testsupport

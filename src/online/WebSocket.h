#pragma once
// One WebSocket connection over the run-time-loaded libcurl, for the multiplayer signalling.
// Every call is non-blocking or bounded: recv never waits, send gives up after about a second in
// which the connection took nothing, open after openLimitMs (connection and upgrade together).
// One object is used by one thread at a time; only abandonOpen may be set from another.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

struct curl_slist;

namespace port::online {

class WebSocket {
 public:
  // Largest message recv joins; a longer one reports the connection closed.
  static constexpr std::size_t kMaxMessage = std::size_t(1) << 20;
  // How long open may take, connection and upgrade together.
  static constexpr long kOpenLimitMs = 15000;
  // How long send waits for a connection that takes no byte before it gives the connection up.
  static constexpr int kStallLimitMs = 1000;

  WebSocket() = default;
  WebSocket(const WebSocket&) = delete;
  WebSocket& operator=(const WebSocket&) = delete;
  ~WebSocket();

  // Connects to a ws:// or wss:// URL (ws only to this machine) with the given whole header lines.
  bool open(const std::string& url, const std::vector<std::string>& headerLines, std::string* error = nullptr);
  void close();
  // Sends a PING unless one sent less than 5 s ago is still unanswered.
  bool ping();
  // Sends one text frame whole. A frame the connection would not take whole leaves the
  // connection broken: later sends fail and recv reports it closed.
  bool send(const std::string& text);
  // One complete message into out, or false: nothing complete yet, or (with *closed set) the
  // connection is closed or broken.
  bool recv(std::string* out, bool* closed);

  bool isOpen() const { return handle != nullptr; }
  // A frame went out in part only; nothing more can be sent on this connection.
  bool isBroken() const { return broken; }

  // Milliseconds of the monotonic clock; tests put their own clock here.
  static int64_t monotonicMs();
  int64_t (*clock)() = &WebSocket::monotonicMs;

  // One whole frame of the given kind.
  bool sendFrame(const char* data, size_t size, unsigned flags);

  void* handle = nullptr;  // the library's transfer handle
  curl_slist* headers = nullptr;
  std::string pending;     // the message being received
  int64_t pingSentMs = 0;  // of the outstanding PING; 0 when none
  int32_t rttMs = -1;      // last PING to PONG; -1 while unknown
  bool broken = false;     // a frame was cut: the connection is given up
  long openLimitMs = kOpenLimitMs;
  int stallLimitMs = kStallLimitMs;
  // Set from any thread to end an open at work (it then fails with "подключение прервано").
  std::atomic<bool> abandonOpen{false};
};

}  // namespace port::online

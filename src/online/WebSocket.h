#pragma once
// One WebSocket connection over the run-time-loaded libcurl, for the multiplayer signalling.
// Every call is non-blocking or bounded: recv, queue and flush never wait, send gives up after
// stallLimitMs in which the link moved nothing, open after openLimitMs (connection and upgrade
// together). One object is used by one thread at a time; only abandonOpen may be set from
// another.
#include <atomic>
#include <cstdint>
#include <deque>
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
  // How long frames may wait on a link that moves nothing before the connection is given up: the
  // library took no byte and the system sent none of what it holds.
  static constexpr int kStallLimitMs = 1000;
  // The system's send buffer asked for the socket: what waits there is out of the sender's reach
  // (a slow link would hold seconds of it), so it is kept small.
  static constexpr int kSendBufferBytes = 64 * 1024;
  // Bytes of frames that may wait in the queue.
  static constexpr std::size_t kQueueLimit = std::size_t(16) << 20;
  // How long and how much a close reads of what the other end still sends before closing.
  static constexpr int kCloseDrainMs = 1000;
  static constexpr std::size_t kCloseDrainBytes = std::size_t(4) << 20;
  static constexpr int kCloseDrainPollMs = 10;

  WebSocket() = default;
  WebSocket(const WebSocket&) = delete;
  WebSocket& operator=(const WebSocket&) = delete;
  ~WebSocket();

  // Connects to a ws:// or wss:// URL (ws only to this machine) with the given whole header lines.
  bool open(const std::string& url, const std::vector<std::string>& headerLines, std::string* error = nullptr);
  // Sends what is queued as far as the connection takes it at once, then the close frame unless a
  // frame is left unfinished, ends this side's sending and reads what the other end still sends
  // until it closes too (at most closeDrainMs, closeDrainBytes), and frees the connection.
  void close();
  // Sends a PING unless one sent less than 5 s ago is still unanswered; it goes ahead of the
  // queued frames, behind one begun.
  bool ping();
  // Sends one text frame whole, after what is queued, waiting while the connection takes bytes.
  // A frame the connection would not take whole leaves the connection broken: later sends fail
  // and recv reports it closed.
  bool send(const std::string& text);
  // Puts one text frame behind the queued ones without waiting; false (nothing queued) when the
  // connection is closed or broken or the frame would take the queue past queueLimit.
  bool queue(std::string text);
  // Whether frames of that many bytes in all fit the queue now.
  bool queueRoom(std::size_t bytes) const { return queuedBytes_ + bytes <= queueLimit; }
  // Sends what the connection takes now, whole frames in order, without waiting. False once the
  // connection is broken: a send error, or a link that moved nothing for stallLimitMs (of clock)
  // while bytes waited, in the queue or in the system. The system sending what it holds counts
  // as moving.
  bool flush();
  std::size_t queuedBytes() const { return queuedBytes_; }
  // Bytes handed to the system that the other end has not acknowledged yet (0 when unknown).
  std::size_t systemUnsent() const;
  // Bytes of this connection the other end has acknowledged so far (0 when unknown).
  std::uint64_t systemAcked() const;
  // Nothing queued and every byte handed to the system acknowledged by the other end: closing now
  // loses nothing, even should the close reset the connection.
  bool allDelivered() const;
  // Drops the queued frames not started; one begun stays, to be finished.
  void dropWaiting();
  // One complete message into out, or false: nothing complete yet, or (with *closed set) the
  // connection is closed or broken.
  bool recv(std::string* out, bool* closed);

  bool isOpen() const { return handle != nullptr; }
  // A frame went out in part only; nothing more can be sent on this connection.
  bool isBroken() const { return broken; }

  // Milliseconds of the monotonic clock; tests put their own clock here.
  static int64_t monotonicMs();
  int64_t (*clock)() = &WebSocket::monotonicMs;

  // One whole frame of the given kind, after the queue, waiting as send does.
  bool sendFrame(const char* data, size_t size, unsigned flags);

  void* handle = nullptr;  // the library's transfer handle
  curl_slist* headers = nullptr;
  std::string pending;     // the message being received
  int64_t pingSentMs = 0;  // of the outstanding PING; 0 when none
  int32_t rttMs = -1;      // last PING to PONG; -1 while unknown
  bool broken = false;     // a frame was cut: the connection is given up
  long openLimitMs = kOpenLimitMs;
  int stallLimitMs = kStallLimitMs;
  int sendBufferBytes = kSendBufferBytes;  // 0 leaves the system's own
  // Set from any thread to end an open at work (it then fails with "подключение прервано").
  std::atomic<bool> abandonOpen{false};
  std::size_t queueLimit = kQueueLimit;
  int closeDrainMs = kCloseDrainMs;
  std::size_t closeDrainBytes = kCloseDrainBytes;

 private:
  struct Frame {
    std::string data;
    unsigned flags = 0;
  };
  // Moves bytes of the front frames while the library takes them; false when it broke.
  bool push();
  void breakConnection(const char* why);
  void closeGracefully();
  void dropQueue();
  // A queue starts waiting: the stall is timed from now.
  void startWaiting();

  std::deque<Frame> queue_;  // the front frame may be partly sent
  std::size_t queuedBytes_ = 0;
  std::size_t frontSent_ = 0;  // bytes of the front frame already taken
  bool frontStarted_ = false;  // the front frame was handed to the library
  int64_t lastProgress_ = 0;   // clock ms of the last byte moved, or of the queue's start
  std::size_t lastUnsent_ = 0;   // systemUnsent at the last look
  std::uint64_t lastAcked_ = 0;  // systemAcked at the last look
};

}  // namespace port::online

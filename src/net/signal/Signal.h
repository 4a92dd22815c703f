#pragma once
// The signalling client: rooms and relayed messages through the online service's WebSocket
// endpoint "/signal". One connection per process serves the session; the start-up check opens a
// connection of its own through the forms that take a socket.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace port::online {
class WebSocket;
}

namespace port::net {

struct SignalTurn {
  std::vector<std::string> urls;
  std::string username, credential;

  SignalTurn() = default;
  SignalTurn(const SignalTurn&) = default;
  SignalTurn& operator=(const SignalTurn&) = default;
  SignalTurn(SignalTurn&& o) noexcept;
  SignalTurn& operator=(SignalTurn&& o) noexcept;
};

struct SignalPeer {
  std::string name;
  std::string address;  // as the service saw it
  uint16_t port = 0;

  SignalPeer() = default;
  SignalPeer(const SignalPeer&) = default;
  SignalPeer& operator=(const SignalPeer&) = default;
  SignalPeer(SignalPeer&& o) noexcept;
  SignalPeer& operator=(SignalPeer&& o) noexcept;
  // address:port, an IPv6 address in brackets.
  std::string endpoint() const;
};

struct SignalReceived {
  enum Type : int32_t { Hosted = 0, Joined = 1, Peer = 2, Signal = 3, Left = 4, Closed = 5, Error = 6 };
  Type type = Hosted;
  std::string code;     // hosted, joined, peer
  SignalPeer peer;      // joined, peer
  std::string message;  // error: the service's text; signal: the data; closed: empty or the drop text
  SignalTurn turn;      // hosted, joined, peer

  SignalReceived() = default;
  SignalReceived(const SignalReceived&) = default;
  SignalReceived& operator=(const SignalReceived&) = default;
  SignalReceived(SignalReceived&& o) noexcept;
  SignalReceived& operator=(SignalReceived&& o) noexcept;
};

// Opens the connection with the account's token (blocking up to the open's time limit).
bool signalOpen(std::string* err);
bool signalOpen(port::online::WebSocket& socket, std::string* err);
bool signalHost(uint16_t port);
bool signalHost(port::online::WebSocket& socket, uint16_t port);
// The session's sends queue behind what waits and never wait themselves; false when the
// connection is closed or broken or its queue has no room.
bool signalJoin(const std::string& code, uint16_t port);
bool signalSend(const std::string& data);
// A signal whose data is prefix (plain ASCII without quotes or backslashes) and the bytes in base64.
bool signalSendBase64(const char* prefix, const void* bytes, size_t size);
// Sends what the connection takes now; false once it is broken. Called once per session frame.
bool signalFlush();
// Bytes still waiting to go out, the system's share included.
size_t signalBacklog();
// Whether everything sent has reached the service.
bool signalDelivered();
// The next message from the service, or the connection's loss (type Closed, once).
bool signalPoll(SignalReceived* out);
bool signalPoll(port::online::WebSocket& socket, SignalReceived* out);
// One message of the service into a record; false for those dropped (not JSON, no known type).
bool signalParse(const std::string& text, SignalReceived* out);
// Pings when the last ping went out 2 s or more ago; called once per session frame.
void signalPingFrame();
// Last measured round trip in ms; -1 without a connection or a measurement.
int signalPing();
// Leaves the room when connected, then closes.
void signalClose();
void signalClose(port::online::WebSocket& socket);

// The one connection, for tests (its clock drives the ping rule too).
port::online::WebSocket& signalSocket();

}  // namespace port::net

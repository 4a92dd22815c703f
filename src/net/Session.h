#pragma once
// The multiplayer session: two players meet in a room of the signalling service, tell each other
// their protocol version and peer-to-peer identity through it, and are then connected either by a
// peer-to-peer connection of the transport or by the relay through the signalling socket. The layer
// above sees one connection either way. Everything runs on one thread (the game thread, or a
// self-test's console thread) through sessionFrame; only opening the signalling socket runs apart.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "net/Transport.h"

namespace port::net {

// The protocol version both sides must speak. Raised whenever what a peer must send changes:
// 5 sends look files only when the receiver asks for them.
constexpr int kProtocolVersion = 5;

enum class SessionError : int32_t {
  none = 0,
  noLibrary = 1,
  noP2P = 2,
  networkStart = 3,
  signalUnreachable = 4,
  signalLost = 5,
  noRoom = 6,
  roomFull = 7,
  hostClosed = 8,
  noPath = 9,
  connectFailed = 10,
  peerLeft = 11,
  versionMismatch = 12,
};

struct SessionInfo {
  int state = 0;  // 0 idle, 1 opening, 2 in a room waiting, 3 searching a path, 4 connected, 5 failed
  bool host = false;
  std::string code;      // the room code (host side, once known)
  std::string peerName;  // the other player's name as the service gave it
  SessionError error = SessionError::none;
  int ping = -1;        // ms to the other player in state 4, else -1
  int signalPing = -1;  // ms to the signalling service; -1 in states 0 and 5 or without a socket
};

// Ends any session, then hosts a room; false only when the peer-to-peer listen socket fails.
bool sessionHost();
// Ends any session, then joins the room with that code.
bool sessionJoin(const std::string& code);
// Ends the session at once. Relayed messages still waiting go out over the next frames before the
// room is left, unless a new session starts first.
void sessionClose();
// Adopts a direct connection the caller made (play by address): 0 waits for an incoming one.
void sessionUseConnection(uint32_t connection, bool host);
// Advances the session; never blocks. Called once per frame.
void sessionFrame();
SessionInfo sessionInfo();
// The other player's handle in state 4, else 0.
uint32_t sessionPeer();
// The oldest connection event or game message (first byte below 32, or empty).
bool sessionPoll(Received* out);
// The oldest lobby-stream message (first byte 32 or more).
bool sessionTakeLobby(std::vector<uint8_t>* out);
bool sessionSend(const void* data, size_t size, bool reliable);
// One message through the room's relay (the transport's relay handle); always reliable, in order.
// It is queued whole and goes out over the next frames; false, with one log line, when the
// queue has no room for it.
bool relaySend(const void* data, size_t size);
// The connected peer's stream lost a reliable message it cannot see missing: the connection is
// ended as lost (a closed event for it, state 5) with that reason, logged. Nothing otherwise.
void sessionBroken(const std::string& why);
// Bytes the relay still has to send, what the system holds included; 0 without the relay.
size_t relayBacklog();
int relayPing();
const char* sessionErrorName(SessionError error);

namespace detail {
// Milliseconds of the clock the session measures time-outs and relay pings with; tests set their
// own. Null restores the steady clock.
void setSessionClock(int64_t (*clock)());
int64_t sessionNow();
// Handles one signal's data as if the other player had sent it through the room.
void sessionSignal(const std::string& data);
// True while a signalling open is still at work (a closed session's too).
bool sessionOpening();
// Ends the session, gives up an open still at work, waits for its thread and closes the
// signalling socket: what is left when the process stops the network (the library's clean-up must not meet a live socket).
void settleSignalling();
// Limits the session keeps to outside data.
constexpr size_t kEarlyLimit = 256;
// Room for both look files and a level's parts, which come right after the connection.
constexpr size_t kEarlyBytesLimit = size_t(24) << 20;
constexpr size_t kLobbyLimit = 64;
// Messages one frame takes at most from the signalling service, and as many from the transport,
// and the signal bytes after which it takes no more: the rest waits for the next frames.
constexpr size_t kFrameMessages = 256;
constexpr size_t kFrameBytes = 256 * 1024;
constexpr size_t kRelayChunk = 3000;
// Relayed bytes that may wait to go out; a message that would pass it is refused.
constexpr size_t kRelayQueueLimit = size_t(16) << 20;
// What a waiting message takes beside its bytes (its entry and its block), counted against that.
constexpr size_t kRelayMessageCost = 64;
// Chunks handed to the signalling socket ahead of what it took, and the most one frame encodes.
constexpr size_t kRelayAheadBytes = 64 * 1024;
constexpr size_t kRelayFrameBytes = 256 * 1024;
void setRelayQueueLimit(size_t bytes);
constexpr size_t kRelayMessageLimit = size_t(1) << 20;
constexpr int64_t kPathTimeoutMs = 25000;
// How long the signalling socket may move nothing while bytes wait before the session counts it lost.
constexpr int64_t kLinkStallMs = kPathTimeoutMs;
}  // namespace detail

}  // namespace port::net

#pragma once
// Multiplayer's network transport: GameNetworkingSockets, loaded at run time from lib/ beside the
// program (or the file OSTREL_GNS names), behind a few free functions. Every happening on a
// connection becomes one Received event, taken with poll. The network log net.log lives here too.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace port::net {

enum class Event : int32_t { connected = 0, closed = 1, message = 2 };

// Stands for the room's relay through the signalling server, never a library connection.
constexpr uint32_t kRelayConnection = 0xFFFFFFFFu;

struct Received {
  Event kind = Event::connected;
  uint32_t connection = 0;
  std::vector<uint8_t> bytes;  // the payload of a message
  std::string text;            // connected: the connection's description; closed: the end reason
};

// Loads the library on first use; a failed load is not retried in this process. why gets the text.
bool available(std::string* why = nullptr);
bool libraryFound();
bool p2pAvailable();

bool host(uint16_t port, std::string* err = nullptr);
uint32_t connect(const std::string& address, std::string* err = nullptr);  // 0 on failure

// "str:" and the local identity; empty without peer-to-peer support.
std::string identity();
bool listenP2P(std::string* err = nullptr);
uint32_t connectP2P(const std::string& peerIdentity, std::string* err = nullptr);
// One signalling blob from the peer, for the library.
void receivedSignal(const std::string& blob);
// The oldest blob the library wants carried to the peer.
bool takeSignal(std::string* out);

bool send(uint32_t connection, const void* data, size_t size, bool reliable);
bool poll(Received* out);
int ping(uint32_t connection);  // ms, -1 unknown
// Bytes sent on the connection that have not gone out yet (0 when unknown).
size_t sendBacklog(uint32_t connection);
void disconnect(uint32_t connection);
void shutdown();

// The TURN relays to use (from the signalling server); ignored when OSTREL_TURN set them.
void setTurn(const std::vector<std::string>& urls, const std::string& username, const std::string& credential);

// One line to standard error ("ostrel: сеть: " in front) and to net.log, made printable: a peer's
// text in it stays on that line.
void log(const char* format, ...) __attribute__((format(printf, 1, 2)));
// One line to net.log only.
void logFile(const std::string& text);
// Text made fit for one line of a log or a terminal: a peer's text can neither start a line of
// its own nor carry control bytes or escape sequences.
std::string printableLine(const std::string& text);

// The pieces of the transport that need no library, open for checking.
namespace detail {
struct TurnLists {
  std::string servers, users, passwords;
};
// The TURN lists for the library: "turn:" and anything from "?" dropped, empty URLs skipped, one
// user and password entry per kept server.
TurnLists turnLists(const std::vector<std::string>& urls, const std::string& username, const std::string& credential);
// OSTREL_TURN's "URL,username,credential"; false with fewer than two commas.
bool parseTurnVariable(const std::string& text, std::string* url, std::string* username, std::string* credential);
// A peer identity "str:" + fewer than 32 bytes; false otherwise.
bool parsePeerIdentity(const std::string& text, std::string* generic);
// OSTREL_NET_LOG as a decimal number; 0 when it is not one.
long logLevelVariable(const char* text);
// The send rates every connection is given, in bytes a second.
constexpr int32_t kSendRateMin = 512 * 1024;
constexpr int32_t kSendRateMax = 16 * 1024 * 1024;
// What net.log holds at most; past it the file becomes net.log.1 and net.log starts again. One run
// echoes as much to standard error, then one line says so and the rest goes to the file only.
constexpr size_t kLogLimit = size_t(8) << 20;
// Sets the limit and counts standard error's share from nothing again, for tests.
void setLogLimit(size_t bytes);
}  // namespace detail

}  // namespace port::net

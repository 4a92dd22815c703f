// A small stand-in for the network library, for tests only: the flat functions the transport binds,
// carried over TCP on the loopback interface. One process may host and connect; two processes may
// talk to each other. Peer-to-peer connections are negotiated through opaque signalling blobs and
// then made over loopback as well; the answer to an offer is handed over from a thread of the
// library's own, as the real library's service thread may.
//
// Frames on the wire: one type byte, a 32-bit little-endian length, the payload.
//   'H' hello (connector's identity), 'A' accepted, 'D' message (flags byte, bytes), 'C' closed
//   (32-bit reason, text).
//
// Built in variants (compile definitions): LOOPGNS_NO_P2P_SIGNAL leaves out ReceivedP2PCustomSignal,
// LOOPGNS_NO_RUN_CALLBACKS leaves out RunCallbacks, LOOPGNS_NO_SOCKETS_ACCESSOR leaves out both
// sockets accessors, LOOPGNS_OLD_ACCESSORS offers only the older accessor names, LOOPGNS_INIT_FAILS
// refuses to start, LOOPGNS_RELEASE_1_4_1 is release 1.4.1 as built by default: no P2P functions, and
// a connection status answered as bool (only its lowest byte set; the bytes above hold whatever).
//
// Sending is paced at each connection's send rate, as the library paces it: the largest of the
// rate options it was given (SendRateMax, SendRateMin), else the library's default of 256 KiB/s.
// LoopGns_SetPacing(0), which only benchmarks call, sends as fast as the loopback takes it.
//
// When LOOPGNS_RECORD names a file, every call is appended to it as one line, with the handles it
// was given, so tests can see what reached the library.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/GnsAbi.h"

using namespace port::net::gns;

#define LOOPGNS_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kDefaultSendRate = 256 * 1024;

struct Listener {
  int fd = -1;  // -1 for a peer-to-peer listen socket
  int virtualPort = 0;
  StatusCallback callback = nullptr;
  int32_t sendRate = kDefaultSendRate;
};

struct Conn {
  int fd = -1;
  int offerFd = -1;  // peer-to-peer offerer: where the answering side connects
  int offerPort = 0;
  int state = kStateNone;
  ListenSocket via = 0;  // the listen socket it came through; 0 when made here
  StatusCallback callback = nullptr;
  PollGroup group = 0;
  ConnectionSignaling* signaling = nullptr;
  std::string remote;  // the peer's identity text
  std::string description;
  std::string endDebug;
  int endReason = 0;
  std::string rx, tx;
  Clock::time_point started = Clock::now();
  int ping = 0;
  std::deque<Message*> inbox;  // until it joins a poll group
  std::string failure;         // a failure found at once, reported at the next pump
  int32_t sendRate = kDefaultSendRate;  // bytes a second
  double allowance = 0;                 // bytes it may send now
  Clock::time_point paced = Clock::now();
};

std::recursive_mutex g_mu;
bool g_started = false;
std::string g_self;  // "str:..." of the local identity
uint32_t g_nextHandle = 0x100;
std::map<uint32_t, Listener> g_listeners;
std::map<uint32_t, Conn> g_conns;
std::map<uint32_t, std::deque<Message*>> g_groups;
std::vector<std::pair<StatusCallback, StatusChanged>> g_pending;
// The debug output has a lock of its own: the service thread writes lines too.
std::mutex g_debugMu;
DebugOutput g_debug = nullptr;
int g_debugLevel = 0;
// The library's service thread hands some signalling blobs over from itself, as the real one may;
// one short thread each, joined before the signalling object can be released.
std::vector<std::thread> g_serviceThreads;
[[maybe_unused]] char g_socketsObject, g_utilsObject;

void record(const char* format, ...) __attribute__((format(printf, 1, 2)));
void record(const char* format, ...) {
  const char* path = std::getenv("LOOPGNS_RECORD");
  if (!path || !*path) return;
  char line[1200];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(line, sizeof line - 1, format, args);
  va_end(args);
  if (n < 0) return;
  if (n > static_cast<int>(sizeof line) - 2) n = sizeof line - 2;
  line[n++] = '\n';
  const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  (void)!::write(fd, line, static_cast<size_t>(n));
  ::close(fd);
}

void debugLine(int level, const std::string& text) {
  std::lock_guard<std::mutex> lock(g_debugMu);
  if (g_debug && level <= g_debugLevel) g_debug(level, ("loopgns: " + text).c_str());
}

void joinServiceThreads() {
  for (std::thread& t : g_serviceThreads) t.join();
  g_serviceThreads.clear();
}

std::string identityText(const Identity* id) {
  if (!id || id->type != kIdentityGenericString) return "invalid";
  return "str:" + std::string(id->genericString, strnlen(id->genericString, sizeof id->genericString));
}

Identity identityFrom(const std::string& text) {
  Identity id{};
  if (text.rfind("str:", 0) == 0 && text.size() - 4 < sizeof id.genericString) {
    id.type = kIdentityGenericString;
    id.size = static_cast<int32_t>(text.size() - 4 + 1);
    std::memcpy(id.genericString, text.c_str() + 4, text.size() - 4);
  }
  return id;
}

StatusCallback statusCallback(int count, const ConfigValue* options) {
  for (int i = 0; options && i < count; ++i)
    if (options[i].value == kConfigCallbackConnectionStatusChanged && options[i].dataType == kDataPtr)
      return reinterpret_cast<StatusCallback>(options[i].val.ptr);
  return nullptr;
}

// The send rate the options give: the larger of the two rate options, else the default.
int32_t sendRateOf(int count, const ConfigValue* options) {
  int32_t rate = 0;
  for (int i = 0; options && i < count; ++i)
    if ((options[i].value == kConfigSendRateMax || options[i].value == kConfigSendRateMin) &&
        options[i].dataType == kDataInt32 && options[i].val.int32 > rate)
      rate = options[i].val.int32;
  return rate > 0 ? rate : kDefaultSendRate;
}

ConnectionInfo infoOf(const Conn& c) {
  ConnectionInfo info{};
  info.identityRemote = identityFrom(c.remote);
  info.listenSocket = c.via;
  info.state = c.state;
  info.endReason = c.endReason;
  std::snprintf(info.endDebug, sizeof info.endDebug, "%s", c.endDebug.c_str());
  std::snprintf(info.connectionDescription, sizeof info.connectionDescription, "%s", c.description.c_str());
  return info;
}

void setState(uint32_t handle, Conn& c, int state) {
  const int old = c.state;
  c.state = state;
  if (!c.callback) return;
  StatusChanged change{};
  change.connection = handle;
  change.info = infoOf(c);
  change.oldState = old;
  g_pending.emplace_back(c.callback, change);
}

void frame(std::string& out, char type, const void* data, size_t size) {
  const uint32_t n = static_cast<uint32_t>(size);
  out.push_back(type);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
  out.append(static_cast<const char*>(data), size);
}

void nonBlocking(int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// A TCP listener on 127.0.0.1 at port (0: any free one); its port in *bound.
int listenLoopback(uint16_t port, int* bound) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(fd);
    return -1;
  }
  nonBlocking(fd);
  if (bound) *bound = ntohs(a.sin_port);
  return fd;
}

int connectLoopback(uint32_t ipv4, uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  nonBlocking(fd);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(ipv4);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void lost(uint32_t handle, Conn& c, const char* why) {
  if (c.fd >= 0) ::close(c.fd);
  c.fd = -1;
  if (c.state == kStateConnecting || c.state == kStateConnected) {
    c.endReason = 5001;
    c.endDebug = why;
    setState(handle, c, kStateProblemDetectedLocally);
  }
}

bool g_pacing = true;

// Sends what is queued, no faster than the connection's rate unless it is closing.
void flush(uint32_t handle, Conn& c, bool paced = true) {
  paced = paced && g_pacing;
  const auto now = Clock::now();
  const double rate = c.sendRate;
  c.allowance = std::min(rate / 10 + 65536,
                         c.allowance + rate * std::chrono::duration<double>(now - c.paced).count());
  c.paced = now;
  while (c.fd >= 0 && !c.tx.empty()) {
    size_t want = c.tx.size();
    if (paced) {
      if (c.allowance < 1) return;
      want = std::min(want, static_cast<size_t>(c.allowance));
    }
    const ssize_t n = ::send(c.fd, c.tx.data(), want, MSG_NOSIGNAL);
    if (n > 0) {
      if (paced) c.allowance -= static_cast<double>(n);
      c.tx.erase(0, static_cast<size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOTCONN)) {
      return;
    } else {
      lost(handle, c, errno == ECONNREFUSED ? "Connection refused" : "Loopback connection lost");
      return;
    }
  }
}

Message* newMessage(uint32_t handle, const char* data, size_t size) {
  auto* m = static_cast<Message*>(std::malloc(sizeof(Message) + size));
  m->data = reinterpret_cast<char*>(m + 1);
  m->size = static_cast<int32_t>(size);
  m->connection = handle;
  std::memcpy(m->data, data, size);
  return m;
}

void deliver(Conn& c, Message* m) {
  if (c.group != 0 && g_groups.count(c.group))
    g_groups[c.group].push_back(m);
  else
    c.inbox.push_back(m);
}

void onFrame(uint32_t handle, Conn& c, char type, const char* p, size_t n) {
  switch (type) {
    case 'H':
      c.remote.assign(p, n);
      c.description = "loopback #" + std::to_string(handle) + " from " + c.remote;
      setState(handle, c, kStateConnecting);
      break;
    case 'A':
      if (c.state == kStateConnecting) {
        c.remote.assign(p, n);
        c.ping = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - c.started).count());
        setState(handle, c, kStateConnected);
      }
      break;
    case 'D':
      if (n >= 1) deliver(c, newMessage(handle, p + 1, n - 1));
      break;
    case 'C':
      if (n >= 4 && (c.state == kStateConnected || c.state == kStateConnecting)) {
        int32_t reason = 0;
        std::memcpy(&reason, p, 4);
        c.endReason = reason;
        c.endDebug.assign(p + 4, n - 4);
        ::close(c.fd);
        c.fd = -1;
        setState(handle, c, kStateClosedByPeer);
      }
      break;
    default:
      break;
  }
}

void parseFrames(uint32_t handle, Conn& c);

void pumpConnection(uint32_t handle, Conn& c) {
  if (c.offerFd >= 0) {
    const int fd = ::accept4(c.offerFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
      nonBlocking(fd);
      ::close(c.offerFd);
      c.offerFd = -1;
      c.fd = fd;
    }
  }
  if (!c.failure.empty()) {
    lost(handle, c, c.failure.c_str());
    c.failure.clear();
    return;
  }
  if (c.fd >= 0 && c.state == kStateConnecting && c.via == 0) {
    int error = 0;
    socklen_t len = sizeof error;
    if (::getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error != 0) {
      lost(handle, c, error == ECONNREFUSED ? "Connection refused" : "Socket error");
      return;
    }
  }
  flush(handle, c);
  char buffer[65536];
  const char* ended = nullptr;  // the connection's end, once its frames are read
  while (c.fd >= 0) {
    const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      c.rx.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    ended = n == 0 ? "Loopback connection lost" : (errno == ECONNREFUSED ? "Connection refused" : "Socket error");
    break;
  }
  parseFrames(handle, c);
  if (ended) lost(handle, c, ended);
}

void parseFrames(uint32_t handle, Conn& c) {
  size_t at = 0;
  while (c.rx.size() - at >= 5) {
    uint32_t len = 0;
    for (int i = 0; i < 4; ++i) len |= static_cast<uint32_t>(static_cast<uint8_t>(c.rx[at + 1 + i])) << (8 * i);
    if (c.rx.size() - at - 5 < len) break;
    const int before = c.state;
    onFrame(handle, c, c.rx[at], c.rx.data() + at + 5, len);
    at += 5 + len;
    if (before != c.state && c.state == kStateClosedByPeer) break;
  }
  c.rx.erase(0, at);
}

void pump() {
  for (auto& [handle, l] : g_listeners) {
    if (l.fd < 0) continue;
    for (;;) {
      const int fd = ::accept4(l.fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) break;
      nonBlocking(fd);
      const uint32_t h = g_nextHandle++;
      Conn& c = g_conns[h];
      c.fd = fd;
      c.via = handle;
      c.callback = l.callback;
      c.sendRate = l.sendRate;
    }
  }
  for (auto& [handle, c] : g_conns) pumpConnection(handle, c);
}

void freeConnection(uint32_t handle, Conn& c) {
  joinServiceThreads();
  if (c.fd >= 0) ::close(c.fd);
  if (c.offerFd >= 0) ::close(c.offerFd);
  for (Message* m : c.inbox) std::free(m);
  if (c.signaling) c.signaling->Release();
  g_conns.erase(handle);
}

// Sends whatever is queued, waiting for the socket up to a second.
void lingerFlush(uint32_t handle, Conn& c) {
  const auto until = Clock::now() + std::chrono::seconds(1);
  while (c.fd >= 0 && !c.tx.empty() && Clock::now() < until) {
    pollfd p{c.fd, POLLOUT, 0};
    ::poll(&p, 1, 50);
    flush(handle, c, false);
  }
}

std::deque<Message*>* groupOf(PollGroup group) {
  auto it = g_groups.find(group);
  return it == g_groups.end() ? nullptr : &it->second;
}

bool parseIPv4(const std::string& text, IPAddr* out) {
  in_addr a{};
  if (inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
  std::memset(out->ipv6, 0, 10);
  out->ipv6[10] = out->ipv6[11] = 0xFF;
  std::memcpy(out->ipv6 + 12, &a, 4);
  return true;
}

bool parsePort(const std::string& text, uint16_t* port) {
  if (text.empty() || text.size() > 5) return false;
  unsigned long v = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return false;
    v = v * 10 + static_cast<unsigned>(ch - '0');
  }
  if (v > 65535) return false;
  *port = static_cast<uint16_t>(v);
  return true;
}

// 127.x.x.x as the address record holds it (an IPv4-mapped IPv6 address); 0 for anything else.
uint32_t loopbackIPv4(const IPAddr& a) {
  static const uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (std::memcmp(a.ipv6, mapped, 12) != 0 || a.ipv6[12] != 127) return 0;
  return (uint32_t{a.ipv6[12]} << 24) | (uint32_t{a.ipv6[13]} << 16) | (uint32_t{a.ipv6[14]} << 8) | a.ipv6[15];
}

[[maybe_unused]] std::vector<std::string> words(const std::string& s) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < s.size()) {
    const size_t space = s.find(' ', at);
    out.push_back(s.substr(at, space == std::string::npos ? std::string::npos : space - at));
    if (space == std::string::npos) break;
    at = space + 1;
  }
  return out;
}

}  // namespace

LOOPGNS_EXPORT void LoopGns_SetPacing(int on) {
  std::lock_guard<std::recursive_mutex> lock(g_mu);
  g_pacing = on != 0;
}

LOOPGNS_EXPORT bool GameNetworkingSockets_Init(const Identity* identity, char (&error)[1024]) {
  std::lock_guard<std::recursive_mutex> lock(g_mu);
  record("Init identity=%s", identityText(identity).c_str());
#ifdef LOOPGNS_INIT_FAILS
  std::snprintf(error, sizeof error, "loopback test library refuses to start");
  return false;
#else
  (void)error;
  g_self = identityText(identity);
  g_started = true;
  return true;
#endif
}

LOOPGNS_EXPORT void GameNetworkingSockets_Kill() {
  std::lock_guard<std::recursive_mutex> lock(g_mu);
  record("Kill");
  while (!g_conns.empty()) freeConnection(g_conns.begin()->first, g_conns.begin()->second);
  for (auto& [h, l] : g_listeners)
    if (l.fd >= 0) ::close(l.fd);
  g_listeners.clear();
  for (auto& [h, q] : g_groups)
    for (Message* m : q) std::free(m);
  g_groups.clear();
  g_pending.clear();
  joinServiceThreads();
  {
    std::lock_guard<std::mutex> debugLock(g_debugMu);
    g_debug = nullptr;
  }
  g_started = false;
}

#ifndef LOOPGNS_NO_SOCKETS_ACCESSOR
#ifdef LOOPGNS_OLD_ACCESSORS
LOOPGNS_EXPORT Sockets* SteamAPI_SteamNetworkingSockets_v009() {
  record("SocketsAccessor v009");
  return &g_socketsObject;
}
#else
LOOPGNS_EXPORT Sockets* SteamNetworkingSockets_LibV12() {
  record("SocketsAccessor LibV12");
  return &g_socketsObject;
}
#endif
#endif

#ifdef LOOPGNS_OLD_ACCESSORS
LOOPGNS_EXPORT Utils* SteamAPI_SteamNetworkingUtils_v003() {
  record("UtilsAccessor v003");
  return &g_utilsObject;
}
#else
LOOPGNS_EXPORT Utils* SteamNetworkingUtils_LibV4() {
  record("UtilsAccessor LibV4");
  return &g_utilsObject;
}
#endif

LOOPGNS_EXPORT ListenSocket SteamAPI_ISteamNetworkingSockets_CreateListenSocketIP(Sockets*, const IPAddr* address, int count,
                                                                                  const ConfigValue* options) {
  std::lock_guard<std::recursive_mutex> lock(g_mu);
  const StatusCallback callback = statusCallback(count, options);
  const int32_t rate = sendRateOf(count, options);
  record("CreateListenSocketIP port=%u status-callback=%s send-rate=%d", address ? address->port : 0,
         callback ? "yes" : "no", rate);
  if (!g_started || !address) return 0;
  Listener l;
  l.fd = listenLoopback(address->port, nullptr);
  if (l.fd < 0) return 0;
  l.callback = callback;
  l.sendRate = rate;
  const uint32_t h = g_nextHandle++;
  g_listeners[h] = l;
  debugLine(kDebugOutputMsg, "listening on 127.0.0.1:" + std::to_string(address->port));
  return h;
}

LOOPGNS_EXPORT Connection SteamAPI_ISteamNetworkingSockets_ConnectByIPAddress(Sockets*, const IPAddr* address, int count,
                                                                              const ConfigValue* options) {
  std::lock_guard<std::recursive_mutex> lock(g_mu);
  const StatusCallback callback = statusCallback(count, options);
  const int32_t rate = sendRateOf(count, options);
  record("ConnectByIPAddress port=%u status-callback=%s send-rate=%d", address ? address->port : 0,
         callback ? "yes" : "no", rate);
  if (!g_started || !address || address->port == 0) return 0;
  const uint32_t ipv4 = loopbackIPv4(*address);
  if (ipv4 == 0) return 0;  // loopback only
  const int fd = connectLoopback(ipv4, address->port);
  const uint32_t h = g_nextHandle++;
  Conn& c = g_conns[h];
  c.fd = fd;
  c.sendRate = rate;
  if (fd < 0) c.failure = "Connection refused";  // as a later failure, as the library reports it
  c.callback = callback;
  c.description = "loopback #" + std::to_string(h) + " to 127.0.0.1:" + std::to_string(address->port);
  frame(c.tx, 'H', g_self.data(), g_self.size());
  setState(h, c, kStateConnecting);
  debugLine(kDebugOutputMsg, "connecting " + c.description);
  return h;
}

LOOPGNS_EXPORT Result SteamAPI_ISteamNetworkingSockets_AcceptConnection(Sockets*, Connection connection) {
  std::lock_guard<std::recursive_mutex> lock(g_mu);
  record("AcceptConnection conn=%u", connection);
  auto it = g_conns.find(connection);
  if (it == g_conns.end()) return 8;  // invalid parameter
  Conn& c = it->second;
  if (c.via == 0 || c.state != kStateConnecting) return 11;  // invalid state
  frame(c.tx, 'A', g_self.data(), g_self.size());
  flush(connection, c);
  setState(connection, c, kStateConnected);
  return kResultOk;
}

LOOPGNS_EXPORT bool SteamAPI_ISteamNetworkingSockets_CloseConnection(Sockets*, Connection connection, int reason,
                                                                     const char* debug, bool linger) {
  std::lock_guard<std::recursive_mutex> lock(g_mu);
  record("CloseConnection conn=%u reason=%d debug=%s linger=%d", connection, reason, debug ? debug : "", linger ? 1 : 0);
  auto it = g_conns.find(connection);
  if (it == g_conns.end()) return false;
  Conn& c = it->second;
  if (c.fd >= 0 && (c.state == kStateConnected || c.state == kStateConnecting)) {
    std::string payload(4, '\0');
    const int32_t r = reason;
    std::memcpy(payload.data(), &r, 4);
    if (debug) payload += debug;
    frame(c.tx, 'C', payload.data(), payload.size());
    if (linger)
      lingerFlush(connection, c);
    else
      flush(connection, c);
  }
  freeConnection(connection, c);
  return true;
}

LOOPGNS_EXPORT bool SteamAPI_ISteamNetworkingSockets_CloseListenSocket(Sockets*, ListenSocket socket) {
  std::lock_guard<std::recursive_mutex> lock(g_mu);
  record("CloseListenSocket socket=%u", socket);
  auto it = g_listeners.find(socket);
  if (it == g_listeners.end()) return false;
  if (it->second.fd >= 0) ::close(it->second.fd);
  g_listeners.erase(it);
  // Connections that came through it end with it.
  std::vector<uint32_t> through;
  for (auto& [h, c] : g_conns)
    if (c.via == socket) through.push_back(h);
  for (uint32_t h : through) freeConnection(h, g_conns[h]);
  return true;
}

LOOPGNS_EXPORT Result SteamAPI_ISteamNetworkingSockets_SendMessageToConnection(Sockets*, Connection connection, const void* data,
                                                                               uint32_t size, int flags, int64_t* number) {
  std::lock_guard<std::recursive_mutex> lock(g_mu);
  record("SendMessageToConnection conn=%u size=%u flags=%d", connection, size, flags);
  auto it = g_conns.find(connection);
  if (it == g_conns.end()) return 8;  // invalid parameter
  Conn& c = it->second;
  if (c.state != kStateConnected && c.state != kStateConnecting) return 11;  // invalid state
  const bool reliable = (flags & kSendReliable) != 0;
  // Unreliable messages may be dropped when the socket falls behind.
  if (!reliable && c.tx.size() > (1u << 20)) return kResultOk;
  std::string payload;
  payload.reserve(size + 1);
  payload.push_back(static_cast<char>(flags));
  payload.append(static_cast<const char*>(data), size);
  frame(c.tx, 'D', payload.data(), payload.size());
  if (c.state == kStateConnected) flush(connection, c);
  if (number) *number = 0;
  return kResultOk;
}

LOOPGNS_EXPORT PollGroup SteamAPI_ISteamNetworkingSockets_CreatePollGroup(Sockets*) {
  std::lock_guard<std::recursive_mutex> lock(g_mu);
  record("CreatePollGroup");
  if (!g_started) return 0;
  const uint32_t h = g_nextHandle++;
  g_groups[h];
  return h;
}

LOOPGNS_EXPORT bool SteamAPI_ISteamNetworkingSockets_SetConnectionPollGroup(Sockets*, Connection connection, PollGroup group) {
  std::lock_guard<std::recursive_mutex> lock(g_mu);
  record("SetConnectionPollGroup conn=%u group=%u", connection, group);
  auto it = g_conns.find(connection);
  std::deque<Message*>* q = groupOf(group);
  if (it == g_conns.end() || !q) return false;
  it->second.group = group;
  for (Message* m : it->second.inbox) q->push_back(m);
  it->second.inbox.clear();
  return true;
}

LOOPGNS_EXPORT int SteamAPI_ISteamNetworkingSockets_ReceiveMessagesOnPollGroup(Sockets*, PollGroup group, Message** out,
                                                                               int capacity) {
  std::lock_guard<std::recursive_mutex> lock(g_mu);
  record("ReceiveMessagesOnPollGroup group=%u capacity=%d", group, capacity);
  pump();
  std::deque<Message*>* q = groupOf(group);
  if (!q) return -1;
  int n = 0;
  while (n < capacity && !q->empty()) {
    out[n++] = q->front();
    q->pop_front();
  }
  return n;
}

#ifndef LOOPGNS_NO_RUN_CALLBACKS
LOOPGNS_EXPORT void SteamAPI_ISteamNetworkingSockets_RunCallbacks(Sockets*) {
  std::vector<std::pair<StatusCallback, StatusChanged>> due;
  {
    std::lock_guard<std::recursive_mutex> lock(g_mu);
    record("RunCallbacks");
    pump();
    due.swap(g_pending);
  }
  // Callbacks run without the library's lock: they call back in.
  for (auto& [callback, change] : due) callback(&change);
}
#endif

LOOPGNS_EXPORT bool SteamAPI_SteamNetworkingIPAddr_ParseString(IPAddr* out, const char* text) {
  record("ParseString %s", text ? text : "");
  if (!out || !text) return false;
  *out = IPAddr{};
  std::string s = text;
  std::string host, port;
  if (!s.empty() && s[0] == '[') {
    const size_t close = s.find(']');
    if (close == std::string::npos) return false;
    host = s.substr(1, close - 1);
    if (close + 1 < s.size()) {
      if (s[close + 1] != ':') return false;
      port = s.substr(close + 2);
      if (port.empty()) return false;
    }
    in6_addr a{};
    if (inet_pton(AF_INET6, host.c_str(), &a) != 1) return false;
    std::memcpy(out->ipv6, &a, 16);
  } else if (std::count(s.begin(), s.end(), ':') > 1) {
    in6_addr a{};
    if (inet_pton(AF_INET6, s.c_str(), &a) != 1) return false;
    std::memcpy(out->ipv6, &a, 16);
  } else {
    const size_t colon = s.find(':');
    host = s.substr(0, colon);
    if (colon != std::string::npos) {
      port = s.substr(colon + 1);
      if (port.empty()) return false;
    }
    if (!parseIPv4(host, out)) return false;
  }
  if (!port.empty() && !parsePort(port, &out->port)) return false;
  return true;
}

LOOPGNS_EXPORT void SteamAPI_SteamNetworkingMessage_t_Release(Message* message) { std::free(message); }

#ifdef LOOPGNS_RELEASE_1_4_1
// A bool in the lowest byte; the bytes above are left as a bool-returning function may leave them.
using StatusAnswer = uint32_t;
constexpr StatusAnswer kStatusOk = 0x5A5A01, kStatusBad = 0x5A5A00;
#else
using StatusAnswer = Result;
constexpr StatusAnswer kStatusOk = kResultOk, kStatusBad = 8;  // invalid parameter
#endif

LOOPGNS_EXPORT StatusAnswer SteamAPI_ISteamNetworkingSockets_GetConnectionRealTimeStatus(Sockets*, Connection connection,
                                                                                         RealTimeStatus* status, int lanes,
                                                                                         void*) {
  std::lock_guard<std::recursive_mutex> lock(g_mu);
  record("GetConnectionRealTimeStatus conn=%u lanes=%d", connection, lanes);
  auto it = g_conns.find(connection);
  if (it == g_conns.end() || !status) return kStatusBad;
  *status = RealTimeStatus{};
  status->state = it->second.state;
  status->ping = it->second.ping;
  status->qualityLocal = status->qualityRemote = 1.0f;
  status->sendRateBytesPerSecond = it->second.sendRate;
  status->pendingReliable = static_cast<int32_t>(std::min<size_t>(it->second.tx.size(), 0x7FFFFFFF));
  return kStatusOk;
}

#ifndef LOOPGNS_RELEASE_1_4_1

LOOPGNS_EXPORT ListenSocket SteamAPI_ISteamNetworkingSockets_CreateListenSocketP2P(Sockets*, int virtualPort, int count,
                                                                                   const ConfigValue* options) {
  std::lock_guard<std::recursive_mutex> lock(g_mu);
  const StatusCallback callback = statusCallback(count, options);
  record("CreateListenSocketP2P port=%d status-callback=%s", virtualPort, callback ? "yes" : "no");
  if (!g_started) return 0;
  for (auto& [h, l] : g_listeners)
    if (l.fd < 0 && l.virtualPort == virtualPort) return 0;  // taken
  Listener l;
  l.virtualPort = virtualPort;
  l.callback = callback;
  l.sendRate = sendRateOf(count, options);
  const uint32_t h = g_nextHandle++;
  g_listeners[h] = l;
  return h;
}

LOOPGNS_EXPORT Connection SteamAPI_ISteamNetworkingSockets_ConnectP2PCustomSignaling(Sockets*, ConnectionSignaling* signaling,
                                                                                     const Identity* peer, int virtualPort,
                                                                                     int count, const ConfigValue* options) {
  std::unique_lock<std::recursive_mutex> lock(g_mu);
  const StatusCallback callback = statusCallback(count, options);
  record("ConnectP2PCustomSignaling peer=%s port=%d status-callback=%s", identityText(peer).c_str(), virtualPort,
         callback ? "yes" : "no");
  if (!signaling) return 0;
  int port = 0;
  const int fd = g_started && peer && peer->type == kIdentityGenericString ? listenLoopback(0, &port) : -1;
  if (fd < 0) {
    signaling->Release();
    return 0;
  }
  const uint32_t h = g_nextHandle++;
  Conn& c = g_conns[h];
  c.offerFd = fd;
  c.offerPort = port;
  c.callback = callback;
  c.sendRate = sendRateOf(count, options);
  c.signaling = signaling;
  c.remote = identityText(peer);
  c.description = "loopback P2P #" + std::to_string(h) + " to " + c.remote;
  setState(h, c, kStateConnecting);
  const std::string offer = "loopgns offer " + std::to_string(virtualPort) + " " + std::to_string(port) + " " + g_self;
  const ConnectionInfo info = infoOf(c);
  lock.unlock();
  signaling->SendSignal(h, info, offer.data(), static_cast<int>(offer.size()));
  return h;
}

#ifndef LOOPGNS_NO_P2P_SIGNAL
LOOPGNS_EXPORT bool SteamAPI_ISteamNetworkingSockets_ReceivedP2PCustomSignal(Sockets*, const void* data, int size,
                                                                             SignalingRecvContext* context) {
  std::unique_lock<std::recursive_mutex> lock(g_mu);
  const std::string blob(static_cast<const char*>(data), size > 0 ? static_cast<size_t>(size) : 0);
  record("ReceivedP2PCustomSignal %s", blob.c_str());
  const std::vector<std::string> w = words(blob);
  if (!g_started || w.size() < 3 || w[0] != "loopgns") return false;
  if (w[1] == "offer" && w.size() == 5 && context) {
    const int virtualPort = std::atoi(w[2].c_str());
    const int port = std::atoi(w[3].c_str());
    const Identity peer = identityFrom(w[4]);
    const uint32_t h = g_nextHandle++;
    lock.unlock();
    ConnectionSignaling* signaling = context->OnConnectRequest(h, peer, virtualPort);
    lock.lock();
    ListenSocket via = 0;
    for (auto& [lh, l] : g_listeners)
      if (l.fd < 0 && l.virtualPort == virtualPort) via = lh;
    if (!signaling || via == 0) {
      if (signaling) signaling->Release();
      const std::string reject = "loopgns reject " + w[3];
      lock.unlock();
      context->SendRejectionSignal(peer, reject.data(), static_cast<int>(reject.size()));
      return true;
    }
    const int fd = connectLoopback(INADDR_LOOPBACK, static_cast<uint16_t>(port));
    Conn& c = g_conns[h];
    c.fd = fd;
    c.via = via;
    c.callback = g_listeners[via].callback;
    c.sendRate = g_listeners[via].sendRate;
    c.signaling = signaling;
    c.remote = w[4];
    c.description = "loopback P2P #" + std::to_string(h) + " from " + c.remote;
    setState(h, c, kStateConnecting);
    const std::string answer = "loopgns answer " + w[3] + " " + g_self;
    const ConnectionInfo info = infoOf(c);
    g_serviceThreads.emplace_back([signaling, h, info, answer] {
      debugLine(kDebugOutputMsg, "answering " + std::to_string(h) + " from the service thread");
      signaling->SendSignal(h, info, answer.data(), static_cast<int>(answer.size()));
    });
    return true;
  }
  if (w[1] == "answer") return true;
  if (w[1] == "reject") {
    for (auto& [h, c] : g_conns)
      if (c.offerFd >= 0 && std::to_string(c.offerPort) == w[2]) {
        ::close(c.offerFd);
        c.offerFd = -1;
        c.endReason = 5001;
        c.endDebug = "Peer rejected the connection";
        setState(h, c, kStateProblemDetectedLocally);
      }
    return true;
  }
  return false;
}
#endif

LOOPGNS_EXPORT void SteamAPI_SteamNetworkingIdentity_ToString(const Identity* identity, char* buffer, uint32_t size) {
  record("IdentityToString");
  if (buffer && size > 0) std::snprintf(buffer, size, "%s", identityText(identity).c_str());
}
#endif  // LOOPGNS_RELEASE_1_4_1

LOOPGNS_EXPORT bool SteamAPI_ISteamNetworkingUtils_SetGlobalConfigValueString(Utils*, int value, const char* text) {
  std::lock_guard<std::recursive_mutex> lock(g_mu);
  record("SetGlobalConfigValueString %d %s", value, text ? text : "");
  // The library's own debug lines may show configuration, credentials included.
  debugLine(kDebugOutputMsg, "config " + std::to_string(value) + " = " + (text ? text : ""));
  return true;
}

LOOPGNS_EXPORT bool SteamAPI_ISteamNetworkingUtils_SetGlobalConfigValueInt32(Utils*, int value, int32_t number) {
  std::lock_guard<std::recursive_mutex> lock(g_mu);
  record("SetGlobalConfigValueInt32 %d %d", value, number);
  return true;
}

LOOPGNS_EXPORT void SteamAPI_ISteamNetworkingUtils_SetDebugOutputFunction(Utils*, int level, DebugOutput output) {
  std::lock_guard<std::recursive_mutex> lock(g_mu);
  record("SetDebugOutputFunction %d", level);
  {
    std::lock_guard<std::mutex> debugLock(g_debugMu);
    g_debug = output;
    g_debugLevel = level;
  }
  debugLine(kDebugOutputMsg, "debug output at level " + std::to_string(level));
}

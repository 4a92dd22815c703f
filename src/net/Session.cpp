// The session: rooms through the signalling client, the version and identity exchange, the
// peer-to-peer connection or the relay through the signalling socket, and the queues the layer
// above reads. One session per process, driven from one thread; only the signalling open runs on a
// thread of its own, and while one runs nothing here touches the signalling socket.
#include "net/Session.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include "net/Net.h"
#include "net/RaceMessages.h"
#include "net/signal/Signal.h"
#include "online/Json.h"
#include "online/WebSocket.h"
#include "runtime/thread/Worker.h"
#include "runtime/core/Clock.h"

namespace port::net {

namespace {

int64_t steadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(port::clock::now().time_since_epoch()).count();
}

int64_t (*s_clock)() = &steadyMs;

int s_state = 0;
SessionError s_error = SessionError::none;
bool s_host = false;
std::string s_code;
std::string s_joinCode;
std::string s_peerName;
std::string s_peerIdentity;
int s_peerVersion = -1;
uint32_t s_peer = 0;
int64_t s_since = 0;
bool s_p2pStarted = false;
bool s_relay = false;
bool s_relayMine = false;
std::string s_relayPartial;
bool s_relayDropping = false;  // the message being put together went over the limit: skip to its end
int64_t s_relayPingAt = 0;
int64_t s_relayPingNext = 0;
int s_relayRtt = -1;
bool s_badPingLogged = false;  // once a session
bool s_lobbyFullLogged = false;
std::deque<Received> s_gameEvents;
std::deque<std::vector<uint8_t>> s_lobby;
std::deque<Received> s_early;
size_t s_earlyBytes = 0;
bool s_earlyFullLogged = false;

// The signalling open. Each open and each close starts a new generation; an open finishing for an
// older one is not taken, and a socket it left open is closed on this thread once it is done.
std::atomic<int64_t> s_generation{0};
std::atomic<int64_t> s_opened{0};  // generation * 4 + 0 pending, 1 opened, 2 failed
std::atomic<int> s_openThreads{0};
std::atomic<bool> s_staleOpen{false};
std::mutex s_openMu;       // one open at a time
std::mutex s_openErrorMu;  // s_openError
std::string s_openError;

// True when no opening thread is at work, so this thread may use the signalling socket; closes a
// socket that an abandoned open left behind.
bool socketFree() {
  if (s_openThreads.load(std::memory_order_acquire) != 0) return false;
  if (s_staleOpen.exchange(false)) signalClose();
  return true;
}

void openSignal() {
  const int64_t generation = s_generation.fetch_add(1) + 1;
  s_opened.store(generation * 4);
  {
    std::lock_guard<std::mutex> lock(s_openErrorMu);
    s_openError.clear();
  }
  s_openThreads.fetch_add(1);
  port::threads::startDetached("сигнальное соединение", [generation] {
    {
      std::lock_guard<std::mutex> lock(s_openMu);
      // Cleared before the generation is looked at: a close from here on gives this open up.
      signalSocket().abandonOpen.store(false);
      if (generation == s_generation.load()) {
        s_staleOpen.store(false);
        std::string err;
        const bool ok = signalOpen(&err);
        {
          std::lock_guard<std::mutex> errorLock(s_openErrorMu);
          if (generation == s_generation.load()) s_openError = err;
        }
        int64_t pending = generation * 4;
        s_opened.compare_exchange_strong(pending, generation * 4 + (ok ? 1 : 2));
        if (generation != s_generation.load()) s_staleOpen.store(true);
      }
    }
    s_openThreads.fetch_sub(1, std::memory_order_release);
  }, [generation](const std::string&) {
    int64_t pending = generation * 4;
    s_opened.compare_exchange_strong(pending, generation * 4 + 2);
    s_openThreads.fetch_sub(1, std::memory_order_release);
  });
}

// 0 pending, 1 opened, -1 failed.
int openResult() {
  const int64_t v = s_opened.load();
  if (v / 4 != s_generation.load()) return 0;
  switch (v % 4) {
    case 1: return 1;
    case 2: return -1;
    default: return 0;
  }
}

bool sendSignal(const std::string& data) { return socketFree() && signalSend(data); }

// Relayed messages waiting to be cut into chunks. They are encoded only as the signalling socket
// takes them, so that a slow uplink costs a frame no more than what it carries. The race's own
// messages go ahead of file parts: one message is cut at a time (the other side joins the chunks
// of one), so a race message waits at most for the rest of one part.
struct RelayOut {
  std::vector<uint8_t> bytes;
  size_t sent = 0;
};
std::deque<RelayOut> s_relayOut;    // the race's messages
std::deque<RelayOut> s_relayParts;  // file parts
size_t s_relayOutBytes = 0;         // bytes of both not yet handed to the socket
size_t s_relayQueueLimit = detail::kRelayQueueLimit;
size_t s_relayBudget = detail::kRelayFrameBytes;  // what this frame may still encode
bool s_relayFullLogged = false;
// A relay closed on purpose keeps its socket over the next frames while what it took still goes
// out, as the network library lingers on a closed connection: the last messages before a leave
// (leaving the race) arrive. Bounded by the socket's stall limit and by this.
constexpr int64_t kRelayDrainMs = 10000;
bool s_relayDraining = false;
int64_t s_relayDrainUntil = 0;
// Echoes of the opponent's relay pings: at most one per this time, the rest unanswered.
constexpr int64_t kEchoGapMs = 250;
int64_t s_lastEchoAt = INT64_MIN / 2;
bool s_echoDropLogged = false;

bool relayWaiting() { return !s_relayOut.empty() || !s_relayParts.empty(); }

void dropRelayOut() {
  s_relayOut.clear();
  s_relayParts.clear();
  s_relayOutBytes = 0;
}

// The queue whose front goes next: a message begun is finished first, then race messages before parts.
std::deque<RelayOut>* nextRelayQueue() {
  if (!s_relayParts.empty() && s_relayParts.front().sent > 0) return &s_relayParts;
  if (!s_relayOut.empty()) return &s_relayOut;
  return s_relayParts.empty() ? nullptr : &s_relayParts;
}

// Hands chunks to the socket while it has taken what came before (the system's buffer counted),
// within this frame's budget. A send that fails leaves the rest for the socket's loss to be
// reported by the next poll.
void relayPump() {
  while (s_relayBudget > 0) {
    std::deque<RelayOut>* q = nextRelayQueue();
    if (q == nullptr) break;
    if (signalBacklog() >= detail::kRelayAheadBytes && (!signalFlush() || signalBacklog() >= detail::kRelayAheadBytes)) return;
    RelayOut& m = q->front();
    const size_t n = std::min(detail::kRelayChunk, m.bytes.size() - m.sent);
    const bool last = m.sent + n == m.bytes.size();
    if (!signalSendBase64(last ? "r:" : "R:", m.bytes.data() + m.sent, n)) return;
    m.sent += n;
    s_relayOutBytes -= n;
    s_relayBudget -= std::min(s_relayBudget, std::max<size_t>(n, 1));
    if (last) q->pop_front();
  }
  if (!relayWaiting()) s_relayFullLogged = false;
}

void closeSignal() {
  s_relayDraining = false;
  if (s_openThreads.load(std::memory_order_acquire) != 0) {
    s_staleOpen.store(true);
    signalSocket().abandonOpen.store(true);
    return;
  }
  s_staleOpen.store(false);
  signalClose();
}

// A frame handles a bounded share of what came from the service; the rest waits in the socket for
// the next. True when nothing is left.
template <class Handle>
bool pollSignals(Handle handle) {
  SignalReceived m;
  size_t bytes = 0;
  for (size_t n = 0; n < detail::kFrameMessages && bytes < detail::kFrameBytes; ++n) {
    if (!signalPoll(&m)) return true;
    bytes += m.message.size();
    handle(m);
  }
  return false;
}

// A frame of a closed relay still sending: what comes in is no longer anyone's; the room is left
// once all went, or the socket broke, or its time is up.
void drainRelay() {
  s_relayBudget = detail::kRelayFrameBytes;
  bool closed = false;
  const bool readAll = pollSignals([&](const SignalReceived& m) {
    closed = closed || m.type == SignalReceived::Closed || m.type == SignalReceived::Left;
  });
  relayPump();
  const bool ok = signalFlush();
  // Closing with the opponent's signals still coming resets the connection, which drops what the
  // system has not sent yet, and what the service's system holds unread: the room is left only
  // once the service has it all and nothing unread waits here.
  if (closed || !ok || (readAll && !relayWaiting() && signalDelivered()) || s_clock() >= s_relayDrainUntil) {
    closeSignal();
    dropRelayOut();
  }
}

void fail(SessionError error, const std::string& text) {
  s_state = 5;
  s_error = error;
  dropRelayOut();
  closeSignal();
  if (s_peer != 0) disconnect(s_peer);
  s_peer = 0;
  log("%s", text.c_str());
}

void relayLost(SessionError error, const std::string& text) {
  Received closed;
  closed.kind = Event::closed;
  closed.connection = kRelayConnection;
  closed.text = text;
  s_gameEvents.push_back(std::move(closed));
  s_peer = 0;
  s_relay = false;
  dropRelayOut();
  s_state = 5;
  s_error = error;
  log("ретранслятор: %s", text.c_str());
}

bool gameMessage(const std::vector<uint8_t>& bytes) { return bytes.empty() || bytes[0] < 32; }

// A message of the connected peer: game messages to the event queue, the rest to the lobby stream.
void route(Received&& message) {
  if (gameMessage(message.bytes)) {
    s_gameEvents.push_back(std::move(message));
    return;
  }
  if (s_lobby.size() >= detail::kLobbyLimit) {
    if (!s_lobbyFullLogged) log("лобби: очередь полна, сообщения отброшены");
    s_lobbyFullLogged = true;
    return;
  }
  s_lobby.push_back(std::move(message.bytes));
}

void keepEarly(Received&& message) {
  if (s_early.size() >= detail::kEarlyLimit || s_earlyBytes + message.bytes.size() > detail::kEarlyBytesLimit) {
    if (!s_earlyFullLogged) log("ранние сообщения: очередь полна (%zu, %zu Б) — отброшено", s_early.size(), s_earlyBytes);
    s_earlyFullLogged = true;
    return;
  }
  s_earlyBytes += message.bytes.size();
  s_early.push_back(std::move(message));
}

// Delivers what came on this handle before the connection counted as established.
void flushEarly(uint32_t connection) {
  std::deque<Received> early;
  early.swap(s_early);
  s_earlyBytes = 0;
  for (Received& m : early)
    if (m.connection == connection) route(std::move(m));
}

bool parseDecimal(const std::string& text, int64_t* out) {
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *out);
  return ec == std::errc() && end == text.data() + text.size();
}

void switchToRelay() {
  if (s_relay) return;
  s_relay = true;
  s_peer = kRelayConnection;
  s_state = 4;
  s_relayPingNext = 0;
  Received connected;
  connected.kind = Event::connected;
  connected.connection = kRelayConnection;
  connected.text = "ретранслятор";
  s_gameEvents.push_back(std::move(connected));
  log("соединение через ретранслятор комнаты (%s)", s_relayMine ? "у себя P2P нет" : "у соперника P2P нет");
  flushEarly(kRelayConnection);
}

void relayChunk(const std::string& data) {
  const bool last = data[0] == 'r';
  std::string bytes;
  if (!online::base64Decode(data.substr(2), &bytes)) {
    log("ретранслятор: кусок не разобрать (%zu знаков)", data.size());
    return;
  }
  if (s_relayDropping) {
    if (last) s_relayDropping = false;
    return;
  }
  if (s_relayPartial.size() + bytes.size() > detail::kRelayMessageLimit) {
    log("ретранслятор: сообщение длиннее %zu байт отброшено", detail::kRelayMessageLimit);
    s_relayPartial.clear();
    s_relayPartial.shrink_to_fit();
    s_relayDropping = !last;
    return;
  }
  s_relayPartial += bytes;
  if (!last) return;
  Received message;
  message.kind = Event::message;
  message.connection = kRelayConnection;
  message.bytes.assign(s_relayPartial.begin(), s_relayPartial.end());
  s_relayPartial.clear();
  if (s_state == 4)
    route(std::move(message));
  else
    keepEarly(std::move(message));
}

void handleSignal(const std::string& data) {
  if (data.rfind("r:", 0) == 0 || data.rfind("R:", 0) == 0) {
    relayChunk(data);
  } else if (data.rfind("rp:", 0) == 0) {
    // Only a clock is echoed: anything else would wait on this side's uplink for nothing.
    int64_t at = 0;
    if (parseDecimal(data.substr(3), &at)) {
      // A peer pinging faster than anyone measures gets a share of echoes, not a queue of them.
      const int64_t now = s_clock();
      if (now - s_lastEchoAt >= kEchoGapMs) {
        s_lastEchoAt = now;
        sendSignal("ro:" + data.substr(3));
      } else if (!s_echoDropLogged) {
        log("ретранслятор: соперник шлёт пинги чаще раза в %lld мс — лишние без ответа",
            static_cast<long long>(kEchoGapMs));
        s_echoDropLogged = true;
      }
    } else if (!s_badPingLogged) {
      log("ретранслятор: пинг соперника не разобрать (%zu знаков) — без ответа", data.size());
      s_badPingLogged = true;
    }
  } else if (data.rfind("ro:", 0) == 0) {
    int64_t at = 0;
    if (s_relayPingAt != 0 && parseDecimal(data.substr(3), &at) && at == s_relayPingAt) {
      s_relayRtt = static_cast<int>(s_clock() - at);
      s_relayPingAt = 0;
    }
  } else if (data.rfind("ver:", 0) == 0) {
    int64_t version = 0;
    const std::string rest = data.substr(4);
    const bool number = parseDecimal(rest, &version) && version >= 0 && version <= 0x7FFFFFFF;
    s_peerVersion = number ? static_cast<int>(version) : 0;
    if (!number || version != kProtocolVersion)
      fail(SessionError::versionMismatch, "у соперника версия протокола " + (number ? rest : "«" + rest.substr(0, 16) + "»") +
                                              ", у меня " + std::to_string(kProtocolVersion));
  } else if (data.rfind("id:", 0) == 0) {
    if (s_peerVersion < 0) {
      fail(SessionError::versionMismatch, "соперник не прислал версию протокола (старая сборка)");
      return;
    }
    s_peerIdentity = data.substr(3);
    if (s_relayMine || s_peerIdentity == "relay") {
      switchToRelay();
    } else if (!s_p2pStarted && !s_peerIdentity.empty()) {
      s_p2pStarted = true;
      if (!s_host) {
        std::string err;
        s_peer = connectP2P(s_peerIdentity, &err);
        if (s_peer == 0) fail(SessionError::connectFailed, err);
      }
    }
  } else if (data.rfind("ice:", 0) == 0) {
    std::string blob;
    if (online::base64Decode(data.substr(4), &blob)) receivedSignal(blob);
  }
}

void handleServer(SignalReceived& m) {
  if (!m.turn.urls.empty()) setTurn(m.turn.urls, m.turn.username, m.turn.credential);
  switch (m.type) {
    case SignalReceived::Hosted:
      s_code = m.code;
      s_state = 2;
      log("комната %s", s_code.c_str());
      break;
    case SignalReceived::Joined:
    case SignalReceived::Peer:
      s_peerName = m.peer.name;
      log("в комнате %s, ищу путь (ICE)", s_peerName.c_str());
      s_state = 3;
      s_since = s_clock();
      sendSignal("ver:" + std::to_string(kProtocolVersion));
      sendSignal(s_relayMine ? std::string("id:relay") : "id:" + identity());
      break;
    case SignalReceived::Signal:
      if (s_state != 5 && !m.message.empty()) handleSignal(m.message);
      break;
    case SignalReceived::Left:
      if (s_relay) {
        relayLost(SessionError::peerLeft, "соперник вышел из комнаты");
      } else if (s_state != 4) {
        s_state = 2;
        s_peerIdentity.clear();
        s_peerVersion = -1;
        s_p2pStarted = false;
      }
      break;
    case SignalReceived::Closed:
      if (s_relay) {
        if (m.message.empty())
          relayLost(SessionError::peerLeft, "хост закрыл комнату");
        else
          relayLost(SessionError::signalLost, "связь с сервером: " + m.message);
      } else if (s_state != 4) {
        if (m.message.empty())
          fail(SessionError::hostClosed, "хост закрыл комнату");
        else
          fail(SessionError::signalLost, m.message);
      }
      break;
    case SignalReceived::Error: {
      if (s_state == 4) break;
      SessionError error = SessionError::connectFailed;
      if (m.message.find("No game with this code") != std::string::npos)
        error = SessionError::noRoom;
      else if (m.message.find("two players") != std::string::npos)
        error = SessionError::roomFull;
      fail(error, "сигнальный сервер: " + m.message);
      break;
    }
  }
}

void handleTransport(Received&& e) {
  switch (e.kind) {
    case Event::closed: {
      if (e.connection != s_peer || s_peer == 0) return;
      const std::string reason = e.text;
      s_gameEvents.push_back(std::move(e));
      s_peer = 0;
      if (s_state == 4) {
        s_state = 5;
        s_error = SessionError::peerLeft;
        log("соперник отключился: %s", reason.c_str());
      } else if (s_state != 0) {
        fail(SessionError::connectFailed, "соединиться не удалось: " + reason);
      }
      return;
    }
    case Event::message:
      if (s_state == 4 && e.connection == s_peer) {
        if (!e.bytes.empty()) route(std::move(e));
      } else if (s_state != 4 && !e.bytes.empty()) {
        keepEarly(std::move(e));
      }
      return;
    case Event::connected: {
      if (s_peer != 0 && s_peer != e.connection) {
        disconnect(e.connection);
        return;
      }
      const uint32_t connection = e.connection;
      s_peer = connection;
      s_state = 4;
      s_gameEvents.push_back(std::move(e));
      flushEarly(connection);
      return;
    }
  }
}

void decideRelay() {
  const char* forced = std::getenv("OSTREL_NET_RELAY");
  s_relayMine = forced && *forced && std::string(forced) != "0" ? true : !p2pAvailable();
}

}  // namespace

bool sessionHost() {
  sessionClose();
  decideRelay();
  // Without the relay forced or needed, the guest's connection comes in through this listen socket.
  if (!s_relayMine) {
    std::string err;
    if (!listenP2P(&err)) {
      s_host = true;
      fail(SessionError::networkStart, err);
      return false;
    }
  }
  // Said once a run: the library does not appear between rooms.
  static bool s_noLibraryLogged = false;
  std::string why;
  if (s_relayMine && !s_noLibraryLogged && !available(&why)) {
    log("%s — соперник только через ретранслятор", why.c_str());
    s_noLibraryLogged = true;
  }
  s_host = true;
  s_state = 1;
  openSignal();
  return true;
}

bool sessionJoin(const std::string& code) {
  sessionClose();
  decideRelay();
  s_host = false;
  s_joinCode = code;
  s_state = 1;
  openSignal();
  return true;
}

void sessionClose() {
  const bool drain =
      !s_relayDraining && s_relay && s_state == 4 && socketFree() && (relayWaiting() || !signalDelivered());
  if (s_peer != 0) disconnect(s_peer);
  s_generation.fetch_add(1);
  if (drain) {
    // The race's last messages go; file parts not begun are no one's any more.
    while (!s_relayParts.empty() && s_relayParts.back().sent == 0) {
      s_relayOutBytes -= s_relayParts.back().bytes.size();
      s_relayParts.pop_back();
    }
    s_relayDraining = true;
    s_relayDrainUntil = s_clock() + kRelayDrainMs;
  } else {
    closeSignal();
    dropRelayOut();
  }
  s_state = 0;
  s_peer = 0;
  s_code.clear();
  s_peerName.clear();
  s_error = SessionError::none;
  s_peerIdentity.clear();
  s_p2pStarted = false;
  s_gameEvents.clear();
  s_lobby.clear();
  s_early.clear();
  s_earlyBytes = 0;
  s_earlyFullLogged = false;
  s_relay = false;
  s_relayMine = false;
  s_relayPartial.clear();
  s_relayPartial.shrink_to_fit();
  s_relayDropping = false;
  s_relayPingAt = 0;
  s_peerVersion = -1;
  s_relayRtt = -1;
  s_badPingLogged = false;
  s_lastEchoAt = INT64_MIN / 2;
  s_echoDropLogged = false;
  s_lobbyFullLogged = false;
  s_relayFullLogged = false;
}

void sessionUseConnection(uint32_t connection, bool host) {
  s_host = host;
  s_peer = connection;
  s_since = s_clock();
  s_state = connection != 0 ? 3 : 2;
}

void sessionFrame() {
  // Idle there is nothing to advance; the network library is not even loaded for it.
  if (s_state == 0) {
    if (socketFree() && s_relayDraining) drainRelay();
    return;
  }
  bool pending = false;
  if (s_state == 1) {
    const int opened = openResult();
    if (opened == 0) {
      pending = true;
    } else if (opened < 0) {
      std::string err;
      {
        std::lock_guard<std::mutex> lock(s_openErrorMu);
        err = s_openError;
      }
      fail(SessionError::signalUnreachable, "сигнальный сервер: " + err);
    } else if (socketFree()) {
      // A slow link that moves now and then stays; one that moves nothing for the session's own
      // time-out is lost.
      signalSocket().stallLimitMs = static_cast<int>(detail::kLinkStallMs);
      if (s_host) {
        signalHost(0);
        s_state = 2;
      } else {
        signalJoin(s_joinCode, 0);
        s_state = 3;
        s_since = s_clock();
      }
    } else {
      pending = true;
    }
  }
  s_relayBudget = detail::kRelayFrameBytes;
  if (!pending && socketFree()) {
    signalFlush();
    pollSignals(handleServer);
    signalPingFrame();
  }
  std::string blob;
  while (takeSignal(&blob))
    if (socketFree()) signalSendBase64("ice:", blob.data(), blob.size());
  if (s_relay && s_state == 4) {
    const int64_t now = s_clock();
    if (now >= s_relayPingNext && (s_relayPingAt == 0 || now - s_relayPingAt > 5000)) {
      s_relayPingAt = now;
      s_relayPingNext = now + 2000;
      sendSignal("rp:" + std::to_string(now));
    }
  }
  Received e;
  for (size_t n = 0; n < detail::kFrameMessages && poll(&e); ++n) handleTransport(std::move(e));
  if (!pending && socketFree()) {
    if (s_relay && s_state == 4) relayPump();
    signalFlush();
  }
  if (s_state == 3 && s_clock() - s_since > detail::kPathTimeoutMs)
    fail(SessionError::noPath, "соединиться не удалось: пути между компьютерами не нашлось");
}

SessionInfo sessionInfo() {
  SessionInfo info;
  info.state = s_state;
  info.host = s_host;
  info.code = s_code;
  info.peerName = s_peerName;
  info.error = s_error;
  info.ping = s_state == 4 && s_peer != 0 ? ping(s_peer) : -1;
  info.signalPing = s_state != 0 && s_state != 5 && s_openThreads.load(std::memory_order_acquire) == 0 ? signalPing() : -1;
  return info;
}

uint32_t sessionPeer() { return s_state == 4 ? s_peer : 0; }

bool sessionPoll(Received* out) {
  if (s_gameEvents.empty()) return false;
  *out = std::move(s_gameEvents.front());
  s_gameEvents.pop_front();
  return true;
}

bool sessionTakeLobby(std::vector<uint8_t>* out) {
  if (s_lobby.empty()) return false;
  *out = std::move(s_lobby.front());
  s_lobby.pop_front();
  return true;
}

bool sessionSend(const void* data, size_t size, bool reliable) {
  if (s_state != 4 || s_peer == 0) return false;
  return send(s_peer, data, size, reliable);
}

bool relaySend(const void* data, size_t size) {
  if (!s_relay || s_state != 4 || !socketFree()) return false;
  // Whole messages only: one that does not fit the queue goes not at all. Each message costs its
  // own memory beside its bytes, so that many small ones stay within the bound as well.
  if (s_relayOutBytes + (s_relayOut.size() + s_relayParts.size() + 1) * detail::kRelayMessageCost + size >
      s_relayQueueLimit) {
    if (!s_relayFullLogged)
      log("ретранслятор: очередь отправки полна (ждут %zu Б, предел %zu Б) — сообщение в %zu Б не отправлено",
          s_relayOutBytes, s_relayQueueLimit, size);
    s_relayFullLogged = true;
    return false;
  }
  const auto* bytes = static_cast<const uint8_t*>(data);
  const bool part = size > 0 && (bytes[0] == msgLookPart || bytes[0] == msgLevelPart);
  (part ? s_relayParts : s_relayOut).push_back(RelayOut{std::vector<uint8_t>(bytes, bytes + size)});
  s_relayOutBytes += size;
  relayPump();
  return true;
}

void sessionBroken(const std::string& why) {
  if (s_state != 4 || s_peer == 0) return;
  if (s_relay) {
    relayLost(SessionError::signalLost, why);
    // The other side hears of it only by this side leaving the room: over the relay nothing else
    // ends its wait for messages that will not come.
    closeSignal();
    return;
  }
  Received closed;
  closed.kind = Event::closed;
  closed.connection = s_peer;
  closed.text = why;
  s_gameEvents.push_back(std::move(closed));
  disconnect(s_peer);
  s_peer = 0;
  s_state = 5;
  s_error = SessionError::peerLeft;
  log("%s", why.c_str());
}

size_t relayBacklog() { return s_relay ? s_relayOutBytes + signalBacklog() : 0; }

int relayPing() { return s_relayRtt; }

const char* sessionErrorName(SessionError error) {
  static const char* const kNames[] = {"нет ошибки",
                                       "нет библиотеки сети",
                                       "в библиотеке сети нет P2P",
                                       "сеть не запустилась",
                                       "сигнальный сервер не отвечает",
                                       "связь с сигнальным сервером оборвалась",
                                       "нет комнаты с этим кодом",
                                       "в комнате уже двое",
                                       "хост закрыл комнату",
                                       "пути между компьютерами не нашлось",
                                       "соединиться не удалось",
                                       "соперник отключился",
                                       "у соперника другая версия игры"};
  const int code = static_cast<int>(error);
  return code >= 0 && code <= 12 ? kNames[code] : "?";
}

namespace detail {

void setSessionClock(int64_t (*clock)()) { s_clock = clock ? clock : &steadyMs; }
void setRelayQueueLimit(size_t bytes) { s_relayQueueLimit = bytes; }
int64_t sessionNow() { return s_clock(); }
void sessionSignal(const std::string& data) {
  if (s_state != 5 && !data.empty()) handleSignal(data);
}
bool sessionOpening() { return s_openThreads.load(std::memory_order_acquire) != 0; }
void settleSignalling() {
  if (s_state != 0) sessionClose();
  if (s_relayDraining) sessionClose();
  if (s_openThreads.load(std::memory_order_acquire) != 0) {
    s_staleOpen.store(true);
    signalSocket().abandonOpen.store(true);
    // Bounded: an abandoned open ends at the library's next progress call, and within its own
    // time limit in any case.
    while (s_openThreads.load(std::memory_order_acquire) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  s_staleOpen.store(false);
  signalClose();
}

}  // namespace detail

}  // namespace port::net

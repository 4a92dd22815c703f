#include "service/Signal.h"

namespace service {

std::string SignalHub::error(std::string const& message) {
  return json::serialize(json::object{{"type", "error"}, {"message", message}});
}

std::string SignalHub::peerJson(Peer const& p) {
  return json::serialize(json::object{{"name", p.name}, {"address", p.address}, {"port", p.port}});
}

void SignalHub::leave(std::shared_ptr<Peer> const& peer) {
  if (peer->room.empty()) return;
  auto it = rooms_.find(peer->room);
  peer->room.clear();
  if (it == rooms_.end()) return;
  Room& room = it->second;
  if (room.host == peer) {
    // The host's leaving closes the room for its guest.
    if (room.guest) {
      room.guest->send(R"({"type":"closed"})");
      room.guest->room.clear();
    }
    rooms_.erase(it);
  } else if (room.guest == peer) {
    // The room stays open for the next guest.
    room.guest.reset();
    if (room.host) room.host->send(R"({"type":"left"})");
  }
}

// Wrong codes are counted per socket and per address over the last minute, so codes cannot be
// guessed at speed: past the limit a join is refused until the minute has passed. Past only the
// address's, the right code still joins from a socket that has sent no wrong one: a player who
// shares an address with a guesser is not kept out, and each guess would cost a new socket.
bool SignalHub::joinAllowed(Peer& peer, bool rightCode) {
  int64_t t = service_.now();
  int limit = service_.config().signalJoinsPerMinute;
  auto prune = [t](std::deque<int64_t>& times) {
    while (!times.empty() && times.front() <= t - 60) times.pop_front();
  };
  prune(peer.failedJoins);
  auto it = failedJoinsByAddress_.find(addressForLimits(peer.address));
  size_t fromAddress = 0;
  if (it != failedJoinsByAddress_.end()) {
    prune(it->second);
    fromAddress = it->second.size();
    if (it->second.empty()) failedJoinsByAddress_.erase(it);
  }
  if (static_cast<int>(peer.failedJoins.size()) >= limit) return false;
  return fromAddress < static_cast<size_t>(limit) * 3 || (rightCode && peer.failedJoins.empty());
}

void SignalHub::handle(std::shared_ptr<Peer> const& peer, std::string const& text) {
  auto v = parseBody(text);
  if (!v || !v->is_object()) {
    peer->send(error("Malformed message"));
    return;
  }
  auto const& o = v->as_object();
  auto const* t = o.if_contains("type");
  std::string type = t && t->is_string() ? std::string(t->as_string()) : "";
  auto portOf = [&]() -> int64_t {
    auto const* p = o.if_contains("port");
    if (p && p->is_int64() && p->as_int64() >= 0 && p->as_int64() <= 65535) return p->as_int64();
    return 0;
  };

  if (type == "host") {
    leave(peer);
    peer->port = portOf();
    std::string code;
    do code = randomUserCode().substr(0, 6);
    while (rooms_.count(code));
    rooms_[code].host = peer;
    peer->room = code;
    peer->send(json::serialize(json::object{{"type", "hosted"}, {"code", code}}));
    return;
  }
  if (type == "join") {
    auto const* c = o.if_contains("code");
    std::string code = c && c->is_string() ? std::string(c->as_string()) : "";
    for (auto& ch : code) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    auto it = rooms_.find(code);
    bool const right = it != rooms_.end() && it->second.host != peer;
    if (!joinAllowed(*peer, right)) {
      peer->send(error("Too many tries with wrong codes: wait a minute"));
      return;
    }
    if (!right) {
      int64_t t = service_.now();
      peer->failedJoins.push_back(t);
      if (failedJoinsByAddress_.size() > 100000) failedJoinsByAddress_.clear();
      failedJoinsByAddress_[addressForLimits(peer->address)].push_back(t);
      peer->send(error("No game with this code"));
      return;
    }
    if (it->second.guest && it->second.guest != peer) {
      peer->send(error("This game already has two players"));
      return;
    }
    if (peer->room != code) leave(peer);
    peer->port = portOf();
    it->second.guest = peer;
    peer->room = code;
    auto& host = it->second.host;
    peer->send(R"({"type":"joined","code":)" + json::serialize(json::string(code)) + R"(,"peer":)" + peerJson(*host) + "}");
    host->send(R"({"type":"peer","code":)" + json::serialize(json::string(code)) + R"(,"peer":)" + peerJson(*peer) + "}");
    return;
  }
  if (type == "signal") {
    auto const* d = o.if_contains("data");
    if (!d || !d->is_string()) {
      peer->send(error("A signal carries data"));
      return;
    }
    auto it = rooms_.find(peer->room);
    if (it == rooms_.end()) return;
    const bool fromHost = it->second.host == peer;
    auto& other = fromHost ? it->second.guest : it->second.host;
    service_.logSignal(peer->room, fromHost, std::string(d->as_string()));
    // A signal that crosses the other player's leaving is dropped: the left or closed message follows.
    if (other) other->send(json::serialize(json::object{{"type", "signal"}, {"data", d->as_string()}}));
    return;
  }
  if (type == "leave") {
    leave(peer);
    return;
  }
  peer->send(error("Unknown message type"));
}

}  // namespace service

#pragma once
// The signalling rooms of /signal: a host opens a room and gets its code, one guest joins it, and
// the two relay signal messages to each other through the service, in order. A peer that does
// not read what is sent to it is dropped once its queue passes a bound.
#include "service/Crypto.h"
#include "service/Service.h"

#include <boost/asio.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>

namespace service {

class SignalHub {
 public:
  explicit SignalHub(Service& service) : service_(service) {}

  struct Peer {
    std::string name, address;
    int64_t port = 0;
    std::deque<std::string> outbox;
    std::unique_ptr<boost::asio::steady_timer> wake;
    std::string room;
    bool closed = false;
    std::function<void()> close;
    size_t queued = 0;           // bytes in the outbox
    size_t maxQueued = SIZE_MAX;
    std::deque<int64_t> failedJoins;  // times of joins with a wrong code
    void send(std::string message) {
      if (closed || behind) return;
      queued += message.size();
      outbox.push_back(std::move(message));
      if (queued > maxQueued) {
        // Falls behind: what waits is dropped, and once the frame being written is out the
        // writer sends a close frame with its code, so the client learns why it was let go.
        behind = true;
        outbox.clear();
        queued = 0;
        // It leaves its room now, not once the close is through: posted, as this may run inside
        // the handling of the room's other player.
        if (wake && fellBehind) boost::asio::post(wake->get_executor(), fellBehind);
      }
      if (wake) wake->cancel();
    }
    std::function<void()> fellBehind;
    bool behind = false;
  };

  size_t connections() const { return peers_.size(); }
  // The server's count of bytes being received, which messages arriving here add to; its other
  // threads add to it too.
  void shareReceiving(std::atomic<int64_t>& total) { receiving_ = &total; }
  void closeAll() {
    auto copy = peers_;
    for (auto const& p : copy)
      if (p->close) p->close();
  }

  template <class Stream>
  boost::asio::awaitable<void> serve(Stream stream, HttpRequest req, std::string remote, std::string name);

  // One text message from a peer.
  void handle(std::shared_ptr<Peer> const& peer, std::string const& text);
  void leave(std::shared_ptr<Peer> const& peer);

 private:
  struct Room {
    std::shared_ptr<Peer> host, guest;
  };
  static std::string peerJson(Peer const& p);
  static std::string error(std::string const& message);

  static constexpr auto kBehindCloseTime = std::chrono::seconds(5);
  static constexpr size_t kLobbyMessageBytes = 16 * 1024;
  std::atomic<int64_t> ownReceiving_{0};
  std::atomic<int64_t>* receiving_ = &ownReceiving_;
  Service& service_;
  bool joinAllowed(Peer& peer, bool rightCode);
  std::map<std::string, Room> rooms_;
  std::map<std::string, std::deque<int64_t>> failedJoinsByAddress_;
  std::set<std::shared_ptr<Peer>> peers_;
};

template <class Stream>
boost::asio::awaitable<void> SignalHub::serve(Stream stream, HttpRequest req, std::string remote, std::string name) {
  namespace asio = boost::asio;
  namespace beast = boost::beast;
  namespace websocket = beast::websocket;
  using namespace asio::experimental::awaitable_operators;
  constexpr auto tuple = asio::as_tuple(asio::use_awaitable);

  auto peer = std::make_shared<Peer>();
  peer->address = remote;
  peer->maxQueued = static_cast<size_t>(std::max<int64_t>(service_.config().maxSignalQueueBytes, 1024));
  peer->name = name.empty() ? "Player" : std::move(name);

  websocket::stream<Stream> ws(std::move(stream));
  // Liveness is the pinger's below, not any byte that comes: an unasked pong keeps nothing open.
  websocket::stream_base::timeout timeouts{std::chrono::seconds(30), websocket::stream_base::none(), false};
  ws.set_option(timeouts);
  ws.read_message_max(static_cast<size_t>(service_.config().maxWebSocketMessage));
  ws.set_option(websocket::stream_base::decorator(
      [](websocket::response_type& res) { res.set(http::field::server, "corvanta-service"); }));
  auto [aec] = co_await ws.async_accept(req, tuple);
  if (aec) co_return;

  auto executor = co_await asio::this_coro::executor;
  peer->wake = std::make_unique<asio::steady_timer>(executor);
  peer->close = [&ws, peer] {
    peer->closed = true;
    boost::system::error_code ec;
    beast::get_lowest_layer(ws).socket().close(ec);
  };
  peers_.insert(peer);
  peer->fellBehind = [this, weak = std::weak_ptr<Peer>(peer)] {
    if (auto p = weak.lock()) leave(p);
  };

  auto reader = [&]() -> asio::awaitable<void> {
    beast::flat_buffer buffer;
    // What a message holds while it arrives is in the service's receiving budget.
    struct Charge {
      std::atomic<int64_t>& total;
      int64_t held = 0;
      void set(int64_t bytes) { total += bytes - std::exchange(held, bytes); }
      ~Charge() { total -= held; }
    } charge{*receiving_};
    auto const roomMessageMax = static_cast<size_t>(service_.config().maxWebSocketMessage);
    for (;;) {
      // A socket in no room sends only a small message (open, join): a stranger holds little.
      if (buffer.size() == 0)
        ws.read_message_max(peer->room.empty() ? std::min(kLobbyMessageBytes, roomMessageMax)
                                               : roomMessageMax);
      auto [ec, n] = co_await ws.async_read_some(buffer, 64 * 1024, tuple);
      if (ec) co_return;
      charge.set(static_cast<int64_t>(buffer.capacity()));
      if (*receiving_ > service_.config().bodyBytesInFlight && *receiving_ > charge.held) {
        // The service holds all it may of what is being received: this message waits for no room.
        if (peer->close) peer->close();
        co_return;
      }
      if (!ws.is_message_done()) continue;
      std::string text = beast::buffers_to_string(buffer.data());
      buffer.consume(buffer.size());
      if (buffer.capacity() > kLobbyMessageBytes) buffer.shrink_to_fit();
      charge.set(static_cast<int64_t>(buffer.capacity()));
      if (!ws.got_text()) {
        peer->send(error("Messages are JSON text"));
        continue;
      }
      handle(peer, text);
    }
  };
  auto writer = [&]() -> asio::awaitable<void> {
    for (;;) {
      while (peer->outbox.empty() && !peer->closed && !peer->behind) {
        peer->wake->expires_at(asio::steady_timer::time_point::max());
        co_await peer->wake->async_wait(tuple);
      }
      if (peer->closed) co_return;
      if (peer->behind) {
        // A peer that reads nothing may not take the close frame either: it has a few seconds.
        ws.set_option(websocket::stream_base::timeout{kBehindCloseTime, std::chrono::seconds(60), false});
        // Past that it is reset, so the kernel drops what it still holds for the peer.
        boost::system::error_code lec;
        beast::get_lowest_layer(ws).socket().set_option(asio::socket_base::linger(true, 0), lec);
        co_await ws.async_close(websocket::close_code::policy_error, tuple);
        co_return;
      }
      std::string message = std::move(peer->outbox.front());
      peer->outbox.pop_front();
      peer->queued -= message.size();
      ws.text(true);
      auto [ec, n] = co_await ws.async_write(asio::buffer(message), tuple);
      if (ec) co_return;
    }
  };
  // A ping each idle time, with its own payload: the peer answers it before the next, or goes.
  // The ping itself must be out by then: a peer that reads nothing holds every write (the pongs
  // its own pings ask for, the room's signals), and the ping waits behind them.
  uint64_t pingsSent = 0;
  bool answered = true;
  ws.control_callback([&](websocket::frame_type kind, beast::string_view payload) {
    if (kind == websocket::frame_type::pong && payload == std::to_string(pingsSent)) answered = true;
  });
  auto pinger = [&]() -> asio::awaitable<void> {
    asio::steady_timer tick(executor);
    auto const every = std::chrono::seconds(std::max(service_.config().idleTimeoutSeconds, 1));
    auto ping = [&](std::string payload) -> asio::awaitable<void> {
      co_await ws.async_ping(websocket::ping_data(payload.c_str()), tuple);
    };
    // Let go with a reset: a plain close would leave what it never read queued in the kernel
    // behind the close, for minutes, as the peer still takes nothing.
    auto drop = [&] {
      boost::system::error_code ec;
      beast::get_lowest_layer(ws).socket().set_option(asio::socket_base::linger(true, 0), ec);
      if (peer->close) peer->close();
    };
    auto stuck = [&]() -> asio::awaitable<void> {
      auto [ec] = co_await tick.async_wait(tuple);
      if (!ec) drop();
    };
    tick.expires_after(every);
    for (;;) {
      co_await tick.async_wait(tuple);
      if (peer->closed) co_return;
      if (!answered) {
        drop();
        co_return;
      }
      answered = false;
      tick.expires_after(every);
      co_await (ping(std::to_string(++pingsSent)) || stuck());
      if (peer->closed) co_return;
    }
  };
  co_await (reader() || writer() || pinger());
  ws.control_callback();
  peer->closed = true;
  leave(peer);
  peers_.erase(peer);
  peer->close = nullptr;
  peer->fellBehind = nullptr;
  if (ws.is_open()) {
    beast::get_lowest_layer(ws).expires_after(std::chrono::seconds(2));
    co_await ws.async_close(websocket::close_code::normal, tuple);
  }
}

}  // namespace service

#include "support/service/WebSocketClient.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

namespace testsupport {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

struct WebSocketClient::Impl {
  asio::io_context io;
  websocket::stream<beast::tcp_stream> ws{io};
  bool isClosed = true;
  int code = 0;
  int pongs = 0;
  // One read stays pending across calls, so a time-out loses nothing.
  bool reading = false, readDone = false;
  boost::system::error_code readError;
  beast::flat_buffer readBuffer;

  template <class Done>
  bool runUntil(Done done, std::chrono::milliseconds limit) {
    io.restart();
    auto until = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < until)
      if (io.run_one_until(until) == 0) break;
    return done();
  }
  void startRead() {
    if (reading || readDone || isClosed) return;
    reading = true;
    ws.async_read(readBuffer, [this](boost::system::error_code ec, size_t) {
      reading = false;
      readDone = true;
      readError = ec;
    });
  }
  void shutdown() {
    boost::system::error_code ec;
    beast::get_lowest_layer(ws).socket().close(ec);
    io.restart();
    io.run();
    isClosed = true;
  }
};

WebSocketClient::WebSocketClient() : impl_(std::make_unique<Impl>()) {}
WebSocketClient::~WebSocketClient() { close(); }

bool WebSocketClient::connect(int port, std::string const& path, std::string const& token, std::string* error) {
  auto& m = *impl_;
  bool done = false;
  boost::system::error_code result;
  m.ws.set_option(websocket::stream_base::decorator([token](websocket::request_type& req) {
    if (!token.empty()) req.set(beast::http::field::authorization, "Bearer " + token);
  }));
  m.ws.control_callback([this](websocket::frame_type kind, beast::string_view) {
    if (kind == websocket::frame_type::pong) ++impl_->pongs;
  });
  tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
  beast::get_lowest_layer(m.ws).async_connect(ep, [&, path](boost::system::error_code ec) {
    if (ec) {
      result = ec;
      done = true;
      return;
    }
    m.ws.async_handshake("127.0.0.1:" + std::to_string(port), path, [&](boost::system::error_code hec) {
      result = hec;
      done = true;
    });
  });
  if (!m.runUntil([&] { return done; }, std::chrono::seconds(20)) || result) {
    if (error) *error = result ? result.message() : "time-out";
    if (!done) m.shutdown();
    return false;
  }
  m.ws.read_message_max(64 * 1024 * 1024);
  m.isClosed = false;
  return true;
}

bool WebSocketClient::send(std::string const& text) {
  auto& m = *impl_;
  if (m.isClosed) return false;
  bool done = false;
  boost::system::error_code result;
  m.ws.text(true);
  m.ws.async_write(asio::buffer(text), [&](boost::system::error_code ec, size_t) {
    result = ec;
    done = true;
  });
  if (!m.runUntil([&] { return done; }, std::chrono::seconds(20))) {
    m.shutdown();
    return false;
  }
  return !result;
}

std::optional<std::string> WebSocketClient::receive(std::chrono::milliseconds limit) {
  auto& m = *impl_;
  m.startRead();
  if (!m.runUntil([&] { return m.readDone; }, limit)) return std::nullopt;
  m.readDone = false;
  if (m.readError) {
    if (m.readError == websocket::error::closed) m.code = m.ws.reason().code;
    m.isClosed = true;
    return std::nullopt;
  }
  std::string text = beast::buffers_to_string(m.readBuffer.data());
  m.readBuffer.consume(m.readBuffer.size());
  return text;
}

bool WebSocketClient::ping(std::chrono::milliseconds limit) {
  auto& m = *impl_;
  if (m.isClosed) return false;
  int before = m.pongs;
  bool sent = false;
  m.ws.async_ping({}, [&](boost::system::error_code) { sent = true; });
  // Pongs are seen while a read is pending.
  m.startRead();
  return m.runUntil([&] { return sent && (m.pongs > before || m.readDone); }, limit) && m.pongs > before;
}

void WebSocketClient::close() {
  auto& m = *impl_;
  if (m.isClosed) return;
  bool done = false;
  m.ws.async_close(websocket::close_code::normal, [&](boost::system::error_code) { done = true; });
  m.runUntil([&] { return done && !m.reading; }, std::chrono::seconds(5));
  m.shutdown();
}

bool WebSocketClient::closed() const { return impl_->isClosed; }
int WebSocketClient::closeCode() const { return impl_->code; }

}  // namespace testsupport

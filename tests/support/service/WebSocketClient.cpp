#include "support/service/WebSocketClient.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <openssl/ssl.h>

namespace testsupport {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ssl = asio::ssl;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

struct WebSocketClient::Impl {
  virtual ~Impl() = default;
  virtual bool connect(int port, std::string const& path, std::string const& token, std::string* error) = 0;
  virtual bool send(std::string const& text) = 0;
  virtual std::optional<std::string> receive(std::chrono::milliseconds limit) = 0;
  virtual bool ping(std::chrono::milliseconds limit) = 0;
  virtual void close() = 0;
  bool isClosed = true;
  int code = 0;
};

namespace {

// One implementation over either stream: ws:// on TCP, wss:// on TLS checked against a CA file.
template <class Next>
struct Client : WebSocketClient::Impl {
  static constexpr bool tls = !std::is_same_v<Next, beast::tcp_stream>;
  asio::io_context io;
  ssl::context ctx{ssl::context::tls_client};
  std::unique_ptr<websocket::stream<Next>> ws;
  int pongs = 0;
  // One read stays pending across calls, so a time-out loses nothing.
  bool reading = false, readDone = false;
  boost::system::error_code readError;
  beast::flat_buffer readBuffer;

  explicit Client(std::string const& caFile) {
    if constexpr (tls) {
      ctx.load_verify_file(caFile);
      ctx.set_verify_mode(ssl::verify_peer);
      ws = std::make_unique<websocket::stream<Next>>(io, ctx);
      SSL_set_tlsext_host_name(ws->next_layer().native_handle(), "localhost");
      ws->next_layer().set_verify_callback(ssl::host_name_verification("localhost"));
    } else {
      (void)caFile;
      ws = std::make_unique<websocket::stream<Next>>(io);
    }
  }
  ~Client() override { shutdown(); }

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
    ws->async_read(readBuffer, [this](boost::system::error_code ec, size_t) {
      reading = false;
      readDone = true;
      readError = ec;
    });
  }
  void shutdown() {
    boost::system::error_code ec;
    beast::get_lowest_layer(*ws).socket().close(ec);
    io.restart();
    io.run();
    isClosed = true;
  }

  bool connect(int port, std::string const& path, std::string const& token, std::string* error) override {
    bool done = false;
    boost::system::error_code result;
    ws->set_option(websocket::stream_base::decorator([token](websocket::request_type& req) {
      if (!token.empty()) req.set(beast::http::field::authorization, "Bearer " + token);
    }));
    ws->control_callback([this](websocket::frame_type kind, beast::string_view) {
      if (kind == websocket::frame_type::pong) ++pongs;
    });
    std::string host = (tls ? "localhost:" : "127.0.0.1:") + std::to_string(port);
    auto handshake = [this, &done, &result, host, path] {
      ws->async_handshake(host, path, [&](boost::system::error_code hec) {
        result = hec;
        done = true;
      });
    };
    tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
    beast::get_lowest_layer(*ws).async_connect(ep, [&, handshake](boost::system::error_code ec) {
      if (ec) {
        result = ec;
        done = true;
        return;
      }
      if constexpr (tls) {
        ws->next_layer().async_handshake(ssl::stream_base::client, [&, handshake](boost::system::error_code tec) {
          if (tec) {
            result = tec;
            done = true;
            return;
          }
          handshake();
        });
      } else {
        handshake();
      }
    });
    if (!runUntil([&] { return done; }, std::chrono::seconds(20)) || result) {
      if (error) *error = result ? result.message() : "time-out";
      if (!done) shutdown();
      return false;
    }
    ws->read_message_max(64 * 1024 * 1024);
    isClosed = false;
    return true;
  }

  bool send(std::string const& text) override {
    if (isClosed) return false;
    bool done = false;
    boost::system::error_code result;
    ws->text(true);
    ws->async_write(asio::buffer(text), [&](boost::system::error_code ec, size_t) {
      result = ec;
      done = true;
    });
    if (!runUntil([&] { return done; }, std::chrono::seconds(20))) {
      shutdown();
      return false;
    }
    return !result;
  }

  std::optional<std::string> receive(std::chrono::milliseconds limit) override {
    startRead();
    if (!runUntil([&] { return readDone; }, limit)) return std::nullopt;
    readDone = false;
    if (readError) {
      // Over TLS the end may come as a cut stream after the close frame; its code still counts.
      code = ws->reason().code;
      isClosed = true;
      return std::nullopt;
    }
    std::string text = beast::buffers_to_string(readBuffer.data());
    readBuffer.consume(readBuffer.size());
    return text;
  }

  bool ping(std::chrono::milliseconds limit) override {
    if (isClosed) return false;
    int before = pongs;
    bool sent = false;
    ws->async_ping({}, [&](boost::system::error_code) { sent = true; });
    // Pongs are seen while a read is pending.
    startRead();
    return runUntil([&] { return sent && (pongs > before || readDone); }, limit) && pongs > before;
  }

  void close() override {
    if (isClosed) return;
    bool done = false;
    ws->async_close(websocket::close_code::normal, [&](boost::system::error_code) { done = true; });
    runUntil([&] { return done && !reading; }, std::chrono::seconds(5));
    shutdown();
  }
};

}  // namespace

WebSocketClient::WebSocketClient(std::string const& caFile)
    : impl_(caFile.empty() ? std::unique_ptr<Impl>(std::make_unique<Client<beast::tcp_stream>>(caFile))
                           : std::unique_ptr<Impl>(std::make_unique<Client<beast::ssl_stream<beast::tcp_stream>>>(caFile))) {}
WebSocketClient::~WebSocketClient() { close(); }

bool WebSocketClient::connect(int port, std::string const& path, std::string const& token, std::string* error) {
  return impl_->connect(port, path, token, error);
}
bool WebSocketClient::send(std::string const& text) { return impl_->send(text); }
std::optional<std::string> WebSocketClient::receive(std::chrono::milliseconds limit) { return impl_->receive(limit); }
bool WebSocketClient::ping(std::chrono::milliseconds limit) { return impl_->ping(limit); }
void WebSocketClient::close() { impl_->close(); }
bool WebSocketClient::closed() const { return impl_->isClosed; }
int WebSocketClient::closeCode() const { return impl_->code; }

}  // namespace testsupport

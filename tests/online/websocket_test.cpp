// The WebSocket client's own rules, and the libraries it refuses.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <boost/uuid/detail/sha1.hpp>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#include "online/WebSocket.h"
#include "support/child/RunSelf.h"
#include "support/wait/WaitUntil.h"

namespace online = port::online;

namespace {

std::string base64(const unsigned char* data, size_t n) {
  static const char* const digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < n; i += 3) {
    const uint32_t v = (uint32_t(data[i]) << 16) | (i + 1 < n ? uint32_t(data[i + 1]) << 8 : 0) |
                       (i + 2 < n ? uint32_t(data[i + 2]) : 0);
    out += digits[(v >> 18) & 63];
    out += digits[(v >> 12) & 63];
    out += i + 1 < n ? digits[(v >> 6) & 63] : '=';
    out += i + 2 < n ? digits[v & 63] : '=';
  }
  return out;
}

// A WebSocket server of one connection that floods the client with data the client never reads,
// then reads what the client sends until the connection ends: its text and how it ended.
class FloodingPeer {
 public:
  // holdOpen: the connection stays open after the client's end until release().
  explicit FloodingPeer(bool holdOpen = false) : holdOpen_(holdOpen) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof at;
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(listen_, 1) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&at), &length) != 0)
      return;
    port = ntohs(at.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~FloodingPeer() {
    if (thread_.joinable()) thread_.join();
    ::close(listen_);
  }
  void join() { thread_.join(); }
  void release() { released_ = true; }

  int port = 0;
  std::atomic<bool> flooded{false};
  std::string text;  // the text frames' payloads, joined
  bool closeFrame = false;
  int readError = 0;  // errno of a failed read; 0 when the connection ended in order

 private:
  bool readSome(int fd, std::string* in) {
    char buffer[65536];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0) readError = errno;
    if (n <= 0) return false;
    in->append(buffer, static_cast<size_t>(n));
    return true;
  }
  void serve() {
    const int fd = ::accept(listen_, nullptr, nullptr);
    if (fd < 0) return;
    std::string in;
    while (in.find("\r\n\r\n") == std::string::npos)
      if (!readSome(fd, &in)) return (void)::close(fd);
    const std::string name = "Sec-WebSocket-Key: ";
    const size_t at = in.find(name) + name.size();
    const std::string key = in.substr(at, in.find("\r\n", at) - at) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    in.erase(0, in.find("\r\n\r\n") + 4);
    boost::uuids::detail::sha1 sha;
    sha.process_bytes(key.data(), key.size());
    boost::uuids::detail::sha1::digest_type digest;
    sha.get_digest(digest);
    unsigned char raw[20];
    for (int i = 0; i < 5; ++i)
      for (int b = 0; b < 4; ++b) raw[i * 4 + b] = static_cast<unsigned char>(digest[i] >> (24 - 8 * b));
    const std::string answer =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Accept: " +
        base64(raw, sizeof raw) + "\r\n\r\n";
    ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
    // Text frames of 16 KiB the client is never asked to read.
    std::string frame = std::string("\x81\x7e\x40\x00", 4) + std::string(16384, 'f');
    for (int i = 0; i < 16; ++i) ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
    flooded = true;
    // The client's frames (masked), read as they come.
    for (;;) {
      while (in.size() >= 2) {
        uint64_t length = static_cast<unsigned char>(in[1]) & 0x7f;
        size_t head = 2;
        if (length == 126) {
          if (in.size() < 4) break;
          length = (uint64_t(static_cast<unsigned char>(in[2])) << 8) | static_cast<unsigned char>(in[3]);
          head = 4;
        } else if (length == 127) {
          if (in.size() < 10) break;
          length = 0;
          for (int i = 0; i < 8; ++i) length = (length << 8) | static_cast<unsigned char>(in[2 + i]);
          head = 10;
        }
        if (in.size() < head + 4 + length) break;
        const int opcode = in[0] & 0x0f;
        const char* mask = in.data() + head;
        std::string payload = in.substr(head + 4, length);
        for (size_t i = 0; i < payload.size(); ++i) payload[i] ^= mask[i % 4];
        if (opcode == 1 || opcode == 0) text += payload;
        if (opcode == 8) closeFrame = true;
        in.erase(0, head + 4 + length);
      }
      if (!readSome(fd, &in)) break;
    }
    while (holdOpen_ && !released_) std::this_thread::yield();
    ::close(fd);
  }

  int listen_ = -1;
  bool holdOpen_ = false;
  std::atomic<bool> released_{false};
  std::thread thread_;
};

}  // namespace

// The last message sent just before the close reaches a peer whose own data this side never read:
// a plain close of a socket with unread input resets the connection, and what was still on its
// way is lost with it.
TEST(WebSocketClose, TheLastMessageReachesAPeerWhoseDataWasNeverRead) {
  for (int round = 0; round < 4; ++round) {
    FloodingPeer peer;
    ASSERT_NE(peer.port, 0);
    online::WebSocket ws;
    std::string error;
    ASSERT_TRUE(ws.open("ws://127.0.0.1:" + std::to_string(peer.port) + "/x", {}, &error)) << error;
    ASSERT_TRUE(testsupport::waitUntil([&] { return peer.flooded.load(); }));
    std::string last(1 << 20, 'L');
    last += std::to_string(round);
    ASSERT_TRUE(ws.send(last));
    ws.close();
    peer.join();
    EXPECT_EQ(peer.readError, 0) << "round " << round << ": " << std::strerror(peer.readError);
    EXPECT_EQ(peer.text.size(), last.size()) << "round " << round;
    EXPECT_TRUE(peer.text == last) << "round " << round;
    EXPECT_TRUE(peer.closeFrame) << "round " << round;
  }
}

TEST(WebSocketClosed, NeverOpenedSocketDoesNothing) {
  online::WebSocket ws;
  std::string out = "kept";
  bool closed = false;
  EXPECT_FALSE(ws.recv(&out, &closed));
  EXPECT_TRUE(closed);
  EXPECT_EQ(out, "kept");
  EXPECT_FALSE(ws.send("x"));
  EXPECT_FALSE(ws.ping());
  EXPECT_EQ(ws.rttMs, -1);
  ws.close();
  ws.close();
  EXPECT_EQ(ws.handle, nullptr);
  EXPECT_EQ(ws.headers, nullptr);
}

TEST(WebSocketClosed, SchemesAndRefusals) {
  struct Case {
    std::string url, errorStart;
  };
  const Case cases[] = {
      {"ws://127.0.0.1:1/signal", "Could not connect to server"},
      {"ws://localhost:1/signal", "Could not connect to server"},
      {"wss://localhost:1/signal", "Could not connect to server"},
      {"ws://example.com/signal", "Unsupported protocol"},
      {"ws://localhost.example/signal", "Unsupported protocol"},
      {"http://localhost:1/signal", "Unsupported protocol"},
      {"ws://user@localhost:1/signal", "адрес с именем пользователя не принимается"},
  };
  for (const auto& c : cases) {
    online::WebSocket ws;
    std::string error;
    EXPECT_FALSE(ws.open(c.url, {"Authorization: Bearer t"}, &error)) << c.url;
    EXPECT_EQ(error.rfind(c.errorStart, 0), 0u) << c.url << ": " << error;
    EXPECT_EQ(ws.handle, nullptr);
    EXPECT_EQ(ws.headers, nullptr);
    EXPECT_FALSE(ws.open(c.url, {}, nullptr));  // no error text wanted
  }
}

TEST(WebSocketLibrary, WithoutWebSocketTheLibrarysOwnRefusal) {
  EXPECT_EQ(testsupport::runSelf("WebSocketLibraryChild.Curl788", {{"OSTREL_CURL", "libcurl-nss.so.4"}}), 0);
}

TEST(WebSocketLibraryChild, Curl788) {
  SKIP_UNLESS_CHILD();
  online::WebSocket ws;
  std::string error;
  EXPECT_FALSE(ws.open("ws://127.0.0.1:1/signal", {}, &error));
  EXPECT_EQ(error.rfind("Unsupported protocol", 0), 0u) << error;
  EXPECT_NE(error.find("7.88"), std::string::npos) << error;
  EXPECT_EQ(ws.handle, nullptr);
}

// A peer that never closes its end: the close reads for closeDrainMs of the socket's clock, then
// closes all the same. The clock goes 100 ms a look.
int64_t g_clockMs = 0;
int64_t steppingClock() { return g_clockMs += 100; }

TEST(WebSocketClose, APeerThatNeverClosesHoldsTheCloseForItsTimeOnly) {
  FloodingPeer peer(true);
  ASSERT_NE(peer.port, 0);
  online::WebSocket ws;
  std::string error;
  ASSERT_TRUE(ws.open("ws://127.0.0.1:" + std::to_string(peer.port) + "/x", {}, &error)) << error;
  ASSERT_TRUE(testsupport::waitUntil([&] { return peer.flooded.load(); }));
  ASSERT_TRUE(ws.send("last"));
  ws.clock = &steppingClock;
  const int64_t before = g_clockMs;
  ws.close();
  const int64_t looked = g_clockMs - before;
  EXPECT_GE(looked, online::WebSocket::kCloseDrainMs);
  EXPECT_LE(looked, online::WebSocket::kCloseDrainMs + 200);
  EXPECT_EQ(ws.handle, nullptr);
  peer.release();
  peer.join();
  EXPECT_EQ(peer.text, "last");
  EXPECT_TRUE(peer.closeFrame);
}

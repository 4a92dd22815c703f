// The signalling socket against the running service: rooms, the relay in order, leaving and
// closing, errors, pings, the message size limit; and the scripted raw socket of the test control.
#include "service/ServiceTestClients.h"
#include "support/service/ServiceProcess.h"
#include "support/service/WebSocketClient.h"
#include "support/wait/WaitUntil.h"

#include <gtest/gtest.h>

#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <vector>

using testsupport::ServiceProcess;
using testsupport::WebSocketClient;

namespace {

boost::json::value parse(std::optional<std::string> const& text) {
  if (!text) return {};
  boost::system::error_code ec;
  auto v = boost::json::parse(*text, ec);
  return ec ? boost::json::value() : v;
}

using servicetest::str;

}  // namespace

TEST(ServiceSignal, HostJoinRelayLeaveAndClose) {
  ServiceProcess svc;
  auto ann = svc.createUser("ann");
  WebSocketClient host, guest, third;
  ASSERT_TRUE(host.connect(svc.port(), "/signal", ann.token));
  ASSERT_TRUE(guest.connect(svc.port(), "/signal"));  // no token: allowed
  ASSERT_TRUE(host.send(R"({"type":"host","port":0})"));
  auto hosted = parse(host.receive());
  ASSERT_EQ(str(hosted, "type"), "hosted");
  std::string code = str(hosted, "code");
  ASSERT_FALSE(code.empty());

  ASSERT_TRUE(guest.send(R"({"type":"join","code":")" + code + R"(","port":27015})"));
  auto joined = parse(guest.receive());
  ASSERT_EQ(str(joined, "type"), "joined");
  EXPECT_EQ(str(joined, "code"), code);
  EXPECT_EQ(str(joined.at("peer"), "name"), "ann");
  EXPECT_EQ(str(joined.at("peer"), "address"), "127.0.0.1");
  EXPECT_EQ(joined.at("peer").at("port").as_int64(), 0);
  auto peer = parse(host.receive());
  ASSERT_EQ(str(peer, "type"), "peer");
  EXPECT_EQ(str(peer.at("peer"), "name"), "Player");
  EXPECT_EQ(peer.at("peer").at("port").as_int64(), 27015);

  // A third player is turned away; a wrong code too.
  ASSERT_TRUE(third.connect(svc.port(), "/signal"));
  third.send(R"({"type":"join","code":")" + code + R"(","port":0})");
  EXPECT_NE(str(parse(third.receive()), "message").find("two players"), std::string::npos);
  third.send(R"({"type":"join","code":"NOPE42","port":0})");
  EXPECT_EQ(str(parse(third.receive()), "message"), "No game with this code");
  third.send("not json");
  EXPECT_EQ(str(parse(third.receive()), "type"), "error");

  // Thousands of relay chunks of 3000 bytes arrive whole and in order, both ways.
  std::string chunk(2990, 'a');
  for (int i = 0; i < 2000; ++i) ASSERT_TRUE(guest.send(R"({"type":"signal","data":")" + std::to_string(i) + ":" + chunk + "\"}"));
  for (int i = 0; i < 2000; ++i) {
    auto m = parse(host.receive());
    ASSERT_EQ(str(m, "type"), "signal") << i;
    ASSERT_EQ(str(m, "data"), std::to_string(i) + ":" + chunk) << i;
  }
  host.send(R"({"type":"signal","data":"id:relay"})");
  EXPECT_EQ(str(parse(guest.receive()), "data"), "id:relay");
  EXPECT_TRUE(host.ping());

  // The guest leaves: the host hears it and the room takes a new guest.
  guest.send(R"({"type":"leave"})");
  EXPECT_EQ(str(parse(host.receive()), "type"), "left");
  third.send(R"({"type":"join","code":")" + code + R"(","port":0})");
  EXPECT_EQ(str(parse(third.receive()), "type"), "joined");
  EXPECT_EQ(str(parse(host.receive()), "type"), "peer");
  // The host goes: the guest hears the room closed, and the code is gone.
  host.close();
  EXPECT_EQ(str(parse(third.receive()), "type"), "closed");
  guest.send(R"({"type":"join","code":")" + code + R"(","port":0})");
  EXPECT_EQ(str(parse(guest.receive()), "message"), "No game with this code");
}

// Connections are dealt to the I/O threads in turn, so each of these sockets starts on another
// thread than the one before it: the rooms still pair them, relay between them and close them.
TEST(ServiceSignal, PlayersOnDifferentIoThreadsMeetInARoom) {
  ServiceProcess::Options o;
  o.args = {"--io-threads", "3"};
  ServiceProcess svc(o);
  std::vector<std::unique_ptr<WebSocketClient>> players;
  for (int i = 0; i < 6; ++i) {
    players.push_back(std::make_unique<WebSocketClient>());
    ASSERT_TRUE(players.back()->connect(svc.port(), "/signal")) << i;
  }
  // Three rooms of neighbours, each host and guest on threads of their own.
  for (int room = 0; room < 3; ++room) {
    auto& host = *players[static_cast<size_t>(2 * room)];
    auto& guest = *players[static_cast<size_t>(2 * room + 1)];
    host.send(R"({"type":"host","port":0})");
    std::string code = str(parse(host.receive()), "code");
    ASSERT_FALSE(code.empty()) << room;
    guest.send(R"({"type":"join","code":")" + code + R"(","port":0})");
    ASSERT_EQ(str(parse(guest.receive()), "type"), "joined") << room;
    ASSERT_EQ(str(parse(host.receive()), "type"), "peer") << room;
  }
  for (int i = 0; i < 200; ++i) {
    for (int room = 0; room < 3; ++room) {
      ASSERT_TRUE(players[static_cast<size_t>(2 * room)]->send(R"({"type":"signal","data":"h)" +
                                                               std::to_string(i) + "\"}"));
      ASSERT_TRUE(players[static_cast<size_t>(2 * room + 1)]->send(R"({"type":"signal","data":"g)" +
                                                                   std::to_string(i) + "\"}"));
    }
  }
  for (int room = 0; room < 3; ++room)
    for (int i = 0; i < 200; ++i) {
      ASSERT_EQ(str(parse(players[static_cast<size_t>(2 * room + 1)]->receive()), "data"),
                "h" + std::to_string(i))
          << room;
      ASSERT_EQ(str(parse(players[static_cast<size_t>(2 * room)]->receive()), "data"),
                "g" + std::to_string(i))
          << room;
    }
  players[0]->close();
  EXPECT_EQ(str(parse(players[1]->receive()), "type"), "closed");
  // A stop with every thread holding signalling sockets ends them all and the service.
  EXPECT_EQ(svc.stop(), 0);
}

TEST(ServiceSignal, RoomsOverTls) {
  ServiceProcess::Options o;
  o.tls = true;
  ServiceProcess svc(o);
  auto ann = svc.createUser("ann");
  WebSocketClient host(svc.caFile()), guest(svc.caFile());
  std::string error;
  ASSERT_TRUE(host.connect(svc.port(), "/signal", ann.token, &error)) << error;
  ASSERT_TRUE(guest.connect(svc.port(), "/signal", "", &error)) << error;
  host.send(R"({"type":"host","port":0})");
  std::string code = str(parse(host.receive()), "code");
  guest.send(R"({"type":"join","code":")" + code + R"(","port":0})");
  EXPECT_EQ(str(parse(guest.receive()).at("peer"), "name"), "ann");
  EXPECT_EQ(str(parse(host.receive()), "type"), "peer");
  guest.send(R"({"type":"signal","data":"ver:4"})");
  EXPECT_EQ(str(parse(host.receive()), "data"), "ver:4");
  EXPECT_TRUE(guest.ping());
  // The scripted socket over TLS too.
  WebSocketClient raw(svc.caFile());
  ASSERT_TRUE(raw.connect(svc.port(), "/test/raw-ws?script=fragments%3Aabcdef%3Bclose%3A1000"));
  EXPECT_EQ(raw.receive(), std::optional<std::string>("abcdef"));
  EXPECT_FALSE(raw.receive().has_value());
  EXPECT_EQ(raw.closeCode(), 1000);
}

// In a room a message may be up to 1 MiB; a socket in none sends only small ones.
TEST(ServiceSignal, AMessageOverTheLimitClosesOnlyThatSocket) {
  ServiceProcess svc;
  struct Case {
    bool inRoom;
    size_t bytes;
  };
  for (Case c : {Case{true, 1024 * 1024 + 10}, Case{false, 20 * 1024}}) {
    WebSocketClient big, other;
    ASSERT_TRUE(big.connect(svc.port(), "/signal"));
    ASSERT_TRUE(other.connect(svc.port(), "/signal"));
    if (c.inRoom) {
      big.send(R"({"type":"host","port":0})");
      ASSERT_EQ(str(parse(big.receive()), "type"), "hosted");
    }
    big.send(R"({"type":"signal","data":")" + std::string(c.bytes, 'b') + "\"}");
    EXPECT_FALSE(big.receive().has_value()) << c.bytes;
    EXPECT_TRUE(big.closed());
    EXPECT_EQ(big.closeCode(), 1009) << c.bytes;
    other.send(R"({"type":"host","port":0})");
    EXPECT_EQ(str(parse(other.receive()), "type"), "hosted");
  }
  EXPECT_EQ(svc.get("/health").status, 200);
}

TEST(ServiceSignal, ScriptedRawSocket) {
  ServiceProcess svc;
  WebSocketClient ws;
  std::string script = "fragments:{\"type\":\"hosted\",\"code\":\"ABC\"};big:5000;pair:{\"a\":1}|{\"b\":2};pong:50;wait:100000";
  std::string query;
  for (char c : script) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%%%02X", static_cast<unsigned char>(c));
    query += buf;
  }
  ASSERT_TRUE(ws.connect(svc.port(), "/test/raw-ws?script=" + query));
  EXPECT_EQ(ws.receive(), std::optional<std::string>(R"({"type":"hosted","code":"ABC"})"));
  EXPECT_EQ(ws.receive(), std::optional<std::string>(std::string(5000, 'x')));
  EXPECT_EQ(ws.receive(), std::optional<std::string>(R"({"a":1})"));
  EXPECT_EQ(ws.receive(), std::optional<std::string>(R"({"b":2})"));
  EXPECT_TRUE(ws.ping());

  WebSocketClient silent;
  ASSERT_TRUE(silent.connect(svc.port(), "/test/raw-ws?script=pong%3Anever%3Bwait%3A100000"));
  EXPECT_FALSE(silent.ping(std::chrono::milliseconds(300)));

  WebSocketClient closing;
  ASSERT_TRUE(closing.connect(svc.port(), "/test/raw-ws?script=text%3Abye%3Bclose%3A1001"));
  EXPECT_EQ(closing.receive(), std::optional<std::string>("bye"));
  EXPECT_FALSE(closing.receive().has_value());
  EXPECT_EQ(closing.closeCode(), 1001);
}

namespace {

// A raw /signal socket from one loopback address, through its handshake; -1 on failure.
int rawSignalSocket(int port, std::string const& from) {
  int fd = servicetest::connectTo(port, from.c_str());
  if (fd < 0) return -1;
  if (!servicetest::sendAll(
          fd,
          "GET /signal HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n")) {
    close(fd);
    return -1;
  }
  if (servicetest::readHeader(fd).rfind("HTTP/1.1 101", 0) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// A masked text frame's header (the mask all zero, so the payload goes as it is).
std::string frameHeader(bool fin, uint64_t length) {
  std::string h;
  h += static_cast<char>((fin ? 0x80 : 0x00) | 0x01);
  if (length < 126) {
    h += static_cast<char>(0x80 | length);
  } else if (length <= 0xffff) {
    h += static_cast<char>(0x80 | 126);
    h += static_cast<char>(length >> 8);
    h += static_cast<char>(length & 0xff);
  } else {
    h += static_cast<char>(0x80 | 127);
    for (int i = 7; i >= 0; --i) h += static_cast<char>((length >> (8 * i)) & 0xff);
  }
  h += std::string(4, '\0');
  return h;
}

}  // namespace

// 500 strangers' sockets, in no room, each leaving a message unfinished: those that state one
// larger than a socket in no room may send are closed at its header, the rest hold a little each,
// and once they close the service's memory is back where it was.
TEST(ServiceSignal, StrangersUnfinishedMessagesHoldLittleAndItComesBack) {
  servicetest::LiveMemoryOnly live;
  ServiceProcess::Options o;
  o.plainAllocator = true;
  ServiceProcess svc(o);
  ASSERT_EQ(svc.control("POST", "/test/settings", R"({"logRequests":false})").status, 200);
  int64_t const before = servicetest::residentKiB(svc.pid());
  std::vector<int> held, refused;
  for (int i = 0; i < 500; ++i) {
    std::string const from = "127.0.3." + std::to_string(2 + i / 50);
    int fd = rawSignalSocket(svc.port(), from);
    ASSERT_GE(fd, 0) << i;
    bool const large = i % 2 == 0;
    // A 1 MiB message with a quarter of it sent, or a small one's first frame.
    std::string bytes = large ? frameHeader(true, 1 << 20) + std::string(256 << 10, 'x')
                              : frameHeader(false, 12 << 10) + std::string(12 << 10, 'x');
    // The large one's rest may find the socket closed under it.
    servicetest::sendAll(fd, bytes);
    (large ? refused : held).push_back(fd);
  }
  // Each is closed by the service; all within half a minute together.
  auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  size_t closedByService = 0;
  for (int fd : refused) {
    char buf[4096];
    for (pollfd p{fd, POLLIN, 0}; std::chrono::steady_clock::now() < deadline && poll(&p, 1, 100) >= 0;) {
      if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) {
        ++closedByService;
        break;
      }
    }
    close(fd);
  }
  EXPECT_EQ(closedByService, refused.size());
  ASSERT_EQ(svc.get("/health").status, 200);
  int64_t const during = servicetest::residentKiB(svc.pid());
  // Held whole, the unfinished messages alone would take over 130 MiB.
  EXPECT_LT(during - before, 40 * 1024) << before << " KiB before, " << during << " KiB with the sockets";
  for (int fd : held) close(fd);
  EXPECT_TRUE(testsupport::waitUntil([&] {
    return servicetest::residentKiB(svc.pid()) - before < 16 * 1024;
  })) << before
      << " KiB before, " << servicetest::residentKiB(svc.pid()) << " KiB after they closed";
  EXPECT_EQ(svc.get("/health").status, 200);
}

// A socket that sends pongs nobody asked for, and never answers the service's pings, is closed
// after the idle time as one that sends nothing is; a client that answers its pings stays.
TEST(ServiceSignal, UnaskedPongsDoNotKeepASocketOpen) {
  ServiceProcess::Options o;
  o.args = {"--idle-timeout", "1"};
  ServiceProcess svc(o);
  WebSocketClient answering;
  ASSERT_TRUE(answering.connect(svc.port(), "/signal"));
  int fd = rawSignalSocket(svc.port(), "127.0.3.60");
  ASSERT_GE(fd, 0);
  // A masked pong with an empty payload, a few times a second, until the service closes.
  std::string const pong =
      std::string{static_cast<char>(0x8a), static_cast<char>(0x80)} + std::string(4, '\0');
  bool closed = false;
  auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!closed && std::chrono::steady_clock::now() < deadline) {
    if (send(fd, pong.data(), pong.size(), MSG_NOSIGNAL) < 0) {
      closed = true;
      break;
    }
    // The answering client's pending read answers the pings that came to it.
    EXPECT_FALSE(answering.receive(std::chrono::milliseconds(100)).has_value());
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) > 0) {
      char buf[256];
      ssize_t n = read(fd, buf, sizeof buf);  // the service's pings, then the end
      closed = n <= 0;
    }
  }
  close(fd);
  EXPECT_TRUE(closed);
  // The client that answered its pings all that time is still served.
  ASSERT_TRUE(answering.send(R"({"type":"host","port":0})"));
  EXPECT_EQ(str(parse(answering.receive()), "type"), "hosted");
}

// A socket that never reads what the service sends is closed within about the idle time, however
// it keeps the service writing: pings whose pongs pile up unread, or a room's signals that fill
// the kernel's buffers below the queue's bound. Others are served meanwhile.
TEST(ServiceSignal, ASocketThatNeverReadsIsClosed) {
  ServiceProcess::Options o;
  o.args = {"--idle-timeout", "1"};
  ServiceProcess svc(o);
  // Sends bytes without blocking until the service stops taking them.
  auto flood = [](int fd, std::string const& unit, size_t atMost) {
    size_t sent = 0;
    while (sent < atMost) {
      ssize_t n = send(fd, unit.data(), unit.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    return sent;
  };
  struct Case {
    char const* what;
    bool pings;
  };
  for (Case c : {Case{"pings", true}, Case{"a room's signals", false}}) {
    SCOPED_TRACE(c.what);
    int fd = rawSignalSocket(svc.port(), "127.0.3.70");
    ASSERT_GE(fd, 0);
    int const small = 4096;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    WebSocketClient other;
    if (c.pings) {
      // Masked pings of 100 bytes, each answered by a pong that is never read.
      std::string ping = std::string{static_cast<char>(0x89), static_cast<char>(0x80 | 100)} +
                         std::string(4, '\0') + std::string(100, 'p');
      std::string many;
      for (int i = 0; i < 1000; ++i) many += ping;
      EXPECT_GT(flood(fd, many, size_t{64} << 20), 0u);
    } else {
      std::string host = R"({"type":"host","port":0})";
      ASSERT_TRUE(servicetest::sendAll(fd, frameHeader(true, host.size()) + host));
      // The code comes in the first frame: read it, then read nothing more.
      std::string got;
      char buf[512];
      while (got.find("\"code\":\"") == std::string::npos ||
             got.find('"', got.find("\"code\":\"") + 8) == std::string::npos) {
        ssize_t n = read(fd, buf, sizeof buf);
        ASSERT_GT(n, 0);
        got.append(buf, static_cast<size_t>(n));
      }
      size_t at = got.find("\"code\":\"") + 8;
      std::string code = got.substr(at, got.find('"', at) - at);
      ASSERT_TRUE(other.connect(svc.port(), "/signal"));
      ASSERT_TRUE(other.send(R"({"type":"join","code":")" + code + R"(","port":0})"));
      ASSERT_EQ(str(parse(other.receive()), "type"), "joined");
      // 3 MiB of signals, below the queue's bound of 4 MiB; the guest keeps answering its pings.
      std::string const data(64 * 1024, 's');
      for (int i = 0; i < 48; ++i) ASSERT_TRUE(other.send(R"({"type":"signal","data":")" + data + "\"}"));
    }
    EXPECT_TRUE(testsupport::waitUntil([&] { return servicetest::resetUnder(fd); }));
    close(fd);
    EXPECT_EQ(svc.get("/health").status, 200);
  }
}

// A client sends frames once it has the handshake's answer: a frame sent behind the handshake in
// the same write is refused with the handshake, not dropped unread while the socket opens.
TEST(ServiceSignal, AFrameSentBeforeTheHandshakesAnswerIsRefused) {
  ServiceProcess svc;
  int fd = servicetest::connectTo(svc.port());
  ASSERT_GE(fd, 0);
  std::string const host = R"({"type":"host","port":0})";
  ASSERT_TRUE(servicetest::sendAll(
      fd,
      "GET /signal HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n" +
          frameHeader(true, host.size()) + host));
  std::string const answer = servicetest::readToEnd(fd);
  close(fd);
  EXPECT_EQ(servicetest::statusOf(answer), 400) << answer;
  // One that waits for the answer is served.
  WebSocketClient ok;
  ASSERT_TRUE(ok.connect(svc.port(), "/signal"));
  ASSERT_TRUE(ok.send(host));
  EXPECT_EQ(str(parse(ok.receive()), "type"), "hosted");
}

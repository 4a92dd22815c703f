// The relay through the real service when the signalling socket cannot take what is sent at once:
// an uplink slowed by a proxy (the library then takes frames in parts) and a service stopped in
// the middle of a burst. Every message arrives whole and in order, or both sides end with their
// error codes; nothing waits without a bound.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/LevelTransfer.h"
#include "net/LookFiles.h"
#include "net/LookTransfer.h"
#include "net/OutgoingParts.h"
#include "net/RaceMessages.h"
#include "net/Session.h"
#include "net/Transport.h"
#include "net/signal/Signal.h"
#include "online/Curl.h"
#include "online/WebSocket.h"
#include "orvo/Account.h"
#include "platform/levels/PlayerLevels.h"
#include "platform/settings/Settings.h"
#include "platform/skins/SkinStore.h"
#include "support/capture/StderrCapture.h"
#include "support/files/Files.h"
#include "support/netpeer/HandPeer.h"
#include "support/netpeer/RelayOnly.h"
#include "support/memory/ChildPeak.h"
#include "support/netpeer/Loopback.h"
#include "support/service/ServiceProcess.h"
#include "support/wait/WaitUntil.h"

namespace net = port::net;
namespace online = port::online;
namespace settings = port::platform::settings;
using testsupport::HandPeer;

namespace {

// The link of one socket, in front of the C library's send for the whole process (libcurl's
// included): on that socket at most what allowance holds goes, else the send would block.
struct ByteLink {
  std::atomic<int> fd{-1};
  std::atomic<size_t> allowance{0};
  std::atomic<size_t> taken{0};
};
ByteLink byteLink;

}  // namespace

extern "C" ssize_t send(int fd, const void* data, size_t size, int flags) {
  using Send = ssize_t (*)(int, const void*, size_t, int);
  static const Send real = reinterpret_cast<Send>(::dlsym(RTLD_NEXT, "send"));
  if (fd != byteLink.fd.load()) return real(fd, data, size, flags);
  const size_t allowed = std::min(size, byteLink.allowance.load());
  if (allowed == 0) {
    errno = EAGAIN;
    return -1;
  }
  const ssize_t sent = real(fd, data, allowed, flags);
  if (sent > 0) {
    byteLink.allowance -= static_cast<size_t>(sent);
    byteLink.taken += static_cast<size_t>(sent);
  }
  return sent;
}

namespace {

// A TCP proxy in front of the service that lets at most bytesPerSecond through from the client,
// with a small receive buffer so that the client's own buffer fills; the way back is not slowed.
class UplinkProxy {
 public:
  UplinkProxy(int servicePort, size_t bytesPerSecond) : target_(servicePort), rate_(bytesPerSecond) {
    listen_ = testsupport::listenOnLoopback(&port_, 16384);
    thread_ = std::thread([this] { run(); });
  }
  ~UplinkProxy() {
    stop_ = true;
    thread_.join();
    ::close(listen_);
  }
  int port() const { return port_; }
  size_t uplinkBytes() const { return up_.load(); }

 private:
  void run() {
    std::vector<std::pair<int, int>> pairs;  // client, service
    auto last = std::chrono::steady_clock::now();
    double allowance = 0;
    while (!stop_) {
      std::vector<pollfd> fds{{listen_, POLLIN, 0}};
      for (auto [c, s] : pairs) {
        fds.push_back({c, POLLIN, 0});
        fds.push_back({s, POLLIN, 0});
      }
      ::poll(fds.data(), fds.size(), 5);
      const auto now = std::chrono::steady_clock::now();
      allowance = std::min<double>(rate_ / 10.0,
                                   allowance + rate_ * std::chrono::duration<double>(now - last).count());
      last = now;
      const size_t polled = pairs.size();
      if (fds[0].revents & POLLIN) {
        const int c = ::accept(listen_, nullptr, nullptr);
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(target_));
        if (c >= 0 && ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) pairs.emplace_back(c, s);
      }
      char buf[65536];
      for (size_t i = 0; i < polled; ++i) {
        auto [c, s] = pairs[i];
        if ((fds[1 + 2 * i].revents & (POLLIN | POLLHUP)) && allowance >= 1) {
          const ssize_t n = ::recv(c, buf, std::min<size_t>(sizeof buf, static_cast<size_t>(allowance)), 0);
          if (n > 0) {
            allowance -= static_cast<double>(n);
            up_ += static_cast<size_t>(n);
            writeAll(s, buf, static_cast<size_t>(n));
          } else if (n == 0) {
            ::shutdown(s, SHUT_WR);
          }
        }
        if (fds[2 + 2 * i].revents & (POLLIN | POLLHUP)) {
          const ssize_t n = ::recv(s, buf, sizeof buf, 0);
          if (n > 0)
            writeAll(c, buf, static_cast<size_t>(n));
          else if (n == 0)
            ::shutdown(c, SHUT_WR);
        }
      }
    }
    for (auto [c, s] : pairs) {
      ::close(c);
      ::close(s);
    }
  }
  static void writeAll(int fd, const char* p, size_t n) {
    while (n > 0) {
      const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
      if (w <= 0) return;
      p += w;
      n -= static_cast<size_t>(w);
    }
  }

  int target_;
  double rate_;
  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> up_{0};
  std::thread thread_;
};

// The hand-spoken peer pumped on a thread of its own, so that it reads while the session is busy
// sending; the test reads what came under the lock.
class PumpedPeer {
 public:
  ~PumpedPeer() { stop(); }
  void start() {
    thread_ = std::thread([this] {
      while (!stop_) {
        {
          std::lock_guard<std::mutex> lock(mu);
          peer.pump();
          while (arrived.size() < peer.messages.size()) arrived.push_back(std::chrono::steady_clock::now());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  template <class F>
  auto with(F f) {
    std::lock_guard<std::mutex> lock(mu);
    return f(peer);
  }
  HandPeer peer;
  std::vector<std::chrono::steady_clock::time_point> arrived;  // of each of peer.messages
  std::mutex mu;

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A message of its number: the number first, then filler bytes that depend on it.
std::string numbered(int i, size_t size) {
  std::string m = "N" + std::to_string(i) + ":";
  m.reserve(size);
  while (m.size() < size) m.push_back(static_cast<char>('a' + (m.size() * 7 + static_cast<size_t>(i)) % 26));
  return m;
}

class RelayUplink : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::relayOnlyProcess();
    user = service.createUser("vessa");
    online::saveAccount(user.token, user.name);
    net::detail::setSessionClock(nullptr);
  }
  void TearDown() override {
    if (stopped) ::kill(service.pid(), SIGCONT);
    peer.stop();
    net::sessionClose();
    ASSERT_TRUE(testsupport::waitUntil([] { return !net::detail::sessionOpening(); }));
    net::signalSocket().stallLimitMs = online::WebSocket::kStallLimitMs;
    net::detail::setRelayQueueLimit(net::detail::kRelayQueueLimit);
  }
  // This side hosts through serverUrl; the peer joins directly and says hello; then the peer reads
  // on its own thread.
  void hostWithPeer(const std::string& serverUrl) {
    settings::set("online_server", serverUrl);
    ASSERT_TRUE(net::sessionHost());
    ASSERT_TRUE(testsupport::waitUntil([] {
      net::sessionFrame();
      return !net::sessionInfo().code.empty();
    }));
    HandPeer& p = peer.peer;
    ASSERT_TRUE(p.open(service));
    p.join(net::sessionInfo().code);
    ASSERT_TRUE(testsupport::waitUntil([&] {
      net::sessionFrame();
      p.pump();
      return p.count("id:") == 1;
    }));
    p.hello();
    ASSERT_TRUE(testsupport::waitUntil([] {
      net::sessionFrame();
      return net::sessionInfo().state == 4;
    }));
    peer.start();
  }
  size_t messagesArrived() {
    return peer.with([](HandPeer& p) { return p.messages.size(); });
  }
  // This side wears a look whose texture has that many bytes and shares an unpublished level of
  // that many, with the handlers of both files installed.
  void shareLookAndLevel(size_t textureBytes, size_t levelBytes) {
    sharedTexture.assign(textureBytes, 0);
    for (size_t i = 0; i < sharedTexture.size(); ++i) sharedTexture[i] = static_cast<char>((i * 2654435761u) >> 13);
    ASSERT_TRUE(testsupport::writeFile(port::platform::skins::folder() + "/skin-5/texture.png", sharedTexture));
    port::platform::skins::rescan();
    settings::set("skin", "skin-5");
    sharedLevel = port::platform::SharedLevel();
    sharedLevel.name = "Крыши";
    sharedLevel.palette = "resource_10";
    sharedLevel.map.resize(levelBytes);
    for (size_t i = 0; i < sharedLevel.map.size(); ++i) sharedLevel.map[i] = static_cast<uint8_t>(i * 31 + (i >> 11));
    sharedLevel.hash = port::platform::levelHash(sharedLevel.map);
    net::detail::setSharedLevelSource([this](port::platform::SharedLevel* out) {
      *out = sharedLevel;
      return true;
    });
    net::installLevelHandlers();
    net::installLookHandlers();
  }

  testsupport::ServiceProcess service;
  testsupport::TestUser user;
  PumpedPeer peer;
  bool stopped = false;
  std::string sharedTexture;
  port::platform::SharedLevel sharedLevel;
};

}  // namespace

TEST_F(RelayUplink, BurstThroughASlowUplinkArrivesWholeAndInOrder) {
  UplinkProxy proxy(service.port(), 4 * 1024 * 1024);
  hostWithPeer("http://127.0.0.1:" + std::to_string(proxy.port()));
  // 8 MiB in 32 messages of 256 KiB: far more than the socket buffers hold, so the library
  // takes frames in parts while the proxy lets them through.
  constexpr int kMessages = 32;
  constexpr size_t kSize = 256 * 1024;
  for (int i = 0; i < kMessages; ++i) {
    const std::string m = numbered(i, kSize);
    ASSERT_TRUE(net::sessionSend(m.data(), m.size(), true)) << "message " << i;
    net::sessionFrame();
  }
  ASSERT_TRUE(testsupport::waitUntil([&] {
    net::sessionFrame();
    return messagesArrived() >= kMessages || net::sessionInfo().state != 4;
  }));
  EXPECT_EQ(net::sessionInfo().state, 4);
  EXPECT_GT(proxy.uplinkBytes(), size_t(8) * 1024 * 1024);
  peer.with([&](HandPeer& p) {
    ASSERT_EQ(p.messages.size(), size_t(kMessages));
    for (int i = 0; i < kMessages; ++i) EXPECT_TRUE(p.messages[i] == numbered(i, kSize)) << "message " << i;
  });
}

TEST_F(RelayUplink, ServiceStoppedMidBurstEndsBothSidesWithTheirErrors) {
  hostWithPeer(service.baseUrl());
  net::signalSocket().stallLimitMs = 200;
  // The service stops after the first message came through; the rest of the burst fills the
  // socket buffers until the socket takes nothing more.
  const std::string first = numbered(0, 64 * 1024);
  ASSERT_TRUE(net::sessionSend(first.data(), first.size(), true));
  ASSERT_TRUE(testsupport::waitUntil([&] {
    net::sessionFrame();
    return messagesArrived() == 1;
  }));
  ASSERT_EQ(::kill(service.pid(), SIGSTOP), 0);
  stopped = true;
  testsupport::StderrCapture err;
  bool refused = false;
  for (int i = 1; i < 400 && !refused; ++i) {
    const std::string m = numbered(i, 256 * 1024);
    refused = !net::sessionSend(m.data(), m.size(), true);
  }
  EXPECT_TRUE(refused) << "a stopped service took 100 MiB";
  // The socket that takes nothing is given up over the next frames: the session ends with its
  // error and a closed relay event.
  ASSERT_TRUE(testsupport::waitUntil([&] {
    net::sessionFrame();
    return net::sessionInfo().state == 5;
  }));
  EXPECT_NE(err.text().find("соединение не принимает данные 200 мс"), std::string::npos) << err.text();
  EXPECT_EQ(net::sessionInfo().error, net::SessionError::signalLost);
  bool closedEvent = false;
  net::Received r;
  while (net::sessionPoll(&r))
    if (r.kind == net::Event::closed && r.connection == net::kRelayConnection) closedEvent = true;
  EXPECT_TRUE(closedEvent);
  // The service goes on; the peer hears that this side left, and what it got is whole.
  ASSERT_EQ(::kill(service.pid(), SIGCONT), 0);
  stopped = false;
  ASSERT_TRUE(testsupport::waitUntil([&] {
    return peer.with([](HandPeer& p) {
      for (const auto& j : p.inbox)
        if (j["type"].str() == "left" || j["type"].str() == "closed") return true;
      return false;
    });
  }));
  peer.with([&](HandPeer& p) {
    ASSERT_GE(p.messages.size(), 1u);
    EXPECT_TRUE(p.messages[0] == first);
    for (size_t i = 1; i < p.messages.size(); ++i)
      EXPECT_TRUE(p.messages[i] == numbered(static_cast<int>(i), 256 * 1024)) << "message " << i;
  });
}

TEST_F(RelayUplink, ServicePausedWhileIdleIsWaitedOut) {
  hostWithPeer(service.baseUrl());
  ASSERT_EQ(::kill(service.pid(), SIGSTOP), 0);
  stopped = true;
  // A small message fits the socket's buffer: it waits there while the service is stopped.
  const std::string m = numbered(7, 10000);
  ASSERT_TRUE(net::sessionSend(m.data(), m.size(), true));
  net::sessionFrame();
  ASSERT_EQ(::kill(service.pid(), SIGCONT), 0);
  stopped = false;
  ASSERT_TRUE(testsupport::waitUntil([&] {
    net::sessionFrame();
    return messagesArrived() == 1 || net::sessionInfo().state != 4;
  }));
  EXPECT_EQ(net::sessionInfo().state, 4);
  peer.with([&](HandPeer& p) { EXPECT_TRUE(p.messages.at(0) == m); });
}

TEST_F(RelayUplink, AFullQueueRefusesWholeMessagesWithOneLineAndSendsWhatItTookOnceTheServiceGoesOn) {
  hostWithPeer(service.baseUrl());
  net::detail::setRelayQueueLimit(1 << 20);
  net::signalSocket().stallLimitMs = 600000;
  ASSERT_EQ(::kill(service.pid(), SIGSTOP), 0);
  stopped = true;
  testsupport::StderrCapture err;
  // 64 KiB messages while the service takes nothing: the queue fills, and every send returns at once.
  int accepted = 0;
  size_t backlog = 0;
  for (int i = 0; i < 100; ++i) {
    const std::string m = numbered(i, 64 * 1024);
    const size_t before = net::relayBacklog();
    if (!net::sessionSend(m.data(), m.size(), true)) {
      EXPECT_EQ(net::relayBacklog(), before) << "a refused message leaves nothing of it queued";
      backlog = before;
      break;
    }
    ++accepted;
    net::sessionFrame();
  }
  ASSERT_GT(accepted, 0);
  ASSERT_LT(accepted, 100) << "a stopped service took 6 MiB into a queue of 1 MiB";
  EXPECT_LE(backlog, (size_t(1) << 20) + 2 * net::detail::kRelayAheadBytes);
  // Refused again: still one line, and the session stays up.
  for (int i = 0; i < 3; ++i) {
    const std::string m = numbered(1000 + i, 64 * 1024);
    EXPECT_FALSE(net::sessionSend(m.data(), m.size(), true));
  }
  const std::string line = "ретранслятор: очередь отправки полна";
  const size_t first = err.text().find(line);
  ASSERT_NE(first, std::string::npos) << err.text();
  EXPECT_EQ(err.text().find(line, first + 1), std::string::npos) << err.text();
  EXPECT_EQ(net::sessionInfo().state, 4);
  ASSERT_EQ(::kill(service.pid(), SIGCONT), 0);
  stopped = false;
  ASSERT_TRUE(testsupport::waitUntil([&] {
    net::sessionFrame();
    return net::relayBacklog() == 0 || net::sessionInfo().state != 4;
  }));
  const std::string after = numbered(accepted, 64 * 1024);
  ASSERT_TRUE(net::sessionSend(after.data(), after.size(), true));
  ASSERT_TRUE(testsupport::waitUntil([&] {
    net::sessionFrame();
    return messagesArrived() > static_cast<size_t>(accepted) || net::sessionInfo().state != 4;
  }));
  peer.with([&](HandPeer& p) {
    ASSERT_EQ(p.messages.size(), static_cast<size_t>(accepted) + 1);
    for (int i = 0; i <= accepted; ++i) EXPECT_TRUE(p.messages[i] == numbered(i, 64 * 1024)) << "message " << i;
  });
}

// Through a home uplink of 1 MB/s the host shares a level of 1 MiB and sends its look's texture of
// 3 MiB when the guest asks for it, while the race goes on: every frame of the host stays short and
// both files arrive whole.
TEST_F(RelayUplink, ALookAndALevelGoThroughASlowUplinkWithoutALongFrameAndArriveWhole) {
  ASSERT_NO_FATAL_FAILURE(shareLookAndLevel(3 << 20, 1 << 20));
  const std::string& texture = sharedTexture;
  const port::platform::SharedLevel& level = sharedLevel;

  UplinkProxy proxy(service.port(), 1000 * 1000);
  hostWithPeer("http://127.0.0.1:" + std::to_string(proxy.port()));
  net::setRaceConnection(net::kRelayConnection);
  double longest = 0;
  int frames = 0;
  // One frame of the host: the session, the opponent's messages, the parts going out, a runner frame.
  auto frame = [&](auto&& also) {
    const auto start = std::chrono::steady_clock::now();
    net::sessionFrame();
    net::Received r;
    while (net::sessionPoll(&r))
      if (r.kind == net::Event::message) net::receive(r, true);
    also();
    net::partsFrame(net::detail::sessionNow());
    net::sendRace(net::Writer(net::msgRunnerFrame).u32(static_cast<uint32_t>(frames)), false);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    longest = std::max(longest, ms);
    ++frames;
  };
  frame([] {
    net::lookConnected();
    net::announceSharedLevel(true);
  });
  // The guest has not got the texture: it asks for it.
  const std::vector<uint8_t> ask = net::lookPartMessage(net::kLookTexture, 0, nullptr, 0).data();
  peer.with([&](HandPeer& p) { p.relay(std::string(ask.begin(), ask.end())); });
  auto partsOf = [](const HandPeer& p, uint8_t type, size_t skip) {
    std::string got;
    for (const std::string& m : p.messages)
      if (m.size() > skip && static_cast<uint8_t>(m[0]) == type) got += m.substr(skip);
    return got;
  };
  ASSERT_TRUE(testsupport::waitUntil(
      [&] {
        frame([] {});
        return net::sessionInfo().state != 4 || peer.with([&](HandPeer& p) {
          return partsOf(p, net::msgLookPart, 7).size() >= texture.size() && partsOf(p, net::msgLevelPart, 6).size() >= level.map.size();
        });
      },
      std::chrono::seconds(60)));
  EXPECT_EQ(net::sessionInfo().state, 4);
  EXPECT_LT(longest, 50.0) << "the longest of " << frames << " frames";
  EXPECT_GT(frames, 100) << "the files went over many frames";
  peer.with([&](HandPeer& p) {
    EXPECT_TRUE(partsOf(p, net::msgLookPart, 7) == texture);
    const std::string map = partsOf(p, net::msgLevelPart, 6);
    EXPECT_TRUE(map == std::string(level.map.begin(), level.map.end()));
    size_t runnerFrames = 0;
    for (const std::string& m : p.messages) runnerFrames += static_cast<uint8_t>(m[0]) == net::msgRunnerFrame ? 1 : 0;
    EXPECT_GT(runnerFrames, 100u) << "the race went on meanwhile";
  });
  net::detail::setSharedLevelSource(nullptr);
  net::levelTransferDisconnected();
  net::dropParts();
  net::setRaceConnection(0);
  settings::set("skin", "");
}

// The race's last messages (leaving the race) go just before the session is closed on purpose,
// while the opponent's messages keep coming: what waits for a slow uplink still goes out over the
// next frames, in order, before the room is left, and neither the close nor those frames wait.
TEST_F(RelayUplink, MessagesWaitingWhenTheRelayIsClosedStillArriveBeforeTheLeave) {
  UplinkProxy proxy(service.port(), 4 * 1000 * 1000);
  hostWithPeer("http://127.0.0.1:" + std::to_string(proxy.port()));
  constexpr int kMessages = 7;  // more than the socket buffers on the way hold
  for (int i = 0; i < kMessages; ++i) {
    const std::string m = numbered(i, i + 1 < kMessages ? 1000 * 1000 : 20);
    ASSERT_TRUE(net::sessionSend(m.data(), m.size(), true)) << "message " << i;
    net::sessionFrame();
  }
  double longest = 0;
  auto timed = [&](auto&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    longest = std::max(longest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  };
  timed([] { net::sessionClose(); });
  EXPECT_EQ(net::sessionInfo().state, 0);
  EXPECT_FALSE(net::sessionSend("x", 1, true)) << "a closed session takes nothing more";
  bool left = false;
  ASSERT_TRUE(testsupport::waitUntil([&] {
    timed([] { net::sessionFrame(); });
    return peer.with([&](HandPeer& p) {
      if (!left) p.relay(std::string(40, 'o'));  // the opponent's runner frames
      for (auto& j : p.inbox) left = left || j["type"].str() == "left" || j["type"].str() == "closed";
      return left;
    });
  }));
  EXPECT_LT(longest, 50.0);
  peer.with([&](HandPeer& p) {
    ASSERT_EQ(p.messages.size(), size_t(kMessages));
    for (int i = 0; i < kMessages; ++i)
      EXPECT_TRUE(p.messages[i] == numbered(i, i + 1 < kMessages ? 1000 * 1000 : 20)) << "message " << i;
  });
}

// Many small messages while the service takes nothing: the queue's bound holds for the memory they
// take, not only for their bytes.
TEST_F(RelayUplink, AQueueOfManySmallMessagesStaysWithinItsBoundInMemory) {
  hostWithPeer(service.baseUrl());
  net::signalSocket().stallLimitMs = 600000;
  ASSERT_EQ(::kill(service.pid(), SIGSTOP), 0);
  stopped = true;
  const long long before = testsupport::statusKiB("VmRSS");
  const std::string m(16, 'x');
  size_t accepted = 0;
  while (net::sessionSend(m.data(), m.size(), true)) ++accepted;
  const long long grew = testsupport::statusKiB("VmRSS") - before;
  EXPECT_GT(accepted, 1000u);
  EXPECT_LT(grew, 2 * static_cast<long long>(net::detail::kRelayQueueLimit / 1024)) << accepted << " messages";
}

namespace {

using SteadyClock = std::chrono::steady_clock;

// A race through a slow uplink while the host shares an unpublished level and sends its look's
// texture: the host runs its frames as the game does and sends a numbered race message every
// 16 ms carrying its send time; the peer notes when each arrives.
class RelayRace : public RelayUplink {
 protected:
  void TearDown() override {
    net::detail::setSharedLevelSource(nullptr);
    net::levelTransferDisconnected();
    net::dropParts();
    net::setRaceConnection(0);
    settings::set("skin", "");
    RelayUplink::TearDown();
  }
  // A race message of its number, as long as a runner frame.
  static std::vector<uint8_t> raceMessage(uint32_t number) {
    const auto sent =
        std::chrono::duration_cast<std::chrono::microseconds>(SteadyClock::now().time_since_epoch());
    net::Writer w(net::msgRunnerFrame);
    w.u32(number).u64(static_cast<uint64_t>(sent.count()));
    while (w.size() < 40) w.u8(static_cast<uint8_t>(number * 7 + w.size()));
    return w.data();
  }
  static bool raceMessageWhole(const std::string& m, uint32_t number, int64_t* sentUs) {
    const std::vector<uint8_t> bytes(m.begin(), m.end());
    if (bytes.size() != 40) return false;
    net::Reader r(bytes);
    if (r.type() != net::msgRunnerFrame || r.u32() != number) return false;
    *sentUs = static_cast<int64_t>(r.u64());
    for (size_t i = 14; i < 40; ++i)
      if (bytes[i] != static_cast<uint8_t>(number * 7 + i)) return false;
    return true;
  }

  void raceThroughUplink(size_t bytesPerSecond, size_t levelBytes, size_t textureBytes) {
    ASSERT_NO_FATAL_FAILURE(shareLookAndLevel(textureBytes, levelBytes));
    const std::string& texture = sharedTexture;
    const port::platform::SharedLevel& level = sharedLevel;

    UplinkProxy proxy(service.port(), bytesPerSecond);
    hostWithPeer("http://127.0.0.1:" + std::to_string(proxy.port()));
    net::setRaceConnection(net::kRelayConnection);
    uint32_t sent = 0;
    auto lastSent = SteadyClock::now() - std::chrono::seconds(1);
    bool closed = false;
    auto frame = [&] {
      if (!closed) {
        net::sessionFrame();
        net::Received r;
        while (net::sessionPoll(&r))
          if (r.kind == net::Event::message) net::receive(r, true);
        net::partsFrame(net::detail::sessionNow());
      } else {
        net::sessionFrame();
      }
      if (!closed && SteadyClock::now() - lastSent >= std::chrono::milliseconds(16)) {
        const std::vector<uint8_t> m = raceMessage(sent++);
        ASSERT_TRUE(net::relaySend(m.data(), m.size()));
        lastSent = SteadyClock::now();
      }
    };
    auto partsOf = [](const HandPeer& p, uint8_t type, size_t skip) {
      std::string got;
      for (const std::string& m : p.messages)
        if (m.size() > skip && static_cast<uint8_t>(m[0]) == type) got += m.substr(skip);
      return got;
    };
    net::lookConnected();
    net::announceSharedLevel(true);
    const std::vector<uint8_t> ask = net::lookPartMessage(net::kLookTexture, 0, nullptr, 0).data();
    peer.with([&](HandPeer& p) { p.relay(std::string(ask.begin(), ask.end())); });
    const auto start = SteadyClock::now();
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
          frame();
          return net::sessionInfo().state != 4 || peer.with([&](HandPeer& p) {
            return partsOf(p, net::msgLookPart, 7).size() >= texture.size() &&
                   partsOf(p, net::msgLevelPart, 6).size() >= level.map.size();
          });
        },
        std::chrono::seconds(120)));
    const double transferSeconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
    ASSERT_EQ(net::sessionInfo().state, 4) << "the session stays up";
    const uint32_t duringTransfer = sent;

    // The level goes again, and with its first part under way the race's last messages are sent
    // and the session closed: they all arrive, before the leave.
    const size_t levelBefore = peer.with([&](HandPeer& p) { return partsOf(p, net::msgLevelPart, 6).size(); });
    net::announceSharedLevel(true);
    ASSERT_TRUE(testsupport::waitUntil([&] {
      frame();
      return peer.with([&](HandPeer& p) { return partsOf(p, net::msgLevelPart, 6).size() > levelBefore; });
    }));
    for (int i = 0; i < 20; ++i) {
      const std::vector<uint8_t> m = raceMessage(sent++);
      ASSERT_TRUE(net::relaySend(m.data(), m.size()));
    }
    net::sessionClose();
    closed = true;
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
          frame();
          return peer.with([&](HandPeer& p) {
            for (auto& j : p.inbox)
              if (j["type"].str() == "left" || j["type"].str() == "closed") return true;
            return false;
          });
        },
        std::chrono::seconds(30)));

    std::lock_guard<std::mutex> lock(peer.mu);
    {
      const HandPeer& p = peer.peer;
      EXPECT_TRUE(partsOf(p, net::msgLookPart, 7).substr(0, texture.size()) == texture);
      EXPECT_TRUE(partsOf(p, net::msgLevelPart, 6).substr(0, level.map.size()) ==
                  std::string(level.map.begin(), level.map.end()));
      uint32_t next = 0;
      double longest = 0, total = 0;
      for (size_t i = 0; i < p.messages.size(); ++i) {
        if (static_cast<uint8_t>(p.messages[i][0]) != net::msgRunnerFrame) continue;
        int64_t sentUs = 0;
        ASSERT_TRUE(raceMessageWhole(p.messages[i], next, &sentUs))
            << "race message " << next << " whole, in order";
        const int64_t arrivedUs =
            std::chrono::duration_cast<std::chrono::microseconds>(peer.arrived[i].time_since_epoch()).count();
        const double delay = static_cast<double>(arrivedUs - sentUs) / 1000.0;
        if (next < duringTransfer) {
          longest = std::max(longest, delay);
          total += delay;
        }
        ++next;
      }
      EXPECT_EQ(next, sent) << "every race message arrived, the last 20 after the close";
      // What may be ahead of a race message: the rest of one part (base64 on the wire), and what
      // the relay lets wait in the queue and the system.
      const double partWire = static_cast<double>(net::kLevelPartBytes) * 4 / 3 + 512;
      const double boundMs = (partWire + static_cast<double>(net::detail::kRelayAheadBytes)) * 1000 /
                                 static_cast<double>(bytesPerSecond) +
                             250;
      std::printf(
          "uplink %zu B/s: %u race messages during %.1f s of transfer, delay mean %.0f ms, longest %.0f ms "
          "(bound %.0f ms, one part %.0f ms)\n",
          bytesPerSecond, duringTransfer, transferSeconds, total / std::max<uint32_t>(duringTransfer, 1),
          longest, boundMs, partWire * 1000 / static_cast<double>(bytesPerSecond));
      EXPECT_LT(longest, boundMs);
    }
  }
};

}  // namespace

TEST_F(RelayRace, RaceMessagesGoAheadOfALookAndALevelThroughAnUplinkOf100KBps) {
  raceThroughUplink(100 * 1000, 250 * 1000, 150 * 1000);
}

TEST_F(RelayRace, RaceMessagesGoAheadOfALookAndALevelThroughAnUplinkOf1MBps) {
  raceThroughUplink(1000 * 1000, 1 << 20, 1 << 20);
}

// A service that takes nothing while the race goes on: runner frames the full queue refuses are
// only late news, but a refused go (a reliable race message) would leave a hole the other side
// cannot see, so the connection ends as lost, with one line and a closed event the race handles.
TEST_F(RelayUplink, ARaceMessageTheFullQueueRefusesEndsTheConnectionAsLostButARunnerFrameDoesNot) {
  hostWithPeer(service.baseUrl());
  net::detail::setRelayQueueLimit(256 * 1024);
  net::signalSocket().stallLimitMs = 600000;
  net::setRaceConnection(net::kRelayConnection);
  ASSERT_EQ(::kill(service.pid(), SIGSTOP), 0);
  stopped = true;
  testsupport::StderrCapture err;
  int frames = 0;
  while (net::sendRace(net::Writer(net::msgRunnerFrame)
                           .u32(static_cast<uint32_t>(frames))
                           .bytes(std::string(400, 'f').data(), 400),
                       false)) {
    ASSERT_LT(++frames, 100000) << "a stopped service took every runner frame";
    if (frames % 16 == 0) net::sessionFrame();
  }
  // Then the shortest until not even one goes.
  while (net::sendRace(net::Writer(net::msgRunnerFrame), false)) ASSERT_LT(++frames, 1000000);
  net::sessionFrame();
  EXPECT_EQ(net::sessionInfo().state, 4) << "a refused runner frame ends nothing";
  EXPECT_FALSE(net::sendLevel(net::msgGo, 2));
  EXPECT_EQ(net::sessionInfo().state, 5);
  EXPECT_EQ(net::sessionInfo().error, net::SessionError::signalLost);
  bool closedEvent = false;
  net::Received r;
  while (net::sessionPoll(&r))
    closedEvent = closedEvent || (r.kind == net::Event::closed && r.connection == net::kRelayConnection &&
                                  r.text.find("сообщение 5 не ушло сопернику") != std::string::npos);
  EXPECT_TRUE(closedEvent);
  EXPECT_FALSE(net::sendLevel(net::msgLeftRace, 2)) << "nothing more goes on the lost connection";
  const std::string line = "сообщение 5 не ушло сопернику — связь прервана";
  const size_t first = err.text().find(line);
  ASSERT_NE(first, std::string::npos) << err.text();
  EXPECT_EQ(err.text().find(line, first + 1), std::string::npos) << err.text();
  net::setRaceConnection(0);
}

// A link that takes one byte a second of the socket's clock, for a minute of it (more than twice
// the time a link may move nothing) while megabytes wait: the session stays up and its queue
// within its bound; once the link takes nothing at all, the session's time-out ends it.
TEST_F(RelayUplink, ALinkTakingAByteASecondStaysUpWhileTheQueueStaysBounded) {
  hostWithPeer(service.baseUrl());
  curl_socket_t fd = CURL_SOCKET_BAD;
  ASSERT_EQ(online::curl::api().easy_getinfo(net::signalSocket().handle, CURLINFO_ACTIVESOCKET, &fd),
            CURLE_OK);
  static int64_t now;
  now = online::WebSocket::monotonicMs();
  net::signalSocket().clock = [] { return now; };
  EXPECT_EQ(net::signalSocket().stallLimitMs, static_cast<int>(net::detail::kLinkStallMs));
  testsupport::StderrCapture err;
  byteLink.fd = fd;
  for (int i = 0; i < 8; ++i) {
    const std::string m = numbered(i, 256 * 1024);
    ASSERT_TRUE(net::sessionSend(m.data(), m.size(), true));
  }
  size_t longestBacklog = 0;
  for (int second = 0; second < 60; ++second) {
    const size_t before = byteLink.taken;
    byteLink.allowance += 1;
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
          net::sessionFrame();
          return byteLink.taken > before || net::sessionInfo().state != 4;
        },
        std::chrono::seconds(10)));
    now += 1000;
    net::sessionFrame();
    const std::string race = numbered(1000 + second, 40);
    net::sessionSend(race.data(), race.size(), true);
    longestBacklog = std::max(longestBacklog, net::relayBacklog());
    ASSERT_EQ(net::sessionInfo().state, 4) << "cut after " << second << " s of a link that moved";
  }
  EXPECT_GT(longestBacklog, size_t(1) << 20) << "megabytes waited";
  EXPECT_LE(longestBacklog, net::detail::kRelayQueueLimit);
  // Nothing moves any more: lost after the time-out counted from the last byte, a second ago, not
  // before (the library may still take bytes into its own buffer for a few frames).
  const int64_t stillFrom = now - 1000;
  while (net::sessionInfo().state == 4 && now - stillFrom < 10 * net::detail::kLinkStallMs) {
    now += 500;
    net::sessionFrame();
  }
  EXPECT_EQ(net::sessionInfo().state, 5);
  EXPECT_GE(now - stillFrom, net::detail::kLinkStallMs);
  EXPECT_LE(now - stillFrom, 2 * net::detail::kLinkStallMs);
  EXPECT_NE(err.text().find("соединение не принимает данные 25000 мс"), std::string::npos) << err.text();
  byteLink.fd = -1;
  net::signalSocket().clock = &online::WebSocket::monotonicMs;
}

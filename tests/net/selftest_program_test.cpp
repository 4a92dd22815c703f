// The network self-tests as the program runs them (--net-room, --net-join, --net-host,
// --net-connect), two processes at a time: through rooms of the real service, by the relay and by
// peer-to-peer connections of the loopback stand-in library, and directly by address.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "online/Json.h"
#include "support/files/Files.h"
#include "support/gnsloop/LoopGns.h"
#include "support/netpeer/Loopback.h"
#include "support/program/Program.h"
#include "support/service/ServiceProcess.h"
#include "support/wait/WaitUntil.h"

namespace gnsloop = testsupport::gnsloop;
using testsupport::TempDir;

namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

// One run of the program with its output in files, in a folder of its own under dir.
class ProgramRun {
 public:
  ProgramRun(const TempDir& dir, const std::string& name, const std::vector<std::string>& args, const Env& env) {
    testsupport::ProgramOptions o;
    o.program = CORVANTA_EXE;
    if (const char* display = std::getenv("DISPLAY")) o.display = display;
    o.folder = dir / name;
    testsupport::makeDirs(o.folder + "/data");
    o.unset = {"OSTREL_NET_RELAY", "OSTREL_GNS", "OSTREL_TURN", "OSTREL_ICE", "OSTREL_STUN", "OSTREL_NET_LOG",
               "OSTREL_NET_TEST_LAG"};
    o.env = env;
    o.args = args;
    child_.start(o);
  }
  int wait() {
    if (status_ >= 0) return status_;
    const int status = child_.wait(std::chrono::minutes(3));
    if (status >= 0)
      status_ = testsupport::exitStatusOf(status);
    else
      ADD_FAILURE() << "the program did not end";
    return status_;
  }
  std::string out() const { return child_.out(); }
  std::string err() const { return child_.log(); }
  // The text after prefix on the first line of standard output that has it, once it is there.
  std::string waitForLine(const std::string& prefix) {
    std::string found;
    EXPECT_TRUE(testsupport::waitUntil([&] {
      const std::string text = out();
      const size_t at = text.find(prefix);
      if (at == std::string::npos) return false;
      const size_t end = text.find('\n', at);
      if (end == std::string::npos) return false;
      found = text.substr(at + prefix.size(), end - at - prefix.size());
      return true;
    })) << prefix << " in " << out() << err();
    return found;
  }

 private:
  testsupport::ProgramChild child_;
  int status_ = -1;
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The sizes of the relayed messages' chunks one side sent, as the service relayed them.
std::vector<std::vector<size_t>> relayedMessages(const testsupport::ServiceProcess& svc, const std::string& from) {
  const auto r = svc.control("GET", "/test/signals");
  const boost::json::value all = r.json();
  std::vector<std::vector<size_t>> messages;
  std::vector<size_t> current;
  for (const auto& v : all.as_array()) {
    if (v.at("from").as_string() != from) continue;
    const std::string data(v.at("data").as_string());
    if (data.rfind("R:", 0) != 0 && data.rfind("r:", 0) != 0) continue;
    std::string bytes;
    EXPECT_TRUE(port::online::base64Decode(data.substr(2), &bytes));
    current.push_back(bytes.size());
    if (data[0] == 'r') messages.push_back(current), current.clear();
  }
  return messages;
}

int countSignals(const testsupport::ServiceProcess& svc, const std::string& prefix) {
  const auto r = svc.control("GET", "/test/signals");
  const boost::json::value all = r.json();
  int n = 0;
  for (const auto& v : all.as_array()) n += std::string(v.at("data").as_string()).rfind(prefix, 0) == 0;
  return n;
}

struct RoomCase {
  const char* name;
  Env host, guest;
  bool relayed;
};

uint16_t freeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

}  // namespace

TEST(NetSelfTestProgram, RoomAndJoinEchoEveryReliableProbeByRelayAndPeerToPeer) {
  testsupport::ServiceProcess svc;
  const std::string missing = "/nonexistent/libGameNetworkingSockets.so";
  const std::vector<RoomCase> cases = {
      {"relay forced on the host", {{"OSTREL_GNS", gnsloop::kLibrary}, {"OSTREL_NET_RELAY", "1"}},
       {{"OSTREL_GNS", gnsloop::kLibrary}}, true},
      {"relay forced on the guest", {{"OSTREL_GNS", gnsloop::kLibrary}},
       {{"OSTREL_GNS", gnsloop::kLibrary}, {"OSTREL_NET_RELAY", "yes"}}, true},
      {"no network library at all", {{"OSTREL_GNS", missing}}, {{"OSTREL_GNS", missing}}, true},
      {"peer to peer", {{"OSTREL_GNS", gnsloop::kLibrary}, {"OSTREL_NET_RELAY", "0"}},
       {{"OSTREL_GNS", gnsloop::kLibrary}}, false},
  };
  for (const RoomCase& c : cases) {
    SCOPED_TRACE(c.name);
    svc.control("DELETE", "/test/signals");
    TempDir dir;
    Env hostEnv = c.host, guestEnv = c.guest;
    hostEnv.emplace_back("OSTREL_ONLINE_SERVER", svc.baseUrl());
    guestEnv.emplace_back("OSTREL_ONLINE_SERVER", svc.baseUrl());
    ProgramRun host(dir, "host", {"--net-room"}, hostEnv);
    const std::string code = host.waitForLine("сеть: комната ");
    ASSERT_FALSE(code.empty());
    ProgramRun guest(dir, "guest", {"--net-join", code}, guestEnv);
    EXPECT_EQ(guest.wait(), 0) << guest.out() << guest.err();
    EXPECT_EQ(host.wait(), 0) << host.out() << host.err();
    EXPECT_TRUE(contains(guest.out(), "сеть: надёжных вернулось 5 из 5, ненадёжных — ")) << guest.out();
    EXPECT_EQ(contains(guest.out(), "(ретранслятор)"), c.relayed) << guest.out();
    EXPECT_TRUE(contains(host.out(), "сеть: соперник отключился, эхо — ")) << host.out();
    if (c.relayed) {
      // The long probe went whole in chunks of 3000, and came back one byte longer.
      const auto sent = relayedMessages(svc, "guest");
      const auto echoed = relayedMessages(svc, "host");
      ASSERT_GE(sent.size(), 5u);
      EXPECT_EQ(sent[2], (std::vector<size_t>{3000, 3000, 3000, 1002}));
      EXPECT_EQ(sent[0], (std::vector<size_t>{2}));
      ASSERT_GE(echoed.size(), 5u);
      EXPECT_EQ(echoed[2], (std::vector<size_t>{3000, 3000, 3000, 1003}));
      EXPECT_EQ(countSignals(svc, "ice:"), 0);
    } else {
      EXPECT_GT(countSignals(svc, "ice:"), 0);
      EXPECT_TRUE(relayedMessages(svc, "guest").empty());
    }
  }
}

TEST(NetSelfTestProgram, RoomFailuresEndWithStatusOne) {
  testsupport::ServiceProcess svc;
  TempDir dir;
  ProgramRun guest(dir, "guest", {"--net-join", "NOSUCH"},
            {{"OSTREL_ONLINE_SERVER", svc.baseUrl()}, {"OSTREL_GNS", "/nonexistent/lib.so"}});
  EXPECT_EQ(guest.wait(), 1);
  EXPECT_TRUE(contains(guest.err(), "сеть: нет комнаты с этим кодом\n")) << guest.err();
  EXPECT_TRUE(contains(guest.out(), "сеть: надёжных вернулось 0 из 5")) << guest.out();
  // A service that does not answer: the host cannot even get a room.
  ProgramRun host(dir, "host", {"--net-room"}, {{"OSTREL_ONLINE_SERVER", "http://127.0.0.1:9"}, {"OSTREL_GNS", "/nonexistent/lib.so"}});
  EXPECT_EQ(host.wait(), 1);
  EXPECT_TRUE(contains(host.out(), "сеть: сигнальный сервер не отвечает, эхо — 0\n")) << host.out();
}

TEST(NetSelfTestProgram, JoinWhoseUpgradeIsNeverAnsweredEndsWithStatusOneAndNoSignal) {
  // Connections are taken by the kernel and never answered: only the open's own bound ends it.
  int port = 0;
  const int silent = testsupport::listenOnLoopback(&port);
  ASSERT_GE(silent, 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(port);
  TempDir dir;
  ProgramRun guest(dir, "guest", {"--net-join", "ABCD"},
                   {{"OSTREL_ONLINE_SERVER", url}, {"OSTREL_GNS", "/nonexistent/lib.so"}});
  EXPECT_EQ(guest.wait(), 1) << guest.out() << guest.err();
  EXPECT_TRUE(contains(guest.err(), "сеть: сигнальный сервер не отвечает\n")) << guest.err();
  ::close(silent);
}

TEST(NetSelfTestProgram, HostAndConnectByAddressOverTheStandInLibrary) {
  TempDir dir;
  const std::string port = std::to_string(freeLoopbackPort());
  ProgramRun host(dir, "host", {"--net-host", port}, {{"OSTREL_GNS", gnsloop::kLibrary}});
  host.waitForLine("сеть: жду на порту " + port);
  ProgramRun guest(dir, "guest", {"--net-connect", "127.0.0.1:" + port}, {{"OSTREL_GNS", gnsloop::kLibrary}});
  EXPECT_EQ(guest.wait(), 0) << guest.out() << guest.err();
  EXPECT_EQ(host.wait(), 0) << host.out() << host.err();
  EXPECT_TRUE(std::regex_search(guest.out(), std::regex("сеть: надёжных вернулось 5 из 5, ненадёжных — [1-9][0-9]* из 40, пинг -?[0-9]+ мс\n")))
      << guest.out();
  EXPECT_TRUE(contains(host.out(), "сеть: пир отключился (до встречи), эхо — 45\n")) << host.out();

  // Without the library both sides say so and end with 2; a bad port or address with 1.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--net-host", "7777"}, std::vector<std::string>{"--net-connect", "127.0.0.1:7777"}}) {
    ProgramRun r(dir, "nolib", args, {{"OSTREL_GNS", "/nonexistent/lib.so"}});
    EXPECT_EQ(r.wait(), 2);
    EXPECT_TRUE(contains(r.err(), "сеть недоступна: нет библиотеки GameNetworkingSockets: ")) << r.err();
  }
  ProgramRun badPort(dir, "badport", {"--net-host", "70000"}, {{"OSTREL_GNS", gnsloop::kLibrary}});
  EXPECT_EQ(badPort.wait(), 1);
  ProgramRun badAddress(dir, "badaddress", {"--net-connect", "nowhere"}, {{"OSTREL_GNS", gnsloop::kLibrary}});
  EXPECT_EQ(badAddress.wait(), 1);
  EXPECT_TRUE(contains(badAddress.err(), "сеть: адрес — «IP:порт»: nowhere\n")) << badAddress.err();
}

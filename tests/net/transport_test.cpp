// The network transport's binding of the library's flat functions and its semantics, shown against
// the loopback stand-in library of tests/support/gnsloop (not the real library's interoperability).
// The transport loads its library once per process, so every case runs in a child process of its
// own ("...Child" suites), with the library, player folder and call record named in its environment.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "net/OutgoingParts.h"
#include "net/RaceMessages.h"
#include "net/Transport.h"
#include "support/capture/StderrCapture.h"
#include "support/child/RunSelf.h"
#include "support/files/Files.h"
#include "support/gnsloop/LoopGns.h"
#include "support/wait/WaitUntil.h"

namespace net = port::net;
using testsupport::Env;
using testsupport::TempDir;
using testsupport::waitUntil;
namespace gnsloop = testsupport::gnsloop;

namespace {

// The environment of a child: its library, player folder and call record, and none of the
// variables that change the transport unless a case sets them.
Env childEnv(const TempDir& dir, const std::string& library, Env more = {}) {
  Env env = {{"OSTREL_GNS", library},       {"OSTREL_DATA", dir / "data"},     {"LOOPGNS_RECORD", dir / "calls"},
             {"NET_TEST_DIR", dir.path()},  {"OSTREL_TURN", std::nullopt},     {"OSTREL_STUN", std::nullopt},
             {"OSTREL_ICE", std::nullopt},  {"OSTREL_NET_LOG", std::nullopt},  {"OSTREL_NET_TEST_LAG", std::nullopt}};
  for (auto& [name, value] : more) {
    auto it = std::find_if(env.begin(), env.end(), [&](const auto& e) { return e.first == name; });
    if (it != env.end())
      it->second = value;
    else
      env.emplace_back(name, value);
  }
  return env;
}

std::string testDir() {
  const char* dir = std::getenv("NET_TEST_DIR");
  return dir ? dir : "";
}

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::vector<std::string> recorded() { return gnsloop::calls(env("LOOPGNS_RECORD")); }

bool recordedLine(const std::string& line) {
  const auto lines = recorded();
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string netLog() { return testsupport::readFile(env("OSTREL_DATA") + "/net.log"); }

// Every event the transport has, collected as it comes.
struct Events {
  std::vector<net::Received> all;
  void pump() {
    net::Received r;
    while (net::poll(&r)) all.push_back(std::move(r));
  }
  int count(net::Event kind, uint32_t connection = 0) const {
    return static_cast<int>(std::count_if(all.begin(), all.end(), [&](const net::Received& e) {
      return e.kind == kind && (connection == 0 || e.connection == connection);
    }));
  }
  const net::Received* first(net::Event kind, uint32_t connection = 0) const {
    for (const auto& e : all)
      if (e.kind == kind && (connection == 0 || e.connection == connection)) return &e;
    return nullptr;
  }
  // Waits until pred holds over the events, pumping the transport.
  template <class Pred>
  bool until(Pred pred) {
    return waitUntil([&] {
      pump();
      return pred(*this);
    });
  }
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

uint16_t hostOnFreePort() {
  for (int attempt = 0; attempt < 20; ++attempt) {
    const uint16_t port = freeLoopbackPort();
    if (net::host(port)) return port;
  }
  return 0;
}

std::vector<uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

bool sendText(uint32_t connection, const std::string& text, bool reliable) {
  return net::send(connection, text.data(), text.size(), reliable);
}

// One process connected to itself: the outgoing connection and the one its listen socket accepted.
struct SelfPair {
  uint32_t out = 0, in = 0;
};
SelfPair connectToSelf(Events& events) {
  SelfPair pair;
  const uint16_t port = hostOnFreePort();
  EXPECT_NE(port, 0);
  std::string err;
  pair.out = net::connect("127.0.0.1:" + std::to_string(port), &err);
  EXPECT_NE(pair.out, 0u) << err;
  EXPECT_TRUE(events.until([](const Events& e) { return e.count(net::Event::connected) >= 2; }));
  for (const auto& e : events.all)
    if (e.kind == net::Event::connected && e.connection != pair.out) pair.in = e.connection;
  EXPECT_NE(pair.in, 0u);
  return pair;
}

}  // namespace

// ---- Two processes over loopback ----

TEST(TransportTest, TwoProcessesExchangeReliableAndUnreliableMessagesAndTheHostSeesOneClosedEvent) {
  TempDir dir;
  const pid_t host = testsupport::startSelf("TransportPeerChild.Hosts", childEnv(dir, gnsloop::kLibrary, {{"LOOPGNS_RECORD", dir / "host-calls"}, {"OSTREL_DATA", dir / "host"}}));
  const pid_t guest = testsupport::startSelf("TransportPeerChild.Connects", childEnv(dir, gnsloop::kLibrary, {{"LOOPGNS_RECORD", dir / "guest-calls"}, {"OSTREL_DATA", dir / "guest"}}));
  EXPECT_EQ(testsupport::waitTestProgram(guest), 0);
  EXPECT_EQ(testsupport::waitTestProgram(host), 0);
  // The guest's sends carried the reliable flag with no Nagle delay (9) or the unreliable one (1).
  const auto calls = gnsloop::calls(dir / "guest-calls");
  int reliable = 0, unreliable = 0;
  for (const auto& line : calls) {
    if (line.rfind("SendMessageToConnection", 0) != 0) continue;
    reliable += line.find("flags=9") != std::string::npos;
    unreliable += line.find("flags=1") != std::string::npos && line.find("flags=9") == std::string::npos;
  }
  EXPECT_EQ(reliable, 5);
  EXPECT_EQ(unreliable, 40);
  EXPECT_NE(std::find(calls.begin(), calls.end(), "ConnectByIPAddress port=" + testsupport::readFile(dir / "port") +
                                                      " status-callback=yes send-rate=" +
                                                      std::to_string(net::detail::kSendRateMax)),
            calls.end());
}

TEST(TransportTest, Release141ServesAddressesWithoutPeerToPeerSaysSoAndAnswersPing) {
  TempDir dir;
  EXPECT_EQ(testsupport::runSelf("TransportReleaseChild.Release141", childEnv(dir, gnsloop::kRelease141)), 0);
  // The listen socket and the connection were given the send rates, and the library paced by them.
  const auto calls = gnsloop::calls(dir / "calls");
  const std::string rate = " send-rate=" + std::to_string(net::detail::kSendRateMax);
  int withRate = 0;
  for (const auto& line : calls)
    if (line.rfind("CreateListenSocketIP", 0) == 0 || line.rfind("ConnectByIPAddress", 0) == 0)
      withRate += line.find(rate) != std::string::npos ? 1 : -100;
  EXPECT_EQ(withRate, 2);
}

TEST(TransportReleaseChild, Release141) {
  SKIP_UNLESS_CHILD();
  ASSERT_TRUE(net::available());
  EXPECT_FALSE(net::p2pAvailable());
  EXPECT_EQ(net::identity(), "");
  EXPECT_NE(netLog().find("P2P выключен (нет SteamAPI_ISteamNetworkingSockets_CreateListenSocketP2P) — соперник в "
                          "комнате только через ретранслятор"),
            std::string::npos)
      << netLog();
  Events events;
  const SelfPair pair = connectToSelf(events);
  // The status comes back as a bool with other bytes above it: a connection has its ping, a
  // handle the library does not know has none.
  EXPECT_GE(net::ping(pair.out), 0);
  EXPECT_GE(net::ping(pair.in), 0);
  EXPECT_EQ(net::ping(0xABCDEFu), -1);
  // 4 MiB reliably: at the library's default rate this would take 16 s; at the rate set, a moment.
  std::vector<uint8_t> big(4u << 20);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 13);
  ASSERT_TRUE(net::send(pair.out, big.data(), big.size(), true));
  ASSERT_TRUE(events.until([&](const Events& e) { return e.count(net::Event::message, pair.in) == 1; }));
  EXPECT_TRUE(events.first(net::Event::message, pair.in)->bytes == big);
  net::shutdown();
}

TEST(TransportPeerChild, Hosts) {
  SKIP_UNLESS_CHILD();
  ASSERT_TRUE(net::available());
  const uint16_t port = hostOnFreePort();
  ASSERT_NE(port, 0);
  testsupport::writeFile(testDir() + "/port.tmp", std::to_string(port));
  ::rename((testDir() + "/port.tmp").c_str(), (testDir() + "/port").c_str());

  Events events;
  int echoed = 0;
  uint32_t peer = 0;
  ASSERT_TRUE(waitUntil([&] {
    net::Received r;
    while (net::poll(&r)) {
      if (r.kind == net::Event::message) {
        std::vector<uint8_t> echo = {'e'};
        echo.insert(echo.end(), r.bytes.begin(), r.bytes.end());
        EXPECT_TRUE(net::send(r.connection, echo.data(), echo.size(), !r.bytes.empty() && r.bytes[0] == 'n'));
        ++echoed;
      } else if (r.kind == net::Event::connected) {
        peer = r.connection;
        EXPECT_GE(net::ping(peer), 0);
      }
      events.all.push_back(std::move(r));
    }
    return events.count(net::Event::closed) > 0;
  }));
  // Pumping on shows no second closed event, and the handle is gone.
  for (int i = 0; i < 200; ++i) events.pump();
  ASSERT_EQ(events.count(net::Event::closed), 1);
  const net::Received* closed = events.first(net::Event::closed);
  EXPECT_EQ(closed->connection, peer);
  EXPECT_EQ(closed->text, "до встречи");
  EXPECT_EQ(echoed, 45);
  EXPECT_EQ(events.count(net::Event::connected), 1);
  EXPECT_FALSE(events.first(net::Event::connected)->text.empty());
  EXPECT_EQ(net::ping(peer), -1);
  EXPECT_FALSE(sendText(peer, "n9", true));
  // The transport let the library close the connection the peer ended, without lingering.
  EXPECT_TRUE(recordedLine("CloseConnection conn=" + std::to_string(peer) + " reason=0 debug= linger=0"));
  net::shutdown();
  EXPECT_NE(netLog().find("GameNetworkingSockets — " + env("OSTREL_GNS")), std::string::npos);
}

TEST(TransportPeerChild, Connects) {
  SKIP_UNLESS_CHILD();
  const std::string portFile = testDir() + "/port";
  ASSERT_TRUE(waitUntil([&] { return !testsupport::readFile(portFile).empty(); }));
  std::string err;
  const uint32_t connection = net::connect("127.0.0.1:" + testsupport::readFile(portFile), &err);
  ASSERT_NE(connection, 0u) << err;
  Events events;
  ASSERT_TRUE(events.until([&](const Events& e) { return e.count(net::Event::connected, connection) == 1; }));
  EXPECT_GE(net::ping(connection), 0);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(sendText(connection, "n" + std::to_string(i), true));
  for (int i = 0; i < 40; ++i) EXPECT_TRUE(sendText(connection, "b" + std::to_string(i), false));
  ASSERT_TRUE(events.until([&](const Events& e) { return e.count(net::Event::message, connection) == 45; }));
  int reliableEchoes = 0;
  for (const auto& e : events.all)
    if (e.kind == net::Event::message) {
      ASSERT_GE(e.bytes.size(), 2u);
      EXPECT_EQ(e.bytes[0], 'e');
      reliableEchoes += e.bytes[1] == 'n';
    }
  EXPECT_EQ(reliableEchoes, 5);
  EXPECT_EQ(events.first(net::Event::message)->bytes, bytes("en0"));
  net::disconnect(connection);
  // A connection closed here gives no closed event here.
  for (int i = 0; i < 50; ++i) events.pump();
  EXPECT_EQ(events.count(net::Event::closed), 0);
  EXPECT_TRUE(recordedLine("CloseConnection conn=" + std::to_string(connection) + " reason=0 debug=до встречи linger=1"));
  net::shutdown();
}

// ---- Loading ----

struct LoadCase {
  const char* name;
  std::string library;
  bool ok;
  std::string why;  // the text available gives (a prefix for the loader's own text)
  bool found;
  bool p2p;
};

TEST(TransportTest, LoadingAnswersWithTheFailureTextsAndPeerToPeerOnlyWhenComplete) {
  const std::vector<LoadCase> cases = {
      {"no file", "", false, "нет библиотеки GameNetworkingSockets: ", false, false},
      {"base function missing", gnsloop::kNoRunCallbacks, false, "нет SteamAPI_ISteamNetworkingSockets_RunCallbacks", true, false},
      {"no sockets accessor", gnsloop::kNoSocketsAccessor, false, "нет SteamNetworkingSockets_LibV12", true, false},
      {"start fails", gnsloop::kInitFails, false, "GameNetworkingSockets_Init: loopback test library refuses to start", true, false},
      {"P2P function missing", gnsloop::kNoP2P, true, "", true, false},
      {"older accessor names", gnsloop::kOldAccessors, true, "", true, true},
      {"whole library", gnsloop::kLibrary, true, "", true, true},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string library = c.library.empty() ? dir / "lib/libGameNetworkingSockets.so" : c.library;
    EXPECT_EQ(testsupport::runSelf("TransportLoadChild.Loads",
                                   childEnv(dir, library,
                                            {{"EXPECT_OK", c.ok ? "1" : "0"}, {"EXPECT_WHY", c.why},
                                             {"EXPECT_FOUND", c.found ? "1" : "0"}, {"EXPECT_P2P", c.p2p ? "1" : "0"},
                                             {"EXPECT_MISSING_FILE", c.library.empty() ? "1" : "0"}})),
              0);
  }
}

TEST(TransportLoadChild, Loads) {
  SKIP_UNLESS_CHILD();
  const bool ok = env("EXPECT_OK") == "1";
  std::string why;
  EXPECT_EQ(net::available(&why), ok);
  if (ok)
    EXPECT_TRUE(why.empty());
  else
    EXPECT_EQ(why.rfind(env("EXPECT_WHY"), 0), 0u) << why;
  EXPECT_EQ(net::libraryFound(), env("EXPECT_FOUND") == "1");
  EXPECT_EQ(net::p2pAvailable(), env("EXPECT_P2P") == "1");
  const std::string id = net::identity();
  if (env("EXPECT_P2P") == "1")
    EXPECT_TRUE(std::regex_match(id, std::regex("str:p-[0-9a-f]{16}"))) << id;
  else
    EXPECT_EQ(id, "");

  if (!ok) {
    // Every entry point answers false, 0 or nothing, with the loading text where it gives one.
    std::string err;
    EXPECT_FALSE(net::host(27015, &err));
    EXPECT_EQ(err, why);
    EXPECT_EQ(net::connect("127.0.0.1:27015", &err), 0u);
    EXPECT_FALSE(net::listenP2P(&err));
    EXPECT_EQ(err, why);
    EXPECT_EQ(net::connectP2P("str:p-0123456789abcdef", &err), 0u);
    EXPECT_FALSE(sendText(5, "x", true));
    net::Received r;
    EXPECT_FALSE(net::poll(&r));
    EXPECT_EQ(net::ping(5), -1);
    net::receivedSignal("blob");
    net::disconnect(5);
    net::shutdown();
    if (env("EXPECT_MISSING_FILE") == "1") {
      // The library appears; the failed load is still not retried in this process.
      ASSERT_TRUE(testsupport::writeFile(env("OSTREL_GNS"), testsupport::readFile(gnsloop::kLibrary)));
      EXPECT_FALSE(net::available(&why));
      EXPECT_EQ(dlopen(env("OSTREL_GNS").c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
    } else {
      EXPECT_FALSE(net::available());
      const auto calls = recorded();
      EXPECT_LE(gnsloop::count(calls, "Init "), 1);
      EXPECT_EQ(gnsloop::count(calls, "Init "), env("EXPECT_WHY").rfind("GameNetworkingSockets_Init", 0) == 0 ? 1 : 0);
      EXPECT_EQ(gnsloop::count(calls, "Create"), 0);
    }
    return;
  }

  // A loaded library serves listening, connecting, sending and polling, with or without P2P.
  Events events;
  const SelfPair pair = connectToSelf(events);
  EXPECT_TRUE(sendText(pair.out, "hello", true));
  EXPECT_TRUE(sendText(pair.in, "back", false));
  ASSERT_TRUE(events.until([](const Events& e) { return e.count(net::Event::message) == 2; }));
  EXPECT_EQ(events.first(net::Event::message, pair.in)->bytes, bytes("hello"));
  EXPECT_EQ(events.first(net::Event::message, pair.out)->bytes, bytes("back"));
  if (env("EXPECT_P2P") != "1") {
    std::string err;
    EXPECT_FALSE(net::listenP2P(&err));
    EXPECT_EQ(err, "в библиотеке нет P2P (ICE)");
    EXPECT_EQ(net::connectP2P("str:p-0123456789abcdef", &err), 0u);
    EXPECT_EQ(err, "в библиотеке нет P2P (ICE)");
    EXPECT_EQ(gnsloop::count(recorded(), "SetGlobalConfigValue"), 0);
  }
  // After shutdown the next call loads and starts the library again.
  net::shutdown();
  EXPECT_TRUE(net::available());
  EXPECT_EQ(gnsloop::count(recorded(), "Init "), 2);
  EXPECT_EQ(gnsloop::count(recorded(), "Kill"), 1);
  net::shutdown();
}

// ---- Addresses, ports and the relay handle ----

TEST(TransportTest, AddressesPortsAndTheRelayHandleNeverReachTheLibraryWhenTheyShouldNot) {
  TempDir dir;
  EXPECT_EQ(testsupport::runSelf("TransportAddressChild.Checks", childEnv(dir, gnsloop::kLibrary)), 0);
  for (const auto& line : gnsloop::calls(dir / "calls")) EXPECT_EQ(line.find("4294967295"), std::string::npos) << line;
}

TEST(TransportAddressChild, Checks) {
  SKIP_UNLESS_CHILD();
  // The relay handle goes to the session's relay (none yet) before anything is loaded...
  EXPECT_FALSE(sendText(net::kRelayConnection, "x", true));
  EXPECT_EQ(net::ping(net::kRelayConnection), -1);
  net::disconnect(net::kRelayConnection);
  EXPECT_TRUE(recorded().empty());
  ASSERT_TRUE(net::available());
  // ...and after.
  EXPECT_FALSE(sendText(net::kRelayConnection, "x", false));
  EXPECT_EQ(net::ping(net::kRelayConnection), -1);
  net::disconnect(net::kRelayConnection);
  EXPECT_FALSE(sendText(0, "x", true));
  EXPECT_EQ(net::ping(0), -1);

  for (const std::string address : {"127.0.0.1", "127.0.0.1:0", "[::1]", "localhost:27015", "", "127.0.0.1:99999"}) {
    SCOPED_TRACE(address);
    std::string err;
    EXPECT_EQ(net::connect(address, &err), 0u);
    EXPECT_EQ(err, "адрес — «IP:порт»: " + address);
  }
  EXPECT_EQ(gnsloop::count(recorded(), "ConnectByIPAddress"), 0);
  // The library refuses at once (this one speaks loopback only).
  std::string err;
  EXPECT_EQ(net::connect("10.1.2.3:5000", &err), 0u);
  EXPECT_EQ(err, "не подключиться к 10.1.2.3:5000");

  // A connection that fails later ends with one closed event carrying the library's reason.
  const uint16_t nobody = freeLoopbackPort();
  const uint32_t refused = net::connect("127.0.0.1:" + std::to_string(nobody), &err);
  ASSERT_NE(refused, 0u) << err;
  Events events;
  ASSERT_TRUE(events.until([&](const Events& e) { return e.count(net::Event::closed, refused) == 1; }));
  EXPECT_EQ(events.first(net::Event::closed, refused)->text, "Connection refused");

  // A port in use cannot be listened on; listening again closes the earlier socket first.
  const uint16_t port = hostOnFreePort();
  ASSERT_NE(port, 0);
  ASSERT_TRUE(net::host(port));  // the same port again: the earlier socket was closed
  EXPECT_EQ(gnsloop::count(recorded(), "CloseListenSocket"), 1);
  const int blocker = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ::listen(blocker, 1);
  ::getsockname(blocker, reinterpret_cast<sockaddr*>(&a), &len);
  const uint16_t busy = ntohs(a.sin_port);
  EXPECT_FALSE(net::host(busy, &err));
  EXPECT_EQ(err, "порт " + std::to_string(busy) + " не открыть");
  ::close(blocker);
  net::shutdown();
}

// ---- Identities and peer-to-peer signalling ----

TEST(TransportTest, PeerIdentityNeedsTheStringPrefixAndFewerThan32Bytes) {
  struct Case {
    std::string text;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"str:p-0123456789abcdef", true}, {"str:" + std::string(31, 'a'), true}, {"str:" + std::string(32, 'a'), false},
      {"p-0123456789abcdef", false},    {"STR:abc", false},                   {"steamid:76561197960265728", false},
      {"", false},
  };
  for (const Case& c : cases) {
    std::string generic;
    EXPECT_EQ(net::detail::parsePeerIdentity(c.text, &generic), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ("str:" + generic, c.text);
    }
  }
}

TEST(TransportTest, PeerToPeerConnectsThroughOpaqueSignallingBlobs) {
  TempDir dir;
  EXPECT_EQ(testsupport::runSelf("TransportP2PChild.Signals", childEnv(dir, gnsloop::kLibrary)), 0);
}

namespace {
// Carries every blob the library wants sent back into it, as a signalling server between two
// peers would; the number carried.
int carrySignals() {
  int carried = 0;
  std::string blob;
  while (net::takeSignal(&blob)) {
    EXPECT_FALSE(blob.empty());
    net::receivedSignal(blob);
    ++carried;
  }
  return carried;
}
}  // namespace

TEST(TransportP2PChild, Signals) {
  SKIP_UNLESS_CHILD();
  ASSERT_TRUE(net::p2pAvailable());
  const std::string me = net::identity();
  std::string err;
  EXPECT_EQ(net::connectP2P("str:" + std::string(32, 'a'), &err), 0u);
  EXPECT_EQ(err, "идентификатор пира не разобрать: str:" + std::string(32, 'a'));
  EXPECT_EQ(gnsloop::count(recorded(), "ConnectP2PCustomSignaling"), 0);

  // Without a P2P listen socket the offer is rejected and the caller's connection closes.
  const uint32_t early = net::connectP2P(me, &err);
  ASSERT_NE(early, 0u) << err;
  Events events;
  ASSERT_TRUE(events.until([&](const Events& e) {
    carrySignals();
    return e.count(net::Event::closed, early) == 1;
  }));
  EXPECT_EQ(events.first(net::Event::closed, early)->text, "Peer rejected the connection");

  // With one open the offer is answered and both ends connect.
  ASSERT_TRUE(net::listenP2P(&err)) << err;
  ASSERT_TRUE(net::listenP2P(&err));  // opened once
  EXPECT_EQ(gnsloop::count(recorded(), "CreateListenSocketP2P port=0 status-callback=yes"), 1);
  events.all.clear();
  const uint32_t out = net::connectP2P(me, &err);
  ASSERT_NE(out, 0u) << err;
  EXPECT_TRUE(recordedLine("ConnectP2PCustomSignaling peer=" + me + " port=0 status-callback=yes"));
  ASSERT_TRUE(events.until([&](const Events& e) {
    carrySignals();
    return e.count(net::Event::connected) == 2;
  }));
  uint32_t in = 0;
  for (const auto& e : events.all)
    if (e.kind == net::Event::connected && e.connection != out) in = e.connection;
  ASSERT_NE(in, 0u);
  // The answer came from the library's own thread and was carried too.
  EXPECT_TRUE(waitUntil([] {
    carrySignals();
    return gnsloop::count(recorded(), "ReceivedP2PCustomSignal loopgns answer ") == 1;
  }));
  EXPECT_NE(netLog().find("from the service thread"), std::string::npos);
  EXPECT_TRUE(sendText(out, "over p2p", true));
  ASSERT_TRUE(events.until([&](const Events& e) { return e.count(net::Event::message, in) == 1; }));
  EXPECT_EQ(events.first(net::Event::message, in)->bytes, bytes("over p2p"));
  net::disconnect(out);
  ASSERT_TRUE(events.until([&](const Events& e) { return e.count(net::Event::closed, in) == 1; }));
  EXPECT_EQ(events.first(net::Event::closed, in)->text, "до встречи");

  // Empty blobs never reach the library.
  const int before = gnsloop::count(recorded(), "ReceivedP2PCustomSignal");
  net::receivedSignal("");
  EXPECT_EQ(gnsloop::count(recorded(), "ReceivedP2PCustomSignal"), before);
  net::shutdown();
  std::string blob;
  EXPECT_FALSE(net::takeSignal(&blob));
}

// ---- Configuration, TURN and the log ----

TEST(TransportTest, TurnVariableNeedsTwoCommas) {
  struct Case {
    std::string text;
    bool ok;
    std::string url, username, credential;
  };
  const std::vector<Case> cases = {
      {"turn:relay.test:3478,user,secret", true, "turn:relay.test:3478", "user", "secret"},
      {"turn:a:1,u,p,with,commas", true, "turn:a:1", "u", "p,with,commas"},
      {",,", true, "", "", ""},
      {"turn:a:1,user", false, "", "", ""},
      {"turn:a:1", false, "", "", ""},
      {"", false, "", "", ""},
  };
  for (const Case& c : cases) {
    std::string url, username, credential;
    EXPECT_EQ(net::detail::parseTurnVariable(c.text, &url, &username, &credential), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(url, c.url);
    EXPECT_EQ(username, c.username);
    EXPECT_EQ(credential, c.credential);
  }
}

TEST(TransportTest, TurnListsDropSchemeAndQueryAndSkipEmptyServers) {
  const auto lists = net::detail::turnLists({"turn:a.test:3478?transport=udp", "", "turn:?x", "b.test:5349"}, "u", "p");
  EXPECT_EQ(lists.servers, "a.test:3478,b.test:5349");
  EXPECT_EQ(lists.users, "u,u");
  EXPECT_EQ(lists.passwords, "p,p");
  const auto none = net::detail::turnLists({"turn:", "?only"}, "u", "p");
  EXPECT_EQ(none.servers, "");
  EXPECT_EQ(none.users, "");
  EXPECT_EQ(net::detail::logLevelVariable("3"), 3);
  EXPECT_EQ(net::detail::logLevelVariable("abc"), 0);
  EXPECT_EQ(net::detail::logLevelVariable("4x"), 0);
  EXPECT_EQ(net::detail::logLevelVariable(nullptr), 0);
}

TEST(TransportTest, ConfigurationFromTheEnvironmentReachesTheLibraryAndCredentialsNeverTheLog) {
  TempDir dir;
  EXPECT_EQ(testsupport::runSelf("TransportConfigChild.FromEnvironment",
                                 childEnv(dir, gnsloop::kLibrary,
                                          {{"OSTREL_TURN", "turn:relay.test:3478?transport=tcp,user1,s3cr3t-pass"},
                                           {"OSTREL_STUN", "stun.test:3478"},
                                           {"OSTREL_ICE", "relay"},
                                           {"OSTREL_NET_TEST_LAG", "25"},
                                           {"OSTREL_NET_LOG", "3"}})),
            0);
  EXPECT_EQ(testsupport::readFile(dir / "data/net.log").find("s3cr3t-pass"), std::string::npos);
}

TEST(TransportConfigChild, FromEnvironment) {
  SKIP_UNLESS_CHILD();
  testsupport::StderrCapture err;
  ASSERT_TRUE(net::available());
  for (const char* line : {"SetGlobalConfigValueString 103 stun.test:3478", "SetGlobalConfigValueInt32 104 1",
                           "SetGlobalConfigValueInt32 9 20971520", "SetGlobalConfigValueInt32 4 25",
                           "SetDebugOutputFunction 6", "SetGlobalConfigValueInt32 17 6",
                           "SetGlobalConfigValueString 107 relay.test:3478", "SetGlobalConfigValueString 108 user1",
                           "SetGlobalConfigValueString 109 s3cr3t-pass"})
    EXPECT_TRUE(recordedLine(line)) << line;
  // Lists from the signalling server no longer replace the forced ones.
  net::setTurn({"turn:other.test:3478"}, "user2", "other-secret");
  EXPECT_EQ(gnsloop::count(recorded(), "SetGlobalConfigValueString 107"), 1);
  net::log("проверка строки с %s", "s3cr3t-pass");
  const std::string log = netLog();
  for (const char* line : {"ICE — только через ретранслятор (OSTREL_ICE=relay)",
                           "проверка: задержка отправки 25 мс (OSTREL_NET_TEST_LAG)", "ретранслятор TURN: relay.test:3478",
                           "gns: loopgns: config 109 = ***"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
  EXPECT_EQ(log.find("s3cr3t-pass"), std::string::npos);
  // With OSTREL_NET_LOG above 2 the library's lines are echoed to standard error, masked as well.
  EXPECT_NE(err.text().find("gns: loopgns: config 107 = relay.test:3478"), std::string::npos);
  EXPECT_EQ(err.text().find("s3cr3t-pass"), std::string::npos);
  net::shutdown();
}

TEST(TransportTest, DefaultConfigurationAndTurnListsFromTheServer) {
  TempDir dir;
  EXPECT_EQ(testsupport::runSelf("TransportConfigChild.Defaults",
                                 childEnv(dir, gnsloop::kLibrary,
                                          {{"OSTREL_TURN", "turn:relay.test:3478,only-one-comma"},
                                           {"OSTREL_NET_LOG", "verbose"},
                                           {"OSTREL_NET_TEST_LAG", "soon"}})),
            0);
}

TEST(TransportConfigChild, Defaults) {
  SKIP_UNLESS_CHILD();
  testsupport::StderrCapture err;
  ASSERT_TRUE(net::available());
  const auto calls = recorded();
  EXPECT_EQ(gnsloop::count(calls, "SetGlobalConfigValueString 103 "), 1);
  EXPECT_FALSE(recordedLine("SetGlobalConfigValueString 103 "));
  EXPECT_TRUE(recordedLine("SetGlobalConfigValueInt32 104 2147483647"));
  EXPECT_TRUE(recordedLine("SetGlobalConfigValueInt32 9 20971520"));
  EXPECT_TRUE(recordedLine("SetDebugOutputFunction 5"));
  EXPECT_TRUE(recordedLine("SetGlobalConfigValueInt32 17 5"));
  EXPECT_EQ(gnsloop::count(calls, "SetGlobalConfigValueInt32 4 "), 0);
  EXPECT_EQ(gnsloop::count(calls, "SetGlobalConfigValueString 107"), 0);
  // The library's lines go to net.log only.
  EXPECT_NE(netLog().find("gns: loopgns: debug output at level 5"), std::string::npos);
  EXPECT_EQ(err.text().find("gns: "), std::string::npos);

  net::setTurn({"turn:a.test:3478?transport=udp", "", "b.test:5349"}, "u", "pw-secret");
  EXPECT_TRUE(recordedLine("SetGlobalConfigValueString 107 a.test:3478,b.test:5349"));
  EXPECT_TRUE(recordedLine("SetGlobalConfigValueString 108 u,u"));
  EXPECT_TRUE(recordedLine("SetGlobalConfigValueString 109 pw-secret,pw-secret"));
  net::setTurn({}, "u", "pw-secret");
  EXPECT_TRUE(recordedLine("SetGlobalConfigValueString 107 "));
  const std::string log = netLog();
  EXPECT_NE(log.find("ретранслятор TURN: a.test:3478,b.test:5349"), std::string::npos);
  EXPECT_NE(log.find("ретранслятор TURN: нет"), std::string::npos);
  EXPECT_EQ(log.find("pw-secret"), std::string::npos);
  net::shutdown();
}

TEST(TransportTest, NetLogRotatesOnlyWhenARunLogsSomething) {
  TempDir dir;
  ASSERT_TRUE(testsupport::writeFile(dir / "data/net.log", "last run\n"));
  ASSERT_TRUE(testsupport::writeFile(dir / "data/net.prev.log", "the run before\n"));
  // No library: nothing is logged, both files stay.
  EXPECT_EQ(testsupport::runSelf("TransportLogChild.LogsNothing", childEnv(dir, dir / "missing.so")), 0);
  EXPECT_EQ(testsupport::readFile(dir / "data/net.log"), "last run\n");
  EXPECT_EQ(testsupport::readFile(dir / "data/net.prev.log"), "the run before\n");
  // Loading logs the library's path: the last run's log moves aside, the older one is lost.
  EXPECT_EQ(testsupport::runSelf("TransportLogChild.Logs", childEnv(dir, gnsloop::kLibrary)), 0);
  EXPECT_EQ(testsupport::readFile(dir / "data/net.prev.log"), "last run\n");
  const std::string log = testsupport::readFile(dir / "data/net.log");
  EXPECT_TRUE(std::regex_search(log, std::regex("^[ 0-9]{4}[0-9]\\.[0-9]{3} GameNetworkingSockets — "))) << log;
}

TEST(TransportLogChild, LogsNothing) {
  SKIP_UNLESS_CHILD();
  testsupport::StderrCapture err;
  EXPECT_FALSE(net::available());
  EXPECT_FALSE(net::host(27015));
  net::shutdown();
  EXPECT_EQ(err.text(), "");
}

TEST(TransportLogChild, Logs) {
  SKIP_UNLESS_CHILD();
  testsupport::StderrCapture err;
  ASSERT_TRUE(net::available());
  net::log("%s", std::string(2000, 'x').c_str());
  net::logFile("только в файл");
  const std::string log = netLog();
  EXPECT_NE(log.find(" " + std::string(1023, 'x') + "\n"), std::string::npos);
  EXPECT_EQ(log.find(std::string(1024, 'x')), std::string::npos);
  EXPECT_NE(log.find(" только в файл\n"), std::string::npos);
  EXPECT_NE(err.text().find("ostrel: сеть: GameNetworkingSockets — "), std::string::npos);
  EXPECT_EQ(err.text().find("только в файл"), std::string::npos);

  net::shutdown();
}

// A flood of lines: net.log keeps the newest within its limit, the lines before them are in
// net.log.1, and standard error stops at the same limit with one line that says so.
TEST(TransportTest, AFloodOfLinesKeepsTheNewestInNetLogAndTheOnesBeforeInTheSecondFile) {
  TempDir dir;
  EXPECT_EQ(testsupport::runSelf("TransportLogChild.Floods", childEnv(dir, gnsloop::kLibrary)), 0);
}

TEST(TransportLogChild, Floods) {
  SKIP_UNLESS_CHILD();
  testsupport::StderrCapture err;
  ASSERT_TRUE(net::available());
  net::detail::setLogLimit(20000);
  for (int i = 0; i < 5000; ++i) {
    net::log("соперник ждёт на старте уровня %d", i);
    net::logFile("уведомление " + std::to_string(i));
  }
  net::log("соперник отключился (до встречи)");
  const std::string newest = netLog();
  const std::string older = testsupport::readFile(env("OSTREL_DATA") + "/net.log.1");
  EXPECT_LE(newest.size(), 20000u);
  EXPECT_LE(older.size(), 20000u);
  EXPECT_GT(older.size(), 19900u) << "it was full";
  const std::string end = " соперник отключился (до встречи)\n";
  ASSERT_GE(newest.size(), end.size());
  EXPECT_EQ(newest.substr(newest.size() - end.size()), end) << "the end of the run is there";
  EXPECT_NE(newest.find(" уведомление 4999\n"), std::string::npos);
  // The two files follow each other: the last line of the older is the one before the newest's first.
  const std::regex number(" (уровня|уведомление) ([0-9]+)\n");
  std::smatch last, first;
  for (auto it = std::sregex_iterator(older.begin(), older.end(), number); it != std::sregex_iterator(); ++it) last = *it;
  ASSERT_TRUE(std::regex_search(newest, first, number));
  const int lastNumber = std::stoi(last[2]), firstNumber = std::stoi(first[2]);
  if (last[1] == "уровня") {
    EXPECT_EQ(first[1], "уведомление");
    EXPECT_EQ(firstNumber, lastNumber);
  } else {
    EXPECT_EQ(first[1], "уровня");
    EXPECT_EQ(firstNumber, lastNumber + 1);
  }
  const std::string note = "журнал сети: больше 20000 Б за запуск — дальше строки только в net.log\n";
  const std::string shown = err.text();
  EXPECT_LE(shown.size(), 20000u + 4000u);
  EXPECT_NE(shown.find("ostrel: сеть: " + note), std::string::npos);
  EXPECT_EQ(shown.find("уровня 4999"), std::string::npos);
  net::detail::setLogLimit(net::detail::kLogLimit);
  net::shutdown();
}

// Two runs on one player folder: the second one's first line moves the first one's net.log aside.
// The first run filling its file starts its own file again and leaves the second run's files alone.
TEST(TransportTest, ARunWhoseLogWasMovedAsideLeavesTheNextRunsLogAlone) {
  TempDir dir;
  EXPECT_EQ(testsupport::runSelf("TransportLogChild.SharesTheFolder", childEnv(dir, gnsloop::kLibrary)), 0);
}

TEST(TransportLogChild, LogsOneLine) {
  SKIP_UNLESS_CHILD();
  net::logFile("второй запуск: его единственная строка");
}

TEST(TransportLogChild, SharesTheFolder) {
  SKIP_UNLESS_CHILD();
  net::detail::setLogLimit(20000);
  net::logFile("первый запуск начат");
  ASSERT_EQ(testsupport::runSelf("TransportLogChild.LogsOneLine", {}), 0);
  const std::string data = env("OSTREL_DATA");
  const std::string second = testsupport::readFile(data + "/net.log");
  ASSERT_NE(second.find(" второй запуск: его единственная строка\n"), std::string::npos) << second;
  for (int i = 0; i < 3000; ++i) net::logFile("первый запуск, строка " + std::to_string(i));
  net::logFile("первый запуск окончен");
  EXPECT_EQ(testsupport::readFile(data + "/net.log"), second) << "the second run's log is its own";
  const std::string first = testsupport::readFile(data + "/net.prev.log");
  EXPECT_LE(first.size(), 20000u);
  const std::string end = " первый запуск окончен\n";
  ASSERT_GE(first.size(), end.size());
  EXPECT_EQ(first.substr(first.size() - end.size()), end) << "the end of the first run is there";
  net::detail::setLogLimit(net::detail::kLogLimit);
}

// A look-sized file in parts over a connection the library paces at its send rate: a part goes
// only while little waits in the library, so its queue stays within a few parts and no frame
// waits; every byte arrives, in order.
TEST(TransportTest, AFileInPartsWaitsForThePacedLinkAndArrivesWhole) {
  TempDir dir;
  EXPECT_EQ(testsupport::runSelf("TransportPartsChild.SendsAFile", childEnv(dir, gnsloop::kLibrary)), 0);
}

TEST(TransportPartsChild, SendsAFile) {
  SKIP_UNLESS_CHILD();
  ASSERT_TRUE(net::available());
  const uint16_t port = hostOnFreePort();
  ASSERT_NE(port, 0);
  const uint32_t out = net::connect("127.0.0.1:" + std::to_string(port));
  ASSERT_NE(out, 0u);
  uint32_t in = 0;
  int connected = 0;
  ASSERT_TRUE(waitUntil([&] {
    net::Received r;
    while (net::poll(&r))
      if (r.kind == net::Event::connected && ++connected && r.connection != out) in = r.connection;
    return connected == 2 && in != 0;
  }));
  net::setRaceConnection(out);
  std::vector<uint8_t> file(3 << 20);
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i * 131 + (i >> 9));
  bool done = false;
  net::OutgoingFile f;
  f.bytes = file;
  f.sendPart = [](const std::vector<uint8_t>& b, size_t at, size_t n) {
    return net::sendRace(net::Writer(net::msgLevelPart).u32(static_cast<uint32_t>(at)).bytes(b.data() + at, n), true);
  };
  f.done = [&](bool whole, size_t) { done = whole; };
  net::sendInParts(std::move(f));
  std::vector<uint8_t> got;
  size_t mostWaiting = 0;
  double longest = 0;
  int frames = 0;
  ASSERT_TRUE(waitUntil([&] {
    const auto start = std::chrono::steady_clock::now();
    net::partsFrame(std::chrono::duration_cast<std::chrono::milliseconds>(start.time_since_epoch()).count());
    mostWaiting = std::max(mostWaiting, net::sendBacklog(out));
    net::Received r;
    while (net::poll(&r))
      if (r.kind == net::Event::message && r.connection == in) got.insert(got.end(), r.bytes.begin() + 6, r.bytes.end());
    longest = std::max(longest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    ++frames;
    return done && got.size() >= file.size();
  }));
  EXPECT_TRUE(got == file);
  EXPECT_LE(mostWaiting, net::kSendAheadBytes + 204800 + 64) << "waiting in the library at most";
  EXPECT_GT(mostWaiting, 0u) << "the link was paced";
  EXPECT_LT(longest, 50.0);
  EXPECT_GE(frames, 16);
  net::setRaceConnection(0);
  net::shutdown();
}

// The network transport over GameNetworkingSockets' flat C interface, bound at run time. All library
// calls are made under s_mu, which is also held across RunCallbacks, so the status callback queues
// events without a lock of its own.
#include "net/Transport.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <vector>

#include "apple/files/Files.h"
#include "net/GnsAbi.h"
#include "net/Net.h"
#include "net/Session.h"
#include "online/ServerText.h"
#include "platform/process/Process.h"
#include "runtime/core/Clock.h"
#include "platform/log/Print.h"

namespace port::net {

namespace {

// The public STUN servers tried when OSTREL_STUN names none.
constexpr const char* kDefaultStunServers = "stun.l.google.com:19302,stun.cloudflare.com:3478";
constexpr int32_t kSendBufferBytes = 20 * 1024 * 1024;
constexpr int kBatch = 32;

struct Api {
  gns::InitFn init = nullptr;
  gns::KillFn kill = nullptr;
  gns::SocketsAccessorFn socketsAccessor = nullptr;
  gns::UtilsAccessorFn utilsAccessor = nullptr;
  gns::ListenOrConnectIPFn createListenSocketIP = nullptr;
  gns::ListenOrConnectIPFn connectByIPAddress = nullptr;
  gns::AcceptFn acceptConnection = nullptr;
  gns::CloseConnectionFn closeConnection = nullptr;
  gns::CloseListenSocketFn closeListenSocket = nullptr;
  gns::SendFn sendMessageToConnection = nullptr;
  gns::CreatePollGroupFn createPollGroup = nullptr;
  gns::SetPollGroupFn setConnectionPollGroup = nullptr;
  gns::ReceiveOnPollGroupFn receiveMessagesOnPollGroup = nullptr;
  gns::RunCallbacksFn runCallbacks = nullptr;
  gns::ParseAddressFn parseString = nullptr;
  gns::ReleaseMessageFn releaseMessage = nullptr;
  gns::RealTimeStatusFn getConnectionRealTimeStatus = nullptr;
  gns::ListenP2PFn createListenSocketP2P = nullptr;
  gns::ConnectP2PCustomSignalingFn connectP2PCustomSignaling = nullptr;
  gns::ReceivedP2PCustomSignalFn receivedP2PCustomSignal = nullptr;
  gns::IdentityToStringFn identityToString = nullptr;
  gns::SetConfigStringFn setGlobalConfigValueString = nullptr;
  gns::SetConfigInt32Fn setGlobalConfigValueInt32 = nullptr;
  gns::SetDebugOutputFn setDebugOutputFunction = nullptr;
};

std::mutex s_mu;
std::mutex s_signalMu;
std::mutex s_logLock;

bool s_tried = false;
bool s_ok = false;
bool s_found = false;
bool s_p2p = false;
std::string s_why;
void* s_lib = nullptr;
Api s_api;
gns::Sockets* s_sockets = nullptr;
gns::Utils* s_utils = nullptr;
gns::PollGroup s_group = 0;
gns::ListenSocket s_listen = 0;
gns::ListenSocket s_listenP2P = 0;
gns::Identity s_identity{};
bool s_turnForced = false;
// Read by the library's debug callback, which may run on the library's own thread.
std::atomic<bool> s_gnsStderr{false};
std::deque<Received> s_events;
std::deque<std::string> s_outSignals;

// Texts that must never reach a log line (TURN credentials), guarded by s_logLock.
std::vector<std::string> s_secrets;

bool s_logOpened = false;
FILE* s_logFile = nullptr;
// net.log holds at most s_logLimit bytes: past it the file becomes net.log.1 (an older one is
// lost) and net.log starts again, so that the end of a run is always there. A run whose file a
// later run moved aside starts that file again instead. Standard error takes
// that much once a run; a flood of a peer's messages stops there.
size_t s_logLimit = detail::kLogLimit;
size_t s_logWritten = 0;  // in the open net.log
size_t s_echoWritten = 0;
bool s_echoFull = false;
const auto s_logStart = port::clock::now();

void queueSignal(const void* data, int size) {
  if (!data || size <= 0) return;
  std::lock_guard<std::mutex> lock(s_signalMu);
  s_outSignals.emplace_back(static_cast<const char*>(data), static_cast<size_t>(size));
}

// The string s with every secret replaced by "***".
std::string masked(std::string s) {
  for (const std::string& secret : s_secrets) {
    if (secret.empty()) continue;
    for (size_t at = s.find(secret); at != std::string::npos; at = s.find(secret, at + 3)) s.replace(at, secret.size(), "***");
  }
  return s;
}

// Under s_logLock: opens net.log on the first line of the run, keeping the previous one aside,
// and starts it again when it is full.
void writeLogLine(const std::string& text) {
  const std::string path = files::dataDir() + "/net.log";
  if (!s_logOpened) {
    s_logOpened = true;
    std::rename(path.c_str(), (files::dataDir() + "/net.prev.log").c_str());
    std::remove((path + ".1").c_str());
    s_logFile = files::openLog(path);
    s_logWritten = 0;
  }
  if (!s_logFile) return;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(port::clock::now() - s_logStart);
  char stamp[32];
  const int stampSize = std::snprintf(stamp, sizeof stamp, "%9.3f ", static_cast<double>(ms.count()) / 1000.0);
  const size_t size = static_cast<size_t>(std::max(stampSize, 0)) + text.size() + 1;
  if (s_logWritten > 0 && s_logWritten + size > s_logLimit) {
    // A later run on the same folder may have moved this file aside and begun its own net.log:
    // that one is left alone, and this run starts its own file again where it now is.
    struct stat ours {}, named {};
    const bool stillNamed = fstat(fileno(s_logFile), &ours) == 0 && stat(path.c_str(), &named) == 0 &&
                            ours.st_dev == named.st_dev && ours.st_ino == named.st_ino;
    if (stillNamed) {
      std::fclose(s_logFile);
      std::rename(path.c_str(), (path + ".1").c_str());
      s_logFile = files::openLog(path);
      if (!s_logFile) return;
    } else {
      std::rewind(s_logFile);
      if (ftruncate(fileno(s_logFile), 0) != 0) return;
    }
    s_logWritten = 0;
  }
  std::fprintf(s_logFile, "%s%s\n", stamp, text.c_str());
  std::fflush(s_logFile);
  s_logWritten += size;
}

// Under s_logLock: counts a line against the run's budget on standard error; false once it is
// spent (the line saying so goes out then).
bool echoRoom(const std::string& text) {
  if (s_echoFull) return false;
  s_echoWritten += text.size() + 16;
  if (s_echoWritten <= s_logLimit) return true;
  s_echoFull = true;
  const std::string last = "журнал сети: больше " + std::to_string(s_logLimit) + " Б за запуск — дальше строки только в net.log";
  port::log::print("ostrel: сеть: %s\n", last.c_str());
  writeLogLine(last);
  return false;
}

void onDebugOutput(int, const char* text) {
  std::lock_guard<std::mutex> lock(s_logLock);
  const std::string line = printableLine(masked(std::string("gns: ") + (text ? text : "")));
  writeLogLine(line);
  if (s_gnsStderr && echoRoom(line)) port::log::print("%s\n", line.c_str());
}

void onStatus(gns::StatusChanged* change);

// Every listen socket and connection gets the status callback and its send rates: at the
// library's default rate a look of a few megabytes would outlast the start hold.
std::array<gns::ConfigValue, 3> connectionOptions() {
  std::array<gns::ConfigValue, 3> options{};
  options[0].value = gns::kConfigCallbackConnectionStatusChanged;
  options[0].dataType = gns::kDataPtr;
  options[0].val.ptr = reinterpret_cast<void*>(&onStatus);
  options[1].value = gns::kConfigSendRateMin;
  options[1].dataType = gns::kDataInt32;
  options[1].val.int32 = detail::kSendRateMin;
  options[2].value = gns::kConfigSendRateMax;
  options[2].dataType = gns::kDataInt32;
  options[2].val.int32 = detail::kSendRateMax;
  return options;
}

void onStatus(gns::StatusChanged* change) {
  const gns::Connection connection = change->connection;
  const gns::ConnectionInfo& info = change->info;
  switch (info.state) {
    case gns::kStateClosedByPeer:
    case gns::kStateProblemDetectedLocally: {
      Received event;
      event.kind = Event::closed;
      event.connection = connection;
      event.text.assign(info.endDebug, strnlen(info.endDebug, sizeof info.endDebug));
      s_events.push_back(std::move(event));
      s_api.closeConnection(s_sockets, connection, 0, nullptr, false);
      break;
    }
    case gns::kStateConnected: {
      Received event;
      event.kind = Event::connected;
      event.connection = connection;
      event.text.assign(info.connectionDescription, strnlen(info.connectionDescription, sizeof info.connectionDescription));
      s_events.push_back(std::move(event));
      break;
    }
    case gns::kStateConnecting:
      if (info.listenSocket != 0) {
        if (s_api.acceptConnection(s_sockets, connection) != gns::kResultOk)
          s_api.closeConnection(s_sockets, connection, 0, nullptr, false);
        else
          s_api.setConnectionPollGroup(s_sockets, connection, s_group);
      }
      break;
    default:
      break;
  }
}

// Looks name up in the opened library into slot; a missing name leaves its text in s_why.
template <typename F>
bool sym(F* slot, const char* name) {
  *slot = reinterpret_cast<F>(dlsym(s_lib, name));
  if (*slot) return true;
  s_why = std::string("нет ") + name;
  return false;
}

template <typename F>
F direct(const char* name) {
  return reinterpret_cast<F>(dlsym(s_lib, name));
}

std::string libraryPath() {
  if (const char* named = std::getenv("OSTREL_GNS"); named && *named) return named;
  const std::string self = platform::process::selfPath();
  const size_t slash = self.rfind('/');
  const std::string dir = (self.empty() || slash == std::string::npos) ? "." : self.substr(0, slash);
  return dir + "/lib/libGameNetworkingSockets.so";
}

bool bindBase() {
  Api& a = s_api;
  a.init = direct<gns::InitFn>("GameNetworkingSockets_Init");
  if (!a.init) {
    s_why = "нет GameNetworkingSockets_Init";
    return false;
  }
  a.kill = direct<gns::KillFn>("GameNetworkingSockets_Kill");
  if (!a.kill) {
    s_why = "нет GameNetworkingSockets_Kill";
    return false;
  }
  return sym(&a.createListenSocketIP, "SteamAPI_ISteamNetworkingSockets_CreateListenSocketIP") &&
         sym(&a.connectByIPAddress, "SteamAPI_ISteamNetworkingSockets_ConnectByIPAddress") &&
         sym(&a.acceptConnection, "SteamAPI_ISteamNetworkingSockets_AcceptConnection") &&
         sym(&a.closeConnection, "SteamAPI_ISteamNetworkingSockets_CloseConnection") &&
         sym(&a.closeListenSocket, "SteamAPI_ISteamNetworkingSockets_CloseListenSocket") &&
         sym(&a.sendMessageToConnection, "SteamAPI_ISteamNetworkingSockets_SendMessageToConnection") &&
         sym(&a.createPollGroup, "SteamAPI_ISteamNetworkingSockets_CreatePollGroup") &&
         sym(&a.setConnectionPollGroup, "SteamAPI_ISteamNetworkingSockets_SetConnectionPollGroup") &&
         sym(&a.receiveMessagesOnPollGroup, "SteamAPI_ISteamNetworkingSockets_ReceiveMessagesOnPollGroup") &&
         sym(&a.runCallbacks, "SteamAPI_ISteamNetworkingSockets_RunCallbacks") &&
         sym(&a.parseString, "SteamAPI_SteamNetworkingIPAddr_ParseString") &&
         sym(&a.releaseMessage, "SteamAPI_SteamNetworkingMessage_t_Release");
}

// True when every peer-to-peer function is there; a missing one leaves its text in s_why.
bool bindP2P() {
  Api& a = s_api;
  a.utilsAccessor = direct<gns::UtilsAccessorFn>("SteamNetworkingUtils_LibV4");
  if (!a.utilsAccessor) a.utilsAccessor = direct<gns::UtilsAccessorFn>("SteamAPI_SteamNetworkingUtils_v003");
  if (!a.utilsAccessor) {
    log("P2P выключен (нет SteamNetworkingUtils_LibV4) — соперник в комнате только через ретранслятор");
    return false;
  }
  const std::string whyBefore = s_why;
  const bool all = sym(&a.createListenSocketP2P, "SteamAPI_ISteamNetworkingSockets_CreateListenSocketP2P") &&
                   sym(&a.connectP2PCustomSignaling, "SteamAPI_ISteamNetworkingSockets_ConnectP2PCustomSignaling") &&
                   sym(&a.receivedP2PCustomSignal, "SteamAPI_ISteamNetworkingSockets_ReceivedP2PCustomSignal") &&
                   sym(&a.identityToString, "SteamAPI_SteamNetworkingIdentity_ToString") &&
                   sym(&a.setGlobalConfigValueString, "SteamAPI_ISteamNetworkingUtils_SetGlobalConfigValueString") &&
                   sym(&a.setGlobalConfigValueInt32, "SteamAPI_ISteamNetworkingUtils_SetGlobalConfigValueInt32");
  a.setDebugOutputFunction = direct<gns::SetDebugOutputFn>("SteamAPI_ISteamNetworkingUtils_SetDebugOutputFunction");
  if (!all) {
    // 1.4.1 has these only when built with its relay option: games in a room then take the relay.
    log("P2P выключен (%s) — соперник в комнате только через ретранслятор", s_why.c_str());
    s_why = whyBefore;
  }
  return all;
}

void setTurnLocked(const std::vector<std::string>& urls, const std::string& username, const std::string& credential) {
  if (!s_utils || s_turnForced) return;
  const detail::TurnLists lists = detail::turnLists(urls, username, credential);
  {
    std::lock_guard<std::mutex> lock(s_logLock);
    if (!credential.empty()) s_secrets.push_back(credential);
  }
  s_api.setGlobalConfigValueString(s_utils, gns::kConfigP2PTurnServerList, lists.servers.c_str());
  s_api.setGlobalConfigValueString(s_utils, gns::kConfigP2PTurnUserList, lists.users.c_str());
  s_api.setGlobalConfigValueString(s_utils, gns::kConfigP2PTurnPassList, lists.passwords.c_str());
  log("ретранслятор TURN: %s", lists.servers.empty() ? "нет" : lists.servers.c_str());
}

void configure() {
  const char* stun = std::getenv("OSTREL_STUN");
  s_api.setGlobalConfigValueString(s_utils, gns::kConfigP2PStunServerList, stun && *stun ? stun : kDefaultStunServers);
  const char* ice = std::getenv("OSTREL_ICE");
  if (ice && std::strcmp(ice, "relay") == 0) {
    s_api.setGlobalConfigValueInt32(s_utils, gns::kConfigP2PTransportIceEnable, gns::kIceEnableRelay);
    log("ICE — только через ретранслятор (OSTREL_ICE=relay)");
  } else {
    s_api.setGlobalConfigValueInt32(s_utils, gns::kConfigP2PTransportIceEnable, gns::kIceEnableAll);
  }
  s_api.setGlobalConfigValueInt32(s_utils, gns::kConfigSendBufferSize, kSendBufferBytes);
  if (const char* lag = std::getenv("OSTREL_NET_TEST_LAG")) {
    char* end = nullptr;
    const long ms = std::strtol(lag, &end, 10);
    if (*lag && end && *end == 0 && ms >= 0 && ms <= 60000) {
      s_api.setGlobalConfigValueInt32(s_utils, gns::kConfigFakePacketLagSend, static_cast<int32_t>(ms));
      log("проверка: задержка отправки %s мс (OSTREL_NET_TEST_LAG)", lag);
    }
  }
  s_gnsStderr = detail::logLevelVariable(std::getenv("OSTREL_NET_LOG")) > 2;
  if (s_api.setDebugOutputFunction) {
    const int level = s_gnsStderr ? gns::kDebugOutputVerbose : gns::kDebugOutputMsg;
    s_api.setDebugOutputFunction(s_utils, level, &onDebugOutput);
    s_api.setGlobalConfigValueInt32(s_utils, gns::kConfigLogLevelP2PRendezvous, level);
  }
  if (const char* turn = std::getenv("OSTREL_TURN")) {
    std::string url, username, credential;
    if (detail::parseTurnVariable(turn, &url, &username, &credential)) {
      setTurnLocked({url}, username, credential);
      s_turnForced = true;
    }
  }
}

// Under s_mu: loads and starts the library once (until shutdown); the outcome stays.
bool load() {
  if (s_tried) return s_ok;
  s_tried = true;
  s_ok = s_found = s_p2p = false;
  s_why.clear();
  s_api = Api{};
  s_sockets = s_utils = nullptr;
  s_group = s_listen = s_listenP2P = 0;

  const std::string path = libraryPath();
  s_lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!s_lib) {
    const char* loader = dlerror();
    s_why = "нет библиотеки GameNetworkingSockets: " + std::string(loader ? loader : path);
    return false;
  }
  log("GameNetworkingSockets — %s", path.c_str());
  s_found = true;

  s_api.socketsAccessor = direct<gns::SocketsAccessorFn>("SteamNetworkingSockets_LibV12");
  if (!s_api.socketsAccessor) s_api.socketsAccessor = direct<gns::SocketsAccessorFn>("SteamAPI_SteamNetworkingSockets_v009");
  const bool base = bindBase();
  if (!s_api.socketsAccessor) {
    s_why = "нет SteamNetworkingSockets_LibV12";
    return false;
  }
  if (!base) return false;
  s_api.getConnectionRealTimeStatus =
      direct<gns::RealTimeStatusFn>("SteamAPI_ISteamNetworkingSockets_GetConnectionRealTimeStatus");
  s_p2p = bindP2P();

  std::random_device device("default");
  char text[32];
  std::snprintf(text, sizeof text, "p-%08x%08x", static_cast<unsigned>(device()), static_cast<unsigned>(device()));
  s_identity = gns::Identity{};
  s_identity.type = gns::kIdentityGenericString;
  s_identity.size = static_cast<int32_t>(std::strlen(text) + 1);
  std::memcpy(s_identity.genericString, text, std::strlen(text) + 1);

  char error[1024] = {};
  if (!s_api.init(&s_identity, error)) {
    error[sizeof error - 1] = 0;
    s_why = std::string("GameNetworkingSockets_Init: ") + error;
    return false;
  }
  s_sockets = s_api.socketsAccessor();
  if (s_p2p) {
    s_utils = s_api.utilsAccessor();
    if (s_utils)
      configure();
    else
      s_p2p = false;
  }
  if (s_sockets) s_group = s_api.createPollGroup(s_sockets);
  if (!s_sockets || s_group == 0) {
    s_why = "GameNetworkingSockets: нет сокетов";
    s_api.kill();
    s_sockets = s_utils = nullptr;
    s_p2p = false;
    return false;
  }
  s_ok = true;
  return true;
}

void setErr(std::string* err, const std::string& text) {
  if (err) *err = text;
}

}  // namespace

// Signalling of one P2P connection; the library owns it once handed over and releases it.
class OutSignaling final : public gns::ConnectionSignaling {
 public:
  bool SendSignal(gns::Connection, const gns::ConnectionInfo&, const void* data, int size) override {
    queueSignal(data, size);
    return true;
  }
  void Release() override { delete this; }
};

// The context of one incoming signalling blob: a connection request is taken while the P2P listen
// socket is open.
class RecvContext final : public gns::SignalingRecvContext {
 public:
  gns::ConnectionSignaling* OnConnectRequest(gns::Connection, const gns::Identity&, int) override {
    return s_listenP2P != 0 ? new OutSignaling : nullptr;
  }
  void SendRejectionSignal(const gns::Identity&, const void* data, int size) override { queueSignal(data, size); }
};

namespace detail {

TurnLists turnLists(const std::vector<std::string>& urls, const std::string& username, const std::string& credential) {
  TurnLists lists;
  for (std::string url : urls) {
    if (url.rfind("turn:", 0) == 0) url.erase(0, 5);
    if (const size_t q = url.find('?'); q != std::string::npos) url.erase(q);
    if (url.empty()) continue;
    lists.servers += (lists.servers.empty() ? "" : ",") + url;
    lists.users += (lists.users.empty() ? "" : ",") + username;
    lists.passwords += (lists.passwords.empty() ? "" : ",") + credential;
  }
  return lists;
}

bool parseTurnVariable(const std::string& text, std::string* url, std::string* username, std::string* credential) {
  const size_t first = text.find(',');
  if (first == std::string::npos) return false;
  const size_t second = text.find(',', first + 1);
  if (second == std::string::npos) return false;
  *url = text.substr(0, first);
  *username = text.substr(first + 1, second - first - 1);
  *credential = text.substr(second + 1);
  return true;
}

bool parsePeerIdentity(const std::string& text, std::string* generic) {
  if (text.rfind("str:", 0) != 0) return false;
  const std::string rest = text.substr(4);
  if (rest.size() >= 32) return false;
  *generic = rest;
  return true;
}

long logLevelVariable(const char* text) {
  if (!text || !*text) return 0;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  return end && *end == 0 ? value : 0;
}

}  // namespace detail

std::string printableLine(const std::string& text) {
  std::string line = online::printable(text);
  std::replace_if(line.begin(), line.end(), [](char c) { return c == '\n' || c == '\t'; }, ' ');
  return line;
}

bool available(std::string* why) {
  std::lock_guard<std::mutex> lock(s_mu);
  const bool ok = load();
  if (!ok && why) *why = s_why;
  return ok;
}

bool libraryFound() {
  std::lock_guard<std::mutex> lock(s_mu);
  load();
  return s_found;
}

bool p2pAvailable() {
  std::lock_guard<std::mutex> lock(s_mu);
  return load() && s_p2p;
}

bool host(uint16_t port, std::string* err) {
  std::lock_guard<std::mutex> lock(s_mu);
  if (!load()) {
    setErr(err, s_why);
    return false;
  }
  if (s_listen != 0) {
    s_api.closeListenSocket(s_sockets, s_listen);
    s_listen = 0;
  }
  gns::IPAddr any{};
  any.port = port;
  const auto options = connectionOptions();
  s_listen = s_api.createListenSocketIP(s_sockets, &any, static_cast<int>(options.size()), options.data());
  if (s_listen == 0) {
    setErr(err, "порт " + std::to_string(port) + " не открыть");
    return false;
  }
  return true;
}

uint32_t connect(const std::string& address, std::string* err) {
  std::lock_guard<std::mutex> lock(s_mu);
  if (!load()) {
    setErr(err, s_why);
    return 0;
  }
  gns::IPAddr target{};
  if (!s_api.parseString(&target, address.c_str()) || target.port == 0) {
    setErr(err, "адрес — «IP:порт»: " + address);
    return 0;
  }
  const auto options = connectionOptions();
  const gns::Connection connection =
      s_api.connectByIPAddress(s_sockets, &target, static_cast<int>(options.size()), options.data());
  if (connection == 0) {
    setErr(err, "не подключиться к " + address);
    return 0;
  }
  s_api.setConnectionPollGroup(s_sockets, connection, s_group);
  return connection;
}

std::string identity() {
  std::lock_guard<std::mutex> lock(s_mu);
  if (!load() || !s_p2p) return {};
  char text[160] = {};
  s_api.identityToString(&s_identity, text, sizeof text);
  text[sizeof text - 1] = 0;
  return text;
}

namespace {
// Under s_mu: false with the text when peer-to-peer cannot be used.
bool p2pReady(std::string* err) {
  if (!load()) {
    setErr(err, s_why);
    return false;
  }
  if (!s_p2p) {
    setErr(err, "в библиотеке нет P2P (ICE)");
    return false;
  }
  return true;
}
}  // namespace

bool listenP2P(std::string* err) {
  std::lock_guard<std::mutex> lock(s_mu);
  if (!p2pReady(err)) return false;
  if (s_listenP2P != 0) return true;
  const auto options = connectionOptions();
  s_listenP2P = s_api.createListenSocketP2P(s_sockets, 0, static_cast<int>(options.size()), options.data());
  if (s_listenP2P == 0) {
    setErr(err, "P2P-приём не открыть");
    return false;
  }
  return true;
}

uint32_t connectP2P(const std::string& peerIdentity, std::string* err) {
  std::lock_guard<std::mutex> lock(s_mu);
  if (!p2pReady(err)) return 0;
  std::string generic;
  if (!detail::parsePeerIdentity(peerIdentity, &generic)) {
    setErr(err, "идентификатор пира не разобрать: " + peerIdentity);
    return 0;
  }
  gns::Identity peer{};
  peer.type = gns::kIdentityGenericString;
  peer.size = static_cast<int32_t>(generic.size() + 1);
  std::memcpy(peer.genericString, generic.c_str(), generic.size() + 1);
  const auto options = connectionOptions();
  // The library owns the signalling object from here on, also when the connection is refused.
  const gns::Connection connection = s_api.connectP2PCustomSignaling(
      s_sockets, new OutSignaling, &peer, 0, static_cast<int>(options.size()), options.data());
  if (connection == 0) {
    setErr(err, "P2P-подключение не начать");
    return 0;
  }
  s_api.setConnectionPollGroup(s_sockets, connection, s_group);
  return connection;
}

void receivedSignal(const std::string& blob) {
  std::lock_guard<std::mutex> lock(s_mu);
  if (!load() || !s_p2p || blob.empty()) return;
  RecvContext context;
  s_api.receivedP2PCustomSignal(s_sockets, blob.data(), static_cast<int>(blob.size()), &context);
}

bool takeSignal(std::string* out) {
  std::lock_guard<std::mutex> lock(s_signalMu);
  if (s_outSignals.empty()) return false;
  *out = std::move(s_outSignals.front());
  s_outSignals.pop_front();
  return true;
}

bool send(uint32_t connection, const void* data, size_t size, bool reliable) {
  if (connection == kRelayConnection) return relaySend(data, size);
  std::lock_guard<std::mutex> lock(s_mu);
  if (connection == 0 || !load()) return false;
  const int flags = (reliable ? gns::kSendReliable : gns::kSendUnreliable) | gns::kSendNoNagle;
  return s_api.sendMessageToConnection(s_sockets, connection, data, static_cast<uint32_t>(size), flags, nullptr) ==
         gns::kResultOk;
}

bool poll(Received* out) {
  std::lock_guard<std::mutex> lock(s_mu);
  if (!load()) return false;
  if (s_events.empty()) {
    s_api.runCallbacks(s_sockets);
    gns::Message* messages[kBatch];
    const int count = s_api.receiveMessagesOnPollGroup(s_sockets, s_group, messages, kBatch);
    for (int i = 0; i < count; ++i) {
      gns::Message* m = messages[i];
      Received& event = s_events.emplace_back();
      event.kind = Event::message;
      event.connection = m->connection;
      if (m->data && m->size > 0) {
        const auto* bytes = static_cast<const uint8_t*>(m->data);
        event.bytes.assign(bytes, bytes + m->size);
      }
      s_api.releaseMessage(m);
    }
  }
  if (s_events.empty()) return false;
  *out = std::move(s_events.front());
  s_events.pop_front();
  return true;
}

size_t sendBacklog(uint32_t connection) {
  if (connection == kRelayConnection) return relayBacklog();
  std::lock_guard<std::mutex> lock(s_mu);
  if (connection == 0 || !load() || !s_api.getConnectionRealTimeStatus) return 0;
  gns::RealTimeStatus status{};
  if (s_api.getConnectionRealTimeStatus(s_sockets, connection, &status, 0, nullptr) != 1) return 0;
  return static_cast<size_t>(std::max(0, status.pendingReliable)) + static_cast<size_t>(std::max(0, status.pendingUnreliable));
}

int ping(uint32_t connection) {
  if (connection == kRelayConnection) return relayPing();
  std::lock_guard<std::mutex> lock(s_mu);
  if (connection == 0 || !load() || !s_api.getConnectionRealTimeStatus) return -1;
  gns::RealTimeStatus status{};
  if (s_api.getConnectionRealTimeStatus(s_sockets, connection, &status, 0, nullptr) != 1) return -1;
  return status.ping;
}

void disconnect(uint32_t connection) {
  if (connection == kRelayConnection) return;
  std::lock_guard<std::mutex> lock(s_mu);
  if (connection == 0 || !load()) return;
  s_api.closeConnection(s_sockets, connection, 0, "до встречи", true);
}

namespace {
std::vector<void (*)()> s_shutdownSteps;
}  // namespace

void addShutdownStep(void (*step)()) {
  if (std::find(s_shutdownSteps.begin(), s_shutdownSteps.end(), step) == s_shutdownSteps.end())
    s_shutdownSteps.push_back(step);
}

void shutdown() {
  detail::settleSignalling();
  for (void (*step)() : s_shutdownSteps) step();
  std::lock_guard<std::mutex> lock(s_mu);
  if (!s_ok) return;
  if (s_listen != 0) s_api.closeListenSocket(s_sockets, s_listen);
  if (s_listenP2P != 0) s_api.closeListenSocket(s_sockets, s_listenP2P);
  s_listen = s_listenP2P = 0;
  s_api.kill();
  {
    std::lock_guard<std::mutex> signals(s_signalMu);
    s_outSignals.clear();
  }
  s_ok = false;
  s_tried = false;
  s_sockets = s_utils = nullptr;
  s_group = 0;
  s_events.clear();
}

void setTurn(const std::vector<std::string>& urls, const std::string& username, const std::string& credential) {
  std::lock_guard<std::mutex> lock(s_mu);
  if (!s_ok) return;
  setTurnLocked(urls, username, credential);
}

void log(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  std::lock_guard<std::mutex> lock(s_logLock);
  const std::string text = printableLine(masked(line));
  if (echoRoom(text)) port::log::print("ostrel: сеть: %s\n", text.c_str());
  writeLogLine(text);
}

void logFile(const std::string& text) {
  std::lock_guard<std::mutex> lock(s_logLock);
  writeLogLine(printableLine(masked(text)));
}

namespace detail {
void setLogLimit(size_t bytes) {
  std::lock_guard<std::mutex> lock(s_logLock);
  s_logLimit = bytes;
  s_echoWritten = 0;
  s_echoFull = false;
}
}  // namespace detail

}  // namespace port::net

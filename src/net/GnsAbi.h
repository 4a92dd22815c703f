#pragma once
// The part of GameNetworkingSockets' flat C interface that the transport binds, declared from the
// library's public documentation for releases 1.4.1 and later on x86-64 Linux (their layouts of
// these records agree). The library is loaded at run time and never linked, so its headers are not
// needed to build; only these layouts and the function types below must agree with it. Where the
// releases declare a function differently, the type below is the one whose use is right for both.
#include <cstddef>
#include <cstdint>

namespace port::net::gns {

using Connection = uint32_t;   // HSteamNetConnection; 0 is invalid
using ListenSocket = uint32_t; // HSteamListenSocket; 0 is invalid
using PollGroup = uint32_t;    // HSteamNetPollGroup; 0 is invalid
using Result = int;            // EResult

constexpr Result kResultOk = 1;

// Connection states as the status callback reports them.
enum : int {
  kStateNone = 0,
  kStateConnecting = 1,
  kStateFindingRoute = 2,
  kStateConnected = 3,
  kStateClosedByPeer = 4,
  kStateProblemDetectedLocally = 5,
};

// Send flags.
constexpr int kSendUnreliable = 0;
constexpr int kSendNoNagle = 1;
constexpr int kSendReliable = 8;

// Configuration values and their data types.
enum : int {
  kConfigFakePacketLagSend = 4,
  kConfigSendBufferSize = 9,
  kConfigSendRateMin = 10,
  kConfigSendRateMax = 11,
  kConfigLogLevelP2PRendezvous = 17,
  kConfigP2PStunServerList = 103,
  kConfigP2PTransportIceEnable = 104,
  kConfigP2PTurnServerList = 107,
  kConfigP2PTurnUserList = 108,
  kConfigP2PTurnPassList = 109,
  kConfigCallbackConnectionStatusChanged = 201,
};
enum : int { kDataInt32 = 1, kDataInt64 = 2, kDataFloat = 3, kDataString = 4, kDataPtr = 5 };

// ICE candidate kinds (a bit mask): relay alone, or everything.
constexpr int kIceEnableRelay = 1;
constexpr int kIceEnableAll = 0x7FFFFFFF;

// Debug output detail levels.
enum : int { kDebugOutputMsg = 5, kDebugOutputVerbose = 6 };

// Identity types.
constexpr int kIdentityGenericString = 2;

// The address and identity records are byte-packed in the library.
#pragma pack(push, 1)
struct IPAddr {  // SteamNetworkingIPAddr: IPv6 (IPv4 as ::ffff:a.b.c.d), port in host order
  uint8_t ipv6[16];
  uint16_t port;
};

struct Identity {  // SteamNetworkingIdentity
  int32_t type;
  int32_t size;  // bytes used in the union; a generic string counts its terminating zero
  union {
    char genericString[32];
    uint8_t genericBytes[32];
    char unknownRawString[128];
    IPAddr ip;
    uint32_t reserved[32];
  };
};
#pragma pack(pop)
static_assert(sizeof(IPAddr) == 18);
static_assert(sizeof(Identity) == 136);

// The library's records of callbacks and status use 4-byte packing on Linux.
#pragma pack(push, 4)
struct ConfigValue {  // SteamNetworkingConfigValue_t
  int32_t value;
  int32_t dataType;
  union {
    int32_t int32;
    int64_t int64;
    float real;
    const char* string;
    void* ptr;
  } val;
};

struct ConnectionInfo {  // SteamNetConnectionInfo_t
  Identity identityRemote;
  int64_t userData;
  ListenSocket listenSocket;
  IPAddr addrRemote;
  uint16_t pad1;
  uint32_t popRemote;
  uint32_t popRelay;
  int32_t state;
  int32_t endReason;
  char endDebug[128];
  char connectionDescription[128];
  int32_t flags;
  uint32_t reserved[63];
};

struct StatusChanged {  // SteamNetConnectionStatusChangedCallback_t
  Connection connection;
  ConnectionInfo info;
  int32_t oldState;
};

struct RealTimeStatus {  // SteamNetConnectionRealTimeStatus_t
  int32_t state;
  int32_t ping;
  float qualityLocal;
  float qualityRemote;
  float outPacketsPerSec;
  float outBytesPerSec;
  float inPacketsPerSec;
  float inBytesPerSec;
  int32_t sendRateBytesPerSecond;
  int32_t pendingUnreliable;
  int32_t pendingReliable;
  int32_t sentUnackedReliable;
  int64_t queueTime;
  uint32_t reserved[16];
};

// SteamNetworkingMessage_t: only its leading fields are read; the library allocates the whole
// record and frees it through the release function.
struct Message {
  void* data;
  int32_t size;
  Connection connection;
};
#pragma pack(pop)
static_assert(sizeof(ConfigValue) == 16);
static_assert(offsetof(ConnectionInfo, listenSocket) == 144);
static_assert(offsetof(ConnectionInfo, state) == 176);
static_assert(offsetof(ConnectionInfo, endDebug) == 184);
static_assert(offsetof(ConnectionInfo, connectionDescription) == 312);
static_assert(sizeof(ConnectionInfo) == 696);
static_assert(offsetof(StatusChanged, info) == 4);
static_assert(sizeof(StatusChanged) == 704);
static_assert(sizeof(RealTimeStatus) == 120);

// The signalling interfaces the program implements and hands to the library. Their virtual
// functions are the library's slots, in its order; neither has a virtual destructor.
class ConnectionSignaling {  // ISteamNetworkingConnectionSignaling
 public:
  virtual bool SendSignal(Connection connection, const ConnectionInfo& info, const void* data, int size) = 0;
  virtual void Release() = 0;

 protected:
  ~ConnectionSignaling() = default;
};

class SignalingRecvContext {  // ISteamNetworkingSignalingRecvContext
 public:
  virtual ConnectionSignaling* OnConnectRequest(Connection connection, const Identity& peer, int localVirtualPort) = 0;
  virtual void SendRejectionSignal(const Identity& peer, const void* data, int size) = 0;

 protected:
  ~SignalingRecvContext() = default;
};

using Sockets = void;  // ISteamNetworkingSockets, used only through the flat functions
using Utils = void;    // ISteamNetworkingUtils
using StatusCallback = void (*)(StatusChanged*);
using DebugOutput = void (*)(int level, const char* text);

// Function types of the flat interface.
using InitFn = bool (*)(const Identity* identity, char (&error)[1024]);
using KillFn = void (*)();
using SocketsAccessorFn = Sockets* (*)();
using UtilsAccessorFn = Utils* (*)();
using ListenOrConnectIPFn = uint32_t (*)(Sockets*, const IPAddr*, int optionCount, const ConfigValue* options);
using AcceptFn = Result (*)(Sockets*, Connection);
using CloseConnectionFn = bool (*)(Sockets*, Connection, int reason, const char* debug, bool linger);
using CloseListenSocketFn = bool (*)(Sockets*, ListenSocket);
using SendFn = Result (*)(Sockets*, Connection, const void* data, uint32_t size, int flags, int64_t* messageNumber);
using CreatePollGroupFn = PollGroup (*)(Sockets*);
using SetPollGroupFn = bool (*)(Sockets*, Connection, PollGroup);
using ReceiveOnPollGroupFn = int (*)(Sockets*, PollGroup, Message** messages, int capacity);
using RunCallbacksFn = void (*)(Sockets*);
using ParseAddressFn = bool (*)(IPAddr* out, const char* text);
using ReleaseMessageFn = void (*)(Message*);
// 1.4.1 answers bool, later releases an EResult. Only the lowest byte of the answer is defined in
// both, and it is 1 exactly for success in both (no other EResult has a low byte of 1).
using RealTimeStatusFn = uint8_t (*)(Sockets*, Connection, RealTimeStatus*, int laneCount, void* lanes);
using ListenP2PFn = ListenSocket (*)(Sockets*, int localVirtualPort, int optionCount, const ConfigValue* options);
using ConnectP2PCustomSignalingFn = Connection (*)(Sockets*, ConnectionSignaling*, const Identity* peer,
                                                   int remoteVirtualPort, int optionCount, const ConfigValue* options);
using ReceivedP2PCustomSignalFn = bool (*)(Sockets*, const void* data, int size, SignalingRecvContext*);
// 1.4.1 takes the size as size_t, later releases as uint32; a size_t passes both.
using IdentityToStringFn = void (*)(const Identity*, char* buffer, size_t size);
using SetConfigStringFn = bool (*)(Utils*, int value, const char* text);
using SetConfigInt32Fn = bool (*)(Utils*, int value, int32_t number);
using SetDebugOutputFn = void (*)(Utils*, int detailLevel, DebugOutput);

}  // namespace port::net::gns

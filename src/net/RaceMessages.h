#pragma once
// The race messages two games exchange over the peer connection: a type byte below 32 (so the
// session treats them as game messages), the protocol version, then the payload, little-endian and
// without padding. Writer builds one, Reader takes one apart, receive hands one to its handler.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "net/Transport.h"

namespace port::net {

// Raised with the session's protocol version whenever what a peer must send changes.
constexpr uint8_t kRaceVersion = 5;
constexpr int kRaceMessageTypes = 20;

enum RaceMessage : uint8_t {
  msgHello = 1,
  msgRunnerFrame = 2,
  msgRaceEvent = 3,
  msgAtStart = 4,
  msgGo = 5,
  msgBagTaken = 6,
  msgBagIsHosts = 7,
  msgHit = 8,
  msgBagHandedOver = 9,
  msgHostClock = 10,
  msgHostFinished = 11,
  msgLookAnnounce = 12,
  msgLookPart = 13,
  msgLeftRace = 14,
  msgEnemyChange = 15,
  msgLevelAnnounce = 16,
  msgLevelPart = 17,
  msgLevelFileRequest = 18,
  msgHostBrowsing = 19,
  msgLevelState = 20,
};

// The longest text a string field carries; a longer one is cut.
constexpr size_t kMaxRaceString = 65535;

class Writer {
 public:
  explicit Writer(uint8_t type) : bytes_{type, kRaceVersion} {}
  Writer& u8(uint8_t v) {
    bytes_.push_back(v);
    return *this;
  }
  Writer& u16(uint16_t v) {
    bytes_.push_back(static_cast<uint8_t>(v & 0xFF));
    bytes_.push_back(static_cast<uint8_t>(v >> 8));
    return *this;
  }
  Writer& u32(uint32_t v) { return u16(static_cast<uint16_t>(v & 0xFFFF)).u16(static_cast<uint16_t>(v >> 16)); }
  Writer& i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
  Writer& f32(float v);
  Writer& u64(uint64_t v) { return u32(static_cast<uint32_t>(v)).u32(static_cast<uint32_t>(v >> 32)); }
  Writer& str(const std::string& text);
  Writer& bytes(const void* data, size_t size);
  const std::vector<uint8_t>& data() const { return bytes_; }
  size_t size() const { return bytes_.size(); }

 private:
  std::vector<uint8_t> bytes_;
};

class Reader {
 public:
  explicit Reader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  uint8_t type() const { return bytes_.empty() ? 0 : bytes_[0]; }
  uint8_t u8();
  uint16_t u16();
  uint32_t u32();
  int32_t i32() { return static_cast<int32_t>(u32()); }
  float f32();
  uint64_t u64();
  std::string str();
  // What follows the read position.
  std::vector<uint8_t> rest();
  // Every field so far was there whole.
  bool ok() const { return ok_; }
  // A float was read that is not a finite number.
  bool finite() const { return finite_; }
  size_t remaining() const { return at_ < bytes_.size() ? bytes_.size() - at_ : 0; }

 private:
  const std::vector<uint8_t>& bytes_;
  size_t at_ = 2;
  bool ok_ = true;
  bool finite_ = true;
};

// 32-bit FNV-1a over a file's bytes; an empty file hashes to 0, as announced.
uint32_t fnv1a(const void* data, size_t size);

// The connection race messages go out on (0: none; the session's relay handle relays them).
void setRaceConnection(uint32_t connection);
uint32_t raceConnection();
bool sendRace(const Writer& message, bool reliable);
// Reliable helpers of the race: a level index (types 4, 5, 14), a bag index (6, 7), nothing (9, 11).
bool sendLevel(uint8_t type, int32_t level);
bool sendBag(uint8_t type, uint16_t index);
bool sendPlain(uint8_t type);
// Message 3: kind 1 checkpoint passed, 2 finished.
bool sendEvent(uint8_t kind, uint32_t timeMs, const float position[3]);

// The handler of one message type; it reads its payload from the reader.
using RaceHandler = std::function<void(Reader&)>;
void setRaceHandler(uint8_t type, RaceHandler handler);
// Checks the length and version of one received message, drops what this side must not take (a
// host takes no 16, 17 or 19, a guest no 18 or 20), and calls the handler of its type.
void receive(const Received& message, bool host);

// Hello (1) and host browsing (19), read whole and checked against the game's level count: the
// level index is -1 or a level of the game (other values become -1 with one log line).
struct Hello {
  int32_t level = -1;
  uint8_t mode = 0;
  int32_t timeLimitMs = 0;
  bool combat = false;
  bool sharedLevel = false;
  bool loading = false;
};
Writer helloMessage(const Hello& hello);
bool readHello(Reader& reader, int levelCount, Hello* out);

struct HostBrowsing {
  bool raceMode = true;  // false: rivals
  int32_t level = -1;
  int32_t timeLimitMs = 0;
  bool combat = false;
  std::string itemName;
  bool operator==(const HostBrowsing&) const = default;
};
Writer browsingMessage(const HostBrowsing& browsing);
bool readBrowsing(Reader& reader, int levelCount, HostBrowsing* out);

// A level index of a peer's message: -1 and indices of the game stay, anything else is -1.
int32_t peerLevel(int32_t level, int levelCount, const char* what);
// The modes a network race is played in: time trial (1) and rivals (4).
bool raceMode(int mode);

}  // namespace port::net

// The race messages' byte layout, the send helpers and the dispatch of what arrives.
#include "net/RaceMessages.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>

#include "net/Session.h"

namespace port::net {

namespace {

uint32_t s_connection = 0;
bool s_otherVersionLogged = false;  // once a connection
std::array<RaceHandler, kRaceMessageTypes + 1> s_handlers;

}  // namespace

Writer& Writer::f32(float v) {
  uint32_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  return u32(bits);
}

Writer& Writer::str(const std::string& text) {
  const size_t n = std::min(text.size(), kMaxRaceString);
  u16(static_cast<uint16_t>(n));
  bytes_.insert(bytes_.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
  return *this;
}

Writer& Writer::bytes(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  if (size > 0) bytes_.insert(bytes_.end(), p, p + size);
  return *this;
}

uint8_t Reader::u8() {
  if (at_ >= bytes_.size()) {
    ok_ = false;
    return 0;
  }
  return bytes_[at_++];
}

uint16_t Reader::u16() {
  const uint16_t lo = u8();
  const uint16_t hi = u8();
  return static_cast<uint16_t>(lo | (hi << 8));
}

uint32_t Reader::u32() {
  const uint32_t lo = u16();
  const uint32_t hi = u16();
  return lo | (hi << 16);
}

float Reader::f32() {
  const uint32_t bits = u32();
  float v = 0;
  std::memcpy(&v, &bits, sizeof v);
  if (!std::isfinite(v)) finite_ = false;
  return v;
}

uint64_t Reader::u64() {
  const uint64_t lo = u32();
  const uint64_t hi = u32();
  return lo | (hi << 32);
}

std::string Reader::str() {
  const uint16_t count = u16();
  std::string text;
  while (ok_ && text.size() < count) {
    const uint8_t b = u8();
    if (!ok_) break;
    text.push_back(static_cast<char>(b));
  }
  return text;
}

std::vector<uint8_t> Reader::rest() {
  std::vector<uint8_t> out;
  if (at_ < bytes_.size()) out.assign(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), bytes_.end());
  at_ = bytes_.size();
  return out;
}

uint32_t fnv1a(const void* data, size_t size) {
  if (size == 0) return 0;
  const auto* p = static_cast<const uint8_t*>(data);
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < size; ++i) {
    h ^= p[i];
    h *= 16777619u;
  }
  return h;
}

void setRaceConnection(uint32_t connection) {
  s_connection = connection;
  s_otherVersionLogged = false;
}
uint32_t raceConnection() { return s_connection; }

bool sendRace(const Writer& message, bool reliable) {
  if (s_connection == 0) return false;
  if (send(s_connection, message.data().data(), message.size(), reliable)) return true;
  // A race message refused leaves a hole in a stream the other side takes as whole and in order
  // (a lost go, finish or leave): the connection is given up, and the race ends as on a drop. A
  // file part is not: the receiver sees the gap by its offset.
  const uint8_t type = message.data()[0];
  if (reliable && type != msgLookPart && type != msgLevelPart)
    sessionBroken("сообщение " + std::to_string(type) + " не ушло сопернику — связь прервана");
  return false;
}

bool sendLevel(uint8_t type, int32_t level) { return sendRace(Writer(type).i32(level), true); }
bool sendBag(uint8_t type, uint16_t index) { return sendRace(Writer(type).u16(index), true); }
bool sendPlain(uint8_t type) { return sendRace(Writer(type), true); }

bool sendEvent(uint8_t kind, uint32_t timeMs, const float position[3]) {
  return sendRace(Writer(msgRaceEvent).u8(kind).u32(timeMs).f32(position[0]).f32(position[1]).f32(position[2]), true);
}

void setRaceHandler(uint8_t type, RaceHandler handler) {
  if (type >= 1 && type <= kRaceMessageTypes) s_handlers[type] = std::move(handler);
}

void receive(const Received& message, bool host) {
  if (message.kind != Event::message || message.bytes.size() < 2) return;
  if (message.bytes[1] != kRaceVersion) {
    if (!s_otherVersionLogged)
      log("гонка: у соперника версия сообщений %u, у меня %u — его сообщения не принимаю (другая сборка игры)",
          message.bytes[1], kRaceVersion);
    s_otherVersionLogged = true;
    return;
  }
  const uint8_t type = message.bytes[0];
  if (type < 1 || type > kRaceMessageTypes) return;
  if (host && (type == msgLevelAnnounce || type == msgLevelPart || type == msgHostBrowsing)) return;
  if (!host && (type == msgLevelFileRequest || type == msgLevelState)) return;
  if (!s_handlers[type]) return;
  Reader reader(message.bytes);
  s_handlers[type](reader);
}

Writer helloMessage(const Hello& h) {
  return std::move(Writer(msgHello)
                       .i32(h.level)
                       .u8(h.mode)
                       .i32(h.timeLimitMs)
                       .u8(h.combat ? 1 : 0)
                       .u8(h.sharedLevel ? 1 : 0)
                       .u8(h.loading ? 1 : 0));
}

bool readHello(Reader& r, int levelCount, Hello* out) {
  Hello h;
  h.level = r.i32();
  h.mode = r.u8();
  h.timeLimitMs = r.i32();
  h.combat = r.u8() != 0;
  h.sharedLevel = r.u8() != 0;
  h.loading = r.u8() != 0;
  if (!r.ok()) {
    log("гонка: приветствие соперника неполное — не принято");
    return false;
  }
  h.level = peerLevel(h.level, levelCount, "приветствии");
  *out = h;
  return true;
}

Writer browsingMessage(const HostBrowsing& b) {
  return std::move(Writer(msgHostBrowsing)
                       .u8(b.raceMode ? 1 : 0)
                       .i32(b.level)
                       .i32(b.timeLimitMs)
                       .u8(b.combat ? 1 : 0)
                       .str(b.itemName));
}

bool readBrowsing(Reader& r, int levelCount, HostBrowsing* out) {
  HostBrowsing b;
  b.raceMode = r.u8() != 0;
  b.level = r.i32();
  b.timeLimitMs = r.i32();
  b.combat = r.u8() != 0;
  b.itemName = r.str();
  if (!r.ok()) return false;
  b.level = peerLevel(b.level, levelCount, "выборе хоста");
  *out = std::move(b);
  return true;
}

int32_t peerLevel(int32_t level, int levelCount, const char* what) {
  if (level == -1 || (level >= 0 && level < levelCount)) return level;
  log("гонка: уровень %d в %s вне таблицы уровней (%d) — как «нет уровня»", level, what, levelCount);
  return -1;
}

bool raceMode(int mode) { return mode == 1 || mode == 4; }

}  // namespace port::net

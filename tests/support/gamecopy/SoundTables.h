// The game copy's three sound tables, written big-endian for tests:
//
//   copy.addFile("res/soundevents.bin", gamecopy::soundEvents({2, 1}, {{38, 0, 3, 1, 5.0f}}));
//   copy.addFile("res/soundpools.bin", gamecopy::soundPools({{{0, 1}, {2}}}));
//   copy.addFile("res/sound_sequencer.bin", gamecopy::soundSequencer({{1, 1000, {0}, {}, {}}}));
//
// plus a PCM WAV writer for the sounds the events name.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace gamecopy {

struct BigEndian {
  std::string bytes;
  BigEndian& u8(int v) {
    bytes += static_cast<char>(v & 0xFF);
    return *this;
  }
  BigEndian& u16(int v) { return u8(v >> 8).u8(v); }
  BigEndian& u32(int64_t v) { return u16(static_cast<int>(v >> 16)).u16(static_cast<int>(v)); }
  BigEndian& f32(float f) {
    uint32_t bits = 0;
    std::memcpy(&bits, &f, 4);
    return u32(bits);
  }
};

struct SoundEventRecord {
  int set;  // index into the sound data sets
  int group;
  int copies;
  int flags;  // bit 0: heard at the listener
  float referenceDistance;
};

// groupCount and eventCount default to the lists' sizes; pass others for broken files.
inline std::string soundEvents(std::vector<int> const& groupFlags,
                               std::vector<SoundEventRecord> const& events, int groupCount = -1000,
                               int eventCount = -100000) {
  BigEndian out;
  out.u8(groupCount == -1000 ? static_cast<int>(groupFlags.size()) : groupCount);
  for (int f : groupFlags) out.u8(f);
  out.u16(eventCount == -100000 ? static_cast<int>(events.size()) : eventCount);
  for (auto const& e : events) out.u16(e.set).u8(e.group).u8(e.copies).u8(e.flags).f32(e.referenceDistance);
  return out.bytes;
}

// pools[pool][variant] = numbers into the event lookup table.
inline std::string soundPools(std::vector<std::vector<std::vector<int>>> const& pools) {
  BigEndian out;
  out.u16(static_cast<int>(pools.size()));
  for (auto const& pool : pools) {
    out.u16(static_cast<int>(pool.size()));
    for (auto const& variant : pool) {
      out.u16(static_cast<int>(variant.size()));
      for (int n : variant) out.u16(n);
    }
  }
  return out.bytes;
}

struct TrackRecord {
  int flags;
  int length;
  std::vector<int> footsteps;                     // times
  std::vector<std::pair<int, int>> sounds;        // time, sound number
  std::vector<std::tuple<int, int, int>> pooled;  // time, pool index, variant index
};

inline std::string soundSequencer(std::vector<TrackRecord> const& tracks) {
  BigEndian out;
  out.u16(static_cast<int>(tracks.size()));
  for (auto const& t : tracks) {
    out.u8(t.flags).u32(t.length).u8(static_cast<int>(t.footsteps.size()));
    for (int time : t.footsteps) out.u32(time);
    out.u8(static_cast<int>(t.sounds.size()));
    for (auto const& [time, n] : t.sounds) out.u32(time).u16(n);
    out.u8(static_cast<int>(t.pooled.size()));
    for (auto const& [time, pool, variant] : t.pooled) out.u32(time).u16(pool).u16(variant);
  }
  return out.bytes;
}

// A mono 16-bit PCM WAV of a square wave, seconds long at 22,050 Hz.
inline std::string squareWav(double seconds) {
  auto le = [](uint32_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
  };
  const int frames = static_cast<int>(seconds * 22050);
  std::string samples;
  for (int i = 0; i < frames; ++i) samples += le(static_cast<uint16_t>((i % 50) < 25 ? 9000 : -9000), 2);
  return "RIFF" + le(static_cast<uint32_t>(36 + samples.size()), 4) + "WAVEfmt " + le(16, 4) + le(1, 2) +
         le(1, 2) + le(22050, 4) + le(44100, 4) + le(2, 2) + le(16, 2) + "data" +
         le(static_cast<uint32_t>(samples.size()), 4) + samples;
}

}  // namespace gamecopy

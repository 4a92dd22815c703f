#pragma once
// The files of a runner's look as they travel: the announce (message 12) and the parts (13), and
// the receiving side's two files, found in the cache folder by hash or put together from parts,
// checked and written there. Only the announced base keys given are taken.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "net/RaceMessages.h"

namespace port::net {

constexpr uint32_t kLookFileLimit = 8388608;  // 8 MiB
constexpr size_t kLookPartBytes = 204800;
constexpr uint8_t kLookTexture = 1, kLookModel = 2;

struct LookAnnounce {
  std::string base;
  uint32_t textureSize = 0, textureHash = 0, modelSize = 0, modelHash = 0;
};
Writer lookAnnounceMessage(const LookAnnounce& announce);
bool readLookAnnounce(Reader& reader, LookAnnounce* out);
Writer lookPartMessage(uint8_t file, uint32_t offset, const uint8_t* data, size_t size);

// A whole file of at most 8 MiB; false for an empty path, one that does not open or a longer file.
bool readAll(const std::string& path, std::vector<uint8_t>* bytes);

struct PeerFile {
  uint32_t size = 0, hash = 0;
  std::vector<uint8_t> buffer;
  uint64_t received = 0;
  std::string path;  // set once the file is on disk
};

class PeerLookFiles {
 public:
  // Whether a complete file may be used: its bytes decode within the program's limits.
  using Check = std::function<bool(uint8_t file, const std::vector<uint8_t>& bytes, std::string* why)>;
  PeerLookFiles(std::string cacheDir, std::vector<std::string> bases, Check check);

  void reset();
  void announce(const LookAnnounce& announce);
  // One part (header complete); bits of arrived files are added to arrived().
  void part(Reader& reader);
  bool known() const { return known_; }
  const std::string& base() const { return base_; }
  // Files arrived since the last take: 1 texture, 2 model.
  int arrived() const { return arrived_; }
  int takeArrived() {
    const int a = arrived_;
    arrived_ = 0;
    return a;
  }
  // file 1 texture, 2 model.
  const PeerFile& file(uint8_t file) const { return files_[file == kLookModel ? 1 : 0]; }
  std::string cacheName(uint8_t file, uint32_t hash) const;

 private:
  std::string dir_;
  std::vector<std::string> bases_;
  Check check_;
  PeerFile files_[2];
  std::string base_;
  bool known_ = false;
  int arrived_ = 0;
};

}  // namespace port::net

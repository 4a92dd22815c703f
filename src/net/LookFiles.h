#pragma once
// The files of a runner's look as they travel: the announce (message 12) and the parts (13), and
// the receiving side's two files, found in the cache folder by hash or put together from parts,
// checked and written there. Only the announced base keys given are taken.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/RaceMessages.h"
#include "runtime/thread/Worker.h"

namespace port::net {

constexpr uint32_t kLookFileLimit = 8388608;  // 8 MiB
constexpr size_t kLookPartBytes = 204800;
// The cache keeps the newest files up to these bounds; older ones are deleted.
constexpr size_t kLookCacheFiles = 32;
constexpr uint64_t kLookCacheBytes = uint64_t(128) << 20;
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
  // Whether a complete file may be used: its bytes decode within the program's limits. It runs on
  // a worker thread of its own (decoding a large picture takes long), never on the caller's.
  using Check = std::function<bool(uint8_t file, const std::vector<uint8_t>& bytes, std::string* why)>;
  PeerLookFiles(std::string cacheDir, std::vector<std::string> bases, Check check);
  ~PeerLookFiles();
  PeerLookFiles(const PeerLookFiles&) = delete;
  PeerLookFiles& operator=(const PeerLookFiles&) = delete;

  void reset();
  void announce(const LookAnnounce& announce);
  // The files the announce needs sent (not in the cache): bits 1 texture, 2 model.
  int wanted() const;
  // One part (header complete). A complete file is checked and stored by a worker; frame() takes
  // the outcome, adding arrived files to arrived().
  void part(Reader& reader);
  // Takes the checks that have ended; call once per frame. True while a check is still at work.
  bool frame();
  // Keeps the cache folder within its bounds, newest files first; keep is never deleted.
  static void trimCache(const std::string& dir, const std::string& keep);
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
  // One complete file being checked and stored on a worker.
  struct Job {
    uint8_t which = 0;
    uint64_t generation = 0;
    port::threads::Worker thread;
    std::atomic<bool> done{false};
    bool ok = false;
    bool written = false;
    std::string why, path;
  };
  static constexpr size_t kJobLimit = 4;

  std::string dir_;
  std::vector<std::string> bases_;
  Check check_;
  std::vector<std::unique_ptr<Job>> jobs_;
  uint64_t generation_ = 0;  // a reset or a new announce: older jobs' outcomes are not taken
  PeerFile files_[2];
  std::string base_;
  bool known_ = false;
  int arrived_ = 0;
};

}  // namespace port::net

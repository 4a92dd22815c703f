// The one reader of ZIP archives: the end record (zip64 too), the central directory, and each
// entry's bytes, streamed in pieces or read whole, from an open file or from bytes in memory.
// Every size and offset comes from the archive, so each is checked against the archive before
// anything is allocated or read for it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace port::files::zip {

struct Entry {
  std::string name;  // as stored
  uint64_t size = 0;
  uint64_t packedSize = 0;
  uint64_t offset = 0;  // of the local header
  uint32_t crc = 0;
  uint16_t method = 0;
  uint16_t madeBy = 0;
  uint32_t external = 0;  // external attributes; Unix mode in the high half when made on Unix
};

// Random access to the archive's bytes.
class Source {
 public:
  virtual ~Source() = default;
  virtual uint64_t size() const = 0;
  // Exactly n bytes at offset; false past the end or on a read error.
  virtual bool read(uint64_t offset, void* buffer, size_t n) const = 0;
};

class MemorySource final : public Source {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  uint64_t size() const override { return bytes_.size(); }
  bool read(uint64_t offset, void* buffer, size_t n) const override;

 private:
  std::string_view bytes_;
};

// An open file, read under mutex when one is given (a handle shared between threads).
class FileSource final : public Source {
 public:
  FileSource(FILE* file, uint64_t size, std::mutex* mutex = nullptr) : file_(file), size_(size), mutex_(mutex) {}
  uint64_t size() const override { return size_; }
  bool read(uint64_t offset, void* buffer, size_t n) const override;

 private:
  FILE* file_;
  uint64_t size_;
  std::mutex* mutex_;
};

// Deflate cannot expand a byte of input to more than about 1032 bytes of output.
constexpr uint64_t kMaxInflateRatio = 1032;

// Every central directory entry, in the archive's order. error receives one line on failure.
bool readDirectory(Source const& source, std::vector<Entry>* entries, std::string* error);

// Where the entry's data begin, after its local header; false when header or data leave the archive.
bool dataStart(Source const& source, Entry const& entry, uint64_t* at);

// True when no two entries' local headers and data share a byte (so no data are counted twice).
bool separate(Source const& source, std::vector<Entry> const& entries);

// The entry's uncompressed bytes handed to sink piece by piece. False for a method other than
// stored or deflate, data outside the archive, sizes that cannot agree, a stream that ends with
// other than size bytes (it is stopped as soon as it passes size), a wrong CRC-32, or a sink that
// returns false. why, when given, receives the reason for a damaged entry.
using Sink = std::function<bool(uint8_t const* bytes, size_t n)>;
bool extract(Source const& source, Entry const& entry, Sink const& sink, std::string* why = nullptr);

// The whole entry; out is empty after a failure.
bool readEntry(Source const& source, Entry const& entry, std::vector<uint8_t>& out, std::string* why = nullptr);
bool readEntry(Source const& source, Entry const& entry, std::string& out, std::string* why = nullptr);

}  // namespace port::files::zip

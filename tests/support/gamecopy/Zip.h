// Writer of ZIP archives for building test fixtures: stored and deflated entries, folder entries,
// data descriptors, zip64 extra blocks and end records, archive comments and deliberately damaged
// entries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gamecopy {

struct ZipEntryOptions {
  bool deflate = true;
  int level = 6;                       // zlib level for deflated entries
  bool dataDescriptor = false;         // sizes and CRC after the data, zero in the local header
  bool zip64Extra = false;             // sizes and offset in a zip64 extra block
  std::optional<uint32_t> crc;         // written in place of the real CRC-32
  std::optional<uint64_t> size;        // written in place of the real uncompressed size
  std::optional<uint64_t> packedSize;  // written in place of the real compressed size
  std::optional<uint64_t> offset;      // written in place of the real local-header offset
  std::optional<uint16_t> method;      // written in place of the real method
  uint32_t mode = 0100644;             // Unix file type and permission bits (external attributes)
  std::optional<uint16_t> madeBy;      // in place of 0x0314 (version 2.0 on Unix)
};

class ZipWriter {
 public:
  void add(std::string const& name, std::string_view data, ZipEntryOptions const& options = {});
  void addFolder(std::string const& name);  // "/" is appended when missing
  void setComment(std::string comment) { comment_ = std::move(comment); }
  // Write zip64 end records, with the plain record's fields set to 0xFFFF / 0xFFFFFFFF.
  void setZip64(bool on) { zip64_ = on; }
  // Bytes placed between the entries and the central directory (an archive prefix or junk).
  void setGap(std::string gap) { gap_ = std::move(gap); }

  std::string bytes() const;
  bool writeTo(std::string const& path) const;

  size_t count() const { return entries_.size(); }

 private:
  struct Entry {
    std::string name;
    std::string packed;
    uint32_t crc = 0;
    uint64_t size = 0;
    uint16_t method = 0;
    ZipEntryOptions options;
  };
  std::vector<Entry> entries_;
  std::string comment_;
  std::string gap_;
  bool zip64_ = false;
};

// Raw deflate (no zlib header), as ZIP stores it.
std::string deflateRaw(std::string_view data, int level = 6);
uint32_t crc32Of(std::string_view data);

}  // namespace gamecopy

// Taking one entry out of a ZIP archive held in memory: single disk, stored or deflated, no ZIP64.
#include <zlib.h>

#include <algorithm>
#include <cstdint>

#include "platform/textures/HdSteps.h"

namespace port::platform::hd {

namespace {

// No entry of the upscaler's archive comes near this.
constexpr uint32_t kMaxEntryBytes = 256u << 20;

unsigned le16(const std::string& s, size_t at) {
  return static_cast<unsigned char>(s[at]) | (static_cast<unsigned>(static_cast<unsigned char>(s[at + 1])) << 8);
}
uint32_t le32(const std::string& s, size_t at) { return le16(s, at) | (static_cast<uint32_t>(le16(s, at + 2)) << 16); }

}  // namespace

bool unzipFile(const std::string& archive, const std::string& entryName, std::string* out) {
  const size_t size = archive.size();
  if (size < 22) return false;
  size_t end = std::string::npos;
  for (size_t at = size - 22;; --at) {
    if (le32(archive, at) == 0x06054B50u) {
      end = at;
      break;
    }
    if (at == 0) break;
  }
  if (end == std::string::npos) return false;
  const unsigned entries = le16(archive, end + 10);
  size_t at = le32(archive, end + 16);
  if (entries == 0 || at > size || size - at < 46) return false;
  for (unsigned i = 0; i < entries && size - at >= 46 && le32(archive, at) == 0x02014B50u; ++i) {
    const unsigned method = le16(archive, at + 10);
    const uint32_t packed = le32(archive, at + 20), unpacked = le32(archive, at + 24);
    const size_t nameLen = le16(archive, at + 28), extraLen = le16(archive, at + 30), commentLen = le16(archive, at + 32);
    const size_t local = le32(archive, at + 42);
    const size_t nameEnd = std::min(size, at + 46 + nameLen);
    const std::string name = archive.substr(at + 46, nameEnd - (at + 46));
    if (name == entryName) {
      if (local > size || size - local < 30) return false;
      const size_t data = local + 30 + le16(archive, local + 26) + le16(archive, local + 28);
      if (data > size || size - data < packed) return false;
      if (method == 0) {
        out->assign(archive, data, packed);
        return true;
      }
      if (method != 8) return false;
      // Deflate packs at most about 1032 to 1: a larger size read from a damaged header would
      // only reserve memory.
      if (unpacked > kMaxEntryBytes || unpacked > static_cast<uint64_t>(packed) * 1032 + 64) return false;
      out->assign(unpacked, '\0');
      z_stream z{};
      if (inflateInit2(&z, -15) != Z_OK) return false;
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(archive.data() + data));
      z.avail_in = packed;
      z.next_out = reinterpret_cast<Bytef*>(out->data());
      z.avail_out = unpacked;
      const int rc = inflate(&z, Z_FINISH);
      const bool whole = rc == Z_STREAM_END && z.total_out == unpacked;
      inflateEnd(&z);
      return whole;
    }
    at += 46 + nameLen + extraLen + commentLen;
    if (at > size) return false;
  }
  return false;
}

}  // namespace port::platform::hd

// Reading an .ipa: the central directory once at open time, single entries on demand.
#include <zlib.h>

#include <cstring>
#include <limits>

#include "apple/files/Game.h"

namespace port::files {

namespace {

constexpr uint32_t kEndSig = 0x06054b50;
constexpr uint32_t kLocatorSig = 0x07064b50;
constexpr uint32_t kEnd64Sig = 0x06064b50;
constexpr uint32_t kCentralSig = 0x02014b50;
constexpr uint32_t kLocalSig = 0x04034b50;
constexpr uint32_t kFull32 = 0xFFFFFFFFu;
constexpr size_t kTailMax = 65535 + 22;
// Deflate cannot expand a byte of input to more than about 1032 bytes of output.
constexpr uint64_t kMaxInflateRatio = 1032;

uint16_t le16(uint8_t const* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(uint8_t const* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t le64(uint8_t const* p) { return le32(p) | (static_cast<uint64_t>(le32(p + 4)) << 32); }

bool startsWith(std::string const& s, std::string_view head) {
  return s.size() >= head.size() && s.compare(0, head.size(), head) == 0;
}

bool endsWith(std::string const& s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

bool readAt(FILE* file, uint64_t offset, void* buffer, size_t n) {
  if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return false;
  if (::fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
  return n == 0 || std::fread(buffer, 1, n, file) == n;
}

bool readZipDirectory(Game& game, std::string& error) {
  FILE* f = game.file;
  char const* unreadable = "файл не читается или это не .ipa";
  if (::fseeko(f, 0, SEEK_END) != 0) {
    error = unreadable;
    return false;
  }
  off_t end = ::ftello(f);
  if (end <= 0) {
    error = unreadable;
    return false;
  }
  uint64_t size = static_cast<uint64_t>(end);
  game.fileSize = size;
  size_t tailLen = static_cast<size_t>(std::min<uint64_t>(size, kTailMax));
  if (tailLen < 22) {
    error = unreadable;
    return false;
  }
  std::vector<uint8_t> tail(tailLen);
  if (!readAt(f, size - tailLen, tail.data(), tailLen)) {
    error = unreadable;
    return false;
  }
  // The nearest signature whose comment length reaches exactly to the end is the record; a
  // comment may itself hold the signature's bytes. Without such a fit the nearest one is used.
  size_t pos = SIZE_MAX;
  for (size_t at = tailLen - 22 + 1; at-- > 0;) {
    if (le32(&tail[at]) != kEndSig) continue;
    if (pos == SIZE_MAX) pos = at;
    if (le16(&tail[at + 20]) == tailLen - at - 22) {
      pos = at;
      break;
    }
  }
  if (pos == SIZE_MAX) {
    error = "это не .ipa (не zip-архив)";
    return false;
  }
  uint8_t const* rec = &tail[pos];
  uint64_t entries = le16(rec + 10);
  uint64_t cdSize = le32(rec + 12);
  uint64_t cdOffset = le32(rec + 16);
  if (entries == 0xFFFF || cdSize == kFull32 || cdOffset == kFull32) {
    if (pos < 20 || le32(&tail[pos - 20]) != kLocatorSig) {
      error = "повреждённый zip64";
      return false;
    }
    uint64_t recordAt = le64(&tail[pos - 20 + 8]);
    uint8_t z[56];
    if (!readAt(f, recordAt, z, sizeof z) || le32(z) != kEnd64Sig) {
      error = "повреждённый zip64";
      return false;
    }
    entries = le64(z + 32);
    cdSize = le64(z + 40);
    cdOffset = le64(z + 48);
  }

  // The size is checked against the file before anything is allocated for it.
  if (cdSize > size) {
    error = "повреждённый .ipa: нет каталога файлов";
    return false;
  }
  std::vector<uint8_t> cd(static_cast<size_t>(cdSize));
  if (!readAt(f, cdOffset, cd.data(), cd.size())) {
    error = "повреждённый .ipa: нет каталога файлов";
    return false;
  }

  std::vector<std::pair<std::string, Node>> list;
  size_t p = 0;
  for (uint64_t i = 0; i < entries; ++i) {
    if (cd.size() - p < 46 || le32(&cd[p]) != kCentralSig) {
      error = "повреждённый .ipa: каталог файлов обрывается";
      return false;
    }
    uint8_t const* h = &cd[p];
    size_t n = le16(h + 28), m = le16(h + 30), k = le16(h + 32);
    if (cd.size() - p - 46 < n + m + k) {
      error = "повреждённый .ipa: каталог файлов обрывается";
      return false;
    }
    Node node;
    node.method = le16(h + 10);
    node.crc = le32(h + 16);
    node.packedSize = le32(h + 20);
    node.size = le32(h + 24);
    node.offset = le32(h + 42);
    std::string name(reinterpret_cast<char const*>(h + 46), n);
    if (m >= 4) {
      uint8_t const* extra = h + 46 + n;
      size_t q = 0;
      while (q + 4 <= m) {
        uint16_t id = le16(extra + q);
        size_t len = le16(extra + q + 2);
        size_t dataAt = q + 4;
        size_t dataEnd = dataAt + len;
        if (id == 1) {
          size_t v = dataAt;
          for (uint64_t* field : {&node.size, &node.packedSize, &node.offset}) {
            if (*field != kFull32) continue;
            if (v + 8 <= dataEnd && v + 8 <= m) *field = le64(extra + v);
            v += 8;
          }
        }
        q = dataEnd;
      }
    }
    list.emplace_back(std::move(name), node);
    p += 46 + n + m + k;
  }

  std::string appName;
  for (auto const& [name, node] : list) {
    static constexpr std::string_view kPayload = "Payload/", kTail = "/Info.plist";
    if (name.size() < 15 || !startsWith(name, kPayload) || !endsWith(name, ".app/Info.plist")) continue;
    std::string middle = name.substr(kPayload.size(), name.size() - kPayload.size() - kTail.size());
    if (middle.find('/') != std::string::npos) continue;
    appName = middle;
    break;
  }
  if (appName.empty()) {
    error = "в .ipa нет приложения (Payload/*.app)";
    return false;
  }
  game.appName = appName;
  Node root;
  root.isDir = true;
  addNode(game, "", root);
  std::string prefix = "Payload/" + appName + "/";
  for (auto& [name, node] : list) {
    if (!startsWith(name, prefix)) continue;
    std::string key = name.substr(prefix.size());
    if (key.empty()) continue;
    if (key.back() == '/') {
      node.isDir = true;
      key.pop_back();
      if (key.empty()) continue;
    }
    addNode(game, key, node);
  }
  return true;
}

bool readZip(Game const& game, std::string const& key, Node const& node, std::vector<uint8_t>& out) {
  out.clear();
  // Sizes come from the archive: they are checked against the file and against each other before
  // anything is allocated, so a crafted entry cannot ask for gigabytes.
  auto bad = [&](char const* why) {
    std::fprintf(stderr, "ostrel: запись %s в %s повреждена: %s\n", key.c_str(), game.source.c_str(), why);
    return false;
  };
  if (node.method != 0 && node.method != 8) return false;
  if (node.offset > game.fileSize || game.fileSize - node.offset < 30 ||
      node.packedSize > game.fileSize - node.offset - 30)
    return bad("данные за концом архива");
  if (node.method == 0 && node.packedSize != node.size) return bad("размеры не сходятся");
  if (node.method == 8 && node.size / kMaxInflateRatio > node.packedSize) return bad("размеры не сходятся");

  std::vector<uint8_t> packed;
  {
    std::lock_guard<std::mutex> lock(game.readMu);
    uint8_t local[30];
    if (!readAt(game.file, node.offset, local, sizeof local) || le32(local) != kLocalSig) return false;
    uint64_t dataAt = node.offset + 30 + le16(local + 26) + le16(local + 28);
    if (dataAt > game.fileSize || node.packedSize > game.fileSize - dataAt)
      return bad("данные за концом архива");
    packed.resize(static_cast<size_t>(node.packedSize));
    if (node.packedSize && !readAt(game.file, dataAt, packed.data(), packed.size())) return false;
  }

  bool good = false;
  if (node.method == 8) {
    out.assign(static_cast<size_t>(node.size), 0);
    uint8_t none = 0;  // inflate refuses null pointers even for empty buffers
    z_stream zs{};
    if (inflateInit2(&zs, -15) != Z_OK) return false;
    // zlib counts in 32 bits: feed large entries in slices.
    uint8_t* in = packed.empty() ? &none : packed.data();
    size_t inLeft = packed.size();
    uint8_t* dst = out.empty() ? &none : out.data();
    size_t outLeft = out.size();
    int rc = Z_OK;
    constexpr size_t kSlice = 1u << 30;
    do {
      zs.next_in = in;
      zs.avail_in = static_cast<uInt>(std::min(inLeft, kSlice));
      zs.next_out = dst;
      zs.avail_out = static_cast<uInt>(std::min(outLeft, kSlice));
      uInt inGiven = zs.avail_in, outGiven = zs.avail_out;
      bool last = inGiven == inLeft && outGiven == outLeft;
      rc = inflate(&zs, last ? Z_FINISH : Z_NO_FLUSH);
      in += inGiven - zs.avail_in;
      inLeft -= inGiven - zs.avail_in;
      dst += outGiven - zs.avail_out;
      outLeft -= outGiven - zs.avail_out;
      if (last || (rc != Z_OK)) break;
    } while (true);
    uint64_t total = out.size() - outLeft;
    inflateEnd(&zs);
    good = (rc == Z_STREAM_END && total == node.size) ||
           (rc == Z_BUF_ERROR && out.empty() && total == node.size);
  } else {
    good = node.packedSize == node.size;
    if (good) out = std::move(packed);
  }
  if (!good) {
    out.clear();
    return false;
  }
  // zlib's crc32 takes 32-bit lengths; feed it in slices too.
  uLong crc = crc32(0, nullptr, 0);
  for (size_t done = 0; done < out.size();) {
    size_t n = std::min<size_t>(out.size() - done, 1u << 30);
    crc = crc32(crc, out.data() + done, static_cast<uInt>(n));
    done += n;
  }
  if (static_cast<uint32_t>(crc) != node.crc) {
    out.clear();
    return false;
  }
  return true;
}

}  // namespace port::files

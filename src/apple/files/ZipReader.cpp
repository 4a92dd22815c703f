// Reading an .ipa: the central directory once at open time, single entries on demand.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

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

namespace {

char const* const kUnreadable = "файл не читается или это не .ipa";
char const* const kBadZip64 = "повреждённый zip64";
char const* const kNoDirectory = "повреждённый .ipa: нет каталога файлов";
char const* const kCutDirectory = "повреждённый .ipa: каталог файлов обрывается";

struct Directory {
  uint64_t entries = 0, size = 0, offset = 0;
};

// The archive's last bytes, where the end record and its comment lie.
bool readTail(Game& game, std::vector<uint8_t>& tail, std::string& error) {
  FILE* f = game.file;
  off_t end = ::fseeko(f, 0, SEEK_END) == 0 ? ::ftello(f) : -1;
  if (end <= 0) {
    error = kUnreadable;
    return false;
  }
  game.fileSize = static_cast<uint64_t>(end);
  size_t tailLen = static_cast<size_t>(std::min<uint64_t>(game.fileSize, kTailMax));
  tail.resize(tailLen);
  if (tailLen < 22 || !readAt(f, game.fileSize - tailLen, tail.data(), tailLen)) {
    error = kUnreadable;
    return false;
  }
  return true;
}

// The nearest signature whose comment length reaches exactly to the end is the record; a
// comment may itself hold the signature's bytes. Without such a fit the nearest one is used.
size_t findEndRecord(std::vector<uint8_t> const& tail) {
  size_t pos = SIZE_MAX;
  for (size_t at = tail.size() - 22 + 1; at-- > 0;) {
    if (le32(&tail[at]) != kEndSig) continue;
    if (pos == SIZE_MAX) pos = at;
    if (le16(&tail[at + 20]) == tail.size() - at - 22) return at;
  }
  return pos;
}

// Entries, size and offset of the central directory; from the zip64 record when the plain one
// says they did not fit.
bool readDirectoryRecord(Game const& game, std::vector<uint8_t> const& tail, size_t pos, Directory& dir,
                         std::string& error) {
  uint8_t const* rec = &tail[pos];
  dir.entries = le16(rec + 10);
  dir.size = le32(rec + 12);
  dir.offset = le32(rec + 16);
  if (dir.entries != 0xFFFF && dir.size != kFull32 && dir.offset != kFull32) return true;
  if (pos < 20 || le32(&tail[pos - 20]) != kLocatorSig) {
    error = kBadZip64;
    return false;
  }
  uint64_t recordAt = le64(&tail[pos - 20 + 8]);
  uint8_t z[56];
  if (!readAt(game.file, recordAt, z, sizeof z) || le32(z) != kEnd64Sig) {
    error = kBadZip64;
    return false;
  }
  dir.entries = le64(z + 32);
  dir.size = le64(z + 40);
  dir.offset = le64(z + 48);
  return true;
}

// A zip64 extra block replaces the 32-bit fields that are all ones, in its fixed order.
void applyExtra(uint8_t const* extra, size_t m, Node& node) {
  if (m < 4) return;
  size_t q = 0;
  while (q + 4 <= m) {
    uint16_t id = le16(extra + q);
    size_t dataAt = q + 4;
    size_t dataEnd = dataAt + le16(extra + q + 2);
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

bool parseEntries(std::vector<uint8_t> const& cd, uint64_t entries,
                  std::vector<std::pair<std::string, Node>>& list, std::string& error) {
  size_t p = 0;
  for (uint64_t i = 0; i < entries; ++i) {
    if (cd.size() - p < 46 || le32(&cd[p]) != kCentralSig) {
      error = kCutDirectory;
      return false;
    }
    uint8_t const* h = &cd[p];
    size_t n = le16(h + 28), m = le16(h + 30), k = le16(h + 32);
    if (cd.size() - p - 46 < n + m + k) {
      error = kCutDirectory;
      return false;
    }
    Node node;
    node.method = le16(h + 10);
    node.crc = le32(h + 16);
    node.packedSize = le32(h + 20);
    node.size = le32(h + 24);
    node.offset = le32(h + 42);
    applyExtra(h + 46 + n, m, node);
    list.emplace_back(std::string(reinterpret_cast<char const*>(h + 46), n), node);
    p += 46 + n + m + k;
  }
  return true;
}

// The first "Payload/<name>.app/Info.plist" directly under Payload names the application.
std::string findApplication(std::vector<std::pair<std::string, Node>> const& list) {
  static constexpr std::string_view kPayload = "Payload/", kTail = "/Info.plist";
  for (auto const& [name, node] : list) {
    if (name.size() < 15 || !startsWith(name, kPayload) || !endsWith(name, ".app/Info.plist")) continue;
    std::string middle = name.substr(kPayload.size(), name.size() - kPayload.size() - kTail.size());
    if (middle.find('/') == std::string::npos) return middle;
  }
  return {};
}

void buildTree(Game& game, std::vector<std::pair<std::string, Node>>& list) {
  Node root;
  root.isDir = true;
  addNode(game, "", root);
  std::string prefix = "Payload/" + game.appName + "/";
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
}

}  // namespace

bool readZipDirectory(Game& game, std::string& error) {
  std::vector<uint8_t> tail;
  if (!readTail(game, tail, error)) return false;
  size_t pos = findEndRecord(tail);
  if (pos == SIZE_MAX) {
    error = "это не .ipa (не zip-архив)";
    return false;
  }
  Directory dir;
  if (!readDirectoryRecord(game, tail, pos, dir, error)) return false;
  // The size is checked against the file before anything is allocated for it.
  if (dir.size > game.fileSize) {
    error = kNoDirectory;
    return false;
  }
  std::vector<uint8_t> cd(static_cast<size_t>(dir.size));
  if (!readAt(game.file, dir.offset, cd.data(), cd.size())) {
    error = kNoDirectory;
    return false;
  }
  std::vector<std::pair<std::string, Node>> list;
  if (!parseEntries(cd, dir.entries, list, error)) return false;
  game.appName = findApplication(list);
  if (game.appName.empty()) {
    error = "в .ipa нет приложения (Payload/*.app)";
    return false;
  }
  buildTree(game, list);
  return true;
}

namespace {

// zlib counts in 32 bits: large buffers go in slices.
constexpr size_t kSlice = 1u << 30;
// The declared size is only a claim: the output starts at a size the packed data plausibly
// fills and doubles as inflate fills it, never past the declared size.
constexpr size_t kFirstOutput = 16u << 20;

// Raw inflate of packed into out; true when the stream ends with exactly size bytes.
bool inflateEntry(std::vector<uint8_t> const& packed, uint64_t size, std::vector<uint8_t>& out) {
  z_stream zs{};
  if (inflateInit2(&zs, -15) != Z_OK) return false;
  uint8_t none = 0;  // inflate refuses null pointers even for empty buffers
  uint8_t const* in = packed.empty() ? &none : packed.data();
  size_t inLeft = packed.size();
  size_t produced = 0;
  int rc = Z_OK;
  bool good = false;
  try {
    out.resize(static_cast<size_t>(std::min<uint64_t>(size, std::max(kFirstOutput, 4 * packed.size()))));
    for (;;) {
      if (zs.avail_in == 0 && inLeft > 0) {
        zs.next_in = const_cast<uint8_t*>(in);
        zs.avail_in = static_cast<uInt>(std::min(inLeft, kSlice));
        in += zs.avail_in;
        inLeft -= zs.avail_in;
      }
      if (produced == out.size() && out.size() < size)
        out.resize(static_cast<size_t>(std::min<uint64_t>(size, 2 * static_cast<uint64_t>(out.size()))));
      zs.next_out = out.empty() ? &none : out.data() + produced;
      zs.avail_out = static_cast<uInt>(std::min(out.size() - produced, kSlice));
      uInt inBefore = zs.avail_in, outBefore = zs.avail_out;
      rc = inflate(&zs, Z_NO_FLUSH);
      produced += outBefore - zs.avail_out;
      bool moved = inBefore != zs.avail_in || outBefore != zs.avail_out;
      if (rc == Z_STREAM_END || (rc != Z_OK && rc != Z_BUF_ERROR) || !moved) break;
    }
    good = (rc == Z_STREAM_END && produced == size) || (rc == Z_BUF_ERROR && size == 0 && produced == 0);
  } catch (std::bad_alloc const&) {
    good = false;  // more than memory holds: the read fails like any other
  }
  inflateEnd(&zs);
  return good;
}

bool crcMatches(std::vector<uint8_t> const& bytes, uint32_t expected) {
  uLong crc = crc32(0, nullptr, 0);
  for (size_t done = 0; done < bytes.size();) {
    size_t n = std::min(bytes.size() - done, kSlice);
    crc = crc32(crc, bytes.data() + done, static_cast<uInt>(n));
    done += n;
  }
  return static_cast<uint32_t>(crc) == expected;
}

}  // namespace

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
    try {
      packed.resize(static_cast<size_t>(node.packedSize));
    } catch (std::bad_alloc const&) {
      return false;
    }
    if (node.packedSize && !readAt(game.file, dataAt, packed.data(), packed.size())) return false;
  }

  bool good = false;
  if (node.method == 8) {
    good = inflateEntry(packed, node.size, out);
  } else {
    good = node.packedSize == node.size;
    if (good) out = std::move(packed);
  }
  if (!good || !crcMatches(out, node.crc)) {
    std::vector<uint8_t>().swap(out);  // what a failed read allocated goes back now
    return false;
  }
  return true;
}

}  // namespace port::files

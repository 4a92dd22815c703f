// Reading ZIP archives: the central directory once, single entries streamed on demand; and an
// .ipa's file tree built from that directory.
#include "apple/files/ZipReader.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "apple/files/Game.h"
#include "platform/log/Print.h"

namespace port::files {

namespace {

constexpr uint32_t kEndSig = 0x06054b50;
constexpr uint32_t kLocatorSig = 0x07064b50;
constexpr uint32_t kEnd64Sig = 0x06064b50;
constexpr uint32_t kCentralSig = 0x02014b50;
constexpr uint32_t kLocalSig = 0x04034b50;
constexpr uint32_t kFull32 = 0xFFFFFFFFu;
constexpr size_t kTailMax = 65535 + 22;
// Pieces read from the archive and handed out while inflating.
constexpr size_t kPiece = 256u << 10;

bool startsWith(std::string const& s, std::string_view head) {
  return s.size() >= head.size() && s.compare(0, head.size(), head) == 0;
}

bool endsWith(std::string const& s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

uint16_t le16(uint8_t const* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(uint8_t const* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t le64(uint8_t const* p) { return le32(p) | (static_cast<uint64_t>(le32(p + 4)) << 32); }

}  // namespace

bool readAt(FILE* file, uint64_t offset, void* buffer, size_t n) {
  if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return false;
  if (::fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
  return n == 0 || std::fread(buffer, 1, n, file) == n;
}

namespace zip {

bool MemorySource::read(uint64_t offset, void* buffer, size_t n) const {
  if (offset > bytes_.size() || bytes_.size() - offset < n) return false;
  if (n > 0) std::memcpy(buffer, bytes_.data() + offset, n);
  return true;
}

bool FileSource::read(uint64_t offset, void* buffer, size_t n) const {
  if (offset > size_ || size_ - offset < n) return false;
  if (mutex_ == nullptr) return readAt(file_, offset, buffer, n);
  std::lock_guard<std::mutex> lock(*mutex_);
  return readAt(file_, offset, buffer, n);
}

namespace {

char const* const kUnreadable = "файл не читается или это не .ipa";
char const* const kNotZip = "это не .ipa (не zip-архив)";
char const* const kBadZip64 = "повреждённый zip64";
char const* const kNoDirectory = "повреждённый .ipa: нет каталога файлов";
char const* const kCutDirectory = "повреждённый .ipa: каталог файлов обрывается";
char const* const kOutside = "данные за концом архива";
char const* const kSizes = "размеры не сходятся";

struct Directory {
  uint64_t entries = 0, size = 0, offset = 0;
};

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
bool readDirectoryRecord(Source const& source, std::vector<uint8_t> const& tail, size_t pos, Directory& dir,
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
  if (!source.read(recordAt, z, sizeof z) || le32(z) != kEnd64Sig) {
    error = kBadZip64;
    return false;
  }
  dir.entries = le64(z + 32);
  dir.size = le64(z + 40);
  dir.offset = le64(z + 48);
  return true;
}

// A zip64 extra block replaces the 32-bit fields that are all ones, in its fixed order.
void applyExtra(uint8_t const* extra, size_t m, Entry& entry) {
  if (m < 4) return;
  size_t q = 0;
  while (q + 4 <= m) {
    uint16_t id = le16(extra + q);
    size_t dataAt = q + 4;
    size_t dataEnd = dataAt + le16(extra + q + 2);
    if (id == 1) {
      size_t v = dataAt;
      for (uint64_t* field : {&entry.size, &entry.packedSize, &entry.offset}) {
        if (*field != kFull32) continue;
        if (v + 8 <= dataEnd && v + 8 <= m) *field = le64(extra + v);
        v += 8;
      }
    }
    q = dataEnd;
  }
}

bool parseEntries(std::vector<uint8_t> const& cd, uint64_t count, std::vector<Entry>& list, std::string& error) {
  size_t p = 0;
  for (uint64_t i = 0; i < count; ++i) {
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
    Entry e;
    e.madeBy = le16(h + 4);
    e.method = le16(h + 10);
    e.crc = le32(h + 16);
    e.packedSize = le32(h + 20);
    e.size = le32(h + 24);
    e.external = le32(h + 38);
    e.offset = le32(h + 42);
    applyExtra(h + 46 + n, m, e);
    e.name.assign(reinterpret_cast<char const*>(h + 46), n);
    list.push_back(std::move(e));
    p += 46 + n + m + k;
  }
  return true;
}

}  // namespace

bool readDirectory(Source const& source, std::vector<Entry>* entries, std::string* error) {
  std::string ignored;
  std::string& why = error != nullptr ? *error : ignored;
  entries->clear();
  const uint64_t fileSize = source.size();
  if (fileSize == 0) {
    why = kUnreadable;
    return false;
  }
  std::vector<uint8_t> tail(static_cast<size_t>(std::min<uint64_t>(fileSize, kTailMax)));
  if (tail.size() < 22 || !source.read(fileSize - tail.size(), tail.data(), tail.size())) {
    why = kUnreadable;
    return false;
  }
  size_t pos = findEndRecord(tail);
  if (pos == SIZE_MAX) {
    why = kNotZip;
    return false;
  }
  Directory dir;
  if (!readDirectoryRecord(source, tail, pos, dir, why)) return false;
  // The size is checked against the file before anything is allocated for it.
  if (dir.size > fileSize || dir.offset > fileSize - dir.size) {
    why = kNoDirectory;
    return false;
  }
  std::vector<uint8_t> cd(static_cast<size_t>(dir.size));
  if (!source.read(dir.offset, cd.data(), cd.size())) {
    why = kNoDirectory;
    return false;
  }
  return parseEntries(cd, dir.entries, *entries, why);
}

bool dataStart(Source const& source, Entry const& entry, uint64_t* at) {
  uint8_t local[30];
  if (!source.read(entry.offset, local, sizeof local) || le32(local) != kLocalSig) return false;
  const uint64_t dataAt = entry.offset + 30 + le16(local + 26) + le16(local + 28);
  if (dataAt > source.size() || entry.packedSize > source.size() - dataAt) return false;
  *at = dataAt;
  return true;
}

bool separate(Source const& source, std::vector<Entry> const& entries) {
  std::vector<std::pair<uint64_t, uint64_t>> spans;
  spans.reserve(entries.size());
  for (Entry const& e : entries) {
    uint64_t at = 0;
    if (!dataStart(source, e, &at)) return false;
    spans.emplace_back(e.offset, at + e.packedSize);
  }
  std::sort(spans.begin(), spans.end());
  for (size_t i = 1; i < spans.size(); ++i)
    if (spans[i].first < spans[i - 1].second) return false;
  return true;
}

namespace {

struct Inflater {
  z_stream zs{};
  bool open = false;
  ~Inflater() {
    if (open) inflateEnd(&zs);
  }
};

// Where extracted bytes go: room gives the next free bytes (n of them, at least one), took
// accepts the first n of them.
class Output {
 public:
  virtual ~Output() = default;
  virtual uint8_t* room(size_t* n) = 0;
  virtual bool took(size_t n) = 0;
};

// The entry's bytes into out, checked as extract says.
bool pour(Source const& source, Entry const& entry, Output& out, std::string* why) {
  auto bad = [&](char const* reason) {
    if (why != nullptr) *why = reason;
    return false;
  };
  if (entry.method != 0 && entry.method != 8) return false;
  if (entry.offset > source.size() || source.size() - entry.offset < 30 ||
      entry.packedSize > source.size() - entry.offset - 30)
    return bad(kOutside);
  if (entry.method == 0 && entry.packedSize != entry.size) return bad(kSizes);
  if (entry.method == 8 && entry.size / kMaxInflateRatio > entry.packedSize) return bad(kSizes);
  uint8_t local[30];
  if (!source.read(entry.offset, local, sizeof local) || le32(local) != kLocalSig) return false;
  uint64_t at = entry.offset + 30 + le16(local + 26) + le16(local + 28);
  if (at > source.size() || entry.packedSize > source.size() - at) return bad(kOutside);

  uLong crc = crc32(0, nullptr, 0);
  uint64_t left = entry.packedSize, produced = 0;
  if (entry.method == 0) {
    while (left > 0) {
      size_t n = 0;
      uint8_t* to = out.room(&n);
      if (to == nullptr) return false;
      n = static_cast<size_t>(std::min<uint64_t>({left, n, kPiece}));
      if (!source.read(at, to, n)) return false;
      crc = crc32(crc, to, static_cast<uInt>(n));
      if (!out.took(n)) return false;
      at += n;
      left -= n;
    }
    return static_cast<uint32_t>(crc) == entry.crc;
  }

  std::vector<uint8_t> in;
  try {
    in.resize(static_cast<size_t>(std::min<uint64_t>(std::max<uint64_t>(entry.packedSize, 1), kPiece)));
  } catch (std::bad_alloc const&) {
    return false;
  }
  Inflater z;
  if (inflateInit2(&z.zs, -15) != Z_OK) return false;
  z.open = true;
  for (;;) {
    if (z.zs.avail_in == 0 && left > 0) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(left, in.size()));
      if (!source.read(at, in.data(), n)) return false;
      z.zs.next_in = in.data();
      z.zs.avail_in = static_cast<uInt>(n);
      at += n;
      left -= n;
    }
    size_t roomy = 0;
    uint8_t* to = out.room(&roomy);
    if (to == nullptr) return false;
    // One byte past the declared size is room enough to see a stream that goes on too long.
    const size_t offered = static_cast<size_t>(std::min<uint64_t>({roomy, entry.size - produced + 1, 1u << 30}));
    z.zs.next_out = to;
    z.zs.avail_out = static_cast<uInt>(offered);
    const uInt inBefore = z.zs.avail_in;
    const int rc = inflate(&z.zs, Z_NO_FLUSH);
    const size_t n = offered - z.zs.avail_out;
    // A stream that goes past the size it declared is refused before its excess is handed on.
    if (n > entry.size - produced) return false;
    if (n > 0) {
      produced += n;
      crc = crc32(crc, to, static_cast<uInt>(n));
      if (!out.took(n)) return false;
    }
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK && rc != Z_BUF_ERROR) return false;
    if (n == 0 && inBefore == z.zs.avail_in && left == 0) {
      // No data at all stands for an empty file; otherwise the data end early.
      if (entry.packedSize == 0 && entry.size == 0) break;
      return false;
    }
  }
  return produced == entry.size && static_cast<uint32_t>(crc) == entry.crc;
}

// Pieces of a fixed buffer handed to a sink.
class SinkOutput final : public Output {
 public:
  explicit SinkOutput(Sink const& sink) : sink_(sink) {}
  uint8_t* room(size_t* n) override {
    if (buffer_.empty()) {
      try {
        buffer_.resize(kPiece);
      } catch (std::bad_alloc const&) {
        return nullptr;
      }
    }
    *n = buffer_.size();
    return buffer_.data();
  }
  bool took(size_t n) override { return sink_(buffer_.data(), n); }

 private:
  Sink const& sink_;
  std::vector<uint8_t> buffer_;
};

// The whole entry grown in place. The declared size is only a claim: room grows with what the
// stream really gives, never more than a byte past it.
template <class Bytes>
class WholeOutput final : public Output {
 public:
  WholeOutput(Bytes& out, Entry const& entry) : out_(out), limit_(entry.size + 1) {
    constexpr uint64_t kFirstRoom = 16u << 20;
    first_ = std::min<uint64_t>(limit_, std::max<uint64_t>(kFirstRoom, 4 * entry.packedSize));
  }
  uint8_t* room(size_t* n) override {
    if (used_ == out_.size()) {
      const uint64_t next = out_.empty() ? first_ : std::min<uint64_t>(limit_, 2 * static_cast<uint64_t>(out_.size()));
      if (next <= out_.size()) return nullptr;
      out_.resize(static_cast<size_t>(next));
    }
    *n = out_.size() - used_;
    return reinterpret_cast<uint8_t*>(out_.data()) + used_;
  }
  bool took(size_t n) override {
    used_ += n;
    return true;
  }
  void finish() { out_.resize(used_); }

 private:
  Bytes& out_;
  uint64_t limit_, first_;
  size_t used_ = 0;
};

template <class Bytes>
bool readWhole(Source const& source, Entry const& entry, Bytes& out, std::string* why) {
  out.clear();
  bool good = false;
  try {
    WholeOutput<Bytes> whole(out, entry);
    good = pour(source, entry, whole, why);
    if (good) whole.finish();
  } catch (std::bad_alloc const&) {
    good = false;  // more than memory holds: the read fails like any other
  }
  if (!good) Bytes().swap(out);  // what a failed read allocated goes back now
  return good;
}

}  // namespace

bool extract(Source const& source, Entry const& entry, Sink const& sink, std::string* why) {
  SinkOutput pieces(sink);
  return pour(source, entry, pieces, why);
}

bool readEntry(Source const& source, Entry const& entry, std::vector<uint8_t>& out, std::string* why) {
  return readWhole(source, entry, out, why);
}

bool readEntry(Source const& source, Entry const& entry, std::string& out, std::string* why) {
  return readWhole(source, entry, out, why);
}

}  // namespace zip

namespace {

// The first "Payload/<name>.app/Info.plist" directly under Payload names the application.
std::string findApplication(std::vector<zip::Entry> const& list) {
  static constexpr std::string_view kPayload = "Payload/", kTail = "/Info.plist";
  for (auto const& e : list) {
    std::string const& name = e.name;
    if (name.size() < 15 || !startsWith(name, kPayload) || !endsWith(name, ".app/Info.plist")) continue;
    std::string middle = name.substr(kPayload.size(), name.size() - kPayload.size() - kTail.size());
    if (middle.find('/') == std::string::npos) return middle;
  }
  return {};
}

void buildTree(Game& game, std::vector<zip::Entry> const& list) {
  Node root;
  root.isDir = true;
  addNode(game, "", root);
  std::string prefix = "Payload/" + game.appName + "/";
  for (auto const& e : list) {
    if (!startsWith(e.name, prefix)) continue;
    std::string key = e.name.substr(prefix.size());
    if (key.empty()) continue;
    Node node;
    node.size = e.size;
    node.offset = e.offset;
    node.packedSize = e.packedSize;
    node.crc = e.crc;
    node.method = e.method;
    if (key.back() == '/') {
      node.isDir = true;
      key.pop_back();
      if (key.empty()) continue;
    }
    addNode(game, key, node);
  }
}

zip::FileSource sourceOf(Game const& game) { return zip::FileSource(game.file, game.fileSize, &game.readMu); }

}  // namespace

bool readZipDirectory(Game& game, std::string& error) {
  off_t end = ::fseeko(game.file, 0, SEEK_END) == 0 ? ::ftello(game.file) : -1;
  if (end <= 0) {
    error = zip::kUnreadable;
    return false;
  }
  game.fileSize = static_cast<uint64_t>(end);
  std::vector<zip::Entry> list;
  if (!zip::readDirectory(sourceOf(game), &list, &error)) return false;
  game.appName = findApplication(list);
  if (game.appName.empty()) {
    error = "в .ipa нет приложения (Payload/*.app)";
    return false;
  }
  buildTree(game, list);
  return true;
}

bool readZip(Game const& game, std::string const& key, Node const& node, std::vector<uint8_t>& out) {
  zip::Entry entry;
  entry.size = node.size;
  entry.packedSize = node.packedSize;
  entry.offset = node.offset;
  entry.crc = node.crc;
  entry.method = node.method;
  std::string why;
  if (zip::readEntry(sourceOf(game), entry, out, &why)) return true;
  if (!why.empty())
    port::log::print("ostrel: запись %s в %s повреждена: %s\n", key.c_str(), game.source.c_str(),
                     why.c_str());
  return false;
}

}  // namespace port::files

// The readers of outside data the update works from: version texts, the feed's JSON, the change
// log, the release notes and the program folder's zip archive. They stand on the JSON reader and
// zlib alone.
#include <zlib.h>

#include <algorithm>
#include <cctype>

#include "online/Json.h"
#include "platform/update/Update.h"

namespace port::platform::update {

namespace {

constexpr const char* kProgram = "corvanta";
// Above this a deflated entry cannot come from its compressed size (deflate's best ratio is
// about 1032 to 1), so the archive is lying.
constexpr uint64_t kMaxDeflateRatio = 1040;
constexpr uint64_t kMaxUnpackedBytes = uint64_t(4) << 30;

uint32_t le16(const std::string& b, size_t at) {
  return static_cast<uint8_t>(b[at]) | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8;
}
uint32_t le32(const std::string& b, size_t at) { return le16(b, at) | le16(b, at + 2) << 16; }

bool inflateRaw(const std::string& in, size_t offset, size_t size, size_t unpacked, std::string* out) {
  out->assign(unpacked, '\0');
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data() + offset));
  z.avail_in = static_cast<uInt>(size);
  z.next_out = reinterpret_cast<Bytef*>(out->data());
  z.avail_out = static_cast<uInt>(unpacked);
  // An empty buffer still needs a place to point at.
  char none = 0;
  if (unpacked == 0) z.next_out = reinterpret_cast<Bytef*>(&none);
  const int rc = inflate(&z, Z_FINISH);
  const bool ok = rc == Z_STREAM_END && z.total_out == unpacked;
  inflateEnd(&z);
  return ok;
}

}  // namespace

bool parseVersion(const std::string& text, Version* out) {
  size_t i = 0;
  if (i < text.size() && (text[i] == 'v' || text[i] == 'V')) ++i;
  uint32_t groups[3] = {0, 0, 0};
  int count = 0;
  while (true) {
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    uint64_t value = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
      value = value * 10 + static_cast<unsigned>(text[i] - '0');
      ++i;
      if (value > 99999) return false;
    }
    groups[count++] = static_cast<uint32_t>(value);
    if (i == text.size()) break;
    if (text[i] != '.') return false;
    ++i;
    if (count == 3) {
      if (i != text.size()) return false;  // only one final dot after the patch
      break;
    }
  }
  if (count < 2) return false;
  if (out != nullptr) *out = {groups[0], groups[1], groups[2]};
  return true;
}

int compareVersions(const std::string& a, const std::string& b) {
  Version x, y;
  if (!parseVersion(a, &x) || !parseVersion(b, &y)) return 0;
  const uint32_t l[3] = {x.major, x.minor, x.patch}, r[3] = {y.major, y.minor, y.patch};
  for (int i = 0; i < 3; ++i)
    if (l[i] != r[i]) return l[i] < r[i] ? -1 : 1;
  return 0;
}

std::string notesToText(const std::string& md) {
  std::string out;
  out.reserve(md.size());
  bool lineStart = true;
  for (size_t i = 0; i < md.size();) {
    const char c = md[i];
    if (c == '*' && i + 1 < md.size() && md[i + 1] == '*') {
      i += 2;
      continue;
    }
    if (c == '[') {
      const size_t lineEnd = md.find('\n', i);
      const size_t end = lineEnd == std::string::npos ? md.size() : lineEnd;
      const size_t mid = md.find("](", i);
      if (mid != std::string::npos && mid < end) {
        const size_t close = md.find(')', mid + 2);
        if (close != std::string::npos && close < end) {
          // The link's text keeps its own bold marks out.
          out += notesToText(md.substr(i + 1, mid - i - 1));
          i = close + 1;
          lineStart = false;
          continue;
        }
      }
    }
    if (lineStart && c == '-' && i + 1 < md.size() && md[i + 1] == ' ') {
      out += "• ";
      i += 2;
      lineStart = false;
      continue;
    }
    if (c == '\r') {
      ++i;
      continue;
    }
    out += c;
    lineStart = c == '\n';
    ++i;
  }
  while (!out.empty() && (out.back() == ' ' || out.back() == '\n')) out.pop_back();
  return out;
}

std::string assetName(const std::string& version, bool folder) {
  return std::string(kProgram) + (folder ? "-windows-x64-" + version + ".zip" : "-linux-x64-" + version + ".AppImage");
}

bool readRelease(const std::string& body, bool folder, Release* out) {
  online::Json j;
  if (!online::parseJson(body, &j) || j.type != online::Json::Object) return false;
  std::string tag = j["tag_name"].str();
  if (!tag.empty() && (tag[0] == 'v' || tag[0] == 'V')) tag.erase(0, 1);
  out->version = tag;
  out->notes = j["body"].str();
  out->page = j["html_url"].str();
  out->asset = assetName(tag, folder);
  const std::string& asset = out->asset;
  out->assetUrl.clear();
  out->signatureUrl.clear();
  for (const online::Json& a : j["assets"].items) {
    const std::string name = a["name"].str();
    if (name == asset) out->assetUrl = a["browser_download_url"].str();
    if (name == asset + ".sig") out->signatureUrl = a["browser_download_url"].str();
  }
  return true;
}

bool readChangeLog(const std::string& text, std::string* version, std::string* notes) {
  const size_t heading = text.find("\n## ");
  if (heading == std::string::npos) return false;
  const size_t start = heading + 4;
  const size_t lineEnd = std::min(text.find('\n', start), text.size());
  const std::string title = text.substr(start, lineEnd - start);
  *version = title.substr(0, title.find(' '));
  while (!version->empty() && version->back() == '\r') version->pop_back();
  if (version->empty()) return false;
  const size_t next = text.find("\n## ", lineEnd);
  const size_t from = std::min(lineEnd + 1, text.size());
  *notes = text.substr(from, next == std::string::npos ? std::string::npos : next - from);
  return true;
}

bool readZip(const std::string& a, std::vector<Entry>* entries) {
  entries->clear();
  if (a.size() < 22) return false;
  size_t end = a.size() - 22;
  if (le32(a, end) != 0x06054b50) {
    const size_t floor = a.size() > 65557 ? a.size() - 65557 : 0;
    bool found = false;
    while (end > floor) {
      --end;
      if (le32(a, end) == 0x06054b50) {
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  const uint32_t count = le16(a, end + 10);
  size_t at = le32(a, end + 16);
  std::string top;
  uint64_t unpackedTotal = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (at > a.size() || a.size() - at < 46 || le32(a, at) != 0x02014b50) return false;
    const uint32_t madeBy = le16(a, at + 4), method = le16(a, at + 10);
    const uint64_t packed = le32(a, at + 20), unpacked = le32(a, at + 24);
    const size_t nameLen = le16(a, at + 28), extraLen = le16(a, at + 30), commentLen = le16(a, at + 32);
    const uint32_t external = le32(a, at + 38);
    const size_t local = le32(a, at + 42);
    if (a.size() - at - 46 < nameLen + extraLen + commentLen) return false;
    std::string name = a.substr(at + 46, nameLen);
    at += 46 + nameLen + extraLen + commentLen;
    for (char& c : name)
      if (c == '\\') c = '/';
    if (!name.empty() && name.back() == '/') continue;  // a folder
    if (name.empty() || name[0] == '/' || name.find('\0') != std::string::npos ||
        name.find("..") != std::string::npos || name.find(':') != std::string::npos)
      return false;
    const size_t slash = name.find('/');
    if (slash == std::string::npos) return false;
    if (top.empty()) top = name.substr(0, slash + 1);
    if (name.compare(0, top.size(), top) != 0) return false;
    name.erase(0, top.size());
    if (name.empty() || name[0] == '/') return false;

    if (local > a.size() || a.size() - local < 30 || le32(a, local) != 0x04034b50) return false;
    const size_t data = local + 30 + le16(a, local + 26) + le16(a, local + 28);
    if (data > a.size() || a.size() - data < packed) return false;
    Entry e;
    e.name = std::move(name);
    if ((madeBy >> 8) == 3) e.mode = (external >> 16) & 0777;
    unpackedTotal += unpacked;
    if (unpackedTotal > kMaxUnpackedBytes) return false;
    if (method == 0) {
      if (packed != unpacked) return false;
      e.data = a.substr(data, packed);
    } else if (method == 8) {
      if (unpacked > packed * kMaxDeflateRatio + 64) return false;
      if (!inflateRaw(a, data, packed, unpacked, &e.data)) return false;
    } else {
      return false;
    }
    entries->push_back(std::move(e));
  }
  return !entries->empty();
}

}  // namespace port::platform::update

// The readers of outside data the update works from: version texts, the feed's JSON, the change
// log, the release notes and the program folder's zip archive. They stand on the JSON reader and
// the archive reader alone.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>

#include "online/Json.h"
#include "platform/update/Update.h"

namespace port::platform::update {

namespace {

constexpr const char* kProgram = "corvanta";
// A program's files pack to a few times smaller at most; far more is a bomb. Small entries may
// pack better (a file of blanks), and the whole archive is held to the same ratio.
constexpr uint64_t kMaxEntryRatio = 100;
constexpr uint64_t kSmallEntryBytes = 1u << 20;
constexpr uint64_t kMaxUnpackedBytes = uint64_t(2) << 30;
// Names the install itself makes beside the files.
constexpr const char* kOwnSuffixes[] = {".new", ".old", ".download"};
// The journal's temporary name, which the next journal write removes.
const std::string kJournalPart = std::string(kJournalName) + ".part";

std::string foldCase(const std::string& name) {
  std::string out = name;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

namespace {

// A name that may be joined to the program folder: relative, no empty, "." or ".." part, no
// control character or backslash.
bool plainName(const std::string& name) {
  if (name.empty() || name[0] == '/' || name.back() == '/' || name.find("..") != std::string::npos ||
      name.find(':') != std::string::npos || name.find("//") != std::string::npos)
    return false;
  for (const char c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '\\') return false;
  return !(name == "." || name.rfind("./", 0) == 0 || name.find("/./") != std::string::npos ||
           (name.size() >= 2 && name.compare(name.size() - 2, 2, "/.") == 0));
}

// A name the install makes or removes itself, in any letter case, as the name or as a folder on
// its way: such a folder would be taken for the install's own file of that name.
bool ownName(const std::string& name) {
  const std::string folded = foldCase(name);
  for (size_t from = 0; from <= folded.size();) {
    const size_t end = std::min(folded.find('/', from), folded.size());
    const std::string part = folded.substr(from, end - from);
    for (const char* suffix : kOwnSuffixes) {
      const size_t n = std::strlen(suffix);
      if (part.size() >= n && part.compare(part.size() - n, n, suffix) == 0) return true;
    }
    if (from == 0 && (part == kJournalName || part == kJournalPart || part == kProbeName)) return true;
    from = end + 1;
  }
  return false;
}

}  // namespace

bool safeName(const std::string& name) { return plainName(name) && !ownName(name); }

std::string zipRefusalText(const ZipRefusal& r, bool russian) {
  // The name as the archive gives it, but no control character goes into a message or log line.
  std::string entry = r.entry;
  for (char& c : entry)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  const std::string q = russian ? "«" + entry + "»" : "\"" + entry + "\"";
  switch (r.fault) {
    case ZipFault::Unreadable:
      return russian ? "архив не читается" : "the archive cannot be read";
    case ZipFault::UnsafePath:
      return (russian ? "небезопасный путь " : "unsafe path ") + q;
    case ZipFault::OutsideTop:
      return q + (russian ? " вне единственной верхней папки" : " is outside the one top folder");
    case ZipFault::OwnName:
      return q + (russian ? " — имя, которое установка занимает сама" : " is a name the install uses itself");
    case ZipFault::NotAFile:
      return q + (russian ? " — ссылка, устройство или не файл" : " is a link, device or other non-file");
    case ZipFault::Method:
      return q + (russian ? " упакован не так, как читается" : " is packed in a way that is not read");
    case ZipFault::Sizes:
      return (russian ? "размеры не сходятся: " : "sizes that do not add up: ") + q;
    case ZipFault::TooLarge:
      return q + (russian ? " распаковывается слишком большим" : " unpacks too large");
    case ZipFault::Duplicate:
      return q + (russian ? " назван дважды" : " is named twice");
    case ZipFault::FileAndFolder:
      return q + (russian ? " — и файл, и папка" : " is both a file and a folder");
    case ZipFault::Damaged:
      return q + (russian ? " не распаковывается целым" : " does not unpack whole");
    case ZipFault::Overlap:
      return russian ? "записи делят одни байты" : "entries share their bytes";
    case ZipFault::NoFiles:
      return russian ? "в архиве нет файлов" : "the archive holds no files";
  }
  return {};
}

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
  if (!online::parseJson(body, &j) || j.type() != online::Json::Object) return false;
  std::string tag = j["tag_name"].str();
  if (!tag.empty() && (tag[0] == 'v' || tag[0] == 'V')) tag.erase(0, 1);
  out->version = tag;
  out->notes = j["body"].str();
  out->page = j["html_url"].str();
  out->asset = assetName(tag, folder);
  const std::string& asset = out->asset;
  out->assetUrl.clear();
  out->signatureUrl.clear();
  for (const online::Json& a : j["assets"].items()) {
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

bool readJournal(const std::string& text, Journal* out) {
  *out = Journal{};
  size_t at = 0;
  auto nextLine = [&](std::string* line) {
    const size_t end = text.find('\n', at);
    if (end == std::string::npos) return false;
    *line = text.substr(at, end - at);
    at = end + 1;
    return true;
  };
  std::string line;
  if (!nextLine(&line) || line != kJournalHead || !nextLine(&line)) return false;
  if (line != "phase write" && line != "phase swap" && line != "phase done") return false;
  out->phase = line.substr(6);
  while (at < text.size()) {
    if (!nextLine(&line) || line.size() < 3 || line[1] != ' ') return false;
    const std::string name = line.substr(2);
    if (!safeName(name)) return false;
    if (line[0] == 'd')
      out->folders.push_back(name);
    else if (line[0] == '0' || line[0] == '1')
      out->files.push_back({name, line[0] == '1'});
    else
      return false;
  }
  return true;
}
bool planZip(const files::zip::Source& archive, std::vector<ZipFile>* out, ZipRefusal* why) {
  out->clear();
  ZipRefusal scratch;
  ZipRefusal& refusal = why != nullptr ? *why : scratch;
  auto refuse = [&](ZipFault fault, const std::string& entry) {
    refusal = {fault, entry};
    out->clear();
    return false;
  };
  std::vector<files::zip::Entry> entries;
  if (!files::zip::readDirectory(archive, &entries, nullptr)) return refuse(ZipFault::Unreadable, "");
  std::string top;
  std::set<std::string> names, folders;
  std::vector<files::zip::Entry> kept;
  uint64_t unpackedTotal = 0;
  for (files::zip::Entry& e : entries) {
    std::string name = e.name;
    for (char& c : name)
      if (c == '\\') c = '/';
    const bool unix = (e.madeBy >> 8) == 3;
    const uint32_t type = unix ? (e.external >> 16) & 0170000 : 0;
    if (!name.empty() && name.back() == '/') {
      if (type != 0 && type != 0040000) return refuse(ZipFault::NotAFile, name);
      continue;  // a folder
    }
    if (name.empty() || name[0] == '/' || name.find("..") != std::string::npos || name.find(':') != std::string::npos)
      return refuse(ZipFault::UnsafePath, name);
    const size_t slash = name.find('/');
    if (slash == std::string::npos) return refuse(ZipFault::OutsideTop, name);
    if (top.empty()) top = name.substr(0, slash + 1);
    if (name.compare(0, top.size(), top) != 0) return refuse(ZipFault::OutsideTop, name);
    const std::string full = name;
    name.erase(0, top.size());
    if (!plainName(name)) return refuse(ZipFault::UnsafePath, full);
    if (ownName(name)) return refuse(ZipFault::OwnName, full);
    // Links, devices and the like are refused: only regular files (or no type at all) are files.
    if (type != 0 && type != 0100000) return refuse(ZipFault::NotAFile, full);
    const uint32_t mode = !unix ? 0 : ((e.external >> 16) & 0111) != 0 ? 0755 : 0644;
    if (e.method != 0 && e.method != 8) return refuse(ZipFault::Method, full);
    if (e.method == 0 && e.packedSize != e.size) return refuse(ZipFault::Sizes, full);
    if (e.size > kSmallEntryBytes && e.size / kMaxEntryRatio > e.packedSize)
      return refuse(ZipFault::TooLarge, full);
    unpackedTotal += e.size;
    if (unpackedTotal > kMaxUnpackedBytes || unpackedTotal > kMaxEntryRatio * archive.size() + kSmallEntryBytes)
      return refuse(ZipFault::TooLarge, full);
    // Two names for one file, or a file where another entry needs a folder, would let one entry's
    // swap undo another's.
    const std::string folded = foldCase(name);
    if (!names.insert(folded).second) return refuse(ZipFault::Duplicate, full);
    if (folders.count(folded) != 0) return refuse(ZipFault::FileAndFolder, full);
    for (size_t at = folded.find('/'); at != std::string::npos; at = folded.find('/', at + 1)) {
      const std::string folder = folded.substr(0, at);
      if (names.count(folder) != 0) return refuse(ZipFault::FileAndFolder, top + name.substr(0, at));
      folders.insert(folder);
    }
    out->push_back({std::move(name), mode, e});
    kept.push_back(std::move(e));
  }
  if (out->empty()) return refuse(ZipFault::NoFiles, "");
  // Entries sharing their bytes would count the same data many times over.
  if (!files::zip::separate(archive, kept)) return refuse(ZipFault::Overlap, "");
  return true;
}

bool readZip(const std::string& archive, std::vector<Entry>* entries, ZipRefusal* why) {
  entries->clear();
  const files::zip::MemorySource source(archive);
  std::vector<ZipFile> planned;
  if (!planZip(source, &planned, why)) return false;
  for (const ZipFile& f : planned) {
    Entry e;
    e.name = f.name;
    e.mode = f.mode;
    if (!files::zip::readEntry(source, f.entry, e.data)) {
      if (why != nullptr) *why = {ZipFault::Damaged, f.entry.name};
      return false;
    }
    entries->push_back(std::move(e));
  }
  return true;
}

}  // namespace port::platform::update

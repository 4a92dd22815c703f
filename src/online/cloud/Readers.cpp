// The readers of outside data of the cloud sync (the service's listing, the last-synced record)
// and the rule for names that may travel; they use nothing but the JSON reader.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <utility>

#include "online/Json.h"
#include "online/ServerText.h"
#include "online/cloud/CloudSync.h"

namespace port::online::cloud {

namespace {

// One %d of the listing's time pattern: blanks, an optional sign, digits. False when there is no
// number; *overflow when it does not fit in 64 bits.
bool readNumber(const std::string& s, size_t* at, int64_t* out, bool* overflow) {
  size_t i = *at;
  while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
  int64_t v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    const int digit = s[i] - '0';
    if (__builtin_mul_overflow(v, int64_t(10), &v) || __builtin_add_overflow(v, negative ? -digit : digit, &v))
      *overflow = true;
  }
  *out = v;
  *at = i;
  return true;
}

int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

bool isDigest(const std::string& s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

int64_t parseUpdatedAt(const std::string& text) {
  static const char kSeparators[] = {'-', '-', 'T', ':', ':'};
  int64_t f[6] = {};
  size_t at = 0;
  bool overflow = false;
  for (int i = 0; i < 6; ++i) {
    if (i > 0) {
      if (at >= text.size() || text[at] != kSeparators[i - 1]) return 0;
      ++at;
    }
    if (!readNumber(text, &at, &f[i], &overflow)) return 0;
  }
  if (overflow) return 0;
  // Days from the civil date (months past 12 or below 1 roll into the years, as timegm does).
  int64_t year = f[0], month0 = 0;
  if (__builtin_sub_overflow(f[1], int64_t(1), &month0)) return 0;
  if (__builtin_add_overflow(year, floorDiv(month0, 12), &year)) return 0;
  const int64_t month = month0 - floorDiv(month0, 12) * 12 + 1;  // 1..12
  const int64_t y = month <= 2 ? year - 1 : year;
  const int64_t era = floorDiv(y, 400);
  const int64_t yoe = y - era * 400;
  const int64_t mp = (month + 9) % 12;
  const int64_t doy = (153 * mp + 2) / 5;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  int64_t days = 0, seconds = 0, part = 0;
  if (__builtin_mul_overflow(era, int64_t(146097), &days) || __builtin_add_overflow(days, doe - 719468, &days) ||
      __builtin_add_overflow(days, f[2] - 1, &days) || __builtin_mul_overflow(days, int64_t(86400), &seconds) ||
      __builtin_mul_overflow(f[3], int64_t(3600), &part) || __builtin_add_overflow(seconds, part, &seconds) ||
      __builtin_mul_overflow(f[4], int64_t(60), &part) || __builtin_add_overflow(seconds, part, &seconds) ||
      __builtin_add_overflow(seconds, f[5], &seconds))
    return 0;
  return seconds;
}

bool parseListing(const std::string& body, FileMap* files, int64_t* revision, std::string* created,
                  int64_t* sizeLimit, bool* commits) {
  Json j;
  if (!parseJson(body, &j) || j.type() != Json::Object) return false;
  // A member the sync goes by must be there with its type, and an optional one of another type
  // makes the whole listing unusable too: a limit or a digest guessed could hold back or replace
  // the wrong files (with no limit every file would stay here, called matching).
  auto missing = [](const Json& v) { return v.type() == Json::Null; };
  auto wholeNumber = [](const Json& v, int64_t fallback, int64_t* out) {
    if (v.type() == Json::Null) {
      *out = fallback;
      return true;
    }
    if (v.type() != Json::Number || !std::isfinite(v.number()) || std::trunc(v.number()) != v.number())
      return false;
    *out = v.integer(fallback);
    return *out != INT64_MIN;
  };
  auto text = [](const Json& v, std::string* out) {
    if (v.type() == Json::Null) return true;
    if (v.type() != Json::String) return false;
    *out = v.text();
    return true;
  };
  int64_t rev = 0, limit = 0;
  std::string made;
  if (missing(j["revision"]) || missing(j["maxFileBytes"]) || !wholeNumber(j["revision"], 0, &rev) ||
      !text(j["createdAt"], &made) || !wholeNumber(j["maxFileBytes"], 0, &limit) || limit < 0)
    return false;
  const Json& list = j["files"];
  if (list.type() != Json::Array) return false;
  FileMap read;
  for (const Json& f : list.items()) {
    if (f.type() != Json::Object) return false;
    Entry e;
    std::string path, updated;
    int64_t modified = 0;
    if (missing(f["path"]) || missing(f["sha256"]) || missing(f["size"]) ||
        (missing(f["updatedAt"]) && missing(f["modifiedAt"])) || !text(f["path"], &path) ||
        !text(f["sha256"], &e.sha) || !wholeNumber(f["size"], 0, &e.size) ||
        e.size < 0 || !text(f["updatedAt"], &updated) || !wholeNumber(f["modifiedAt"], 0, &modified))
      return false;
    // The file's own modification time when the sender gave one; else the time it was stored.
    e.time = f["modifiedAt"].type() == Json::Number ? modified : parseUpdatedAt(updated);
    read[path] = e;
  }
  // A service that does not name the commit puts every staged file live at once.
  bool commit = false;
  const Json& can = j["capabilities"];
  if (can.type() != Json::Null && can.type() != Json::Array) return false;
  for (const Json& c : can.items()) commit = commit || (c.type() == Json::String && c.text() == "commit");
  *revision = rev;
  *created = printable(made);
  *sizeLimit = limit;
  *files = std::move(read);
  if (commits != nullptr) *commits = commit;
  return true;
}

bool validPath(const std::string& path) {
  int parts = 0;
  size_t start = 0;
  while (true) {
    const size_t slash = path.find('/', start);
    const size_t end = slash == std::string::npos ? path.size() : slash;
    const size_t length = end - start;
    if (length < 1 || length > 100) return false;
    if (length == 1 && path[start] == '.') return false;
    if (length == 2 && path[start] == '.' && path[start + 1] == '.') return false;
    for (size_t i = start; i < end; ++i) {
      const unsigned char c = static_cast<unsigned char>(path[i]);
      const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_';
      if (!ok) return false;
    }
    if (++parts > 4) return false;
    if (slash == std::string::npos) return true;
    start = slash + 1;
  }
}

Manifest parseManifest(const std::string& text, const std::string& server, const std::string& user) {
  Manifest m;
  Json j;
  if (!parseJson(text, &j) || j.type() != Json::Object) return m;
  if (j["server"].str() != server || j["user"].str() != user) return m;
  m.matches = true;
  m.version = static_cast<int32_t>(j["v"].integer(1));
  m.revision = j["revision"].integer(-1);
  m.created = j["created"].str();
  const Json& files = j["files"];
  if (files.type() == Json::Object)
    for (const auto& [path, f] : files.members()) {
      Entry e;
      // Only a digest as this program writes it is kept: a damaged one is never written back.
      e.sha = f["sha"].str();
      if (!isDigest(e.sha)) e.sha.clear();
      e.size = f["size"].integer(0);
      e.time = f["time"].integer(0);
      const int64_t ns = f["ns"].integer(-1);
      e.nsec = ns >= 0 && ns < 1000000000 ? static_cast<int32_t>(ns) : -1;
      m.files[path] = e;
    }
  return m;
}

std::string manifestText(const std::string& server, const std::string& user, int64_t revision, const std::string& created,
                         const FileMap& files) {
  std::string t = "{\"v\":2,\"server\":" + jsonString(server) + ",\"user\":" + jsonString(user) +
                  ",\"revision\":" + std::to_string(revision) + ",\"created\":" + jsonString(created) + ",\"files\":{";
  bool first = true;
  for (const auto& [path, e] : files) {
    if (!first) t += ",";
    first = false;
    t += jsonString(path) + ":{\"sha\":\"" + e.sha + "\",\"size\":" + std::to_string(e.size) +
         ",\"time\":" + std::to_string(e.time);
    if (e.nsec >= 0) t += ",\"ns\":" + std::to_string(e.nsec);
    t += "}";
  }
  return t + "}}";
}

std::map<std::string, int64_t> parseReleased(const std::string& text) {
  std::map<std::string, int64_t> out;
  Json j;
  if (!parseJson(text, &j) || j.type() != Json::Object) return out;
  for (const auto& [name, value] : j.members()) {
    if (name.compare(0, 5, "skin-") != 0 || !validPath(name)) continue;
    int64_t time = 0;
    if (value.type() == Json::Number && std::isfinite(value.number()) &&
        std::trunc(value.number()) == value.number()) {
      time = value.integer(0);
      if (time == INT64_MIN) time = 0;
    }
    out[name] = time;
  }
  return out;
}

std::string swapRecordText(const SwapRecord& r) {
  // Inode numbers as text: a JSON number would not hold all 64 bits.
  return "{\"documents\":" + jsonString(r.documents) + ",\"staging\":" + jsonString(r.staging) +
         ",\"previous\":" + jsonString(r.previous) + ",\"device\":\"" + std::to_string(r.device) +
         "\",\"staged\":\"" + std::to_string(r.stagingInode) + "\",\"save\":\"" + std::to_string(r.saveInode) +
         "\"}\n";
}

bool parseSwapRecord(const std::string& text, SwapRecord* r) {
  Json j;
  if (!parseJson(text, &j) || j.type() != Json::Object) return false;
  auto number = [&](const char* key, uint64_t* out) {
    const std::string digits = j[key].str();
    const char* end = digits.data() + digits.size();
    auto [at, ec] = std::from_chars(digits.data(), end, *out);
    return !digits.empty() && ec == std::errc() && at == end;
  };
  SwapRecord read;
  read.documents = j["documents"].str();
  read.staging = j["staging"].str();
  read.previous = j["previous"].str();
  if (read.documents.empty() || read.staging.empty() || read.previous.empty() || !number("device", &read.device) ||
      !number("staged", &read.stagingInode) || !number("save", &read.saveInode))
    return false;
  *r = std::move(read);
  return true;
}

}  // namespace port::online::cloud

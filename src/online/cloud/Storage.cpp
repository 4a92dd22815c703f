// The account's storage buckets over HTTP: listing, one-file reads, writes and deletions, the
// rule for paths that may travel, and the SHA-256 digest both sides name contents by.
#include <sodium.h>
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "online/Http.h"
#include "online/Json.h"
#include "online/cloud/CloudSync.h"

namespace port::online::cloud {

namespace {

constexpr int64_t kListTimeoutMs = 15000;
constexpr int64_t kFileTimeoutMs = 120000;

std::string fileUrl(const std::string& bucket, const std::string& path) {
  return bucketUrl(bucket) + "/file?path=" + path;
}

bool isJson(const std::string& body, Json* out) { return parseJson(body, out); }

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

}  // namespace

std::string bucketUrl(const std::string& bucket) {
  return s_account.server + "/games/" + "clovent" + "/storage/" + bucket;
}

std::vector<std::string> authHeaders() { return {"Authorization: Bearer " + s_account.token}; }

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
                  int64_t* sizeLimit) {
  Json j;
  if (!isJson(body, &j)) return false;
  *revision = j["revision"].integer(0);
  *created = j["createdAt"].str();
  *sizeLimit = j["maxFileBytes"].integer(0);
  files->clear();
  const Json& list = j["files"];
  if (list.type == Json::Array)
    for (const Json& f : list.items) {
      Entry e;
      e.sha = f["sha256"].str();
      e.size = f["size"].integer(0);
      e.time = f["updatedAt"].type == Json::String ? parseUpdatedAt(f["updatedAt"].text) : 0;
      (*files)[f["path"].str()] = e;
    }
  return true;
}

bool listRemote(const std::string& bucket, FileMap* files, int64_t* revision, std::string* created,
                int64_t* sizeLimit, std::string* error) {
  const Response r = request("GET", bucketUrl(bucket), "", authHeaders(), kListTimeoutMs);
  if (r.status != 200 || !parseListing(r.body, files, revision, created, sizeLimit)) {
    *error = errorOf(r.status, r.body, r.error);
    return false;
  }
  return true;
}

bool fetchFile(const std::string& bucket, const std::string& path, std::string* content, std::string* error) {
  if (!validPath(path)) {
    *error = "имя «" + path + "» не годится для аккаунта";
    return false;
  }
  const Response r = request("GET", fileUrl(bucket, path), "", authHeaders(), kFileTimeoutMs);
  if (r.status != 200) {
    *error = errorOf(r.status, r.body, r.error);
    return false;
  }
  *content = r.body;
  return true;
}

bool putFile(const std::string& bucket, const std::string& path, const std::string& content, int64_t* revision,
             std::string* error, int32_t* status) {
  if (status != nullptr) *status = 0;
  if (!validPath(path)) {
    *error = "имя «" + path + "» не годится для аккаунта";
    return false;
  }
  if (const char* slow = std::getenv("OSTREL_CLOUD_SLOW")) {
    char* end = nullptr;
    const long ms = std::strtol(slow, &end, 10);
    if (end != slow && *end == 0 && ms > 0) {
      timespec t{ms / 1000, (ms % 1000) * 1000000L};
      while (nanosleep(&t, &t) != 0 && errno == EINTR) {
      }
    }
  }
  std::vector<std::string> headers = authHeaders();
  headers.push_back("Content-Type: application/octet-stream");
  const Response r = request("PUT", fileUrl(bucket, path), content, headers, kFileTimeoutMs);
  if (status != nullptr) *status = r.status;
  Json j;
  if (r.status != 200 || !isJson(r.body, &j)) {
    *error = errorOf(r.status, r.body, r.error);
    return false;
  }
  *revision = j["revision"].integer(0);
  return true;
}

bool deleteFile(const std::string& bucket, const std::string& path, int64_t* revision, std::string* error) {
  // Account-listed names reach here too: only a name that may travel is put in an address.
  if (!validPath(path)) {
    *error = "имя «" + path + "» не годится для аккаунта";
    return false;
  }
  const Response r = request("DELETE", fileUrl(bucket, path), "", authHeaders(), kListTimeoutMs);
  if (r.status == 404) return true;
  Json j;
  if (r.status == 200 && isJson(r.body, &j)) {
    *revision = j["revision"].integer(0);
    return true;
  }
  *error = errorOf(r.status, r.body, r.error);
  return false;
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

std::string sha256(const std::string& bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  static const char kHex[] = "0123456789abcdef";
  std::string out(64, '0');
  for (int i = 0; i < 32; ++i) {
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 15];
  }
  return out;
}

bool putReleased(std::map<std::string, int64_t> released, bool* present, int64_t* revision, std::string* error) {
  while (released.size() > 64) {
    auto oldest = released.begin();
    for (auto it = released.begin(); it != released.end(); ++it)
      if (it->second < oldest->second) oldest = it;
    released.erase(oldest);
  }
  if (released.empty()) {
    if (*present && !deleteFile("skins", "local-only.json", revision, error)) return false;
    *present = false;
    return true;
  }
  std::string text = "{";
  bool first = true;
  for (const auto& [name, time] : released) {
    if (!first) text += ",";
    first = false;
    text += jsonString(name) + ":" + std::to_string(time);
  }
  text += "}\n";
  const bool ok = putFile("skins", "local-only.json", text, revision, error);
  if (ok) *present = true;
  return ok;
}

}  // namespace port::online::cloud

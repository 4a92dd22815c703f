// The account's storage buckets over HTTP: listing, one-file reads, writes and deletions, the
// rule for paths that may travel, and the SHA-256 digest both sides name contents by.
#include <sodium.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "online/Digest.h"
#include "online/Http.h"
#include "online/Json.h"
#include "online/ServerText.h"
#include "online/cloud/CloudSync.h"

namespace port::online::cloud {

namespace {

constexpr int64_t kListTimeoutMs = 15000;
constexpr int64_t kFileTimeoutMs = 120000;

std::string fileUrl(const std::string& bucket, const std::string& path) {
  return bucketUrl(bucket) + "/file?path=" + path;
}

bool isJson(const std::string& body, Json* out) { return parseJson(body, out); }


}  // namespace

std::string bucketUrl(const std::string& bucket) {
  return s_account.server + "/games/" + "clovent" + "/storage/" + bucket;
}

std::vector<std::string> authHeaders() { return {"Authorization: Bearer " + s_account.token}; }



bool listRemote(const std::string& bucket, FileMap* files, int64_t* revision, std::string* created,
                int64_t* sizeLimit, std::string* error, bool* commits) {
  const Response r = request("GET", bucketUrl(bucket), "", authHeaders(), kListTimeoutMs);
  if (r.status != 200) {
    *error = errorOf(r.status, r.body, r.error);
    return false;
  }
  if (!parseListing(r.body, files, revision, created, sizeLimit, commits)) {
    *error = "список файлов аккаунта пришёл негодным";
    return false;
  }
  return true;
}

bool fetchFile(const std::string& bucket, const std::string& path, std::string* content, std::string* error,
               size_t most) {
  if (!validPath(path)) {
    *error = "имя «" + printable(path) + "» не годится для аккаунта";
    return false;
  }
  // Room also for a refusal's message, which may be longer than a small file.
  constexpr size_t kRefusalBytes = 64 * 1024;
  RequestOptions options;
  options.maxBody = std::min(std::max(most, kRefusalBytes), kMaxResponseBody);
  Response r = request("GET", fileUrl(bucket, path), "", authHeaders(), kFileTimeoutMs, options);
  // Longer than listed, it is not the listed file.
  if ((r.tooLarge && most < kMaxResponseBody) || (r.status == 200 && r.body.size() > most)) {
    *error = "файл " + path + " пришёл повреждённым";
    return false;
  }
  if (r.status != 200) {
    *error = errorOf(r.status, r.body, r.error);
    return false;
  }
  // Moved, not copied: a large file is held once.
  *content = std::move(r.body);
  return true;
}

bool putFile(const std::string& bucket, const std::string& path, const std::string& content, int64_t* revision,
             std::string* error, int32_t* status, int64_t mtime, const std::string& upload) {
  if (status != nullptr) *status = 0;
  if (!validPath(path)) {
    *error = "имя «" + printable(path) + "» не годится для аккаунта";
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
  // The file's own modification time travels with it, so the other computer compares edits.
  std::string url = fileUrl(bucket, path);
  // A file time far ahead of this computer's clock is a wrong one and would win every later
  // comparison with edits made since: it travels as now. The service's clock decides nothing.
  const int64_t now = static_cast<int64_t>(::time(nullptr));
  if (mtime > now + kFarAheadSeconds) mtime = now;
  if (mtime > 0) url += "&mtime=" + std::to_string(mtime);
  if (!upload.empty()) url += "&upload=" + upload;
  const Response r = request("PUT", url, content, headers, kFileTimeoutMs);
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
    *error = "имя «" + printable(path) + "» не годится для аккаунта";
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

std::string newUploadId() {
  unsigned char raw[16];
  randombytes_buf(raw, sizeof raw);
  return hexOf(raw, sizeof raw);
}

bool commitUpload(const std::string& bucket, const std::string& upload, const FileMap& files, int64_t listedRevision,
                  int64_t* revision, std::string* error) {
  std::string body = "{\"files\":[";
  bool first = true;
  for (const auto& [path, e] : files) {
    if (!first) body += ",";
    first = false;
    body += "{\"path\":" + jsonString(path) + ",\"sha256\":" + jsonString(e.sha) + "}";
  }
  body += "]}";
  const Response r = request("POST",
                             bucketUrl(bucket) + "/commit?upload=" + upload + "&revision=" + std::to_string(listedRevision),
                             body, authHeaders(), kListTimeoutMs);
  Json j;
  if (r.status != 200 || !isJson(r.body, &j)) {
    *error = errorOf(r.status, r.body, r.error);
    return false;
  }
  *revision = j["revision"].integer(0);
  return true;
}

bool sha256File(const std::string& path, std::string* sha) {
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  if (!readPieces(path, [&](const char* data, size_t n) {
        crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(data), n);
      }))
    return false;
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&state, digest);
  *sha = hexOf(digest, sizeof digest);
  return true;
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

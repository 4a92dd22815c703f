// request, download and errorOf over the run-time-loaded libcurl. Each call opens its own
// connection and shares nothing with other calls but the loaded entry points.
#include "online/Http.h"
#include "online/ServerText.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "online/Curl.h"
#include "online/Json.h"

namespace port::online {

namespace {

constexpr const char* kUserAgent = "ostrel-port";

struct Body {
  std::string* out;
  std::size_t max;
  bool tooLarge = false;
};

size_t collect(char* data, size_t size, size_t count, void* user) {
  auto* b = static_cast<Body*>(user);
  const size_t n = size * count;
  if (n > b->max - std::min(b->max, b->out->size())) {
    b->tooLarge = true;
    return 0;  // the library stops with its write error
  }
  b->out->append(data, n);
  return n;
}

int cancelCheck(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* cancelled = static_cast<const std::function<bool()>*>(user);
  return (*cancelled)() ? 1 : 0;
}

struct FileSink {
  FILE* file;
};

size_t writeFile(char* data, size_t size, size_t count, void* user) {
  return std::fwrite(data, size, count, static_cast<FileSink*>(user)->file) * size;
}

int xferInfo(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
  const auto* progress = static_cast<const DownloadProgress*>(user);
  if (!*progress) return 0;
  return (*progress)(static_cast<long long>(now), static_cast<long long>(total)) ? 0 : 1;
}

bool startsWithNoCase(const std::string& s, const char* prefix) {
  const std::size_t n = std::strlen(prefix);
  return s.size() >= n && strncasecmp(s.c_str(), prefix, n) == 0;
}

std::string mebibytes(std::size_t bytes) {
  char buf[64];
  if (bytes >= (std::size_t(1) << 20) && bytes % (std::size_t(1) << 20) == 0)
    std::snprintf(buf, sizeof buf, "%zu МиБ", bytes >> 20);
  else
    std::snprintf(buf, sizeof buf, "%zu байт", bytes);
  return buf;
}

}  // namespace

bool available(std::string* why) {
  if (curl::load()) return true;
  if (why != nullptr) *why = curl::reason();
  return false;
}

Response request(const std::string& method, const std::string& url, const std::string& body,
                 const std::vector<std::string>& headers, int64_t timeoutMs, const RequestOptions& options) {
  Response r;
  if (!curl::load()) {
    r.error = curl::reason();
    return r;
  }
  const std::string refused = curl::refusal(curl::parseUrl(url));
  if (!refused.empty()) {
    r.error = refused;
    return r;
  }
  const curl::Api& c = curl::api();
  CURL* h = c.easy_init();
  if (h == nullptr) {
    r.error = "curl_easy_init не удался";
    return r;
  }
  curl_slist* list = nullptr;
  bool hasType = false;
  for (const auto& line : headers) {
    list = c.slist_append(list, line.c_str());
    hasType = hasType || startsWithNoCase(line, "Content-Type:");
  }
  const bool sendsBody = !body.empty() || method == "POST" || method == "PUT";
  if (!body.empty() && !hasType) list = c.slist_append(list, "Content-Type: application/json");
  // An empty body carries no type at all, not the form type the library would add by itself.
  if (body.empty() && sendsBody && !hasType) list = c.slist_append(list, "Content-Type:");

  Body sink{&r.body, options.maxBody};
  c.easy_setopt(h, CURLOPT_URL, url.c_str());
  curl::onlySecure(h, url, false);
  c.easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  if (sendsBody) {
    c.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    c.easy_setopt(h, CURLOPT_COPYPOSTFIELDS, body.data());
  }
  if (list != nullptr) c.easy_setopt(h, CURLOPT_HTTPHEADER, list);
  c.easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
  c.easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  c.easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  c.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  if (const char* ca = curl::caBundle()) c.easy_setopt(h, CURLOPT_CAINFO, ca);
  c.easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutMs));
  c.easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::min<int64_t>(timeoutMs, 10000)));
  c.easy_setopt(h, CURLOPT_WRITEFUNCTION, &collect);
  c.easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  c.easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxBody));
  if (options.cancelled) {
    c.easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &cancelCheck);
    c.easy_setopt(h, CURLOPT_XFERINFODATA, &options.cancelled);
    c.easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  }
  const CURLcode rc = c.easy_perform(h);
  if (rc != CURLE_OK) {
    if (rc == CURLE_ABORTED_BY_CALLBACK)
      r.error = "отменено";
    else if ((r.tooLarge = sink.tooLarge || rc == CURLE_FILESIZE_EXCEEDED))
      r.error = "ответ сервера больше " + mebibytes(options.maxBody);
    else
      r.error = c.easy_strerror(rc);
    r.body.clear();
  } else {
    long status = 0;
    c.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    r.status = static_cast<int>(status);
  }
  c.easy_cleanup(h);
  c.slist_free_all(list);
  return r;
}

bool downloadLimited(const std::string& url, const std::string& path, const DownloadProgress& progress,
                     std::string* error, bool allowLocalHttp, long long maxBytes) {
  auto fail = [&](const std::string& text) {
    if (error != nullptr) *error = text;
    return false;
  };
  const curl::UrlParts parts = curl::parseUrl(url);
  const std::string refused = curl::refusal(parts);
  if (!refused.empty()) return fail(refused);
  bool plain = false;
  if (allowLocalHttp && (startsWithNoCase(url, "http://127.0.0.1:") || startsWithNoCase(url, "http://localhost:")))
    plain = curl::isLocal(parts) && parts.hasPort;
  if (!plain && !startsWithNoCase(url, "https://")) return fail("нужен адрес https://");
  if (!curl::load()) return fail(curl::reason());
  // Never written through a link someone left under the file's name.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  FILE* file = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
  if (file == nullptr) {
    if (fd >= 0) ::close(fd);
    return fail("не создать " + path);
  }
  const curl::Api& c = curl::api();
  CURL* h = c.easy_init();
  if (h == nullptr) {
    std::fclose(file);
    return fail("curl_easy_init не удался");
  }
  FileSink sink{file};
  const char* schemes = plain ? "http,https" : "https";
  c.easy_setopt(h, CURLOPT_URL, url.c_str());
  if (c.easy_setopt(h, CURLOPT_PROTOCOLS_STR, schemes) != CURLE_OK)
    c.easy_setopt(h, static_cast<CURLoption>(181) /* CURLOPT_PROTOCOLS */, long(plain ? 3 : 2));
  if (c.easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, schemes) != CURLE_OK)
    c.easy_setopt(h, static_cast<CURLoption>(182) /* CURLOPT_REDIR_PROTOCOLS */, long(plain ? 3 : 2));
  // A plain local transfer follows its redirects here, each checked: on to https, or to plain http
  // on this machine only, never to plain http elsewhere.
  c.easy_setopt(h, CURLOPT_FOLLOWLOCATION, plain ? 0L : 1L);
  c.easy_setopt(h, CURLOPT_FAILONERROR, 1L);
  c.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  c.easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
  if (const char* ca = curl::caBundle()) c.easy_setopt(h, CURLOPT_CAINFO, ca);
  c.easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, 15000L);
  c.easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  c.easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 60L);
  c.easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBytes));
  c.easy_setopt(h, CURLOPT_WRITEFUNCTION, &writeFile);
  c.easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  c.easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &xferInfo);
  c.easy_setopt(h, CURLOPT_XFERINFODATA, &progress);
  c.easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  CURLcode rc = c.easy_perform(h);
  long status = 0;
  c.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  std::string refusedHop;
  for (int hops = 0; plain && rc == CURLE_OK && status >= 300 && status < 400; ++hops) {
    const char* next = nullptr;
    c.easy_getinfo(h, CURLINFO_REDIRECT_URL, &next);
    if (next == nullptr) break;
    const std::string to = next;
    const curl::UrlParts at = curl::parseUrl(to);
    const bool secure = startsWithNoCase(to, "https://") && curl::refusal(at).empty();
    const bool local = startsWithNoCase(to, "http://") && curl::isLocal(at) && at.hasPort;
    // What the redirect answer carried is no part of the file.
    std::fflush(file);
    if (::ftruncate(::fileno(file), 0) != 0 || std::fseek(file, 0, SEEK_SET) != 0) {
      refusedHop = "не записать " + path;
      break;
    }
    if (hops >= 20 || !(secure || local)) {
      refusedHop = hops >= 20 ? "слишком много переадресаций" : "переадресация не на https://: " + to;
      break;
    }
    c.easy_setopt(h, CURLOPT_URL, to.c_str());
    rc = c.easy_perform(h);
    status = 0;
    c.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  }
  c.easy_cleanup(h);
  const bool closed = std::fclose(file) == 0;
  if (!refusedHop.empty()) return fail(refusedHop);
  if (rc != CURLE_OK) {
    if (rc == CURLE_HTTP_RETURNED_ERROR) return fail("сервер ответил " + std::to_string(status));
    if (rc == CURLE_ABORTED_BY_CALLBACK) return fail("отменено");
    return fail(c.easy_strerror(rc));
  }
  if (!closed) return fail("не записать " + path);
  return true;
}

bool download(const std::string& url, const std::string& path, const DownloadProgress& progress,
              std::string* error, bool allowLocalHttp) {
  return downloadLimited(url, path, progress, error, allowLocalHttp, kMaxDownloadBytes);
}

std::string errorOf(int status, const std::string& body, const std::string& transportError) {
  if (status == 0) return transportError.empty() ? "нет связи с сервером" : printable(transportError);
  Json j;
  if (parseJson(body, &j)) {
    const Json& message = j["message"];
    if (message.type() == Json::String && !printable(message.text()).empty())
      return printable(message.text());
  }
  return "сервер ответил " + std::to_string(status);
}

}  // namespace port::online

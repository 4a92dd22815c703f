// The WebSocket client: connect-only transfers of libcurl, read and written frame by frame.
#include "online/WebSocket.h"

#include <time.h>

#include <cerrno>
#include <cstdio>

#include "online/Curl.h"

namespace port::online {

namespace {

constexpr const char* kUserAgent = "ostrel-port";

void sleepMs(long ms) {
  timespec t{ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

}  // namespace

int64_t WebSocket::monotonicMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (int64_t(t.tv_sec) * 1000000000LL + t.tv_nsec) / 1000000LL;
}

WebSocket::~WebSocket() { close(); }

bool WebSocket::open(const std::string& url, const std::vector<std::string>& headerLines, std::string* error) {
  auto fail = [&](const std::string& text) {
    if (error != nullptr) *error = text;
    return false;
  };
  close();
  if (!curl::load()) return fail(curl::reason());
  const curl::Api& c = curl::api();
  if (c.ws_recv == nullptr || c.ws_send == nullptr) return fail("libcurl без WebSocket (нужна 7.86 и новее)");
  const curl::UrlParts parts = curl::parseUrl(url);
  const std::string refused = curl::refusal(parts);
  if (!refused.empty()) return fail(refused);
  // A library built without WebSocket answers as for any unknown scheme; say which library it is.
  const char* scheme = parts.scheme == "ws" ? "ws" : "wss";
  if (!curl::hasProtocol(scheme))
    return fail(std::string(c.easy_strerror(CURLE_UNSUPPORTED_PROTOCOL)) + " (libcurl " + curl::version() +
                " собрана без " + scheme + ")");
  CURL* h = c.easy_init();
  if (h == nullptr) return fail("curl_easy_init не удался");
  curl_slist* list = nullptr;
  for (const auto& line : headerLines) list = c.slist_append(list, line.c_str());
  c.easy_setopt(h, CURLOPT_URL, url.c_str());
  curl::onlySecure(h, url, true);
  if (list != nullptr) c.easy_setopt(h, CURLOPT_HTTPHEADER, list);
  c.easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
  c.easy_setopt(h, CURLOPT_CONNECT_ONLY, 2L);
  c.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  if (const char* ca = curl::caBundle()) c.easy_setopt(h, CURLOPT_CAINFO, ca);
  c.easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, 10000L);
  CURLcode rc = c.easy_perform(h);
  if (rc == CURLE_OK) {
    // The library reports success when the server closes before answering the upgrade at all.
    long status = 0;
    c.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (status != 101) rc = status == 0 ? CURLE_GOT_NOTHING : CURLE_HTTP_RETURNED_ERROR;
  }
  if (rc != CURLE_OK) {
    c.easy_cleanup(h);
    c.slist_free_all(list);
    return fail(c.easy_strerror(rc));
  }
  handle = h;
  headers = list;
  pending.clear();
  pingSentMs = 0;
  rttMs = -1;
  return true;
}

void WebSocket::close() {
  if (handle != nullptr) {
    const curl::Api& c = curl::api();
    size_t sent = 0;
    c.ws_send(handle, "", 0, &sent, 0, CURLWS_CLOSE);
    c.easy_cleanup(handle);
  }
  if (headers != nullptr) curl::api().slist_free_all(headers);
  handle = nullptr;
  headers = nullptr;
  pending.clear();
  pingSentMs = 0;
  rttMs = -1;
}

bool WebSocket::send(const std::string& text) {
  if (handle == nullptr) return false;
  const curl::Api& c = curl::api();
  for (int attempt = 0; attempt < 500; ++attempt) {
    size_t sent = 0;
    const CURLcode rc = c.ws_send(handle, text.data(), text.size(), &sent, 0, CURLWS_TEXT);
    if (rc == CURLE_OK) return true;
    if (rc != CURLE_AGAIN) return false;
    sleepMs(2);
  }
  return false;
}

bool WebSocket::ping() {
  if (handle == nullptr) return false;
  const int64_t now = clock();
  if (pingSentMs != 0 && now - pingSentMs < 5000) return false;
  size_t sent = 0;
  if (curl::api().ws_send(handle, "qm", 2, &sent, 0, CURLWS_PING) != CURLE_OK) return false;
  pingSentMs = now;
  return true;
}

bool WebSocket::recv(std::string* out, bool* closed) {
  *closed = false;
  if (handle == nullptr) {
    *closed = true;
    return false;
  }
  const curl::Api& c = curl::api();
  char buffer[4096];
  for (;;) {
    size_t n = 0;
    const curl_ws_frame* meta = nullptr;
    const CURLcode rc = c.ws_recv(handle, buffer, sizeof buffer, &n, &meta);
    if (rc == CURLE_AGAIN) return false;
    if (rc != CURLE_OK || meta == nullptr || (meta->flags & CURLWS_CLOSE) != 0) {
      *closed = true;
      return false;
    }
    if ((meta->flags & CURLWS_PONG) != 0) {
      if (pingSentMs != 0) {
        rttMs = static_cast<int32_t>(clock() - pingSentMs);
        pingSentMs = 0;
      }
      continue;
    }
    if ((meta->flags & CURLWS_PING) != 0) continue;  // the library answers it
    if (pending.size() + n > kMaxMessage) {
      std::fprintf(stderr, "ostrel: онлайн: сообщение WebSocket больше %zu байт — соединение закрыто\n", kMaxMessage);
      pending.clear();
      *closed = true;
      return false;
    }
    pending.append(buffer, n);
    if (meta->bytesleft == 0 && (meta->flags & CURLWS_CONT) == 0) {
      *out = std::move(pending);
      pending.clear();
      return true;
    }
  }
}

}  // namespace port::online

#pragma once
// The run-time-loaded libcurl shared by the HTTP transport and the WebSocket client.
#include <curl/curl.h>

#include <string>
#include <vector>

namespace port::online::curl {

struct Api {
  CURLcode (*global_init)(long flags);
  CURL* (*easy_init)();
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_perform)(CURL*);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  void (*easy_cleanup)(CURL*);
  const char* (*easy_strerror)(CURLcode);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
  // WebSocket only; null in libraries without it.
  CURLcode (*ws_recv)(CURL*, void*, size_t, size_t*, const curl_ws_frame**);
  CURLcode (*ws_send)(CURL*, const void*, size_t, size_t*, curl_off_t, unsigned int);
  // Optional: tells which schemes the library was built with.
  curl_version_info_data* (*version_info)(CURLversion);
};

// Opens the library once per run (OSTREL_CURL, then the standard names); true when usable.
bool load();
// The same with the names to try given, for tests; only the first call of a run decides.
bool loadFrom(const std::vector<std::string>& names);
// Why networking is unavailable; empty while it works.
std::string reason();
// The entry points; valid only after load() answered true.
const Api& api();
// The certificate bundle passed to every transfer, or null for the library's default.
const char* caBundle();

// Whether the library was built with the scheme (lower case); true when it cannot tell.
bool hasProtocol(const char* scheme);
// The library's version text, or empty when it cannot tell.
std::string version();

// What a URL's authority says, read as RFC 3986 does.
struct UrlParts {
  bool hasScheme = false;
  std::string scheme;   // lower case
  std::string host;     // lower case; an IPv6 literal keeps its brackets
  std::string port;     // digits, may be empty
  bool hasPort = false;
  bool userInfo = false;
};
UrlParts parseUrl(const std::string& url);
// True for this machine: localhost, 127.0.0.1 or [::1], with no user information.
bool isLocal(const UrlParts& parts);
// The refusal text for a URL carrying user information, or empty.
std::string refusal(const UrlParts& parts);

// Restricts one transfer to encrypted schemes, plain ones also for a local URL; redirects only to
// the encrypted one. webSocket chooses ws/wss over http/https.
void onlySecure(CURL* handle, const std::string& url, bool webSocket);

}  // namespace port::online::curl

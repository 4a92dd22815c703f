// Loading libcurl at run time, the certificate bundle and the scheme rules of every transfer.
#include "online/Curl.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cctype>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace port::online::curl {

namespace {

std::mutex s_mu;
bool s_tried = false;
bool s_ok = false;
// Never destroyed: detached request workers may still read it while the process exits.
std::string& s_why = *new std::string;
Api s_curl{};

template <typename F>
bool symbol(void* lib, const char* name, F* out) {
  void* p = dlsym(lib, name);
  *out = reinterpret_cast<F>(p);
  return p != nullptr;
}

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool allDigits(const std::string& s) {
  for (const char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

bool loadFrom(const std::vector<std::string>& names) {
  std::lock_guard<std::mutex> lock(s_mu);
  if (s_tried) return s_ok;
  s_tried = true;
  void* lib = nullptr;
  for (const auto& name : names) {
    if (name.empty()) continue;
    lib = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (lib != nullptr) break;
  }
  if (lib == nullptr) {
    s_why = "нет libcurl (пакет libcurl4 или curl)";
    return false;
  }
  Api a{};
  const struct {
    const char* name;
    bool found;
  } required[] = {
      {"curl_global_init", symbol(lib, "curl_global_init", &a.global_init)},
      {"curl_easy_init", symbol(lib, "curl_easy_init", &a.easy_init)},
      {"curl_easy_setopt", symbol(lib, "curl_easy_setopt", &a.easy_setopt)},
      {"curl_easy_perform", symbol(lib, "curl_easy_perform", &a.easy_perform)},
      {"curl_easy_getinfo", symbol(lib, "curl_easy_getinfo", &a.easy_getinfo)},
      {"curl_easy_cleanup", symbol(lib, "curl_easy_cleanup", &a.easy_cleanup)},
      {"curl_easy_strerror", symbol(lib, "curl_easy_strerror", &a.easy_strerror)},
      {"curl_slist_append", symbol(lib, "curl_slist_append", &a.slist_append)},
      {"curl_slist_free_all", symbol(lib, "curl_slist_free_all", &a.slist_free_all)},
  };
  for (const auto& r : required) {
    if (!r.found) {
      s_why = std::string("в libcurl нет ") + r.name;
      return false;  // the library stays open
    }
  }
  symbol(lib, "curl_ws_recv", &a.ws_recv);
  symbol(lib, "curl_ws_send", &a.ws_send);
  symbol(lib, "curl_version_info", &a.version_info);
  if (a.global_init(CURL_GLOBAL_ALL) != CURLE_OK) {
    s_why = "curl_global_init не удался";
    return false;
  }
  s_curl = a;
  s_ok = true;
  return true;
}

bool load() {
  {
    std::lock_guard<std::mutex> lock(s_mu);
    if (s_tried) return s_ok;
  }
  const char* env = std::getenv("OSTREL_CURL");
  return loadFrom({env != nullptr ? env : "", "libcurl.so.4", "libcurl-gnutls.so.4", "libcurl.so"});
}

std::string reason() {
  std::lock_guard<std::mutex> lock(s_mu);
  return s_why;
}

const Api& api() { return s_curl; }

const char* caBundle() {
  static std::once_flag once;
  static std::string& path = *new std::string;  // kept for workers still running at exit
  static bool found = false;
  std::call_once(once, [] {
    const char* env = std::getenv("SSL_CERT_FILE");
    if (env != nullptr && *env != 0) {
      path = env;
      found = true;
      return;
    }
    for (const char* candidate :
         {"/etc/ssl/certs/ca-certificates.crt", "/etc/pki/tls/certs/ca-bundle.crt",
          "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem", "/etc/ssl/ca-bundle.pem", "/etc/ssl/cert.pem"}) {
      if (access(candidate, R_OK) == 0) {
        path = candidate;
        found = true;
        return;
      }
    }
  });
  return found ? path.c_str() : nullptr;
}

bool hasProtocol(const char* scheme) {
  const Api& c = api();
  if (c.version_info == nullptr) return true;
  const curl_version_info_data* info = c.version_info(CURLVERSION_NOW);
  if (info == nullptr || info->protocols == nullptr) return true;
  for (const char* const* p = info->protocols; *p != nullptr; ++p)
    if (std::strcmp(*p, scheme) == 0) return true;
  return false;
}

std::string version() {
  const Api& c = api();
  if (c.version_info == nullptr) return {};
  const curl_version_info_data* info = c.version_info(CURLVERSION_NOW);
  return info != nullptr && info->version != nullptr ? info->version : "";
}

UrlParts parseUrl(const std::string& url) {
  UrlParts p;
  const std::size_t sep = url.find("://");
  if (sep == std::string::npos) return p;
  p.hasScheme = true;
  p.scheme = lower(url.substr(0, sep));
  const std::size_t start = sep + 3;
  const std::size_t end = std::min(url.find_first_of("/?#", start), url.size());
  std::string authority = url.substr(start, end - start);
  const std::size_t at = authority.rfind('@');
  if (at != std::string::npos) {
    p.userInfo = true;
    authority = authority.substr(at + 1);
  }
  std::size_t portAt = std::string::npos;
  if (!authority.empty() && authority[0] == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string::npos) {
      p.host = lower(authority);
      return p;
    }
    p.host = lower(authority.substr(0, close + 1));
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') {
        p.host = lower(authority);  // something after the literal: no host this code knows
        return p;
      }
      portAt = close + 1;
    }
  } else {
    portAt = authority.find(':');
    p.host = lower(authority.substr(0, portAt));
  }
  if (portAt != std::string::npos) {
    p.hasPort = true;
    p.port = authority.substr(portAt + 1);
  }
  return p;
}

bool isLocal(const UrlParts& p) {
  if (!p.hasScheme || p.userInfo) return false;
  if (p.host != "localhost" && p.host != "127.0.0.1" && p.host != "[::1]") return false;
  // A port, when named, is digits only, so nothing else can hide in it.
  return !p.hasPort || (!p.port.empty() && p.port.size() <= 5 && allDigits(p.port));
}

std::string refusal(const UrlParts& p) {
  if (p.userInfo) return "адрес с именем пользователя не принимается";
  return {};
}

void onlySecure(CURL* handle, const std::string& url, bool webSocket) {
  const Api& c = api();
  const bool local = isLocal(parseUrl(url));
  const char* schemes = webSocket ? (local ? "ws,wss" : "wss") : (local ? "http,https" : "https");
  const char* redirects = webSocket ? "wss" : "https";
  if (c.easy_setopt(handle, CURLOPT_PROTOCOLS_STR, schemes) != CURLE_OK && !webSocket)
    c.easy_setopt(handle, static_cast<CURLoption>(181) /* CURLOPT_PROTOCOLS */, long(local ? 3 : 2));
  if (c.easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, redirects) != CURLE_OK && !webSocket)
    c.easy_setopt(handle, static_cast<CURLoption>(182) /* CURLOPT_REDIR_PROTOCOLS */, long(2));
}

}  // namespace port::online::curl

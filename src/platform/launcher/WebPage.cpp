#include "platform/launcher/WebPage.h"

#include <strings.h>

#include <cstdio>
#include <mutex>

#include "platform/process/OpenURL.h"
#include "platform/log/Print.h"

namespace port::platform {

namespace {

std::mutex s_mutex;
std::function<void(const std::string&)> s_opener;

bool startsNoCase(const std::string& s, const char* prefix, size_t n) {
  return s.size() >= n && strncasecmp(s.c_str(), prefix, n) == 0;
}

}  // namespace

bool webAddressAllowed(const std::string& url) {
  for (unsigned char c : url)
    if (c <= ' ' || c == 0x7F) return false;
  size_t start;
  bool secure;
  if (startsNoCase(url, "https://", 8)) {
    start = 8;
    secure = true;
  } else if (startsNoCase(url, "http://", 7)) {
    start = 7;
    secure = false;
  } else {
    return false;
  }
  const size_t end = url.find_first_of("/?#", start);
  const std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (authority.empty() || authority.find('@') != std::string::npos || authority.find('\\') != std::string::npos)
    return false;
  if (secure) return true;
  std::string host = authority;
  if (host[0] == '[') {
    const size_t close = host.find(']');
    if (close == std::string::npos) return false;
    const std::string rest = host.substr(close + 1);
    if (!rest.empty() && rest[0] != ':') return false;
    host = host.substr(0, close + 1);
  } else {
    host = host.substr(0, host.find(':'));
  }
  return strcasecmp(host.c_str(), "127.0.0.1") == 0 || strcasecmp(host.c_str(), "localhost") == 0 || host == "[::1]";
}

bool openWebPage(const std::string& url) {
  if (!webAddressAllowed(url)) {
    port::log::print("ostrel: не открываю адрес не https: %s\n", url.c_str());
    return false;
  }
  std::function<void(const std::string&)> opener;
  {
    std::lock_guard<std::mutex> lock(s_mutex);
    opener = s_opener;
  }
  if (opener)
    opener(url);
  else
    openURL(url.c_str());
  return true;
}

void setWebPageOpener(std::function<void(const std::string&)> opener) {
  std::lock_guard<std::mutex> lock(s_mutex);
  s_opener = std::move(opener);
}

}  // namespace port::platform

// The transport's readers of outside text: OSTREL_TURN, the TURN URL lists the signalling server
// sends, a peer's identity and OSTREL_NET_LOG. The first line is the variable and the identity, the
// rest one URL a line.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "net/Transport.h"

namespace detail = port::net::detail;

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  const std::string text(reinterpret_cast<char const*>(data), size);
  const size_t newline = text.find('\n');
  const std::string first = text.substr(0, newline);
  std::vector<std::string> urls;
  for (size_t at = newline; at != std::string::npos && at < text.size();) {
    const size_t next = text.find('\n', at + 1);
    urls.push_back(text.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1));
    at = next;
  }

  std::string url, username, credential;
  if (detail::parseTurnVariable(first, &url, &username, &credential)) {
    // The three fields are the text again; the first two hold no comma.
    if (url + "," + username + "," + credential != first) std::abort();
    if (url.find(',') != std::string::npos || username.find(',') != std::string::npos) std::abort();
  }
  const detail::TurnLists lists = detail::turnLists(urls, username, credential);
  if (lists.servers.find('?') != std::string::npos) std::abort();
  if (lists.servers.empty() && !(lists.users.empty() && lists.passwords.empty())) std::abort();

  std::string generic;
  if (detail::parsePeerIdentity(first, &generic) && (generic.size() >= 32 || "str:" + generic != first)) std::abort();
  (void)detail::logLevelVariable(first.c_str());
  return 0;
}

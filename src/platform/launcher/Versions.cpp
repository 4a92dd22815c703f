// The launcher's version comparison, apart from the download so that it stands on nothing.
#include <cctype>

#include "platform/launcher/GameDownload.h"

namespace port::platform {

int compareVersions(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  auto number = [](const std::string& s, size_t& at) {
    unsigned long long n = 0;
    while (at < s.size() && std::isdigit(static_cast<unsigned char>(s[at]))) {
      // Absurdly long numbers saturate rather than wrap.
      if (n < 1000000000000000000ULL) n = n * 10 + static_cast<unsigned>(s[at] - '0');
      ++at;
    }
    // One separator: a dot, or any other character, so the walk always moves on.
    if (at < s.size()) ++at;
    return n;
  };
  while (i < a.size() || j < b.size()) {
    const unsigned long long x = number(a, i);
    const unsigned long long y = number(b, j);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

}  // namespace port::platform

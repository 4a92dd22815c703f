// The stat code of a challenge on a player level: "challenge_u", the level's online id and "v"
// with its version.
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/levels/ChallengeLevels.h"

namespace port::platform {

bool parseChallengeCode(const std::string& code, std::string* serverId, int* version, bool* valid) {
  static constexpr char kPrefix[] = "challenge_u";
  const size_t prefix = std::strlen(kPrefix);
  *valid = false;
  serverId->clear();
  *version = 0;
  if (code.compare(0, prefix, kPrefix) != 0) return false;
  const std::string rest = code.substr(prefix);
  const size_t v = rest.rfind('v');
  if (v == std::string::npos) return true;
  *serverId = rest.substr(0, v);
  errno = 0;
  const long n = std::strtol(rest.c_str() + v + 1, nullptr, 10);
  *version = errno == 0 && n > 0 && n <= INT_MAX ? static_cast<int>(n) : 0;
  if (serverId->size() != 24 || *version <= 0) return true;
  for (unsigned char c : *serverId)
    if (!std::isxdigit(c)) return true;
  *valid = true;
  return true;
}

}  // namespace port::platform

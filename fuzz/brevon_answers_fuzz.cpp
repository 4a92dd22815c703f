// The game client's readers of the service's answers on arbitrary bytes: the answer as JSON
// through the leaderboard, replay, challenge and incoming readers, and the bytes themselves as a
// statistic code, a board and an id on their way into an address.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "online/BrevonRecords.h"
#include "online/Json.h"

namespace online = port::online;
namespace detail = Brevon::detail;

namespace {

void checkEntry(online::Json const& e) {
  auto info = detail::statFromJson(e, 3);
  if (info->level < 0 || info->level > 99) std::abort();
  if (!info->replay.empty()) std::abort();
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  const std::string text(reinterpret_cast<char const*>(data), size);
  online::Json j;
  if (online::parseJson(text, &j)) {
    checkEntry(j);
    for (online::Json const& e : j["entries"].items()) checkEntry(e);
    for (auto const& [id, notice] : detail::incomingOf(j))
      if (id.empty()) std::abort();
    if (detail::challengeCode(j["board"].str()).rfind("challenge_", 0) != 0) std::abort();
  }
  const int level = detail::levelOfCode(text);
  if (level < -1 || level > 99) std::abort();
  if (detail::challengeCode(text).rfind("challenge_", 0) != 0) std::abort();
  // Escaped text holds only unreserved bytes and %XX, and a plain id passes unchanged.
  const std::string escaped = detail::escapeUrl(text);
  for (size_t i = 0; i < escaped.size(); ++i) {
    const char c = escaped[i];
    if (c == '%') {
      if (i + 2 >= escaped.size()) std::abort();
      if (!isHex(escaped[i + 1]) || !isHex(escaped[i + 2])) std::abort();
      i += 2;
    } else if (!detail::plainId(std::string(1, c)) && c != '.' && c != '~') {
      std::abort();
    }
  }
  if (detail::plainId(text) && escaped != text) std::abort();
  return 0;
}

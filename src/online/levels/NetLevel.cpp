// The catalogue's level record and its reading from the service's JSON.
#include "online/levels/NetLevel.h"

#include <climits>

#include "online/Json.h"
#include "online/ServerText.h"

namespace port::online {

NetLevel::NetLevel() = default;
NetLevel::NetLevel(const NetLevel& other) = default;
NetLevel::NetLevel(NetLevel&& other) noexcept = default;
NetLevel& NetLevel::operator=(const NetLevel& other) = default;
NetLevel& NetLevel::operator=(NetLevel&& other) noexcept = default;
NetLevel::~NetLevel() = default;

namespace {

// As scanf's %d: blanks, an optional sign, digits. False when nothing is read or the value does
// not fit an int.
bool scanInt(const std::string& s, size_t& at, int64_t& out) {
  while (at < s.size() && (s[at] == ' ' || (s[at] >= '\t' && s[at] <= '\r'))) ++at;
  bool negative = false;
  if (at < s.size() && (s[at] == '-' || s[at] == '+')) negative = s[at++] == '-';
  const size_t digits = at;
  int64_t v = 0;
  bool fits = true;
  while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
    if (fits) {
      v = v * 10 + (s[at] - '0');
      if (v > int64_t(INT_MAX) + 1) fits = false;
    }
    ++at;
  }
  if (at == digits) return false;
  if (negative) v = -v;
  if (!fits || v > INT_MAX || v < INT_MIN) {
    out = 0;
    return false;
  }
  out = v;
  return true;
}

int64_t floorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

int32_t int32Of(const Json& j) {
  if (j.type() != Json::Number) return 0;
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(j.integer(0))));
}

}  // namespace

int64_t unixTimeOf(const std::string& text) {
  static const char separators[] = {'-', '-', 'T', ':', ':'};
  int64_t f[6] = {};
  size_t at = 0;
  for (int i = 0; i < 6; ++i) {
    if (!scanInt(text, at, f[i])) return 0;
    if (i < 5) {
      if (at >= text.size() || text[at] != separators[i]) return 0;
      ++at;
    }
  }
  // Fields of int range cannot overflow 64 bits here.
  const int64_t year = f[0], month = f[1], day = f[2];
  const int64_t y = month <= 2 ? year - 1 : year;
  const int64_t m = month <= 2 ? month + 9 : month - 3;
  const int64_t days = 365 * y + floorDiv(y, 4) - floorDiv(y, 100) + floorDiv(y, 400) + floorDiv(153 * m + 2, 5) +
                       day - 1 - 719468;
  return days * 86400 + f[3] * 3600 + f[4] * 60 + f[5];
}

NetLevel levelOf(const Json& o) {
  NetLevel l;
  auto text = [&](const char* key) { return o[key].type() == Json::String ? o[key].text() : std::string(); };
  l.id = text("id");
  // Drawn in the level lists: only printable text.
  l.name = printable(text("name"));
  l.description = printable(text("description"));
  l.base = text("base");
  l.authorName = printable(text("authorName"));
  l.board = text("board");
  l.authorId = text("authorId");
  l.hash = text("hash");
  l.mode = text("mode") == "bags" ? "bags" : "race";
  l.timeLimit = int32Of(o["timeLimit"]);
  l.version = int32Of(o["version"]);
  l.ratings = int32Of(o["ratings"]);
  l.downloads = int32Of(o["downloads"]);
  l.rating = o["rating"].type() == Json::Number ? o["rating"].number() : 0;
  l.updatedAt = unixTimeOf(text("updatedAt"));
  l.hidden = o["hidden"].type() == Json::Bool && o["hidden"].boolean();
  return l;
}

}  // namespace port::online

// The built-in looks and the two small files of a custom skin folder: its name and the look it
// is based on. These files may come from another computer through the cloud.
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/skins/SkinStore.h"
#include "platform/log/Print.h"

namespace port::platform::skins {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

const GameModel kGameModels[kGameModelCount] = {
    {"game:vessa-day", 7, 102, -1, "Весса — день", "Vessa — midday"},
    {"game:vessa-dusk", 8, 102, -1, "Весса — вечер", "Vessa — dusk"},
    {"game:vessa-night", 9, 102, -1, "Весса — ночь", "Vessa — night"},
    {"game:vessa-interior", 10, 102, -1, "Весса — в помещении", "Vessa — interior"},
    {"game:vessa-jail", 11, 102, -1, "Весса — тюрьма", "Vessa — jail"},
    {"game:vessa-underground", 12, 102, -1, "Весса — подземка", "Vessa — underground"},
    {"game:ghost", 13, 102, -1, "Призрак", "Ghost"},
    {"game:runner", -1, 103, 15, "Бегун", "Runner"},
    {"game:boss", -1, 104, 16, "Босс", "Boss runner"},
};

const GameModel* gameModel(const std::string& key) {
  for (const GameModel& row : kGameModels)
    if (key == row.key) return &row;
  return nullptr;
}

std::string firstLine(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  while (!line.empty() && std::strchr(" \t\r\n", line.back())) line.pop_back();
  size_t start = 0;
  while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
  return line.substr(start);
}

const GameModel* modelBase(const std::string& line) {
  if (line.empty()) return nullptr;
  if (const GameModel* row = gameModel(line)) return row;
  // A decimal integer with an optional sign and nothing after the digits.
  size_t at = line[0] == '+' || line[0] == '-' ? 1 : 0;
  if (at == line.size()) return nullptr;
  for (size_t i = at; i < line.size(); ++i)
    if (line[i] < '0' || line[i] > '9') return nullptr;
  long number = 0;
  const char* digits = line.data() + (line[0] == '+' ? 1 : 0);
  const auto [end, ec] = std::from_chars(digits, line.data() + line.size(), number);
  (void)end;
  if (ec == std::errc::result_out_of_range) number = line[0] == '-' ? LONG_MIN : LONG_MAX;
  if (number == 15 || number == -1) return gameModel("game:runner");
  if (number == 16) return gameModel("game:boss");
  for (const GameModel& row : kGameModels)
    if (row.figure >= 0 && row.figure == number) return &row;
  port::log::print("ostrel: скин: модель %ld не годится для героини — как в уровне\n", number);
  return nullptr;
}

bool naturalLess(const std::string& a, const std::string& b) {
  size_t i = 0, k = 0;
  while (true) {
    if (i == a.size()) return k != b.size();
    if (k == b.size()) return false;
    if (isDigit(a[i]) && isDigit(b[k])) {
      size_t ie = i, ke = k;
      while (ie < a.size() && isDigit(a[ie])) ++ie;
      while (ke < b.size() && isDigit(b[ke])) ++ke;
      size_t is = i, ks = k;
      while (is < ie && a[is] == '0') ++is;
      while (ks < ke && b[ks] == '0') ++ks;
      const size_t la = ie - is, lb = ke - ks;
      if (la != lb) return la < lb;
      const int order = a.compare(is, la, b, ks, lb);
      if (order != 0) return order < 0;
      i = ie;
      k = ke;
      continue;
    }
    if (a[i] != b[k]) return static_cast<signed char>(a[i]) < static_cast<signed char>(b[k]);
    ++i;
    ++k;
  }
}

}  // namespace port::platform::skins

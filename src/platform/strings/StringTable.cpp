// The string tables' files: where they are and how their rows read, apart from applying them to
// the game's pools so that the reader can be tried on its own.
#include "platform/strings/StringOverrides.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/process/Process.h"
#include "platform/log/Print.h"

namespace port {
namespace overrides {

std::vector<Row> g_rows;
std::vector<Hint> g_hints;
std::uint8_t g_hintId[kHintIds] = {};
bool g_loaded = false;

namespace {

// stdio opens a folder without complaint, and reading it then gives nothing.
FILE* openFile(std::string const& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return nullptr;
  return std::fopen(path.c_str(), "rb");
}

bool opens(std::string const& path) {
  FILE* f = openFile(path);
  if (!f) return false;
  std::fclose(f);
  return true;
}

}  // namespace

bool parseNumber(std::string const& column, long& value) {
  char const* p = column.c_str();
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  char const* digits = p;
  if (*digits == '+' || *digits == '-') ++digits;
  int const base = digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X') ? 16 : 10;
  if (*digits == '\0') return false;
  errno = 0;
  char* end = nullptr;
  long const v = std::strtol(p, &end, base);
  if (end == p || *end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
  value = v;
  return true;
}

std::string findTable(std::string const& executable) {
  std::size_t cut = executable.rfind('/');
  if (cut == std::string::npos || cut == 0) return std::string();
  // The executable's folder and up to four of its ancestors, never the root itself. The working
  // directory is not searched: a table in whatever folder the program starts from would rewrite
  // the game's texts.
  std::string dir = executable.substr(0, cut);
  for (int i = 0; i < 5; ++i) {
    std::string const path = dir + "/config/string_overrides.tsv";
    if (opens(path)) return path;
    cut = dir.rfind('/');
    if (cut == std::string::npos || cut == 0) break;
    dir.resize(cut);
  }
  return std::string();
}

std::string tablePath() {
  char const* env = std::getenv("OSTREL_STRINGS");
  if (env && *env) return env;
  return findTable(port::platform::process::selfPath());
}

bool opensTable(std::string const& path) { return opens(path); }

std::string translationPath(std::string const& table, std::string const& name) {
  std::size_t const cut = table.find_last_of("/\\");
  std::string const path = cut == std::string::npos ? name : table.substr(0, cut + 1) + name;
  return opens(path) ? path : std::string();
}

void readTable(std::string const& path) {
  FILE* f = openFile(path);
  if (!f) {
    port::log::print("%s: не открыть — строки игры без замен\n", path.c_str());
    return;
  }
  constexpr int kBuffer = 65536;
  std::vector<char> buffer(kBuffer);
  int line = 0;
  while (std::fgets(buffer.data(), kBuffer, f)) {
    ++line;
    std::size_t n = std::strlen(buffer.data());
    while (n > 0 && (buffer[n - 1] == '\n' || buffer[n - 1] == '\r')) --n;
    if (n == 0 || buffer[0] == '#') continue;
    std::string_view const l(buffer.data(), n);
    std::size_t const t1 = l.find('\t');
    std::size_t const t2 = t1 == l.npos ? l.npos : l.find('\t', t1 + 1);
    std::size_t const t3 = t2 == l.npos ? l.npos : l.find('\t', t2 + 1);
    if (t3 == l.npos) {
      port::log::print("%s:%d: нужны пул, номер, язык и текст через таб\n", path.c_str(), line);
      continue;
    }
    long pool = 0, number = 0;
    if (!parseNumber(std::string(l.substr(0, t1)), pool) ||
        !parseNumber(std::string(l.substr(t1 + 1, t2 - t1 - 1)), number)) {
      port::log::print("%s:%d: пул или номер не число\n", path.c_str(), line);
      continue;
    }
    if ((number >> kIndexBits) != pool) {
      port::log::print("%s:%d: пул %d не совпадает с номером\n", path.c_str(), line, static_cast<int>(pool));
      continue;
    }
    Row row;
    row.pool = static_cast<std::int32_t>(pool);
    row.index = static_cast<std::int32_t>(number & ((1 << kIndexBits) - 1));
    row.language = std::string(l.substr(t2 + 1, t3 - t2 - 1));
    row.text = std::string(l.substr(t3 + 1));
    if (row.text.find('{') != std::string::npos) {
      g_hints.push_back(Hint{static_cast<std::int32_t>(number), row.language, row.text});
      if (number >= 0 && number < kHintIds) g_hintId[number] = 1;
    }
    g_rows.push_back(std::move(row));
  }
  std::fclose(f);
}

void loadTable() {
  g_loaded = true;
  std::string const table = tablePath();
  if (table.empty()) {
    port::log::print("config/string_overrides.tsv не найден — строки игры без замен\n");
    return;
  }
  readTable(table);
  std::string const russian = translationPath(table, "strings_ru.tsv");
  if (!russian.empty()) readTable(russian);
}

}  // namespace overrides
}  // namespace port

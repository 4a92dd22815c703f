#include "platform/strings/StringOverrides.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "game/GameStrings.h"
#include "game/LocaleManager.h"

namespace port {

std::vector<std::string> tableLocales() {
  std::string const table = overrides::tablePath();
  if (table.empty() || !overrides::opensTable(table)) return {};
  // The main table's rows are English: a copy without an English folder still has English then,
  // so a player who chose it never gets the copy's other language with English rows mixed in.
  if (overrides::translationPath(table, "strings_ru.tsv").empty()) return {"en"};
  return {"en", "ru"};
}

void applyStringOverrides(int pool, std::vector<midp::ReferenceCountedPointer<midp::String>>& strings,
                          midp::String* language) {
  using namespace overrides;
  if (!g_loaded) loadTable();
  if (g_rows.empty()) return;
  midp::String* lang = language ? language : LocaleManager::getInstance()->getLocale();
  if (!lang) return;
  std::string const name = gameStringUtf8(lang);

  std::size_t const had = strings.size();
  std::size_t needed = had;
  for (Row const& r : g_rows)
    if (r.pool == pool && std::size_t(r.index) + 1 > needed) needed = std::size_t(r.index) + 1;
  if (needed > had) {
    strings.resize(needed);
    // A string beyond the game's pool shows the English row in every language without its own.
    for (Row const& r : g_rows)
      if (r.pool == pool && r.language == "en" && std::size_t(r.index) >= had)
        strings[std::size_t(r.index)] = newGameString(r.text);
  }
  for (Row const& r : g_rows)
    if (r.pool == pool && r.language == name) strings[std::size_t(r.index)] = newGameString(r.text);
}

}  // namespace port

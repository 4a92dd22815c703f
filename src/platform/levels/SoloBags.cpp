// The solo bag hunt's choice, its run test and its table of best results.
#include "platform/levels/SoloBags.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <map>
#include <sstream>
#include <utility>

#include "apple/files/Files.h"
#include "game/AppEngine.h"
#include "game/GameData.h"
#include "game/GameHooks.h"
#include "game/TextManager.h"
#include "platform/levels/LevelFile.h"
#include "platform/levels/PlayerLevels.h"
#include "runtime/lang/String.h"
#include "platform/log/Print.h"

namespace port::platform {
namespace {

using Key = std::pair<std::string, int32_t>;  // arena unique name, limit (ms)
using Table = std::map<Key, SoloBagsBest>;

bool s_menu = false;
std::string s_arena;
int32_t s_limit = 0;

std::string tablePath() { return port::files::dataDir() + "/solo_bags.txt"; }

// Far beyond one line per arena and limit.
constexpr int64_t kMaxTableBytes = 1 << 20;

// Groups of five words; reading stops at the first incomplete or malformed group. False (logged)
// when something other than a readable table of at most kMaxTableBytes stands under its name: it
// is neither waited on nor replaced.
bool readTable(Table* out) {
  Table& table = *out;
  std::string text;
  const std::string path = tablePath();
  const port::files::BoundedRead read = port::files::readRegularDisk(path, kMaxTableBytes, text);
  if (read != port::files::BoundedRead::Read && port::files::stat(path).exists) {
    port::log::print("ostrel: сбор сумок: %s %s — не читаю\n", path.c_str(),
                     read == port::files::BoundedRead::NotRegular ? "не обычный файл"
                     : read == port::files::BoundedRead::TooLarge ? "больше 1 МиБ"
                                                                  : "не читается");
    return false;
  }
  std::istringstream in(text);
  std::string name;
  long long limit, collected, total, time;
  while (in >> name >> limit >> collected >> total >> time) {
    if (limit < INT32_MIN || limit > INT32_MAX || collected < INT32_MIN || collected > INT32_MAX ||
        total < INT32_MIN || total > INT32_MAX || time < INT32_MIN || time > INT32_MAX)
      break;
    table[{name, static_cast<int32_t>(limit)}] = {static_cast<int32_t>(collected), static_cast<int32_t>(total),
                                                   static_cast<int32_t>(time)};
  }
  return true;
}

bool writeTable(const Table& table) {
  std::ostringstream out;
  for (const auto& [key, best] : table)
    out << key.first << ' ' << key.second << ' ' << best.collected << ' ' << best.total << ' ' << best.time << '\n';
  // Replaced whole through a temporary file: a failed write keeps the previous table.
  return writeFile(tablePath(), out.str());
}

SoloBagsBest parseBags(const std::string& text) {
  SoloBagsBest best;
  int collected = 0, total = 0;
  if (std::sscanf(text.c_str(), "%d/%d", &collected, &total) == 2) best.collected = collected, best.total = total;
  return best;
}

std::string currentUniqueName() {
  LevelData* data = AppEngine::getLevelData();
  Level* level = data ? data->getCurrentLevelObject() : nullptr;
  return level ? level->uniqueName : std::string();
}

bool arenaRun() {
  LevelData* data = AppEngine::getLevelData();
  return s_menu && !s_arena.empty() && !raceHooks().rivalsNetwork() && data && data->getGameMode() == 4 &&
         currentUniqueName() == s_arena;
}

}  // namespace

bool soloBagsChoosing() { return s_menu; }

SoloBagsBest soloBagsBestOf(const std::string& arena, int32_t limit) {
  Table table;
  if (!readTable(&table)) return {};
  const auto it = table.find({arena, limit});
  return it == table.end() ? SoloBagsBest{} : it->second;
}

midp::StringBuffer* bestLine(const SoloBagsBest& best) {
  AppEngine* engine = AppEngine::getCanvas();
  if (engine == nullptr) return nullptr;
  midp::StringBuffer* b = engine->getStatLabel(2510);
  if (b == nullptr) return nullptr;
  b->append(' ');
  if (best.collected < 0) {
    engine->appendStatValue(b, AppEngine::STAT_OF, -1);
  } else {
    // The counts are written whole: the game's packed form keeps only their low byte.
    TextManager::appendIntToBuffer(b, best.collected);
    engine->getTextManager()->appendStringIdToBuffer(b, AppEngine::STRING_OF);
    TextManager::appendIntToBuffer(b, best.total);
  }
  if (best.collected >= 0 && best.time > 0) {
    b->append(' ');
    engine->appendStatValue(b, AppEngine::STAT_TIME, best.time);
  }
  return b;
}

SoloBagsBest playerLevelBest(const std::string& id) { return parseBags(bestBags(id)); }

void registerSoloBagsHooks() {
  SoloBagsHooks hooks;
  hooks.soloBags = ostrel_solo_bags;
  hooks.soloBagsResult = ostrel_solo_bags_result;
  hooks.soloBagsBestText = [] { return ostrel_solo_bags_best_text(nullptr, 0); };
  registerGameHooks(hooks);
}

}  // namespace port::platform

using namespace port::platform;

extern "C" void ostrel_solo_bags_menu(int flag) {
  s_menu = flag != 0;
  if (!s_menu) s_arena.clear();
}

extern "C" int ostrel_solo_bags_choosing(void) { return s_menu ? 1 : 0; }

extern "C" void ostrel_solo_bags_chosen(Level* level, int limitMillis) {
  if (ostrel_player_level_playing()) {
    s_arena.clear();
    return;
  }
  s_arena = level ? level->uniqueName : std::string();
  s_limit = limitMillis;
  port::log::print("ostrel: сбор сумок в одиночку — %s, %d с\n", s_arena.c_str(), limitMillis / 1000);
}

extern "C" int ostrel_solo_bags(void) {
  if (ostrel_player_level_solo() == 1) return 1;
  return arenaRun() ? 1 : 0;
}

extern "C" void ostrel_solo_bags_result(int collected, int total, int timeLeftMillis) {
  if (ostrel_player_level_solo() == 1) {
    ostrel_player_level_bags(collected, total);
    return;
  }
  if (!arenaRun()) return;
  int64_t taken = 0;
  if (collected == total) {
    taken = static_cast<int64_t>(s_limit) - std::max(timeLeftMillis, 0);
    if (taken < 0) taken = 0;
  }
  Table table;
  const bool readable = readTable(&table);
  const Key key{s_arena, s_limit};
  const auto it = table.find(key);
  bool better;
  if (it == table.end())
    better = true;
  else if (collected == it->second.collected)
    better = collected == total && taken < it->second.time;
  else
    better = collected > it->second.collected;
  bool kept = false;
  if (better && readable) {
    table[key] = {collected, total, static_cast<int32_t>(taken)};
    kept = writeTable(table);
    if (!kept)
      port::log::print("ostrel: сбор сумок: не записать %s — новый результат не сохранён\n",
                       tablePath().c_str());
  }
  port::log::print("ostrel: сбор сумок %s, %d с: %d из %d%s\n", s_arena.c_str(), s_limit / 1000, collected,
                   total, kept ? " — лучший сбор" : "");
}

extern "C" midp::StringBuffer* ostrel_solo_bags_best_text(Level* level, int limitMillis) {
  SoloBagsBest best;
  if (level != nullptr) {
    best = soloBagsBestOf(level->uniqueName, limitMillis);
  } else if (ostrel_player_level_solo() == 1) {
    best = parseBags(playingBestBags());
  } else if (arenaRun()) {
    best = soloBagsBestOf(currentUniqueName(), s_limit);
  }
  return bestLine(best);
}

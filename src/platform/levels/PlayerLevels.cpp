// The player-level state (one per process), its hooks for the game, and the levels shared with a
// race peer. Everything here runs on the game thread, or on the main thread before it starts.
#include "platform/levels/PlayerLevels.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <system_error>

#include "apple/files/Files.h"
#include "game/AppEngine.h"
#include "game/GameData.h"
#include "game/GameHooks.h"
#include "game/ResourceManager.h"
#include "game/Scene.h"
#include "online/Brevon.h"
#include "online/Json.h"
#include "online/levels/OnlineLevels.h"
#include "platform/levels/LevelFile.h"
#include "platform/levels/LevelSupports.h"
#include "platform/levels/MapCheck.h"
#include "platform/levels/ChallengeLevels.h"
#include "platform/levels/LevelsMultiplayer.h"
#include "platform/levels/SoloBags.h"
#include "platform/pieces/PieceMirror.h"
#include "runtime/core/Array.h"
#include "runtime/lang/String.h"
#include "runtime/stream/ByteArrayStream.h"
#include "runtime/thread/Worker.h"
#include "platform/log/Print.h"

namespace port::platform {

namespace {

std::string s_id;
std::string s_name;
std::string s_palette;
std::vector<uint8_t> s_map;
bool s_bags = false;
int32_t s_timeLimit = 0;
bool s_supports = false;
int32_t s_best = -1;
bool s_pending = false;
int32_t s_base = -1;
bool s_solo = false;
bool s_entered = false;
// Read by the splash and the overlay from the main thread too.
std::atomic<bool> s_test{false};

bool readWhole(const std::string& path, std::vector<uint8_t>* out) {
  return readLevelFile(path, out) == LevelRead::Read;
}

// The leading decimal number of a file, as strtol reads it; false when the file cannot be read.
bool leadingNumber(const std::string& path, long* out) {
  std::vector<uint8_t> bytes;
  if (!readWhole(path, &bytes)) return false;
  const std::string text(bytes.begin(), bytes.end());
  *out = std::strtol(text.c_str(), nullptr, 10);
  return true;
}

LevelMode modeOf(const online::Json& description) {
  LevelMode mode;
  if (description["mode"].str("") != "bags") return mode;
  mode.bags = true;
  const int64_t t = description["timeLimit"].integer(0);
  mode.timeLimit = t == 300000 ? 300000 : t == 120000 ? 120000 : 180000;
  return mode;
}

bool isArena(const std::string& palette) {
  return palette.rfind("multiplayer_", 0) == 0 && palette.find("chapter") == std::string::npos;
}

LevelData* levelData() { return AppEngine::getLevelData(); }

int gameMode() { return levelData()->getGameMode(); }

// The entries of the levels folder in directory order; none when it cannot be listed.
std::vector<std::string> levelEntries() {
  std::vector<std::string> names;
  std::error_code ec;
  std::filesystem::directory_iterator it(levelsDir(), ec), end;
  for (; !ec && it != end; it.increment(ec)) names.push_back(it->path().filename().string());
  return names;
}

std::string entryFile(const std::string& entry, const char* name) { return levelsDir() + "/" + entry + "/" + name; }

}  // namespace

bool preparePlayerLevel(const std::string& id, std::string* error, LevelLock::Wait wait) {
  std::string dummy;
  std::string& err = error ? *error : dummy;
  if (!validLevelId(id)) {
    err = "id — латиница, цифры, - и _";
    return false;
  }
  const std::string folder = levelFolder(id);
  online::Json description;
  std::vector<uint8_t> map;
  const LevelLock lock(id, LevelLock::Shared, wait);
  if (lock.busy()) {
    err = levelBusyProblem("");  // every caller names the level
    return false;
  }
  LevelRead read = readLevelJson(folder + "/level.json", &description);
  const std::string failed = read != LevelRead::Read ? folder + "/level.json" : folder + "/level.bin";
  if (read == LevelRead::Read) read = readLevelFile(failed, &map);
  if (read != LevelRead::Read) {
    err = levelReadProblem("", failed, read);  // every caller names the level
    return false;
  }
  const std::string palette = description["palette"].str("");
  if (palette.empty()) {
    err = "в level.json нет palette (глава копии игры, например chapter_01)";
    return false;
  }
  const LevelMode mode = modeOf(description);
  if (isArena(palette) && !mode.bags) {
    err = "на месте арены " + palette + " — только сбор сумок";
    return false;
  }
  const std::string problem = checkPlayerMap(map, mode.bags);
  if (!problem.empty()) {
    err = problem;
    return false;
  }
  // Only a level that passed every check changes the state.
  s_map = std::move(map);
  s_id = id;
  s_palette = palette;
  s_name = description["name"].str(id);
  long best = -1;
  s_best = leadingNumber(folder + "/best", &best) && best >= 1 && best <= INT32_MAX ? static_cast<int32_t>(best) : -1;
  s_pending = true;
  s_bags = mode.bags;
  s_timeLimit = mode.timeLimit;
  s_solo = true;
  s_supports = supportsVisible(description);
  const std::string modeText = mode.bags ? "сбор сумок, " + std::to_string(mode.timeLimit / 1000) + " с" : "гонка";
  port::log::print("ostrel: уровень игрока %s — «%s» (%s), на месте %s, %s\n", id.c_str(),
                   description["name"].str("").c_str(), description["author"].str("").c_str(),
                   palette.c_str(), modeText.c_str());
  return true;
}

int baseIndexOf(const std::string& palette) {
  LevelData* levels = levelData();
  const std::string file = palette + ".bin";
  const int n = levels->getLevelNum();
  for (int j = 0; j < n; ++j) {
    const Level* l = levels->getLevel(j);
    if (l && l->mapResId >= 0 && ResourceManager::getFilename(l->mapResId) == file) return j;
  }
  if (isArena(palette)) {
    for (int j = 0; j < n; ++j) {
      const Level* l = levels->getLevel(j);
      if (l && l->multiplayerMapResId >= 0 && ResourceManager::getFilename(l->multiplayerMapResId) == file) return j;
    }
  }
  return -1;
}

LevelMode readLevelMode(const std::string& id) {
  online::Json description;
  if (!readJson(levelFile(id, "level.json"), &description)) return {};
  return modeOf(description);
}

bool supportsVisible(const online::Json& description) {
  const std::string s = description["supports"].str("");
  if (s == "hidden") return false;
  if (s == "visible") return true;
  return description["origin"].str("chapter") != "chapter";
}

void clearPlayerLevel() {
  if (s_base >= 0) port::log::print("ostrel: уровень игрока %s больше не идёт — глава своя\n", s_id.c_str());
  s_base = -1;
  s_pending = false;
  s_entered = false;
}

void playerLevelFrame() {
  AppEngine* engine = AppEngine::getCanvas();
  if (!engine || s_base < 0) return;
  const int scene = engine->getSceneId();
  if (scene == Scene::SCENE_GAME) {
    s_entered = true;
  } else if (scene == Scene::SCENE_MENU && s_entered) {
    s_base = -1;
    s_entered = false;
    port::log::print("ostrel: уровень игрока %s закрыт\n", s_id.c_str());
    if (s_test.load()) ostrel_quit_game();
  }
}

void setTestRun(bool on) { s_test.store(on); }
bool testRun() { return s_test.load(); }

bool playerLevelPlaying() { return s_base >= 0 && levelData()->getCurrentLevelIndex() == s_base; }

std::string playerLevelBoard() {
  if (!playerLevelPlaying()) return {};
  const int mode = gameMode();
  if (mode != LevelData::MODE_SPEED_RUN && mode != LevelData::MODE_CHALLENGE) return {};
  online::Json description;
  if (!readJson(levelFile(s_id, "level.json"), &description)) return {};
  // A board that could not stand in the service's path is none: nothing is offered for it.
  std::string board = description["server"]["board"].str("");
  return online::levels::safeId(board) ? board : std::string();
}

std::string bestBags(const std::string& id) {
  std::vector<uint8_t> bytes;
  if (!readWhole(levelFile(id, "best_bags"), &bytes)) return {};
  std::string text(bytes.begin(), bytes.end());
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r'))
    text.pop_back();
  return text;
}

std::string playingBestBags() { return ostrel_player_level_solo() ? bestBags(s_id) : std::string(); }

void registerPlayerLevelHooks() {
  PlayerLevelHooks hooks;
  hooks.playerLevelBase = ostrel_player_level_base;
  hooks.playerLevelApply = ostrel_player_level_apply;
  hooks.playerLevelPlaying = [] { return playerLevelPlaying(); };
  hooks.playerLevelTitle = ostrel_player_level_title;
  hooks.playerLevelRecord = ostrel_player_level_record;
  hooks.playerLevelBest = ostrel_player_level_best;
  hooks.playerLevelNoBoard = [] { return ostrel_player_level_no_board() != 0; };
  hooks.playerMap = ostrel_player_map;
  hooks.playerGhostFilename = ostrel_player_ghost_filename;
  hooks.playerLevelFrame = playerLevelFrame;
  hooks.levelSupports = ostrel_level_supports;
  hooks.mirrorPiece = ostrel_mirror_piece;
  hooks.testRun = testRun;
  registerGameHooks(hooks);
  // The online client's posts, board windows and challenges name the playing level's own board.
  static Brevon::PlayerLevelLink const link{[] { return playerLevelPlaying(); }, playerLevelBoard};
  Brevon::registerPlayerLevelLink(&link);
  registerSoloBagsHooks();
  registerMultiplayerLevelHooks();
  registerChallengeLevelHooks();
}

// ---- Levels shared between peers

uint64_t levelHash(const std::vector<uint8_t>& map) { return levelHash(map.data(), map.size()); }

bool currentSharedLevel(SharedLevel* out) {
  if (!out || s_base < 0 || s_map.empty() || !playerLevelPlaying()) return false;
  online::Json description;
  if (!readJson(levelFile(s_id, "level.json"), &description)) description = online::Json();
  SharedLevel level;
  level.name = description["name"].str(s_id);
  level.author = description["author"].str("");
  level.palette = s_palette;
  level.bags = s_bags;
  level.timeLimit = s_bags ? s_timeLimit : 0;
  const std::string origin = description["origin"].str("");
  if (origin == "online" || origin == "uploaded") {
    level.serverId = description["server"]["id"].str("");
    const int64_t v = description["server"]["version"].integer(0);
    level.serverVersion = v >= INT32_MIN && v <= INT32_MAX ? static_cast<int32_t>(v) : 0;
  }
  level.map = s_map;
  level.hash = levelHash(level.map);
  *out = std::move(level);
  return true;
}

std::string findLevelByMap(uint64_t hash, uint64_t size) {
  for (const std::string& e : levelEntries()) {
    std::error_code ec;
    const std::string bin = entryFile(e, "level.bin");
    if (std::filesystem::file_size(bin, ec) != size || ec) continue;
    std::vector<uint8_t> map;
    if (!readWhole(bin, &map) || levelHash(map) != hash) continue;
    if (std::filesystem::exists(entryFile(e, "level.json"), ec)) return e;
  }
  return {};
}

std::string savePeerLevel(const SharedLevel& level, std::string* error) {
  std::string dummy;
  std::string& err = error ? *error : dummy;
  // What a peer announces is checked as it would be on opening: the hash names the folder.
  if (level.map.size() > kMaxPeerMapBytes) {
    err = "карта соперника больше 4 МиБ";
    return {};
  }
  if (levelHash(level.map) != level.hash) {
    err = "карта соперника не совпадает со своим хешем";
    return {};
  }
  if (!validPaletteName(level.palette)) {
    err = "негодная глава-основа уровня соперника";
    return {};
  }
  const std::string problem = checkPlayerMap(level.map, level.bags);
  if (!problem.empty()) {
    err = problem;
    return {};
  }
  char id[32];
  std::snprintf(id, sizeof id, "peer-%016llx", static_cast<unsigned long long>(level.hash));
  const std::string folder = levelFolder(id);
  LevelInfo info;
  info.name = levelName(level.name);
  info.hasName = true;
  info.author = levelName(level.author);
  info.palette = level.palette;
  info.version = 1;
  info.origin = "peer";
  info.description = "";
  info.bags = level.bags;
  info.timeLimit = level.timeLimit;
  const std::string map(level.map.begin(), level.map.end());
  if (!writeLevelFiles(id, map, info)) {
    err = "не записать " + folder;
    return {};
  }
  return id;
}

bool startPlayerLevelTogether(const std::string& id, int* base, std::string* error, bool solo) {
  std::string dummy;
  std::string& err = error ? *error : dummy;
  // Placed on the game's thread, which never waits on another program's lock.
  if (!preparePlayerLevel(id, &err, LevelLock::Try)) return false;
  s_pending = false;
  s_solo = solo;
  s_entered = false;
  s_base = baseIndexOf(s_palette);
  if (s_base < 0) {
    err = "главы " + s_palette + " нет в копии игры";
    return false;
  }
  if (base) *base = s_base;
  port::log::print("ostrel: уровень игрока %s — %s, на месте главы %d\n", id.c_str(),
                   solo ? "BAG HUNT" : "вдвоём", s_base);
  return true;
}

bool startChallengeLevel(const std::string& id, int* base, std::string* error) {
  std::string dummy;
  std::string& err = error ? *error : dummy;
  const bool ok = preparePlayerLevel(id, &err, LevelLock::Try);
  s_pending = false;
  s_solo = true;
  s_entered = false;
  if (!ok) {
    s_base = -1;
    return false;
  }
  if (s_bags) {
    err = "сбор сумок, а вызов — гонка";
    s_base = -1;
    return false;
  }
  s_base = baseIndexOf(s_palette);
  if (s_base < 0) {
    err = "главы " + s_palette + " нет в копии игры";
    return false;
  }
  if (base) *base = s_base;
  port::log::print("ostrel: уровень игрока %s — вызов, на месте главы %d\n", id.c_str(), s_base);
  return true;
}

std::vector<MultiplayerLevel> multiplayerLevels() {
  std::vector<MultiplayerLevel> out;
  for (const std::string& e : levelEntries()) {
    online::Json description;
    if (!readJson(entryFile(e, "level.json"), &description)) continue;
    std::error_code ec;
    if (!std::filesystem::exists(entryFile(e, "level.bin"), ec)) continue;
    MultiplayerLevel l;
    l.id = e;
    l.name = description["name"].str(e);
    l.bags = description["mode"].str("") == "bags";
    l.base = baseIndexOf(description["palette"].str(""));
    out.push_back(std::move(l));
  }
  std::stable_sort(out.begin(), out.end(), [](const MultiplayerLevel& a, const MultiplayerLevel& b) {
    return a.name < b.name;
  });
  return out;
}

}  // namespace port::platform

// ---- The game's hooks

using namespace port::platform;

extern "C" int ostrel_player_level_base(void) {
  if (!s_pending) return -1;
  s_pending = false;
  s_base = baseIndexOf(s_palette);
  if (s_base >= 0) return s_base;
  port::log::print("ostrel: уровень игрока %s: главы %s в копии игры нет\n", s_id.c_str(), s_palette.c_str());
  return -1;
}

extern "C" void ostrel_player_level_apply(int index) {
  LevelData* levels = levelData();
  if (!s_bags) {
    levels->setCurrentLevelByIndex(LevelData::MODE_SPEED_RUN, index);
    return;
  }
  levels->setCurrentLevelByIndex(LevelData::MODE_RIVALS, index);
  levels->setLevelTimeLimitMillis(s_timeLimit);
  levels->setMultiplayerCombatAllowed(false);
}

extern "C" int ostrel_player_level_playing(void) { return playerLevelPlaying() ? 1 : 0; }

extern "C" midp::InputStream* ostrel_player_map(void) {
  if (!playerLevelPlaying()) return nullptr;
  midp::array<signed char> bytes(static_cast<int>(s_map.size()));
  for (size_t i = 0; i < s_map.size(); ++i) bytes[static_cast<int>(i)] = static_cast<signed char>(s_map[i]);
  return new midp::ByteArrayInputStream(bytes);
}

extern "C" int ostrel_player_level_supports(void) { return playerLevelPlaying() && s_supports ? 1 : 0; }

extern "C" int ostrel_player_level_test(void) { return s_test.load() ? 1 : 0; }

namespace {

// Writes text to level id's file name under the folder's exclusive lock when better(the number
// there now, or fallback when none) says so; whether it said so (written or not: the level held
// elsewhere, its folder a link). wait: how the lock is waited for; *busy: another program held it.
bool writeBetter(const std::string& id, const char* name, const std::string& text, long fallback,
                 const std::function<bool(long old)>& better, LevelLock::Wait wait, bool* busy) {
  const std::string path = levelFile(id, name);
  const LevelLock lock(id, LevelLock::Exclusive, wait);
  *busy = lock.busy();
  long old = fallback;
  if (!leadingNumber(path, &old)) old = fallback;
  if (!better(old)) return false;
  // A failed write is logged by writeFile. A linked folder is never written through.
  if (lock.busy()) {
    if (wait == LevelLock::Bounded) port::log::print("ostrel: %s\n", levelBusyProblem(id).c_str());
  } else if (levelFolderId(id)) {
    writeFile(path, text);
  }
  return true;
}

// Records waiting on a worker for a level another program holds: the text each file is to get
// (the latest is the best, each being better than the one before), and how many workers still run.
struct WaitingRecords {
  std::mutex mutex;
  std::condition_variable ended;
  std::map<std::string, std::string> texts;
  int running = 0;
} s_waiting;

// The same from the game's thread: tried there, and for a level another program holds, written
// on a worker that waits for the lock (the game goes on). A record still waiting counts as the
// one to beat, beside the file's.
bool writeBetterFromGame(const std::string& id, const char* name, const std::string& text, long fallback,
                         const std::function<bool(long old)>& better) {
  const std::string key = levelFile(id, name);
  std::unique_lock<std::mutex> lock(s_waiting.mutex);
  const auto waiting = s_waiting.texts.find(key);
  if (waiting != s_waiting.texts.end() && !better(std::strtol(waiting->second.c_str(), nullptr, 10)))
    return false;
  lock.unlock();
  bool busy = false;
  const bool isBetter = writeBetter(id, name, text, fallback, better, LevelLock::Try, &busy);
  if (!busy || !isBetter) return isBetter;
  lock.lock();
  s_waiting.texts[key] = text;
  ++s_waiting.running;
  lock.unlock();
  auto done = [key, text] {
    std::lock_guard<std::mutex> held(s_waiting.mutex);
    const auto it = s_waiting.texts.find(key);
    if (it != s_waiting.texts.end() && it->second == text) s_waiting.texts.erase(it);
    --s_waiting.running;
    s_waiting.ended.notify_all();
  };
  port::threads::startDetached(
      "рекорд уровня",
      [id, name, text, fallback, better, done] {
        bool held = false;
        writeBetter(id, name, text, fallback, better, LevelLock::Bounded, &held);
        done();
      },
      [done](const std::string&) { done(); });
  return true;
}

}  // namespace

void port::platform::finishLevelRecords() {
  std::unique_lock<std::mutex> lock(s_waiting.mutex);
  s_waiting.ended.wait(lock, [] { return s_waiting.running == 0; });
}

extern "C" int ostrel_player_level_record(int timeMillis) {
  if (!playerLevelPlaying() || gameMode() != LevelData::MODE_SPEED_RUN) return 0;
  // Two games finishing the level at once keep the better time; the run is a record all the same
  // when the file cannot be written.
  if (!writeBetterFromGame(s_id, "best", std::to_string(timeMillis) + "\n", 0,
                           [timeMillis](long old) { return !(old > 0 && timeMillis >= old); }))
    return 0;
  s_best = timeMillis;
  return 1;
}

extern "C" int ostrel_player_level_no_board(void) {
  return playerLevelPlaying() && gameMode() == LevelData::MODE_SPEED_RUN && playerLevelBoard().empty() ? 1 : 0;
}

extern "C" midp::String* ostrel_player_level_title(void) {
  if (!playerLevelPlaying()) return nullptr;
  midp::array<signed char> bytes(static_cast<int>(s_name.size()));
  for (size_t i = 0; i < s_name.size(); ++i) bytes[static_cast<int>(i)] = static_cast<signed char>(s_name[i]);
  return new midp::String(bytes, "UTF-8");
}

extern "C" int ostrel_player_level_best(void) {
  return playerLevelPlaying() && gameMode() == LevelData::MODE_SPEED_RUN ? s_best : -1;
}

extern "C" const char* ostrel_player_ghost_filename(void) {
  static std::string name;
  if (!playerLevelPlaying() || gameMode() != LevelData::MODE_SPEED_RUN) return nullptr;
  name = "GhostP-" + s_id;
  return name.c_str();
}

extern "C" int ostrel_player_level_solo(void) {
  return playerLevelPlaying() && s_bags && s_solo && gameMode() == LevelData::MODE_RIVALS ? 1 : 0;
}

extern "C" void ostrel_player_level_bags(int collected, int total) {
  if (!ostrel_player_level_solo()) return;
  const bool better =
      writeBetterFromGame(s_id, "best_bags", std::to_string(collected) + "/" + std::to_string(total) + "\n",
                          -1, [collected](long old) { return collected > old; });
  port::log::print("ostrel: уровень игрока %s: сумок %d из %d%s\n", s_id.c_str(), collected, total,
                   better ? " — лучший сбор" : "");
}

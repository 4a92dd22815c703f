#include "editor/EditorDoc.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "apple/files/Files.h"
#include "editor/SoundEvents.h"
#include "game/ResourceManager.h"
#include "game/SkyrendMap.h"
#include "online/Json.h"
#include "platform/levels/LevelFile.h"
#include "platform/levels/MapCheck.h"

namespace port::editor {

namespace {

std::string textOf(std::vector<uint8_t> const& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The description's server object as the editor keeps it and the save writes it back.
std::string serverText(platform::LevelInfo const& info) {
  if (!info.hasServer) return {};
  std::string s = "{\"id\": " + online::jsonString(info.serverId) + ", \"version\": " +
                  std::to_string(info.serverVersion) + ", \"board\": " + online::jsonString(info.serverBoard);
  if (!info.serverAuthorId.empty()) s += ", \"authorId\": " + online::jsonString(info.serverAuthorId);
  return s + "}";
}

// The server record of from, into *to.
void takeServer(platform::LevelInfo const& from, platform::LevelInfo* to) {
  to->hasServer = from.hasServer;
  to->serverId = from.serverId;
  to->serverVersion = from.serverVersion;
  to->serverBoard = from.serverBoard;
  to->serverAuthorId = from.serverAuthorId;
}

// The catalogue's part of a card, as compared between saves.
std::string onlineOf(platform::LevelInfo const& info) { return info.origin + "\n" + serverText(info); }

// Reads a whole decimal integer (sign and leading zeros allowed) from s at *pos.
bool readNumber(const std::string& s, size_t* pos, long* out) {
  size_t i = *pos;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  const size_t digits = i;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
  if (i == digits) return false;
  *out = std::strtol(s.substr(*pos, i - *pos).c_str(), nullptr, 10);
  *pos = i;
  return true;
}

}  // namespace

std::string levelsDir() { return platform::levelsDir(); }

bool openLevel(const std::string& id, Doc* doc, std::string* error, platform::LevelLock::Wait wait) {
  const std::string missing = id + tr(": no level.json or level.bin", ": нет level.json или level.bin");
  // The id becomes a folder name: only ids that may name one are looked up.
  const std::string jsonPath = platform::levelFile(id, "level.json");
  const std::string binPath = platform::levelFile(id, "level.bin");
  std::vector<uint8_t> jsonBytes, mapBytes;
  online::Json j;
  const platform::LevelLock lock(id, platform::LevelLock::Shared, wait);
  if (lock.busy()) {
    *error = platform::levelBusyProblem(id, !s_ru);
    return false;
  }
  const platform::LevelRead jsonRead = platform::readLevelFile(jsonPath, &jsonBytes);
  const platform::LevelRead mapRead =
      jsonRead == platform::LevelRead::Read ? platform::readLevelFile(binPath, &mapBytes) : jsonRead;
  if (jsonPath.empty() || jsonRead == platform::LevelRead::Missing ||
      mapRead == platform::LevelRead::Missing) {
    *error = missing;
    return false;
  }
  if (mapRead != platform::LevelRead::Read) {
    *error = platform::levelReadProblem(id, jsonRead != platform::LevelRead::Read ? jsonPath : binPath,
                                        mapRead, !s_ru);
    return false;
  }
  if (!online::parseJson(textOf(jsonBytes), &j)) {
    *error = platform::levelReadProblem(id, jsonPath, platform::LevelRead::NotObject, !s_ru);
    return false;
  }
  Doc fresh;
  std::string readError;
  if (!readMap(mapBytes, &fresh.map, &readError)) {
    // Named as the game's --level names it.
    *error = tr("level ", "уровень ") + id + ": " + readError;
    return false;
  }
  // Any JSON reads; a value that is not an object leaves every key at its default.
  const platform::LevelInfo info = platform::readLevelInfo(j);
  fresh.id = id;
  fresh.name = info.name;
  fresh.author = info.author;
  fresh.palette = info.palette;
  fresh.version = info.version;
  fresh.origin = info.origin;
  fresh.description = info.description;
  fresh.bags = info.bags;
  if (fresh.bags) fresh.timeLimit = static_cast<int32_t>(platform::bagTimeLimit(info));
  fresh.supports = info.supports;
  fresh.server = serverText(info);
  fresh.seenOnline = onlineOf(info);
  fresh.open = true;
  *doc = std::move(fresh);
  return true;
}

bool openChapter(const std::string& name, Map* map, std::string* error) {
  std::vector<uint8_t> bytes;
  // A base name never leaves the copy's resource folder.
  if (!platform::validPaletteName(name) || files::bundle().empty() ||
      !platform::readRegularFile(files::bundle() + "/res/" + name + ".bin", platform::kMaxMapBytes, &bytes)) {
    *error = name + tr(": not in the game copy", ": нет в копии игры");
    return false;
  }
  return readMap(bytes, map, error);
}

std::string save(Doc* doc, bool* written, platform::LevelLock::Wait wait, bool* busy) {
  if (written != nullptr) *written = false;
  // The id becomes a folder name: one that could leave the levels folder is never written.
  const std::string folder = platform::levelFolder(doc->id);
  const std::string cannot =
      std::string(tr("cannot write ", "не записать ")) + (folder.empty() ? levelsDir() + "/" + doc->id : folder);
  if (folder.empty()) {
    doc->status = cannot;
    return cannot;
  }
  platform::LevelInfo info;
  info.hasName = true;
  info.name = doc->name;
  info.author = doc->author;
  info.palette = doc->palette;
  info.version = doc->version;
  info.origin = doc->origin;
  info.description = doc->description;
  info.bags = doc->bags;
  info.timeLimit = doc->timeLimit;
  info.supports = doc->supports;
  if (!doc->server.empty()) {
    online::Json wrapped;
    if (online::parseJson("{\"server\": " + doc->server + "}", &wrapped)) {
      takeServer(platform::readLevelInfo(wrapped), &info);
    }
  }

  // A map the format cannot hold, or a card that may not be written, leaves the files as they are.
  Map ready = doc->map;
  std::string refusal = platform::levelInfoProblem(info, !s_ru);
  if (refusal.empty() && !rebuildStrips(&ready)) refusal = stripTableProblem(doc->map);
  if (refusal.empty()) {
    growBounds(&ready);
    refusal = formatLimitProblem(ready);
  }
  if (!refusal.empty()) {
    doc->status = std::string(tr("not saved: ", "не сохранено: ")) + refusal;
    return doc->status;
  }
  const std::vector<uint8_t> bytes = writeMap(ready);
  // The origin and the online record are the catalogue's: what an upload or unpublish wrote while
  // the level was open is kept, and the document follows it.
  const std::string seen = doc->seenOnline;
  platform::LevelInfo kept = info;
  auto merge = [&](platform::LevelInfo const& card, platform::LevelInfo& mine) {
    if (!seen.empty() && onlineOf(card) != seen) {
      mine.origin = card.origin;
      takeServer(card, &mine);
    }
    kept = mine;
  };
  if (!platform::writeLevelFiles(doc->id, textOf(bytes), info, merge, wait)) {
    // A lock another program still holds: the level is busy, the document stays unsaved.
    if (platform::LevelLock(doc->id, platform::LevelLock::Exclusive, platform::LevelLock::Try).busy()) {
      if (busy != nullptr) *busy = true;
      doc->status =
          std::string(tr("not saved: ", "не сохранено: ")) + platform::levelBusyProblem(doc->id, !s_ru);
      return doc->status;
    }
    doc->status = cannot;
    return cannot;
  }
  doc->origin = kept.origin;
  doc->server = serverText(kept);
  doc->seenOnline = onlineOf(kept);
  // Only a written map takes the rebuilt order, so the selection's indices stay true otherwise.
  doc->map = std::move(ready);
  if (written != nullptr) *written = true;
  const std::string problem = platform::checkPlayerMap(bytes, doc->bags);
  if (problem.empty()) {
    doc->status = std::string(tr("saved: ", "сохранено: ")) + folder;
  } else {
    doc->status = std::string(tr("saved, but the game will not take it: ", "сохранено, но в игру не пойдёт: ")) + problem;
  }
  return problem;
}

bool isArena(const std::string& base) {
  return base.rfind("multiplayer_", 0) == 0 && base.find("chapter") == std::string::npos;
}

std::string chapterTitle(const std::string& name) {
  const std::string prefix = "chapter_";
  if (name.rfind(prefix, 0) != 0) return name;
  size_t pos = prefix.size();
  long a = 0, b = 0;
  if (!readNumber(name, &pos, &a)) return name;
  if (pos < name.size() && name[pos] == '_') {
    size_t second = pos + 1;
    if (readNumber(name, &second, &b)) return std::to_string(a) + "-" + std::to_string(b);
  }
  return std::to_string(a);
}

std::string baseTitle(const std::string& name) {
  if (isArena(name)) {
    static const char* const kArenas[] = {"Steps", "Joust", "Pinball", "Maze"};
    size_t pos = std::string("multiplayer_").size();
    long n = 0;
    if (readNumber(name, &pos, &n) && n >= 1 && n <= 4) return std::string(tr("Arena ", "Арена ")) + kArenas[n - 1];
    return name;
  }
  return std::string(tr("Chapter ", "Глава ")) + chapterTitle(name);
}

namespace {

std::mutex s_soundMu;
bool s_soundRead = false;
std::vector<int> s_soundEntries;

}  // namespace

void resetSoundFiles() {
  std::lock_guard<std::mutex> lock(s_soundMu);
  s_soundRead = false;
  s_soundEntries.clear();
}

std::string soundFile(int index) {
  if (index < 0 || index >= SkyrendMap::RES_LOOKUP_SIZE) return {};
  SkyrendMap::loadTables();
  const int event = SkyrendMap::RES_LOOKUP_ARRAY[index];
  int entry = -1;
  {
    std::lock_guard<std::mutex> lock(s_soundMu);
    if (!s_soundRead) {
      s_soundRead = true;
      std::vector<uint8_t> bytes;
      if (files::read(files::bundle() + "/res/soundevents.bin", bytes))
        s_soundEntries = soundEventEntries(bytes.data(), bytes.size(), &ResourceManager::SOUND_DATA_SETS[0],
                                           ResourceManager::SOUND_DATA_SETS.length);
    }
    if (event >= 0 && static_cast<size_t>(event) < s_soundEntries.size()) entry = s_soundEntries[static_cast<size_t>(event)];
  }
  if (entry < 0 || entry >= ResourceManager::RESOURCE_COUNT) return {};
  if (ResourceManager::loadTable() != ResourceManager::TableStatus::found) return {};
  const char* slot = ResourceManager::RESOURCE_FILENAMES_LIST[entry];
  return std::string(slot, strnlen(slot, ResourceManager::NAME_SIZE));
}

std::vector<int> soundChoices(bool music) {
  std::vector<int> out;
  std::vector<std::string> seen;
  for (int n = 0; n < SkyrendMap::RES_LOOKUP_SIZE; ++n) {
    const std::string file = soundFile(n);
    if (file.empty()) continue;
    if ((file.rfind("bgm_", 0) == 0) != music) continue;
    if (std::find(seen.begin(), seen.end(), file) != seen.end()) continue;
    seen.push_back(file);
    out.push_back(n);
  }
  std::stable_sort(out.begin(), out.end(), [](int a, int b) { return soundName(a) < soundName(b); });
  return out;
}

std::string soundNameOfFile(const std::string& file) {
  std::string rest = file;
  const size_t dot = rest.rfind('.');
  if (dot != std::string::npos) rest.erase(dot);
  size_t from = 0;
  if (rest.rfind("bgm_", 0) == 0) from = 4;
  if (rest.size() <= from) return {};
  std::string out;
  for (size_t i = from; i < rest.size(); ++i) {
    const char c = rest[i];
    if (i > from && std::isupper(static_cast<unsigned char>(c)) && std::islower(static_cast<unsigned char>(rest[i - 1])))
      out += ' ';
    out += c == '_' ? ' ' : c;
  }
  return out;
}

std::string soundName(int index) {
  const std::string file = soundFile(index);
  if (file.empty()) {
    std::string shown(1, '#');
    shown += std::to_string(index);
    return shown;
  }
  return soundNameOfFile(file);
}

}  // namespace port::editor

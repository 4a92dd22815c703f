// The online client's side of the level folder: reading and writing level.json in the layout of
// the level-folder code, and downloading a catalogue level into "net-<id>".
#include <sodium.h>
#include <sys/stat.h>

#include <cstdio>

#include "apple/files/Files.h"
#include "online/Http.h"
#include "online/Json.h"
#include "online/levels/OnlineLevels.h"
#include "platform/levels/LevelFile.h"
#include "platform/log/Print.h"

namespace port::online {

namespace levels {

bool readInfo(const std::string& id, Json* json) {
  return platform::readJson(platform::levelFile(id, "level.json"), json);
}

std::string infoJson(const std::string& name, const std::string& author, const std::string& palette, int64_t version,
                     const std::string& origin, const std::string& description, const NetLevel* server,
                     const std::string& mode, int64_t timeLimit, const std::string& supports) {
  platform::LevelInfo info;
  info.name = name;
  info.hasName = true;
  info.author = author;
  info.palette = palette;
  info.version = version;
  info.origin = origin;
  info.description = description;
  info.bags = mode == "bags";
  info.timeLimit = timeLimit;
  info.supports = supports;
  if (server != nullptr) {
    info.hasServer = true;
    info.serverId = server->id;
    info.serverVersion = server->version;
    info.serverBoard = server->board;
    info.serverAuthorId = server->authorId;
  }
  return platform::levelInfoText(info);
}

namespace {

// The text is made by infoJson, so it reads back to the same card.
bool cardOf(const std::string& text, platform::LevelInfo* info) {
  Json parsed;
  if (!online::parseJson(text, &parsed) || parsed.type() != Json::Object) return false;
  *info = platform::readLevelInfo(parsed);
  return true;
}

}  // namespace

bool writeInfo(const std::string& id, const std::string& text) {
  platform::LevelInfo info;
  return cardOf(text, &info) && platform::writeLevelInfo(id, info);
}

bool writeFiles(const std::string& id, const std::string& map, const std::string& text) {
  platform::LevelInfo info;
  return cardOf(text, &info) && platform::writeLevelFiles(id, map, info);
}

namespace {

// Sets the card's server fields (and the author the catalogue names) from server, or clears them.
void setServer(platform::LevelInfo* card, const NetLevel* server) {
  card->hasServer = server != nullptr;
  card->serverId = server != nullptr ? server->id : std::string();
  card->serverVersion = server != nullptr ? server->version : 0;
  card->serverBoard = server != nullptr ? server->board : std::string();
  card->serverAuthorId = server != nullptr ? server->authorId : std::string();
  if (server != nullptr) card->author = server->authorName;
}

}  // namespace

bool rewriteInfo(const std::string& id, const Json&, const std::string& origin, const NetLevel* server) {
  // Only what the catalogue owns is set, over the card as it is now: an editor's save made since
  // the caller read it keeps its name, mode and description.
  return platform::changeLevelInfo(id, [&](platform::LevelInfo& card) {
    if (!card.hasName) {
      card.name = id;
      card.hasName = true;
    }
    card.origin = origin;
    setServer(&card, server);
  });
}

}  // namespace levels

std::string uploadedId(const std::string& id) {
  Json info;
  if (!levels::readInfo(id, &info) || info["origin"].str("") != "uploaded") return {};
  return info["server"]["id"].str("");
}

bool downloadLevel(const NetLevel& level, std::string* localId, std::string* error,
                   const std::function<bool()>& cancelled) {
  auto fail = [&](const std::string& text) {
    if (error != nullptr) *error = text;
    return false;
  };
  const std::string local = "net-" + level.id;
  if (!levels::safeId(level.id) || !platform::validLevelId(local)) return fail("плохой ответ сервера");
  // The palette later names files; the level-folder code never writes one that cannot.
  if (!level.base.empty() && !platform::validPaletteName(level.base)) return fail("плохой ответ сервера");
  Json answer;
  RequestOptions options;
  options.cancelled = cancelled;
  if (!levels::ok(request("GET", levels::cataloguePath() + "/" + level.id + "/file", "", {}, 15000, options),
                  200, "скачивание", &answer, error))
    return false;
  std::string map;
  if (!base64Decode(answer["data"].str(""), &map)) return fail("плохой ответ сервера");
  if (!level.hash.empty() && levels::sha256Hex(map) != level.hash) {
    port::log::print("ostrel: уровни на сервере: скачивание: карта %s не сходится с хешем каталога\n",
                     level.id.c_str());
    return fail("карта с сервера не совпадает с каталогом");
  }
  if (localId != nullptr) *localId = local;
  const std::string folder = platform::levelFolder(local);
  // A link under the folder's name would take the map out of the player folder.
  if (!port::files::makeFolders(folder, 0755) || !platform::levelFolderId(local))
    return fail("не записать " + folder);
  const int64_t version =
      answer["version"].type() == Json::Number ? answer["version"].integer(0) : level.version;
  if (!levels::writeFiles(local, map,
                          levels::infoJson(level.name, level.authorName, level.base, version, "online",
                                           level.description, &level, level.mode, level.timeLimit, "")))
    return fail("не записать " + folder);
  return true;
}

}  // namespace port::online

// Publishing a local level (new or as a new version), taking the online version back, and
// unpublishing.
#include <cstdio>

#include "apple/files/Files.h"
#include "online/Http.h"
#include "online/Json.h"
#include "online/Online.h"
#include "online/levels/OnlineLevels.h"
#include "platform/levels/LevelFile.h"

namespace port::online {

using namespace levels;

namespace {

constexpr int64_t kTimeoutMs = 15000;

bool fail(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
  return false;
}

std::string nameOf(const Json& info, const std::string& id) {
  return info["name"].type() == Json::String ? info["name"].text() : id;
}

// The level's description and map; empty, or why one of them was not read.
std::string readLevel(const std::string& id, Json* info, std::string* map) {
  const std::string jsonPath = platform::levelFile(id, "level.json"),
                    binPath = platform::levelFile(id, "level.bin");
  const platform::LevelLock lock(id, platform::LevelLock::Shared);
  if (lock.busy()) return platform::levelBusyProblem(id);
  platform::LevelRead read = platform::readLevelJson(jsonPath, info);
  if (read != platform::LevelRead::Read) return platform::levelReadProblem(id, jsonPath, read);
  std::vector<uint8_t> bytes;
  read = platform::readLevelFile(binPath, &bytes);
  if (read != platform::LevelRead::Read) return platform::levelReadProblem(id, binPath, read);
  map->assign(bytes.begin(), bytes.end());
  return {};
}

std::string uploadBody(const Json& info, const std::string& id, const std::string& map) {
  const bool bags = info["mode"].str("") == "bags";
  const int64_t limit = bags ? info["timeLimit"].integer(180000) : 0;
  return "{\"name\":" + jsonString(nameOf(info, id)) + ",\"description\":" + jsonString(info["description"].str("")) +
         ",\"base\":" + jsonString(info["palette"].str("")) + ",\"mode\":\"" + (bags ? "bags" : "race") +
         "\",\"timeLimit\":" + std::to_string(limit) + ",\"data\":\"" + base64Encode(map.data(), map.size()) + "\"}";
}

}  // namespace

bool uploadable(const std::string& id) {
  Json info;
  if (!readInfo(id, &info)) return false;
  const std::string origin = info["origin"].str("");
  if (origin == "empty") return true;
  return origin == "uploaded" && !info["server"]["id"].str("").empty() && !otherAccount(info);
}

bool uploadLevel(const std::string& id, std::string* error) {
  Json info;
  std::string map;
  const std::string unread = readLevel(id, &info, &map);
  if (!unread.empty()) return fail(error, unread);
  if (!uploadable(id)) return fail(error, "выкладывать можно только уровни, собранные с нуля");
  if (token().empty()) return fail(error, "нужен вход в Quillmere");
  std::string onlineId = info["server"]["id"].str("");
  if (onlineId.empty()) {
    int changed = 0;
    std::string scratch;
    Json now;
    if (syncUploaded(&changed, &scratch) && readInfo(id, &now) && now["origin"].str("") == "uploaded") {
      info = std::move(now);
      onlineId = info["server"]["id"].str("");
      if (onlineState(id).code == 1) return true;
    }
  }
  if (!onlineId.empty() && !safeId(onlineId)) return fail(error, "плохой номер уровня");
  const std::string body = uploadBody(info, id, map);
  const bool fresh = onlineId.empty();
  Json answer;
  const Response r = fresh ? request("POST", cataloguePath(), body, auth(), kTimeoutMs)
                           : request("PUT", cataloguePath() + "/" + escapeUrl(onlineId), body, auth(), kTimeoutMs);
  if (!ok(r, fresh ? 201 : 200, "выкладка", &answer, error)) return false;
  NetLevel level = levelOf(answer);
  if (level.hash.empty()) level.hash = sha256Hex(map);
  remember(level);
  if (!rewriteInfo(id, info, "uploaded", &level)) return fail(error, "не записать level.json");
  return true;
}

bool takeLevel(const std::string& id, std::string* error) {
  Json info;
  if (!readInfo(id, &info)) return fail(error, "нет файлов уровня");
  const std::string onlineId = uploadedId(id);
  if (onlineId.empty()) return fail(error, "уровень не выложен");
  NetLevel level;
  bool missing = false;
  if (!getLevel(onlineId, &level, &missing, error)) return false;
  Json answer;
  if (!ok(request("GET", cataloguePath() + "/" + escapeUrl(onlineId) + "/file", "", {}, kTimeoutMs), 200,
          "скачивание", &answer, error))
    return false;
  std::string map;
  if (!base64Decode(answer["data"].str(""), &map)) return fail(error, "плохой ответ сервера");
  if (!level.hash.empty() && sha256Hex(map) != level.hash) return fail(error, "карта с сервера не совпадает с каталогом");
  if (answer["version"].type() == Json::Number)
    level.version = static_cast<int32_t>(answer["version"].integer(0));
  if (level.hash.empty()) level.hash = sha256Hex(map);
  const std::string folder = platform::levelFolder(id);
  const platform::LevelInfo old = platform::readLevelInfo(info);
  if (!platform::validPaletteName(level.base) && !level.base.empty()) return fail(error, "плохой ответ сервера");
  if (!platform::levelFolderId(id) ||
      !writeFiles(id, map, infoJson(level.name, level.authorName, level.base, old.version, "uploaded",
                                    level.description, &level, level.mode, level.timeLimit, old.supports)))
    return fail(error, "не записать " + folder);
  remember(level);
  return true;
}

bool deleteLevel(const std::string& onlineId, std::string* error) {
  if (token().empty()) return fail(error, "нужен вход в Quillmere");
  if (!safeId(onlineId)) return fail(error, "плохой номер уровня");
  const Response r = request("DELETE", cataloguePath() + "/" + escapeUrl(onlineId), "", auth(), kTimeoutMs);
  if (r.status != 404 && !ok(r, 200, "удаление", nullptr, error)) return false;
  forget(onlineId);
  for (const std::string& folder : port::files::list(platform::levelsDir())) {
    if (!platform::validLevelId(folder) || uploadedId(folder) != onlineId) continue;
    Json info;
    if (!readInfo(folder, &info)) continue;
    if (!rewriteInfo(folder, info, "empty", nullptr)) return fail(error, "не записать level.json");
  }
  return true;
}

}  // namespace port::online

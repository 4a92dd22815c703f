// The level folder: paths (from checked ids only), the level.json keys read leniently and written
// in one fixed layout, and whole-file writes through a temporary file.
#include "platform/levels/LevelFile.h"

#include <sys/stat.h>

#include <cstdio>

#include "apple/files/Files.h"
#include "online/Json.h"

namespace port::platform {

namespace {

bool lowerAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Collects "key": value lines and closes them into the layout of every level description.
class Lines {
 public:
  void string(char const* key, std::string const& value) { raw(key, online::jsonString(value)); }
  void number(char const* key, long long value) { raw(key, std::to_string(value)); }
  void raw(char const* key, std::string const& value) {
    if (!text_.empty()) text_ += ",\n";
    text_ += "  \"";
    text_ += key;
    text_ += "\": ";
    text_ += value;
  }
  std::string finish() const { return "{\n" + text_ + "\n}\n"; }

 private:
  std::string text_;
};

}  // namespace

std::string levelsDir() { return port::files::dataDir() + "/levels"; }

bool validLevelId(std::string const& id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id)
    if (!lowerAlnum(c) && !(c >= 'A' && c <= 'Z') && c != '-' && c != '_') return false;
  return true;
}

bool validPaletteName(std::string const& name) {
  if (name.empty() || name.size() > 40) return false;
  for (char c : name)
    if (!lowerAlnum(c) && c != '_') return false;
  return true;
}

std::string levelFolder(std::string const& id) { return validLevelId(id) ? levelsDir() + "/" + id : std::string(); }

std::string levelFile(std::string const& id, char const* name) {
  const std::string folder = levelFolder(id);
  return folder.empty() ? folder : folder + "/" + name;
}

bool levelFolderId(std::string const& id) {
  if (!validLevelId(id)) return false;
  struct stat st{};
  return ::lstat((levelsDir() + "/" + id).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool readJson(std::string const& path, online::Json* out) {
  std::vector<uint8_t> bytes;
  if (path.empty() || !port::files::read(path, bytes)) return false;
  return online::parseJson(std::string(bytes.begin(), bytes.end()), out) && out->type == online::Json::Object;
}

LevelInfo readLevelInfo(online::Json const& j) {
  LevelInfo info;
  online::Json const& name = j["name"];
  info.hasName = name.type == online::Json::String;
  info.name = name.str("");
  info.author = j["author"].str("");
  info.palette = j["palette"].str("");
  info.version = j["version"].integer(1);
  info.origin = j["origin"].str("chapter");
  info.description = j["description"].str("");
  info.bags = j["mode"].str("") == "bags";
  info.timeLimit = j["timeLimit"].integer(180000);
  info.supports = j["supports"].str("");
  online::Json const& server = j["server"];
  info.hasServer = server.type == online::Json::Object;
  if (info.hasServer) {
    info.serverId = server["id"].str("");
    info.serverVersion = server["version"].integer(0);
    info.serverBoard = server["board"].str("");
    info.serverAuthorId = server["authorId"].str("");
  }
  return info;
}

long long bagTimeLimit(LevelInfo const& info) {
  return info.timeLimit == 120000 || info.timeLimit == 300000 ? info.timeLimit : 180000;
}

bool supportsShown(LevelInfo const& info) {
  if (info.supports == "visible") return true;
  if (info.supports == "hidden") return false;
  return info.origin != "chapter";
}

std::string levelInfoText(LevelInfo const& info) {
  Lines lines;
  lines.string("name", info.name);
  lines.string("author", info.author);
  lines.string("palette", info.palette);
  lines.number("version", info.version);
  lines.string("origin", info.origin);
  lines.string("description", info.description);
  lines.string("mode", info.bags ? "bags" : "race");
  if (info.bags) lines.number("timeLimit", info.timeLimit);
  if (!info.supports.empty()) lines.string("supports", info.supports);
  if (info.hasServer) {
    std::string server = "{\"id\": " + online::jsonString(info.serverId) +
                         ", \"version\": " + std::to_string(info.serverVersion) +
                         ", \"board\": " + online::jsonString(info.serverBoard);
    if (!info.serverAuthorId.empty()) server += ", \"authorId\": " + online::jsonString(info.serverAuthorId);
    lines.raw("server", server + "}");
  }
  return lines.finish();
}

bool writeLevelInfo(std::string const& id, LevelInfo const& info) {
  // The palette later names files of the piece cache and the game copy's chapter map.
  if (!info.palette.empty() && !validPaletteName(info.palette)) {
    std::fprintf(stderr, "ostrel: уровень %s: негодная глава-основа, описание не записано\n", id.c_str());
    return false;
  }
  const std::string path = levelFile(id, "level.json");
  return !path.empty() && writeFile(path, levelInfoText(info));
}

bool writeFile(std::string const& path, std::string const& bytes) {
  if (port::files::writeAtomically(path, bytes.data(), bytes.size(), 0644)) return true;
  std::fprintf(stderr, "ostrel: не записать %s\n", path.c_str());
  return false;
}

}  // namespace port::platform

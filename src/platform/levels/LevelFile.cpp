// The level folder: paths (from checked ids only), the level.json keys read leniently and written
// in one fixed layout, and whole-file writes through a temporary file.
#include "platform/levels/LevelFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "apple/files/Files.h"
#include "online/Json.h"
#include "platform/levels/MapCheck.h"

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

bool readRegularFile(std::string const& path, size_t limit, std::vector<uint8_t>* out, bool* tooLarge) {
  if (tooLarge != nullptr) *tooLarge = false;
  out->clear();
  // The game copy answers from its own tree, which reads only regular files.
  const std::string& bundle = port::files::bundle();
  if (!bundle.empty() && port::files::normalize(path).rfind(bundle + "/", 0) == 0) {
    const port::files::Stat st = port::files::stat(path);
    const bool fits = st.size >= 0 && static_cast<unsigned long long>(st.size) <= limit;
    if (st.exists && !st.isDir && fits && port::files::read(path, *out) && out->size() <= limit) return true;
    if (tooLarge != nullptr) *tooLarge = !fits || out->size() > limit;
    out->clear();
    return false;
  }
  const auto read = port::files::readRegularDisk(path, static_cast<int64_t>(std::min<size_t>(limit, INT64_MAX)), *out);
  if (tooLarge != nullptr) *tooLarge = read == port::files::BoundedRead::TooLarge;
  return read == port::files::BoundedRead::Read;
}

namespace {

size_t levelFileLimit(std::string const& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  if (name == "level.bin") return kMaxMapBytes;
  if (name == "best" || name == "best_bags") return 64;
  return kMaxLevelInfoBytes;
}

}  // namespace

LevelRead checkLevelFile(std::string const& path) {
  if (path.empty()) return LevelRead::Missing;
  // stat, unlike open, never waits on a FIFO.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return errno == ENOENT || errno == ENOTDIR ? LevelRead::Missing : LevelRead::Unreadable;
  if (!S_ISREG(st.st_mode)) return LevelRead::NotRegular;
  if (static_cast<unsigned long long>(st.st_size) > levelFileLimit(path)) return LevelRead::TooLarge;
  return LevelRead::Read;
}

LevelRead readLevelFile(std::string const& path, std::vector<uint8_t>* out) {
  out->clear();
  const LevelRead checked = checkLevelFile(path);
  if (checked != LevelRead::Read) return checked;
  // The opened file is checked again: the name may have been replaced since.
  bool tooLarge = false;
  if (readRegularFile(path, levelFileLimit(path), out, &tooLarge)) return LevelRead::Read;
  return tooLarge ? LevelRead::TooLarge : LevelRead::Unreadable;
}

LevelRead readLevelJson(std::string const& path, online::Json* out) {
  std::vector<uint8_t> bytes;
  const LevelRead read = readLevelFile(path, &bytes);
  if (read != LevelRead::Read) return read;
  const bool object =
      online::parseJson(std::string(bytes.begin(), bytes.end()), out) && out->type() == online::Json::Object;
  return object ? LevelRead::Read : LevelRead::NotObject;
}

std::string levelReadProblem(std::string const& level, std::string const& path, LevelRead why, bool english) {
  // An id that may name no folder has no path.
  if (path.empty()) return level + (english ? ": no such level" : ": нет такого уровня");
  const std::string file = std::filesystem::path(path).filename().string();
  char const* reason = "";
  switch (why) {
    case LevelRead::Read:
      return {};
    case LevelRead::Missing:
      reason = english ? "is missing" : "нет такого файла";
      break;
    case LevelRead::NotRegular:
      reason = english ? "is not a regular file" : "не обычный файл";
      break;
    case LevelRead::TooLarge:
      reason = english ? "is larger than it may be" : "больше, чем может быть";
      break;
    case LevelRead::Unreadable:
      reason = english ? "cannot be read" : "не читается";
      break;
    case LevelRead::NotObject:
      reason = english ? "is not a JSON object" : "не объект JSON";
      break;
  }
  return (level.empty() ? "" : level + ": ") + file + (english ? " " : " — ") + reason;
}

bool readJson(std::string const& path, online::Json* out) {
  return readLevelJson(path, out) == LevelRead::Read;
}

LevelInfo readLevelInfo(online::Json const& j) {
  LevelInfo info;
  online::Json const& name = j["name"];
  info.hasName = name.type() == online::Json::String;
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
  info.hasServer = server.type() == online::Json::Object;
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

std::string levelInfoProblem(LevelInfo const& info, bool english) {
  if (!info.palette.empty() && !validPaletteName(info.palette))
    return english ? "bad base chapter" : "негодная глава-основа";
  return {};
}

namespace {

bool refusedInfo(std::string const& id, LevelInfo const& info) {
  const std::string problem = levelInfoProblem(info);
  if (problem.empty()) return false;
  std::fprintf(stderr, "ostrel: уровень %s: %s, описание не записано\n", id.c_str(), problem.c_str());
  return true;
}

// A level folder that is a link (or no folder) may lead out of the player folder: nothing is
// written through it.
bool refusedFolder(std::string const& id) {
  if (levelFolderId(id)) return false;
  std::fprintf(stderr, "ostrel: уровень %s: папка уровня — ссылка или не папка, не записан\n", id.c_str());
  return true;
}

// A new file in folder holding bytes, synced, under a name that ends in ".part" (which neither
// the level readers nor the cloud sync take); its path, or empty.
std::string writePart(std::string const& folder, char const* name, std::string const& bytes) {
  std::string path = folder + "/." + name + ".XXXXXX.part";
  const int fd = ::mkostemps(path.data(), 5, O_CLOEXEC);
  if (fd < 0) return {};
  bool ok = ::fchmod(fd, 0644) == 0;
  for (size_t done = 0; ok && done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<size_t>(n);
  }
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (!ok) {
    ::unlink(path.c_str());
    return {};
  }
  return path;
}

void syncFolder(std::string const& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

bool writeLevelInfo(std::string const& id, LevelInfo const& info) {
  if (refusedInfo(id, info) || refusedFolder(id)) return false;
  const std::string path = levelFile(id, "level.json");
  return !path.empty() && writeFile(path, levelInfoText(info));
}

bool writeLevelFiles(std::string const& id, std::string const& map, LevelInfo const& info) {
  const std::string folder = levelFolder(id);
  if (folder.empty() || refusedInfo(id, info)) return false;
  std::error_code ec;
  std::filesystem::create_directories(levelsDir(), ec);
  (void)::mkdir(folder.c_str(), 0755);
  if (refusedFolder(id)) return false;
  const std::string binPath = folder + "/level.bin", jsonPath = folder + "/level.json";
  const std::string bin = writePart(folder, "level.bin", map);
  if (bin.empty()) return false;
  const std::string json = writePart(folder, "level.json", levelInfoText(info));
  if (json.empty()) {
    ::unlink(bin.c_str());
    return false;
  }
  // The old map stays reachable under a name of its own until the card is in place.
  const std::string old = bin.substr(0, bin.size() - 5) + ".old.part";
  const bool hadOld = ::link(binPath.c_str(), old.c_str()) == 0;
  const bool hadBin = hadOld || ::access(binPath.c_str(), F_OK) == 0;
  bool ok = ::rename(bin.c_str(), binPath.c_str()) == 0;
  if (!ok) {
    ::unlink(bin.c_str());
  } else if (::rename(json.c_str(), jsonPath.c_str()) != 0) {
    ok = false;
    if (hadOld) ::rename(old.c_str(), binPath.c_str());
    else if (!hadBin) ::unlink(binPath.c_str());
  }
  if (!ok) ::unlink(json.c_str());
  if (hadOld) ::unlink(old.c_str());
  syncFolder(folder);
  if (!ok) std::fprintf(stderr, "ostrel: не записать %s\n", folder.c_str());
  return ok;
}

bool writeFile(std::string const& path, std::string const& bytes) {
  if (port::files::writeAtomically(path, bytes.data(), bytes.size(), 0644)) return true;
  std::fprintf(stderr, "ostrel: не записать %s\n", path.c_str());
  return false;
}

}  // namespace port::platform

// The level exchange file: export of an own level, import into a new folder with a free id, and
// the name and id rules of imported levels.
#include <sys/stat.h>

#include <cstdint>
#include <vector>

#include "apple/files/Files.h"
#include "online/Json.h"
#include "platform/levels/LevelFile.h"
#include "platform/levels/MapCheck.h"

namespace port::platform {

namespace {

constexpr long long kMaxFile = 1048576;
constexpr size_t kMaxMap = 262144;
constexpr size_t kMaxName = 64;
constexpr size_t kMaxSlug = 40;

bool continuation(unsigned char c) { return c >= 0x80 && c <= 0xBF; }

bool startsWith(std::string const& s, char const* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

std::string levelName(std::string const& text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  size_t begin = 0, end = text.size();
  while (begin < end && blank(text[begin])) ++begin;
  while (end > begin && blank(text[end - 1])) --end;
  std::string name = text.substr(begin, end - begin);
  if (name.size() <= kMaxName) return name;
  // Byte n is the first that would go; step back over a character that straddles the mark.
  auto at = [&](size_t i) { return static_cast<unsigned char>(name[i]); };
  size_t n = kMaxName;
  while (n > 0 && continuation(at(n))) {
    if (!continuation(at(n - 1))) {
      n -= 1;
    } else if (n >= 2 && !continuation(at(n - 2))) {
      n -= 2;
    } else if (n >= 3 && !continuation(at(n - 3))) {
      n -= 3;
    } else {
      n = n >= 4 ? n - 4 : 0;
    }
  }
  return name.substr(0, n);
}

std::string freeId(std::string const& wanted) {
  std::string slug;
  for (char c : wanted) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      slug += c;
    } else if (c >= 'A' && c <= 'Z') {
      slug += static_cast<char>(c - 'A' + 'a');
    } else if (!slug.empty() && slug.back() != '-') {
      slug += '-';
    }
  }
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  // A later download or peer level would take this folder over.
  if (startsWith(slug, "net-") || startsWith(slug, "peer-")) slug = "imported-" + slug;
  if (slug.size() > kMaxSlug) slug.resize(kMaxSlug);
  if (slug.empty()) slug = "imported";
  const std::string dir = levelsDir() + "/";
  std::string candidate = slug;
  for (long n = 2; port::files::stat(dir + candidate).exists; ++n) candidate = slug + "-" + std::to_string(n);
  return candidate;
}

bool levelExportable(std::string const& id) {
  online::Json description;
  if (!readJson(levelFile(id, "level.json"), &description)) return false;
  online::Json const& origin = description["origin"];
  return origin.type() == online::Json::String && (origin.text() == "empty" || origin.text() == "uploaded");
}

bool exportLevelFile(std::string const& id, std::string const& path, std::string* error,
                     LevelLock::Wait wait) {
  online::Json description;
  std::vector<uint8_t> map;
  const std::string jsonPath = levelFile(id, "level.json"), binPath = levelFile(id, "level.bin");
  const LevelLock lock(id, LevelLock::Shared, wait);
  if (lock.busy()) {
    *error = levelBusyProblem(id);
    return false;
  }
  LevelRead read = readLevelJson(jsonPath, &description);
  const std::string& failed = read != LevelRead::Read ? jsonPath : binPath;
  if (read == LevelRead::Read) read = readLevelFile(binPath, &map);
  if (read != LevelRead::Read) {
    *error = levelReadProblem(id, failed, read);
    return false;
  }
  if (!levelExportable(id)) {
    *error = "экспортировать можно только свои уровни, собранные с нуля";
    return false;
  }
  const bool bags = description["mode"].str("") == "bags";
  std::string text = "{\n";
  auto line = [&](char const* key, std::string const& value, bool last = false) {
    text += "  \"";
    text += key;
    text += "\": ";
    text += value;
    text += last ? "\n" : ",\n";
  };
  line("corvanta", online::jsonString("level"));
  line("format", "1");
  line("id", online::jsonString(id));
  line("name", online::jsonString(description["name"].str(id)));
  line("author", online::jsonString(description["author"].str("")));
  line("palette", online::jsonString(description["palette"].str("")));
  line("description", online::jsonString(description["description"].str("")));
  line("mode", online::jsonString(bags ? "bags" : "race"));
  line("timeLimit", std::to_string(bags ? description["timeLimit"].integer(180000) : 0));
  const std::string supports = description["supports"].str("");
  if (!supports.empty()) line("supports", online::jsonString(supports));
  std::string encoded = "\"";
  encoded += online::base64Encode(map.data(), map.size());
  encoded += '"';
  line("map", encoded, true);
  text += "}\n";
  if (!writeFile(path, text)) {
    *error = "не записать " + path;
    return false;
  }
  return true;
}

bool importLevelFile(std::string const& path, std::string* id, std::string* name, std::string* error,
                     LevelLock::Wait wait) {
  const port::files::Stat st = port::files::stat(path);
  if (!st.exists) {
    *error = "нет файла " + path;
    return false;
  }
  std::vector<uint8_t> bytes;
  bool tooLarge = st.size > kMaxFile;
  // Only a regular file is read, and never past the limit (a FIFO or a device would not end).
  const bool read = !tooLarge && readRegularFile(path, static_cast<size_t>(kMaxFile), &bytes, &tooLarge);
  if (tooLarge) {
    *error = "файл слишком большой для уровня";
    return false;
  }
  online::Json file;
  if (!read || !online::parseJson(std::string(bytes.begin(), bytes.end()), &file) ||
      file.type() != online::Json::Object || file["corvanta"].type() != online::Json::String ||
      file["corvanta"].text() != "level") {
    *error = "это не файл уровня";
    return false;
  }
  // A number beyond the integers counts as what it is, not as the sentinel integer() gives it.
  online::Json const& format = file["format"];
  const bool formatFits = format.type() != online::Json::Number || format.integer(0) != INT64_MIN;
  if (!formatFits && !(format.number() > 0)) {
    *error = "это не файл уровня";
    return false;
  }
  if (!formatFits || format.integer(0) >= 2) {
    *error = "файл из более новой версии порта — обновите порт";
    return false;
  }
  const std::string palette = file["palette"].str("");
  if (!validPaletteName(palette)) {
    *error = "в файле нет главы-основы";
    return false;
  }
  std::string decoded;
  if (!online::base64Decode(file["map"].str(""), &decoded) || decoded.empty()) {
    *error = "в файле нет карты";
    return false;
  }
  if (decoded.size() > kMaxMap) {
    *error = "карта больше 256 КиБ";
    return false;
  }
  const std::vector<uint8_t> map(decoded.begin(), decoded.end());
  LevelInfo info;
  info.bags = file["mode"].str("") == "bags";
  if (info.bags) {
    const long long limit = file["timeLimit"].integer(0);
    info.timeLimit = limit == 300000 || limit == 120000 ? limit : 180000;
  }
  const std::string problem = checkPlayerMap(map, info.bags);
  if (!problem.empty()) {
    *error = "карта не годится: " + problem;
    return false;
  }

  info.name = levelName(file["name"].str(""));
  *name = info.name;
  online::Json const& wanted = file["id"];
  *id = freeId(wanted.type() == online::Json::String ? wanted.text() : info.name);
  if (info.name.empty()) *name = info.name = *id;
  info.hasName = true;
  info.author = levelName(file["author"].str(""));
  info.palette = palette;
  info.version = 1;
  info.origin = "empty";
  info.description = file["description"].str("");
  const std::string supports = file["supports"].str("");
  if (supports == "visible" || supports == "hidden") info.supports = supports;

  const std::string folder = levelFolder(*id);
  if (folder.empty() || !port::files::makeNewFolder(folder, 0755)) {
    *error = "не записать " + (folder.empty() ? levelsDir() + "/" + *id : folder);
    return false;
  }
  if (!writeLevelFiles(*id, decoded, info, {}, wait)) {
    // The folder is new: another program holding it already took it as its own.
    *error = LevelLock(*id, LevelLock::Exclusive, LevelLock::Try).busy() ? levelBusyProblem(*id)
                                                                         : "не записать " + folder;
    return false;
  }
  return true;
}

}  // namespace port::platform

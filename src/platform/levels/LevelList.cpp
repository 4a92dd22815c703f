#include "platform/levels/LevelList.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>

#include "apple/files/Files.h"
#include "game/AppEngine.h"
#include "game/GameStrings.h"
#include "game/TextManager.h"
#include "orvo/Account.h"
#include "online/Cloud.h"
#include "online/Json.h"
#include "online/levels/OnlineLevels.h"
#include "platform/levels/LevelFile.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/lang/String.h"
#include "platform/log/Print.h"

namespace port::platform {
namespace {

bool continuation(unsigned char c) { return c >= 0x80 && c <= 0xBF; }

// Drops the last whole UTF-8 sequence.
void dropLast(std::string* s) {
  while (!s->empty() && continuation(static_cast<unsigned char>(s->back()))) s->pop_back();
  if (!s->empty()) s->pop_back();
}

const char kEllipsis[] = "\xE2\x80\xA6";

std::atomic<unsigned> s_trashCount{0};

}  // namespace

std::vector<Mine> readMine(LevelFilter filter) {
  std::vector<Mine> out;
  std::error_code ec;
  const std::string dir = levelsDir();
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    port::online::Json json;
    const std::string path = dir + "/" + entry + "/level.json";
    // Listing a level settles a save of it that was cut short, but never waits on a level another
    // program holds: its card, always whole, is read as it is.
    const LevelLock settled(entry, LevelLock::Shared, LevelLock::Try);
    const LevelRead read = readLevelJson(path, &json);
    if (read == LevelRead::Missing) continue;
    if (read != LevelRead::Read) {
      port::log::print("ostrel: %s\n", levelReadProblem(entry, path, read).c_str());
      continue;
    }
    Mine m;
    m.bags = json["mode"].str() == "bags";
    if ((filter == LevelFilter::Race && m.bags) || (filter == LevelFilter::Bags && !m.bags)) continue;
    m.id = entry;
    m.name = json["name"].type() == port::online::Json::String ? json["name"].text() : entry;
    m.author = json["author"].str();
    m.board = json["server"]["board"].str();
    m.serverId = port::online::uploadedId(entry);
    out.push_back(std::move(m));
  }
  std::sort(out.begin(), out.end(), [](const Mine& a, const Mine& b) { return a.id < b.id; });
  return out;
}

bool deleteLevelFolder(const std::string& id) {
  const std::string folder = levelsDir() + "/" + id;
  const std::string trashDir = port::files::dataDir() + "/cache/deleted-levels";
  std::string trash, name;
  bool moved = false;
  // The move and the emptying act in the folders as opened without links: a bin that cannot be
  // made here (a link planted at it) takes nothing, a linked levels folder gives nothing, and a
  // link swapped in at either name afterwards redirects neither.
  const int bin = levelFolderId(id) ? port::files::openFolders(trashDir, 0755) : -1;
  const int from = bin >= 0 ? port::files::openFolderHolding(folder, &name) : -1;
  if (from >= 0) {
    trash = id + "-" + std::to_string(static_cast<long long>(::time(nullptr))) + "-" + std::to_string(::getpid()) +
            "-" + std::to_string(++s_trashCount);
    moved = ::renameat(from, name.c_str(), bin, trash.c_str()) == 0;
    ::close(from);
  }
  if (!moved) {
    if (bin >= 0) ::close(bin);
    port::log::print("ostrel: не удалить %s\n", folder.c_str());
    return false;
  }
  if (!port::files::removeFolderAt(bin, trash)) port::log::print("ostrel: не удалить %s/%s\n", trashDir.c_str(), trash.c_str());
  ::close(bin);
  port::log::print("ostrel: уровень %s удалён\n", id.c_str());
  port::online::cloud::syncLevels();
  return true;
}

std::string ratingsPath() { return port::files::dataDir() + "/cache/level-ratings.json"; }

std::string ratingKey(const std::string& id) { return port::online::userName() + "/" + id; }

std::map<std::string, int> readRatings() {
  std::map<std::string, int> ratings;
  port::online::Json json;
  if (!readJson(ratingsPath(), &json)) return ratings;
  for (const auto& [key, value] : json.members())
    ratings[key] = value.type() == port::online::Json::Number ? static_cast<int>(value.integer(0)) : 0;
  return ratings;
}

bool writeRatings(const std::map<std::string, int>& ratings) {
  std::string text = "{";
  bool first = true;
  for (const auto& [key, stars] : ratings) {
    if (!first) text += ",";
    first = false;
    text += port::online::jsonString(key) + ":" + std::to_string(stars);
  }
  text += "}\n";
  port::files::makeFolders(port::files::dataDir() + "/cache", 0755);
  return writeFile(ratingsPath(), text);
}

int widthOf(const std::string& text, int font) {
  AppEngine* engine = AppEngine::getCanvas();
  if (engine == nullptr) return 0;
  midp::ReferenceCountedPointer<midp::String> s(newGameString(text));
  return engine->getTextManager()->getStringWidth(s, font);
}

std::string fit(const std::string& text, int font, int maxWidth, const TextMeasure& measure) {
  if (measure(text, font) <= maxWidth) return text;
  std::string copy = text;
  while (!copy.empty()) {
    dropLast(&copy);
    const std::string candidate = copy + kEllipsis;
    if (measure(candidate, font) <= maxWidth) return candidate;
  }
  return kEllipsis;
}

std::vector<std::string> wrap(const std::string& text, int width, int font, const TextMeasure& measure) {
  std::vector<std::string> lines;
  std::string line;
  size_t i = 0;
  while (i < text.size()) {
    size_t j = i + 1;
    while (j < text.size() && continuation(static_cast<unsigned char>(text[j]))) ++j;
    const std::string ch = text.substr(i, j - i);
    i = j;
    const std::string candidate = line + ch;
    if (line.empty() || measure(candidate, font) <= width) {
      line = candidate;
      continue;
    }
    const size_t space = line.rfind(' ');
    if (space == std::string::npos || ch == " ") {
      lines.push_back(line);
      line = ch == " " ? std::string() : ch;
    } else {
      lines.push_back(line.substr(0, space));
      line = line.substr(space + 1) + ch;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

std::string replaced(const std::string& text, const std::string& from, const std::string& to) {
  const size_t at = from.empty() ? std::string::npos : text.find(from);
  if (at == std::string::npos) return text;
  return text.substr(0, at) + to + text.substr(at + from.size());
}

}  // namespace port::platform

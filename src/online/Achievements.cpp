// The achievement catalogue beside the program and the game's achievement save in the player
// folder.
#include "online/Achievements.h"

#include <SDL.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "apple/files/Files.h"
#include "online/AchievementFiles.h"
#include "platform/log/Print.h"

namespace port::achievements {

// The queue, the sent record and the game's save lie in the player folder: a FIFO, a device or a
// huge file put there is refused, never waited on nor read whole. Each holds at most some thousand
// short entries.
constexpr int64_t kMaxRecordBytes = 16 << 20;
bool readWholeFile(const std::string& path, std::string* out) {
  const port::files::BoundedRead read = port::files::readRegularDisk(path, kMaxRecordBytes, *out);
  if (read == port::files::BoundedRead::NotRegular || read == port::files::BoundedRead::TooLarge)
    port::log::print("ostrel: достижения: %s не прочитан (не файл или больше %lld МБ)\n", path.c_str(),
                     static_cast<long long>(kMaxRecordBytes >> 20));
  return read == port::files::BoundedRead::Read;
}

namespace {

std::string readWhole(const std::string& path) {
  std::string text;
  return readWholeFile(path, &text) ? text : std::string();
}

// Data from a folder someone else may change is not taken: the walk up from the program's folder
// can reach shared ones such as /tmp.
bool trusted(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  if (st.st_uid != ::geteuid() && st.st_uid != 0) return false;
  return (st.st_mode & S_IWOTH) == 0;
}

std::string catalogFileName() { return std::string(kGameId) + ".json"; }

}  // namespace

std::string findCatalogFolder(const std::string& start) {
  std::string folder = start;
  while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  for (int tries = 0; tries < 6; ++tries) {
    const std::string config = folder + "/config";
    const std::string candidate = config + "/achievements";
    const std::string file = candidate + "/" + catalogFileName();
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
      if (trusted(config) && trusted(candidate) && trusted(file)) return candidate;
      port::log::print("ostrel: ачивки: %s пропущена — чужая или открыта всем на запись\n",
                       candidate.c_str());
    }
    if (folder.empty()) break;
    const size_t cut = folder.find_last_of("/\\");
    if (cut == std::string::npos) break;
    folder.resize(cut);
  }
  return {};
}

std::vector<Entry> loadCatalog(const std::string& start) {
  std::vector<Entry> entries;
  const std::string folder = findCatalogFolder(start);
  const std::string text = folder.empty() ? std::string() : readWhole(folder + "/" + catalogFileName());
  const std::string icons = folder + "/" + kGameId;
  const bool iconsTrusted = !folder.empty() && trusted(icons);
  auto readIcon = [&](const std::string& name) {
    if (!iconsTrusted) return std::string();
    const std::string path = icons + "/" + name;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::string();
    return readWhole(path);
  };
  if (text.empty() || !parseCatalog(text, readIcon, &entries)) {
    entries.clear();
    port::log::print("ostrel: ачивки: каталога config/achievements/%s.json нет — без своих уведомлений\n",
                     kGameId);
  }
  return entries;
}

const std::vector<Entry>& catalog() {
  static const std::vector<Entry> entries = [] {
    std::string start = "./";
    if (char* base = SDL_GetBasePath()) {
      start = base;
      SDL_free(base);
    }
    return loadCatalog(start);
  }();
  return entries;
}

const Entry* byIndex(int32_t index) {
  for (const Entry& e : catalog())
    if (e.index == index) return &e;
  return nullptr;
}

const Entry* byKey(const std::string& key) {
  for (const Entry& e : catalog())
    if (e.key == key) return &e;
  return nullptr;
}

Local readLocal() {
  const std::string path = port::files::dataDir() + "/Documents/achievements_data";
  std::string bytes;
  if (!readWholeFile(path, &bytes)) return {};
  return parseLocal(bytes);
}

}  // namespace port::achievements

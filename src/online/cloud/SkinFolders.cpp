// The skin folders as the cloud sees them: which folders are skins and which of their files
// travel, the local-only mark, names for new skin folders, the account's room for 10 skins as the
// skins screen applies it, and where each skin stands against the last synced state.
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <random>

#include "apple/files/Files.h"
#include "online/Online.h"
#include "online/cloud/CloudSync.h"

namespace port::online::cloud {

namespace {

constexpr char kMarkName[] = ".local";
constexpr char kMarkText[] =
    "Только здесь: в облако Quillmere не отправляется / Local only: not synced to the Quillmere cloud\n";

std::mutex s_idMu;
std::mt19937 s_idGenerator;
bool s_idSeeded = false;

// The placement view's copy of the skins record, with what it was loaded for.
struct CachedManifest {
  std::mutex mu;
  Manifest manifest;
  std::string key;
  int32_t saved = -1;
};
CachedManifest s_skinsManifest;

}  // namespace

std::atomic<int32_t> s_skinsSaved{0};
std::set<std::string> s_hereFolders;

std::string skinsDir() { return playerDir() + "/skins"; }

bool isFolder(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isSkinId(const std::string& id) {
  return id.compare(0, 5, "skin-") == 0 && id.find('/') == std::string::npos;
}

std::vector<std::string> skinFolders(const std::string& dir) {
  std::vector<std::string> out;
  for (const std::string& name : port::files::list(dir))
    if (isSkinId(name) && isFolder(dir + "/" + name)) out.push_back(name);
  return out;
}

bool marked(const std::string& dir, const std::string& id) {
  return isSkinId(id) && ::access((dir + "/" + id + "/" + kMarkName).c_str(), F_OK) == 0;
}

void mark(const std::string& dir, const std::string& id, bool on) {
  // Only a folder directly in the skins folder is ever marked: an id is one plain name.
  if (!isSkinId(id) || !isFolder(dir + "/" + id)) return;
  const std::string path = dir + "/" + id + "/" + kMarkName;
  if (on) writeFile(path, kMarkText);
  else
    port::files::removeFile(path);
}

bool keepSkin(const std::string& path) {
  if (path.compare(0, 5, "skin-") != 0) return false;
  const size_t slash = path.find('/');
  if (slash == std::string::npos || path.find('/', slash + 1) != std::string::npos) return false;
  if (path.size() >= 5 && path.compare(path.size() - 5, 5, ".part") == 0) return false;
  return path.compare(slash + 1, std::string::npos, kMarkName) != 0;
}

bool keepSyncedSkin(const std::string& path) {
  return keepSkin(path) && s_hereFolders.count(path.substr(0, path.find('/'))) == 0;
}

std::string makeSkinId(const std::string& dir, const std::set<std::string>& taken) {
  std::lock_guard<std::mutex> lock(s_idMu);
  if (!s_idSeeded) {
    std::random_device device;
    s_idGenerator.seed(device() ^ static_cast<uint32_t>(::time(nullptr)) ^ static_cast<uint32_t>(std::clock()));
    s_idSeeded = true;
  }
  const time_t now = ::time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &local);
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (;;) {
    std::string id = std::string("skin-") + stamp + "-";
    for (int i = 0; i < 3; ++i) id += kChars[s_idGenerator() % 36];
    if (taken.count(id) == 0 && ::access((dir + "/" + id).c_str(), F_OK) != 0) return id;
  }
}

std::string newSkinId() { return makeSkinId(skinsDir(), {}); }

int32_t skinsForCloud() {
  const std::string dir = skinsDir();
  int32_t n = 0;
  for (const std::string& id : skinFolders(dir))
    if (!marked(dir, id)) ++n;
  return n;
}

bool placeNewSkin(const std::string& id) {
  const std::string dir = skinsDir();
  if (!isSkinId(id) || !isFolder(dir + "/" + id)) return false;
  if (!skinsActive() || skinsForCloud() < kSkinLimit + 1) return false;
  mark(dir, id, true);
  return true;
}

bool sendSkin(const std::string& id, bool russian) {
  const std::string dir = skinsDir();
  if (!isSkinId(id) || !isFolder(dir + "/" + id)) return false;
  if (skinsForCloud() > kSkinLimit - 1) return false;
  mark(dir, id, false);
  syncSkins(russian);
  return true;
}

void keepSkinHere(const std::string& id, bool russian) {
  const std::string dir = skinsDir();
  if (!isSkinId(id) || !isFolder(dir + "/" + id)) return;
  mark(dir, id, true);
  syncSkins(russian);
}

int32_t skinPlace(const std::string& id) {
  if (!skinsActive()) return 0;
  const std::string dir = skinsDir();
  if (marked(dir, id)) return 1;
  if (!isSkinId(id)) return 2;
  FileMap mine;
  {
    std::lock_guard<std::mutex> lock(s_skinsManifest.mu);
    const std::string server = port::online::serverUrl(), user = port::online::userName();
    const std::string key = playerDir() + "\n" + server + "\n" + user;
    const int32_t saved = s_skinsSaved;
    if (key != s_skinsManifest.key || saved != s_skinsManifest.saved) {
      s_skinsManifest.manifest = loadManifest("skins", server, user);
      s_skinsManifest.key = key;
      s_skinsManifest.saved = saved;
    }
    for (const auto& [path, e] : s_skinsManifest.manifest.files)
      if (path.compare(0, id.size() + 1, id + "/") == 0) mine[path] = e;
  }
  if (mine.empty()) return 2;
  size_t counted = 0, matched = 0;
  for (const std::string& name : port::files::list(dir + "/" + id)) {
    const std::string rel = id + "/" + name;
    if (!keepSkin(rel)) continue;
    struct stat st{};
    if (::lstat((dir + "/" + rel).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    ++counted;
    auto it = mine.find(rel);
    if (it != mine.end() && it->second.size == static_cast<int64_t>(st.st_size) &&
        it->second.time == static_cast<int64_t>(st.st_mtim.tv_sec))
      ++matched;
  }
  return counted == matched && counted == mine.size() ? 4 : 3;
}

}  // namespace port::online::cloud

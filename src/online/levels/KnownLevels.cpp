// The known list of the player's uploads, the digests of local maps, each level's online state,
// and the reconciliation of the local level folders with the service.
#include <sys/stat.h>

#include <cstdio>
#include <mutex>

#include "apple/files/Files.h"
#include "online/Json.h"
#include "online/Online.h"
#include "online/levels/OnlineLevels.h"
#include "platform/levels/LevelFile.h"
#include "platform/log/Print.h"

namespace port::online {

namespace levels {

namespace {

std::mutex s_knownMu;
Known s_known;
std::map<std::string, std::pair<std::string, std::string>> s_sha;  // local id -> (stamp, digest)

// Far beyond the levels an account keeps online.
constexpr int64_t kMaxKnownBytes = 16 << 20;

// Caller holds s_knownMu.
void known() {
  if (s_known.loaded) return;
  s_known.loaded = true;
  // A pipe or an endless device under the name would hold the launcher's list for good.
  std::string text;
  if (port::files::readRegularDisk(knownPath(), kMaxKnownBytes, text) != port::files::BoundedRead::Read)
    return;
  readKnownText(text, serverUrl(), &s_known);
}

// Caller holds s_knownMu. Through a temporary file, so a cut-short write keeps the old list.
void saveKnown() {
  port::files::makeFolders(port::files::dataDir() + "/cache", 0755);
  const std::string text = knownText(s_known);
  port::files::writeAtomically(knownPath(), text.data(), text.size(), 0644);
}

}  // namespace

std::string knownPath() { return port::files::dataDir() + "/cache/levels-online.json"; }

void remember(const NetLevel& level) {
  std::lock_guard<std::mutex> lock(s_knownMu);
  known();
  s_known.server = serverUrl();
  if (s_known.account.empty()) s_known.account = level.authorId;
  s_known.levels[level.id] = level;
  s_known.missing.erase(level.id);
  saveKnown();
}

void forget(const std::string& onlineId) {
  std::lock_guard<std::mutex> lock(s_knownMu);
  known();
  s_known.levels.erase(onlineId);
  saveKnown();
}

void resetKnown() {
  std::lock_guard<std::mutex> lock(s_knownMu);
  s_known = Known();
  s_sha.clear();
}

std::string localSha(const std::string& id, int64_t* mtime) {
  const std::string path = platform::levelFile(id, "level.bin");
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return {};
  if (mtime != nullptr) *mtime = st.st_mtim.tv_sec;
  const std::string stamp = std::to_string(st.st_mtim.tv_sec) + ":" + std::to_string(st.st_size);
  {
    std::lock_guard<std::mutex> lock(s_knownMu);
    auto it = s_sha.find(id);
    if (it != s_sha.end() && it->second.first == stamp) return it->second.second;
  }
  std::vector<uint8_t> bytes;
  if (platform::readLevelFile(path, &bytes) != platform::LevelRead::Read) return {};
  const std::string digest = sha256Hex(std::string(bytes.begin(), bytes.end()));
  std::lock_guard<std::mutex> lock(s_knownMu);
  s_sha[id] = {stamp, digest};
  return digest;
}

bool otherAccount(const Json& info) {
  const std::string author = info["server"]["authorId"].str("");
  if (author.empty()) return false;
  std::lock_guard<std::mutex> lock(s_knownMu);
  known();
  return !s_known.account.empty() && s_known.account != author;
}

std::string twinKey(const std::string& name, const std::string& palette, const std::string& mode) {
  size_t begin = 0, end = name.size();
  while (begin < end && (name[begin] == ' ' || name[begin] == '\t')) ++begin;
  while (end > begin && (name[end - 1] == ' ' || name[end - 1] == '\t')) --end;
  std::string key = name.substr(begin, end - begin);
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return key + "\n" + palette + "\n" + (mode == "bags" ? "bags" : "race");
}

}  // namespace levels

using namespace levels;

std::string knownAccount() {
  std::lock_guard<std::mutex> lock(s_knownMu);
  known();
  return s_known.server == serverUrl() ? s_known.account : std::string();
}

OnlineState onlineState(const std::string& id) {
  OnlineState out;
  Json info;
  if (!readInfo(id, &info) || info["origin"].str("") != "uploaded") return out;
  if (otherAccount(info)) {
    out.code = 4;
    return out;
  }
  const std::string onlineId = info["server"]["id"].str("");
  NetLevel record;
  {
    std::lock_guard<std::mutex> lock(s_knownMu);
    known();
    if (s_known.missing.count(onlineId) != 0) {
      out.code = 3;
      return out;
    }
    auto it = s_known.levels.find(onlineId);
    if (it == s_known.levels.end()) return out;
    record = it->second;
  }
  out.hidden = record.hidden;
  int64_t mtime = 0;
  const std::string digest = localSha(id, &mtime);
  if (!record.hash.empty() && !digest.empty()) {
    out.code = record.hash == digest ? 1 : 2;
    out.newer = record.updatedAt > mtime;
  }
  return out;
}

namespace {

// The local record of an uploaded level's server block.
NetLevel serverOf(const Json& info) {
  NetLevel s;
  const Json& server = info["server"];
  s.id = server["id"].str("");
  s.version = static_cast<int32_t>(server["version"].integer(0));
  s.board = server["board"].str("");
  s.authorId = server["authorId"].str("");
  s.authorName = info["author"].str("");
  return s;
}

void unpublished(const std::string& folder, const Json& info, int* changed) {
  if (rewriteInfo(folder, info, "empty", nullptr)) ++*changed;
  port::log::print("ostrel: уровни на сервере: %s там больше нет — снова не выложен\n", folder.c_str());
}

}  // namespace

bool syncUploaded(int* changedOut, std::string* error) {
  int scratch = 0;
  int* changed = changedOut != nullptr ? changedOut : &scratch;
  *changed = 0;
  std::vector<std::string> folders;
  for (const std::string& name : port::files::list(platform::levelsDir())) {
    const std::string file = platform::levelFile(name, "level.json");
    if (!file.empty() && port::files::stat(file).exists) folders.push_back(name);
  }

  if (token().empty()) {
    if (folders.empty()) return true;
    bool failed = false;
    for (const std::string& folder : folders) {
      const std::string id = uploadedId(folder);
      if (id.empty()) continue;
      NetLevel level;
      bool missing = false;
      std::string why;
      if (getLevel(id, &level, &missing, &why) || missing) {
        std::lock_guard<std::mutex> lock(s_knownMu);
        known();
        s_known.server = serverUrl();
        if (missing) {
          s_known.levels.erase(id);
          s_known.missing.insert(id);
        } else {
          s_known.levels[id] = level;
          s_known.missing.erase(id);
        }
      } else {
        if (error != nullptr) *error = why;
        failed = true;
      }
    }
    {
      std::lock_guard<std::mutex> lock(s_knownMu);
      known();
      saveKnown();
    }
    return !failed;
  }

  std::vector<NetLevel> mine;
  std::string account;
  if (!myLevels(&mine, &account, error)) return false;
  std::map<std::string, NetLevel> byId;
  for (const NetLevel& l : mine) byId[l.id] = l;
  std::set<std::string> matched;
  std::map<std::string, std::vector<std::string>> twins;

  for (const std::string& folder : folders) {
    Json info;
    if (!readInfo(folder, &info)) continue;
    const std::string origin = info["origin"].str("");
    if (origin == "uploaded") {
      NetLevel s = serverOf(info);
      auto it = byId.find(s.id);
      if (it != byId.end()) {
        const NetLevel& online = it->second;
        matched.insert(s.id);
        NetLevel t = s;
        t.authorId = online.authorId;
        if (!online.hash.empty() && localSha(folder, nullptr) == online.hash) {
          t.version = online.version;
          t.board = online.board;
        }
        if ((t.authorId != s.authorId || t.version != s.version) && rewriteInfo(folder, info, "uploaded", &t))
          ++*changed;
      } else if (!s.authorId.empty()) {
        if (s.authorId == account) unpublished(folder, info, changed);
      } else {
        NetLevel level;
        bool missing = false;
        std::string why;
        if (safeId(s.id) && getLevel(s.id, &level, &missing, &why)) {
          s.authorId = level.authorId;
          if (rewriteInfo(folder, info, "uploaded", &s)) ++*changed;
        } else if (missing) {
          unpublished(folder, info, changed);
        }
      }
    } else if (origin == "empty") {
      const Json& name = info["name"];
      twins[twinKey(name.type() == Json::String ? name.text() : folder, info["palette"].str(""),
                    info["mode"].str(""))]
          .push_back(folder);
    }
  }

  std::map<std::string, std::vector<NetLevel>> candidates;
  for (const NetLevel& l : mine)
    if (matched.count(l.id) == 0) candidates[twinKey(l.name, l.base, l.mode)].push_back(l);

  auto bind = [&](const std::string& local, const NetLevel& level) {
    Json info;
    if (!readInfo(local, &info) || !rewriteInfo(local, info, "uploaded", &level)) return;
    ++*changed;
    port::log::print("ostrel: уровни на сервере: %s — это %s («%s»), выложенный раньше\n", local.c_str(),
                     level.id.c_str(), level.name.c_str());
  };
  for (auto& [key, locals] : twins) {
    auto c = candidates.find(key);
    if (c == candidates.end() || c->second.empty()) continue;
    std::vector<NetLevel>& cands = c->second;
    std::vector<std::string> left;
    for (const std::string& local : locals) {
      const std::string digest = localSha(local, nullptr);
      auto hit = cands.end();
      if (!digest.empty())
        for (auto it = cands.begin(); it != cands.end(); ++it)
          if (it->hash == digest) {
            hit = it;
            break;
          }
      if (hit == cands.end()) {
        left.push_back(local);
        continue;
      }
      bind(local, *hit);
      cands.erase(hit);
    }
    if (left.size() == 1 && cands.size() == 1) bind(left.front(), cands.front());
  }

  std::lock_guard<std::mutex> lock(s_knownMu);
  known();
  s_known.server = serverUrl();
  s_known.account = account;
  s_known.levels = byId;
  s_known.missing.clear();
  saveKnown();
  return true;
}

}  // namespace port::online

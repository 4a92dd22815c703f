// The save step: the game's save folder travels as one whole. The winning side replaces the
// other, deletions included, after a backup of the losing side.
#include <sys/stat.h>
#include <time.h>

#include <algorithm>

#include "online/cloud/CloudSync.h"

namespace port::online::cloud {

namespace {

bool progressName(const std::string& name) {
  return name == "LevelProgress" || name == "achievements_data" || (name.size() >= 5 && name.rfind("Ghost", 0) == 0);
}

// Different counts, or a path of a missing from b or with another digest; two empty maps are equal.
bool differs(const FileMap& a, const FileMap& b) {
  if (a.size() != b.size()) return true;
  for (const auto& [path, e] : a) {
    auto it = b.find(path);
    if (it == b.end() || it->second.sha != e.sha) return true;
  }
  return false;
}

int64_t newest(const FileMap& files) {
  int64_t t = 0;
  for (const auto& [path, e] : files) t = std::max(t, e.time);
  return t;
}

// The backup folder's name for now; a folder of that name made earlier in the same second is
// kept and this one gets a number after it.
std::string backupFolder(const std::string& suffix) {
  const time_t now = ::time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string base = playerDir() + "/backups/save-" + stamp;
  std::string name = base + suffix;
  struct stat st{};
  for (int n = 2; ::stat(name.c_str(), &st) == 0; ++n) name = base + "-" + std::to_string(n) + suffix;
  return name;
}

}  // namespace

bool keepSave(const std::string& path) {
  if (path.find('/') != std::string::npos || path == "pendingChallenges") return false;
  return !(path.size() >= 5 && path.compare(path.size() - 5, 5, ".part") == 0);
}

bool syncSave(Choice choice, Outcome* outcome) {
  const std::string documents = playerDir() + "/Documents";
  Manifest manifest = loadManifest("save", s_account.server, s_account.user);
  FileMap local;
  scan(documents, "", 0, keepSave, manifest.files, &local);
  FileMap listed, account;
  int64_t revision = 0, sizeLimit = 0;
  std::string created;
  if (!listRemote("save", &listed, &revision, &created, &sizeLimit, &outcome->error)) return false;
  // Entries this computer would never keep take no part, or the two sides never agree.
  for (const auto& [path, e] : listed)
    if (keepSave(path) && validPath(path)) account[path] = e;
  storageReset("save", &manifest, account, revision, created, outcome);

  if (!differs(local, account)) {
    createdAfterWrites("save", revision, &created);
    saveManifest("save", revision, created, local);
    return true;
  }
  bool accountChanged = false;
  if (manifest.matches) {
    const bool localChanged = differs(local, manifest.files);
    accountChanged = differs(account, manifest.files);
    outcome->conflict = localChanged && accountChanged;
  } else {
    outcome->firstSync = true;
    bool progress = false;
    for (const auto& [path, e] : local) progress = progress || progressName(path);
    outcome->conflict = !account.empty() && !local.empty() && progress;
  }
  const int64_t newestHere = newest(local), newestAccount = newest(account);
  if (outcome->conflict && choice == Ask) {
    outcome->awaitingChoice = true;
    outcome->newestHere = newestHere;
    outcome->newestAccount = newestAccount;
    return true;
  }
  bool takeAccount = false;
  if (outcome->conflict)
    takeAccount = choice == TakeAccount || (choice == Newer && newestAccount > newestHere);
  else
    takeAccount = manifest.matches ? accountChanged : !account.empty();

  int32_t planned = 0;
  for (const auto& [path, e] : takeAccount ? account : local) {
    const FileMap& other = takeAccount ? local : account;
    auto it = other.find(path);
    if (it == other.end() || it->second.sha != e.sha) ++planned;
  }
  s_total += planned;

  bool ok = false;
  if (takeAccount) {
    if (outcome->conflict || !local.empty()) {
      outcome->backup = backupFolder("");
      // Without a whole copy of this computer's save, nothing of it is replaced.
      for (const auto& [path, e] : local) {
        std::string bytes;
        if (!readFile(documents + "/" + path, &bytes) || !writeFile(outcome->backup + "/" + path, bytes)) {
          outcome->error = "не записать " + outcome->backup + "/" + path;
          return false;
        }
      }
    }
    ok = download("save", documents, local, account, true, outcome);
  } else {
    outcome->keptHere = true;
    if (outcome->conflict && !account.empty()) {
      outcome->backup = backupFolder("-account");
      // The account's save is overwritten only once its copy is here whole.
      if (!download("save", outcome->backup, {}, account, false, outcome)) return false;
      outcome->downloaded = 0;
    }
    ok = upload("save", documents, local, account, true, sizeLimit, &revision, outcome);
  }
  if (!ok) return false;
  local.clear();
  scan(documents, "", 0, keepSave, {}, &local);
  createdAfterWrites("save", revision, &created);
  saveManifest("save", revision, created, local);
  return true;
}

}  // namespace port::online::cloud

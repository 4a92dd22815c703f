// The save step: the game's save folder travels as one whole. The winning side replaces the
// other, deletions included, after a backup of the losing side.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "apple/files/Files.h"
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

std::atomic<void (*)(const char*)> s_point{nullptr};
void transferPoint(const char* where) {
  if (auto point = s_point.load()) point(where);
}

bool present(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

// A folder itself, not a link to one.
bool folder(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The save folder itself: where Documents is a link to a folder elsewhere, that folder, so that
// the swap replaces the save and keeps the link.
std::string saveFolder() {
  const std::string documents = playerDir() + "/Documents";
  struct stat st{};
  if (::lstat(documents.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return documents;
  char* real = ::realpath(documents.c_str(), nullptr);
  if (real != nullptr) {
    const std::string out = real;
    std::free(real);
    return out;
  }
  // The folder it names is missing, as when a swap moved it aside and was cut short: that name.
  std::error_code ec;
  std::filesystem::path target = std::filesystem::read_symlink(documents, ec);
  if (ec) return documents;
  if (target.is_relative()) target = std::filesystem::path(playerDir()) / target;
  target = std::filesystem::weakly_canonical(target, ec);
  return ec || target.empty() ? documents : target.string();
}

// The account's save is put together here, beside Documents, and swapped in whole.
std::string stagingFolder(const std::string& documents) { return documents + ".incoming"; }
// Where Documents waits for a moment on a file system that cannot exchange two folders.
std::string previousFolder(const std::string& documents) { return documents + ".previous"; }

// After a kill: Documents holds one whole save again, and what the swap left behind goes; false
// when the save moved aside cannot be put back or the leftovers cannot go (then a later swap
// could take them for its own).
bool recoverSwap(const std::string& documents) {
  const std::string previous = previousFolder(documents), staging = stagingFolder(documents);
  // With both beside it the kill came between the two renames, and the save is the one moved
  // aside, though a sync's start or the game may have made a new Documents meanwhile.
  // Only a folder is a save moved aside: a link under that name is no swap's, and only goes.
  if (folder(previous) && (!present(documents) || present(staging))) {
    if (present(documents) && ::rmdir(documents.c_str()) != 0) {
      // What the game wrote there is kept, not mixed into the save.
      makeDirs(playerDir() + "/backups");
      if (::rename(documents.c_str(), backupFolder("").c_str()) != 0) return false;
    }
    if (::rename(previous.c_str(), documents.c_str()) != 0) return false;
  }
  std::error_code ec;
  std::filesystem::remove_all(staging, ec);
  std::filesystem::remove_all(previous, ec);
  return !present(staging) && !present(previous);
}

// False for a Documents that is there but cannot be read, or that links to a folder which is
// gone (a drive not mounted): read as an empty save, it would delete the account's.
bool readableSave(const std::string& documents) {
  struct stat st{};
  if (::lstat((playerDir() + "/Documents").c_str(), &st) != 0) return true;  // none yet: made on the way
  DIR* dir = ::opendir(documents.c_str());
  if (dir == nullptr) return false;
  ::closedir(dir);
  return true;
}

// A file or folder of Documents into the staging folder unchanged: hard links where the file
// system allows, copies where not.
bool carry(const std::string& from, const std::string& to) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks | fs::copy_options::create_hard_links,
           ec);
  if (!ec) return true;
  fs::remove_all(to, ec);
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  return !ec;
}

void syncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// The staging folder becomes Documents in one step; the old save is then in the staging folder.
bool swapIn(const std::string& documents, const std::string& staging) {
  if (!present(documents)) return ::rename(staging.c_str(), documents.c_str()) == 0;
  if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, documents.c_str(), RENAME_EXCHANGE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // Without an exchange: two renames; a kill between them is undone by recoverSwap.
  const std::string previous = previousFolder(documents);
  if (::rename(documents.c_str(), previous.c_str()) != 0) return false;
  transferPoint("swap-halfway");
  if (::rename(staging.c_str(), documents.c_str()) != 0) {
    ::rename(previous.c_str(), documents.c_str());
    return false;
  }
  // The old save goes with the staging folder; left behind, recoverSwap removes it.
  ::rename(previous.c_str(), staging.c_str());
  return true;
}

// Documents becomes the account's save as one whole: every file is fetched and checked into the
// staging folder first, with everything of Documents that does not travel; a failure or a kill
// on the way leaves Documents as it was.
bool takeAccountSave(const std::string& documents, const FileMap& local, const FileMap& account, Outcome* outcome) {
  const std::string staging = stagingFolder(documents);
  std::error_code ec;
  std::filesystem::remove_all(staging, ec);
  makeDirs(staging);
  if (!present(staging)) {
    outcome->error = "не записать " + staging;
    return false;
  }
  auto fail = [&](const std::string& error) {
    if (!error.empty()) outcome->error = error;
    std::error_code ignored;
    std::filesystem::remove_all(staging, ignored);
    return false;
  };
  for (const std::string& name : port::files::list(documents)) {
    if (name == "." || name == ".." || local.count(name)) continue;
    if (!carry(documents + "/" + name, staging + "/" + name)) return fail("не записать " + staging + "/" + name);
  }
  int32_t fetched = 0;
  for (const auto& [path, e] : account) {
    auto here = local.find(path);
    if (here != local.end() && here->second.sha == e.sha) {
      if (!carry(documents + "/" + path, staging + "/" + path)) return fail("не записать " + staging + "/" + path);
      continue;
    }
    transferPoint("fetch");
    std::string bytes;
    if (!fetchFile("save", path, &bytes, &outcome->error)) return fail("");
    if (sha256Hex(bytes) != e.sha) return fail("файл " + path + " пришёл повреждённым");
    if (!writeFile(staging + "/" + path, bytes)) return fail("не записать " + staging + "/" + path);
    setModified(staging + "/" + path, e.time);
    ++fetched;
    ++s_done;
  }
  syncFolder(staging);
  transferPoint("swap");
  if (!swapIn(documents, staging)) return fail("не заменить " + documents);
  syncFolder(documents.substr(0, documents.rfind('/')));
  transferPoint("swapped");
  std::filesystem::remove_all(staging, ec);
  outcome->downloaded += fetched;
  for (const auto& [path, e] : local)
    if (account.count(path) == 0) ++outcome->deleted;
  return true;
}

// This computer's save becomes the account's as one whole: the changed files wait unseen in the
// account until the commit names the complete set; a cut-off upload changes nothing there.
bool sendSave(const std::string& documents, const FileMap& local, const FileMap& account, const FileMap& untouched,
              int64_t* revision, Outcome* outcome) {
  const std::string upload = newUploadId();
  const int64_t listed = *revision;
  int32_t sent = 0;
  // Files of the bucket the save leaves out stay as they are.
  FileMap committed = untouched;
  for (const auto& [path, e] : local) {
    auto there = account.find(path);
    if (there != account.end() && there->second.sha == e.sha) {
      committed[path] = e;
      continue;
    }
    std::string bytes;
    // Left out, it would be deleted in the account and the rest committed without it.
    if (!readFile(documents + "/" + path, &bytes)) {
      outcome->error = "не прочитать " + documents + "/" + path;
      return false;
    }
    // The digest of what is sent: a file changed since the scan is committed as it was read.
    Entry read = e;
    read.sha = sha256Hex(bytes);
    transferPoint("put");
    if (!putFile("save", path, bytes, revision, &outcome->error, nullptr, e.time, upload)) return false;
    committed[path] = read;
    ++sent;
    ++s_done;
  }
  transferPoint("commit");
  if (!commitUpload("save", upload, committed, listed, revision, &outcome->error)) return false;
  transferPoint("committed");
  outcome->uploaded += sent;
  for (const auto& [path, e] : account)
    if (committed.count(path) == 0) ++outcome->deleted;
  return true;
}

}  // namespace

bool keepSave(const std::string& path) {
  if (path.find('/') != std::string::npos || path == "pendingChallenges") return false;
  return !(path.size() >= 5 && path.compare(path.size() - 5, 5, ".part") == 0);
}

bool syncSave(Choice choice, Outcome* outcome) {
  const std::string documents = saveFolder();
  if (!recoverSwap(documents)) {
    outcome->error = "не заменить " + documents;
    return false;
  }
  if (!readableSave(documents)) {
    outcome->error = "не прочитать " + documents;
    return false;
  }
  Manifest manifest = loadManifest("save", s_account.server, s_account.user);
  FileMap local;
  scan(documents, "", 0, keepSave, manifest.files, &local);
  FileMap listed, account, untouched;
  int64_t revision = 0, sizeLimit = 0;
  std::string created;
  if (!listRemote("save", &listed, &revision, &created, &sizeLimit, &outcome->error)) return false;
  // Entries this computer would never keep take no part, or the two sides never agree.
  for (const auto& [path, e] : listed) {
    if (keepSave(path) && validPath(path)) account[path] = e;
    else if (validPath(path)) untouched[path] = e;
  }
  // A file too large for the account stays here as it is: it is compared with nothing, sent
  // nowhere, replaced by nothing and never recorded as synced. The account's older copy, if it
  // has one, stays there as it is (a held-back file is no deletion) and is what the record keeps.
  FileMap keptThere;
  for (auto it = local.begin(); it != local.end();) {
    if (!heldBack(it->first, it->second, sizeLimit, outcome)) {
      ++it;
      continue;
    }
    if (auto there = account.find(it->first); there != account.end()) {
      keptThere.insert(*there);
      untouched.insert(*there);
      account.erase(there);
    }
    manifest.files.erase(it->first);
    it = local.erase(it);
  }
  storageReset("save", &manifest, account, revision, created, outcome);
  auto record = [&](FileMap files) {
    createdAfterWrites("save", revision, &created);
    for (const auto& [path, e] : keptThere) files[path] = e;
    saveManifest("save", revision, created, files);
  };

  if (!differs(local, account)) {
    record(local);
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
    if (!takeAccountSave(documents, local, account, outcome)) return false;
  } else {
    outcome->keptHere = true;
    if (outcome->conflict && !account.empty()) {
      outcome->backup = backupFolder("-account");
      // The account's save is overwritten only once its copy is here whole.
      if (!download("save", outcome->backup, {}, account, false, outcome)) return false;
      outcome->downloaded = 0;
    }
    if (!sendSave(documents, local, account, untouched, &revision, outcome)) return false;
  }
  local.clear();
  scan(documents, "", 0, keepSave, {}, &local);
  for (auto it = local.begin(); it != local.end();) it = it->second.size > sizeLimit ? local.erase(it) : std::next(it);
  record(local);
  return true;
}

void setTransferPoint(void (*point)(const char* where)) { s_point = point; }

}  // namespace port::online::cloud

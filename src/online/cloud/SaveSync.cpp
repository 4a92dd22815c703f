// The save step: the game's save folder travels as one whole. The winning side replaces the
// other, deletions included, after a backup of the losing side.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <system_error>

#include "apple/files/Files.h"
#include "online/ServerText.h"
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

}  // namespace

void transferPoint(const char* where) {
  if (auto point = s_point.load()) point(where);
}

namespace {

bool present(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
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

// One entry of a folder tree as far as a write shows: a file replaced by a rename has another
// inode, one written in place another time or size.
struct Stamp {
  ino_t ino = 0;
  off_t size = 0;
  int64_t modifiedNs = 0;
  mode_t mode = 0;
  bool operator==(const Stamp&) const = default;
};
using Tree = std::map<std::string, Stamp>;

void addTree(const std::string& root, const std::string& relative, Tree* out) {
  for (const std::string& name : port::files::list(relative.empty() ? root : root + "/" + relative)) {
    if (name == "." || name == "..") continue;
    const std::string rel = relative.empty() ? name : relative + "/" + name;
    struct stat st{};
    if (::lstat((root + "/" + rel).c_str(), &st) != 0) continue;
    (*out)[rel] = Stamp{st.st_ino, st.st_size, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec, st.st_mode};
    if (S_ISDIR(st.st_mode)) addTree(root, rel, out);
  }
}

Tree treeOf(const std::string& root) {
  Tree t;
  addTree(root, "", &t);
  return t;
}

// The entries of a tree at and below one top-level name.
Tree under(const Tree& tree, const std::string& name) {
  Tree out;
  for (auto it = tree.lower_bound(name); it != tree.end() && it->first.compare(0, name.size(), name) == 0; ++it)
    if (it->first.size() == name.size() || it->first[name.size()] == '/') out.insert(*it);
  return out;
}

std::set<std::string> topNames(const Tree& tree) {
  std::set<std::string> out;
  for (const auto& [path, stamp] : tree)
    if (path.find('/') == std::string::npos) out.insert(path);
  return out;
}

// Held by a save step from its last look at Documents until the old save is out of the way, and
// by the game's start while it waits for that; s_saveHeld: the game uses the save.
std::mutex s_swapMu;
std::atomic<bool> s_saveHeld{false};

// cache/cloud-game.lock: held shared by a game using the save, whatever process of this player
// folder it runs in, and exclusively by a save swap, which gives way when it cannot have it.
int openGameLock() {
  makeDirs(playerDir() + "/cache");
  return ::open((playerDir() + "/cache/cloud-game.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
}
std::atomic<int> s_gameLock{-1};

// The swap's exclusive hold, let go when it goes out of scope.
class SwapHold {
 public:
  SwapHold() : fd_(openGameLock()) {}
  ~SwapHold() {
    if (fd_ >= 0) ::close(fd_);
  }
  SwapHold(const SwapHold&) = delete;
  SwapHold& operator=(const SwapHold&) = delete;
  // False while a game of any process holds the save.
  bool take() { return fd_ < 0 || ::flock(fd_, LOCK_EX | LOCK_NB) == 0; }

 private:
  int fd_;
};

// The folders a swap makes beside the save, named in cache/cloud-swap before anything goes into
// them: only folders of those names and inodes are ever removed or put back, never a player's
// own folder that happens to carry such a name.
bool writeSwapRecord(const SwapRecord& r) {
  makeDirs(playerDir() + "/cache");
  return writeFile(swapRecordPath(), swapRecordText(r));
}

bool readSwapRecord(SwapRecord* r) {
  std::string text;
  return readRecord(swapRecordPath(), &text) && parseSwapRecord(text, r);
}

// The folder at path is one the recorded swap made or moved (of the given inode; 0: either).
bool swapMade(const std::string& path, const SwapRecord& r, uint64_t inode = 0) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_dev != r.device) return false;
  if (inode != 0) return st.st_ino == inode;
  return st.st_ino == r.stagingInode || (r.saveInode != 0 && st.st_ino == r.saveInode);
}

// path is stem, or stem, "-" and a number: a name a swap gives its folders.
bool swapName(const std::string& path, const std::string& stem) {
  if (path.compare(0, stem.size(), stem) != 0) return false;
  if (path.size() == stem.size()) return true;
  return path.size() > stem.size() + 1 && path[stem.size()] == '-' &&
         path.find_first_not_of("0123456789", stem.size() + 1) == std::string::npos;
}

// The record is of a swap of this save: its save folder is the one in use (the same name in
// the same folder, however the path was spelt) and its two folders carry the names a swap
// gives them beside it. Any other record names folders that are none of the sync's.
bool ofThisSave(const SwapRecord& r) {
  const std::string current = saveFolder();
  const size_t mine = current.rfind('/'), theirs = r.documents.rfind('/');
  if (mine == std::string::npos || theirs == std::string::npos ||
      current.compare(mine, std::string::npos, r.documents, theirs, std::string::npos) != 0)
    return false;
  struct stat a{}, b{};
  if (::stat(current.substr(0, mine).c_str(), &a) != 0 || ::stat(r.documents.substr(0, theirs).c_str(), &b) != 0 ||
      a.st_dev != b.st_dev || a.st_ino != b.st_ino)
    return false;
  return swapName(r.staging, stagingFolder(r.documents)) && swapName(r.previous, previousFolder(r.documents));
}

// After a kill: Documents holds one whole save again, and what the swap left behind goes; false
// when the save moved aside cannot be put back or the leftovers cannot go (then a later swap
// could take them for its own). swapHeld: the caller holds the swap against games already.
bool recoverSwap(bool swapHeld = false) {
  SwapRecord r;
  if (!readSwapRecord(&r) || !ofThisSave(r)) {
    ::unlink(swapRecordPath().c_str());
    return true;
  }
  const std::string& documents = r.documents;
  // With both beside it the kill came between the two renames, and the save is the one moved
  // aside, though a sync's start or the game may have made a new Documents meanwhile.
  if (r.saveInode != 0 && swapMade(r.previous, r, r.saveInode) &&
      (!present(documents) || swapMade(r.staging, r, r.stagingInode))) {
    // A Documents made again meanwhile may be a running game's: it is not moved from under it.
    SwapHold hold;
    if (present(documents) && !swapHeld && (s_saveHeld || !hold.take())) return false;
    if (present(documents) && ::rmdir(documents.c_str()) != 0) {
      // What the game wrote there is kept, not mixed into the save.
      makeDirs(playerDir() + "/backups");
      if (::rename(documents.c_str(), backupFolder("").c_str()) != 0) return false;
    }
    if (::rename(r.previous.c_str(), documents.c_str()) != 0) return false;
  }
  // Named but not yet known by its inode: nothing was put into it.
  if (r.stagingInode == 0) ::rmdir(r.staging.c_str());
  std::error_code ec;
  for (const std::string* path : {&r.staging, &r.previous})
    if (swapMade(*path, r)) std::filesystem::remove_all(*path, ec);
  if (swapMade(r.staging, r) || swapMade(r.previous, r)) return false;
  ::unlink(swapRecordPath().c_str());
  return true;
}

// A free name beside the save: the plain one, else with a number after it.
std::string freeName(const std::string& base) {
  std::string name = base;
  for (int n = 2; present(name); ++n) name = base + "-" + std::to_string(n);
  return name;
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

std::atomic<bool> s_exchange{true};

// The staging folder becomes Documents in one step; the old save is then in the staging folder.
bool swapIn(const std::string& documents, const std::string& staging, const std::string& previous) {
  if (!present(documents)) return ::rename(staging.c_str(), documents.c_str()) == 0;
  if (s_exchange && ::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, documents.c_str(), RENAME_EXCHANGE) == 0)
    return true;
  if (s_exchange && errno != EINVAL && errno != ENOSYS) return false;
  // Without an exchange: two renames; a kill between them is undone by recoverSwap.
  if (present(previous)) return false;  // a folder of the player's took the name meanwhile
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

// The entry a file of the staging folder will have in Documents.
bool stagedEntry(const std::string& path, const std::string& sha, Entry* out) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return false;
  *out = Entry{sha, static_cast<int64_t>(st.st_size), static_cast<int64_t>(st.st_mtim.tv_sec),
               static_cast<int32_t>(st.st_mtim.tv_nsec)};
  if (unsureTime(out->time, out->nsec, static_cast<int64_t>(::time(nullptr)))) out->nsec = -1;
  return true;
}

// Documents becomes the account's save as one whole: every file is fetched and checked into the
// staging folder first, with everything of Documents that does not travel; a failure or a kill
// on the way leaves Documents as it was. Just before the swap Documents is looked at again
// (scanned: its state when the step listed it): a save file written meanwhile stops the swap,
// so that it is compared at the next sync, and anything else written is carried anew. held:
// the save files Documents holds afterwards.
bool takeAccountSave(const std::string& documents, const Tree& scanned, const FileMap& local, const FileMap& account,
                     Outcome* outcome, FileMap* held) {
  SwapRecord swap;
  swap.documents = documents;
  swap.previous = freeName(previousFolder(documents));
  makeDirs(documents.substr(0, documents.rfind('/')));
  // Named before it is made, so that a kill right after leaves no folder nobody knows of.
  for (int n = 1;; ++n) {
    swap.staging = stagingFolder(documents);
    // Appended piece by piece: g++ 12 warns, wrongly, of an overlap in "-" + to_string(n).
    if (n > 1) swap.staging.append(1, '-').append(std::to_string(n));
    const bool taken = present(swap.staging);
    if (!taken && !writeSwapRecord(swap)) {
      outcome->error = "не записать " + swapRecordPath();
      return false;
    }
    if (!taken && ::mkdir(swap.staging.c_str(), 0755) == 0) {
      transferPoint("staging");
      break;
    }
    if ((!taken && errno != EEXIST) || n == 100) {
      ::unlink(swapRecordPath().c_str());
      outcome->error = "не записать " + swap.staging;
      return false;
    }
  }
  const std::string& staging = swap.staging;
  struct stat st{};
  ::lstat(staging.c_str(), &st);
  swap.device = st.st_dev;
  swap.stagingInode = st.st_ino;
  // The save keeps the folder's own mode (a 0700 Documents stays private).
  if (::stat(documents.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    swap.saveInode = st.st_ino;
    ::chmod(staging.c_str(), st.st_mode & 07777);
  }
  bool recorded = false, swapping = false;
  auto fail = [&](const std::string& error) {
    if (!error.empty()) outcome->error = error;
    // Undone as after a kill, so a save moved aside is put back even when a new Documents took
    // its place; what cannot be undone now stays recorded for the next sync.
    if (recorded) {
      recoverSwap(swapping);
      return false;
    }
    std::error_code ignored;
    std::filesystem::remove_all(staging, ignored);
    ::unlink(swapRecordPath().c_str());
    return false;
  };
  if (!writeSwapRecord(swap)) return fail("не записать " + swapRecordPath());
  recorded = true;
  auto carryOthers = [&](const std::set<std::string>& names) {
    for (const std::string& name : names) {
      if (local.count(name) || account.count(name)) continue;
      std::error_code ec;
      std::filesystem::remove_all(staging + "/" + name, ec);
      if (present(documents + "/" + name) && !carry(documents + "/" + name, staging + "/" + name)) return false;
    }
    return true;
  };
  std::set<std::string> names;
  for (const std::string& name : port::files::list(documents))
    if (name != "." && name != "..") names.insert(name);
  if (!carryOthers(names)) return fail("не записать " + staging);
  FileMap staged;
  int32_t fetched = 0;
  for (const auto& [path, e] : account) {
    auto here = local.find(path);
    if (here != local.end() && here->second.sha == e.sha) {
      if (!carry(documents + "/" + path, staging + "/" + path)) return fail("не записать " + staging + "/" + path);
      staged[path] = here->second;
      continue;
    }
    transferPoint("fetch");
    std::string bytes;
    if (!fetchFile("save", path, &bytes, &outcome->error)) return fail("");
    if (sha256Hex(bytes) != e.sha) return fail("файл " + path + " пришёл повреждённым");
    if (!writeFile(staging + "/" + path, bytes)) return fail("не записать " + staging + "/" + path);
    setModified(staging + "/" + path, e.time);
    if (!stagedEntry(staging + "/" + path, e.sha, &staged[path])) return fail("не записать " + staging + "/" + path);
    ++fetched;
    ++s_done;
  }
  syncFolder(staging);
  transferPoint("swap");
  std::lock_guard<std::mutex> lock(s_swapMu);
  SwapHold hold;
  if (s_saveHeld || !hold.take())
    return fail("игра уже идёт — сохранение из аккаунта не подставлено, сверка в следующий раз");
  swapping = true;
  const Tree now = treeOf(documents);
  std::set<std::string> changed;
  for (const auto& tree : {&scanned, &now})
    for (const std::string& name : topNames(*tree))
      if (under(scanned, name) != under(now, name)) changed.insert(name);
  for (const std::string& name : changed) {
    struct stat file{};
    const bool saveFile = local.count(name) || account.count(name) ||
                          (::lstat((documents + "/" + name).c_str(), &file) == 0 && S_ISREG(file.st_mode) &&
                           keepSave(name) && validPath(name));
    if (saveFile)
      return fail("сохранение менялось во время загрузки (" + printable(name) +
                  ") — здесь оставлено как есть, сверка в следующий раз");
  }
  if (!carryOthers(changed)) return fail("не записать " + staging);
  transferPoint("relisted");
  if (!swapIn(documents, staging, swap.previous)) return fail("не заменить " + documents);
  syncFolder(documents.substr(0, documents.rfind('/')));
  transferPoint("swapped");
  std::error_code ec;
  // Written to after the last look: the old save is kept whole instead of removed.
  if (treeOf(staging) != now) {
    makeDirs(playerDir() + "/backups");
    const std::string kept = backupFolder("");
    if (::rename(staging.c_str(), kept.c_str()) == 0)
      std::fprintf(stderr, "ostrel: облако — в сохранение писали во время замены, прежнее целиком в %s\n",
                   kept.c_str());
  }
  std::filesystem::remove_all(staging, ec);
  ::unlink(swapRecordPath().c_str());
  outcome->downloaded += fetched;
  for (const auto& [path, e] : local)
    if (account.count(path) == 0) ++outcome->deleted;
  *held = std::move(staged);
  return true;
}

// This computer's save becomes the account's as one whole: the changed files wait unseen in the
// account until the commit names the complete set; a cut-off upload changes nothing there.
// held: the save files the account holds afterwards.
bool sendSave(const std::string& documents, const FileMap& local, const FileMap& account, const FileMap& untouched,
              int64_t* revision, Outcome* outcome, FileMap* held) {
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
    read.size = static_cast<int64_t>(bytes.size());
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
  for (const auto& [path, e] : local) (*held)[path] = committed[path];
  return true;
}

}  // namespace

bool keepSave(const std::string& path) {
  if (path.find('/') != std::string::npos || path == "pendingChallenges") return false;
  return !(path.size() >= 5 && path.compare(path.size() - 5, 5, ".part") == 0);
}

std::string swapRecordPath() { return playerDir() + "/cache/cloud-swap"; }

bool recoverSave() { return recoverSwap(); }

bool syncSave(Choice choice, Outcome* outcome) {
  if (!recoverSwap()) {
    outcome->error = "не заменить " + saveFolder();
    return false;
  }
  const std::string documents = saveFolder();
  if (!readableSave(documents)) {
    outcome->error = "не прочитать " + documents;
    return false;
  }
  Manifest manifest = loadManifest("save", s_account.server, s_account.user);
  // Taken before the scan: a write after it shows when the swap looks again.
  const Tree scanned = treeOf(documents);
  FileMap local;
  scan(documents, "", 0, keepSave, manifest.files, &local);
  FileMap listed, account, untouched;
  int64_t revision = 0, sizeLimit = 0;
  std::string created;
  bool commits = false;
  if (!listRemote("save", &listed, &revision, &created, &sizeLimit, &outcome->error, &commits)) return false;
  // Entries this computer would never keep take no part, or the two sides never agree.
  for (const auto& [path, e] : listed) {
    if (keepSave(path) && validPath(path)) account[path] = e;
    else if (validPath(path)) untouched[path] = e;
  }
  // A folder of the player's under a save file's name stays, and that file stays in the account
  // as it is, like one held back: neither side's copy replaces the other.
  FileMap keptThere;
  for (auto it = account.begin(); it != account.end();) {
    if (!blockedByFolder(documents, it->first)) {
      ++it;
      continue;
    }
    keptThere.insert(*it);
    untouched.insert(*it);
    manifest.files.erase(it->first);
    it = account.erase(it);
  }
  // A file too large for the account stays here as it is: it is compared with nothing, sent
  // nowhere, replaced by nothing and never recorded as synced. The account's older copy, if it
  // has one, stays there as it is (a held-back file is no deletion) and is what the record keeps.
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
  FileMap held;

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
    if (!takeAccountSave(documents, scanned, local, account, outcome, &held)) return false;
  } else {
    // Put live file by file, a cut-off upload would leave the account a mixed save.
    if (!commits) {
      outcome->error = "сервис аккаунта не принимает сохранение целиком (старая версия) — сохранение не отправлено";
      return false;
    }
    outcome->keptHere = true;
    if (outcome->conflict && !account.empty()) {
      outcome->backup = backupFolder("-account");
      // The account's save is overwritten only once its copy is here whole.
      if (!download("save", outcome->backup, {}, account, false, outcome)) return false;
      outcome->downloaded = 0;
    }
    if (!sendSave(documents, local, account, untouched, &revision, outcome, &held)) return false;
  }
  // What both sides held when the transfer ended, not a new look at Documents: a file written
  // since is no longer what the account holds, and the next sync sends it.
  record(held);
  return true;
}

void setTransferPoint(void (*point)(const char* where)) { s_point = point; }
void setExchangeSwap(bool on) { s_exchange = on; }

void holdSave() {
  s_saveHeld = true;
  std::lock_guard<std::mutex> lock(s_swapMu);  // a swap under way ends first
  const int fd = openGameLock();
  // Also a swap under way in another process.
  while (fd >= 0 && ::flock(fd, LOCK_SH) != 0 && errno == EINTR) {
  }
  if (const int old = s_gameLock.exchange(fd); old >= 0) ::close(old);
}

void releaseSave() {
  if (const int fd = s_gameLock.exchange(-1); fd >= 0) ::close(fd);
  s_saveHeld = false;
}

}  // namespace port::online::cloud

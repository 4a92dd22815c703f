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
#include "platform/log/Print.h"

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

// A folder tree of the sync's own removed, also where the player's read-only folders were
// carried into it: each folder is made writable for its owner first.
void removeTree(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    if ((st.st_mode & 0700) != 0700) ::chmod(path.c_str(), (st.st_mode & 07777) | 0700);
    for (const std::string& name : port::files::list(path))
      if (name != "." && name != "..") removeTree(path + "/" + name);
  }
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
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
  // False when the lock cannot be opened (something else in its place): no swap then.
  bool open() const { return fd_ >= 0; }
  // False while a game of any process holds the save.
  bool take() { return fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0; }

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
    port::files::removeFile(swapRecordPath());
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
  for (const std::string* path : {&r.staging, &r.previous})
    if (swapMade(*path, r)) removeTree(*path);
  if (swapMade(r.staging, r) || swapMade(r.previous, r)) return false;
  port::files::removeFile(swapRecordPath());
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
// system allows, copies where not; a folder takes its mode after its contents, so that a
// read-only one of the player's does not keep them out. Everything is made by name in the
// folder's own descriptor (no link followed), so a link swapped in at a staging folder's name
// meanwhile sends nothing outside.
bool carryAt(const std::string& from, int folder, const std::string& name) {
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) return false;
  if (S_ISDIR(st.st_mode)) {
    if (::mkdirat(folder, name.c_str(), 0700) != 0) return false;
    const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    transferPoint("carry-folder");
    bool ok = true;
    for (const std::string& entry : port::files::list(from))
      if (ok && entry != "." && entry != "..") ok = carryAt(from + "/" + entry, fd, entry);
    ok = ok && ::fchmod(fd, st.st_mode & 07777) == 0;
    ::close(fd);
    return ok;
  }
  if (S_ISLNK(st.st_mode)) {
    std::string target(static_cast<size_t>(st.st_size) + 1, '\0');
    const ssize_t n = ::readlink(from.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<size_t>(n) >= target.size()) return false;
    target.resize(static_cast<size_t>(n));
    return ::symlinkat(target.c_str(), folder, name.c_str()) == 0;
  }
  if (!S_ISREG(st.st_mode)) return false;
  if (::linkat(AT_FDCWD, from.c_str(), folder, name.c_str(), 0) == 0) return true;
  const int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) return false;
  const int out = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  bool ok = out >= 0;
  char buffer[65536];
  for (ssize_t n = 0; ok && (n = ::read(in, buffer, sizeof buffer)) != 0;) {
    ok = n > 0;
    for (ssize_t done = 0; ok && done < n;) {
      const ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
      ok = w > 0;
      done += ok ? w : 0;
    }
  }
  ok = ok && ::fchmod(out, st.st_mode & 07777) == 0;
  if (out >= 0) ::close(out);
  ::close(in);
  if (!ok && out >= 0) ::unlinkat(folder, name.c_str(), 0);
  return ok;
}

bool carry(const std::string& from, const std::string& to) {
  std::string name;
  const int folder = port::files::openFolderHolding(to, &name);
  if (folder < 0) return false;
  const bool ok = carryAt(from, folder, name);
  ::close(folder);
  return ok;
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

// One download of the account's save into the staging folder beside Documents, from the record
// that names it to the swap.
struct Staging {
  std::string documents;
  const Tree* scanned = nullptr;
  const FileMap* local = nullptr;
  const FileMap* account = nullptr;
  Outcome* outcome = nullptr;
  SwapRecord swap;
  mode_t mode = 0;  // Documents' own, given to the staged folder once its files are in
  bool recorded = false, swapping = false;
  FileMap staged;
  int32_t fetched = 0;
  Tree now;  // Documents at the last look
};

// Undone as after a kill, so a save moved aside is put back even when a new Documents took its
// place; what cannot be undone now stays recorded for the next sync.
bool failStaging(Staging& s, const std::string& error) {
  if (!error.empty()) s.outcome->error = error;
  if (s.recorded) {
    recoverSwap(s.swapping);
    return false;
  }
  removeTree(s.swap.staging);
  port::files::removeFile(swapRecordPath());
  return false;
}

// The staging folder, named in the record before it is made, so that a kill right after leaves
// no folder nobody knows of; then recorded with its inode and that of the save.
bool makeStaging(Staging& s) {
  SwapRecord& swap = s.swap;
  swap.documents = s.documents;
  swap.previous = freeName(previousFolder(s.documents));
  makeDirs(s.documents.substr(0, s.documents.rfind('/')));
  for (int n = 1;; ++n) {
    swap.staging = stagingFolder(s.documents);
    // Appended piece by piece: g++ 12 warns, wrongly, of an overlap in "-" + to_string(n).
    if (n > 1) swap.staging.append(1, '-').append(std::to_string(n));
    const bool taken = present(swap.staging);
    if (!taken && !writeSwapRecord(swap)) {
      s.outcome->error = "не записать " + swapRecordPath();
      return false;
    }
    if (!taken && port::files::makeNewFolder(swap.staging, 0700)) {
      transferPoint("staging");
      break;
    }
    if ((!taken && errno != EEXIST) || n == 100) {
      port::files::removeFile(swapRecordPath());
      s.outcome->error = "не записать " + swap.staging;
      return false;
    }
  }
  struct stat st{};
  ::lstat(swap.staging.c_str(), &st);
  swap.device = st.st_dev;
  swap.stagingInode = st.st_ino;
  s.mode = 0755;
  if (::stat(s.documents.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    swap.saveInode = st.st_ino;
    s.mode = st.st_mode & 07777;
  }
  if (!writeSwapRecord(swap)) return failStaging(s, "не записать " + swapRecordPath());
  s.recorded = true;
  return true;
}

// Everything of Documents that does not travel, carried anew into the staging folder.
bool carryOthers(Staging& s, const std::set<std::string>& names) {
  for (const std::string& name : names) {
    if (s.local->count(name) || s.account->count(name)) continue;
    const std::string to = s.swap.staging + "/" + name;
    removeTree(to);
    if (present(s.documents + "/" + name) && !carry(s.documents + "/" + name, to)) {
      s.outcome->error = "не записать " + to;
      return false;
    }
  }
  return true;
}

// The step's words for a staging folder removed or replaced under it.
std::string stagingGone(const Staging& s) {
  return "папку " + s.swap.staging +
         " убрали или подменили во время загрузки — сохранение оставлено как есть";
}

// Every file of the account's save into the staging folder, fetched and checked, or carried
// from Documents where it is the same here.
bool stageFiles(Staging& s) {
  const std::string& staging = s.swap.staging;
  std::set<std::string> names;
  for (const std::string& name : port::files::list(s.documents))
    if (name != "." && name != "..") names.insert(name);
  if (!carryOthers(s, names)) return failStaging(s, "");
  for (const auto& [path, e] : *s.account) {
    auto here = s.local->find(path);
    if (here != s.local->end() && here->second.sha == e.sha) {
      if (!carry(s.documents + "/" + path, staging + "/" + path))
        return failStaging(s, "не записать " + staging + "/" + path);
      s.staged[path] = here->second;
      continue;
    }
    transferPoint("fetch");
    std::string bytes;
    if (!fetchFile("save", path, &bytes, &s.outcome->error,
                   static_cast<size_t>(std::max<int64_t>(e.size, 0))))
      return failStaging(s, "");
    if (sha256Hex(bytes) != e.sha) return failStaging(s, "файл " + path + " пришёл повреждённым");
    // Written into a folder made again by someone else, it would go where the step cannot clear.
    if (!swapMade(staging, s.swap, s.swap.stagingInode)) return failStaging(s, stagingGone(s));
    if (!writeFile(staging + "/" + path, bytes)) return failStaging(s, "не записать " + staging + "/" + path);
    setModified(staging + "/" + path, e.time);
    if (!stagedEntry(staging + "/" + path, e.sha, &s.staged[path]))
      return failStaging(s, "не записать " + staging + "/" + path);
    ++s.fetched;
    ++s_done;
  }
  return true;
}

// The staging folder is still the one this step made and holds every file it put there: one
// removed or replaced meanwhile (by the player or a cleaner) would swap in a partial save.
bool stagedWhole(const Staging& s) {
  if (!swapMade(s.swap.staging, s.swap, s.swap.stagingInode)) return false;
  for (const auto& [path, e] : s.staged) {
    std::string sha;
    if (!sha256File(s.swap.staging + "/" + path, &sha) || sha != e.sha) return false;
  }
  // Also what was carried from Documents as it was at the last look: the old save that holds it
  // goes once the swap is done.
  const Tree staged = treeOf(s.swap.staging);
  for (const std::string& name : topNames(s.now)) {
    if (s.local->count(name) || s.account->count(name)) continue;
    const Tree here = under(s.now, name), there = under(staged, name);
    if (here.size() != there.size()) return false;
    for (auto a = here.begin(), b = there.begin(); a != here.end(); ++a, ++b)
      if (a->first != b->first || (a->second.mode & S_IFMT) != (b->second.mode & S_IFMT) ||
          (S_ISREG(a->second.mode) && a->second.size != b->second.size))
        return false;
  }
  return true;
}

// Documents looked at again, under the hold against games: a save file written since the scan
// stops the swap, so that it is compared at the next sync; anything else written is carried anew.
bool lookAgain(Staging& s) {
  s.now = treeOf(s.documents);
  std::set<std::string> changed;
  for (const Tree* tree : {s.scanned, static_cast<const Tree*>(&s.now)})
    for (const std::string& name : topNames(*tree))
      if (under(*s.scanned, name) != under(s.now, name)) changed.insert(name);
  for (const std::string& name : changed) {
    struct stat file{};
    const bool saveFile = s.local->count(name) || s.account->count(name) ||
                          (::lstat((s.documents + "/" + name).c_str(), &file) == 0 && S_ISREG(file.st_mode) &&
                           keepSave(name) && validPath(name));
    if (saveFile)
      return failStaging(s, "сохранение менялось во время загрузки (" + printable(name) +
                                ") — здесь оставлено как есть, сверка в следующий раз");
  }
  return carryOthers(s, changed) || failStaging(s, "");
}

// The old save, now in the staging folder, goes; written to after the last look it is kept
// whole under backups instead, copied where a rename cannot reach them, and left beside the
// save under a name of its own when not even that can be done: it is never removed unkept.
void dropOldSave(const Staging& s) {
  const std::string& staging = s.swap.staging;
  if (treeOf(staging) != s.now) {
    makeDirs(playerDir() + "/backups");
    const std::string kept = backupFolder("");
    bool moved = ::rename(staging.c_str(), kept.c_str()) == 0;
    if (!moved && errno == EXDEV) {
      moved = carry(staging, kept);
      if (!moved) removeTree(kept);
    }
    std::string where = kept;
    if (!moved) {
      where = freeName(s.documents + ".kept");
      if (::rename(staging.c_str(), where.c_str()) != 0) where = staging;
    }
    port::log::print("ostrel: облако — в сохранение писали во время замены, прежнее целиком в %s\n",
                     where.c_str());
    if (!moved) return;
  }
  removeTree(staging);
}

// Documents becomes the account's save as one whole: every file is fetched and checked into the
// staging folder first, with everything of Documents that does not travel; a failure or a kill
// on the way leaves Documents as it was. Just before the swap Documents is looked at again
// (scanned: its state when the step listed it). held: the save files Documents holds afterwards.
bool takeAccountSave(const std::string& documents, const Tree& scanned, const FileMap& local,
                     const FileMap& account, Outcome* outcome, FileMap* held) {
  Staging s;
  s.documents = documents;
  s.scanned = &scanned;
  s.local = &local;
  s.account = &account;
  s.outcome = outcome;
  if (!makeStaging(s) || !stageFiles(s)) return false;
  // The save keeps the folder's own mode (a 0700 Documents stays private), given once its files
  // are in, so that a read-only one does not keep them out.
  ::chmod(s.swap.staging.c_str(), s.mode);
  syncFolder(s.swap.staging);
  transferPoint("swap");
  std::lock_guard<std::mutex> lock(s_swapMu);
  SwapHold hold;
  if (!hold.open())
    return failStaging(
        s, "не открыть " + playerDir() +
               "/cache/cloud-game.lock — не узнать, идёт ли игра; сохранение из аккаунта не подставлено");
  if (s_saveHeld || !hold.take())
    return failStaging(s, "игра уже идёт — сохранение из аккаунта не подставлено, сверка в следующий раз");
  s.swapping = true;
  if (!lookAgain(s)) return false;
  transferPoint("relisted");
  if (!stagedWhole(s)) return failStaging(s, stagingGone(s));
  if (!swapIn(documents, s.swap.staging, s.swap.previous)) {
    if (errno == EBUSY)
      return failStaging(s, "папка сохранения " + documents +
                                " — отдельный диск (точка монтирования), целиком её не заменить; сохранение "
                                "оставлено как есть");
    return failStaging(s, "не заменить " + documents);
  }
  syncFolder(documents.substr(0, documents.rfind('/')));
  transferPoint("swapped");
  dropOldSave(s);
  port::files::removeFile(swapRecordPath());
  outcome->downloaded += s.fetched;
  for (const auto& [path, e] : local)
    if (account.count(path) == 0) ++outcome->deleted;
  *held = std::move(s.staged);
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

// What the save step knows of both sides, handed from stage to stage.
struct SaveSides {
  std::string documents;
  Manifest manifest;
  Tree scanned;
  FileMap local, account, untouched, keptThere;
  int64_t revision = 0, sizeLimit = 0;
  std::string created;
  bool commits = false;
};

// The record, Documents as it is, and the listing. A save file here that cannot be read (or is a
// link) stops the step: taken as missing, it would be deleted in the account or lose to an older
// save, so both sides stay as they are and the step says which file.
bool readSaveSides(SaveSides& s, Outcome* outcome) {
  if (!recoverSwap()) {
    outcome->error = "не заменить " + saveFolder();
    return false;
  }
  s.documents = saveFolder();
  if (!readableSave(s.documents)) {
    outcome->error = "не прочитать " + s.documents;
    return false;
  }
  s.manifest = loadManifest("save", s_account.server, s_account.user);
  // Taken before the scan: a write after it shows when the swap looks again.
  s.scanned = treeOf(s.documents);
  std::set<std::string> refused;
  scan(s.documents, "", 0, keepSave, s.manifest.files, &s.local, &refused, &outcome->unreadable);
  for (const std::string& name : refused)
    if (keepSave(name)) {
      const bool unread = std::find(outcome->unreadable.begin(), outcome->unreadable.end(), name) !=
                          outcome->unreadable.end();
      // Left out, the whole-save commit would delete it in the account.
      outcome->error = (unread ? "не прочитать " : "ссылка, не файл: ") + s.documents + "/" +
                       printable(name) +
                       " — сохранение оставлено как есть здесь и в аккаунте, сверка в следующий раз";
      return false;
    }
  FileMap listed;
  if (!listRemote("save", &listed, &s.revision, &s.created, &s.sizeLimit, &outcome->error, &s.commits))
    return false;
  // Entries this computer would never keep take no part, or the two sides never agree.
  for (const auto& [path, e] : listed) {
    if (keepSave(path) && validPath(path))
      s.account[path] = e;
    else if (validPath(path))
      s.untouched[path] = e;
  }
  return true;
}

// A folder of the player's under a save file's name stays, and that file stays in the account
// as it is, like one held back: neither side's copy replaces the other. A file too large for the
// account stays here as it is: it is compared with nothing, sent nowhere, replaced by nothing and
// never recorded as synced; the account's older copy, if it has one, stays there as it is (a
// held-back file is no deletion) and is what the record keeps.
void setAside(SaveSides& s, Outcome* outcome) {
  for (auto it = s.account.begin(); it != s.account.end();) {
    if (!blockedByFolder(s.documents, it->first)) {
      ++it;
      continue;
    }
    s.keptThere.insert(*it);
    s.untouched.insert(*it);
    s.manifest.files.erase(it->first);
    it = s.account.erase(it);
  }
  for (auto it = s.local.begin(); it != s.local.end();) {
    if (!heldBack(it->first, it->second, s.sizeLimit, outcome)) {
      ++it;
      continue;
    }
    if (auto there = s.account.find(it->first); there != s.account.end()) {
      s.keptThere.insert(*there);
      s.untouched.insert(*there);
      s.account.erase(there);
    }
    s.manifest.files.erase(it->first);
    it = s.local.erase(it);
  }
}

// Which side wins; false when the player is to choose first (then the outcome says so).
bool decideSide(const SaveSides& s, Choice choice, Outcome* outcome, bool* takeAccount) {
  bool accountChanged = false;
  if (s.manifest.matches) {
    const bool localChanged = differs(s.local, s.manifest.files);
    accountChanged = differs(s.account, s.manifest.files);
    outcome->conflict = localChanged && accountChanged;
  } else {
    outcome->firstSync = true;
    bool progress = false;
    for (const auto& [path, e] : s.local) progress = progress || progressName(path);
    outcome->conflict = !s.account.empty() && !s.local.empty() && progress;
  }
  const int64_t newestHere = newest(s.local), newestAccount = newest(s.account);
  if (outcome->conflict && choice == Ask) {
    outcome->awaitingChoice = true;
    outcome->newestHere = newestHere;
    outcome->newestAccount = newestAccount;
    return false;
  }
  if (outcome->conflict)
    *takeAccount = choice == TakeAccount || (choice == Newer && newestAccount > newestHere);
  else
    *takeAccount = s.manifest.matches ? accountChanged : !s.account.empty();
  return true;
}

// The backup a failed step made for itself goes with it: a download that fails again and again
// does not fill the disk with copies of the same save.
bool dropOwnBackup(Outcome* outcome) {
  if (!outcome->backup.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(outcome->backup, ec);
    outcome->backup.clear();
  }
  return false;
}

// This computer's save, copied whole under backups; false (error set) when it cannot be.
bool backUpHere(const SaveSides& s, Outcome* outcome) {
  outcome->backup = backupFolder("");
  for (const auto& [path, e] : s.local) {
    std::string bytes;
    if (!readFile(s.documents + "/" + path, &bytes) || !writeFile(outcome->backup + "/" + path, bytes)) {
      outcome->error = "не записать " + outcome->backup + "/" + path;
      return dropOwnBackup(outcome);
    }
  }
  return true;
}

// The account's save replaces this computer's, after a whole copy of it.
bool takeAccountSide(const SaveSides& s, Outcome* outcome, FileMap* held) {
  // Without a whole copy of this computer's save, nothing of it is replaced.
  if ((outcome->conflict || !s.local.empty()) && !backUpHere(s, outcome)) return false;
  if (takeAccountSave(s.documents, s.scanned, s.local, s.account, outcome, held)) return true;
  const std::string error = outcome->error;
  dropOwnBackup(outcome);
  outcome->error = error;
  return false;
}

// This computer's save replaces the account's, after a whole copy of that one when both changed.
bool keepHereSide(SaveSides& s, Outcome* outcome, FileMap* held) {
  // Put live file by file, a cut-off upload would leave the account a mixed save.
  if (!s.commits) {
    outcome->error =
        "сервис аккаунта не принимает сохранение целиком (старая версия) — сохранение не отправлено";
    return false;
  }
  outcome->keptHere = true;
  if (outcome->conflict && !s.account.empty()) {
    outcome->backup = backupFolder("-account");
    // The account's save is overwritten only once its copy is here whole.
    if (!download("save", outcome->backup, {}, s.account, false, outcome)) return dropOwnBackup(outcome);
    outcome->downloaded = 0;
  }
  if (sendSave(s.documents, s.local, s.account, s.untouched, &s.revision, outcome, held)) return true;
  const std::string error = outcome->error;
  dropOwnBackup(outcome);
  outcome->error = error;
  return false;
}

}  // namespace

bool keepSave(const std::string& path) {
  if (path.find('/') != std::string::npos || path == "pendingChallenges") return false;
  return !(path.size() >= 5 && path.compare(path.size() - 5, 5, ".part") == 0);
}

std::string swapRecordPath() { return playerDir() + "/cache/cloud-swap"; }

bool recoverSave() { return recoverSwap(); }

bool syncSave(Choice choice, Outcome* outcome) {
  SaveSides s;
  if (!readSaveSides(s, outcome)) return false;
  setAside(s, outcome);
  storageReset("save", &s.manifest, s.account, s.revision, s.created, outcome);
  auto record = [&](FileMap files) {
    createdAfterWrites("save", s.revision, &s.created);
    for (const auto& [path, e] : s.keptThere) files[path] = e;
    saveManifest("save", s.revision, s.created, files);
  };
  if (!differs(s.local, s.account)) {
    record(s.local);
    return true;
  }
  bool takeAccount = false;
  if (!decideSide(s, choice, outcome, &takeAccount)) return true;
  int32_t planned = 0;
  for (const auto& [path, e] : takeAccount ? s.account : s.local) {
    const FileMap& other = takeAccount ? s.local : s.account;
    auto it = other.find(path);
    if (it == other.end() || it->second.sha != e.sha) ++planned;
  }
  s_total += planned;
  FileMap held;
  if (!(takeAccount ? takeAccountSide(s, outcome, &held) : keepHereSide(s, outcome, &held))) return false;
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
  if (fd < 0)
    port::log::print(
        "ostrel: облако — не открыть %s/cache/cloud-game.lock: сохранение из аккаунта не подставляется, "
        "пока идёт игра\n",
        playerDir().c_str());
  // Also a swap under way in another process.
  while (fd >= 0 && ::flock(fd, LOCK_SH) != 0 && errno == EINTR) {
  }
  // A swap that was waited for may have been killed halfway, its save moved aside: the record is
  // looked at again now that no swap can be between its renames, before the game makes a
  // Documents of its own. A swap that left Documents in place is left to its sync.
  SwapRecord r;
  if (readSwapRecord(&r) && ofThisSave(r) && !present(r.documents)) recoverSwap(true);
  if (const int old = s_gameLock.exchange(fd); old >= 0) ::close(old);
}

void releaseSave() {
  if (const int fd = s_gameLock.exchange(-1); fd >= 0) ::close(fd);
  s_saveHeld = false;
}

}  // namespace port::online::cloud

// The level folder: paths (from checked ids only), the level.json keys read leniently and written
// in one fixed layout, and whole-file writes through a temporary file.
#include "platform/levels/LevelFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <system_error>

#include "apple/files/Files.h"
#include "online/Cloud.h"
#include "online/Json.h"
#include "platform/levels/MapCheck.h"
#include "platform/levels/PlayerLevels.h"
#include "runtime/core/Clock.h"
#include "runtime/thread/Worker.h"
#include "platform/log/Print.h"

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

// Beside the folder code, whose save notes digest with it.
uint64_t levelHash(const uint8_t* bytes, size_t size) {
  uint64_t h = 0x14650fb0739d0383ull;
  for (size_t i = 0; i < size; ++i) {
    h ^= bytes[i];
    h *= 0x100000001b3ull;
  }
  return h;
}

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
  port::log::print("ostrel: уровень %s: %s, описание не записано\n", id.c_str(), problem.c_str());
  return true;
}

// A level folder that is a link (or no folder) may lead out of the player folder: nothing is
// written through it.
bool refusedFolder(std::string const& id) {
  if (levelFolderId(id)) return false;
  port::log::print("ostrel: уровень %s: папка уровня — ссылка или не папка, не записан\n", id.c_str());
  return true;
}

std::function<void(size_t)> s_stepHook;
std::atomic<size_t> s_step{0};

void step() {
  if (s_stepHook) s_stepHook(s_step.fetch_add(1));
}

// The note a pair save leaves while it renames: which parts become which files, and what they hold.
constexpr char kNote[] = ".level.save.part";

// A save's own leftovers: its parts, the note's part and the note itself (and the old map's
// second name an earlier pair writer kept).
bool leftoverName(std::string const& name) {
  auto ends = [&](char const* tail) {
    const size_t n = std::strlen(tail);
    return name.size() >= n && name.compare(name.size() - n, n, tail) == 0;
  };
  for (char const* head : {".level.bin.", ".level.json.", ".level.save."})
    if (name.rfind(head, 0) == 0 && ends(".part")) return true;
  return false;
}

// A new file in the folder holding bytes, synced, under a name that ends in ".part" (which neither
// the level readers nor the cloud sync take); its name, or empty.
std::string writePart(int dir, char const* name, std::string const& bytes) {
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  int fd = -1;
  std::string part;
  for (int tries = 0; fd < 0 && tries < 100; ++tries) {
    char tag[16];
    std::snprintf(tag, sizeof tag, "%06x", (random() ^ counter.fetch_add(1)) & 0xffffff);
    part = std::string(".") + name + "." + tag + ".part";
    fd = ::openat(dir, part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) return {};
  }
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
    ::unlinkat(dir, part.c_str(), 0);
    return {};
  }
  return part;
}

// A regular file of the folder (never through a link) of at most limit bytes.
bool readAt(int dir, std::string const& name, size_t limit, std::string* out) {
  out->clear();
  const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st{};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<unsigned long long>(st.st_size) <= limit;
  char buffer[65536];
  while (ok) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    out->append(buffer, static_cast<size_t>(n));
    if (out->size() > limit) ok = false;
  }
  ::close(fd);
  return ok;
}

std::string digest(std::string const& bytes) {
  char text[40];
  std::snprintf(text, sizeof text, "%zu:%016llx", bytes.size(),
                static_cast<unsigned long long>(levelHash(reinterpret_cast<uint8_t const*>(bytes.data()), bytes.size())));
  return text;
}

bool holds(int dir, std::string const& name, std::string const& wanted) {
  std::string bytes;
  return readAt(dir, name, kMaxMapBytes, &bytes) && digest(bytes) == wanted;
}

void syncDir(int dir) { ::fsync(dir); }

std::vector<std::string> leftovers(int dir) {
  std::vector<std::string> names;
  const int copy = ::dup(dir);
  if (copy < 0) return names;
  DIR* d = ::fdopendir(copy);
  if (d == nullptr) {
    ::close(copy);
    return names;
  }
  ::rewinddir(d);
  while (dirent* e = ::readdir(d))
    if (leftoverName(e->d_name)) names.emplace_back(e->d_name);
  ::closedir(d);
  return names;
}

// One file of a noted save: the part that becomes target, and what it holds.
struct NotedFile {
  std::string target, part, digest;
};

bool readNote(int dir, std::vector<NotedFile>* out) {
  std::string text;
  if (!readAt(dir, kNote, 4096, &text)) return false;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    if (end == std::string::npos) return false;
    char target[16], part[64], sum[40];
    const std::string line = text.substr(at, end - at);
    if (std::sscanf(line.c_str(), "%15s %63s %39s", target, part, sum) != 3) return false;
    NotedFile f{target, part, sum};
    // Only the pair's own names: a note never moves anything else.
    if ((f.target != "level.bin" && f.target != "level.json") || f.part.rfind("." + f.target + ".", 0) != 0 ||
        !leftoverName(f.part) || f.part.find('/') != std::string::npos)
      return false;
    out->push_back(std::move(f));
    at = end + 1;
  }
  return !out->empty();
}

// Whether the folder's leftover save has not been reported yet by this process: a folder that cannot
// be settled (read-only) is told of once, not at every access.
bool firstTold(int dir) {
  struct stat st {};
  if (::fstat(dir, &st) != 0) return true;
  static std::mutex mutex;
  static std::set<std::pair<dev_t, ino_t>> told;
  const std::lock_guard<std::mutex> lock(mutex);
  return told.emplace(st.st_dev, st.st_ino).second;
}

// Finishes a save that left its note (when every file it names is whole, in place or aside),
// then removes the save's leftovers, the note last. Runs under the exclusive lock.
void recover(int dir) {
  std::vector<NotedFile> noted;
  if (readNote(dir, &noted)) {
    bool whole = true;
    for (NotedFile const& f : noted) whole = whole && (holds(dir, f.target, f.digest) || holds(dir, f.part, f.digest));
    if (whole) {
      for (NotedFile const& f : noted) {
        if (holds(dir, f.target, f.digest)) continue;
        step();
        // Kept for a later try (a folder not writable now), never cleared half done.
        if (::renameat(dir, f.part.c_str(), dir, f.target.c_str()) != 0) return;
      }
      syncDir(dir);
    } else if (firstTold(dir)) {
      port::log::print(
          "ostrel: незаконченная запись уровня не сходится со своей запиской, файлы оставлены как есть\n");
    }
  }
  std::vector<std::string> names = leftovers(dir);
  std::stable_partition(names.begin(), names.end(), [](std::string const& n) { return n != kNote; });
  for (std::string const& name : names) {
    struct stat st{};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    step();
    ::unlinkat(dir, name.c_str(), 0);
  }
  syncDir(dir);
}

bool unsettled(int dir) {
  for (std::string const& name : leftovers(dir)) {
    struct stat st{};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) return true;
  }
  return false;
}

std::atomic<int64_t> s_lockWaitMs{2000};
// Raised by endLevelLockWaits: a wait begun before it gives up.
std::atomic<uint64_t> s_waitsEnded{0};

void wakeNothing(int) {}

// The signal that ends a lock's wait at its deadline: a no-op handler installed without
// SA_RESTART, so that the blocking flock returns EINTR.
int lockWakeSignal() {
  static const int signal = [] {
    const int chosen = SIGRTMIN + 4;
    struct sigaction action {};
    action.sa_handler = wakeNothing;
    sigemptyset(&action.sa_mask);
    ::sigaction(chosen, &action, nullptr);
    return chosen;
  }();
  return signal;
}

// Takes the lock on fd, waiting while another holds it until deadline (not at all for a deadline
// passed); false when it stayed held elsewhere (*busy set) or flock failed otherwise. The wait is
// flock's own, so a lock let go is handed on at once; a timer aimed at this thread interrupts it.
bool flockBounded(int fd, int how, std::chrono::steady_clock::time_point deadline, bool* busy) {
  const uint64_t ended = s_waitsEnded.load();
  for (;;) {
    if (::flock(fd, how | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return false;
    break;
  }
  const auto left = deadline - port::clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) {
    *busy = true;
    return false;
  }
  struct sigevent event {};
  event.sigev_notify = SIGEV_THREAD_ID;
  event.sigev_signo = lockWakeSignal();
  event._sigev_un._tid = ::gettid();
  timer_t timer{};
  if (::timer_create(CLOCK_MONOTONIC, &event, &timer) != 0) {
    *busy = true;
    return false;
  }
  sigset_t wake, before;
  sigemptyset(&wake);
  sigaddset(&wake, event.sigev_signo);
  ::pthread_sigmask(SIG_UNBLOCK, &wake, &before);
  // Woken every 20 ms at most, so a wait ended early (endLevelLockWaits) is seen.
  const auto ns =
      std::min<int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(left).count(), 20 * 1000 * 1000);
  struct itimerspec when {};
  when.it_value.tv_sec = static_cast<time_t>(ns / 1000000000);
  when.it_value.tv_nsec = static_cast<long>(ns % 1000000000);
  // Fired again and again: a signal that came just before flock began to wait is not lost.
  when.it_interval.tv_nsec = 20 * 1000 * 1000;
  ::timer_settime(timer, 0, &when, nullptr);
  bool taken = false;
  for (;;) {
    if (::flock(fd, how) == 0) {
      taken = true;
      break;
    }
    if (errno != EINTR) break;
    if (port::clock::now() >= deadline || s_waitsEnded.load() != ended) {
      *busy = true;
      break;
    }
  }
  ::timer_delete(timer);
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return taken;
}

}  // namespace

void setLevelSaveStepHook(std::function<void(size_t)> hook) {
  s_stepHook = std::move(hook);
  s_step = 0;
}

std::chrono::milliseconds setLevelLockWait(std::chrono::milliseconds wait) {
  return std::chrono::milliseconds(s_lockWaitMs.exchange(wait.count()));
}

void endLevelLockWaits() { s_waitsEnded.fetch_add(1); }

std::chrono::milliseconds levelLockWait() { return std::chrono::milliseconds(s_lockWaitMs.load()); }

std::string levelBusyProblem(std::string const& id, bool english) {
  return (id.empty() ? "" : id + ": ") +
         (english ? "the level is busy (another program holds it)" : "уровень занят другой программой");
}

LevelLock::LevelLock(std::string const& id, Kind kind, Wait wait) : LevelLock(levelsDir(), id, kind, wait) {}

LevelLock::LevelLock(std::string const& levels, std::string const& id, Kind kind, Wait wait) {
  if (!validLevelId(id)) return;
  // A thread that draws only tries: its caller should have waited on a worker.
  if (wait == Bounded && port::threads::waitRefusedHere("ожидание блокировки уровня " + id)) wait = Try;
  const auto deadline = port::clock::now() + (wait == Try ? std::chrono::milliseconds(0) : levelLockWait());
  // The folders above are opened without links (below the player folder), as the writer opens
  // them: a levels folder swapped for a link after it was made leads nowhere.
  std::string name;
  const int parent = port::files::openFolderHolding(levels + "/" + id, &name);
  if (parent < 0) return;
  // The folder may be removed or replaced while we wait: the lock counts only on the folder
  // that still has the name.
  for (int tries = 0; tries < 8 && fd_ < 0; ++tries) {
    const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) break;
    struct stat held{}, named{};
    if (flockBounded(fd, kind == Exclusive ? LOCK_EX : LOCK_SH, deadline, &busy_) &&
        ::fstat(fd, &held) == 0 && ::fstatat(parent, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino)
      fd_ = fd;
    else
      ::close(fd);
    if (busy_) break;
  }
  ::close(parent);
  if (fd_ < 0) return;
  if (kind == Exclusive) {
    recover(fd_);
    return;
  }
  // A reader settles the folder under the exclusive lock; a save may be cut again between the
  // two locks, so it looks once more.
  for (int tries = 0; tries < 4 && unsettled(fd_); ++tries) {
    const std::vector<std::string> before = leftovers(fd_);
    bool busy = false;
    if (!flockBounded(fd_, LOCK_EX, deadline, &busy)) break;
    recover(fd_);
    // Going back to shared never waits on another: nothing else holds the folder now.
    if (!flockBounded(fd_, LOCK_SH, deadline, &busy)) break;
    // Nothing could be settled (a folder that is not writable): trying again would not either.
    if (leftovers(fd_) == before) break;
  }
}

LevelLock::~LevelLock() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

bool writeInfoLocked(LevelLock const& lock, std::string const& id, LevelInfo const& info) {
  const std::string part = lock.held() ? writePart(lock.folder(), "level.json", levelInfoText(info)) : std::string();
  step();
  const bool ok = !part.empty() && ::renameat(lock.folder(), part.c_str(), lock.folder(), "level.json") == 0;
  if (!ok && !part.empty()) ::unlinkat(lock.folder(), part.c_str(), 0);
  if (ok) syncDir(lock.folder());
  else
    port::log::print("ostrel: не записать %s\n", levelFile(id, "level.json").c_str());
  return ok;
}

}  // namespace

bool writeLevelInfo(std::string const& id, LevelInfo const& info) {
  if (refusedInfo(id, info) || refusedFolder(id)) return false;
  const LevelLock lock(id, LevelLock::Exclusive);
  if (lock.busy()) {
    port::log::print("ostrel: %s\n", levelBusyProblem(id).c_str());
    return false;
  }
  return writeInfoLocked(lock, id, info);
}

bool changeLevelInfo(std::string const& id, std::function<void(LevelInfo&)> const& change) {
  if (refusedFolder(id)) return false;
  const LevelLock lock(id, LevelLock::Exclusive);
  if (!lock.held()) {
    if (lock.busy()) port::log::print("ostrel: %s\n", levelBusyProblem(id).c_str());
    return false;
  }
  online::Json now;
  const std::string path = levelFile(id, "level.json");
  const LevelRead read = readLevelJson(path, &now);
  if (read != LevelRead::Read) {
    port::log::print("ostrel: %s\n", levelReadProblem(id, path, read).c_str());
    return false;
  }
  LevelInfo info = readLevelInfo(now);
  change(info);
  return !refusedInfo(id, info) && writeInfoLocked(lock, id, info);
}

bool writeLevelFiles(std::string const& id, std::string const& map, LevelInfo const& given,
                     std::function<void(LevelInfo const& card, LevelInfo& info)> const& merge,
                     LevelLock::Wait wait) {
  const std::string folder = levelFolder(id);
  if (folder.empty() || refusedInfo(id, given)) return false;
  if (!port::files::makeFolders(folder, 0755) || refusedFolder(id)) return false;
  LevelLock lock(id, LevelLock::Exclusive, wait);
  if (lock.busy()) {
    // A try that found it held is tried again on a worker: only a wait's end is logged.
    if (wait == LevelLock::Bounded) port::log::print("ostrel: %s\n", levelBusyProblem(id).c_str());
    return false;
  }
  LevelInfo info = given;
  online::Json now;
  if (merge && lock.held() && readLevelJson(levelFile(id, "level.json"), &now) == LevelRead::Read) {
    merge(readLevelInfo(now), info);
    if (refusedInfo(id, info)) return false;
  }
  const bool ok = lock.held() && writeLevelPairAt(lock.folder(), map, levelInfoText(info));
  if (!ok) port::log::print("ostrel: не записать %s\n", folder.c_str());
  return ok;
}

bool writeLevelPairAt(int dir, std::string const& map, std::string const& text) {
  const std::string bin = writePart(dir, "level.bin", map);
  const std::string json = bin.empty() ? std::string() : writePart(dir, "level.json", text);
  step();
  // Once the note is in place the save counts as done: a cut from here on is finished later.
  const std::string note = json.empty() ? std::string()
                                        : writePart(dir, "level.save",
                                                    "level.bin " + bin + " " + digest(map) + "\nlevel.json " + json +
                                                        " " + digest(text) + "\n");
  bool ok = !note.empty() && ::renameat(dir, note.c_str(), dir, kNote) == 0;
  if (ok) {
    syncDir(dir);
    step();
    // The old map stays reachable under a name of its own until the card is in place, for a
    // rename that fails.
    const std::string old = ".level.bin.old.part";
    const bool hadOld = ::linkat(dir, "level.bin", dir, old.c_str(), 0) == 0;
    const bool hadBin = hadOld || ::faccessat(dir, "level.bin", F_OK, AT_SYMLINK_NOFOLLOW) == 0;
    ok = ::renameat(dir, bin.c_str(), dir, "level.bin") == 0;
    step();
    if (ok && ::renameat(dir, json.c_str(), dir, "level.json") != 0) {
      ok = false;
      if (hadOld) ::renameat(dir, old.c_str(), dir, "level.bin");
      else if (!hadBin) ::unlinkat(dir, "level.bin", 0);
    }
    step();
    // Our own second name, a link when the old map was one.
    if (hadOld) ::unlinkat(dir, old.c_str(), 0);
    syncDir(dir);
  }
  // What is left (the parts of a failed save, the note, the old map's name) goes now; a failed
  // save is not finished by its own note.
  if (!ok) ::unlinkat(dir, kNote, 0);
  recover(dir);
  return ok;
}

namespace {

// The cloud sync writes level folders under the same lock and pair save as every level writer.
struct CloudLevelAccess {
  CloudLevelAccess() {
    online::cloud::LevelFolderAccess access;
    access.hold = [](std::string const& folder) -> std::shared_ptr<void> {
      const size_t slash = folder.rfind('/');
      if (slash == std::string::npos) return nullptr;
      auto lock = std::make_shared<LevelLock>(folder.substr(0, slash), folder.substr(slash + 1),
                                              LevelLock::Exclusive);
      if (!lock->held()) return nullptr;
      return lock;
    };
    access.writePair = [](std::shared_ptr<void> const& held, std::string const& map,
                          std::string const& card) {
      return held != nullptr && writeLevelPairAt(static_cast<LevelLock*>(held.get())->folder(), map, card);
    };
    access.takes = [](std::string const& id) { return validLevelId(id); };
    online::cloud::setLevelFolderAccess(std::move(access));
  }
} s_cloudLevelAccess;

}  // namespace

bool writeFile(std::string const& path, std::string const& bytes) {
  if (port::files::writeAtomically(path, bytes.data(), bytes.size(), 0644)) return true;
  port::log::print("ostrel: не записать %s\n", path.c_str());
  return false;
}

}  // namespace port::platform

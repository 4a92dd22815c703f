// The install: the signature and the release file downloaded, the file checked against the update
// key, and the program replaced, an AppImage by one rename, a program folder file by file from a
// zip streamed to disk, with a journal that lets a failed swap or an ended process put everything
// back or finish it; then the restart into the new program.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "online/Http.h"
#include "platform/process/Process.h"
#include "platform/update/Signature.h"
#include "platform/update/Update.h"
#include "platform/update/UpdateState.h"
#include "runtime/thread/Worker.h"
#include "platform/log/Print.h"

namespace port::platform::update {

std::string journalText(const Journal& j) {
  std::string text = std::string(kJournalHead) + "\nphase " + j.phase + "\n";
  for (const std::string& f : j.folders) text += "d " + f + "\n";
  for (const Journal::File& f : j.files) text += std::string(f.hadOld ? "1 " : "0 ") + f.name + "\n";
  return text;
}

using detail::log;
using detail::module;

namespace {

constexpr int64_t kSignatureTimeoutMs = 30000;

struct Texts {
  bool ru;
  std::string signatureMissing() const {
    return ru ? "не скачать подпись обновления" : "could not download the update's signature";
  }
  std::string downloadFailed(const std::string& why) const {
    return (ru ? "не скачать обновление: " : "could not download the update: ") + why;
  }
  std::string mismatch() const {
    return ru ? "подпись обновления не сходится — оно не поставлено"
              : "the update's signature does not match — it was not installed";
  }
  std::string notReplaced(const std::string& path) const {
    return (ru ? "не заменить " : "could not replace ") + path;
  }
  std::string filesNotReplaced(const std::string& name) const {
    return (ru ? "не заменить файлы игры: " : "could not replace the game's files: ") + name;
  }
};

// The journal, read only when it is a plain file of a size an install could write: a pipe, a link
// or a huge file left under its name would otherwise hang the start or read without end.
bool readJournalFile(const std::string& path, std::string* out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok =
      ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= kMaxJournalBytes;
  out->clear();
  char block[65536];
  while (ok) {
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    out->append(block, static_cast<size_t>(n));
    ok = out->size() <= kMaxJournalBytes;
  }
  ::close(fd);
  return ok;
}

std::string folderOf(const std::string& file) {
  const size_t slash = file.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
}

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool isFolder(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Every folder on the way from base to name that exists is a real folder, not a link: nothing is
// written, moved or removed outside the program folder through one.
bool inPlainFolders(const std::string& base, const std::string& name) {
  for (size_t at = name.find('/'); at != std::string::npos; at = name.find('/', at + 1)) {
    struct stat st;
    if (::lstat((base + name.substr(0, at)).c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) return false;
  }
  return true;
}

// Holds an exclusive lock on a folder while an install works in it: a second process neither
// installs nor recovers there at the same time.
class FolderLock {
 public:
  FolderLock(const std::string& folder, bool wait) {
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ >= 0 && ::flock(fd_, wait ? LOCK_EX : LOCK_EX | LOCK_NB) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  bool held() const { return fd_ >= 0; }
  // Everything written so far reaches the disk before the next step counts on it.
  void sync() const {
    if (fd_ >= 0) ::syncfs(fd_);
  }

 private:
  int fd_ = -1;
};

bool writeJournal(const std::string& base, const Journal& j) {
  const std::string text = journalText(j);
  // A journal the start could not read back would strand a cut install: such a release is refused
  // before anything is written (the swap's journal is no longer than the first).
  if (text.size() > kMaxJournalBytes) {
    port::log::print("ostrel: обновление: список файлов выпуска больше %lld МБ, выпуск не ставится\n",
                     static_cast<long long>(kMaxJournalBytes >> 20));
    return false;
  }
  const std::string path = base + kJournalName, part = path + ".part";
  // Made afresh: a leftover, or a link someone put there, is never written through.
  ::unlink(part.c_str());
  const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  size_t at = 0;
  while (at < text.size()) {
    const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    at += static_cast<size_t>(n);
  }
  const bool written = at == text.size() && ::fsync(fd) == 0;
  if (::close(fd) != 0 || !written || std::rename(part.c_str(), path.c_str()) != 0) {
    ::unlink(part.c_str());
    return false;
  }
  return true;
}

std::function<void(size_t)>& swapHook() {
  static std::function<void(size_t)> hook;
  return hook;
}

// Counts one rename or removal of the swaps for the hook; step is null where nothing counts.
void counted(size_t* step) {
  if (step != nullptr && swapHook()) swapHook()((*step)++);
}

// Puts back every file of the journal by what lies on disk. Once swaps have begun, a swapped file
// (its ".new" gone) goes back to ".new" and its ".old" back to its name, and a file moved aside but
// not yet replaced gets its ".old" back; before them a missing ".new" is only one not yet written.
// Then the new files and the folders made for them go.
void rollBack(const std::string& base, const Journal& j, const FolderLock* lock = nullptr, size_t* step = nullptr) {
  for (auto it = j.files.rbegin(); j.phase == "swap" && it != j.files.rend(); ++it) {
    const std::string path = base + it->name, fresh = path + ".new", old = path + ".old";
    if (!exists(fresh)) {
      counted(step);
      if (exists(path)) std::rename(path.c_str(), fresh.c_str());
      counted(step);
      if (it->hadOld) std::rename(old.c_str(), path.c_str());
    } else if (it->hadOld && !exists(path)) {
      counted(step);
      std::rename(old.c_str(), path.c_str());
    }
  }
  if (j.phase == "swap") {
    // Every file is back: what is left are new files beside them, as before the swaps, and a
    // recovery must remove them rather than swap in the rest.
    if (lock != nullptr) lock->sync();
    Journal back = j;
    back.phase = "write";
    if (!writeJournal(base, back)) ::unlink((base + kJournalName).c_str());
  }
  for (const Journal::File& f : j.files) {
    counted(step);
    ::unlink((base + f.name + ".new").c_str());
  }
  for (auto it = j.folders.rbegin(); it != j.folders.rend(); ++it) ::rmdir((base + *it).c_str());
}

std::function<void(const std::string&)>& checkedHook() {
  static std::function<void(const std::string&)> hook;
  return hook;
}

// The swap of one file; false when it could not be made. step counts the renames for the hook.
bool swapIn(const std::string& base, const Journal::File& f, size_t* step) {
  const std::string path = base + f.name, fresh = path + ".new", old = path + ".old";
  if (!exists(fresh)) return true;  // swapped before
  if (exists(path)) {
    ::unlink(old.c_str());
    counted(step);
    if (std::rename(path.c_str(), old.c_str()) != 0) return false;
  }
  counted(step);
  return std::rename(fresh.c_str(), path.c_str()) == 0;
}

// Once every file is in place the journal says so, then the old files beside them go; a process
// ended on the way leaves that journal, and the next start clears what is left the same way.
void clearOld(const std::string& base, const Journal& j, const FolderLock& lock, size_t* step) {
  Journal done = j;
  done.phase = "done";
  lock.sync();
  if (j.phase != "done" && !writeJournal(base, done)) return;
  lock.sync();
  for (const Journal::File& f : j.files) {
    if (!f.hadOld) continue;
    counted(step);
    ::unlink((base + f.name + ".old").c_str());
  }
}

// Goes through the swaps of the journal; on a failure puts everything back. "" or the file that failed.
std::string swapAll(const std::string& base, const Journal& j, const FolderLock& lock) {
  size_t step = 0;
  for (const Journal::File& f : j.files) {
    if (!swapIn(base, f, &step)) {
      rollBack(base, j, &lock, &step);
      return f.name;
    }
  }
  clearOld(base, j, lock, &step);
  return {};
}

// With the folder locked: an interrupted install is finished when every new file was written,
// else put back; the journal goes once the folder is whole again.
void recoverLocked(const std::string& base, const FolderLock& lock) {
  const std::string path = base + kJournalName;
  if (!exists(path)) return;
  std::string text;
  Journal j;
  bool plain = readJournalFile(path, &text) && readJournal(text, &j);
  for (const Journal::File& f : j.files) plain = plain && inPlainFolders(base, f.name);
  for (const std::string& f : j.folders) plain = plain && inPlainFolders(base, f);
  if (!plain) {
    log(std::string("журнал прерванной установки не читается — ") + path);
    return;
  }
  if (j.phase == "done") {
    size_t step = 0;
    clearOld(base, j, lock, &step);
    log("прерванная установка закончена");
  } else if (j.phase == "swap") {
    const std::string failed = swapAll(base, j, lock);
    if (failed.empty())
      log("прерванная установка закончена");
    else
      log("прерванную установку не закончить (" + failed + ") — файлы возвращены");
  } else {
    rollBack(base, j);
    log("прерванная установка отменена — файлы не менялись");
  }
  lock.sync();
  ::unlink(path.c_str());
  ::unlink((path + ".part").c_str());
}

// The file's bytes from the archive into path, created afresh (never through a link).
bool writeEntry(const files::zip::Source& source, const ZipFile& f, const std::string& path) {
  ::unlink(path.c_str());
  const mode_t mode = f.mode != 0 ? f.mode : 0644;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return false;
  const bool extracted = files::zip::extract(source, f.entry, [&](const uint8_t* bytes, size_t n) {
    while (n > 0) {
      const ssize_t w = ::write(fd, bytes, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      bytes += w;
      n -= static_cast<size_t>(w);
    }
    return true;
  });
  // The mode the archive gives, whatever the umask made of it.
  const bool moded = ::fchmod(fd, mode) == 0;
  return ::close(fd) == 0 && extracted && moded;
}

}  // namespace

namespace {

struct Closer {
  std::FILE* f;
  ~Closer() {
    if (f != nullptr) std::fclose(f);
  }
};

// "zip" with why, when given, for an archive refused whole.
std::string installFolder(const std::string& target, std::FILE* zipFile, const FolderLock* held,
                          ZipRefusal* why) {
  struct stat st;
  if (::fstat(::fileno(zipFile), &st) != 0) return "zip";
  const files::zip::FileSource source(zipFile, static_cast<uint64_t>(st.st_size));
  std::vector<ZipFile> planned;
  if (!planZip(source, &planned, why)) return "zip";

  const std::string base = target + "/";
  std::unique_ptr<FolderLock> own;
  if (held == nullptr) own = std::make_unique<FolderLock>(target, true);
  const FolderLock& lock = held != nullptr ? *held : *own;
  if (!lock.held()) return kJournalName;
  recoverLocked(base, lock);

  Journal j;
  j.phase = "write";
  std::set<std::string> missing;
  for (const ZipFile& f : planned) {
    // A folder where a file goes cannot be swapped like a file, and a linked folder on its way
    // would take it out of the program folder.
    if (isFolder(base + f.name) || !inPlainFolders(base, f.name)) return f.name;
    j.files.push_back({f.name, exists(base + f.name)});
    for (size_t at = f.name.find('/'); at != std::string::npos; at = f.name.find('/', at + 1)) {
      const std::string folder = f.name.substr(0, at);
      if (!isFolder(base + folder) && missing.insert(folder).second) j.folders.push_back(folder);
    }
  }
  if (!writeJournal(base, j)) return kJournalName;
  auto giveUp = [&](const std::string& name) {
    rollBack(base, j);
    ::unlink((base + kJournalName).c_str());
    return name;
  };
  for (const std::string& folder : j.folders)
    if (::mkdir((base + folder).c_str(), 0755) != 0 && errno != EEXIST) return giveUp(folder);
  for (const ZipFile& f : planned)
    if (!writeEntry(source, f, base + f.name + ".new")) return giveUp(f.name);

  // Every new file is on disk: from here on a restart finishes the install.
  lock.sync();
  j.phase = "swap";
  if (!writeJournal(base, j)) return giveUp(kJournalName);
  const std::string failed = swapAll(base, j, lock);
  lock.sync();
  ::unlink((base + kJournalName).c_str());
  return failed;
}

}  // namespace

std::string installFolder(const std::string& target, const std::string& zipPath) {
  const Closer zip{std::fopen(zipPath.c_str(), "rb")};
  if (zip.f == nullptr) return "zip";
  return installFolder(target, zip.f, nullptr, nullptr);
}

void recover(const std::string& target, bool folder) {
  if (target.empty()) return;
  if (folder) {
    const FolderLock lock(target, false);
    if (!lock.held()) return;
    if (exists(target + "/" + kJournalName)) recoverLocked(target + "/", lock);
    // A release zip an ended process was downloading.
    if (DIR* dir = ::opendir(target.c_str())) {
      std::vector<std::string> parts;
      while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        const std::string head = "corvanta-", tail = ".zip.download";
        if (name.size() > head.size() + tail.size() && name.rfind(head, 0) == 0 &&
            name.compare(name.size() - tail.size(), tail.size(), tail) == 0)
          parts.push_back(name);
      }
      ::closedir(dir);
      for (const std::string& name : parts) ::unlink((target + "/" + name).c_str());
    }
    return;
  }
  // A download an ended process left beside the program; none while another process downloads.
  const std::string part = target + ".download";
  if (!exists(part)) return;
  const FolderLock lock(folderOf(target), false);
  if (lock.held()) ::unlink(part.c_str());
}

void setSwapHook(std::function<void(size_t)> hook) { swapHook() = std::move(hook); }

void setCheckedHook(std::function<void(const std::string&)> hook) { checkedHook() = std::move(hook); }

namespace {

void runInstall(bool russian, Status s) {
  const Texts t{russian};
  std::string asset, assetUrl, signatureUrl, target;
  bool folder;
  {
    std::lock_guard<std::mutex> lock(module().mutex);
    asset = module().asset;
    assetUrl = module().assetUrl;
    signatureUrl = module().signatureUrl;
    target = module().target;
    folder = module().folder;
  }
  auto fail = [&](const std::string& message) {
    s.state = 7;
    s.message = message;
    s.done = s.total = 0;
    // The line first, so that whoever sees the failure sees it logged.
    log(message);
    detail::set(s);
  };

  auto stopped = [] {
    std::lock_guard<std::mutex> lock(module().mutex);
    return module().stopDownload;
  };
  online::RequestOptions options;
  options.cancelled = stopped;
  const online::Response sig = online::request("GET", signatureUrl, "", {}, kSignatureTimeoutMs, options);
  if (sig.status != 200 || sig.body.size() != 64) return fail(t.signatureMissing());

  const std::string file = folder ? target + "/" + asset + ".download" : target + ".download";
  // The folder the download lies in stays locked until it is gone or in place, so that a process
  // starting meanwhile does not take it for a leftover.
  const FolderLock folderLock(folder ? target : folderOf(target), true);
  s.state = 4;
  detail::set(s);
  std::string error;
  const bool local = !detail::feedOverride().empty();
  const bool fetched = online::download(
      assetUrl, file,
      [&](long long now, long long total) {
        std::lock_guard<std::mutex> lock(module().mutex);
        module().status.done = s.done = now;
        module().status.total = s.total = total;
        return !module().stopDownload;
      },
      &error, local);
  if (!fetched) {
    ::unlink(file.c_str());
    return fail(t.downloadFailed(error.empty() ? "?" : error));
  }

  s.state = 5;
  detail::set(s);
  // The file is opened once, so that the bytes checked are the bytes installed, whatever is put
  // under its name meanwhile.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  const Closer checked{fd >= 0 ? ::fdopen(fd, "rb") : nullptr};
  if (checked.f == nullptr && fd >= 0) ::close(fd);
  std::array<uint8_t, 32> key;
  Sha512Digest digest;
  if (checked.f == nullptr || !keyFromHex(keyHex(), &key) || !sha512File(checked.f, &digest) ||
      !ed25519Check(sig.body, key, checksumLine(digest, asset))) {
    ::unlink(file.c_str());
    return fail(t.mismatch());
  }
  if (checkedHook()) checkedHook()(file);

  if (!folder) {
    // Only the checked file itself takes the program's name.
    struct stat held, named;
    if (::fchmod(fd, 0755) != 0 || ::fstat(fd, &held) != 0 || ::lstat(file.c_str(), &named) != 0 ||
        held.st_dev != named.st_dev || held.st_ino != named.st_ino ||
        std::rename(file.c_str(), target.c_str()) != 0) {
      ::unlink(file.c_str());
      return fail(t.notReplaced(target));
    }
  } else {
    ZipRefusal refusal;
    const std::string failed = installFolder(target, checked.f, &folderLock, &refusal);
    ::unlink(file.c_str());
    if (failed == "zip") return fail(t.filesNotReplaced(zipRefusalText(refusal, russian)));
    if (!failed.empty()) return fail(t.filesNotReplaced(failed));
  }
  port::log::print("ostrel: обновление: %s поставлено, подпись сошлась\n", s.version.c_str());
  s.state = 6;
  s.message.clear();
  detail::set(s);
}

}  // namespace

std::string keyHex() {
  const char* own = std::getenv("OSTREL_UPDATE_KEY");
  if (own != nullptr && *own != 0 && !detail::feedOverride().empty()) return own;
  // The public half of the release signing key, in two halves so that no tool mistakes it for text.
  std::string key = "6336fb6cf60ba05066e80e32aacb9e6a";
  key += "4313aec5185cec51d025b22b24965af5";
  return key;
}

void install(bool russian) {
  Status copy;
  {
    std::lock_guard<std::mutex> lock(module().mutex);
    Status& s = module().status;
    const bool allowed = s.state == 3 || (s.state == 7 && !s.version.empty());
    if (!allowed || !s.canInstall) return;
    s.state = 4;
    s.message.clear();
    s.done = s.total = 0;
    copy = s;
    ++module().working;
    module().stopDownload = false;
  }
  port::threads::startDetached("установка", [russian, copy = std::move(copy)]() mutable {
    runInstall(russian, std::move(copy));
    std::lock_guard<std::mutex> lock(module().mutex);
    --module().working;
    module().ended.notify_all();
  }, [](const std::string&) {
    std::lock_guard<std::mutex> lock(module().mutex);
    --module().working;
    module().ended.notify_all();
  });
}

bool installing() {
  std::lock_guard<std::mutex> lock(module().mutex);
  return module().working > 0;
}

void stopDownload() {
  std::lock_guard<std::mutex> lock(module().mutex);
  if (module().working > 0) module().stopDownload = true;
}

void finishInstall() {
  std::unique_lock<std::mutex> lock(module().mutex);
  if (module().working == 0) return;
  module().stopDownload = true;
  module().ended.wait(lock, [] { return module().working == 0; });
}

bool restart() {
  std::string target;
  std::vector<std::string> args;
  {
    std::lock_guard<std::mutex> lock(module().mutex);
    if (module().status.state != 6 || module().target.empty() || module().folder) return false;
    target = module().target;
    args = module().arguments;
  }
  std::vector<char*> argv;
  argv.push_back(target.data());
  for (size_t i = 1; i < args.size(); ++i) argv.push_back(args[i].data());
  argv.push_back(nullptr);
  port::log::print("ostrel: обновление: перезапуск — %s\n", target.c_str());
  std::fflush(stderr);
  std::vector<char*> env = process::childEnvironment();
  ::execve(target.c_str(), argv.data(), env.data());
  return false;
}

}  // namespace port::platform::update

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "apple/files/Files.h"
#include "platform/log/Print.h"

namespace port::files {

namespace {

bool writeAll(int fd, const unsigned char* p, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, p + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The folder a written file goes into, opened once so that the temporary file, the rename and the
// folder's sync all act in that one folder, whatever is renamed over the path meanwhile. Below the
// player's folder no component may be a link or anything but a folder (a planted link would send
// the program's own files elsewhere); the player's folder itself and paths outside it (a place the
// user chose) are opened as their paths name them.
struct Folder {
  int fd = -1;
  std::string name;  // the file's name inside it
  Folder() = default;
  Folder(Folder const&) = delete;
  Folder& operator=(Folder const&) = delete;
  ~Folder() {
    if (fd >= 0) ::close(fd);
  }
};

// path made absolute against the working folder; false when that cannot be known.
bool absolute(std::string const& path, std::string* out) {
  if (path.empty()) return false;
  *out = path;
  if (path[0] == '/') return true;
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return false;
  *out = std::string(cwd) + "/" + path;
  return true;
}

// The player's folder as an absolute path: named from the working folder (no HOME), it is the
// one there now, as the relative paths below it are.
std::string playerFolder() {
  std::string data;
  return absolute(dataDir(), &data) ? normalize(data) : dataDir();
}

bool openFolderOf(std::string const& target, Folder* folder, bool logged = true) {
  std::string path;
  if (!absolute(target, &path)) return false;
  // With no link below the player's folder, ".." there means what it says.
  if (path.back() == '/') return false;
  path = normalize(path);
  const size_t slash = path.rfind('/');
  folder->name = path.substr(slash + 1);
  if (folder->name.empty() || folder->name == "." || folder->name == "..") return false;
  const std::string dir = slash == 0 ? "/" : path.substr(0, slash);
  const std::string data = playerFolder();
  if (dir.compare(0, data.size(), data) != 0 || (dir.size() > data.size() && dir[data.size()] != '/')) {
    folder->fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return folder->fd >= 0;
  }
  folder->fd = ::open(data.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (size_t at = data.size() + 1; folder->fd >= 0 && at <= dir.size();) {
    size_t end = dir.find('/', at);
    if (end == std::string::npos) end = dir.size();
    const std::string part = dir.substr(at, end - at);
    at = end + 1;
    if (part.empty() || part == ".") continue;
    const int next = ::openat(folder->fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(folder->fd);
    folder->fd = next;
  }
  if (logged && folder->fd < 0 && (errno == ELOOP || errno == ENOTDIR))
    port::log::print("ostrel: не записан %s: в пути ссылка или не папка\n", target.c_str());
  return folder->fd >= 0;
}

const char kSuffix[] = ".tmp.";
const size_t kRandomLength = 12;
const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

// A temporary's name before its random part: the target's name and the suffix. The whole name must
// fit the limit on one name wherever the target's does: a long target name is shortened for it.
std::string temporaryPrefix(std::string const& fileName) {
  const size_t suffixLength = sizeof kSuffix - 1 + kRandomLength;
  const size_t keep = fileName.size() + suffixLength > NAME_MAX ? NAME_MAX - suffixLength : fileName.size();
  return fileName.substr(0, keep) + kSuffix;
}

// Writes the bytes to a new temporary file in folder and syncs it; *tmp gets its name there. On
// failure nothing is left behind.
bool writeTemporary(Folder const& folder, void const* data, size_t size, unsigned mode, std::string* tmp) {
  if (size > 0 && data == nullptr) return false;
  int fd = -1;
  std::string name;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    uint64_t bits = 0;
    if (::getrandom(&bits, sizeof bits, 0) != static_cast<ssize_t>(sizeof bits))
      bits = (static_cast<uint64_t>(::getpid()) << 32) ^ static_cast<uint64_t>(attempt) ^
             reinterpret_cast<uintptr_t>(&bits);
    name = temporaryPrefix(folder.name);
    for (size_t i = 0; i < kRandomLength; ++i, bits /= 62) name += kDigits[bits % 62];
    // O_EXCL and O_NOFOLLOW: a name planted meanwhile is never opened.
    fd = ::openat(folder.fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, static_cast<mode_t>(mode)) == 0 &&
            writeAll(fd, static_cast<const unsigned char*>(data), size) && ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  if (!ok)
    ::unlinkat(folder.fd, name.c_str(), 0);
  else
    *tmp = name;
  return ok;
}

// target with "-n" before its extension (n >= 2), or target itself for n 1.
std::string numbered(std::string const& target, int n) {
  if (n <= 1) return target;
  const size_t slash = target.rfind('/');
  size_t dot = target.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1)
    dot = target.size();
  return target.substr(0, dot) + "-" + std::to_string(n) + target.substr(dot);
}

}  // namespace

bool isTemporaryOf(std::string const& name, std::string const& fileName) {
  const std::string prefix = temporaryPrefix(fileName);
  return name.size() == prefix.size() + kRandomLength && name.compare(0, prefix.size(), prefix) == 0 &&
         name.find_first_not_of(kDigits, prefix.size()) == std::string::npos;
}

bool writeAtomically(std::string const& target, void const* data, size_t size, unsigned mode) {
  Folder folder;
  std::string tmp;
  if (!openFolderOf(target, &folder) || !writeTemporary(folder, data, size, mode, &tmp)) return false;
  // The rename replaces whatever is at the name (a link, a FIFO), never opening it.
  if (::renameat(folder.fd, tmp.c_str(), folder.fd, folder.name.c_str()) == 0) {
    // The rename itself reaches the disk only with the folder.
    ::fsync(folder.fd);
    return true;
  }
  ::unlinkat(folder.fd, tmp.c_str(), 0);
  return false;
}

bool removeFile(std::string const& target) {
  Folder folder;
  if (!openFolderOf(target, &folder)) return errno == ENOENT;
  return ::unlinkat(folder.fd, folder.name.c_str(), 0) == 0 || errno == ENOENT;
}

namespace {

// makeFolders, makeNewFolder and openFolders: when lastNew, the last folder must be made here
// (EEXIST else); when kept is not null, the folder is left open there.
bool makeFolderPath(std::string const& path, unsigned mode, bool lastNew, int* kept = nullptr) {
  std::string full;
  if (!absolute(path, &full)) return false;
  full = normalize(full);
  const std::string data = playerFolder();
  const bool below =
      full.compare(0, data.size(), data) == 0 && (full.size() == data.size() || full[data.size()] == '/');
  // Below the player's folder each folder is made and entered without following a link, so a
  // planted one leads nowhere; elsewhere (a place the user chose) the path is taken as it names.
  const std::string start = below ? data : "/";
  int fd = ::open(start.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int follow = below ? O_NOFOLLOW : 0;
  bool made = false;
  for (size_t at = start.size() + (start == "/" ? 0 : 1); fd >= 0 && at <= full.size();) {
    size_t end = full.find('/', at);
    if (end == std::string::npos) end = full.size();
    const std::string part = full.substr(at, end - at);
    at = end + 1;
    if (part.empty() || part == ".") continue;
    made = ::mkdirat(fd, part.c_str(), static_cast<mode_t>(mode)) == 0;
    if (!made && errno == EEXIST && lastNew && at > full.size()) {
      // Whatever stands at the new folder's name (a link, a file) is a name taken, not entered.
      ::close(fd);
      errno = EEXIST;
      return false;
    }
    if (!made && errno != EEXIST) {
      const int error = errno;
      ::close(fd);
      port::log::print("ostrel: не создать папку %s\n", path.c_str());
      errno = error;
      return false;
    }
    const int next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | follow | O_CLOEXEC);
    const int error = errno;
    ::close(fd);
    errno = error;
    fd = next;
  }
  if (fd < 0) {
    const int error = errno;
    if (error == ELOOP || error == ENOTDIR)
      port::log::print("ostrel: не создать папку %s: в пути ссылка или не папка\n", path.c_str());
    else
      port::log::print("ostrel: не создать папку %s\n", path.c_str());
    errno = error;
    return false;
  }
  if (lastNew && !made) {
    ::close(fd);
    errno = EEXIST;
    return false;
  }
  if (kept != nullptr)
    *kept = fd;
  else
    ::close(fd);
  return true;
}

}  // namespace

int openFolders(std::string const& path, unsigned mode) {
  int fd = -1;
  return makeFolderPath(path, mode, false, &fd) ? fd : -1;
}

int openFolderHolding(std::string const& target, std::string* name) {
  Folder folder;
  if (!openFolderOf(target, &folder, false)) return -1;
  *name = folder.name;
  const int fd = folder.fd;
  folder.fd = -1;
  return fd;
}

bool removeFolderAt(int folderFd, std::string const& name) {
  const int fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return ::unlinkat(folderFd, name.c_str(), 0) == 0 || errno == ENOENT;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return false;
  }
  bool ok = true;
  // Entries are named in the folder open at fd: a link is removed itself, never gone through.
  while (const dirent* e = ::readdir(dir)) {
    const std::string entry = e->d_name;
    if (entry == "." || entry == "..") continue;
    if (::unlinkat(fd, entry.c_str(), 0) != 0 && !removeFolderAt(fd, entry)) ok = false;
  }
  ::closedir(dir);
  return ::unlinkat(folderFd, name.c_str(), AT_REMOVEDIR) == 0 && ok;
}

bool makeFolders(std::string const& path, unsigned mode) { return makeFolderPath(path, mode, false); }

bool makeNewFolder(std::string const& path, unsigned mode) { return makeFolderPath(path, mode, true); }

FILE* openLog(std::string const& target) {
  Folder folder;
  if (!openFolderOf(target, &folder)) return nullptr;
  // Whatever stands at the name (a link, a FIFO, an old log) goes, never opened: the log is a file
  // of its own, made here.
  ::unlinkat(folder.fd, folder.name.c_str(), 0);
  const int fd =
      ::openat(folder.fd, folder.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  FILE* f = fd < 0 ? nullptr : ::fdopen(fd, "w");
  if (f == nullptr && fd >= 0) ::close(fd);
  return f;
}

bool writeNewFile(std::string const& target, void const* data, size_t size, unsigned mode,
                  std::string* written) {
  Folder folder;
  std::string tmp;
  if (!openFolderOf(target, &folder) || !writeTemporary(folder, data, size, mode, &tmp)) return false;
  const size_t slash = target.rfind('/');
  const std::string prefix = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  bool linked = false, ok = true;
  // link() fails on a taken name, so two writers never get the same one.
  for (int n = 1; ok && !linked && n < 10000; ++n) {
    const std::string name = numbered(folder.name, n);
    if (::linkat(folder.fd, tmp.c_str(), folder.fd, name.c_str(), 0) == 0) {
      linked = true;
      if (written) *written = prefix + name;
    } else if (errno != EEXIST) {
      ok = false;
    }
  }
  ::unlinkat(folder.fd, tmp.c_str(), 0);
  if (!linked) return false;
  ::fsync(folder.fd);
  return true;
}

}  // namespace port::files

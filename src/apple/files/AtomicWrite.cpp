#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <vector>

#include "apple/files/Files.h"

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

// The rename itself reaches the disk only with the folder.
void syncFolderOf(std::string const& file) {
  const size_t slash = file.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// Writes the bytes to a new temporary file beside target and syncs it; *tmp gets its name. On
// failure nothing is left behind.
bool writeTemporary(std::string const& target, void const* data, size_t size, unsigned mode,
                    std::string* tmp) {
  if (target.empty() || (size > 0 && data == nullptr)) return false;
  static const char kSuffix[] = ".tmp.XXXXXX";
  // The temporary name must fit the limit on one name wherever the target's does: a long target
  // name is shortened for it.
  const size_t nameStart = target.rfind('/') + 1;  // 0 without a folder
  const size_t nameLength = target.size() - nameStart;
  const size_t suffixLength = sizeof kSuffix - 1;
  const size_t keep = nameLength + suffixLength > NAME_MAX ? NAME_MAX - suffixLength : nameLength;
  std::vector<char> name(target.begin(), target.begin() + static_cast<std::ptrdiff_t>(nameStart + keep));
  name.insert(name.end(), kSuffix, kSuffix + sizeof kSuffix);
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, static_cast<mode_t>(mode)) == 0 &&
            writeAll(fd, static_cast<const unsigned char*>(data), size) && ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  if (!ok)
    ::unlink(name.data());
  else
    *tmp = name.data();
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

bool writeAtomically(std::string const& target, void const* data, size_t size, unsigned mode) {
  std::string tmp;
  if (!writeTemporary(target, data, size, mode, &tmp)) return false;
  if (::rename(tmp.c_str(), target.c_str()) == 0) {
    syncFolderOf(target);
    return true;
  }
  ::unlink(tmp.c_str());
  return false;
}

bool writeNewFile(std::string const& target, void const* data, size_t size, unsigned mode,
                  std::string* written) {
  std::string tmp;
  if (!writeTemporary(target, data, size, mode, &tmp)) return false;
  bool linked = false, ok = true;
  // link() fails on a taken name, so two writers never get the same one.
  for (int n = 1; ok && !linked && n < 10000; ++n) {
    const std::string name = numbered(target, n);
    if (::link(tmp.c_str(), name.c_str()) == 0) {
      linked = true;
      if (written) *written = name;
    } else if (errno != EEXIST) {
      ok = false;
    }
  }
  ::unlink(tmp.c_str());
  if (!linked) return false;
  syncFolderOf(target);
  return true;
}

}  // namespace port::files

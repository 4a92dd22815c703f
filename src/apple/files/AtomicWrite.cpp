#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

}  // namespace

bool writeAtomically(std::string const& target, void const* data, size_t size, unsigned mode) {
    if (target.empty() || (size > 0 && data == nullptr)) return false;
    std::vector<char> tmp(target.begin(), target.end());
    static const char kSuffix[] = ".tmp.XXXXXX";
    tmp.insert(tmp.end(), kSuffix, kSuffix + sizeof kSuffix);
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, static_cast<mode_t>(mode)) == 0 &&
              writeAll(fd, static_cast<const unsigned char*>(data), size) && ::fsync(fd) == 0;
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(tmp.data(), target.c_str()) == 0) {
        syncFolderOf(target);
        return true;
    }
    ::unlink(tmp.data());
    return false;
}

}  // namespace port::files

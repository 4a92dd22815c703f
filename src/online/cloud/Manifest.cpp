// The last-synced record of each bucket, the storage-reset rule, and the small file operations
// every bucket step uses.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "apple/files/Files.h"
#include "online/Json.h"
#include "online/cloud/CloudSync.h"
#include "platform/log/Print.h"

namespace port::online::cloud {

std::string manifestPath(const std::string& bucket) { return playerDir() + "/cache/cloud-" + bucket + ".json"; }


Manifest loadManifest(const std::string& bucket, const std::string& server, const std::string& user) {
  std::string text;
  if (!readRecord(manifestPath(bucket), &text)) return {};
  return parseManifest(text, server, user);
}


void saveManifest(const std::string& bucket, int64_t revision, const std::string& created, const FileMap& files) {
  makeDirs(playerDir() + "/cache");
  writeFile(manifestPath(bucket), manifestText(s_account.server, s_account.user, revision, created, files));
}

void storageReset(const std::string& bucket, Manifest* manifest, const FileMap& account, int64_t accountRevision,
                  const std::string& accountCreated, Outcome* outcome) {
  const bool createdChanged = !manifest->created.empty() && manifest->created != accountCreated;
  if (!manifest->matches) return;
  if (!((manifest->revision >= 0 && accountRevision <= manifest->revision) || createdChanged)) return;
  if (manifest->files.empty()) return;
  int missing = 0;
  for (const auto& [path, e] : manifest->files)
    if (account.count(path) == 0) ++missing;
  if (missing == 0) return;
  std::string detail;
  if (createdChanged)
    detail = "корзина создана " + (accountCreated.empty() ? std::string("заново, ещё пуста") : accountCreated) +
             ", в слепке " + manifest->created;
  else
    detail = "ревизия " + std::to_string(accountRevision) + ", в слепке " + std::to_string(manifest->revision);
  port::log::print(
      "ostrel: облако — хранилище «%s» в аккаунте сброшено (%s; пропало файлов: %d): здесь ничего не "
      "удаляется, своё уходит заново\n",
      bucket.c_str(), detail.c_str(), missing);
  manifest->files.clear();
  outcome->wasReset = true;
}

void forgetUnsent(Manifest* manifest, const FileMap& account) {
  if (!manifest->matches || manifest->version > 1) return;
  for (auto it = manifest->files.begin(); it != manifest->files.end();)
    it = account.count(it->first) ? std::next(it) : manifest->files.erase(it);
}

void createdAfterWrites(const std::string& bucket, int64_t revision, std::string* created) {
  if (revision <= 0 || !created->empty()) return;
  FileMap files;
  int64_t r = 0, limit = 0;
  std::string again, error;
  if (listRemote(bucket, &files, &r, &again, &limit, &error)) *created = again;
}

bool readPieces(const std::string& path, const std::function<void(const char*, size_t)>& piece, size_t* size,
                size_t most) {
  // Not waiting for a writer: a pipe or a device would hold the read up or never end, and only
  // a plain file is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  const size_t opened = st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
  if (size != nullptr) *size = opened;
  if (opened > most) {
    ::close(fd);
    return false;
  }
  static thread_local char buffer[kDigestReadBytes];
  bool ok = true;
  size_t total = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    total += static_cast<size_t>(n);
    // Grown while read.
    if (total > most) {
      if (size != nullptr) *size = total;
      ok = false;
      break;
    }
    piece(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return ok;
}

bool readRecord(const std::string& path, std::string* bytes) {
  const auto read = port::files::readRegularDisk(path, static_cast<int64_t>(kRecordBytes), *bytes);
  if (read == port::files::BoundedRead::TooLarge)
    port::log::print("ostrel: облако — запись %s больше %zu МиБ, читается как пустая\n", path.c_str(),
                     kRecordBytes >> 20);
  return read == port::files::BoundedRead::Read;
}

bool readFile(const std::string& path, std::string* bytes) {
  std::string content;
  size_t size = 0;
  bool sized = false;
  const bool ok = readPieces(
      path,
      [&](const char* data, size_t n) {
        if (!sized) content.reserve(size);
        sized = true;
        content.append(data, n);
      },
      &size);
  if (!ok) return false;
  *bytes = std::move(content);
  return true;
}

// The old file is replaced by a rename over it, never removed first: at every moment the path
// holds either the old bytes or the new ones, also across a kill or a power loss.
bool writeFile(const std::string& path, const std::string& bytes) {
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) makeDirs(path.substr(0, slash));
  // Always a new file of its own: one left under a fixed name may be a link into another folder
  // (a staged save links Documents' files), and writing through it would change that folder too.
  return port::files::writeAtomically(path, bytes.data(), bytes.size(), 0644);
}

void setModified(const std::string& path, int64_t time) {
  if (time <= 0) return;
  const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(time), 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

void makeDirs(const std::string& path) {
  if (!path.empty()) port::files::makeFolders(path, 0755);
}

}  // namespace port::online::cloud

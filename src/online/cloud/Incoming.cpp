// The account's files of one folder on their way here: held in memory up to a bound, the rest in
// spool files, so a listing of many large files costs disk, never memory beyond the bound.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>

#include "apple/files/Files.h"
#include "online/Http.h"
#include "online/cloud/CloudSync.h"

namespace port::online::cloud {

namespace {

std::atomic<size_t> s_peakHeld{0};
std::atomic<uint64_t> s_spoolNumber{0};

void notePeak(size_t held) {
  size_t peak = s_peakHeld.load();
  while (held > peak && !s_peakHeld.compare_exchange_weak(peak, held)) {}
}

std::string spoolDir() { return playerDir() + "/cache/cloud-incoming"; }

}  // namespace

// One sync at a time works in a player folder, and it holds one object at a time: whatever is in
// the spool is a cut-short sync's. The spool's name is this program's own: a link, a FIFO or a
// file standing there is taken away (a link never gone through), or no spool could be written.
void Incoming::clearLeftovers() {
  const std::string dir = spoolDir();
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    port::files::removeFile(dir);
    return;
  }
  for (const std::string& name : port::files::list(dir))
    if (name != "." && name != "..") port::files::removeFile(dir + "/" + name);
}

Incoming::Incoming(const std::string& bucket) : bucket_(bucket) { clearLeftovers(); }

Incoming::~Incoming() {
  for (const auto& [path, f] : files_)
    if (!f.spool.empty()) port::files::removeFile(f.spool);
}

bool Incoming::fetch(const std::string& path, const Entry& e, std::string* error) {
  drop(path);
  std::string bytes;
  // A body longer than the listed size cannot be the listed file.
  if (!fetchFile(bucket_, path, &bytes, error, static_cast<size_t>(std::max<int64_t>(e.size, 0))))
    return false;
  notePeak(held_ + bytes.size());
  if (sha256Hex(bytes) != e.sha) {
    *error = "файл " + path + " пришёл повреждённым";
    return false;
  }
  File f;
  f.sha = e.sha;
  if (held_ + bytes.size() <= kHeldBytes) {
    held_ += bytes.size();
    f.bytes = std::move(bytes);
  } else {
    const std::string name =
        spoolDir() + "/" + bucket_ + "-" + std::to_string(s_spoolNumber.fetch_add(1) + 1) + ".part";
    // A new file of its own: a name taken meanwhile (a folder left there) is never replaced.
    makeDirs(spoolDir());
    if (!port::files::writeNewFile(name, bytes.data(), bytes.size(), 0600, &f.spool)) {
      *error = "не записать " + name;
      return false;
    }
  }
  files_[path] = std::move(f);
  return true;
}

void Incoming::drop(const std::string& path) {
  auto it = files_.find(path);
  if (it == files_.end()) return;
  if (!it->second.spool.empty()) port::files::removeFile(it->second.spool);
  held_ -= it->second.bytes.size();
  files_.erase(it);
}

bool Incoming::take(const std::string& path, std::string* bytes, std::string* error) {
  auto it = files_.find(path);
  if (it == files_.end()) {
    *error = "файл " + path + " не получен";
    return false;
  }
  File& f = it->second;
  bool ok = true;
  if (f.spool.empty()) {
    held_ -= f.bytes.size();
    *bytes = std::move(f.bytes);
  } else {
    // Read back within the size it was written with, and only as it was.
    ok = port::files::readRegularDisk(f.spool, kMaxResponseBody, *bytes) == port::files::BoundedRead::Read &&
         sha256Hex(*bytes) == f.sha;
    notePeak(held_ + bytes->size());
    port::files::removeFile(f.spool);
    if (!ok) *error = "не прочесть " + f.spool;
  }
  files_.erase(it);
  return ok;
}

size_t Incoming::peakHeld() { return s_peakHeld.load(); }
void Incoming::resetPeakHeld() { s_peakHeld.store(0); }

}  // namespace port::online::cloud

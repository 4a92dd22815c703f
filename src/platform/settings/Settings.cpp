#include "platform/settings/Settings.h"

#include "apple/files/Files.h"
#include "platform/log/Print.h"

#include <dirent.h>
#include <fcntl.h>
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

namespace port::platform::settings {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

size_t skipSpace(const std::string& t, size_t i) {
  while (i < t.size() && isSpace(t[i])) ++i;
  return i;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four characters read as hex; reading stops at the first non-digit.
unsigned hex4(const std::string& t, size_t i) {
  unsigned v = 0;
  for (size_t k = 0; k < 4; ++k) {
    int d = hexValue(t[i + k]);
    if (d < 0) break;
    v = v * 16 + unsigned(d);
  }
  return v;
}

void appendUtf8(std::string* out, unsigned cp) {
  if (cp < 0x80) {
    out->push_back(char(cp));
  } else if (cp < 0x800) {
    out->push_back(char(0xC0 | (cp >> 6)));
    out->push_back(char(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(char(0xE0 | (cp >> 12)));
    out->push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(char(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(char(0xF0 | ((cp >> 18) & 0x07)));
    out->push_back(char(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(char(0x80 | (cp & 0x3F)));
  }
}

// A new 0600 file of our own beside target replaces it whole, or target is untouched.
bool replaceWith(const std::string& target, const std::string& text) {
  return port::files::writeAtomically(target, text.data(), text.size(), 0600);
}

// Whether fd is the file that path names now, not one a save has since replaced.
bool isCurrent(int fd, const std::string& path) {
  struct stat held {
  }, now{};
  return fstat(fd, &held) == 0 && stat(path.c_str(), &now) == 0 && held.st_dev == now.st_dev &&
         held.st_ino == now.st_ino;
}

// An exclusive advisory lock on the settings file itself, held across the
// re-read, merge and replace of a save. A save by another process replaces the
// file, so a lock taken on the old file is retried on the new one. Each retry
// means another save has finished, so the limit is far above any real
// contention; it only ends the loop on a file system whose file never matches
// its path. A save that went on without the lock would overwrite what the
// others wrote, so running out of retries fails the save instead.
// wait false: the lock is only tried, and busy() tells that another holds it.
class FileLock {
 public:
  explicit FileLock(const std::string& path, bool wait = true) {
    for (int attempt = 0; attempt < 10000; ++attempt) {
      // Never through a link (O_CREAT would make the file it names, wherever that is) nor waiting
      // on a FIFO.
      int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
      if (fd < 0) fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) return;  // no file and none can be made: nothing to guard
      while (flock(fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR) {
          busy_ = errno == EWOULDBLOCK;
          close(fd);
          return;
        }
      }
      if (isCurrent(fd, path)) {
        fd_ = fd;
        return;
      }
      close(fd);
    }
    lost_ = true;
  }
  ~FileLock() {
    if (fd_ >= 0) close(fd_);
  }
  int fd() const { return fd_; }
  // True when the file kept being replaced and the lock was never had.
  bool lost() const { return lost_; }
  // True when the lock was only tried and another held it.
  bool busy() const { return busy_; }

 private:
  int fd_ = -1;
  bool lost_ = false, busy_ = false;
};

// A save killed between writing its temporary file and the rename leaves that file behind for
// ever. A save in progress holds the lock on the settings file, so what is there while the lock
// is free is stale; with the lock taken, the clean-up waits for another start. Without a settings
// file there is nothing to lock (the first save creates it), so only files a minute old go.
void removeStaleTemporaries(const std::string& file) {
  int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  // A lock won on a file that a save has just replaced guards nothing: the next save may already
  // hold the new file and be writing its temporary.
  if (fd >= 0 && (flock(fd, LOCK_EX | LOCK_NB) != 0 || !isCurrent(fd, file))) {
    close(fd);
    return;
  }
  const time_t oldest = time(nullptr) - 60;
  const size_t slash = file.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : file.substr(0, slash == 0 ? 1 : slash);
  const std::string fileName = file.substr(slash == std::string::npos ? 0 : slash + 1);
  const std::string prefix = fileName + ".tmp.";
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      // The writer's own temporaries, and those of earlier versions (mkostemp's six characters).
      const bool earlier = name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0;
      if (!earlier && !port::files::isTemporaryOf(name, fileName)) continue;
      const std::string path = dir + "/" + name;
      struct stat st {};
      if (fd >= 0 || (stat(path.c_str(), &st) == 0 && st.st_mtime < oldest)) unlink(path.c_str());
    }
    closedir(d);
  }
  if (fd >= 0) close(fd);
}

}  // namespace

std::string quote(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (unsigned char c : text) {
    switch (c) {
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", unsigned(c));
          out += buf;
        } else {
          out.push_back(char(c));
        }
    }
  }
  out.push_back('"');
  return out;
}

bool decodeString(const std::string& t, size_t at, std::string* out, size_t* end) {
  if (at >= t.size() || t[at] != '"') return false;
  std::string s;
  size_t i = at + 1;
  const size_t n = t.size();
  while (i < n) {
    char c = t[i];
    if (c == '"') {
      if (out) *out = std::move(s);
      if (end) *end = i + 1;
      return true;
    }
    if (c != '\\') {
      s.push_back(c);
      ++i;
      continue;
    }
    if (i + 1 >= n) return false;
    char e = t[i + 1];
    switch (e) {
      case 'b':
        s.push_back('\b');
        i += 2;
        break;
      case 'f':
        s.push_back('\f');
        i += 2;
        break;
      case 'n':
        s.push_back('\n');
        i += 2;
        break;
      case 'r':
        s.push_back('\r');
        i += 2;
        break;
      case 't':
        s.push_back('\t');
        i += 2;
        break;
      case 'u': {
        if (i + 6 > n) return false;
        unsigned cp = hex4(t, i + 2);
        i += 6;
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 6 <= n && t[i] == '\\' && t[i + 1] == 'u') {
          unsigned low = hex4(t, i + 2);
          cp = (cp - 0xD800) * 0x400 + low - 0xDC00 + 0x10000;
          i += 6;
        }
        appendUtf8(&s, cp);
        break;
      }
      default:
        s.push_back(e);
        i += 2;
        break;
    }
  }
  return false;
}

void Document::put(const std::string& key, const std::string& storedText) {
  auto [it, added] = values.insert_or_assign(key, storedText);
  (void)it;
  if (added) order.push_back(key);
}

void Document::remove(const std::string& key) {
  if (values.erase(key) != 0) order.erase(std::remove(order.begin(), order.end(), key), order.end());
}

bool Document::parse(const std::string& t) {
  values.clear();
  order.clear();
  const size_t n = t.size();
  size_t i = skipSpace(t, 0);
  if (i == n) return true;  // empty file: nothing to lose
  if (t[i] != '{') return false;
  ++i;
  for (;;) {
    i = skipSpace(t, i);
    std::string key;
    size_t after = 0;
    if (!decodeString(t, i, &key, &after)) {
      // An object that closes here is complete; anything else is not.
      return i < n && t[i] == '}' && order.empty() && skipSpace(t, i + 1) == n;
    }
    i = skipSpace(t, after);
    if (i >= n || t[i] != ':') return false;
    i = skipSpace(t, i + 1);
    if (i >= n) return false;
    size_t start = i;
    char c = t[i];
    if (c == '"') {
      if (!decodeString(t, i, nullptr, &i)) return false;
    } else if (c == '[' || c == '{') {
      long depth = 0;
      bool closed = false;
      while (i < n) {
        char d = t[i];
        if (d == '"') {
          if (!decodeString(t, i, nullptr, &i)) return false;
          continue;
        }
        ++i;
        if (d == '[' || d == '{')
          ++depth;
        else if ((d == ']' || d == '}') && --depth == 0) {
          closed = true;
          break;
        }
      }
      // An unclosed value is dropped: written back, it would swallow
      // every member after it.
      if (!closed) return false;
    } else {
      while (i < n && !isSpace(t[i]) && t[i] != ',' && t[i] != '}') ++i;
    }
    if (i == start) return false;
    put(key, t.substr(start, i - start));
    i = skipSpace(t, i);
    if (i < n && t[i] == ',') {
      ++i;
      continue;
    }
    return i < n && t[i] == '}' && skipSpace(t, i + 1) == n;
  }
}

std::string Document::serialize() const {
  std::string out = "{\n";
  for (size_t k = 0; k < order.size(); ++k) {
    auto it = values.find(order[k]);
    out += "  ";
    out += quote(order[k]);
    out += ": ";
    out += it == values.end() ? std::string("null") : it->second;
    out += k + 1 < order.size() ? ",\n" : "\n";
  }
  out += "}\n";
  return out;
}

namespace {

// The settings file: a regular file of a bounded size, so that a FIFO, a device or a huge file in
// its place is never waited on nor read whole.
constexpr int64_t kMaxSettingsBytes = 16 << 20;
bool readSettings(const std::string& file, std::string& text) {
  return port::files::readRegularDisk(file, kMaxSettingsBytes, text) == port::files::BoundedRead::Read;
}

// Pending changes (a set's stored text, or nothing for an erase) put on a document in order.
void replay(Document& doc, const std::vector<std::pair<std::string, std::optional<std::string>>>& changes) {
  for (const auto& [key, stored] : changes) {
    if (stored)
      doc.put(key, *stored);
    else
      doc.remove(key);
  }
}

}  // namespace

Store::Store(std::string file) : file_(std::move(file)) {}

Store::Seen Store::seenNow(const std::string& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return {};
  return {st.st_dev, st.st_ino, st.st_size,
          static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
}

void Store::loadLocked() {
  if (loaded_) return;
  loaded_ = true;
  removeStaleTemporaries(file_);
  // Taken before the read: a replacement in between is seen at the next follow.
  seen_ = seenNow(file_);
  std::string text;
  if (readSettings(file_, text)) doc_.parse(text);
}

void Store::follow() {
  std::lock_guard<std::mutex> g(mu_);
  if (!loaded_) return loadLocked();
  const Seen now = seenNow(file_);
  if (now == seen_) return;
  seen_ = now;
  std::string text;
  Document fresh;
  // Saves replace the file whole, so a file that does not read as a whole object is not another
  // process's settings: what this process holds stays. Nor is an empty one, which a writer that
  // truncates before it writes leaves for a moment, nor a file that is gone or cannot be looked at
  // (a child that dropped its rights, a player folder removed): no process signs out by removing
  // it, and the next save writes it again.
  if (now.ino == 0 || !readSettings(file_, text) || skipSpace(text, 0) == text.size() || !fresh.parse(text))
    return;
  // What a save of this process is writing is still this process's.
  replay(fresh, saving_);
  replay(fresh, changes_);
  doc_ = std::move(fresh);
}

std::string Store::get(const char* key, const std::string& fallback) {
  std::lock_guard<std::mutex> g(mu_);
  loadLocked();
  auto it = doc_.values.find(key);
  if (it == doc_.values.end()) return fallback;
  std::string value;
  if (!decodeString(it->second, 0, &value)) return fallback;
  return value;
}

void Store::set(const char* key, const std::string& value) {
  std::lock_guard<std::mutex> g(mu_);
  loadLocked();
  std::string stored = quote(value);
  doc_.put(key, stored);
  record(key, std::move(stored));
}

void Store::erase(const char* key) {
  std::lock_guard<std::mutex> g(mu_);
  loadLocked();
  doc_.remove(key);
  record(key, std::nullopt);
}

void Store::record(const char* key, std::optional<std::string> stored) {
  // Only the last change of a key matters, unless an erase lies between: an
  // erase and a later set move the key to the end of the file.
  for (auto it = changes_.rbegin(); it != changes_.rend(); ++it) {
    if (it->first != key) continue;
    if (it->second.has_value() == stored.has_value()) {
      it->second = std::move(stored);
      return;
    }
    break;
  }
  changes_.emplace_back(key, std::move(stored));
}

bool Store::save(bool wait, bool* busy) {
  // One save of this process at a time, so that an older set of changes never lands after a
  // newer one.
  std::unique_lock<std::mutex> saving(saveMu_, std::defer_lock);
  if (wait) {
    saving.lock();
  } else if (!saving.try_lock()) {
    if (busy != nullptr) *busy = true;
    return false;
  }
  // The pending changes are taken under the store's mutex; the file lock, the re-read and the
  // syncs happen outside it, so that get() never waits for another process's lock.
  std::vector<std::pair<std::string, std::optional<std::string>>> taken;
  {
    std::lock_guard<std::mutex> g(mu_);
    loadLocked();
    taken.swap(changes_);
    saving_ = taken;
  }
  // On failure the changes stay pending, ahead of any made meanwhile.
  auto giveBack = [&] {
    std::lock_guard<std::mutex> g(mu_);
    saving_.clear();
    taken.insert(taken.end(), std::make_move_iterator(changes_.begin()),
                 std::make_move_iterator(changes_.end()));
    changes_.swap(taken);
    return false;
  };

  FileLock lock(file_, wait);
  if (lock.busy()) {
    if (busy != nullptr) *busy = true;
    return giveBack();
  }
  if (lock.lost()) {
    port::log::print("ostrel: %s всё время заменяют другие процессы, настройки не записаны\n", file_.c_str());
    return giveBack();
  }
  // What is on disk now: another process may have saved since we loaded.
  Document merged;
  std::string text;
  // Read by its name: while the lock is held no save replaces the file the lock is on.
  bool readable = readSettings(file_, text);
  if (!readable) {
    struct stat st {};
    if (lstat(file_.c_str(), &st) == 0) {
      // It exists but cannot be read: never overwrite what we cannot keep.
      static std::atomic<bool> told{false};
      if (!told.exchange(true)) {
        port::log::print("ostrel: %s не читается и не будет перезаписан\n", file_.c_str());
      }
      return giveBack();
    }
    text.clear();
  }
  if (!merged.parse(text)) {
    // Keep the damaged file beside the new one before replacing it.
    if (!replaceWith(file_ + ".bad", text)) return giveBack();
    port::log::print("ostrel: %s повреждён, копия в %s.bad\n", file_.c_str(), file_.c_str());
  }
  replay(merged, taken);
  if (!replaceWith(file_, merged.serialize())) return giveBack();

  // The file as written, with the changes made during the save on top (they stay pending).
  const Seen written = seenNow(file_);
  std::lock_guard<std::mutex> g(mu_);
  seen_ = written;
  saving_.clear();
  replay(merged, changes_);
  doc_ = std::move(merged);
  return true;
}

}  // namespace port::platform::settings

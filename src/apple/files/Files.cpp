#include "apple/files/Files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include "apple/files/Game.h"
#include "platform/process/Process.h"
#include "platform/log/Print.h"

namespace port::files {

namespace {

std::mutex s_openMu;
std::atomic<Game*> s_game{nullptr};
// Replaced copies stay alive: callers may still hold references to their strings.
std::vector<std::unique_ptr<Game>> s_retired;

std::string envValue(char const* name) {
  char const* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// A relative path names a file relative to the working folder; made absolute first so that
// leading ".." components keep their meaning when the path is normalised.
std::string absolute(std::string const& path) {
  if (path.empty() || path[0] == '/') return path;
  char buf[4096];
  if (!::getcwd(buf, sizeof buf)) return path;
  return std::string(buf) + "/" + path;
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string s) {
  for (char& c : s) c = lowerAscii(c);
  return s;
}

bool endsWith(std::string const& s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string findAppIn(std::string const& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return {};
  std::string found;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name.size() > 3 && endsWith(name, ".app")) {
      found = dir + "/" + name;
      break;
    }
  }
  ::closedir(d);
  return found;
}

std::string findApp(std::string const& dir) {
  if (dir.size() > 3 && endsWith(dir, ".app")) return dir;
  std::string r = findAppIn(dir);
  if (r.empty()) r = findAppIn(dir + "/Payload");
  return r;
}

// Links are followed, so a folder may come back inside itself (a link to "." or to a parent);
// the folders on the way down are remembered and such an entry is skipped.
using FolderId = std::pair<dev_t, ino_t>;

void scanDir(Game& game, std::string const& dir, std::string const& prefix, std::vector<FolderId>& above) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string full = dir + "/" + name;
    struct stat st;
    if (::stat(full.c_str(), &st) != 0) continue;
    Node n;
    n.isDir = S_ISDIR(st.st_mode);
    FolderId id{st.st_dev, st.st_ino};
    if (n.isDir && std::find(above.begin(), above.end(), id) != above.end()) continue;
    n.size = static_cast<uint64_t>(st.st_size);
    std::string key = prefix.empty() ? name : prefix + "/" + name;
    addNode(game, key, n);
    if (n.isDir) {
      above.push_back(id);
      scanDir(game, full, key, above);
      above.pop_back();
    }
  }
  ::closedir(d);
}

Game& fallback() {
  static Game* empty = [] {
    auto* g = new Game;
    g->bundlePath = dataDir() + "/skyrend_ipad.app";
    Node root;
    root.isDir = true;
    g->nodes[""] = root;
    g->folded[""] = "";
    return g;
  }();
  return *empty;
}

bool tryVariable(char const* name) {
  std::string value = envValue(name);
  if (value.empty()) return false;
  std::string error;
  if (openGame(value, &error)) return true;
  port::log::print("ostrel: %s=%s не открыть: %s\n", name, value.c_str(), error.c_str());
  return false;
}

Game& game() {
  if (Game* g = s_game.load(std::memory_order_acquire)) return *g;
  if (tryVariable("OSTREL_GAME") || tryVariable("OSTREL_BUNDLE"))
    return *s_game.load(std::memory_order_acquire);

  // Without its own path the program starts from the working folder.
  std::string self = port::platform::process::selfPath();
  std::string folder = ".";
  if (auto slash = self.rfind('/'); slash != std::string::npos) folder = self.substr(0, slash);
  for (int i = 0; i < 8; ++i) {
    std::string app = findApp(folder + "/orig");
    if (!app.empty() && openGame(app, nullptr)) return *s_game.load(std::memory_order_acquire);
    auto cut = folder.rfind('/');
    if (cut == std::string::npos || cut == 0) break;
    folder.resize(cut);
  }

  port::log::print("ostrel: игра не указана — путь к .ipa в OSTREL_GAME или в лаунчере\n");
  Game* expected = nullptr;
  s_game.compare_exchange_strong(expected, &fallback(), std::memory_order_acq_rel);
  return *s_game.load(std::memory_order_acquire);
}

bool inBundle(Game const& g, std::string const& normalized) {
  std::string const& b = g.bundlePath;
  return normalized.size() >= b.size() && normalized.compare(0, b.size(), b) == 0 &&
         (normalized.size() == b.size() || normalized[b.size()] == '/');
}

// Folders only implied by the names below them have no entry of their own.
Node const& impliedFolder() {
  static Node const folder = [] {
    Node n;
    n.isDir = true;
    return n;
  }();
  return folder;
}

bool hasPrefix(std::string const& s, std::string const& prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

Node const* lookup(Game const& g, std::string const& path, std::string& key) {
  std::string n = normalize(path);
  if (!inBundle(g, n)) return nullptr;
  key = n.size() == g.bundlePath.size() ? std::string() : n.substr(g.bundlePath.size() + 1);
  auto it = g.nodes.find(key);
  if (it != g.nodes.end()) return &it->second;
  std::string below = key + "/";
  it = g.nodes.lower_bound(below);
  if (it != g.nodes.end() && hasPrefix(it->first, below)) return &impliedFolder();
  std::string folded = lowered(key);
  auto f = g.folded.find(folded);
  if (f != g.folded.end()) {
    key = f->second;
    it = g.nodes.find(key);
    return it == g.nodes.end() ? nullptr : &it->second;
  }
  // Lowering keeps the length, so the folder's own spelling is the start of the name found.
  f = g.folded.lower_bound(folded + "/");
  if (f == g.folded.end() || !hasPrefix(f->first, folded + "/")) return nullptr;
  key = f->second.substr(0, key.size());
  return &impliedFolder();
}

// regularOnly: a FIFO or device (a game copy's entry may be either, or a link to one) is refused
// without blocking instead of being read for ever.
template <class Bytes>
bool readDiskInto(std::string const& path, Bytes& out, bool regularOnly = false) {
  out.clear();
  FILE* f = nullptr;
  if (regularOnly) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st;
    if (fd < 0) return false;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (f = ::fdopen(fd, "rb")) == nullptr) {
      ::close(fd);
      return false;
    }
  } else {
    f = std::fopen(path.c_str(), "rb");
  }
  if (!f) return false;
  constexpr size_t kBlock = 65536;
  size_t got = 0;
  for (;;) {
    out.resize(got + kBlock);
    size_t n = std::fread(out.data() + got, 1, kBlock, f);
    got += n;
    if (n < kBlock) break;
  }
  out.resize(got);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

FILE* toMemoryFile(uint8_t const* data, size_t size) {
  int fd = ::memfd_create("ostrel", MFD_CLOEXEC);
  if (fd >= 0) {
    size_t done = 0;
    bool ok = true;
    while (done < size) {
      ssize_t w = ::write(fd, data + done, size - done);
      if (w <= 0) {
        ok = false;
        break;
      }
      done += static_cast<size_t>(w);
    }
    if (ok && ::lseek(fd, 0, SEEK_SET) == 0) {
      if (FILE* f = ::fdopen(fd, "rb")) return f;
    }
    ::close(fd);
  }
  FILE* t = std::tmpfile();
  if (!t) return nullptr;
  if (size && std::fwrite(data, 1, size, t) != size) {
    std::fclose(t);
    return nullptr;
  }
  std::rewind(t);
  return t;
}

}  // namespace

void addNode(Game& game, std::string const& key, Node const& node) {
  // Only the name itself is kept: the folders above it are found from it, so a name thousands of
  // folders deep costs its length once, not once per folder.
  game.nodes[key] = node;
  game.folded.emplace(lowered(key), key);
}

std::string normalize(std::string const& path) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string part = path.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(std::move(part));
    }
    i = j + 1;
  }
  std::string out = !path.empty() && path[0] == '/' ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out += '/';
    out += parts[k];
  }
  return out.empty() ? "." : out;
}

std::string const& dataDir() {
  static std::string const dir = [] {
    std::string p = envValue("OSTREL_DATA");
    if (!p.empty()) {
      p = absolute(p);
    } else {
      std::string xdg = envValue("XDG_DATA_HOME");
      std::string home = envValue("HOME");
      if (!xdg.empty() && xdg[0] == '/')
        p = xdg + "/skyrend";
      else if (home.empty())
        p = "skyrend";
      else
        p = absolute(home) + "/.local/share/skyrend";
    }
    p = normalize(p);
    auto make = [&](std::string const& prefix, mode_t mode) {
      if (::mkdir(prefix.c_str(), mode) == 0 || errno == EEXIST) return true;
      port::log::print("ostrel: не создать папку игрока %s\n", p.c_str());
      return false;
    };
    bool ok = true;
    for (size_t k = 1; ok && k < p.size(); ++k)
      if (p[k] == '/') ok = make(p.substr(0, k), 0755);
    // Saves, settings and account tokens live here: the user's alone.
    if (ok) make(p, 0700);
    return p;
  }();
  return dir;
}

bool openGame(std::string const& path, std::string* error) {
  std::lock_guard<std::mutex> lock(s_openMu);
  std::string dummy;
  std::string& err = error ? *error : dummy;
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0) {
    err = "файл не найден";
    return false;
  }
  auto g = std::make_unique<Game>();
  g->source = normalize(absolute(path));
  if (S_ISDIR(st.st_mode)) {
    std::string app = findApp(g->source);
    struct stat info;
    if (app.empty() || ::stat((app + "/Info.plist").c_str(), &info) != 0) {
      err = "в папке нет приложения (.app с Info.plist)";
      return false;
    }
    g->source = app;
    g->appName = app.substr(app.rfind('/') + 1);
    Node root;
    root.isDir = true;
    addNode(*g, "", root);
    std::vector<FolderId> above;
    struct stat top;
    if (::stat(app.c_str(), &top) == 0) above.push_back({top.st_dev, top.st_ino});
    scanDir(*g, app, "", above);
  } else {
    g->file = std::fopen(g->source.c_str(), "rb");
    if (!g->file) {
      err = "файл не читается";
      return false;
    }
    if (!readZipDirectory(*g, err)) return false;
  }
  g->bundlePath = dataDir() + "/" + g->appName;
  Game* raw = g.get();
  s_retired.push_back(std::move(g));
  s_game.store(raw, std::memory_order_release);
  return true;
}

void dropReplacedGames() {
  std::lock_guard<std::mutex> lock(s_openMu);
  Game* current = s_game.load(std::memory_order_acquire);
  std::erase_if(s_retired, [&](std::unique_ptr<Game> const& g) { return g.get() != current; });
}

std::string const& gameSource() { return game().source; }
std::string const& bundle() { return game().bundlePath; }

Stat stat(std::string const& path) {
  Game const& g = game();
  Stat s;
  if (inBundle(g, normalize(path))) {
    std::string key;
    if (Node const* n = lookup(g, path, key)) {
      s.exists = true;
      s.isDir = n->isDir;
      s.size = static_cast<int64_t>(n->size);
    }
    return s;
  }
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    s.exists = true;
    s.isDir = S_ISDIR(st.st_mode);
    s.size = st.st_size;
  }
  return s;
}

std::vector<std::string> list(std::string const& path) {
  Game const& g = game();
  std::vector<std::string> out;
  if (inBundle(g, normalize(path))) {
    std::string key;
    Node const* n = lookup(g, path, key);
    if (!n || !n->isDir) return out;
    std::string prefix = key.empty() ? key : key + "/";
    std::set<std::string> names;
    for (auto it = g.nodes.lower_bound(prefix); it != g.nodes.end();) {
      std::string const& k = it->first;
      if (k.compare(0, prefix.size(), prefix) != 0) break;
      if (k.size() == prefix.size()) {
        ++it;
        continue;
      }
      size_t slash = k.find('/', prefix.size());
      if (slash == std::string::npos) {
        names.insert(k.substr(prefix.size()));
        ++it;
        continue;
      }
      // A folder known from the names below it: one entry, then past its whole subtree ('0'
      // follows '/').
      std::string folder = k.substr(prefix.size(), slash - prefix.size());
      names.insert(folder);
      it = g.nodes.lower_bound(prefix + folder + "0");
    }
    out.assign(names.begin(), names.end());
    return out;
  }
  DIR* d = ::opendir(path.c_str());
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") out.push_back(std::move(name));
  }
  ::closedir(d);
  return out;
}

bool read(std::string const& path, std::vector<uint8_t>& out) {
  out.clear();
  Game const& g = game();
  if (inBundle(g, normalize(path))) {
    std::string key;
    Node const* n = lookup(g, path, key);
    if (!n || n->isDir) return false;
    if (g.file) return readZip(g, key, *n, out);
    return readDiskInto(g.source + "/" + key, out, true);
  }
  // Off the copy the file may be anything someone put there: a FIFO, a device, a huge sparse file.
  switch (readRegularDisk(path, kDiskReadLimit, out)) {
    case BoundedRead::Read:
      return true;
    case BoundedRead::NotRegular:
      port::log::print("ostrel: не прочитан %s: не обычный файл\n", path.c_str());
      return false;
    case BoundedRead::TooLarge:
      port::log::print("ostrel: не прочитан %s: больше %lld МБ\n", path.c_str(),
                       static_cast<long long>(kDiskReadLimit >> 20));
      return false;
    default:
      return false;
  }
}

bool readDisk(std::string const& path, std::vector<uint8_t>& out) { return readDiskInto(path, out); }

bool readDisk(std::string const& path, std::string& out) { return readDiskInto(path, out); }

template <class Bytes>
BoundedRead readRegularInto(std::string const& path, int64_t limit, Bytes& out) {
  out.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return BoundedRead::CannotOpen;
  struct stat st;
  BoundedRead result = ::fstat(fd, &st) != 0 ? BoundedRead::Failed
                       : !S_ISREG(st.st_mode) ? BoundedRead::NotRegular
                       : st.st_size > limit   ? BoundedRead::TooLarge
                                              : BoundedRead::Read;
  if (result == BoundedRead::Read) {
    // One byte past the limit tells a file that grew since its size was taken.
    out.resize(size_t(st.st_size) + 1);
    size_t got = 0;
    while (got < out.size()) {
      const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) result = BoundedRead::Failed;
      if (n <= 0) break;
      got += size_t(n);
      if (int64_t(got) > limit) {
        result = BoundedRead::TooLarge;
        break;
      }
      if (got == out.size()) out.resize(std::min<size_t>(out.size() * 2, size_t(limit) + 1));
    }
    out.resize(got);
  }
  ::close(fd);
  if (result != BoundedRead::Read) out.clear();
  return result;
}

BoundedRead readRegularDisk(std::string const& path, int64_t limit, std::string& out) {
  return readRegularInto(path, limit, out);
}

BoundedRead readRegularDisk(std::string const& path, int64_t limit, std::vector<uint8_t>& out) {
  return readRegularInto(path, limit, out);
}

FILE* open(std::string const& path) {
  Game const& g = game();
  if (inBundle(g, normalize(path))) {
    std::string key;
    Node const* n = lookup(g, path, key);
    if (!n || n->isDir) return nullptr;
    if (!g.file) return std::fopen((g.source + "/" + key).c_str(), "rb");
    std::vector<uint8_t> bytes;
    if (!readZip(g, key, *n, bytes)) {
      port::log::print("ostrel: не прочитать %s из %s\n", key.c_str(), g.source.c_str());
      return nullptr;
    }
    return toMemoryFile(bytes.data(), bytes.size());
  }
  return openRegularDisk(path);
}

FILE* openRegularDisk(std::string const& path) {
  // stdio opens a folder without complaint, and waits in open() on a FIFO for a writer that may
  // never come; callers want a file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (!regular && st.st_mode != 0 && !S_ISDIR(st.st_mode))
    port::log::print("ostrel: не прочитан %s: не обычный файл\n", path.c_str());
  FILE* f = regular && ::fcntl(fd, F_SETFL, 0) == 0 ? ::fdopen(fd, "rb") : nullptr;
  if (f == nullptr) ::close(fd);
  return f;
}

FILE* memoryFile(std::vector<uint8_t> const& bytes) { return toMemoryFile(bytes.data(), bytes.size()); }

bool replaceFile(std::string const& from, std::string const& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace port::files

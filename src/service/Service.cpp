#include "service/Service.h"

#include "service/Crypto.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace service {

namespace fs = std::filesystem;
namespace beast = boost::beast;

static char const* const kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS users(
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE COLLATE NOCASE,
  password TEXT NOT NULL,
  avatar TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS tokens(
  id INTEGER PRIMARY KEY,
  hash TEXT NOT NULL UNIQUE,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  device_name TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  revoked INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS device_codes(
  id INTEGER PRIMARY KEY,
  device_hash TEXT NOT NULL UNIQUE,
  user_code TEXT NOT NULL UNIQUE,
  device_name TEXT NOT NULL,
  expires_at INTEGER NOT NULL,
  state TEXT NOT NULL DEFAULT 'pending',
  user_id INTEGER REFERENCES users(id) ON DELETE CASCADE);
CREATE TABLE IF NOT EXISTS web_sessions(
  hash TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS friends(
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  friend_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  PRIMARY KEY(user_id, friend_id));
CREATE TABLE IF NOT EXISTS friend_requests(
  from_user INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  to_user INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  PRIMARY KEY(from_user, to_user));
CREATE TABLE IF NOT EXISTS board_entries(
  id INTEGER PRIMARY KEY,
  board TEXT NOT NULL,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  score INTEGER NOT NULL,
  replay TEXT NOT NULL DEFAULT '',
  updated_at INTEGER NOT NULL,
  UNIQUE(board, user_id));
CREATE INDEX IF NOT EXISTS board_rank ON board_entries(board, score, updated_at);
CREATE TABLE IF NOT EXISTS challenges(
  id INTEGER PRIMARY KEY,
  from_user INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  to_user INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  board TEXT NOT NULL,
  score INTEGER NOT NULL,
  comment TEXT NOT NULL,
  replay TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  fetched INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS challenges_to ON challenges(to_user, fetched);
CREATE TABLE IF NOT EXISTS achievements(
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  key TEXT NOT NULL,
  unlocked INTEGER NOT NULL DEFAULT 0,
  unlocked_at TEXT NOT NULL DEFAULT '',
  current INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY(user_id, key));
CREATE TABLE IF NOT EXISTS buckets(
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  revision INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL DEFAULT '',
  created_epoch INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY(user_id, name));
CREATE TABLE IF NOT EXISTS bucket_files(
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  bucket TEXT NOT NULL,
  path TEXT NOT NULL,
  sha256 TEXT NOT NULL,
  size INTEGER NOT NULL,
  updated_at TEXT NOT NULL,
  modified INTEGER,
  PRIMARY KEY(user_id, bucket, path));
CREATE INDEX IF NOT EXISTS bucket_files_sha ON bucket_files(sha256);
CREATE TABLE IF NOT EXISTS levels(
  id TEXT PRIMARY KEY,
  author_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  description TEXT NOT NULL,
  base TEXT NOT NULL,
  mode TEXT NOT NULL,
  time_limit INTEGER NOT NULL,
  data TEXT NOT NULL,
  map_file TEXT NOT NULL DEFAULT '',
  hash TEXT NOT NULL,
  version INTEGER NOT NULL,
  downloads INTEGER NOT NULL DEFAULT 0,
  reports INTEGER NOT NULL DEFAULT 0,
  hidden INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS level_ratings(
  level_id TEXT NOT NULL REFERENCES levels(id) ON DELETE CASCADE,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  stars INTEGER NOT NULL,
  PRIMARY KEY(level_id, user_id));
CREATE TABLE IF NOT EXISTS level_reports(
  level_id TEXT NOT NULL REFERENCES levels(id) ON DELETE CASCADE,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  reason TEXT NOT NULL,
  PRIMARY KEY(level_id, user_id));
)SQL";

Service::Service(Config config) : config_(std::move(config)) {
  db_.onChange([this](char const* table) {
    if (!table || std::string_view(table) == "tokens" || std::string_view(table) == "users") {
      std::lock_guard<std::mutex> lock(tokenAccountsMutex_);
      tokenAccounts_.clear();
    }
  });
}

Service::~Service() { close(); }

void Service::open(Use use) {
  if (!cryptoInit()) throw std::runtime_error("libsodium did not start");
  std::error_code ec;
  // An operator's command works on a folder a service made; a mistyped one is not made anew.
  if (use == Use::command && !fs::is_regular_file(config_.dataDir + "/service.db", ec))
    throw std::runtime_error(config_.dataDir +
                             " holds no service database; give the folder the service keeps its data in");
  fs::create_directories(config_.dataDir + "/files", ec);
  if (!ec) fs::create_directories(incomingDir(), ec);
  if (!ec) fs::create_directories(levelMapsDir(), ec);
  if (ec) throw std::runtime_error(config_.dataDir + ": " + ec.message());
  // One service a folder: two would share the stored files, and one could remove a file the
  // other has just decided to keep. An operator's command changes rows only, beside a running
  // service (SQLite keeps the two writers apart), and clears nothing.
  if (use == Use::serve) holdFolder();
  db_.open(config_.dataDir + "/service.db");
  db_.exec(kSchema);
  upgradeStorageSchema(db_);
  upgradeLevelSchema(db_);
  if (use == Use::serve) {
    // What an ended process left.
    removeLeftovers();
    moveLevelMapsToFiles();
  }
  // Checked for names no account has, so that they take as long as a wrong password does.
  if (dummyHash_.empty()) dummyHash_ = hashPassword(randomToken());
  catalogue_.clear();
  catalogueLoaded_ = false;
  std::string file = config_.achievementsFile;
  if (file.empty()) {
    // The catalogue the game ships: config/achievements/clovent.json beside the program or above it.
    std::error_code ec;
    fs::path dir = fs::read_symlink("/proc/self/exe", ec).parent_path();
    for (int i = 0; i < 6 && !ec && !dir.empty(); ++i, dir = dir.parent_path()) {
      fs::path candidate = dir / "config/achievements/clovent.json";
      if (fs::exists(candidate, ec)) {
        file = candidate.string();
        break;
      }
      if (dir == dir.parent_path()) break;
    }
  }
  if (!file.empty()) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error(file + ": cannot read the achievements catalogue");
    std::stringstream text;
    text << in.rdbuf();
    std::string body = text.str();
    auto parsed = parseBody(body);
    json::array const* list = nullptr;
    if (parsed && parsed->is_array()) list = &parsed->as_array();
    if (parsed && parsed->is_object() && parsed->as_object().contains("achievements") &&
        parsed->as_object().at("achievements").is_array())
      list = &parsed->as_object().at("achievements").as_array();
    if (list) {
      // The game's catalogue ({"achievements":[{"key":...}]}) or a plain array of keys.
      for (auto const& e : *list) {
        if (e.is_string()) catalogue_.insert(std::string(e.as_string()));
        else if (e.is_object() && e.as_object().contains("key") && e.as_object().at("key").is_string())
          catalogue_.insert(std::string(e.as_object().at("key").as_string()));
      }
    } else if (parsed) {
      throw std::runtime_error(file + ": the achievements catalogue holds no list of keys");
    } else {
      // One key a line; # starts a comment.
      std::istringstream lines(body);
      std::string line;
      while (std::getline(lines, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        catalogue_.insert(line.substr(start));
      }
    }
    catalogueLoaded_ = true;
  }
}

void Service::close() {
  db_.close();
  if (folderLock_ >= 0) ::close(folderLock_);
  folderLock_ = -1;
  if (folderDirLock_ >= 0) ::close(folderDirLock_);
  folderDirLock_ = -1;
}

void Service::holdFolder() {
  if (folderLock_ >= 0) return;
  // The folder itself is locked: removing or replacing service.lock cannot let a second
  // service in, and every name of the folder (a link, a bind mount) is the same folder.
  int dir = ::open(config_.dataDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) throw std::runtime_error(config_.dataDir + ": " + std::strerror(errno));
  if (::flock(dir, LOCK_EX | LOCK_NB) != 0) {
    int const err = errno;
    ::close(dir);
    if (err != EWOULDBLOCK) throw std::runtime_error(config_.dataDir + ": " + std::strerror(err));
    throw servedElsewhere(lockHolder());
  }
  // Beside it a record lock on service.lock, which says the holder's process id.
  std::string const path = config_.dataDir + "/service.lock";
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    int const err = errno;
    ::close(dir);
    throw std::runtime_error(path + ": " + std::strerror(err));
  }
  struct flock want {};
  want.l_type = F_WRLCK;
  want.l_whence = SEEK_SET;
  if (::fcntl(fd, F_SETLK, &want) != 0) {
    int const err = errno;
    ::close(fd);
    ::close(dir);
    if (err != EACCES && err != EAGAIN) throw std::runtime_error(path + ": " + std::strerror(err));
    throw servedElsewhere(lockHolder());
  }
  folderLock_ = fd;
  folderDirLock_ = dir;
}

// The process holding service.lock, 0 when none can be told (the file gone or replaced).
pid_t Service::lockHolder() const {
  int fd = ::open((config_.dataDir + "/service.lock").c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return 0;
  struct flock holder {};
  holder.l_type = F_WRLCK;
  holder.l_whence = SEEK_SET;
  bool const known = ::fcntl(fd, F_GETLK, &holder) == 0 && holder.l_type != F_UNLCK && holder.l_pid > 0;
  ::close(fd);
  return known ? holder.l_pid : 0;
}

std::runtime_error Service::servedElsewhere(pid_t holder) const {
  return std::runtime_error("the data folder " + config_.dataDir + " is served by another service" +
                            (holder > 0 ? " (process " + std::to_string(holder) + ")" : std::string()) +
                            "; one folder takes one service");
}

Service::Reopened Service::reopenDatabase(std::function<void(uint64_t)> const& lostThrough,
                                          std::string& error) {
  {
    std::lock_guard<DatabaseMutex> lock(mutex_);
    lostThrough(db_.commits());
    // A request that let the lock go for a while may still hold a statement of this connection.
    if (db_.statementsOut()) return Reopened::notYet;
    try {
      if (!db_.reopen()) return Reopened::notYet;
    } catch (DatabaseError const& e) {
      error = e.what();
      // The disk failing again may pass: tried again after the pause; a file that is no
      // database any more will not.
      return e.diskFailed() ? Reopened::notYet : Reopened::failed;
    }
  }
  if (db_.syncLog() == 0 && db_.commits() > 0) return Reopened::notYet;
  db_.refuseWrites(false);
  return Reopened::done;
}

int64_t Service::now() const {
  int64_t t = testClock_.load();
  return t != kNoTestClock ? t : static_cast<int64_t>(std::time(nullptr));
}

std::string Service::stamp(int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

bool validId(std::string_view id) {
  if (id.empty() || id.size() > 128) return false;
  for (char c : id)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-')) return false;
  return true;
}

bool validLevelId(std::string_view id) {
  if (id.size() != 24) return false;
  for (char c : id)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

bool validStoragePath(std::string_view path) {
  int parts = 0;
  while (true) {
    auto slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    if (part.empty() || part.size() > 100 || part == "." || part == "..") return false;
    for (char c : part)
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-')) return false;
    if (++parts > 4) return false;
    if (slash == std::string_view::npos) return true;
    path = path.substr(slash + 1);
  }
}

std::string Service::blobPath(std::string const& sha) const {
  return config_.dataDir + "/files/" + sha.substr(0, 2) + "/" + sha;
}

namespace {

// The test control's: the next syncs of stored files and of their folders that fail.
std::atomic<int> failingFileSyncs{0}, failingFolderSyncs{0};

bool injectedFailure(std::atomic<int>& left) {
  int n = left.load();
  while (n > 0 && !left.compare_exchange_weak(n, n - 1)) {
  }
  return n > 0;
}

bool syncFd(int fd, bool folder) { return !injectedFailure(folder ? failingFolderSyncs : failingFileSyncs) && ::fsync(fd) == 0; }

bool syncPath(std::string const& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = syncFd(fd, (flags & O_DIRECTORY) != 0);
  ::close(fd);
  return ok;
}

}  // namespace

void failFileSyncs(int files, int folders) {
  failingFileSyncs = files;
  failingFolderSyncs = folders;
}

std::string partPath(std::string const& path) { return path + ".tmp" + std::to_string(::getpid()) + "-" + randomHex(4); }

bool writeAllOf(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool finishFileDurably(int fd, std::string const& part, std::string const& path) {
  bool ok = syncFd(fd, false);
  ok = ::close(fd) == 0 && ok;
  std::string folder = fs::path(path).parent_path().string();
  if (ok) ok = ::rename(part.c_str(), path.c_str()) == 0 && syncPath(folder, O_RDONLY | O_DIRECTORY);
  if (!ok) ::unlink(part.c_str());
  return ok;
}

bool writeFileDurably(std::string const& path, std::string_view bytes) {
  std::string tmp = partPath(path);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  if (!writeAllOf(fd, bytes)) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return false;
  }
  return finishFileDurably(fd, tmp, path);
}

namespace {

// A body the server read into a file becomes the stored file under a second name: synced, linked,
// and the folder synced. Where the file system links no files it is copied instead.
bool linkDurably(std::string const& from, std::string const& path) {
  if (!syncPath(from, O_RDONLY)) return false;
  std::string folder = fs::path(path).parent_path().string();
  if (::link(from.c_str(), path.c_str()) == 0) return syncPath(folder, O_RDONLY | O_DIRECTORY);
  if (errno == EEXIST) return true;
  std::string tmp = path + ".tmp" + std::to_string(::getpid()) + "-" + randomHex(4);
  std::error_code ec;
  if (!fs::copy_file(from, tmp, ec) || !syncPath(tmp, O_RDONLY)) {
    fs::remove(tmp, ec);
    return false;
  }
  bool ok = ::rename(tmp.c_str(), path.c_str()) == 0 && syncPath(folder, O_RDONLY | O_DIRECTORY);
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

}  // namespace

namespace {

// The token an Authorization header bears, when it bears one.
std::optional<std::string_view> bearerToken(http::request_header<> const& header) {
  auto it = header.find(http::field::authorization);
  if (it == header.end()) return std::nullopt;
  std::string_view const v = it->value();
  constexpr std::string_view prefix = "Bearer ";
  if (v.size() <= prefix.size() || v.substr(0, prefix.size()) != prefix) return std::nullopt;
  return v.substr(prefix.size());
}

}  // namespace

std::string Service::storeBody(Call& call) {
  if (call.bodyStored && call.bodySha) {
    // Stored before the lock: from here the rows decide whether it stays, as after storeNamed().
    call.bodyStored = false;
    forgetStoring(*call.bodySha);
    return *call.bodySha;
  }
  if (call.bodyStoreFailed) throw std::runtime_error("cannot store a file");
  // Hashing a large upload takes long: other requests go on meanwhile.
  std::optional<std::string> sha = call.bodySha;
  if (!sha) sha = unlocked([&] { return bodyHash(call); });
  if (!sha) throw std::runtime_error("cannot read an upload");
  call.bodySha = sha;
  call.bodyStoreFailed = true;  // until it is stored: the handler's end drops what a failure left
  if (call.bodyFile.empty())
    storeNamed(*sha, [&](std::string const& path) { return writeFileDurably(path, call.req.body()); });
  else
    storeNamed(*sha, [&](std::string const& path) { return linkDurably(call.bodyFile, path); });
  call.bodyStoreFailed = false;
  return *sha;
}

void Service::storeBeforeLock(Call& call) {
  // Only for a player whose token was valid a moment ago: a stranger's body is never written.
  if (!call.bodySha || !call.bodyFile.empty() || !storesFile(call.req)) return;
  auto token = bearerToken(call.req);
  if (!token || !knownTokenAccount(*token)) return;
  holdStoring(*call.bodySha);
  std::string const& body = call.req.body();
  if (storeNamedUnlocked(*call.bodySha,
                         [&](std::string const& path) { return writeFileDurably(path, body); })) {
    call.bodyStored = true;
    return;
  }
  // Answered as failed by the handler: a sync that failed is not tried again, as its pages may
  // be gone while a second one succeeds.
  call.bodyStoreFailed = true;
  forgetStoring(*call.bodySha);
}

void Service::holdStoring(std::string const& sha) {
  std::lock_guard<std::mutex> lock(storingMutex_);
  storing_.insert(sha);
}

void Service::forgetStoring(std::string const& sha) {
  std::lock_guard<std::mutex> lock(storingMutex_);
  storing_.erase(storing_.find(sha));
}

std::optional<std::string> Service::bodyHash(Call const& call) {
  if (call.bodyFile.empty()) return sha256Hex(call.req.body());
  return sha256HexOfFile(call.bodyFile);
}

bool Service::storesBody(Call const& call) {
  return storesFile(call.req) || (call.method == "PUT" && call.path == "/account/avatar");
}

template <class Write>
void Service::storeNamed(std::string const& sha, Write&& write) {
  // The name is held in storing_ so that a drop of the same content cannot remove it under the write.
  holdStoring(sha);
  struct Done {
    Service& service;
    std::string const& sha;
    ~Done() { service.forgetStoring(sha); }
  } done{*this, sha};
  bool ok = unlocked([&] { return storeNamedUnlocked(sha, write); });
  if (!ok) throw std::runtime_error("cannot store a file");
}

template <class Write>
bool Service::storeNamedUnlocked(std::string const& sha, Write&& write) {
  std::string path = blobPath(sha);
  std::error_code ec;
  std::string folder = fs::path(path).parent_path().string();
  bool const made = fs::create_directories(folder, ec);
  if (ec) return false;
  // A folder made now, or one whose name a sync that failed may not have put on disk.
  if (made || filesFolderUnsynced_.exchange(false)) {
    if (!syncPath(config_.dataDir + "/files", O_RDONLY | O_DIRECTORY)) {
      filesFolderUnsynced_ = true;
      return false;
    }
  }
  // A file already there may be one whose folder's sync failed: kept only once that succeeds.
  if (fs::exists(path, ec)) return syncPath(folder, O_RDONLY | O_DIRECTORY);
  return write(path);
}

namespace {

// Whether a name is one the service gives its stored files: `digits` hex digits, or those and the
// suffix of a part being written. The folders may be links to ones the operator keeps more in.
bool ownFileName(std::string const& name, size_t digits, bool& partial) {
  if (name.size() < digits) return false;
  for (size_t i = 0; i < digits; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(name[i])) || std::isupper(static_cast<unsigned char>(name[i])))
      return false;
  partial = name.size() > digits;
  return !partial || name.compare(digits, 4, ".tmp") == 0;
}

bool plainFile(fs::directory_entry const& e) {
  std::error_code ec;
  return e.symlink_status(ec).type() == fs::file_type::regular;
}

}  // namespace

void Service::removeLeftovers() {
  std::set<std::string> used;
  auto st = db_.prepare("SELECT sha256 FROM bucket_files UNION SELECT avatar FROM users WHERE avatar<>''");
  while (st.step()) used.insert(st.text(0));
  std::error_code ec;
  bool partial = false;
  for (fs::recursive_directory_iterator it(config_.dataDir + "/files", ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (!plainFile(*it) || !ownFileName(name, 64, partial)) continue;
    // A part written when the process was killed, or a file whose row never came or is gone.
    std::error_code one;
    if (partial || !used.count(name)) fs::remove(it->path(), one);
  }
  // Level maps no level names: written for an upload the process did not live to commit.
  std::set<std::string> maps;
  auto named = db_.prepare("SELECT map_file FROM levels WHERE map_file<>''");
  while (named.step()) maps.insert(named.text(0));
  for (fs::directory_iterator it(levelMapsDir(), ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (!plainFile(*it) || !ownFileName(name, 24, partial)) continue;
    std::error_code one;
    if (partial || !maps.count(name)) fs::remove(it->path(), one);
  }
  // Bodies being read when the process ended belong to no request now. Only the server's own
  // files go: the folder may be one elsewhere the operator pointed it at, holding more.
  for (fs::directory_iterator it(incomingDir(), ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code one;
    if (it->path().filename().string().rfind("body-", 0) == 0 && it->symlink_status(one).type() == fs::file_type::regular)
      fs::remove(it->path(), one);
  }
}

void Service::dropBlobIfUnused(std::string const& sha) {
  if (sha.empty()) return;
  // The rows that stopped naming it may not be on disk yet: a crash or a power loss before would
  // bring them back without their file. Whether it is still unused is asked once they are.
  db_.afterCommit([this, sha] {
    // Held while deciding and removing: a write of the same content waits, then finds it gone.
    std::lock_guard<std::mutex> lock(storingMutex_);
    if (storing_.count(sha)) return;
    auto used = db_.prepare("SELECT 1 FROM bucket_files WHERE sha256=?1 UNION ALL SELECT 1 FROM users WHERE avatar=?1 LIMIT 1");
    used.bind(1, sha);
    if (used.step()) return;
    std::error_code ec;
    fs::remove(blobPath(sha), ec);
  });
}

std::optional<Reply> Service::textColumnReply(char const* table, char const* column, int64_t rowid, std::string prefix,
                                              std::string suffix) {
  int fd = ::open(incomingDir().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return std::nullopt;
  beast::file_posix file;
  file.native_handle(fd);  // closed with it
  bool plain = true;
  bool ok = db_.readColumn(table, column, rowid, [&](std::string_view piece) {
    for (char c : piece)
      if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x80) plain = false;
    boost::system::error_code ec;
    while (plain && !piece.empty() && !ec) piece.remove_prefix(file.write(piece.data(), piece.size(), ec));
    return plain && !ec;
  });
  boost::system::error_code ec;
  if (ok) file.seek(0, ec);
  if (!ok || ec) return std::nullopt;
  auto body = std::make_shared<http::file_body::value_type>();
  body->reset(std::move(file), ec);
  if (ec) return std::nullopt;
  return openFileReply(std::move(body), "application/json", std::move(prefix), std::move(suffix));
}

void Service::logSignal(std::string const& room, bool fromHost, std::string const& data) {
  if (!config_.testControl) return;
  std::lock_guard<DatabaseMutex> lock(mutex_);
  if (!logRequests_) return;
  signalLogBytes_ += data.size();
  signalLog_.push_back(LoggedSignal{room, fromHost ? "host" : "guest", data});
  while (signalLog_.size() > 100000 || (signalLog_.size() > 1 && signalLogBytes_ > (size_t{256} << 20))) {
    signalLogBytes_ -= signalLog_.front().data.size();
    signalLog_.pop_front();
  }
}

Reply Service::handle(HttpRequest const& req, std::string const& remote, std::string const& bodyFile,
                      uint64_t bodyFileSize, StoredBody prepared) {
  std::unique_lock<DatabaseMutex> lock(mutex_, std::defer_lock);
  return *handleLocked(lock, req, remote, bodyFile, bodyFileSize, prepared);
}

std::optional<Reply> Service::handleIfFree(HttpRequest const& req, std::string const& remote,
                                           std::chrono::microseconds wait) {
  std::unique_lock<DatabaseMutex> lock(mutex_, std::defer_lock);
  if (!lock.try_lock_for(wait)) return std::nullopt;
  StoredBody none;
  return handleLocked(lock, req, remote, {}, 0, none);
}

std::optional<Reply> Service::storeAndHandleIfFree(HttpRequest const& req, std::string const& remote,
                                                   StoredBody& prepared, std::chrono::microseconds wait) {
  std::unique_lock<DatabaseMutex> lock(mutex_, std::defer_lock);
  return handleLocked(lock, req, remote, {}, 0, prepared, true, wait);
}

bool Service::storesFile(HttpRequest const& req) {
  std::string_view const target = req.target();
  std::string_view const path = target.substr(0, target.find('?'));
  return req.method() == http::verb::put && path.rfind("/games/clovent/storage/", 0) == 0 &&
         path.size() > 5 && path.substr(path.size() - 5) == "/file";
}

std::optional<Reply> Service::handleLocked(std::unique_lock<DatabaseMutex>& lock, HttpRequest const& req,
                                           std::string const& remote, std::string const& bodyFile,
                                           uint64_t bodyFileSize, StoredBody& prepared, bool onlyIfFree,
                                           std::chrono::microseconds wait) {
  std::string target(req.target());
  auto q = target.find('?');
  Call call{req,
            remote,
            std::string(req.method_string()),
            target.substr(0, q),
            q == std::string::npos ? std::string() : target.substr(q + 1),
            {},
            {},
            0,
            bodyFile,
            bodyFileSize,
            {},
            false,
            false,
            {}};
  call.query = parseQuery(call.rawQuery);
  {
    std::string_view p = call.path;
    while (!p.empty()) {
      auto slash = p.find('/');
      if (slash != 0) call.parts.emplace_back(p.substr(0, slash));
      if (slash == std::string_view::npos) break;
      p = p.substr(slash + 1);
    }
  }
  // What was done before: the call holds the stored file's name from here.
  call.bodySha = std::move(prepared.sha);
  call.bodyStored = std::exchange(prepared.owner_, nullptr) != nullptr;
  call.bodyStoreFailed = prepared.failed;
  if (!lock.owns_lock()) {
    // A body to be stored is hashed before the lock is taken: letting it go for that and taking
    // it again costs more than the hash, and makes the other threads wait for it twice.
    if (storesBody(call)) {
      if (!call.bodySha) call.bodySha = bodyHash(call);
      if (!call.bodyStored && !call.bodyStoreFailed) storeBeforeLock(call);
    }
    bool const tried = call.bodyStored || call.bodyStoreFailed;
    if (onlyIfFree && (!tried || !lock.try_lock_for(wait))) {
      prepared.sha = std::move(call.bodySha);
      prepared.failed = call.bodyStoreFailed;
      if (std::exchange(call.bodyStored, false)) prepared.owner_ = this;
      return std::nullopt;
    }
    if (!lock.owns_lock()) lock.lock();
  }
  held_ = &lock;
  struct Release {
    Service& s;
    ~Release() {
      s.db_.resetStatements();
      s.held_ = nullptr;
    }
  } release{*this};
  uint64_t before = db_.commits();
  Reply reply = route(call);
  // Stored before the lock for a request refused before it came to the file; or a store that
  // failed, whose file may be there all the same (its folder's sync failed) with no row naming it.
  if (call.bodyStored) {
    call.bodyStored = false;
    forgetStoring(*call.bodySha);
    dropBlobIfUnused(*call.bodySha);
  } else if (call.bodyStoreFailed && call.bodySha) {
    dropBlobIfUnused(*call.bodySha);
  }
  // A write is answered once it is on disk: the server waits for the log's sync.
  if (db_.commits() != before) reply.syncCommit = db_.commits();
  return reply;
}

Reply Service::route(Call& call) {
  HttpRequest const& req = call.req;
  bool isControl = !call.parts.empty() && call.parts[0] == "test";
  if (config_.testControl && !isControl) {
    if (logRequests_) {
      LoggedRequest entry{call.method, call.path, call.rawQuery, call.body(), {}};
      for (auto const& f : req) entry.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
      requestLogBytes_ += entry.body.size();
      requestLog_.push_back(std::move(entry));
      while (requestLog_.size() > 10000 || (requestLog_.size() > 1 && requestLogBytes_ > (size_t{512} << 20))) {
        requestLogBytes_ -= requestLog_.front().body.size();
        requestLog_.pop_front();
      }
    }
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
      if ((it->method != "*" && it->method != call.method) || it->path != call.path) continue;
      Reply r = it->status ? rawReply(it->status, it->body, "application/json") : Reply{};
      if (!it->location.empty()) r.res.set(http::field::location, it->location);
      bool answer = it->status != 0;
      r.delayMs = it->delayMs;
      r.fault = it->drop ? Reply::Fault::drop : it->cut ? Reply::Fault::cutBody : Reply::Fault::none;
      if (it->times > 0 && --it->times == 0) faults_.erase(it);
      if (answer || r.fault == Reply::Fault::drop) return r;
      // A delay or cut alone: answer as usual, then apply it.
      Reply real = dispatch(call);
      real.delayMs = r.delayMs;
      real.fault = r.fault;
      return real;
    }
  }
  return dispatch(call);
}

Reply Service::dispatch(Call& call) {
  try {
    auto const& p = call.parts;
    if (call.path == "/health") {
      if (call.method != "GET" && call.method != "HEAD") return errorReply(405, "Method not allowed");
      db_.prepare("SELECT 1").run();
      return jsonReply(200, json::object{{"status", "ok"}, {"time", stamp(now())}});
    }
    if (!p.empty() && p[0] == "account") return account(call);
    if (!p.empty() && p[0] == "avatars") return avatars(call);
    if (!p.empty() && (p[0] == "device" || p[0] == "settings" || p[0] == "login" || p[0] == "logout"))
      return pages(call);
    if (p.size() >= 2 && p[0] == "games" && p[1] == "skyrend") return pages(call);
    if (!p.empty() && p[0] == "test") {
      if (!config_.testControl) return errorReply(404, "Not found");
      if (p.size() >= 2 && p[1] == "files") return testFiles(call);
      return control(call);
    }
    if (p.size() >= 3 && p[0] == "games" && p[1] == "clovent") {
      std::string const& family = p[2];
      if (family == "leaderboards") return boards(call);
      if (family == "challenges") return challenges(call);
      if (family == "achievements") return achievements(call);
      if (family == "storage") return storage(call);
      if (family == "levels") return levels(call);
    }
    if (isReleasePath(call)) return releases(call);
    return errorReply(404, "Not found");
  } catch (WritesRefused const&) {
    Reply r = errorReply(503,
                         "Writes are refused for now: the database could not be synced to disk and is being "
                         "read again; try again");
    r.res.set(http::field::retry_after, "5");
    return r;
  } catch (DatabaseError const& e) {
    return errorReply(500, std::string("Database error: ") + e.what());
  } catch (std::exception const& e) {
    return errorReply(500, std::string("Server error: ") + e.what());
  }
}

Service::BodyAllowance Service::bodyAllowance(http::request_header<> const& header) {
  std::lock_guard<DatabaseMutex> lock(mutex_);
  BodyAllowance out;
  out.limit = config_.strangerBodyBytes;
  out.overLimit = "Request body over the limit";
  std::string_view target = header.target();
  std::string_view path = target.substr(0, target.find('?'));
  if (config_.testControl && path.substr(0, 6) == "/test/") {
    out.sender = 0;
    out.limit = config_.maxBodyBytes;
    return out;
  }
  if (auto token = bearerToken(header)) out.sender = tokenAccount(*token);
  if (!out.sender) return out;
  // Each endpoint's own bound, so a body its handler would refuse is refused before it is read.
  auto const verb = header.method();
  auto under = [&](std::string_view prefix) { return path.substr(0, prefix.size()) == prefix; };
  int64_t const envelope = 64 * 1024;  // the JSON around a replay or map
  if (verb == http::verb::put && under("/games/clovent/storage/") && path.size() > 5 &&
      path.substr(path.size() - 5) == "/file") {
    out.limit = std::max<int64_t>(config_.maxFileBytes, 0);
    out.overLimit = "The file is larger than this storage takes (" + std::to_string(config_.maxFileBytes) + " bytes)";
  } else if (verb == http::verb::post && under("/games/clovent/storage/")) {
    out.limit = std::max<int64_t>(1024 * 1024, int64_t{config_.maxFilesPerBucket} * 1024);
  } else if (under("/games/clovent/leaderboards/") || under("/games/clovent/challenges")) {
    out.limit = config_.maxReplayBytes + envelope;
  } else if (under("/games/clovent/levels") && std::count(path.begin(), path.end(), '/') <= 4) {
    out.limit = kMaxLevelMapBytes + envelope;  // an upload: /games/clovent/levels[/<id>]
  } else if (verb == http::verb::put && path == "/account/avatar") {
    out.limit = kMaxAvatarBytes;
    out.overLimit = "An avatar is at most 2 MiB";
  }
  out.limit = std::min(out.limit, config_.maxBodyBytes);
  return out;
}

bool Service::authenticate(Call& call) {
  auto token = bearerToken(call.req);
  if (!token) return false;
  auto account = tokenAccount(*token);
  if (!account) return false;
  call.userId = *account;
  return true;
}

std::optional<int64_t> Service::knownTokenAccount(std::string_view token) {
  std::string const hash = tokenHash(token);
  std::lock_guard<std::mutex> lock(tokenAccountsMutex_);
  if (auto it = tokenAccounts_.find(hash); it != tokenAccounts_.end()) return it->second;
  return std::nullopt;
}

std::optional<int64_t> Service::tokenAccount(std::string_view token) {
  std::string hash = tokenHash(token);
  {
    std::lock_guard<std::mutex> lock(tokenAccountsMutex_);
    if (auto it = tokenAccounts_.find(hash); it != tokenAccounts_.end()) return it->second;
  }
  auto st = db_.prepare("SELECT user_id FROM tokens WHERE hash=?1 AND revoked=0");
  st.bind(1, hash);
  if (!st.step()) return std::nullopt;
  int64_t const account = st.integer(0);
  std::lock_guard<std::mutex> lock(tokenAccountsMutex_);
  // Bounded: a crowd of players signing in again and again cannot grow it for good.
  if (tokenAccounts_.size() >= 100000) tokenAccounts_.clear();
  tokenAccounts_.emplace(std::move(hash), account);
  return account;
}

std::optional<std::string> Service::userNameForToken(std::string const& token) {
  std::lock_guard<DatabaseMutex> lock(mutex_);
  try {
    auto account = tokenAccount(token);
    if (!account) return std::nullopt;
    auto st = db_.prepare("SELECT name FROM users WHERE id=?1");
    st.bind(1, *account);
    if (st.step()) return st.text(0);
  } catch (DatabaseError const&) {
  }
  return std::nullopt;
}

bool Service::withinRate(std::map<std::string, std::deque<int64_t>>& times, std::string const& key, int limit,
                         int64_t window) {
  int64_t const t = now();
  // Addresses seen long ago are forgotten before the map grows without bound.
  if (times.size() > 100000) times.clear();
  auto& seen = times[key];
  while (!seen.empty() && seen.front() <= t - window) seen.pop_front();
  if (static_cast<int>(seen.size()) >= limit) return false;
  seen.push_back(t);
  return true;
}

std::optional<json::object> Service::objectBody(Call const& call, Reply& error, bool emptyIsObject) {
  if (emptyIsObject && call.bodySize() == 0) return json::object{};
  // A small body is parsed at once: letting the database go and taking it again costs more, and
  // may leave the thread waiting for it behind another request.
  auto parse = [&] { return parseBody(call); };
  auto v = call.bodySize() <= 16 * 1024 ? parse() : unlocked(parse);
  if (!v) {
    error = errorReply(400, "Malformed JSON");
    return std::nullopt;
  }
  if (!v->is_object()) {
    error = errorReply(400, "A JSON object is wanted");
    return std::nullopt;
  }
  return std::move(v->as_object());
}

std::string Service::passwordHash(std::string const& password) {
  if (password.empty()) return "!";
  std::string hash = unlocked([&] { return hashPassword(password); });
  if (hash.empty()) throw std::runtime_error("password hashing failed");
  return hash;
}

bool Service::passwordMatches(std::string const& hash, std::string const& password) {
  // "!" (no password) matches nothing, yet is checked against the stand-in so it takes as long.
  bool real = hash.size() > 1;
  bool ok = unlocked([&] { return verifyPassword(real ? hash : dummyHash_, password); });
  return real && ok;
}

int Service::runCommand(std::vector<std::string> const& args, std::string& message) {
  std::lock_guard<DatabaseMutex> lock(mutex_);
  if (args.size() == 2 && args[0] == "unhide-level") {
    if (!validLevelId(args[1])) {
      message = "not a level id: " + args[1];
      return 2;
    }
    Transaction tx(db_);
    auto st = db_.prepare("UPDATE levels SET hidden=0, reports=0 WHERE id=?1");
    st.bind(1, args[1]).run();
    if (db_.changes() == 0) {
      message = "no level " + args[1];
      return 1;
    }
    db_.prepare("DELETE FROM level_reports WHERE level_id=?1").bind(1, args[1]).run();
    tx.commit();
    message = "level " + args[1] + " is listed again";
    return 0;
  }
  message = "unknown command";
  return 2;
}

}  // namespace service

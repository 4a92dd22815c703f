#include "service/Database.h"

#include <sqlite3.h>

#include <algorithm>

#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace service {

static void check(sqlite3* db, int rc, char const* what) {
  if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE)
    throw DatabaseError(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)), rc);
}

bool DatabaseError::diskFailed() const {
  int const primary = code & 0xff;
  return primary == SQLITE_IOERR || primary == SQLITE_FULL;
}

// The system's file layer with the tests' sync fault in it: SQLite's own syncs (a checkpoint's,
// a reopening's) fail as the log's do, so the service meets what a failing disk does.
struct FaultVfsData {
  sqlite3_vfs* system = nullptr;
  std::atomic<int>* failing = nullptr;
};

namespace {

struct FaultFile {
  sqlite3_file base;
  std::atomic<int>* failing;
  sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

FaultFile* faultFile(sqlite3_file* f) { return reinterpret_cast<FaultFile*>(f); }
sqlite3_file* realFile(sqlite3_file* f) { return faultFile(f)->real(); }

bool takeFailure(std::atomic<int>& left) {
  int n = left.load();
  while (n > 0 && !left.compare_exchange_weak(n, n - 1)) {}
  return n > 0;
}

int faultClose(sqlite3_file* f) {
  sqlite3_file* r = realFile(f);
  return r->pMethods ? r->pMethods->xClose(r) : SQLITE_OK;
}
int faultRead(sqlite3_file* f, void* p, int n, sqlite3_int64 at) {
  return realFile(f)->pMethods->xRead(realFile(f), p, n, at);
}
int faultWrite(sqlite3_file* f, void const* p, int n, sqlite3_int64 at) {
  return realFile(f)->pMethods->xWrite(realFile(f), p, n, at);
}
int faultTruncate(sqlite3_file* f, sqlite3_int64 size) {
  return realFile(f)->pMethods->xTruncate(realFile(f), size);
}
int faultSync(sqlite3_file* f, int flags) {
  if (takeFailure(*faultFile(f)->failing)) return SQLITE_IOERR_FSYNC;
  return realFile(f)->pMethods->xSync(realFile(f), flags);
}
int faultFileSize(sqlite3_file* f, sqlite3_int64* size) {
  return realFile(f)->pMethods->xFileSize(realFile(f), size);
}
int faultLock(sqlite3_file* f, int lock) { return realFile(f)->pMethods->xLock(realFile(f), lock); }
int faultUnlock(sqlite3_file* f, int lock) { return realFile(f)->pMethods->xUnlock(realFile(f), lock); }
int faultCheckReservedLock(sqlite3_file* f, int* out) {
  return realFile(f)->pMethods->xCheckReservedLock(realFile(f), out);
}
int faultFileControl(sqlite3_file* f, int op, void* arg) {
  return realFile(f)->pMethods->xFileControl(realFile(f), op, arg);
}
int faultSectorSize(sqlite3_file* f) { return realFile(f)->pMethods->xSectorSize(realFile(f)); }
int faultDeviceCharacteristics(sqlite3_file* f) {
  return realFile(f)->pMethods->xDeviceCharacteristics(realFile(f));
}
int faultShmMap(sqlite3_file* f, int page, int size, int extend, void volatile** out) {
  return realFile(f)->pMethods->xShmMap(realFile(f), page, size, extend, out);
}
int faultShmLock(sqlite3_file* f, int offset, int n, int flags) {
  return realFile(f)->pMethods->xShmLock(realFile(f), offset, n, flags);
}
void faultShmBarrier(sqlite3_file* f) { realFile(f)->pMethods->xShmBarrier(realFile(f)); }
int faultShmUnmap(sqlite3_file* f, int drop) { return realFile(f)->pMethods->xShmUnmap(realFile(f), drop); }
int faultFetch(sqlite3_file* f, sqlite3_int64 at, int n, void** out) {
  return realFile(f)->pMethods->xFetch(realFile(f), at, n, out);
}
int faultUnfetch(sqlite3_file* f, sqlite3_int64 at, void* p) {
  return realFile(f)->pMethods->xUnfetch(realFile(f), at, p);
}

sqlite3_io_methods const kFaultMethods = {3,
                                          faultClose,
                                          faultRead,
                                          faultWrite,
                                          faultTruncate,
                                          faultSync,
                                          faultFileSize,
                                          faultLock,
                                          faultUnlock,
                                          faultCheckReservedLock,
                                          faultFileControl,
                                          faultSectorSize,
                                          faultDeviceCharacteristics,
                                          faultShmMap,
                                          faultShmLock,
                                          faultShmBarrier,
                                          faultShmUnmap,
                                          faultFetch,
                                          faultUnfetch};

sqlite3_vfs* systemVfs(sqlite3_vfs* v) { return static_cast<FaultVfsData*>(v->pAppData)->system; }

}  // namespace

struct FaultVfs {
  sqlite3_vfs vfs{};
  FaultVfsData data;
  std::string name;
};

namespace {

int faultOpen(sqlite3_vfs* v, char const* name, sqlite3_file* f, int flags, int* outFlags) {
  auto* ff = faultFile(f);
  ff->base.pMethods = nullptr;
  ff->failing = static_cast<FaultVfsData*>(v->pAppData)->failing;
  sqlite3_file* r = ff->real();
  r->pMethods = nullptr;
  int rc = systemVfs(v)->xOpen(systemVfs(v), name, r, flags, outFlags);
  // The file is closed through its own methods even when the open failed part way.
  if (r->pMethods) ff->base.pMethods = &kFaultMethods;
  return rc;
}
int faultDelete(sqlite3_vfs* v, char const* name, int syncDir) {
  return systemVfs(v)->xDelete(systemVfs(v), name, syncDir);
}
int faultAccess(sqlite3_vfs* v, char const* name, int flags, int* out) {
  return systemVfs(v)->xAccess(systemVfs(v), name, flags, out);
}
int faultFullPathname(sqlite3_vfs* v, char const* name, int n, char* out) {
  return systemVfs(v)->xFullPathname(systemVfs(v), name, n, out);
}
void* faultDlOpen(sqlite3_vfs* v, char const* name) { return systemVfs(v)->xDlOpen(systemVfs(v), name); }
void faultDlError(sqlite3_vfs* v, int n, char* out) { systemVfs(v)->xDlError(systemVfs(v), n, out); }
void (*faultDlSym(sqlite3_vfs* v, void* h, char const* name))(void) {
  return systemVfs(v)->xDlSym(systemVfs(v), h, name);
}
void faultDlClose(sqlite3_vfs* v, void* h) { systemVfs(v)->xDlClose(systemVfs(v), h); }
int faultRandomness(sqlite3_vfs* v, int n, char* out) {
  return systemVfs(v)->xRandomness(systemVfs(v), n, out);
}
int faultSleep(sqlite3_vfs* v, int us) { return systemVfs(v)->xSleep(systemVfs(v), us); }
int faultCurrentTime(sqlite3_vfs* v, double* out) { return systemVfs(v)->xCurrentTime(systemVfs(v), out); }
int faultGetLastError(sqlite3_vfs* v, int n, char* out) {
  return systemVfs(v)->xGetLastError(systemVfs(v), n, out);
}
int faultCurrentTimeInt64(sqlite3_vfs* v, sqlite3_int64* out) {
  return systemVfs(v)->xCurrentTimeInt64(systemVfs(v), out);
}

}  // namespace

void Database::registerVfs() {
  if (vfs_) return;
  sqlite3_vfs* system = sqlite3_vfs_find(nullptr);
  if (!system) throw DatabaseError("no SQLite file layer");
  vfs_ = std::make_unique<FaultVfs>();
  vfs_->data.system = system;
  vfs_->data.failing = &failingSyncs_;
  vfs_->name = "corvanta-" + std::to_string(reinterpret_cast<uintptr_t>(this));
  sqlite3_vfs& v = vfs_->vfs;
  v.iVersion = 2;
  v.szOsFile = static_cast<int>(sizeof(FaultFile)) + system->szOsFile;
  v.mxPathname = system->mxPathname;
  v.zName = vfs_->name.c_str();
  v.pAppData = &vfs_->data;
  v.xOpen = faultOpen;
  v.xDelete = faultDelete;
  v.xAccess = faultAccess;
  v.xFullPathname = faultFullPathname;
  v.xDlOpen = faultDlOpen;
  v.xDlError = faultDlError;
  v.xDlSym = faultDlSym;
  v.xDlClose = faultDlClose;
  v.xRandomness = faultRandomness;
  v.xSleep = faultSleep;
  v.xCurrentTime = faultCurrentTime;
  v.xGetLastError = faultGetLastError;
  v.xCurrentTimeInt64 = faultCurrentTimeInt64;
  check(nullptr, sqlite3_vfs_register(&v, 0), "register the file layer");
}

Statement::Statement(Database& db, std::string_view sql) : owner_(&db), db_(db.db_) { stmt_ = db.borrow(sql, sql_); }

Statement::~Statement() {
  if (stmt_) owner_->giveBack(sql_, stmt_);
}

Statement::Statement(Statement&& other) noexcept
    : owner_(other.owner_), db_(other.db_), stmt_(other.stmt_), sql_(other.sql_) {
  other.stmt_ = nullptr;
}

Statement& Statement::bind(int index, int64_t value) {
  check(db_, sqlite3_bind_int64(stmt_, index, value), "bind");
  return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
  check(db_, sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8), "bind");
  return *this;
}

Statement& Statement::bindBlob(int index, std::string_view bytes) {
  check(db_, sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT), "bind");
  return *this;
}

Statement& Statement::bindNull(int index) {
  check(db_, sqlite3_bind_null(stmt_, index), "bind");
  return *this;
}

bool Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  check(db_, rc, "step");
  return false;
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

int64_t Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }
double Statement::real(int column) const { return sqlite3_column_double(stmt_, column); }
bool Statement::isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

std::string Statement::text(int column) const {
  auto const* p = static_cast<char const*>(sqlite3_column_blob(stmt_, column));
  int n = sqlite3_column_bytes(stmt_, column);
  return p ? std::string(p, static_cast<size_t>(n)) : std::string();
}

Database::Database() = default;

Database::~Database() {
  close();
  if (vfs_) sqlite3_vfs_unregister(&vfs_->vfs);
}

sqlite3_stmt* Database::borrow(std::string_view sql, std::string const*& key) {
  // Between a reopening's close and an open that failed on the disk.
  if (!db_) throw DatabaseError("the database is not open", SQLITE_IOERR);
  auto it = idle_.find(sql);
  if (it == idle_.end()) it = idle_.emplace(std::string(sql), std::vector<sqlite3_stmt*>{}).first;
  key = &it->first;
  ++borrowed_;
  if (!it->second.empty()) {
    sqlite3_stmt* s = it->second.back();
    it->second.pop_back();
    return s;
  }
  sqlite3_stmt* s = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &s,
                              nullptr);
  if (rc != SQLITE_OK) --borrowed_;
  check(db_, rc, "prepare");
  return s;
}

void Database::giveBack(std::string const* key, sqlite3_stmt* stmt) {
  --borrowed_;
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  auto it = idle_.find(*key);
  // Texts built on the fly (a search's clauses) would pile up: keep a few of each.
  if (it == idle_.end() || it->second.size() >= 4 || idle_.size() > 512) {
    sqlite3_finalize(stmt);
    return;
  }
  it->second.push_back(stmt);
}

void Database::resetStatements() {
  if (!db_) return;
  for (sqlite3_stmt* s = sqlite3_next_stmt(db_, nullptr); s; s = sqlite3_next_stmt(db_, s))
    if (sqlite3_stmt_busy(s)) sqlite3_reset(s);
}

int64_t Database::logBytes() const {
  if (!db_) return 0;
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_JOURNAL_POINTER, &file) != SQLITE_OK || !file || !file->pMethods)
    return 0;
  sqlite3_int64 size = 0;
  if (file->pMethods->xFileSize(file, &size) != SQLITE_OK) return 0;
  return size;
}

void Database::open(std::string const& path) {
  close();
  registerVfs();
  int rc =
      sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      vfs_->name.c_str());
  if (rc != SQLITE_OK) {
    std::string msg = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    int const code = db_ ? sqlite3_extended_errcode(db_) : rc;
    sqlite3_close(db_);
    db_ = nullptr;
    throw DatabaseError(path + ": " + msg, code);
  }
  sqlite3_busy_timeout(db_, 5000);
  sqlite3_update_hook(db_, &Database::rowChanged, this);
  path_ = path;
  exec("PRAGMA journal_mode=WAL");
  // A commit is in the log at once; it is on disk, through a power loss, once syncLog() has run
  // after it, which the server waits for before it answers a write. With NORMAL SQLite itself
  // syncs the log only at checkpoints.
  exec("PRAGMA synchronous=NORMAL");
  // Once the log has been copied back it is cut to this size instead of staying at its largest.
  exec("PRAGMA journal_size_limit=4194304");
  exec("PRAGMA foreign_keys=ON");
  // What the log holds at the start is on disk already.
  struct stat st {};
  std::lock_guard<std::mutex> lock(logMutex_);
  syncedLogBytes_ = ::stat((path + "-wal").c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
  synced_ = inLog_.load();
}

void Database::batchWrites(bool on) {
  if (!on) commitBatch();
  batching_ = on;
}

void Database::rowChanged(void* self, int op, char const*, char const* table, long long) {
  auto* db = static_cast<Database*>(self);
  if (op != SQLITE_INSERT && db->changed_) db->changed_(table);
}

void Database::noticeLostBatch() {
  undone();
  uint64_t last = commits_.load();
  if (last >= batchFirst_) {
    std::lock_guard<std::mutex> lock(lostMutex_);
    lost_.emplace_back(batchFirst_, last);
    anyLost_ = true;
  }
  afterCommit_.clear();
  batchOpen_ = false;
  inLog_ = last;
}

void Database::commitBatch() {
  if (!batchOpen_ || savepoints_ > 0) return;
  if (sqlite3_get_autocommit(db_)) {
    noticeLostBatch();
    return;
  }
  try {
    prepare("COMMIT").run();
  } catch (DatabaseError const&) {
    try {
      prepare("ROLLBACK").run();
    } catch (DatabaseError const&) {
    }
    noticeLostBatch();
    return;
  }
  batchOpen_ = false;
  uint64_t const committed = commits_.load();
  for (auto& f : afterCommit_) afterSync_.emplace_back(committed, std::move(f));
  afterCommit_.clear();
  workAfterSync_ = !afterSync_.empty();
  // Only now: a sync on another thread that finds the commit in the log finds its work too.
  inLog_ = committed;
}

void Database::afterCommit(std::function<void()> f) {
  // A batch whose requests all rolled back holds nothing to wait for.
  if (batchOpen_ && (savepoints_ > 0 || commits_.load() >= batchFirst_)) {
    afterCommit_.push_back(std::move(f));
    return;
  }
  if (batching_ && inLog_.load() > synced_.load()) {
    // Committed but not on disk yet: a crash or a failed sync may bring back what the work must
    // not go before, so it waits for the sync too.
    uint64_t const after = inLog_.load();
    afterSync_.emplace_back(after, std::move(f));
    workAfterSync_ = true;
    // A sync that ended meanwhile may have looked for work before it was queued.
    if (synced_.load() >= after) runAfterSync(synced_.load());
    return;
  }
  try {
    f();
  } catch (DatabaseError const&) {
  }
}

void Database::runAfterSync(uint64_t covered) {
  std::vector<std::function<void()>> waiting;
  std::erase_if(afterSync_, [&](auto& work) {
    if (work.first > covered) return false;
    waiting.push_back(std::move(work.second));
    return true;
  });
  for (auto& f : waiting) {
    try {
      f();
    } catch (DatabaseError const&) {
    }
  }
  // Only once it ran: a sync made meanwhile on another thread must not answer its writes before.
  workAfterSync_ = !afterSync_.empty();
}

bool Database::lost(uint64_t commit) const {
  if (!anyLost_) return false;
  std::lock_guard<std::mutex> lock(lostMutex_);
  for (auto const& [first, last] : lost_)
    if (commit >= first && commit <= last) return true;
  return false;
}

uint64_t Database::syncLog() {
  std::lock_guard<std::mutex> lock(logMutex_);
  if (syncBroken_) return 0;
  uint64_t covered = inLog_.load();
  if (logFd_ < 0) logFd_ = ::open((path_ + "-wal").c_str(), O_RDONLY | O_CLOEXEC);
  // Taken after covered: every commit it covers lies within it.
  struct stat st {};
  int64_t const size = logFd_ >= 0 && ::fstat(logFd_, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
  if (int n = failingSyncs_.load(); n > 0 && failingSyncs_.compare_exchange_strong(n, n - 1)) {
    if (int fd = ::open((path_ + "-wal").c_str(), O_WRONLY | O_CLOEXEC); fd >= 0) {
      std::vector<char> zeros(static_cast<size_t>(std::max<int64_t>(size - syncedLogBytes_, 0)));
      // A loss that cannot be made leaves the failure alone.
      [[maybe_unused]] ssize_t written =
          zeros.empty() ? 0 : ::pwrite(fd, zeros.data(), zeros.size(), syncedLogBytes_);
      ::close(fd);
    }
    syncBroken_ = true;
    return 0;
  }
  auto const began = std::chrono::steady_clock::now();
  if (logFd_ < 0 || ::fdatasync(logFd_) != 0) {
    syncBroken_ = true;
    return 0;
  }
  lastSyncTime_ = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - began).count();
  syncedLogBytes_ = size;
  synced_ = std::max(synced_.load(), covered);
  return covered;
}

bool Database::reopen() {
  std::string const path = path_;
  if (db_) {
    if (batchOpen_) {
      try {
        prepare("ROLLBACK").run();
      } catch (DatabaseError const&) {}
      noticeLostBatch();
    }
    // Copying the log back now could copy pages the system no longer holds.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  }
  close();
  open(path);
  undone();
  auto st = prepare("PRAGMA wal_checkpoint(TRUNCATE)");
  if (!st.step() || st.integer(0) != 0) return false;
  std::lock_guard<std::mutex> lock(logMutex_);
  syncedLogBytes_ = 0;
  syncBroken_ = false;
  return true;
}

bool Database::readColumn(char const* table, char const* column, int64_t rowid,
                          std::function<bool(std::string_view)> const& sink) {
  sqlite3_blob* blob = nullptr;
  if (sqlite3_blob_open(db_, "main", table, column, rowid, 0, &blob) != SQLITE_OK) {
    sqlite3_blob_close(blob);
    return false;
  }
  int const size = sqlite3_blob_bytes(blob);
  std::string piece(64 * 1024, '\0');
  bool ok = true;
  for (int at = 0; ok && at < size;) {
    int n = std::min<int>(static_cast<int>(piece.size()), size - at);
    ok = sqlite3_blob_read(blob, piece.data(), n, at) == SQLITE_OK && sink(std::string_view(piece.data(), static_cast<size_t>(n)));
    at += n;
  }
  sqlite3_blob_close(blob);
  return ok;
}

void Database::close() {
  if (db_) {
    resetStatements();
    commitBatch();
  }
  afterSync_.clear();  // what they would remove the next start's sweep finds unnamed
  workAfterSync_ = false;
  {
    std::lock_guard<std::mutex> lock(logMutex_);
    if (logFd_ >= 0) ::close(logFd_);
    logFd_ = -1;
  }
  if (!db_) return;
  for (auto& [sql, list] : idle_)
    for (auto* s : list) sqlite3_finalize(s);
  idle_.clear();
  sqlite3_close_v2(db_);
  db_ = nullptr;
}

void Database::exec(std::string const& sql) {
  char* msg = nullptr;
  int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &msg);
  if (rc != SQLITE_OK) {
    std::string text = msg ? msg : sqlite3_errstr(rc);
    sqlite3_free(msg);
    throw DatabaseError(text);
  }
}

int64_t Database::lastInsertId() const { return sqlite3_last_insert_rowid(db_); }
int Database::changes() const { return sqlite3_changes(db_); }

// Prepared once like any statement: parsing these texts anew each time costs more than running them.
Transaction::Transaction(Database& db) : db_(db) {
  if (db_.refusing_) throw WritesRefused("the database takes no writes until it is reopened");
  if (!db_.batching_) {
    db_.prepare("BEGIN IMMEDIATE").run();
    return;
  }
  if (db_.batchOpen_ && sqlite3_get_autocommit(db_.db_)) db_.noticeLostBatch();
  if (!db_.batchOpen_) {
    db_.prepare("BEGIN IMMEDIATE").run();
    db_.batchOpen_ = true;
    db_.batchFirst_ = db_.commits_.load() + 1;
  }
  db_.prepare("SAVEPOINT request").run();
  savepoint_ = true;
  ++db_.savepoints_;
}

Transaction::~Transaction() {
  if (done_) return;
  db_.undone();
  try {
    if (savepoint_) {
      // Only this request's changes go; the batch's others stay.
      db_.prepare("ROLLBACK TO request").run();
      db_.prepare("RELEASE request").run();
    } else {
      db_.prepare("ROLLBACK").run();
    }
  } catch (DatabaseError const&) {
  }
  if (savepoint_) {
    --db_.savepoints_;
    if (db_.batchOpen_ && sqlite3_get_autocommit(db_.db_)) db_.noticeLostBatch();
  }
}

void Transaction::commit() {
  if (savepoint_) {
    db_.prepare("RELEASE request").run();
    done_ = true;
    --db_.savepoints_;
    ++db_.commits_;
    return;
  }
  db_.resetStatements();
  db_.prepare("COMMIT").run();
  done_ = true;
  db_.inLog_ = ++db_.commits_;
}

}  // namespace service

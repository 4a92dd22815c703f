#pragma once
// A thin layer over one SQLite connection: prepared statements with bound values, and
// transactions that roll back unless committed. Failures throw DatabaseError.
//
// Statements are prepared once per text and kept by the connection: a Statement borrows one and
// hands it back reset when it goes. Not thread-safe: one thread at a time uses a Database.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace service {

struct DatabaseError : std::runtime_error {
  explicit DatabaseError(std::string const& what, int sqliteCode = 0)
      : std::runtime_error(what), code(sqliteCode) {}
  bool diskFailed() const;  // an I/O error or a full disk, which may pass
  int code;
};

// A write begun while the database takes none (see Database::refuseWrites).
struct WritesRefused : DatabaseError {
  using DatabaseError::DatabaseError;
};

class Database;
struct FaultVfs;

class Statement {
 public:
  Statement(Database& db, std::string_view sql);
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement(Statement const&) = delete;
  Statement& operator=(Statement const&) = delete;

  // Binds by position, from 1.
  Statement& bind(int index, int64_t value);
  Statement& bind(int index, int value) { return bind(index, static_cast<int64_t>(value)); }
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, char const* text) { return bind(index, std::string_view(text)); }
  Statement& bindBlob(int index, std::string_view bytes);
  Statement& bindNull(int index);

  bool step();  // true while a row is there
  void run() { while (step()) {} }
  void reset();

  int64_t integer(int column) const;
  double real(int column) const;
  std::string text(int column) const;  // blobs too, bytes as stored
  bool isNull(int column) const;

 private:
  Database* owner_;
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
  std::string const* sql_ = nullptr;  // the key it goes back under
};

class Database {
 public:
  Database();
  ~Database();
  Database(Database const&) = delete;
  Database& operator=(Database const&) = delete;

  void open(std::string const& path);
  void close();
  bool isOpen() const { return db_ != nullptr; }
  // Told of every row a statement updates or deletes (its table named) and of every change
  // undone (nullptr): a rollback, a batch lost, the database read again. Runs with the database
  // in use, so it must not use it.
  void onChange(std::function<void(char const* table)> f) { changed_ = std::move(f); }

  Statement prepare(std::string_view sql) { return Statement(*this, sql); }
  void exec(std::string const& sql);
  int64_t lastInsertId() const;
  int changes() const;
  // Ends every read a statement still holds open: a read left open across a COMMIT keeps the
  // write-ahead log from starting again and it grows without end.
  void resetStatements();
  // The write-ahead log's size in bytes (0 when there is none).
  int64_t logBytes() const;
  // Commits so far. A commit is in the log but not yet on disk until syncLog() has run after it:
  // one sync then covers every commit before it, so many requests share one.
  uint64_t commits() const { return commits_.load(); }
  // Commits whose transaction is committed (or lost): what a sync of the log now covers. Thread-safe.
  uint64_t inLog() const { return inLog_.load(); }
  // With batching on, a Transaction is a savepoint inside one transaction left open across
  // requests, and commitBatch() commits them all at once: one commit and one sync for every write
  // made meanwhile. A failing request rolls back only its own savepoint. Off commits what is open.
  void batchWrites(bool on);
  // Commits the open batch (nothing while a savepoint is open). Reads still open stay open: they
  // belong to requests that let the connection go for a while. Never throws: a batch that cannot
  // be committed is lost, as lost() then tells.
  void commitBatch();
  // Whether commit n went with a batch that could not be committed. Thread-safe.
  bool lost(uint64_t commit) const;
  // Runs f once the writes made so far are committed: at once outside a batch; inside one, by
  // runAfterSync() once a sync of the log after the batch's commit succeeded; never if the batch
  // is lost. For what must not go before the rows that stop naming it, such as a file a crash or
  // a power loss would leave a row without.
  void afterCommit(std::function<void()> f);
  // Runs what waited for a sync of the log, once one that covered their batches' commits
  // succeeded (covered: what syncLog() answered). A batch committed since waits for the next.
  void runAfterSync(uint64_t covered = UINT64_MAX);
  bool workAfterSync() const { return workAfterSync_.load(); }  // thread-safe
  // Syncs the log to disk; thread-safe, may run beside the connection's own work. The number of
  // commits it covers, or 0 on failure.
  uint64_t syncLog();
  // How long the last sync that succeeded took the disk (µs). Thread-safe.
  int64_t lastSyncTime() const { return lastSyncTime_.load(std::memory_order_relaxed); }
  // The next n syncs fail as a disk's error would (the tests' fault): what was written to the log
  // since the last sync that succeeded reads back as zeros, as pages the system dropped after a
  // failed write-back do. Thread-safe.
  void failSyncs(int n) { failingSyncs_ = n; }
  int syncFailuresLeft() const { return failingSyncs_.load(); }
  // While on, a Transaction throws WritesRefused. Thread-safe.
  void refuseWrites(bool on) { refusing_ = on; }
  bool refusingWrites() const { return refusing_.load(); }
  // Drops the open batch, closes the connection without copying the log into the database and
  // opens it again: SQLite reads the file and the log as at a start, keeping the log only as far
  // as it is whole. The log is then copied into the database and emptied, so later commits follow
  // none of the pages it may have lost. Throws when the database cannot be opened again; false
  // when the copy did not complete (the connection is open). Not while a Statement is out.
  bool reopen();
  bool statementsOut() const { return borrowed_ > 0; }
  // One row's text or blob column, a piece at a time to sink (which stops the read by answering
  // false); false when the row is missing or the read stopped.
  bool readColumn(char const* table, char const* column, int64_t rowid,
                  std::function<bool(std::string_view)> const& sink);

 private:
  friend class Statement;
  friend class Transaction;
  sqlite3_stmt* borrow(std::string_view sql, std::string const*& key);
  void giveBack(std::string const* key, sqlite3_stmt* stmt);
  void noticeLostBatch();
  void undone() {
    if (changed_) changed_(nullptr);
  }
  static void rowChanged(void* self, int op, char const* db, char const* table, long long rowid);
  std::function<void(char const* table)> changed_;
  void registerVfs();  // the open batch is gone: SQLite rolled it back itself, or COMMIT failed

  sqlite3* db_ = nullptr;
  std::string path_;
  std::atomic<uint64_t> commits_{0};
  std::atomic<uint64_t> inLog_{0};  // commits whose transaction is committed (or lost)
  bool batching_ = false;
  bool batchOpen_ = false;
  int savepoints_ = 0;         // Transactions open inside the batch
  uint64_t batchFirst_ = 0;    // the first commit in the open batch
  std::vector<std::function<void()>> afterCommit_;  // waiting for the open batch's commit
  // Committed, waiting for a sync of the log that covers the commit they went with.
  std::vector<std::pair<uint64_t, std::function<void()>>> afterSync_;
  std::atomic<bool> workAfterSync_{false};  // whether afterSync_ holds any
  std::atomic<uint64_t> synced_{0};         // the commits the last sync that succeeded covered
  std::mutex logMutex_;
  // Not under logMutex_: a sync holds that while it waits for the disk.
  mutable std::mutex lostMutex_;
  std::atomic<bool> anyLost_{false};
  std::vector<std::pair<uint64_t, uint64_t>> lost_;  // [first, last] commits lost; under lostMutex_
  int logFd_ = -1;
  // After a sync failed every later one fails too, until reopen(): one that succeeded after it
  // could leave what the failure lost missing, yet count the commits after as on disk.
  bool syncBroken_ = false;  // under logMutex_
  std::atomic<int64_t> lastSyncTime_{INT64_MAX};
  int64_t syncedLogBytes_ = 0;  // the log's size at the last sync that succeeded; under logMutex_
  std::atomic<int> failingSyncs_{0};  // the log's syncs and SQLite's own take from it
  std::unique_ptr<FaultVfs> vfs_;
  std::atomic<bool> refusing_{false};
  int borrowed_ = 0;                                                     // Statements out
  std::map<std::string, std::vector<sqlite3_stmt*>, std::less<>> idle_;  // prepared, not in use
};

// BEGIN IMMEDIATE on construction; ROLLBACK on destruction unless commit() ran. While the
// database batches writes, a savepoint in the batch instead, rolled back to on destruction.
class Transaction {
 public:
  explicit Transaction(Database& db);
  ~Transaction();
  void commit();

 private:
  Database& db_;
  bool done_ = false;
  bool savepoint_ = false;
};

}  // namespace service

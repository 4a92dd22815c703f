#pragma once
// The service's request handling: one object holding the database, the stored files and the
// settings, answering one parsed request at a time. The server calls it from several worker
// threads; a lock lets one in at a time, and work that needs none of the state (hashing a
// password, writing a stored file) lets go of it meanwhile.
#include "service/Config.h"
#include "service/Database.h"
#include "service/Http.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unordered_map>
#include <utility>
#include <vector>

namespace service {

class Service {
  // Timed, so that a connection's thread can wait a moment for it and no longer.
  using DatabaseMutex = std::timed_mutex;

 public:
  explicit Service(Config config);
  ~Service();

  // Makes the data folder, opens the database and its tables, reads the catalogue; throws on failure.
  // To serve, the folder is taken for this process alone (refused while another service has it),
  // and what an ended one left is cleared; an operator's command takes it beside a service.
  enum class Use { serve, command };
  void open(Use use = Use::serve);
  void close();
  // The address players reach this service by (pages, verification and avatar addresses).
  void setPublicUrl(std::string url) { publicUrl_ = std::move(url); }
  std::string const& publicUrl() const { return publicUrl_; }
  Config& config() { return config_; }
  bool listensOnLoopback = true;

  // A body to be stored as a file, hashed and, for a player whose token is known, stored before
  // the request takes the lock. One left untaken gives its name back; its file stays for a later
  // drop of the same content or the next start's sweep.
  class StoredBody {
   public:
    StoredBody() : owner_(nullptr) {}
    StoredBody(StoredBody&& o) noexcept
        : sha(std::move(o.sha)), failed(o.failed), owner_(std::exchange(o.owner_, nullptr)) {}
    StoredBody& operator=(StoredBody&&) = delete;
    ~StoredBody() {
      if (owner_ && sha) owner_->forgetStoring(*sha);
    }
    std::optional<std::string> sha;
    bool failed = false;  // the write or a sync failed: answered as failed, not tried again

   private:
    friend class Service;
    Service* owner_;  // set while the file is stored and held in storing_
  };

  // bodyFile: where the server read a large body (req's own body is then empty). prepared: what
  // storeAndHandleIfFree() did already.
  Reply handle(HttpRequest const& req, std::string const& remote, std::string const& bodyFile = {},
               uint64_t bodyFileSize = 0, StoredBody prepared = {});
  // The same for a request whose body is in memory, unless another thread holds the database
  // longer than wait: then nothing.
  std::optional<Reply> handleIfFree(HttpRequest const& req, std::string const& remote,
                                    std::chrono::microseconds wait);
  // For a player's file to store whose body is in memory: stored without the lock, then handled
  // if the lock comes free within wait. Nothing when it does not, or at once when the token is
  // not known yet; prepared then holds what was done, for handle().
  std::optional<Reply> storeAndHandleIfFree(HttpRequest const& req, std::string const& remote,
                                            StoredBody& prepared, std::chrono::microseconds wait);
  static bool storesFile(HttpRequest const& req);  // a PUT of a file into a bucket
  // The folder large bodies are read into while their requests last; emptied at every start.
  std::string incomingDir() const { return config_.dataDir + "/incoming"; }
  // Player levels' maps, as the JSON text of their base64, one file a level version.
  std::string levelMapsDir() const { return config_.dataDir + "/levels"; }
  // Writes that come while the log is being synced share one commit, made by
  // commitWritesIfFree() or the next syncLog().
  void batchWrites(bool on) {
    std::lock_guard<DatabaseMutex> lock(mutex_);
    db_.batchWrites(on);
  }
  // Commits the batched writes so that the next syncLog() covers them, unless another thread
  // holds the database: then nothing, at once. Thread-safe.
  void commitWritesIfFree() {
    std::unique_lock<DatabaseMutex> lock(mutex_, std::try_to_lock);
    if (lock.owns_lock()) db_.commitBatch();
  }
  // Syncs the database's log to disk, first committing the batched writes unless the commits up
  // to wanted are in the log already: then the sync waits for no request being handled. The
  // commits it covers (0 on failure). Thread-safe.
  uint64_t syncLog(uint64_t wanted = UINT64_MAX) {
    if (db_.inLog() < wanted) {
      std::lock_guard<DatabaseMutex> lock(mutex_);
      db_.commitBatch();
    }
    uint64_t covered = db_.syncLog();
    if (covered && db_.workAfterSync()) {
      std::lock_guard<DatabaseMutex> lock(mutex_);
      db_.runAfterSync(covered);
    }
    return covered;
  }
  // Syncs the log on this thread, without the lock, when every commit up to wanted is in it; the
  // work waiting for the sync is run here too when the lock is free. The commits it covers, or 0
  // (failed: the sync failed). Thread-safe.
  uint64_t syncLogIfReady(uint64_t wanted, bool& failed) {
    failed = false;
    if (db_.inLog() < wanted) return 0;
    uint64_t const covered = db_.syncLog();
    failed = covered == 0;
    if (covered && db_.workAfterSync()) {
      // The work runs before the writes are answered: when another thread has the lock, the
      // syncer syncs again and runs it, as it would had it made the sync.
      std::unique_lock<DatabaseMutex> lock(mutex_, std::try_to_lock);
      if (!lock.owns_lock()) return 0;
      db_.runAfterSync(covered);
    }
    return covered;
  }
  // Whether the last sync took the disk so little (quickSyncMicros, µs) that the thread whose
  // writes wait for the next one makes it itself: handing it to another thread and back would
  // take longer than the sync.
  bool syncsAreQuick() const { return db_.lastSyncTime() <= quickSyncMicros_.load(std::memory_order_relaxed); }
  // After a log sync failed the log may have lost pages that a later sync does not bring back:
  // writes are refused until reopenDatabase() has read the database again from its file.
  void refuseWrites() { db_.refuseWrites(true); }
  enum class Reopened { done, notYet, failed };
  // Reopens the database and syncs its log; writes are taken again once that succeeds.
  // lostThrough is handed the last commit made before, which the log may have lost with every one
  // before it that was not synced, before the log takes syncs again: another thread's sync after
  // the reopening must not find those commits counted as on disk. failed (why in error) when the
  // database cannot be opened at all.
  Reopened reopenDatabase(std::function<void(uint64_t)> const& lostThrough, std::string& error);
  // The pause before the next reopening, for the test control (0: none waiting).
  void setReopenPause(int64_t seconds) { reopenPause_ = seconds; }
  // Called when the test control sets the clock; set before serving.
  void onClockChange(std::function<void()> f) { clockChanged_ = std::move(f); }
  bool testClockSet() const { return testClock_.load() != kNoTestClock; }
  // Whether the write a reply waited for went with a batch that could not be committed.
  bool writeLost(uint64_t commit) const { return db_.lost(commit); }
  // The user name of a valid token, for the signalling socket.
  std::optional<std::string> userNameForToken(std::string const& token);
  // What a body beyond the small size taken from anyone may be after this header, asked before
  // any of it is read: who sends it (the account of a valid token, 0 for the test control, none
  // for a stranger) and the most its endpoint takes, with the refusal's words past that.
  struct BodyAllowance {
    std::optional<int64_t> sender;
    int64_t limit = 0;
    std::string overLimit;
  };
  BodyAllowance bodyAllowance(http::request_header<> const& header);

  // A signal relayed between the players of a room, kept for the test control's /test/signals.
  void logSignal(std::string const& room, bool fromHost, std::string const& data);

  // Operator commands (`corvanta-service unhide-level ID`): 0 on success, a message otherwise.
  int runCommand(std::vector<std::string> const& args, std::string& message);

  int64_t now() const;  // seconds since the epoch, the test clock when one is set
  static std::string stamp(int64_t seconds);  // YYYY-MM-DDTHH:MM:SSZ

 private:
  struct Fault {
    std::string method, path;
    int status = 0;
    std::string body;
    int delayMs = 0;
    bool drop = false, cut = false;
    int times = 1;  // < 0: every time
    std::string location;  // a Location header on the answer (redirects)
  };
  struct LoggedRequest {
    std::string method, path, query, body;
    std::vector<std::pair<std::string, std::string>> headers;
  };

  // handle() with lock, taken here unless it is held already.
  // onlyIfFree: nothing when the lock is held elsewhere longer than wait, or the body could not
  // be stored first.
  std::optional<Reply> handleLocked(std::unique_lock<DatabaseMutex>& lock, HttpRequest const& req,
                                    std::string const& remote, std::string const& bodyFile,
                                    uint64_t bodyFileSize, StoredBody& prepared, bool onlyIfFree = false,
                                    std::chrono::microseconds wait = {});
  Reply route(Call& call);
  Reply dispatch(Call& call);
  // Runs f without the lock; f must not touch the database or the state.
  template <class F>
  auto unlocked(F&& f) {
    struct Relock {
      Service& service;
      std::unique_lock<DatabaseMutex>* held;
      ~Relock() {
        if (!held) return;
        held->lock();
        service.held_ = held;
      }
    } relock{*this, held_};
    if (held_) held_->unlock();
    return f();
  }
  // The request's body as a JSON object, parsed without the lock (a large one takes a while);
  // an empty body is {} where emptyIsObject. nullopt with the refusal in error otherwise.
  std::optional<json::object> objectBody(Call const& call, Reply& error, bool emptyIsObject = false);
  std::string passwordHash(std::string const& password);  // "!" for none; hashed without the lock
  bool passwordMatches(std::string const& hash, std::string const& password);  // without the lock
  void removeLeftovers();  // stored files no row names, and the parts of writes a kill cut short
  void moveLevelMapsToFiles();  // maps an older database kept in its rows
  bool authenticate(Call& call);  // fills call.userId from the bearer token
  // The account of a valid token; with the lock held.
  std::optional<int64_t> tokenAccount(std::string_view token);
  // The account a token had when last found valid, without the lock: a hint only, the lock's
  // check decides.
  std::optional<int64_t> knownTokenAccount(std::string_view token);
  std::string userIdText(int64_t id) const { return std::to_string(id); }
  json::object accountJson(int64_t userId);
  std::string avatarUrl(int64_t userId, std::string const& sha);

  // Stored files, named by their SHA-256.
  std::string blobPath(std::string const& sha) const;
  // A request's body stored, from its file when it has one: its hash; written and synced without
  // the lock; throws.
  std::string storeBody(Call& call);
  static std::optional<std::string> bodyHash(Call const& call);  // none when its file cannot be read
  static bool storesBody(Call const& call);  // whether the request's body is one to store
  template <class Write>
  void storeNamed(std::string const& sha, Write&& write);  // write(path) puts the content there durably
  // The file written and synced without the lock; the caller holds sha in storing_.
  template <class Write>
  bool storeNamedUnlocked(std::string const& sha, Write&& write);
  // A signed-in player's stored file written before the lock is taken, so that the request takes
  // it once; the handler's storeBody() then finds it there.
  void storeBeforeLock(Call& call);
  void holdStoring(std::string const& sha);    // any thread
  void forgetStoring(std::string const& sha);  // any thread
  void dropBlobIfUnused(std::string const& sha);
  // 200 with a JSON body of prefix, one row's text column as a JSON string's letters, and suffix,
  // sent from an unnamed file the column is copied to a piece at a time; nullopt when the text
  // holds a letter JSON would escape, or the file cannot be made (the caller answers from memory).
  std::optional<Reply> textColumnReply(char const* table, char const* column, int64_t rowid, std::string prefix,
                                       std::string suffix);

  Reply account(Call& call);
  Reply boards(Call& call);
  // A replay of the table's row answered as {"replay":..., <rest>}, sent from disk when it is
  // large; nullopt: answer it from memory.
  std::optional<Reply> replayReply(char const* table, int64_t id, int64_t length, json::object const& rest);
  static constexpr int64_t kReplayInMemoryBytes = 64 * 1024;
  static constexpr int64_t kMaxLevelMapBytes = 48 * 1024 * 1024;  // a level's map, as base64 text
  static constexpr int64_t kMaxAvatarBytes = 2 * 1024 * 1024;
  Reply challenges(Call& call);
  Reply achievements(Call& call);
  Reply storage(Call& call);  // a bucket's calls, each below
  Reply bucketListing(Call& call, std::string const& bucket);
  Reply commitUpload(Call& call, std::string const& bucket, std::string const& upload);
  Reply storedFile(Call& call, std::string const& bucket, std::string const& path);
  Reply putStoredFile(Call& call, std::string const& bucket, std::string const& upload, std::string const& path);
  Reply deleteStoredFile(Call& call, std::string const& bucket, std::string const& path);
  Statement bucketRow(int64_t userId, std::string const& bucket);  // revision, created_at, created_epoch
  int64_t raiseRevision(int64_t userId, std::string const& bucket);
  int64_t currentRevision(int64_t userId, std::string const& bucket);
  Reply noRoomForFiles() const;
  Reply levels(Call& call);  // the catalogue and a level's calls, each below
  Reply levelCatalogue(Call& call);
  Reply uploadLevel(Call& call);
  Reply myLevels(Call& call);
  Reply deleteLevel(std::string const& id);
  Reply replaceLevel(Call& call, std::string const& id);
  Reply levelMap(std::string const& id);
  Reply rateLevel(Call& call, std::string const& id);
  Reply reportLevel(Call& call, std::string const& id);
  struct LevelUpload;
  struct LevelMapFile;
  Statement levelById(std::string const& id);
  // The upload's members checked into u, and its map written to map's part as it is read.
  std::optional<Reply> readLevelUpload(Call& call, LevelUpload& u, LevelMapFile& map);
  bool writeLevelMap(LevelMapFile& file);  // the part synced and given its name
  void dropLevelMap(std::string const& name);
  std::string levelMapName(std::string const& id);
  Reply avatars(Call& call);
  Reply pages(Call& call);  // the site's pages, each below
  struct PageVisit;
  Reply signIn(PageVisit& v);            // POST /login
  Reply signOut(PageVisit& v);           // POST /logout
  Reply devicePage(PageVisit& v);        // /device
  Reply friendsPage(PageVisit& v);       // /settings/friends
  Reply devicesPage(PageVisit& v);       // /settings/devices and its revoke
  Reply achievementsPage(PageVisit& v);  // /games/skyrend
  Reply control(Call& call);  // the test control, by what it sets up or shows:
  Reply controlData(Call& call, json::object const& o);
  Reply controlSettings(json::object const& o);
  Reply controlFaults(Call& call, json::object const& o);
  Reply controlLogs(Call& call);
  Reply testFiles(Call& call);  // /test/files/<name>: download fixtures
  bool isReleasePath(Call const& call) const;
  Reply releases(Call& call);   // the program's releases and change log

  int64_t makeUser(std::string const& name, std::string const& hash);  // 0 when the name is taken
  std::string issueToken(int64_t userId, std::string const& deviceName);   // the token; only its hash is kept
  std::optional<int64_t> userIdOf(json::value const* v) const;               // "17" or 17
  json::object levelJson(Statement& row);
  bool boardExists(std::string const& board);  // board is valid
  std::string webSessionUser(Call& call, int64_t& userId);
  bool sameOriginRequest(Call const& call) const;
  // Wrong passwords, per account name and per address: how long the next try must wait (s).
  int64_t loginWait(std::string const& key, int freeTries, int maxWait);
  void loginFailed(std::string const& key);
  struct LoginTries {
    int failures = 0;
    int64_t last = 0;
  };
  std::map<std::string, LoginTries> loginTries_;

  DatabaseMutex mutex_;
  std::unique_lock<DatabaseMutex>* held_ = nullptr;  // the lock handle() holds, while it holds it
  // Blobs being written: not to be dropped meanwhile. Its own lock, as a file is stored before
  // the request takes mutex_; a drop holds both while it decides and removes.
  std::mutex storingMutex_;
  std::multiset<std::string> storing_;
  // Tokens found valid before, by their hash, and their accounts: most requests are then no
  // database read. All are forgotten when a token or an account row changes but by a new one,
  // and when a change is undone.
  std::mutex tokenAccountsMutex_;  // tokenAccounts_ is read without mutex_ too
  std::unordered_map<std::string, int64_t> tokenAccounts_;
  std::atomic<bool> filesFolderUnsynced_{true};   // the stored files' folder wants a sync; once at start
  std::string dummyHash_;                         // checked for unknown names, so they take as long
  Config config_;
  std::string publicUrl_;
  Database db_;
  void holdFolder();     // takes service.lock for this process; throws naming the holder
  pid_t lockHolder() const;
  std::runtime_error servedElsewhere(pid_t holder) const;
  int folderLock_ = -1;     // service.lock, write-locked while this service runs
  int folderDirLock_ = -1;  // the data folder, flock-ed while this service runs
  std::set<std::string> catalogue_;
  bool catalogueLoaded_ = false;  // without a catalogue every well-formed key is taken
  static constexpr int64_t kNoTestClock = INT64_MIN;
  std::atomic<int64_t> testClock_{kNoTestClock};  // read by the signalling rooms too
  std::function<void()> clockChanged_;
  std::atomic<int64_t> reopenPause_{0};
  std::atomic<int64_t> quickSyncMicros_{100};  // a fast disk's or memory's, not a spinning or networked one's
  std::vector<Fault> faults_;
  bool logRequests_ = true;
  std::deque<LoggedRequest> requestLog_;
  size_t requestLogBytes_ = 0;  // bodies kept, bounded so a run of large uploads cannot exhaust memory
  struct LoggedSignal {
    std::string room, from, data;
  };
  std::deque<LoggedSignal> signalLog_;
  size_t signalLogBytes_ = 0;  // bounded like the request log
  // Whether one more event for key fits limit in the last window seconds; it is counted if so.
  bool withinRate(std::map<std::string, std::deque<int64_t>>& times, std::string const& key, int limit, int64_t window);
  std::map<std::string, std::deque<int64_t>> deviceStarts_;  // remote address -> start times
  std::map<std::string, std::deque<int64_t>> signups_;       // remote address -> accounts made
  std::map<std::string, std::string> testFiles_;  // test control's file area: name -> bytes
};

bool validId(std::string_view id);
bool validLevelId(std::string_view id);
bool validStoragePath(std::string_view path);
// Adds to an older database the storage columns it lacks.
void upgradeStorageSchema(Database& db);
// The same for the levels' map files.
void upgradeLevelSchema(Database& db);
// Written aside, synced, renamed and the folder synced: once this returns the file is on disk
// whole, through a power loss too; before, it is whole or absent.
bool writeFileDurably(std::string const& path, std::string_view bytes);
// The same in steps: a part's name beside path, all of bytes written to fd, and the part (open
// as fd, which this closes) synced and renamed to path, the folder synced; false, part gone, on failure.
std::string partPath(std::string const& path);
bool writeAllOf(int fd, std::string_view bytes);
bool finishFileDurably(int fd, std::string const& part, std::string const& path);
// For the test control: the next `files` syncs of written files and `folders` of their folders
// fail, as on a disk's I/O error.
void failFileSyncs(int files, int folders);
bool validBoard(std::string_view board);

}  // namespace service

#pragma once
// The cloud sync engine shared by every bucket: the storage client, the last-synced records, the
// three-way plan and its transfers, and the bucket steps. Internal to the online layer; the shell
// calls online/Cloud.h.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "online/Cloud.h"
#include "online/Digest.h"

namespace port::online::cloud {

// One file as the sync knows it (here, in the account or in the last-synced record).
struct Entry {
  std::string sha;   // 64 lowercase hexadecimal digits
  int64_t size = 0;  // bytes
  int64_t time = 0;  // seconds since the epoch
  // Nanoseconds of a local file's modification time; -1 where unknown (the account's files).
  int32_t nsec = -1;
  bool operator==(const Entry&) const = default;
};
// Relative path to entry, in byte order.
using FileMap = std::map<std::string, Entry>;
using Filter = std::function<bool(const std::string& path)>;

enum Choice : int32_t { Ask = 0, Newer = 1, TakeAccount = 2, KeepHere = 3 };

// What one bucket step did.
struct Outcome {
  int32_t downloaded = 0;
  int32_t uploaded = 0;
  int32_t deleted = 0;
  int32_t overLimit = 0;
  int32_t released = 0;
  int32_t releasedElsewhere = 0;
  int32_t nameClashes = 0;
  bool wasReset = false;
  bool conflict = false;
  bool keptHere = false;
  bool firstSync = false;
  bool awaitingChoice = false;
  int64_t newestHere = 0;
  int64_t newestAccount = 0;
  std::string backup;
  std::string error;
  // Files too large for the account: they stay here only, neither sent nor recorded as synced.
  std::vector<std::string> heldBack;
  // Files here that could not be read: left as they are here and in the account, never taken
  // as deleted.
  std::vector<std::string> unreadable;
  // Files the step left as they are because they changed here after its scan.
  int32_t stoodDown = 0;
};

struct Manifest {
  bool matches = false;
  int32_t version = 1;
  int64_t revision = -1;
  std::string created;
  FileMap files;
};

struct Plan {
  FileMap downloads, uploads, removals, deletions;
};

// The account of the running sync, copied by capture().
struct Captured {
  std::string server, token, user;
  bool syncSkins = false;
};
extern Captured s_account;
extern std::atomic<bool> s_busy, s_levelsAgain, s_skinsAgain, s_prefsChanged, s_skinsChanged;
extern std::atomic<int32_t> s_done, s_total;
extern std::mutex s_mu;
extern std::mutex s_renameMu;
extern std::vector<std::pair<std::string, std::string>> s_renames;
// The skins notice of the last pass, under s_mu; the language of the last skins-only request.
extern std::string s_skinsNotice;
extern std::atomic<bool> s_skinsRussian;
// Raised each time a skin pass saves its record; the placement view reloads its copy then.
extern std::atomic<int32_t> s_skinsSaved;
// Skin folders kept here only; rebuilt by each skin pass and used by its filter and plan.
extern std::set<std::string> s_hereFolders;
constexpr int32_t kSkinLimit = 10;

// The player folder the sync works in: the program's, unless a test names another computer's.
// What the level layer registered for its folders (setLevelFolderAccess); empty before that.
LevelFolderAccess levelFolderAccess();

std::string playerDir();
void setPlayerDir(const std::string& path);
// The sleep of the waiting loops (milliseconds); tests count instead of sleeping.
void setSleep(void (*sleep)(int ms));
void sleepFor(int ms);

void capture();

// Storage protocol.
std::string bucketUrl(const std::string& bucket);
std::vector<std::string> authHeaders();
// commits (when given): the service takes a save as one whole (staged files and a commit).
bool listRemote(const std::string& bucket, FileMap* files, int64_t* revision, std::string* created,
                int64_t* sizeLimit, std::string* error, bool* commits = nullptr);
// most: the largest body taken (the listed size of the file); a longer one is refused.
bool fetchFile(const std::string& bucket, const std::string& path, std::string* content, std::string* error,
               size_t most = SIZE_MAX);
// A file time further ahead of this computer's clock than this is taken for a wrong one.
constexpr int64_t kFarAheadSeconds = 24 * 3600;
// mtime: the file's own modification time, listed back as its time. With an upload id the file
// waits in the account unseen until commitUpload makes the whole set the bucket's files.
bool putFile(const std::string& bucket, const std::string& path, const std::string& content, int64_t* revision,
             std::string* error, int32_t* status = nullptr, int64_t mtime = 0, const std::string& upload = {});
std::string newUploadId();
// The bucket's files become exactly these (sent with the upload, or already there as they are),
// all at once, unless the bucket changed since its listing at listedRevision; false when the
// service refused (nothing changed then).
bool commitUpload(const std::string& bucket, const std::string& upload, const FileMap& files, int64_t listedRevision,
                  int64_t* revision, std::string* error);
// The SHA-256 of a file read in pieces of kDigestReadBytes; false when it cannot be read.
constexpr size_t kDigestReadBytes = 64 * 1024;
bool sha256File(const std::string& path, std::string* sha);
bool deleteFile(const std::string& bucket, const std::string& path, int64_t* revision, std::string* error);
bool validPath(const std::string& path);
bool putReleased(std::map<std::string, int64_t> released, bool* present, int64_t* revision, std::string* error);
// The released-skins object read: members named like skin folders, each with its integer time
// (0 when not an integer); a text that is not a JSON object gives none.
std::map<std::string, int64_t> parseReleased(const std::string& text);
// The listing's updatedAt as seconds since the epoch, 0 when it does not start with six numbers.
int64_t parseUpdatedAt(const std::string& text);
// The listing's body read into its parts; false when it is not JSON.
bool parseListing(const std::string& body, FileMap* files, int64_t* revision, std::string* created,
                  int64_t* sizeLimit, bool* commits = nullptr);

// The folders a save swap makes beside the save, named in cache/cloud-swap before anything goes
// into them: only folders of those names and inodes are ever removed or put back. A staging
// inode 0: the folder is named but may not be made yet, and holds nothing.
struct SwapRecord {
  std::string documents, staging, previous;
  uint64_t device = 0, stagingInode = 0, saveInode = 0;
  bool operator==(const SwapRecord&) const = default;
};
std::string swapRecordPath();
std::string swapRecordText(const SwapRecord& record);
// False for a text that names no swap (then nothing beside the save is the sync's).
bool parseSwapRecord(const std::string& text, SwapRecord* record);

// Last-synced records and file helpers.
std::string manifestPath(const std::string& bucket);
Manifest loadManifest(const std::string& bucket, const std::string& server, const std::string& user);
// The record read from its text (what loadManifest does after reading the file).
Manifest parseManifest(const std::string& text, const std::string& server, const std::string& user);
std::string manifestText(const std::string& server, const std::string& user, int64_t revision, const std::string& created,
                         const FileMap& files);
void saveManifest(const std::string& bucket, int64_t revision, const std::string& created, const FileMap& files);
void storageReset(const std::string& bucket, Manifest* manifest, const FileMap& account, int64_t accountRevision,
                  const std::string& accountCreated, Outcome* outcome);
void forgetUnsent(Manifest* manifest, const FileMap& account);
void createdAfterWrites(const std::string& bucket, int64_t revision, std::string* created);
bool readFile(const std::string& path, std::string* bytes);
// The most a record of the cache can hold: the last-synced record of a full bucket (500 files of
// the longest names) or a swap record of the longest paths is far below it.
constexpr size_t kRecordBytes = 4 * 1024 * 1024;
// A record of the cache, a plain file of at most kRecordBytes; a larger one is none, said in one
// line on standard error.
bool readRecord(const std::string& path, std::string* bytes);
// Reads the file in pieces of kDigestReadBytes, handing each to piece; size (when given) gets the
// size the file had when opened. False when it cannot be opened or read, or holds more than most
// bytes (then size gets at least most + 1).
bool readPieces(const std::string& path, const std::function<void(const char*, size_t)>& piece,
                size_t* size = nullptr, size_t most = SIZE_MAX);
bool writeFile(const std::string& path, const std::string& bytes);
// Gives the file the modification time (seconds since the epoch) it has in the account.
void setModified(const std::string& path, int64_t time);
void makeDirs(const std::string& path);

// Planning and transfer.
// A whole-second modification time (nanoseconds 0) of the second now or later: a same-size
// rewrite later in that second would leave the file looking the same.
inline bool unsureTime(int64_t seconds, int32_t nanoseconds, int64_t now) {
  return nanoseconds == 0 && seconds >= now;
}
// The files of a folder with their digests; a file of known size and time (nanoseconds too)
// keeps its known digest unread. refused (when given) gets, each named on standard error, the
// files that cannot be read and the links (files or folders): the plan leaves them be; unread
// gets the files that cannot be read.
// False for a folder that is there but cannot be listed: read as empty, its files would be taken
// as deleted. unlistedFolder sets the step's error naming it; always false.
bool listable(const std::string& dir);
bool unlistedFolder(const std::string& folder, Outcome* outcome);
void scan(const std::string& root, const std::string& relative, int depth, const Filter& filter,
          const FileMap& known, FileMap* out, std::set<std::string>* refused = nullptr,
          std::vector<std::string>* unread = nullptr);
// skipped: top-level names (a folder's files with it) and paths the plan leaves as they are.
Plan plan(const FileMap& local, const FileMap& account, const Manifest& manifest, bool firstPrefersAccount,
          const std::set<std::string>& skipped);
bool download(const std::string& bucket, const std::string& folder, const FileMap& local, const FileMap& wanted,
              bool prune, Outcome* outcome);
bool upload(const std::string& bucket, const std::string& folder, const FileMap& send, const FileMap& account,
            bool prune, int64_t sizeLimit, int64_t* revision, Outcome* outcome, FileMap* sent = nullptr);
// The one way the account's files replace and remove files here, for every bucket but the save:
// folder by folder, fetched first, then under the folder's lock (a level's) looked at again; a
// file changed since the scan (here: what it was then) stands down with its folder, a file
// written during the replace itself is kept under backups, a level's map and card are replaced
// together, and nothing goes through a folder that is a link. False (error set) on a failure.
// The account's files of one folder, fetched and checked before anything here is touched. A
// hostile listing may name many large files in one folder: at most kHeldBytes of them are held in
// memory, the rest wait in spool files under cache/cloud-incoming until placed, read back one by
// one (a level's map and card as a pair). The spool files go with the object, and those a sync cut
// short left go when the next object is made.
class Incoming {
 public:
  static constexpr size_t kHeldBytes = 8u << 20;
  explicit Incoming(const std::string& bucket);
  ~Incoming();
  Incoming(const Incoming&) = delete;
  Incoming& operator=(const Incoming&) = delete;
  // Fetches path, listed as e, checks its digest and keeps it; false (error set) when it cannot be
  // fetched, came damaged or its spool file cannot be written.
  bool fetch(const std::string& path, const Entry& e, std::string* error);
  bool empty() const { return files_.empty(); }
  bool has(const std::string& path) const { return files_.count(path) != 0; }
  void drop(const std::string& path);
  // The bytes of path, which then leave the object; false (error set) when its spool file cannot
  // be read back as it was.
  bool take(const std::string& path, std::string* bytes, std::string* error);
  // The most bytes of fetched files this process held at once, those in hand included; tests reset it.
  static size_t peakHeld();
  static void resetPeakHeld();
  // Removes what a sync cut short left in the spool; a sync calls it when it starts.
  static void clearLeftovers();

 private:
  struct File {
    std::string bytes;  // in memory, or
    std::string spool;  // the spool file's path
    std::string sha;
  };
  std::string bucket_;
  std::map<std::string, File> files_;
  size_t held_ = 0;
};
bool bringHere(const std::string& bucket, const std::string& folder, const FileMap& here, const Plan& p,
               Outcome* outcome);
// What a replace cut short left aside in folder goes back, or under backups when its name is
// taken again (dropped when it is the old file as record has it), and the download spool is
// cleared; run before a scan.
void settleAsides(const std::string& bucket, const std::string& folder, const FileMap& record);
// The record's entries for what the scan refused, kept as they were; a step with refused names
// counts as failed (error set), so the next sync tries them again.
FileMap keepRefused(FileMap files, const Manifest& manifest, const std::set<std::string>& refused);
bool refusedOk(Outcome* outcome);
// A step that failed after keepLosers put its copies under copies: a copy of a file here still as
// the scan found it, or of an account file when nothing in the account changed, is of no use and
// goes (the folder with them, when empty), so failed steps do not fill the disk. Always false.
bool dropUnneededCopies(const std::string& copies, const std::string& folder, const FileMap& here,
                        const Plan& p, bool accountChanged, Outcome* outcome);
// A folder of the player's under the name of an account file: said on standard error; true then,
// and the file is not written.
bool blockedByFolder(const std::string& folder, const std::string& path);
// A file over the size limit: said on standard error and named in the outcome; true then.
bool heldBack(const std::string& path, const Entry& e, int64_t sizeLimit, Outcome* outcome);
FileMap inBoth(const FileMap& local, const FileMap& account);
std::set<std::string> foldersOf(const FileMap& files);
void eraseFolder(FileMap* files, const std::string& folder);
// Where the plan settles a file changed on both sides, the losing version is copied under
// backups first; false (error set) when a copy cannot be made, and nothing may be replaced then.
bool keepLosers(const std::string& bucket, const std::string& folder, const FileMap& local, const FileMap& account,
                const Manifest& manifest, const Plan& p, Outcome* outcome);
bool syncFiles(const std::string& bucket, const std::string& folder, const Filter& filter, bool firstPrefersAccount,
               Outcome* outcome);

// Bucket steps.
bool keepSave(const std::string& path);
bool syncSave(Choice choice, Outcome* outcome);
// Undoes a save swap cut short (the save moved aside goes back, the swap's folders go); false
// when that cannot be done now.
bool recoverSave();
void transferPoint(const char* where);
// Called at each step of a save transfer with its name ("fetch", "swap", "put", "commit", ...),
// so a test can stop the process or the service right there; null: none.
void setTransferPoint(void (*point)(const char* where));
// Tests take the two renames a file system without an exchange of folders needs.
void setExchangeSwap(bool on);
bool keepLevel(const std::string& path);
bool keepPrefs(const std::string& path);
std::string prefsDir();
// The 29 portable settings keys, in file order.
extern const char* const kPortable[29];
std::string prefsText();
void writePrefs();
bool applyPrefs();
void runLevels();

// Skin folders and the skin pass.
std::string skinsDir();
// A folder itself, not a link to one: nothing of a skin is read or written through a link.
bool isFolder(const std::string& path);
// One plain folder name beginning with "skin-".
bool isSkinId(const std::string& id);
std::vector<std::string> skinFolders(const std::string& dir);
bool marked(const std::string& dir, const std::string& id);
void mark(const std::string& dir, const std::string& id, bool on);
bool keepSkin(const std::string& path);
bool keepSyncedSkin(const std::string& path);
std::string makeSkinId(const std::string& dir, const std::set<std::string>& taken);
bool syncSkinFolders(const std::string& dir, Outcome* out);
std::string skinsNoticeOf(const Outcome& out, bool ok, bool russian);
void runSkins(bool russian);
// Runs the levels-only and skins-only syncs asked for meanwhile, then lets s_busy go.
void followUp();

// The full sync and its status text.
// True when every step ran and succeeded (the save step also when it was not asked for).
bool runSync(bool russian, Choice choice, bool withSave);
struct Steps {
  bool saveRan = false, saveOk = true, skinsOk = true, levelsOk = true, prefsOk = true;
  Outcome save, skins, levels, prefs;
  std::string skinsNotice;
};
std::string describe(bool russian, const Steps& steps);
std::string summaryLine(const std::string& status, const Steps& steps);
std::string unsyncedPath();

}  // namespace port::online::cloud

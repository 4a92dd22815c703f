#pragma once
// Player level folders (<player folder>/levels/<id>/ with "level.json", "level.bin" and the best
// results) and the level exchange file (".cvlevel": the description and the map in base64).
#include <cstddef>
#include <cstdint>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace port::online {
struct Json;
}

namespace port::platform {

// <player folder>/levels, without a trailing "/".
std::string levelsDir();

// A level id that may name a folder: 1 to 64 bytes of A–Z, a–z, 0–9, "-" and "_".
bool validLevelId(std::string const& id);
// A palette (base chapter or arena) name that may go into a path: 1 to 40 bytes of a–z, 0–9, "_".
bool validPaletteName(std::string const& name);

// <levels folder>/<id>, and a file in it; empty for an id that validLevelId refuses, so that no
// path is ever built from one.
std::string levelFolder(std::string const& id);
std::string levelFile(std::string const& id, char const* name);

// True when id is a plain level id (one path component) naming a folder of the levels folder
// itself, not a link to one elsewhere.
bool levelFolderId(std::string const& id);

// Reads a whole regular file (links followed) of at most limit bytes, without blocking on a FIFO
// or device and without reading more than one byte past limit. False when it is missing, not a
// regular file, unreadable or longer than limit (then *tooLarge is set, when given).
bool readRegularFile(std::string const& path, size_t limit, std::vector<uint8_t>* out, bool* tooLarge = nullptr);

// The largest level.json taken.
constexpr size_t kMaxLevelInfoBytes = 1048576;

// How reading one file of a level folder ended.
enum class LevelRead { Read, Missing, NotRegular, TooLarge, Unreadable, NotObject };

// The one reader of a level folder's files ("level.json", "level.bin", "best", "best_bags"):
// only a regular file (links followed), never past the largest size that file may have (the
// largest map for level.bin, 64 bytes for the best results, else kMaxLevelInfoBytes), and never
// waiting on a FIFO or device.
LevelRead readLevelFile(std::string const& path, std::vector<uint8_t>* out);
// What readLevelFile would answer, from the file's type and size alone, without reading it.
LevelRead checkLevelFile(std::string const& path);
// Reads level.json at path and parses it; NotObject when its text is no JSON object.
LevelRead readLevelJson(std::string const& path, online::Json* out);
// Why the file at path of level (its id or name) was not read, one line naming both (only the
// file when level is empty, for a caller that names the level itself), in English or in Russian;
// empty for Read.
std::string levelReadProblem(std::string const& level, std::string const& path, LevelRead why,
                             bool english = false);

// readLevelJson, true only when it read an object.
bool readJson(std::string const& path, online::Json* out);

// The keys of a level.json as read (any JSON; a key of another type counts as missing).
struct LevelInfo {
  std::string name;
  bool hasName = false;  // missing: the id stands for the name outside the editor
  std::string author;
  std::string palette;
  long long version = 1;
  std::string origin = "chapter";
  std::string description;
  bool bags = false;  // "mode" is exactly "bags"
  long long timeLimit = 180000;  // as stored; see bagTimeLimit
  std::string supports;          // "" when not set
  bool hasServer = false;
  std::string serverId;
  long long serverVersion = 0;
  std::string serverBoard;
  std::string serverAuthorId;  // written only when not empty
};

LevelInfo readLevelInfo(online::Json const& description);
// The bag hunt's time limits, ms.
constexpr long long kBagTimeLimits[3] = {120000, 180000, 300000};
// The bag hunt's limit: 120000, 180000 or 300000 ms; any other stored value counts as 180000.
long long bagTimeLimit(LevelInfo const& info);
// Whether the level's blocks show as white shapes: as set, else unless the origin is "chapter".
bool supportsShown(LevelInfo const& info);
// The level.json text in the one layout every writer uses: a key per line, two-blank indent,
// name, author, palette, version, origin, description, mode, then timeLimit (bags only),
// supports (when set) and server (when known).
std::string levelInfoText(LevelInfo const& info);
// Whether the description may be written: its palette is empty or valid (it later names files of
// the piece cache and the game copy's chapter map). One line why not, in Russian or English, or empty.
std::string levelInfoProblem(LevelInfo const& info, bool english = false);

// Holds the lock of level id's folder (flock on the folder itself, a folder of the levels folder,
// never a link) while it lives: exclusive for every writer of its files, shared for a reader that
// needs level.json and level.bin to belong together. Taking it first finishes a save of that
// folder that was cut short and removes that save's leftovers. held() is false when there is no
// such folder; readers then read unlocked, as nothing is ever written through a link.
// Another process may hold the lock for good (one stopped mid-save): the lock is waited for at most
// levelLockWait() (Bounded), or only tried (Try, for a list drawn on a window's thread); busy() is
// then true and held() false, and the level is shown as busy rather than read. A thread that draws
// (port::threads::DrawingThread) never waits: a Bounded lock asked for there is refused (see
// port::threads::waitRefusedHere) and only tried; its callers try first and wait on a worker.
class LevelLock {
 public:
  enum Kind { Shared, Exclusive };
  enum Wait { Bounded, Try };
  LevelLock(std::string const& id, Kind kind, Wait wait = Bounded);
  // The folder id of the levels folder at levels (another player folder's, for the cloud sync).
  LevelLock(std::string const& levels, std::string const& id, Kind kind, Wait wait = Bounded);
  ~LevelLock();
  LevelLock(LevelLock const&) = delete;
  LevelLock& operator=(LevelLock const&) = delete;
  bool held() const { return fd_ >= 0; }
  bool busy() const { return busy_; }
  int folder() const { return fd_; }

 private:
  int fd_ = -1;
  bool busy_ = false;
};

// Writes the level.json of level id. False (and nothing written) for a bad id, a palette that is
// neither empty nor valid, a level folder that levelFolderId refuses (a link may lead out of the
// player folder), or when the file cannot be written.
bool writeLevelInfo(std::string const& id, LevelInfo const& info);
// Changes level id's card as it is under the folder's exclusive lock: change gets the card read
// then and sets only what its caller owns (an upload its server fields), so that a save made while
// the caller was busy keeps its name, mode and description. False (one line logged) when the card
// cannot be read or written, or is refused like writeLevelInfo's.
bool changeLevelInfo(std::string const& id, std::function<void(LevelInfo&)> const& change);
// Replaces level.bin and level.json of level id's folder (made when missing) together, refused
// like writeLevelInfo, under the folder's exclusive lock: both are written aside, a note naming
// them is left, and only then are they renamed in, so a save cut anywhere is finished (or, cut
// before the note, forgotten) by the next LevelLock of that folder. When merge is given and there
// is a readable card, merge gets that card as it is under the lock and may take from it into the
// card to be written what another writer owns (the editor: what the catalogue wrote meanwhile).
// wait: how the folder's lock is waited for (LevelLock).
bool writeLevelFiles(std::string const& id, std::string const& map, LevelInfo const& info,
                     std::function<void(LevelInfo const& card, LevelInfo& info)> const& merge = {},
                     LevelLock::Wait wait = LevelLock::Bounded);

// Under the exclusive lock of the level folder open as dir: level.bin and level.json replaced
// together from their bytes, as writeLevelFiles does.
bool writeLevelPairAt(int dir, std::string const& map, std::string const& text);

// The longest a LevelLock waits for a folder another process holds (2 s unless set; tests set
// it). The previous wait is answered.
std::chrono::milliseconds setLevelLockWait(std::chrono::milliseconds wait);
std::chrono::milliseconds levelLockWait();
// Ends every wait for a level's lock in progress now, as if its time were up (the level busy):
// what waits on a worker gives up when its owner ends.
void endLevelLockWaits();
// One line saying level id (none when empty) is held by another program, in Russian or English.
std::string levelBusyProblem(std::string const& id, bool english = false);

// Called at each rename and removal of a pair save and of its recovery, with a running step
// number; lets a test stop the process at each of them. Empty: nothing is called.
void setLevelSaveStepHook(std::function<void(size_t step)> hook);

// Writes the bytes to path through a temporary file renamed over it, so a failed write leaves
// the old file whole; a failure is logged.
bool writeFile(std::string const& path, std::string const& bytes);

// A name or author as kept: trimmed of blanks, tabs and line breaks, cut to 64 bytes on a UTF-8
// character boundary.
std::string levelName(std::string const& text);
// A new level id made from wanted: a lower-case slug of at most 40 characters ("imported" when
// nothing is left), numbered "-2", "-3" ... while the levels folder holds that name. Slugs that
// look like downloaded ("net-") or peer ("peer-") levels get "imported-" in front.
std::string freeId(std::string const& wanted);

// Only own levels built from scratch travel: origin "empty" or "uploaded".
bool levelExportable(std::string const& id);
// Writes the exchange file of level id to path; false with the reason in *error.
bool exportLevelFile(std::string const& id, std::string const& path, std::string* error,
                     LevelLock::Wait wait = LevelLock::Bounded);
// Checks the exchange file at path and makes a new level folder of it; false with the reason in
// *error, and then nothing is created unless writing into the new folder failed.
bool importLevelFile(std::string const& path, std::string* id, std::string* name, std::string* error,
                     LevelLock::Wait wait = LevelLock::Bounded);

}  // namespace port::platform

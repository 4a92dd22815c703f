#pragma once
// The launcher's operations on the player's levels: the server operations (upload, new version,
// unpublish, take the online version) one at a time on a worker, the reconciliation with the
// server on its own worker, and import, export and delete on the calling thread (an export of a
// level another program holds on a worker). Each leaves a
// result line in the launcher's language.
#include <cstdint>
#include <mutex>
#include <string>

namespace port::platform {

// The server operation: at most one runs.
struct LevelPublish {
  std::mutex mutex;
  bool busy = false;
  bool finished = false;     // one has finished in this run
  bool synced = true;        // the levels sync due after the last one was started, or none is due
  std::string message;       // the last one's result line
};
// The reconciliation check; its starter sets key and running under the mutex.
struct LevelCheck {
  std::mutex mutex;
  bool running = false;
  int32_t changes = 0;       // level folders rewritten and not yet followed by a levels sync
  std::string key;           // "out", or "in:" and the user name
};
extern LevelPublish s_publish;
extern LevelCheck s_levelCheck;
// The result line of the last import, export or delete (the launcher's thread only).
extern std::string s_fileMessage;

// With unpublishId set: takes that online level off the server; otherwise uploads level id (as a
// new version when update). Dropped while a server operation runs.
void publishLevel(const std::string& id, const std::string& unpublishId, bool update);
// Replaces level id with its online version; dropped while a server operation runs.
void takeFromServer(const std::string& id);
// Starts the reconciliation worker (the caller has set key and running).
void checkLevels();
// A .cvlevel file becomes a new level folder.
void importLevel(const std::string& path);
// Writes exports/<id>.cvlevel and opens the exports folder. A level another program holds is
// waited for on a worker (its result line taken by levelsFollowUp); dropped while one waits.
void exportLevel(const std::string& id);
// Whether an export waits on a worker.
bool exportWaiting();
// Takes the result line of an export that waited, once it is done (each frame).
void takeExport();
// Ends what still waits (the launcher's end): an export waiting on a lock gives up at once.
void endLevelOperations();
// Deletes the level's folder (deleteLevelFolder) and leaves the result line.
void removeLevel(const std::string& id);
// The Levels tab's step each frame: one levels sync after a server operation that succeeded and
// one after a check that rewrote levels.
void levelsFollowUp();

}  // namespace port::platform

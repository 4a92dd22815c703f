#pragma once
// A player level shared for a race: the host announces it with its hash, the guest takes its own
// copy with that hash, else downloads it from the online catalogue when it is published, else
// receives the map file from the host in parts; the guest reports how far it got, and the host
// holds the start while that runs. Everything runs on the game thread but the download worker.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/levels/PlayerLevels.h"

namespace port::net {

// The largest file part; paced test parts are 1024 bytes.
constexpr size_t kLevelPartBytes = 204800;
constexpr size_t kPacedPartBytes = 1024;

// The guest's state as reported to the host.
enum LevelState : uint8_t { levelNone = 0, levelDownloading = 1, levelReceiving = 2, levelReady = 3, levelFailed = 4 };

// Fills the handlers of messages 16, 17, 18 and 20.
void installLevelHandlers();

// Host: right after each hello; announces the playing shared level (and sends its file when it is
// not published). inRaceScene tells whether a race scene exists.
void announceSharedLevel(bool inRaceScene);
// Host: this side plays a shared player level (for the hello's flag).
bool hostHasSharedLevel();
// Host: the guest's map state is 1 or 2 and less than 30000 ms old.
bool guestGettingMap(int64_t now);
struct GuestMap {
  uint8_t state = 0;
  uint64_t received = 0, total = 0;
  int64_t at = 0;  // ms of the last report
};
GuestMap guestMap();
// Restarts the failed state's clock (a new hold on the host).
void restartGuestMapClock(int64_t now);

// Guest: the host's hello arrived with its shared-level flag.
void hostHelloArrived(bool sharedLevel);
// Guest: a shared level is announced and not stored yet.
bool sharedLevelPending();
// Guest: the local folder of the announced level, empty when none was announced or not ready.
std::string sharedLevelFolder();
// Guest: the announced level's hash (0 when none is known).
uint64_t announcedLevelHash();
// For the lobby: false without a peer, on the host, without an announced level or once it is
// ready; else *failed and the percentage received (-1 when unknown).
bool raceGettingLevel(int* percent, bool* failed);

// Per frame: the online download's end.
void levelTransferFrame();
// The peer went away: both sides forget the transfer.
void levelTransferDisconnected();

namespace detail {
// What the host shares; by default the playing player level.
using SharedLevelSource = std::function<bool(port::platform::SharedLevel*)>;
void setSharedLevelSource(SharedLevelSource source);
// A guest-side follow request the race driver takes when a new announce arrives in a race scene.
bool takeFollowNewMap();
// The download worker has ended and its result is waiting for the frame.
bool levelFetchWaiting();
// The store worker has a received file in hand.
bool levelStoreRunning();
// Waits for a store at work to end, its outcome left for the next frame: the program's end must
// not cut it.
void settleLevelStore();
// Stops a download at work and waits for its worker, its outcome (failed, unless it was done)
// left for the next frame: the program's end must not cut it nor leave it running.
void stopLevelDownload();
// The map of level id's folder, read as every level file is (a regular file within the largest
// map), has this size and hash; a file not read is logged with the level's name.
bool storedMapMatches(const std::string& id, uint64_t size, uint64_t hash);
}  // namespace detail

}  // namespace port::net

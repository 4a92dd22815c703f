#pragma once
// Playing a player level: the one player-level state of the process, the hooks the game asks
// about it, and the levels shared with a race peer.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/levels/LevelFile.h"

namespace port::online {
struct Json;
}

namespace port::platform {

// The play mode of a level description: a bag hunt with its limit (120000, 180000 or 300000 ms),
// or a race (limit 0).
struct LevelMode {
  bool bags = false;
  int32_t timeLimit = 0;
};

// Loads and checks levels/<id>; on success the level is pending (the start-up scene claims it).
// On failure *error holds the reason and nothing of the state changed. wait: how the folder's
// lock is waited for; the game's thread only tries it (a level another program holds is busy).
bool preparePlayerLevel(const std::string& id, std::string* error, LevelLock::Wait wait = LevelLock::Bounded);
// The index in the game's level table whose single-player map is <palette>.bin (arenas: also the
// multiplayer map), or -1.
int baseIndexOf(const std::string& palette);
// The play mode of levels/<id>/level.json; a race when it is missing or no JSON.
LevelMode readLevelMode(const std::string& id);
// Whether support meshes are drawn for a level description.
bool supportsVisible(const online::Json& description);
// Back to idle (logged when a level was placed).
void clearPlayerLevel();
// Waits for the records of a level another program held to be written or given up (each waits on
// the lock at most levelLockWait()): the game's end, so that a record made just before is kept.
void finishLevelRecords();
// Once per frame on the game thread: notices the game scene and the return to the menu.
void playerLevelFrame();
// The editor's test run (--test).
void setTestRun(bool on);
bool testRun();

// A player level is placed and the game's current level is its base.
bool playerLevelPlaying();
// The online board of the playing level (speed run or challenge); empty when it has none.
std::string playerLevelBoard();
// levels/<id>/best_bags without trailing blanks; empty when unreadable.
std::string bestBags(const std::string& id);
// bestBags of the playing solo bag hunt, else empty.
std::string playingBestBags();

// Fills the game's table with the player-level answers.
void registerPlayerLevelHooks();

// A player level as announced to a race peer and as received from one.
struct SharedLevel {
  std::string name;
  std::string author;
  std::string palette;
  std::string serverId;
  bool bags = false;
  int32_t timeLimit = 0;
  int32_t serverVersion = 0;
  uint64_t hash = 0;
  std::vector<uint8_t> map;
};

// One local level offered in the two-player chapter select.
struct MultiplayerLevel {
  std::string id;
  std::string name;
  bool bags = false;
  int32_t base = -1;
};

// The largest map a peer may hand over.
constexpr size_t kMaxPeerMapBytes = 4u << 20;

uint64_t levelHash(const std::vector<uint8_t>& map);
uint64_t levelHash(const uint8_t* bytes, size_t size);
// Describes the playing player level; false (out untouched) when none is playing.
bool currentSharedLevel(SharedLevel* out);
// The id of a local level whose map has this hash and size; empty when there is none.
std::string findLevelByMap(uint64_t hash, uint64_t size);
// Stores a peer's level as levels/peer-<hash>; the id, or empty with *error filled.
std::string savePeerLevel(const SharedLevel& level, std::string* error);
// Prepares the level and places it at once; *base gets its index in the level table.
bool startPlayerLevelTogether(const std::string& id, int* base, std::string* error, bool solo);
// Prepares a challenge's level and places it for the challenge mode (always a race); *base gets
// its index in the level table.
bool startChallengeLevel(const std::string& id, int* base, std::string* error);
// Every local level with a description and a map, sorted by name byte-wise.
std::vector<MultiplayerLevel> multiplayerLevels();

}  // namespace port::platform

namespace midp {
class InputStream;
class String;
}  // namespace midp

extern "C" {
int ostrel_player_level_base(void);
void ostrel_player_level_apply(int index);
int ostrel_player_level_playing(void);
midp::InputStream* ostrel_player_map(void);
int ostrel_player_level_supports(void);
int ostrel_player_level_test(void);
int ostrel_player_level_record(int timeMillis);
int ostrel_player_level_no_board(void);
midp::String* ostrel_player_level_title(void);
int ostrel_player_level_best(void);
const char* ostrel_player_ghost_filename(void);
int ostrel_player_level_solo(void);
void ostrel_player_level_bags(int collected, int total);
}

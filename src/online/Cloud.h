#pragma once
// Cloud sync of the save, skins, player levels and portable settings with the signed-in
// account's storage on the online service. One sync runs at a time on a worker thread; the
// language flags choose Russian texts when true, English when false.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace port::online::cloud {

// The switches of the settings store (on unless set to exactly "0"); setters save the file.
bool enabled();
void setEnabled(bool on);
bool skinsEnabled();
void setSkinsEnabled(bool on);
// A token is stored and both switches are on.
bool skinsActive();
// True when cloud sync may run now: signed in, switched on, and not a scripted or test run.
bool allowed();
// Marks the game as being played; a sync that sends the save removes the mark.
void markPlaying();
// True when the last game closed without sending its save.
bool interrupted();
// The game is about to use its save: waits for a replacement of the save under way, and from
// then until releaseSave a save step of any process of this player folder gives way instead of
// replacing the save.
void holdSave();
void releaseSave();
// Undoes a replacement of the save that a kill cut short (the save moved aside goes back), with
// no network and whether or not sync is allowed; left to a sync of this player folder running
// now. Called before anything makes Documents anew. False while the swap stays to be undone.
bool restoreSave();

// Starts a full sync on the worker (newer: a save conflict goes to the newer side instead of
// waiting for the player); dropped when one already runs.
void startSync(bool russian, bool newer, bool withSave);
// Runs a full sync in the calling thread; false when any of its steps failed or could not run.
bool syncNow(bool russian);
// Waits at most ms for a running sync; true when one still runs.
bool waitSync(int ms);
bool busy();
void progress(int32_t* done, int32_t* total);
// The status text of the last full sync.
std::string status();
// True when a save conflict waits for the player's answer; the newest file times of both sides.
bool conflictPending(int64_t* here, int64_t* account);
// Answers the conflict: the account's save or this computer's.
void resolve(bool takeAccount, bool russian);
// Syncs the player levels now, or once more after the running sync.
void syncLevels();
// Applies settings the last sync brought; false while a sync runs or when there were none.
bool applyDownloadedPrefs();

// The player levels' own lock on a level folder and their writer of a level's map and card as one,
// given by that layer: the sync writes level folders under the lock every level writer takes.
struct LevelFolderAccess {
  // Holds the exclusive lock of the level folder at path while the result lives; null when the
  // folder is missing or no plain folder.
  std::function<std::shared_ptr<void>(const std::string& folder)> hold;
  // Under that hold: level.bin and level.json replaced together.
  std::function<bool(const std::shared_ptr<void>& held, const std::string& map, const std::string& card)>
      writePair;
  // Whether id may name a level folder; the sync neither writes nor removes a folder of another name.
  std::function<bool(const std::string& id)> takes;
};
void setLevelFolderAccess(LevelFolderAccess access);

// Skins. A skin is a folder skins/<id> whose name begins with "skin-"; the account holds at most
// 10 of them, and a skin marked local-only stays on this computer.
// Starts a skins-only sync in the background (or once more after the running sync).
void syncSkins(bool russian);
// The notice of the last skin sync (empty before the first).
std::string skinsNotice();
// True once after a sync changed the skins folder or failed.
bool takeSkinsChanged();
// The skin folders without the local-only mark.
int32_t skinsForCloud();
// For a skin folder just made: marks it local-only and answers true when the cloud has no room.
bool placeNewSkin(const std::string& id);
// Sends a local-only skin to the account when there is room; false changes nothing.
bool sendSkin(const std::string& id, bool russian);
// Takes a skin out of the account: it stays here only.
void keepSkinHere(const std::string& id, bool russian);
// A new skin folder name that no folder in the skins folder uses.
std::string newSkinId();
// Where a skin stands: 0 skins do not travel now, 1 local-only, 2 not in the account yet,
// 3 changed here since the last sync, 4 in the account as it is here.
int32_t skinPlace(const std::string& id);

}  // namespace port::online::cloud

#pragma once
// Cloud sync of saves, skins, levels and settings, as the shell calls it.
#include <string>

namespace port::online::cloud {

// True when cloud sync may run now.
bool allowed();
// Applies preferences a sync downloaded, when no sync runs.
void applyDownloadedPrefs();
// Marks the game as being played, when sync is allowed.
void markPlaying();
// The status line of the last sync.
std::string status();
// Runs one sync; with wait it returns when the sync has finished.
void syncNow(bool wait);
// Waits at most ms for a running sync; true when one still runs.
bool waitSync(int ms);

}  // namespace port::online::cloud

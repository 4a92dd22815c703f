#pragma once
// The achievement catalog and the queue of unlocks sent to the online service.
#include <optional>
#include <string>

namespace port::achievements {

struct Entry {
  std::string key;
  std::string icon;            // the icon file's bytes; empty when it has none
  std::string title[2];        // English, Russian
  std::string description[2];  // English, Russian
  const std::string& titleIn(bool russian) const { return title[russian ? 1 : 0]; }
  const std::string& descriptionIn(bool russian) const { return description[russian ? 1 : 0]; }
};

// The catalog entry of the game's achievement index, or none.
std::optional<Entry> byIndex(int index);
void queueUnlock(const std::string& key, long long unixSeconds);
void queueFromSave(const std::string& userName);
// Sends the queue on a worker thread; returns at once.
void flushAsync(const std::string& serverUrl, const std::string& token, const std::string& userName);

}  // namespace port::achievements

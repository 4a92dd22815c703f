#pragma once
// The online achievements: the catalogue shipped beside the program, the game's own achievement
// save as read from the player folder, and the queue of unlocks and progress sent to the service.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "online/Url.h"

namespace port::achievements {

// One catalogue achievement.
struct Entry {
  std::string key;                                // the service's identifier
  std::string icon;                               // the icon file's bytes; empty when it has none
  std::map<std::string, std::string> title;       // by language code ("en", "ru", ...)
  std::map<std::string, std::string> description;
  int32_t index = -1;                             // the game's achievement number; -1: none
  std::string metric;                             // one of kMetrics, or empty
  int32_t target = 0;                             // below 1: no progress
  std::string unit;                               // "s", "m", ...

  // Russian or English, falling back to English.
  const std::string& titleIn(bool russian) const;
  // The same; a shared empty text when neither exists.
  const std::string& descriptionIn(bool russian) const;
};

// The game's achievement save.
struct Local {
  bool ok = false;                        // read and consistent
  std::vector<bool> unlocked;             // by the game's achievement number
  std::map<std::string, int32_t> metrics; // the sixteen lifetime counters
};

// The counters in the save's order; 8 to 14 are stored as floats.
constexpr int kMetricCount = 16;
extern const char* const kMetrics[kMetricCount];
// The save's header: a 32-bit count and the sixteen counters; at most this many achievements.
constexpr size_t kSaveHeaderBytes = 68;
constexpr uint32_t kMaxSaveAchievements = 1000;

// The catalogue's name on the service and its file name.
extern const char* const kGameId;

// The process's catalogue, found from the program's folder on first use and kept.
const std::vector<Entry>& catalog();
// The first entry with that game number or key; null when none.
const Entry* byIndex(int32_t index);
const Entry* byKey(const std::string& key);
// The save in <player folder>/Documents/achievements_data, read now.
Local readLocal();
// The entry's counter in the save; -1 without a metric, a readable save or a known counter.
int32_t currentOf(const Entry& entry, const Local& local);

// The readers under the process-wide calls, for callers with a folder or bytes of their own.
// The folder holding the catalogue file, from start and up to five parents: "" when none. Folders
// that another user owns or anyone may write to are passed over.
std::string findCatalogFolder(const std::string& start);
// The catalogue found from start; empty (with one log line) when missing or unreadable.
std::vector<Entry> loadCatalog(const std::string& start);
// The entries of a catalogue text; readIcon gets an icon's plain file name. False when the text
// is not JSON.
bool parseCatalog(const std::string& text, const std::function<std::string(const std::string&)>& readIcon,
                  std::vector<Entry>* out);
// An icon name that stays inside the icon folder: a plain file name.
bool plainFileName(const std::string& name);
// The save's bytes.
Local parseLocal(const std::string& bytes);

// ---- The queue

// One queued change of one achievement.
struct Item {
  std::string key;
  int64_t unlockedAt = -1;  // -1 no unlock; 0 unlocked without a time; else seconds since 1970
  int32_t current = -1;     // progress to report; -1 none
};

// What the service accepted for one key.
struct SentState {
  bool unlocked = false;
  int32_t current = 0;
};

struct Sent {
  std::string account;
  std::map<std::string, SentState> sent;
};

// One achievement as the service reports it.
struct Remote {
  bool unlocked = false;
  std::string unlockedAt;
  int32_t current = -1;
};

// Keys the queue takes: they go into the service's paths.
bool validKey(const std::string& key);

// Queue an unlock at now (seconds; 0 or less: no time) or a progress value.
void queueUnlock(const std::string& key, int64_t now);
void queueProgress(const std::string& key, int32_t value);
// Queues what the save holds and the account's sent record lacks.
void queueFromSave(const std::string& account);
void queueFromSave(const std::string& account, const std::vector<Entry>& catalogue);
// Items in the queue file.
int pending();
// Sends the queue on a worker thread; returns at once. Nothing without a server or a token.
void flushAsync(const std::string& server, const std::string& token, const std::string& account);
bool flushing();
// The last finished pass's failure; empty after one without.
std::string lastError();
// The account's achievements on the service; false (out untouched) on failure.
bool fetchMine(const std::string& server, const std::string& token, std::map<std::string, Remote>* out,
               std::string* error = nullptr);

// The files and bodies, as written and read.
std::string queuePath();
std::string sentPath();
std::vector<Item> parseQueue(const std::string& text);
std::string queueText(const std::vector<Item>& items);
// The sent map of that account; empty for another account or a bad text.
Sent parseSent(const std::string& text, const std::string& account);
std::string sentText(const Sent& sent);
// Adds the item or merges it into the one with its key.
void mergeItem(std::vector<Item>* queue, const Item& item);
std::string sendBody(const Item& item);
// The key for a URL path.
using port::online::percentEncode;

}  // namespace port::achievements

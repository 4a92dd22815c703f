#pragma once
// Per-user preferences: string values under string keys, kept in memory and in
// "settings.json" in the player folder. Setters never save; callers save when
// their change is complete. All functions are safe to call from any thread.

#include <sys/types.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace port::platform::settings {

// Loads on first use. The key's decoded string value, or the fallback when the
// key is absent or its stored value is not a JSON string.
std::string get(const char* key, const std::string& fallback);
// Stores the value as a JSON string; a new key goes to the end of the file.
void set(const char* key, const std::string& value);
// Removes the key; nothing happens for an absent key.
void erase(const char* key);
// Writes the store to path(); true on success. Other processes' changes to
// keys this process did not touch are kept. On a thread that draws a window
// (port::threads::DrawingThread) it never waits: a file another program holds
// is written from a worker once it is free (true then; the changes are in
// force meanwhile).
bool save();
// Reads path() again when another process has replaced it since this one last
// read or wrote it; this process's unsaved changes stay on top. One stat when
// nothing changed.
void follow();
// The player folder followed by "/settings.json".
std::string path();

// The JSON string literal of text, as settings.json stores keys and values.
std::string quote(const std::string& text);
// Decodes the JSON string that begins at text[at]; false when there is none.
bool decodeString(const std::string& text, size_t at, std::string* out, size_t* end = nullptr);

// One settings file: the ordered members of a flat JSON object. Values are
// kept as the raw JSON text that followed the colon, so members of other types
// survive a load and save unchanged.
struct Document {
  std::map<std::string, std::string> values;  // key -> stored JSON text
  std::vector<std::string> order;             // keys in file order, each once

  // Parses text with the reader's tolerance rules; returns false when the
  // text is not empty and reading stopped before a complete object
  // (the members read before the stop are kept either way).
  bool parse(const std::string& text);
  // The file text, byte for byte as save writes it.
  std::string serialize() const;
  // Stores the raw JSON text of a key, appending new keys to the order.
  void put(const std::string& key, const std::string& storedText);
  void remove(const std::string& key);
};

// A store bound to one file. The process-wide functions above use one of these
// at path(); tests and tools may make their own.
class Store {
 public:
  explicit Store(std::string file);
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  std::string get(const char* key, const std::string& fallback);
  void set(const char* key, const std::string& value);
  void erase(const char* key);
  // wait false: nothing is waited for; when this process's other save or another program holds
  // the file, false with *busy set, the changes kept for the next save.
  bool save(bool wait = true, bool* busy = nullptr);
  void follow();
  const std::string& file() const { return file_; }

 private:
  // What stat said of the file when it was last read or written (all zero: absent).
  struct Seen {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    long long mtimeNs = 0;
    bool operator==(const Seen&) const = default;
  };
  static Seen seenNow(const std::string& file);
  void loadLocked();
  Seen seen_;
  std::string file_;
  bool loaded_ = false;
  Document doc_;
  void record(const char* key, std::optional<std::string> stored);
  // Changes made since the last successful save, in call order: the stored
  // text of a set, or nothing for an erase. A save replays them on the file.
  std::vector<std::pair<std::string, std::optional<std::string>>> changes_;
  // The changes a save is writing now (taken from changes_); follow keeps them on top too.
  std::vector<std::pair<std::string, std::optional<std::string>>> saving_;
  std::mutex mu_;      // guards everything above; never held across file locks or syncs
  std::mutex saveMu_;  // one save at a time
};

}  // namespace port::platform::settings

namespace port::platform {

// Game options of the shell; getters read the store, setters write "on"/"off"
// and do not save.
bool slowMotionSetting();
bool balanceMeterSetting();
void setBalanceMeterSetting(bool on);
bool balanceDriftSetting();
void setBalanceDriftSetting(bool on);
bool platformerModeSetting();
void setPlatformerModeSetting(bool on);
bool skipSplashSetting();
void setSkipSplashSetting(bool on);
bool pauseOnFocusLossSetting();
void setPauseOnFocusLossSetting(bool on);

}  // namespace port::platform

#pragma once
// The editor's open document: one level folder's description and map, its undo snapshots and the
// status line; opening levels and the game copy's chapters, saving, and the names bases and
// music cues are shown under.
#include <cstdint>
#include <string>
#include <vector>

#include "editor/Level.h"
#include "platform/levels/LevelFile.h"

namespace port::editor {

// The editor's texts are Russian (set once at start-up).
extern bool s_ru;
// The text in the editor's language.
inline const char* tr(const char* english, const char* russian) { return s_ru ? russian : english; }

class Doc {
 public:
  std::string id;
  std::string name;
  std::string author;
  std::string palette;
  int64_t version = 1;
  std::string origin = "chapter";
  std::string description;
  // The link to the online catalogue as one line of compact JSON, or empty.
  std::string server;
  // The origin and server as the card held them when last read or written ("" before): what the
  // catalogue changed since is kept by the next save.
  std::string seenOnline;
  bool bags = false;
  int32_t timeLimit = 180000;
  std::string supports;
  Map map;
  std::vector<Map> undo;
  bool open = false;
  std::string status;

  Doc() = default;
  Doc(Doc&&) = default;
  Doc& operator=(Doc&&) = default;
  Doc(const Doc&) = delete;
  Doc& operator=(const Doc&) = delete;
};

// <player folder>/levels
std::string levelsDir();
// Reads the level folder id into *doc; on failure *doc is untouched and *error says why (the
// level busy when another program holds its lock past the wait).
bool openLevel(const std::string& id, Doc* doc, std::string* error,
               platform::LevelLock::Wait wait = platform::LevelLock::Bounded);
// Reads the game copy's map res/<name>.bin.
bool openChapter(const std::string& name, Map* map, std::string* error);
// Rebuilds the strip table and bounds, writes level.bin and level.json and checks the map. Empty
// only when both files were written and the game takes the map; the message is also the status.
// A map the format cannot hold or a palette that may not name a file is refused with nothing
// written. *written (when given): both files reached the disk, and the map holds the rebuilt order.
// wait: how the folder's lock is waited for; *busy (when given): another program held it.
std::string save(Doc* doc, bool* written = nullptr,
                 platform::LevelLock::Wait wait = platform::LevelLock::Bounded, bool* busy = nullptr);

// "multiplayer_…" without "chapter" anywhere.
bool isArena(const std::string& base);
std::string baseTitle(const std::string& name);
std::string chapterTitle(const std::string& name);
// The shown name of a music cue's sound file ("#index" without one).
std::string soundName(int index);
// The same from the file name itself.
std::string soundNameOfFile(const std::string& file);
// The file name of a sound marker's sound number through the game's map table, the copy's sound
// events (read once) and its resource names; empty when the copy has none.
std::string soundFile(int index);
// Forgets the sound events read, for another game copy.
void resetSoundFiles();
// The sound numbers a marker offers, one per file, by shown name: music cues only "bgm_" files,
// other markers only the rest.
std::vector<int> soundChoices(bool music);

}  // namespace port::editor

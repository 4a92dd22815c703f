#pragma once
// The data side of the player-levels window: the player's own levels from the levels folder and
// their deletion (the launcher's too), the stars given to online levels, and the text measuring,
// shortening and wrapping it draws with.
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace port::platform {

// One own level as the window lists it.
struct Mine {
  std::string id;        // the folder's name
  std::string name;      // level.json "name", else the id
  std::string author;    // level.json "author"
  std::string board;     // level.json "server" → "board"
  std::string serverId;  // the online id of an uploaded level, else empty
  bool bags = false;     // "mode" is exactly "bags"
};

enum class LevelFilter { All = 0, Race = 1, Bags = 2 };

// The own levels that pass the filter, in byte order of their ids.
std::vector<Mine> readMine(LevelFilter filter);

// Deletes levels/<id> whole, then asks for a levels sync. The folder first leaves levels/ for a
// trash folder in the cache, so a delete that stops half way leaves no half level that a list or
// the sync would see. False (logged) for an id that levelFolderId refuses or a folder that cannot
// be moved out.
bool deleteLevelFolder(const std::string& id);

// <player folder>/cache/level-ratings.json, and one rating's key there: user name "/" online id.
std::string ratingsPath();
std::string ratingKey(const std::string& id);
// The stars by key (a value that is no integer reads as 0); none when the file is missing.
std::map<std::string, int> readRatings();
// The whole file, keys in byte order, no spaces, "}\n" at the end; written through a temporary
// file, so a failed write keeps the old file (false).
bool writeRatings(const std::map<std::string, int>& ratings);

// Width in pixels of a UTF-8 text in a game font; the engine's text manager unless replaced.
using TextMeasure = std::function<int(const std::string& text, int font)>;
int widthOf(const std::string& text, int font);
// The text, or as much of it as fits followed by "…" (never a cut character; "…" alone at worst).
std::string fit(const std::string& text, int font, int maxWidth, const TextMeasure& measure = widthOf);
// Lines of at most width pixels, broken at the last space that fits, else between characters.
std::vector<std::string> wrap(const std::string& text, int width, int font, const TextMeasure& measure = widthOf);
// The text with the first occurrence of from replaced by to.
std::string replaced(const std::string& text, const std::string& from, const std::string& to);

}  // namespace port::platform

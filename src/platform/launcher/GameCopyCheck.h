#pragma once
// Whether a path the player gave (an .ipa or an .app folder) is a copy of the tablet game that can
// be played, and the text the launcher shows under it: a title line, then at most one problem or
// warning paragraph, in the launcher's language (s_russian).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace port::platform::copycheck {

struct Result {
  bool ok = false;       // the copy can be played
  bool warning = false;  // playable, but the text carries a warning
  std::string text;      // UTF-8, may hold line breaks
};

// The oldest version the program is made for, and the one newer version known to work as it.
inline constexpr const char* kRequiredVersion = "1.1.48";
inline constexpr const char* kExemptVersion = "1.1.52";

// One file of the game's resource table: its name under the copy's "res" folder and its size in
// the required version; a size below 0 is not compared (only whether the file is there).
struct ResourceEntry {
  std::string name;
  int64_t size = -1;
};
// Gives the table for the copy just opened. The default reads the names from the copy's
// executable; tests put in their own.
using ResourceTable = std::function<std::vector<ResourceEntry>()>;
void setResourceTable(ResourceTable table);  // an empty function restores the default

// Opens path as the process's game copy (it stays open whatever the result) and checks it. Must
// not run while another thread reads the game copy.
Result check(const std::string& path);

}  // namespace port::platform::copycheck

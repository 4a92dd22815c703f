#pragma once
// Writing every texture of the game copy's models to textures/dump as PNG files named by their
// hash, so a dumped file dropped into the texture pack replaces its own texture.
#include <string>

namespace port::gfx {

// <player folder>/textures/dump
std::string dumpDir();
// Written into the dump folder when a dump has run to its end.
std::string dumpCompleteMarker();
// Opens the window, dumps, and answers the exit code: 0 when the dump ran to its end, 1 when the
// window or the folders could not be made.
int dumpTextures();

// The dump without the window, for a caller whose GL ES 2.0 state is set up already.
struct DumpCounts {
  int written = 0;
  int repeats = 0;
  int skipped = 0;
};
// 1 when the folders could not be made (counts untouched), else 0.
int dumpModels(DumpCounts* counts);

}  // namespace port::gfx

#pragma once
// The level editor, run in this process.
#include <string>

namespace port::editor {

// Runs the editor on the level with that id (a new level when empty); the exit status.
int run(const std::string& id, const char* argv0);
// --editor-check: reads, rewrites and checks every chapter map of the game copy, a line each on
// standard output; 0 when every map passed, 1 on any failure or when no map was found.
int selfCheck();

}  // namespace port::editor

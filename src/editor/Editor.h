#pragma once
// The level editor, run in this process.
#include <string>

namespace port::editor {

// Runs the editor on the level with that id (a new level when empty); the exit status.
int run(const std::string& id, const char* argv0);
// Reads and rewrites every chapter map of the game copy and compares; the exit status.
int selfCheck();

}  // namespace port::editor

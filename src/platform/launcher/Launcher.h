#pragma once
// The launcher window and what runs around it.
#include <cstdio>
#include <functional>
#include <string>

namespace port::platform {

// Shows the launcher with the game copy at path (which it may change); true when the player
// pressed "Play".
bool runWindow(std::string& path);
// The final cloud sync at the end of the game, when sync is allowed.
void syncOnExit();
// Makes HD textures of the copy at path in the terminal: one line on standard output each time the
// job's progress line changes, its error on standard error. 0 when the job ended without an error,
// else 1.
int hdTexturesInTerminal(const std::string& path);
// The same with its outputs and its wait between two looks at the job (500 ms) given.
struct HdTerminalIo {
  std::FILE* out = stdout;
  std::FILE* err = stderr;
  std::function<void(int milliseconds)> wait;
};
int hdTexturesInTerminal(const std::string& path, const HdTerminalIo& io);

}  // namespace port::platform

#pragma once
// What one run of the program does, from its command line and environment: the launcher window,
// a direct start, the help, or a texture task.
#include <string>

namespace port::platform {

// True when a game copy is open and start-up is to go on into the game (or the editor); false
// when the process is to end with status 0. The texture tasks end the process themselves.
bool chooseGame(int argc, char** argv);

// The help as printed: the header with the program's name, then the body.
std::string helpHeader(const char* argv0, bool russian);
std::string helpBody(bool russian);

}  // namespace port::platform

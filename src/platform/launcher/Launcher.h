#pragma once
// The launcher window and what runs around it.
#include <string>

namespace port::platform {

// Shows the launcher with the game copy at path (which it may change); true when the player
// pressed "Play".
bool runWindow(std::string& path);
// The final cloud sync at the end of the game, when sync is allowed.
void syncOnExit();
// Makes HD textures of the copy at path in the terminal; the exit status.
int hdTexturesInTerminal(const std::string& path);

}  // namespace port::platform

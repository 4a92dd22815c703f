#pragma once
// Player-made levels as the start-up code sees them.
#include <string>

namespace port::platform {

// Checks the player level with that id and prepares the game to play it; false with a reason.
bool preparePlayerLevel(const std::string& id, std::string* error);
// The editor's test run (--test).
void setTestRun(bool on);
bool testRun();

}  // namespace port::platform

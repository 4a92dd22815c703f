#pragma once
// Scripted input as the per-pass input step drives it. Until scripts are built no script is
// loaded, so there are never steps or scripted buttons due.
#include <cstdint>

namespace port::platform {

// Reads the input script once (the first input pass).
void loadScript();
// Runs the steps whose time has come.
void runScriptSteps(uint32_t now);
// Lets go the scripted controller buttons whose time has come.
void releaseScriptButtons(uint32_t now);

}  // namespace port::platform

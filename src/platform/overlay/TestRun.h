#pragma once
// Whether the program was started with --test (from the level editor, to try a player level):
// such runs show no splash and no toasts.

namespace port::platform {

void setTestRun(bool on);
bool testRun();

}  // namespace port::platform

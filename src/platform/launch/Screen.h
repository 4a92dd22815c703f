#pragma once
// Whether a graphical screen is there, decided from the environment alone (before SDL starts).

namespace port::platform {

bool screenAvailable();
// The negation of screenAvailable.
bool headlessRun();
// True when a launcher automation variable is set (even empty), else screenAvailable.
bool launcherScreen();

}  // namespace port::platform

#pragma once
// Self-update: the check for a newer release.

namespace port::platform::update {

// Takes the command line (for --no-update) and the program's version.
void setup(int argc, char** argv, const char* version);

}  // namespace port::platform::update

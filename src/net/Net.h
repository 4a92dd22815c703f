#pragma once
// Multiplayer as the shell calls it: the session's end, the transport's shutdown, the self-tests.
#include <string>

namespace port::net {

// True while a running race forbids pausing.
bool raceNoPause();
// Console tests; each returns the process exit status.
int selfTest(bool host, const std::string& argument);
int selfTestRoom(bool create, const std::string& argument);
void sessionClose();
void shutdown();

}  // namespace port::net

#pragma once
// Multiplayer as the shell calls it: the session's end, the transport's shutdown, the self-tests.
#include <cstddef>
#include <string>

namespace port::net {

// True while a running race forbids pausing.
bool raceNoPause();
// Console tests; each returns the process exit status.
int selfTest(bool host, const std::string& argument);
int selfTestRoom(bool create, const std::string& argument);
void sessionClose();
// Closes every connection and stops the network library (the transport's).
void shutdown();
// A step shutdown takes too, for a part above the transport whose worker must end before the
// program does; the same step given again is kept once.
void addShutdownStep(void (*step)());

// The room's relay through the signalling server, which the transport uses for its relay handle:
// one message sent, and the last round-trip time in ms (-1 unknown).
bool relaySend(const void* data, size_t size);
int relayPing();

}  // namespace port::net

#pragma once
// The loopback stand-in of the network library (LoopGns.cpp), built as shared libraries for the
// transport to load, and the record of calls it keeps in the file LOOPGNS_RECORD names.
#include <fstream>
#include <string>
#include <vector>

namespace testsupport::gnsloop {

// The whole library and its variants.
inline const char* const kLibrary = GNSLOOP_PATH;
inline const char* const kOldAccessors = GNSLOOP_OLD_ACCESSORS_PATH;
inline const char* const kNoP2P = GNSLOOP_NO_P2P_PATH;
inline const char* const kNoRunCallbacks = GNSLOOP_NO_RUN_CALLBACKS_PATH;
inline const char* const kNoSocketsAccessor = GNSLOOP_NO_SOCKETS_PATH;
inline const char* const kInitFails = GNSLOOP_INIT_FAILS_PATH;
// Release 1.4.1 as built by default: no P2P functions, the connection status answered as bool.
inline const char* const kRelease141 = GNSLOOP_RELEASE_1_4_1_PATH;

// The recorded calls, one line each ("SendMessageToConnection conn=5 size=2 flags=9").
inline std::vector<std::string> calls(const std::string& recordFile) {
  std::vector<std::string> lines;
  std::ifstream in(recordFile);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// How many recorded lines begin with prefix.
inline int count(const std::vector<std::string>& lines, const std::string& prefix) {
  int n = 0;
  for (const std::string& line : lines) n += line.rfind(prefix, 0) == 0 ? 1 : 0;
  return n;
}

}  // namespace testsupport::gnsloop

#pragma once
// The service's settings: the command line, with defaults for everything.
#include <cstdint>
#include <string>
#include <vector>

namespace service {

struct Config {
  std::string dataDir;                 // database and stored files
  std::string listenHost = "127.0.0.1";
  uint16_t listenPort = 8787;
  std::string tlsCert, tlsKey;         // both or neither
  std::string publicUrl;               // the address players reach; from the listen address when empty
  bool testControl = false;
  std::string achievementsFile;        // the catalogue: one key a line, or a JSON array of keys/objects
  int64_t maxFileBytes = 16 * 1024 * 1024;
  int skinFolderLimit = 10;
  int deviceExpiresSeconds = 600;
  int deviceIntervalSeconds = 5;
  int deviceStartsPerMinute = 30;      // per remote address
  int reportsToHide = 3;
  int loginFreeTries = 5;              // wrong passwords an account name takes before each try waits
  int loginFreeTriesPerAddress = 20;   // the same per remote address
  int loginFreeTriesPerAccount = 20;   // the same per account name, from every address together
  int loginMaxWaitSeconds = 900;       // the wait doubles per wrong password up to this
  int loginMaxWaitPerAccountSeconds = 60;  // the per-account wait's longest: its owner waits no more
  int signupsPerHour = 10;             // accounts made per remote address
  int idleTimeoutSeconds = 30;         // a connection that sends no request for this long is closed
  int64_t minBodyBytesPerSecond = 16 * 1024;  // a body's least rate, past the idle time's grace
  int64_t maxBodyBytes = 64 * 1024 * 1024;
  int64_t strangerBodyBytes = 64 * 1024;     // the largest body taken before a valid token is seen
  int64_t inMemoryBodyBytes = 1024 * 1024;   // a larger body is read into a file of the data folder
  int64_t bodyBytesInFlight = 512 * 1024 * 1024;  // all bodies being read at once, together
  int64_t accountBodyBytesInFlight = 128 * 1024 * 1024;  // the same for one account's bodies
  int maxConnectionsPerAddress = 64;
  int maxConnections = 0;              // all together; 0: what the descriptor limit allows
  int workerThreads = 0;               // database work and password hashing; 0: workerCount()
  int ioThreads = 0;                   // reading and answering requests; 0: one per usable core, up to 4
  int64_t maxWebSocketMessage = 1024 * 1024;
  int maxFilesPerBucket = 500;         // per account and bucket
  int maxLevelsPerAccount = 100;       // player levels one account may keep
  int64_t maxReplayBytes = 1024 * 1024;  // a board entry's or a challenge's replay, as base64 text
  bool challengesFriendsOnly = false;  // on: challenges go to friends only
  int maxChallengesToStranger = 5;     // waiting challenges from one account to one who is no friend
  int64_t maxSignalQueueBytes = 4 * 1024 * 1024;  // unsent signals to one peer before it is dropped
  int signalJoinsPerMinute = 20;       // failed room-code joins per socket, and 3x that per address
  std::string releasesDir;             // the program's releases; <data>/releases when empty
  std::string releaseOwner = "corvanta", releaseRepo = "corvanta";  // the path they are served under
};

// Parses argv into config. Returns false with a message on bad arguments. `command` receives an
// operator command given instead of serving (for example "unhide-level ID").
bool parseArgs(int argc, char** argv, Config& config, std::vector<std::string>& command, std::string& error);
std::string usage();
std::string defaultDataDir();

}  // namespace service

#pragma once
// The client of the online level catalogue: browsing, downloading into the level folder, the
// known list of the player's uploads with each level's online state, ratings, reports, level
// leaderboards, and publishing, taking back and unpublishing. Every call blocks for its HTTP
// exchanges (15 s each) and is meant for a worker thread; none throws.
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "online/Digest.h"
#include "online/Url.h"
#include "online/levels/NetLevel.h"

namespace port::online {

struct Json;
struct Response;

// Catalogue reads work signed out.
bool listLevels(const std::string& sort, const std::string& q, int offset, int limit, std::vector<NetLevel>* out,
                int* total, std::string* error, const std::string& mode = std::string());
// *missing is set to whether the service answered 404.
bool getLevel(const std::string& id, NetLevel* out, bool* missing, std::string* error);
// The signed-in player's uploads and the service's id of the account.
bool myLevels(std::vector<NetLevel>* out, std::string* accountId, std::string* error);

// Stars and reports: without any answer the error text is left empty, so the caller may stay silent.
bool rateLevel(const std::string& id, int stars, std::string* error, NetLevel* level = nullptr);
bool reportLevel(const std::string& id, const std::string& reason, std::string* error);
// (display name, score) rows of a level's board, best first.
bool levelLeaderboard(const std::string& board, int limit, std::vector<std::pair<std::string, int>>* rows,
                      std::string* error);

// Fetches the map and writes the local level "net-<id>"; *localId is set once the id is known.
// cancelled (asked while the map is fetched) returning true ends the fetch: nothing is written.
bool downloadLevel(const NetLevel& level, std::string* localId, std::string* error,
                   const std::function<bool()>& cancelled = {});
// The online id of an own uploaded level folder, else empty.
std::string uploadedId(const std::string& id);

struct OnlineState {
  int32_t code = 0;  // 0 no info, 1 same map, 2 changed, 3 gone, 4 another account's
  bool newer = false;  // the online upload is later than the local map
  bool hidden = false;
};
OnlineState onlineState(const std::string& id);
// Reconciles the local level folders with the account's uploads (or, signed out, with the public
// catalogue); *changed counts the rewritten level.json files.
bool syncUploaded(int* changed, std::string* error);

// The service's id of the signed-in account as the last reconciliation saw it; empty when unknown.
std::string knownAccount();

bool uploadable(const std::string& id);
bool uploadLevel(const std::string& id, std::string* error);
bool takeLevel(const std::string& id, std::string* error);
bool deleteLevel(const std::string& onlineId, std::string* error);

// Pieces shared by the files of this client, and open to its tests.
namespace levels {

std::string cataloguePath();
inline std::string escapeUrl(const std::string& text) { return percentEncode(text); }
// Checks the status (and parses the body into json when given); otherwise sets the error text
// and logs it under what.
bool ok(const Response& response, int expected, const char* what, Json* json, std::string* error);
std::vector<std::string> auth();
// An id that may go into a service path or a folder name: 1 to 64 of A-Z a-z 0-9 - _.
bool safeId(const std::string& id);

bool readInfo(const std::string& id, Json* json);
std::string infoJson(const std::string& name, const std::string& author, const std::string& palette, int64_t version,
                     const std::string& origin, const std::string& description, const NetLevel* server,
                     const std::string& mode, int64_t timeLimit, const std::string& supports);
bool rewriteInfo(const std::string& id, const Json& info, const std::string& origin, const NetLevel* server);
// Writes level.json of id through a temporary file; false when the palette cannot name a file.
bool writeInfo(const std::string& id, const std::string& text);
// Replaces the map and the level.json text (made by infoJson) of level id together.
bool writeFiles(const std::string& id, const std::string& map, const std::string& text);
using port::online::sha256Hex;

// The list of the player's uploads as last seen, kept in cache/levels-online.json.
struct Known {
  bool loaded = false;
  std::string server;
  std::string account;
  std::map<std::string, NetLevel> levels;
  std::set<std::string> missing;
};
std::string knownText(const Known& known);
// Reads the file's text into out (server, account, levels, missing); false, and out left empty,
// for text that is not the file's JSON or names another server.
bool readKnownText(const std::string& text, const std::string& server, Known* out);
std::string knownPath();
void remember(const NetLevel& level);
// Drops the id from the known list and saves it.
void forget(const std::string& onlineId);
// Forgets everything read or hashed in this run (for tests that change the player folder).
void resetKnown();
std::string localSha(const std::string& id, int64_t* mtime);
bool otherAccount(const Json& info);
std::string twinKey(const std::string& name, const std::string& palette, const std::string& mode);

}  // namespace levels

}  // namespace port::online

#pragma once
// The game client's records and tables, shared by its request families (not for the game).
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "online/Brevon.h"
#include "online/Http.h"
#include "online/Url.h"

namespace port::online {
struct Json;
}

namespace Brevon::detail {

class BoardUser;
class BoardStat;

struct State {
  int32_t result = 0;
  std::vector<std::unique_ptr<BoardUser>> users;
  std::vector<std::unique_ptr<BoardStat>> stats;
};

struct UserInfo {
  std::string id, displayName;
  bool valid = false;
};

struct StatInfo {
  int32_t level = -1;  // zero-based; -1 when no level is known
  int32_t score = 0;   // the service's run time in ms
  std::string entryId;
  std::string replay;  // decoded bytes
};

struct ChallengeInfo {
  std::string code;
  int32_t score = 0;
  std::string replay;
};

template <class T>
using Table = std::map<void const*, std::shared_ptr<T>>;

// The one lock of all tables and of every field reached through them.
std::recursive_mutex& mu();
Table<State>& requests();
Table<UserInfo>& users();
Table<StatInfo>& stats();
Table<ChallengeInfo>& challenges();

// Puts a fresh record under key (the old one is released after the lock) and returns it.
template <class T>
std::shared_ptr<T> registerRecord(Table<T>& table, void const* key, std::shared_ptr<T> record = std::make_shared<T>()) {
  std::shared_ptr<T> old;
  {
    std::lock_guard<std::recursive_mutex> lock(mu());
    auto& slot = table[key];
    old = std::move(slot);
    slot = record;
  }
  return record;
}
template <class T>
std::shared_ptr<T> lookup(Table<T>& table, void const* key) {
  std::lock_guard<std::recursive_mutex> lock(mu());
  auto it = table.find(key);
  return it == table.end() ? nullptr : it->second;
}
// Drops the entry under key; the record dies after the lock when nobody else holds it.
template <class T>
void unregisterRecord(Table<T>& table, void const* key) {
  std::shared_ptr<T> old;
  std::lock_guard<std::recursive_mutex> lock(mu());
  auto it = table.find(key);
  if (it == table.end()) return;
  old = std::move(it->second);
  table.erase(it);
}

class BoardUser : public User {
 public:
  explicit BoardUser(std::shared_ptr<UserInfo> info);
};

class BoardStat : public Stat {};

// The request is pending from now on, with a fresh State.
std::shared_ptr<State> begin(Request* request);
// Decided at once: begin, then 1 or 2.
void finish(Request* request, bool ok);
void setResult(State& state, bool ok);
// Runs work on a detached thread; work holds the records it fills, never the request.
void run(std::function<void()> work);
// Workers and poll fetches still running (for a clean wait in tests and at exit).
int runningWorkers();
bool waitForWorkers(std::chrono::milliseconds limit);

std::string gameUrl();
std::string const& empty();
// "ostrel: онлайн: <subject>: <text>" on standard error.
void logFailure(char const* subject, int status, std::string const& body, std::string const& transportError);
// The bearer header of a token.
std::vector<std::string> bearer(std::string const& token);
// The one way a request carries the session's token: a refusal of it (status 401) ends the
// session, as a sign-out does (sessionToken() is empty for that token from then on).
port::online::Response signedRequest(char const* method, std::string const& address, std::string const& body,
                                     std::string const& token);
// Ends the session of a token the service refused.
void tokenRefused(std::string const& token);
constexpr int64_t kTimeoutMs = 15000;

// Percent-encoding of a path segment or query value: letters, digits, - . _ ~ stay.
inline std::string escapeUrl(std::string const& text) { return port::online::percentEncode(text); }
// An id or board name that may stand in a path: [A-Za-z0-9_-], not empty.
bool plainId(std::string const& id);

// The zero-based level of a statistic code: the number after its last "level", minus one, when
// it lies from 0 to 99; else -1.
int levelOfCode(std::string const& code);
std::string boardFor(int levelIndex);
std::shared_ptr<StatInfo> statFromJson(port::online::Json const& entry, int fallbackLevel);
// The game's code of a challenge's board: challenge_level<N> for level-1 to level-100,
// challenge_<board> for a player level's board (it starts with u), else challenge_level0.
std::string challengeCode(std::string const& board);
// The received challenges of an incoming answer, in its order: id and notice text ("name" or
// "name: comment"); elements without an id are left out.
std::vector<std::pair<std::string, std::string>> incomingOf(port::online::Json const& answer);

// The game's answers (defaults until the game registers).
GameLink const& game();

}  // namespace Brevon::detail

#pragma once
// The game's own online client, call for call as the game uses it, served by this program's
// online service. The game creates requests with new, holds them in counted pointers, polls
// GetResult() once a frame (0 running, 1 succeeded, 2 failed) and then reads the getters.
//
// The objects carry no data: every result lives in records of process-wide tables keyed by the
// address of the object's base part, guarded by one recursive mutex. A request that needs the
// network runs on one detached worker thread that holds its records, never the object, so the
// game may release a request at any time. Each object registers fresh records for all its parts
// when it is made and removes them when it is destroyed.
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "runtime/core/ReferenceCounted.h"

namespace Brevon {

class Request : public midp::ReferenceCounted {
 public:
  Request() = default;
  Request(Request const&) = delete;
  Request& operator=(Request const&) = delete;
  ~Request() override;

  // 0 pending, 1 succeeded, 2 failed (also for an object that never registered).
  int32_t GetResult();
  // The service's error name; this client never reports one, so always empty.
  std::string const& GetErrorType() const;
};

// Whether an account token is stored; decided at once, without the network.
class Token : public Request {
 public:
  Token(std::string const& unusedId, std::string const& unusedSecret);
  bool IsValid() const;
  void Refresh() {}
};

class User {
 public:
  User() = default;
  User(User const&) = delete;
  User& operator=(User const&) = delete;
  virtual ~User();
  virtual std::string const& GetBrevonID() const;
  virtual bool IsValid() const;
  std::string const& GetDisplayName() const;
};

class Stat {
 public:
  Stat() = default;
  Stat(Stat const&) = delete;
  Stat& operator=(Stat const&) = delete;
  virtual ~Stat();
  // The game's score (higher is better), converted from the stored run time; 0 without a level.
  int32_t GetValue() const;
  std::string GetStatID() const;
  // The replay's size; *out (when given and there is a replay) points at the record's bytes.
  int32_t GetDecodedData(uint8_t const** out) const;
};

class UserList {
 public:
  UserList(UserList const&) = delete;
  UserList& operator=(UserList const&) = delete;
  virtual ~UserList() = default;
  int32_t Size() const;
  User* GetBrevonUser(int32_t index);

 protected:
  UserList() = default;
};

class Challenge {
 public:
  Challenge(Challenge const&) = delete;
  Challenge& operator=(Challenge const&) = delete;
  int32_t GetDecodedData(uint8_t const** out) const;
  std::string const& GetStatTypeCode() const;
  // The challenger's run time in milliseconds, as the service sent it.
  int32_t GetValue() const;

 protected:
  Challenge() = default;
  ~Challenge();
};

class UserRequest : public User, public Request {
 public:
  using User::IsValid;
  virtual bool IsValid();

 protected:
  UserRequest() = default;
};

class GetUserRequest : public UserRequest {
 public:
  // The signed-in account.
  explicit GetUserRequest(bool unused);
  // Another user by id: not served, fails at once.
  GetUserRequest(int64_t unusedId, bool unused);
};

// Display names are not changed through this client: fails at once.
class PostUserRequest : public UserRequest {
 public:
  explicit PostUserRequest(std::string const& unusedName);
};

// The replay of one leaderboard entry.
class GetStatRequest : public Stat, public Request {
 public:
  GetStatRequest(std::string const& entryId, bool unused);
};

// A run time with its replay, posted to the level's board.
class PostStatRequest : public Stat, public Request {
 public:
  PostStatRequest(Token* unusedToken, std::string const& unusedUserId, std::string const& statCode, int32_t score,
                  int32_t replayLength, void const* replay);
};

class GetLeaderboardRequest : public Request {
 public:
  // The top `count` (1 to 100) of the board of the code's level.
  GetLeaderboardRequest(Token* unusedToken, std::string const& statCode, int32_t count);
  // A friends-only board: not served, done at once with no entries.
  GetLeaderboardRequest(Token* unusedToken, std::string const& statCode, std::vector<int64_t> const& unusedIds);
  int32_t Size() const;
  User* GetUser(int32_t index) const;
  Stat* GetStat(int32_t index) const;
};

class GetChallenge : public Challenge, public Request {
 public:
  GetChallenge(Token* unusedToken, std::string const& unusedUserId, std::string const& challengeId);
};

class PostChallenge : public Request {
 public:
  PostChallenge(Token* unusedToken, std::string const& unusedUserId, std::string const& statCode,
                std::string const& toUserId, int32_t timeMillis, std::string const& comment, int32_t replayLength,
                void const* replay);
};

// The account's friends on the service; the ids given are not used.
class GetUserListRequest : public UserList, public Request {
 public:
  explicit GetUserListRequest(std::vector<int64_t> const& unusedIds);
};

// What the client needs of the game, which sits above it: the game registers its engine's answers
// (each called on the game thread). Until then there is no canvas, scores are taken against a
// requirement of 0 and nothing is handed over.
struct GameLink {
  bool (*hasCanvas)();
  int (*timeToScore)(int ms, int level);
  int (*scoreToTime)(int score, int level);
  void (*receivedNotification)(std::map<std::string, std::string> notification);
  bool (*savePendingChallenges)();
  // True when the game's queue of received challenges already holds this id.
  bool (*challengeQueued)(std::string const& id);
};
void registerGameLink(GameLink const* link);

// The board of the player level being played, from the player levels above: playing() true
// makes board() the board of every post and fetch (empty when the level has none on the service).
struct PlayerLevelLink {
  bool (*playing)();
  std::string (*board)();
};
void registerPlayerLevelLink(PlayerLevelLink const* link);

// The session's token: the stored one (as the settings file holds it now, whichever process wrote
// it) unless the service has refused it in this run; empty while there is no session.
std::string sessionToken();

}  // namespace Brevon

namespace port::online {

// The game thread's per-frame step: hands received challenges to the game and polls the service
// for new ones 5 s after the first call, then every 60 s, one fetch at a time.
void frame();
// The poll's steady clock (null: the real one); setting it starts the cycle anew, as in a new run
// (nothing found or handed over so far is kept).
using PollClock = std::chrono::steady_clock::time_point (*)();
void setPollClock(PollClock now);

}  // namespace port::online

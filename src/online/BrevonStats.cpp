// Statistics and leaderboards of the game client: run times with their replays on a level's board.
#include "online/BrevonRecords.h"
#include "online/Http.h"
#include "online/Json.h"
#include "online/Online.h"
#include "online/ServerText.h"

namespace Brevon {


using namespace detail;

// Stat

Stat::~Stat() { unregisterRecord(stats(), static_cast<void const*>(this)); }

int32_t Stat::GetValue() const {
  int level = -1, score = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(mu());
    auto it = stats().find(this);
    if (it == stats().end()) return 0;
    level = it->second->level;
    score = it->second->score;
  }
  return level < 0 ? 0 : game().timeToScore(score, level);
}

std::string Stat::GetStatID() const {
  std::lock_guard<std::recursive_mutex> lock(mu());
  auto it = stats().find(this);
  return it == stats().end() ? std::string() : it->second->entryId;
}

int32_t Stat::GetDecodedData(uint8_t const** out) const {
  std::lock_guard<std::recursive_mutex> lock(mu());
  auto it = stats().find(this);
  if (it == stats().end() || it->second->replay.empty()) return 0;
  if (out != nullptr) *out = reinterpret_cast<uint8_t const*>(it->second->replay.data());
  return static_cast<int32_t>(it->second->replay.size());
}

// Leaderboards

GetLeaderboardRequest::GetLeaderboardRequest(Token*, std::string const& statCode, int32_t count) {
  auto state = begin(this);
  const int level = levelOfCode(statCode);
  if (level < 0) {
    setResult(*state, false);
    return;
  }
  const std::string board = boardFor(level);
  // A board that could not stand in a path (or a player level without one) is not asked for.
  if (!plainId(board)) {
    setResult(*state, false);
    return;
  }
  const int limit = count < 2 ? 1 : count > 100 ? 100 : count;
  const std::string address = gameUrl() + "/leaderboards/" + escapeUrl(board) + "?limit=" + std::to_string(limit);
  run([state, address, level] {
    const port::online::Response r = port::online::request("GET", address, "", {}, kTimeoutMs);
    port::online::Json answer;
    const bool ok = r.status == 200 && port::online::parseJson(r.body, &answer);
    if (ok) {
      std::lock_guard<std::recursive_mutex> lock(mu());
      port::online::Json const& entries = answer["entries"];
      if (entries.type() == port::online::Json::Array) {
        for (port::online::Json const& e : entries.items()) {
          auto user = std::make_shared<UserInfo>();
          user->id = e["userId"].str();
          user->displayName = port::online::printable(e["displayName"].str());
          user->valid = true;
          state->users.push_back(std::make_unique<BoardUser>(user));
          auto stat = std::make_unique<BoardStat>();
          registerRecord(stats(), static_cast<Stat const*>(stat.get()), statFromJson(e, level));
          state->stats.push_back(std::move(stat));
        }
      }
    } else {
      logFailure("таблица лидеров", r.status, r.body, r.error);
    }
    setResult(*state, ok);
  });
}

GetLeaderboardRequest::GetLeaderboardRequest(Token*, std::string const&, std::vector<int64_t> const&) {
  finish(this, true);
}

int32_t GetLeaderboardRequest::Size() const {
  std::lock_guard<std::recursive_mutex> lock(mu());
  auto it = requests().find(static_cast<Request const*>(this));
  return it == requests().end() ? 0 : static_cast<int32_t>(it->second->users.size());
}

User* GetLeaderboardRequest::GetUser(int32_t index) const {
  std::lock_guard<std::recursive_mutex> lock(mu());
  auto it = requests().find(static_cast<Request const*>(this));
  if (it == requests().end() || index < 0 || static_cast<size_t>(index) >= it->second->users.size()) return nullptr;
  return it->second->users[index].get();
}

Stat* GetLeaderboardRequest::GetStat(int32_t index) const {
  std::lock_guard<std::recursive_mutex> lock(mu());
  auto it = requests().find(static_cast<Request const*>(this));
  if (it == requests().end() || index < 0 || static_cast<size_t>(index) >= it->second->stats.size()) return nullptr;
  return it->second->stats[index].get();
}

// Replays

GetStatRequest::GetStatRequest(std::string const& entryId, bool) {
  auto info = registerRecord(stats(), static_cast<Stat const*>(this));
  auto state = begin(this);
  // An id that could retarget the address is refused before anything is sent.
  if (!plainId(entryId)) {
    setResult(*state, false);
    return;
  }
  const std::string address = gameUrl() + "/leaderboards/entries/" + escapeUrl(entryId) + "/replay";
  run([state, info, address] {
    const port::online::Response r = port::online::request("GET", address, "", {}, kTimeoutMs);
    port::online::Json answer;
    std::string replay;
    const bool ok = r.status == 200 && port::online::parseJson(r.body, &answer) &&
                    port::online::base64Decode(answer["replay"].str(), &replay);
    if (ok) {
      auto read = statFromJson(answer, -1);
      std::lock_guard<std::recursive_mutex> lock(mu());
      info->level = read->level;
      info->score = read->score;
      info->entryId = read->entryId;
      info->replay = std::move(replay);
    } else {
      logFailure("призрак", r.status, r.body, r.error);
    }
    setResult(*state, ok);
  });
}

// Time posts

PostStatRequest::PostStatRequest(Token*, std::string const&, std::string const& statCode, int32_t score,
                                 int32_t replayLength, void const* replay) {
  registerRecord(stats(), static_cast<Stat const*>(this));
  auto state = begin(this);
  const std::string token = sessionToken();
  const int level = levelOfCode(statCode);
  if (level < 0 || token.empty()) {
    setResult(*state, false);
    return;
  }
  const std::string board = boardFor(level);
  if (!plainId(board)) {
    setResult(*state, false);
    return;
  }
  const int time = game().scoreToTime(score, level);
  std::string body = "{\"score\":" + std::to_string(time);
  if (replay != nullptr && replayLength > 0)
    body += ",\"replay\":\"" + port::online::base64Encode(replay, static_cast<size_t>(replayLength)) + "\"";
  body += "}";
  const std::string address = gameUrl() + "/leaderboards/" + escapeUrl(board);
  run([state, address, body = std::move(body), token] {
    const port::online::Response r = signedRequest("PUT", address, body, token);
    const bool ok = r.status == 200;
    if (!ok) logFailure("отправка времени", r.status, r.body, r.error);
    setResult(*state, ok);
  });
}

}  // namespace Brevon

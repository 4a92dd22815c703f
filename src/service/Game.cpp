// The game's boards and their replays, challenges between players, and achievements.
#include "service/Crypto.h"
#include "service/Service.h"

#include <charconv>
#include <ctime>

namespace service {

namespace {

std::optional<int64_t> integerOf(json::value const* v) {
  if (!v) return std::nullopt;
  if (v->is_int64()) return v->as_int64();
  if (v->is_uint64() && v->as_uint64() <= static_cast<uint64_t>(INT64_MAX)) return static_cast<int64_t>(v->as_uint64());
  if (v->is_double()) {
    double d = v->as_double();
    if (d == static_cast<double>(static_cast<int64_t>(d)) && d > -9e18 && d < 9e18) return static_cast<int64_t>(d);
  }
  return std::nullopt;
}

bool parseNumber(std::string const& text, int64_t& out) {
  auto r = std::from_chars(text.data(), text.data() + text.size(), out);
  return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

}  // namespace

// level-1 ... level-100 for the game's chapters; u<level id>v<version> for a player level.
bool validBoard(std::string_view b) {
  if (b.rfind("level-", 0) == 0) {
    std::string_view n = b.substr(6);
    if (n.empty() || n.size() > 3 || n[0] == '0') return false;
    int v = 0;
    for (char c : n) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    return v >= 1 && v <= 100;
  }
  if (b.size() >= 27 && b[0] == 'u' && validLevelId(b.substr(1, 24)) && b[25] == 'v') {
    std::string_view n = b.substr(26);
    if (n.empty() || n.size() > 9 || n[0] == '0') return false;
    for (char c : n)
      if (c < '0' || c > '9') return false;
    return true;
  }
  return false;
}

// A chapter's board always; a player level's while that level exists at that version or had it.
bool Service::boardExists(std::string const& board) {
  if (board[0] != 'u') return true;
  auto st = db_.prepare("SELECT version FROM levels WHERE id=?1");
  st.bind(1, board.substr(1, 24));
  if (!st.step()) return false;
  int64_t version = 0;
  return parseNumber(board.substr(26), version) && version >= 1 && version <= st.integer(0);
}

std::optional<Reply> Service::replayReply(char const* table, int64_t id, int64_t length, json::object const& rest) {
  // A small one is answered from memory as it always was; a large one from disk.
  if (length <= kReplayInMemoryBytes) return std::nullopt;
  std::string after = json::serialize(rest);  // {"board":...}: its fields follow the replay's
  return textColumnReply(table, "replay", id, "{\"replay\":\"", "\"," + after.substr(1));
}

Reply Service::boards(Call& call) {
  auto const& p = call.parts;  // games clovent leaderboards ...
  if (p.size() == 6 && p[3] == "entries" && p[5] == "replay") {
    if (call.method != "GET") return errorReply(405, "Method not allowed");
    int64_t id = 0;
    if (!validId(p[4]) || !parseNumber(p[4], id)) return errorReply(400, "Bad entry id");
    auto st = db_.prepare("SELECT length(replay), board, score FROM board_entries WHERE id=?1");
    st.bind(1, id);
    if (!st.step()) return errorReply(404, "No such entry");
    if (st.integer(0) == 0) return errorReply(404, "This entry has no replay");
    json::object rest{{"board", st.text(1)}, {"score", st.integer(2)}, {"entryId", p[4]}};
    if (auto streamed = replayReply("board_entries", id, st.integer(0), rest)) return std::move(*streamed);
    auto replay = db_.prepare("SELECT replay FROM board_entries WHERE id=?1");
    replay.bind(1, id);
    replay.step();
    json::object out{{"replay", replay.text(0)}};
    for (auto const& [k, v] : rest) out[k] = v;
    return jsonReply(200, out);
  }
  if (p.size() != 4) return errorReply(404, "Not found");
  std::string const& board = p[3];
  if (!validId(board)) return errorReply(400, "Bad board name");
  if (!validBoard(board)) return errorReply(404, "No such board");
  if (call.method == "GET") {
    int64_t limit = 10;
    if (auto it = call.query.find("limit"); it != call.query.end() && !parseNumber(it->second, limit))
      return errorReply(400, "limit is a number from 1 to 100");
    limit = std::clamp<int64_t>(limit, 1, 100);
    auto st = db_.prepare(
        "SELECT e.id, e.user_id, u.name, e.score FROM board_entries e JOIN users u ON u.id=e.user_id "
        "WHERE e.board=?1 ORDER BY e.score, e.updated_at, e.id LIMIT ?2");
    st.bind(1, board).bind(2, limit);
    json::array entries;
    while (st.step())
      entries.push_back(json::object{{"userId", userIdText(st.integer(1))},
                                     {"displayName", st.text(2)},
                                     {"score", st.integer(3)},
                                     {"entryId", std::to_string(st.integer(0))},
                                     {"board", board}});
    return jsonReply(200, json::object{{"entries", std::move(entries)}});
  }
  if (call.method != "PUT") return errorReply(405, "Method not allowed");
  if (!authenticate(call)) return errorReply(401, "Sign in first");
  Reply error;
  auto body = objectBody(call, error);
  if (!body) return error;
  auto score = integerOf(body->if_contains("score"));
  if (!score || *score < 0 || *score > INT32_MAX) return errorReply(400, "score is a time in milliseconds");
  std::string replay;
  if (auto const* r = body->if_contains("replay")) {
    if (!r->is_string()) return errorReply(400, "replay is base64 text");
    replay = std::string(r->as_string());
    if (static_cast<int64_t>(replay.size()) > config_.maxReplayBytes) return errorReply(413, "The replay is too large");
    if (!base64Decode(replay)) return errorReply(400, "replay is not base64");
  }
  if (!boardExists(board)) return errorReply(404, "No such board: no level has this version");
  Transaction tx(db_);
  auto old = db_.prepare("SELECT id, score FROM board_entries WHERE board=?1 AND user_id=?2");
  old.bind(1, board).bind(2, call.userId);
  bool better = true;
  int64_t entryId = 0;
  if (old.step()) {
    entryId = old.integer(0);
    better = *score < old.integer(1);
    if (better)
      db_.prepare("UPDATE board_entries SET score=?1, replay=?2, updated_at=?3 WHERE id=?4")
          .bind(1, *score)
          .bind(2, replay)
          .bind(3, now())
          .bind(4, entryId)
          .run();
  } else {
    db_.prepare("INSERT INTO board_entries(board, user_id, score, replay, updated_at) VALUES(?1,?2,?3,?4,?5)")
        .bind(1, board)
        .bind(2, call.userId)
        .bind(3, *score)
        .bind(4, replay)
        .bind(5, now())
        .run();
    entryId = db_.lastInsertId();
  }
  tx.commit();
  return jsonReply(200, json::object{{"entryId", std::to_string(entryId)}, {"improved", better}});
}

Reply Service::challenges(Call& call) {
  auto const& p = call.parts;  // games clovent challenges [id|incoming]
  if (!authenticate(call)) return errorReply(401, "Sign in first");
  constexpr int64_t kWeek = 7 * 86400;
  if (p.size() == 3) {
    if (call.method != "POST") return errorReply(405, "Method not allowed");
    Reply error;
    auto body = objectBody(call, error);
    if (!body) return error;
    auto to = userIdOf(body->if_contains("toUserId"));
    if (!to) return errorReply(400, "toUserId names the player to challenge");
    auto const* b = body->if_contains("board");
    if (!b || !b->is_string() || !validBoard(b->as_string())) return errorReply(400, "board is not a board of this game");
    auto score = integerOf(body->if_contains("score"));
    if (!score || *score < 0 || *score > INT32_MAX) return errorReply(400, "score is a time in milliseconds");
    std::string comment;
    if (auto const* c = body->if_contains("comment")) {
      if (!c->is_string()) return errorReply(400, "comment is text");
      comment = std::string(c->as_string());
      if (comment.size() > 2000) return errorReply(400, "comment is too long");
    }
    auto const* r = body->if_contains("replay");
    if (!r || !r->is_string() || r->as_string().empty() || !base64Decode(r->as_string()))
      return errorReply(400, "replay is base64 text");
    if (*to == call.userId) return errorReply(400, "A challenge goes to another player");
    auto exists = db_.prepare("SELECT 1 FROM users WHERE id=?1");
    exists.bind(1, *to);
    if (!exists.step()) return errorReply(404, "No such player");
    if (static_cast<int64_t>(r->as_string().size()) > config_.maxReplayBytes) return errorReply(413, "The replay is too large");
    auto friends = db_.prepare("SELECT 1 FROM friends WHERE user_id=?1 AND friend_id=?2");
    friends.bind(1, call.userId).bind(2, *to);
    bool befriended = friends.step();
    if (!befriended) {
      if (config_.challengesFriendsOnly) return errorReply(403, "Challenges go to friends only");
      // Nobody fills a stranger's list: a few waiting challenges to each player who is not a friend.
      auto waiting = db_.prepare("SELECT COUNT(*) FROM challenges WHERE from_user=?1 AND to_user=?2 AND fetched=0 AND created_at > ?3");
      waiting.bind(1, call.userId).bind(2, *to).bind(3, now() - kWeek);
      waiting.step();
      if (waiting.integer(0) >= config_.maxChallengesToStranger)
        return errorReply(429, "Enough challenges wait for this player already");
    }
    if (!boardExists(std::string(b->as_string()))) return errorReply(404, "No such board: no level has this version");
    Transaction tx(db_);
    db_.prepare("INSERT INTO challenges(from_user, to_user, board, score, comment, replay, created_at) VALUES(?1,?2,?3,?4,?5,?6,?7)")
        .bind(1, call.userId)
        .bind(2, *to)
        .bind(3, std::string(b->as_string()))
        .bind(4, *score)
        .bind(5, comment)
        .bind(6, std::string(r->as_string()))
        .bind(7, now())
        .run();
    int64_t id = db_.lastInsertId();
    tx.commit();
    return jsonReply(201, json::object{{"id", std::to_string(id)}});
  }
  if (p.size() != 4) return errorReply(404, "Not found");
  if (call.method != "GET") return errorReply(405, "Method not allowed");
  if (p[3] == "incoming") {
    auto st = db_.prepare(
        "SELECT c.id, u.name, c.comment FROM challenges c JOIN users u ON u.id=c.from_user "
        "WHERE c.to_user=?1 AND c.fetched=0 AND c.created_at > ?2 ORDER BY c.id");
    st.bind(1, call.userId).bind(2, now() - kWeek);
    json::array out;
    while (st.step())
      out.push_back(json::object{{"id", std::to_string(st.integer(0))}, {"fromName", st.text(1)}, {"comment", st.text(2)}});
    return jsonReply(200, out);
  }
  int64_t id = 0;
  if (!validId(p[3]) || !parseNumber(p[3], id)) return errorReply(400, "Bad challenge id");
  auto st = db_.prepare("SELECT from_user, to_user, board, score, length(replay) FROM challenges WHERE id=?1");
  st.bind(1, id);
  // Someone else's challenge is answered as missing: ids say nothing about other players.
  if (!st.step() || (st.integer(0) != call.userId && st.integer(1) != call.userId))
    return errorReply(404, "No such challenge");
  json::object rest{{"board", st.text(2)}, {"score", st.integer(3)}};
  auto streamed = replayReply("challenges", id, st.integer(4), rest);
  Reply reply;
  if (streamed) {
    reply = std::move(*streamed);
  } else {
    auto replay = db_.prepare("SELECT replay FROM challenges WHERE id=?1");
    replay.bind(1, id);
    replay.step();
    json::object out{{"replay", replay.text(0)}};
    for (auto const& [k, v] : rest) out[k] = v;
    reply = jsonReply(200, out);
  }
  if (st.integer(1) == call.userId) {
    Transaction tx(db_);
    db_.prepare("UPDATE challenges SET fetched=1 WHERE id=?1").bind(1, id).run();
    tx.commit();
  }
  return reply;
}

Reply Service::achievements(Call& call) {
  auto const& p = call.parts;  // games clovent achievements key|me
  if (!authenticate(call)) return errorReply(401, "Sign in first");
  if (p.size() != 4) return errorReply(404, "Not found");
  auto row = [](Statement& st) {
    return json::object{{"key", st.text(0)}, {"unlocked", st.integer(1) != 0}, {"unlockedAt", st.text(2)}, {"current", st.integer(3)}};
  };
  if (p[3] == "me" && call.method == "GET") {
    auto st = db_.prepare("SELECT key, unlocked, unlocked_at, current FROM achievements WHERE user_id=?1 ORDER BY key");
    st.bind(1, call.userId);
    json::array out;
    while (st.step()) out.push_back(row(st));
    return jsonReply(200, json::object{{"achievements", std::move(out)}});
  }
  if (call.method != "PUT") return errorReply(405, "Method not allowed");
  std::string const& key = p[3];
  if (!validId(key)) return errorReply(400, "Bad achievement key");
  if (catalogueLoaded_ && !catalogue_.count(key)) return errorReply(404, "No such achievement");
  Reply error;
  auto body = objectBody(call, error);
  if (!body) return error;
  bool unlocked = false;
  if (auto const* u = body->if_contains("unlocked")) {
    if (!u->is_bool()) return errorReply(400, "unlocked is true or false");
    unlocked = u->as_bool();
  }
  std::string at;
  if (auto const* a = body->if_contains("unlockedAt")) {
    std::tm tm{};
    std::string text = a->is_string() ? std::string(a->as_string()) : std::string();
    char const* end = a->is_string() ? strptime(text.c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm) : nullptr;
    if (!end || *end) return errorReply(400, "unlockedAt is YYYY-MM-DDTHH:MM:SSZ");
    at = stamp(timegm(&tm));
  }
  std::optional<int64_t> current;
  if (auto const* c = body->if_contains("current")) {
    current = integerOf(c);
    if (!current || *current < 0 || *current > INT32_MAX) return errorReply(400, "current is a count");
  }
  if (unlocked && at.empty()) at = stamp(now());
  Transaction tx(db_);
  // Unlocked stays unlocked, the first time stays, the larger progress wins.
  db_.prepare(
         "INSERT INTO achievements(user_id, key, unlocked, unlocked_at, current) VALUES(?1,?2,?3,?4,?5) "
         "ON CONFLICT(user_id, key) DO UPDATE SET "
         "unlocked_at=CASE WHEN unlocked=0 AND excluded.unlocked=1 THEN excluded.unlocked_at ELSE unlocked_at END, "
         "unlocked=MAX(unlocked, excluded.unlocked), current=MAX(current, excluded.current)")
      .bind(1, call.userId)
      .bind(2, key)
      .bind(3, unlocked ? 1 : 0)
      .bind(4, unlocked ? at : std::string())
      .bind(5, current.value_or(0))
      .run();
  auto st = db_.prepare("SELECT key, unlocked, unlocked_at, current FROM achievements WHERE user_id=?1 AND key=?2");
  st.bind(1, call.userId).bind(2, key);
  st.step();
  json::object out = row(st);
  tx.commit();
  return jsonReply(200, out);
}

}  // namespace service

// Test control: what the tests of the clients need to set up and observe the service. Served only
// with --test-control on a loopback address.
#include "service/Crypto.h"
#include "service/Service.h"

#include <algorithm>
#include <ctime>

namespace service {

static std::string str(json::object const& o, char const* key, std::string fallback = {}) {
  auto it = o.find(key);
  return it != o.end() && it->value().is_string() ? std::string(it->value().as_string()) : fallback;
}

static std::optional<int64_t> num(json::object const& o, char const* key) {
  auto it = o.find(key);
  if (it == o.end()) return std::nullopt;
  if (it->value().is_int64()) return it->value().as_int64();
  if (it->value().is_uint64()) return static_cast<int64_t>(it->value().as_uint64());
  if (it->value().is_double()) return static_cast<int64_t>(it->value().as_double());
  return std::nullopt;
}

static bool flag(json::object const& o, char const* key) {
  auto it = o.find(key);
  return it != o.end() && it->value().is_bool() && it->value().as_bool();
}

std::optional<int64_t> Service::userIdOf(json::value const* v) const {
  if (!v) return std::nullopt;
  if (v->is_int64()) return v->as_int64();
  if (v->is_uint64()) return static_cast<int64_t>(v->as_uint64());
  if (v->is_string()) {
    std::string s(v->as_string());
    if (s.empty() || s.size() > 18 || s.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    return std::stoll(s);
  }
  return std::nullopt;
}

int64_t Service::makeUser(std::string const& name, std::string const& hash) {
  auto exists = db_.prepare("SELECT 1 FROM users WHERE name=?1");
  exists.bind(1, name);
  if (exists.step()) return 0;
  auto st = db_.prepare("INSERT INTO users(name, password, created_at) VALUES(?1, ?2, ?3)");
  st.bind(1, name).bind(2, hash).bind(3, now()).run();
  return db_.lastInsertId();
}

std::string Service::issueToken(int64_t userId, std::string const& deviceName) {
  std::string token = randomToken();
  auto st = db_.prepare("INSERT INTO tokens(hash, user_id, device_name, created_at) VALUES(?1, ?2, ?3, ?4)");
  st.bind(1, tokenHash(token)).bind(2, userId).bind(3, deviceName).bind(4, now()).run();
  return token;
}

Reply Service::control(Call& call) {
  if (!listensOnLoopback) return errorReply(403, "Test control is served on loopback addresses only");
  auto const& p = call.parts;
  std::string what = p.size() >= 2 ? p[1] : "";
  Reply error;
  auto body = objectBody(call, error, true);
  if (!body) return error;
  json::object const& o = *body;

  if (what == "users" || what == "device" || what == "friends" || what == "challenges" || what == "buckets")
    return controlData(call, o);
  if (what == "settings" && call.method == "POST") return controlSettings(o);
  if (what == "faults") return controlFaults(call, o);
  if (what == "requests" || what == "signals") return controlLogs(call);
  if (what == "raw-ws" && call.method == "GET") {
    std::string script = call.query.count("script") ? call.query.at("script") : "";
    if (script.empty()) return errorReply(400, "script is missing");
    Reply r;
    r.rawWebSocketScript = script;
    return r;
  }
  return errorReply(404, "Not found");
}

// Accounts, sign-ins, friends, challenges and buckets made or changed as a test needs them.
Reply Service::controlData(Call& call, json::object const& o) {
  auto const& p = call.parts;
  std::string const& what = p[1];
  if (what == "users" && call.method == "POST") {
    std::string name = str(o, "userName");
    if (name.empty()) return errorReply(400, "userName is missing");
    std::string hash = passwordHash(str(o, "password"));
    Transaction tx(db_);
    int64_t id = makeUser(name, hash);
    if (!id) return errorReply(409, "That user name is taken");
    std::string token = issueToken(id, str(o, "deviceName", "test"));
    tx.commit();
    return jsonReply(200, json::object{{"id", userIdText(id)}, {"userName", name}, {"token", token}});
  }
  if (what == "device" && p.size() == 3 && call.method == "POST" && (p[2] == "approve" || p[2] == "deny")) {
    std::string code = str(o, "userCode");
    code.erase(std::remove(code.begin(), code.end(), '-'), code.end());
    Transaction tx(db_);
    int64_t userId = 0;
    if (p[2] == "approve") {
      auto who = userIdOf(o.if_contains("userId"));
      if (who) userId = *who;
      else {
        auto st = db_.prepare("SELECT id FROM users WHERE name=?1");
        st.bind(1, str(o, "userName"));
        if (!st.step()) return errorReply(404, "No such user");
        userId = st.integer(0);
      }
    }
    auto st = db_.prepare(
        "UPDATE device_codes SET state=?1, user_id=?2 WHERE user_code=?3 AND state='pending' AND expires_at > ?4");
    st.bind(1, p[2] == "approve" ? "approved" : "denied");
    if (userId) st.bind(2, userId);
    else st.bindNull(2);
    st.bind(3, code).bind(4, now()).run();
    if (db_.changes() == 0) return errorReply(404, "No pending sign-in with this code");
    tx.commit();
    return jsonReply(200, json::object{});
  }
  if (what == "friends" && call.method == "POST") {
    auto a = userIdOf(o.if_contains("userId")), b = userIdOf(o.if_contains("friendId"));
    if (!a || !b) return errorReply(400, "userId and friendId are wanted");
    Transaction tx(db_);
    bool remove = flag(o, "remove");
    for (auto [x, y] : {std::pair{*a, *b}, std::pair{*b, *a}}) {
      auto st = db_.prepare(remove ? "DELETE FROM friends WHERE user_id=?1 AND friend_id=?2"
                                   : "INSERT OR IGNORE INTO friends(user_id, friend_id) VALUES(?1, ?2)");
      st.bind(1, x).bind(2, y).run();
    }
    tx.commit();
    return jsonReply(200, json::object{});
  }
  if (what == "challenges" && call.method == "POST") {
    auto from = userIdOf(o.if_contains("fromUserId")), to = userIdOf(o.if_contains("toUserId"));
    if (!from || !to) return errorReply(400, "fromUserId and toUserId are wanted");
    Transaction tx(db_);
    auto st = db_.prepare(
        "INSERT INTO challenges(from_user, to_user, board, score, comment, replay, created_at) VALUES(?1,?2,?3,?4,?5,?6,?7)");
    st.bind(1, *from).bind(2, *to).bind(3, str(o, "board", "level-1")).bind(4, num(o, "score").value_or(1000));
    st.bind(5, str(o, "comment")).bind(6, str(o, "replay")).bind(7, num(o, "createdAt").value_or(now())).run();
    int64_t id = db_.lastInsertId();
    tx.commit();
    return jsonReply(200, json::object{{"id", std::to_string(id)}});
  }
  if (what == "buckets" && p.size() == 3 && p[2] == "reset" && call.method == "POST") {
    auto user = userIdOf(o.if_contains("userId"));
    std::string bucket = str(o, "bucket");
    if (!user || bucket.empty()) return errorReply(400, "userId and bucket are wanted");
    std::vector<std::string> shas;
    {
      Transaction tx(db_);
      auto files = db_.prepare("SELECT sha256 FROM bucket_files WHERE user_id=?1 AND bucket=?2");
      files.bind(1, *user).bind(2, bucket);
      while (files.step()) shas.push_back(files.text(0));
      db_.prepare("DELETE FROM bucket_files WHERE user_id=?1 AND bucket=?2").bind(1, *user).bind(2, bucket).run();
      // A reset bucket starts again: a new creation time at its next write, a revision above the old.
      db_.prepare("UPDATE buckets SET revision=revision+1, created_at='' WHERE user_id=?1 AND name=?2")
          .bind(1, *user)
          .bind(2, bucket)
          .run();
      tx.commit();
    }
    for (auto const& sha : shas) dropBlobIfUnused(sha);
    return jsonReply(200, json::object{});
  }
  return errorReply(404, "Not found");
}

// The settings and the clock, changed while the service runs.
Reply Service::controlSettings(json::object const& o) {
  if (auto v = num(o, "maxFileBytes")) config_.maxFileBytes = *v;
  if (auto v = num(o, "skinLimit")) config_.skinFolderLimit = static_cast<int>(*v);
  if (auto v = num(o, "deviceExpires")) config_.deviceExpiresSeconds = static_cast<int>(*v);
  if (auto v = num(o, "deviceInterval")) config_.deviceIntervalSeconds = static_cast<int>(*v);
  if (auto v = num(o, "deviceStartsPerMinute")) config_.deviceStartsPerMinute = static_cast<int>(*v);
  if (auto v = num(o, "reportsToHide")) config_.reportsToHide = static_cast<int>(*v);
  if (auto v = num(o, "loginFreeTries")) config_.loginFreeTries = static_cast<int>(*v);
  if (auto v = num(o, "loginFreeTriesPerAddress")) config_.loginFreeTriesPerAddress = static_cast<int>(*v);
  if (auto v = num(o, "loginFreeTriesPerAccount")) config_.loginFreeTriesPerAccount = static_cast<int>(*v);
  if (auto v = num(o, "signupsPerHour")) config_.signupsPerHour = static_cast<int>(*v);
  if (auto v = num(o, "maxFilesPerBucket")) config_.maxFilesPerBucket = static_cast<int>(*v);
  if (auto v = num(o, "maxLevelsPerAccount")) config_.maxLevelsPerAccount = static_cast<int>(*v);
  if (auto v = num(o, "maxReplayBytes")) config_.maxReplayBytes = *v;
  if (auto v = num(o, "maxChallengesToStranger")) config_.maxChallengesToStranger = static_cast<int>(*v);
  if (auto it = o.find("challengesFriendsOnly"); it != o.end() && it->value().is_bool())
    config_.challengesFriendsOnly = it->value().as_bool();
  if (auto it = o.find("clock"); it != o.end()) {
    if (it->value().is_null()) testClock_ = kNoTestClock;
    else if (auto v = num(o, "clock")) testClock_ = *v;
    else if (it->value().is_string()) {
      std::tm tm{};
      std::string text(it->value().as_string());
      if (!strptime(text.c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm)) return errorReply(400, "clock: YYYY-MM-DDTHH:MM:SSZ");
      testClock_ = static_cast<int64_t>(timegm(&tm));
    }
    if (clockChanged_) clockChanged_();
  }
  if (auto it = o.find("logRequests"); it != o.end() && it->value().is_bool()) logRequests_ = it->value().as_bool();
  if (auto v = num(o, "quickSyncMicros")) quickSyncMicros_ = *v;
  return jsonReply(200, json::object{{"maxFileBytes", config_.maxFileBytes},
                                     {"skinLimit", config_.skinFolderLimit},
                                     {"deviceExpires", config_.deviceExpiresSeconds},
                                     {"deviceInterval", config_.deviceIntervalSeconds},
                                     {"reportsToHide", config_.reportsToHide}});
}

// Answers a test has the service give, and the syncs it has fail.
Reply Service::controlFaults(Call& call, json::object const& o) {
  if (call.method == "DELETE") {
    faults_.clear();
    return jsonReply(200, json::object{});
  }
  if (call.method == "GET") {
    json::object logSync{{"writesRefused", db_.refusingWrites()}, {"retryPause", reopenPause_.load()}};
    return jsonReply(
        200, json::object{{"logSyncFailures", db_.syncFailuresLeft()}, {"logSync", std::move(logSync)}});
  }
  auto count = [&](char const* key) { return static_cast<int>(std::clamp<int64_t>(num(o, key).value_or(0), 0, 1000000)); };
  if (call.method == "POST" && o.contains("logSyncFailures")) {
    // The next syncs of the database's log fail, as on a disk's I/O error.
    db_.failSyncs(count("logSyncFailures"));
    return jsonReply(200, json::object{});
  }
  if (call.method == "POST" && (o.contains("fileSyncFailures") || o.contains("folderSyncFailures"))) {
    failFileSyncs(count("fileSyncFailures"), count("folderSyncFailures"));
    return jsonReply(200, json::object{});
  }
  if (call.method == "POST") {
    Fault f;
    f.method = str(o, "method", "*");
    f.path = str(o, "path");
    if (f.path.empty()) return errorReply(400, "path is missing");
    f.status = static_cast<int>(num(o, "status").value_or(0));
    if (f.status && (f.status < 100 || f.status > 599)) return errorReply(400, "status out of range");
    f.body = str(o, "body");
    f.delayMs = static_cast<int>(num(o, "delayMs").value_or(0));
    f.drop = flag(o, "drop");
    f.cut = flag(o, "cutBody");
    f.location = str(o, "location");
    f.times = static_cast<int>(num(o, "times").value_or(1));
    if (f.times == 0) return errorReply(400, "times is 0");
    faults_.push_back(std::move(f));
    return jsonReply(200, json::object{});
  }
  return errorReply(404, "Not found");
}

// The requests and signals the service has seen.
Reply Service::controlLogs(Call& call) {
  std::string const& what = call.parts[1];
  if (what == "requests") {
    if (call.method == "DELETE") {
      requestLog_.clear();
      requestLogBytes_ = 0;
      return jsonReply(200, json::object{});
    }
    if (call.method == "GET") {
      json::array out;
      for (auto const& r : requestLog_) {
        json::object headers;
        for (auto const& [k, v] : r.headers) {
          std::string name = k;
          for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          headers[name] = v;
        }
        out.push_back(json::object{{"method", r.method}, {"path", r.path}, {"query", r.query},
                                   {"headers", std::move(headers)}, {"body", r.body},
                                   {"bodyBase64", base64Encode(r.body)}});
      }
      return jsonReply(200, out);
    }
  }
  if (what == "signals") {
    if (call.method == "DELETE") {
      signalLog_.clear();
      signalLogBytes_ = 0;
      return jsonReply(200, json::object{});
    }
    if (call.method == "GET") {
      json::array out;
      for (auto const& s : signalLog_) out.push_back(json::object{{"room", s.room}, {"from", s.from}, {"data", s.data}});
      return jsonReply(200, out);
    }
  }
  return errorReply(404, "Not found");
}

}  // namespace service

// Player levels: the public catalogue with its pages, search and downloads, each player's own
// uploads with their versions and boards, ratings and reports.
#include "service/Crypto.h"
#include "service/Service.h"

#include <charconv>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace service {

namespace {

constexpr char const* kLevelColumns =
    "SELECT l.id, l.name, l.description, l.base, u.name, l.version, l.author_id, l.hash, l.mode, l.time_limit, "
    "(SELECT COUNT(*) FROM level_ratings r WHERE r.level_id=l.id), l.downloads, "
    "(SELECT AVG(stars) FROM level_ratings r WHERE r.level_id=l.id), l.updated_at, l.hidden "
    "FROM levels l JOIN users u ON u.id=l.author_id ";

bool number(std::map<std::string, std::string> const& q, char const* key, int64_t fallback, int64_t lo, int64_t hi,
            int64_t& out) {
  auto it = q.find(key);
  if (it == q.end() || it->second.empty()) {
    out = fallback;
    return true;
  }
  auto const& t = it->second;
  auto r = std::from_chars(t.data(), t.data() + t.size(), out);
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return false;
  out = std::clamp(out, lo, hi);
  return true;
}

std::string boardOf(std::string const& id, int64_t version) { return "u" + id + "v" + std::to_string(version); }

// A level's map from its own file, sent as {"data":<map>,<rest>: a link or anything else put in
// its place is not opened (nor waited on); nullopt then.
std::optional<Reply> mapFileReply(std::string const& path, std::string prefix, std::string suffix) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  boost::beast::file_posix file;
  file.native_handle(fd);  // closed with it
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  auto body = std::make_shared<http::file_body::value_type>();
  boost::system::error_code ec;
  body->reset(std::move(file), ec);
  if (ec) return std::nullopt;
  return openFileReply(std::move(body), "application/json", std::move(prefix), std::move(suffix));
}

}  // namespace

void upgradeLevelSchema(Database& db) {
  auto columns = db.prepare("PRAGMA table_info(levels)");
  while (columns.step())
    if (columns.text(1) == "map_file") return;
  db.exec("ALTER TABLE levels ADD COLUMN map_file TEXT NOT NULL DEFAULT ''");
}

void Service::moveLevelMapsToFiles() {
  std::vector<std::string> ids;
  auto st = db_.prepare("SELECT id FROM levels WHERE map_file='' AND data<>''");
  while (st.step()) ids.push_back(st.text(0));
  for (auto const& id : ids) {
    std::string text;
    {
      auto data = db_.prepare("SELECT data FROM levels WHERE id=?1");
      data.bind(1, id);
      if (!data.step()) continue;
      text = json::serialize(json::string(data.text(0)));
    }
    std::string name = randomHex(12);
    // One that cannot be written stays in its row, and is sent from there.
    if (!writeFileDurably(levelMapsDir() + "/" + name, text)) continue;
    Transaction tx(db_);
    db_.prepare("UPDATE levels SET map_file=?2, data='' WHERE id=?1").bind(1, id).bind(2, name).run();
    tx.commit();
  }
}

json::object Service::levelJson(Statement& st) {
  return json::object{{"id", st.text(0)},
                      {"name", st.text(1)},
                      {"description", st.text(2)},
                      {"base", st.text(3)},
                      {"authorName", st.text(4)},
                      {"board", boardOf(st.text(0), st.integer(5))},
                      {"authorId", userIdText(st.integer(6))},
                      {"hash", st.text(7)},
                      {"mode", st.text(8)},
                      {"timeLimit", st.integer(9)},
                      {"version", st.integer(5)},
                      {"ratings", st.integer(10)},
                      {"downloads", st.integer(11)},
                      {"rating", st.isNull(12) ? 0.0 : st.real(12)},
                      {"updatedAt", stamp(st.integer(13))},
                      {"hidden", st.integer(14) != 0}};
}

Reply Service::levels(Call& call) {
  auto const& p = call.parts;  // games clovent levels [id|mine] [file|rating|report]
  auto levelById = [&](std::string const& id) {
    auto st = db_.prepare(std::string(kLevelColumns) + "WHERE l.id=?1");
    st.bind(1, id);
    return st;
  };

  // The upload body, checked; fills the columns a POST or PUT writes.
  struct Upload {
    std::string name, description, base, mode, data, hash;
    int64_t timeLimit = 0;
  };
  auto readUpload = [&](Upload& u) -> std::optional<Reply> {
    Reply error;
    auto body = objectBody(call, error);
    if (!body) return error;
    auto const& o = *body;
    auto text = [&](char const* key, std::string& out, size_t max, bool required) -> bool {
      auto const* m = o.if_contains(key);
      if (!m) return !required;
      if (!m->is_string() || m->as_string().size() > max) return false;
      out = std::string(m->as_string());
      return !required || !out.empty();
    };
    if (!text("name", u.name, 200, true)) return errorReply(400, "name is a text of 1 to 200 bytes");
    if (!text("description", u.description, 4000, false)) return errorReply(400, "description is a text of at most 4000 bytes");
    if (!text("base", u.base, 100, false)) return errorReply(400, "base is the palette's name");
    u.mode = "race";
    if (!text("mode", u.mode, 10, false) || (u.mode != "race" && u.mode != "bags"))
      return errorReply(400, "mode is race or bags");
    if (auto const* t = o.if_contains("timeLimit")) {
      if (t->is_int64()) u.timeLimit = t->as_int64();
      else if (t->is_uint64()) u.timeLimit = static_cast<int64_t>(std::min<uint64_t>(t->as_uint64(), INT32_MAX));
      else return errorReply(400, "timeLimit is a number of milliseconds");
      if (u.timeLimit < 0 || u.timeLimit > INT32_MAX) return errorReply(400, "timeLimit is a number of milliseconds");
    }
    if (!text("data", u.data, kMaxLevelMapBytes, true)) return errorReply(400, "data is the map in base64");
    auto map = unlocked([&] { return base64Decode(u.data); });
    if (!map || map->empty()) return errorReply(400, "data is not base64");
    u.hash = unlocked([&] { return sha256Hex(*map); });
    return std::nullopt;
  };
  // The map goes to a file of its own, written and synced without holding up other requests,
  // before the row that names it; a row that does not come removes it again.
  struct MapFile {
    std::string name, path;
    bool kept = false;
    ~MapFile() {
      if (!kept && !path.empty()) ::unlink(path.c_str());
    }
  };
  auto writeMap = [&](Upload const& u, MapFile& file) {
    file.name = randomHex(12);
    std::string path = levelMapsDir() + "/" + file.name;
    bool ok = unlocked([&] { return writeFileDurably(path, json::serialize(json::string(u.data))); });
    if (ok) file.path = path;
    return ok;
  };
  // Once the row that stopped naming it is committed: a crash before would bring the row back.
  auto dropMap = [&](std::string const& name) {
    if (!name.empty()) db_.afterCommit([path = levelMapsDir() + "/" + name] { ::unlink(path.c_str()); });
  };

  if (p.size() == 3) {
    if (call.method == "GET") {
      std::string sort = call.query.count("sort") ? call.query.at("sort") : "new";
      if (sort != "best" && sort != "new") return errorReply(400, "sort is best or new");
      int64_t offset = 0, limit = 0;
      if (!number(call.query, "offset", 0, 0, INT32_MAX, offset)) return errorReply(400, "offset is a number");
      if (!number(call.query, "limit", 20, 1, 100, limit)) return errorReply(400, "limit is a number from 1 to 100");
      std::string q = call.query.count("q") ? call.query.at("q") : "";
      std::string mode = call.query.count("mode") ? call.query.at("mode") : "";
      if (!mode.empty() && mode != "race" && mode != "bags") return errorReply(400, "mode is race or bags");
      std::string where =
          "WHERE l.hidden=0 AND (?1='' OR instr(lower(l.name), lower(?1))>0 OR instr(lower(l.description), lower(?1))>0) "
          "AND (?2='' OR l.mode=?2) ";
      auto count = db_.prepare("SELECT COUNT(*) FROM levels l " + where);
      count.bind(1, q).bind(2, mode);
      count.step();
      std::string order = sort == "best"
          ? "ORDER BY IFNULL((SELECT AVG(stars) FROM level_ratings r WHERE r.level_id=l.id),0) DESC, "
            "(SELECT COUNT(*) FROM level_ratings r WHERE r.level_id=l.id) DESC, l.downloads DESC, l.updated_at DESC, l.id "
          : "ORDER BY l.updated_at DESC, l.created_at DESC, l.id ";
      auto st = db_.prepare(std::string(kLevelColumns) + where + order + "LIMIT ?3 OFFSET ?4");
      st.bind(1, q).bind(2, mode).bind(3, limit).bind(4, offset);
      json::array out;
      while (st.step()) out.push_back(levelJson(st));
      return jsonReply(200, json::object{{"levels", std::move(out)}, {"total", count.integer(0)}});
    }
    if (call.method != "POST") return errorReply(405, "Method not allowed");
    if (!authenticate(call)) return errorReply(401, "Sign in first");
    auto full = [&] {
      auto mine = db_.prepare("SELECT COUNT(*) FROM levels WHERE author_id=?1");
      mine.bind(1, call.userId);
      mine.step();
      return mine.integer(0) >= config_.maxLevelsPerAccount;
    };
    auto noRoom = [&] {
      return errorReply(422, "No room for another level: an account keeps at most " + std::to_string(config_.maxLevelsPerAccount) +
                                 " levels");
    };
    if (full()) return noRoom();
    Upload u;
    if (auto bad = readUpload(u)) return std::move(*bad);
    MapFile map;
    if (!writeMap(u, map)) return errorReply(500, "Server error: the level could not be stored");
    std::string id = randomHex(12);
    Transaction tx(db_);
    // Counted again with the insert: the account's other uploads may have been stored meanwhile.
    if (full()) return noRoom();
    int64_t t = now();
    db_.prepare(
           "INSERT INTO levels(id, author_id, name, description, base, mode, time_limit, data, map_file, hash, version, "
           "created_at, updated_at) VALUES(?1,?2,?3,?4,?5,?6,?7,'',?8,?9,1,?10,?10)")
        .bind(1, id)
        .bind(2, call.userId)
        .bind(3, u.name)
        .bind(4, u.description)
        .bind(5, u.base)
        .bind(6, u.mode)
        .bind(7, u.mode == "bags" ? u.timeLimit : 0)
        .bind(8, map.name)
        .bind(9, u.hash)
        .bind(10, t)
        .run();
    auto st = levelById(id);
    st.step();
    json::object out = levelJson(st);
    tx.commit();
    map.kept = true;
    return jsonReply(201, out);
  }

  std::string const& id = p[3];
  if (id == "mine" && p.size() == 4) {
    if (call.method != "GET") return errorReply(405, "Method not allowed");
    if (!authenticate(call)) return errorReply(401, "Sign in first");
    auto st = db_.prepare(std::string(kLevelColumns) + "WHERE l.author_id=?1 ORDER BY l.created_at, l.id");
    st.bind(1, call.userId);
    json::array out;
    while (st.step()) out.push_back(levelJson(st));
    return jsonReply(200, json::object{{"levels", std::move(out)}, {"authorId", userIdText(call.userId)}});
  }
  if (!validId(id) || !validLevelId(id)) return errorReply(400, "A level id is 24 lowercase hexadecimal digits");
  if (p.size() > 5) return errorReply(404, "Not found");
  std::string action = p.size() == 5 ? p[4] : "";

  auto meta = db_.prepare("SELECT author_id, hidden FROM levels WHERE id=?1");
  meta.bind(1, id);
  if (!meta.step()) return errorReply(404, "No such level");
  int64_t author = meta.integer(0);
  bool hidden = meta.integer(1) != 0;
  bool signedIn = call.req.find(http::field::authorization) != call.req.end() && authenticate(call);
  // A hidden level is shown to its author only, until the operator lists it again.
  if (hidden && !(signedIn && call.userId == author) && (call.method == "GET" || !action.empty()))
    return errorReply(404, "No such level");

  if (action.empty()) {
    if (call.method == "GET") {
      auto st = levelById(id);
      st.step();
      return jsonReply(200, levelJson(st));
    }
    if (!signedIn) return errorReply(401, "Sign in first");
    if (call.method != "PUT" && call.method != "DELETE") return errorReply(405, "Method not allowed");
    if (author != call.userId) return errorReply(403, "This level belongs to another player");
    auto oldMap = [&] {
      auto st = db_.prepare("SELECT map_file FROM levels WHERE id=?1");
      st.bind(1, id);
      return st.step() ? st.text(0) : std::string();
    };
    if (call.method == "DELETE") {
      std::string old = oldMap();
      Transaction tx(db_);
      db_.prepare("DELETE FROM levels WHERE id=?1").bind(1, id).run();
      tx.commit();
      dropMap(old);
      return jsonReply(200, json::object{});
    }
    Upload u;
    if (auto bad = readUpload(u)) return std::move(*bad);
    MapFile map;
    if (!writeMap(u, map)) return errorReply(500, "Server error: the level could not be stored");
    // Read after the write: another upload of this level may have replaced the map meanwhile.
    std::string old = oldMap();
    Transaction tx(db_);
    db_.prepare(
           "UPDATE levels SET name=?2, description=?3, base=?4, mode=?5, time_limit=?6, data='', map_file=?7, hash=?8, "
           "version=version+1, updated_at=?9 WHERE id=?1")
        .bind(1, id)
        .bind(2, u.name)
        .bind(3, u.description)
        .bind(4, u.base)
        .bind(5, u.mode)
        .bind(6, u.mode == "bags" ? u.timeLimit : 0)
        .bind(7, map.name)
        .bind(8, u.hash)
        .bind(9, now())
        .run();
    // Deleted while its map was written: the new map goes with the transaction.
    if (db_.changes() == 0) return errorReply(404, "No such level");
    auto st = levelById(id);
    st.step();
    json::object out = levelJson(st);
    tx.commit();
    map.kept = true;
    dropMap(old);
    return jsonReply(200, out);
  }
  if (action == "file") {
    if (call.method != "GET") return errorReply(405, "Method not allowed");
    Transaction tx(db_);
    db_.prepare("UPDATE levels SET downloads=downloads+1 WHERE id=?1").bind(1, id).run();
    auto st = db_.prepare("SELECT map_file, version FROM levels WHERE id=?1");
    st.bind(1, id);
    st.step();
    std::string mapFile = st.text(0);
    int64_t version = st.integer(1);
    if (mapFile.empty()) {
      // Kept in its row by an older database whose map could not be moved.
      auto row = db_.prepare("SELECT data FROM levels WHERE id=?1");
      row.bind(1, id);
      row.step();
      json::object out{{"data", row.text(0)}, {"version", version}};
      tx.commit();
      return jsonReply(200, out);
    }
    // The map is opened before the lock is given back, so a new version replacing it cannot
    // take it from under this download.
    auto file = mapFileReply(levelMapsDir() + "/" + mapFile, "{\"data\":", ",\"version\":" + std::to_string(version) + "}");
    if (!file) return errorReply(500, "The level's map is missing");
    tx.commit();
    return std::move(*file);
  }
  if (action == "rating" || action == "report") {
    if ((action == "rating" && call.method != "PUT") || (action == "report" && call.method != "POST"))
      return errorReply(405, "Method not allowed");
    if (!signedIn) return errorReply(401, "Sign in first");
    Reply error;
    auto body = objectBody(call, error);
    if (!body) return error;
    Transaction tx(db_);
    if (action == "rating") {
      auto const* s = body->if_contains("stars");
      if (!s || !s->is_int64() || s->as_int64() < 1 || s->as_int64() > 5) return errorReply(400, "stars is 1 to 5");
      db_.prepare(
             "INSERT INTO level_ratings(level_id, user_id, stars) VALUES(?1,?2,?3) "
             "ON CONFLICT(level_id, user_id) DO UPDATE SET stars=excluded.stars")
          .bind(1, id)
          .bind(2, call.userId)
          .bind(3, s->as_int64())
          .run();
      auto st = levelById(id);
      st.step();
      json::object out = levelJson(st);
      tx.commit();
      return jsonReply(200, out);
    }
    auto const* r = body->if_contains("reason");
    if (!r || !r->is_string() || r->as_string().size() > 2000) return errorReply(400, "reason is a text");
    db_.prepare("INSERT OR IGNORE INTO level_reports(level_id, user_id, reason) VALUES(?1,?2,?3)")
        .bind(1, id)
        .bind(2, call.userId)
        .bind(3, std::string(r->as_string()))
        .run();
    db_.prepare("UPDATE levels SET reports=(SELECT COUNT(*) FROM level_reports WHERE level_id=?1) WHERE id=?1").bind(1, id).run();
    db_.prepare("UPDATE levels SET hidden=1 WHERE id=?1 AND reports>=?2").bind(1, id).bind(2, config_.reportsToHide).run();
    tx.commit();
    return jsonReply(200, json::object{});
  }
  return errorReply(404, "Not found");
}

}  // namespace service

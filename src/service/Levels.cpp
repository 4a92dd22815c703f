// Player levels: the public catalogue with its pages, search and downloads, each player's own
// uploads with their versions and boards, ratings and reports.
#include "service/Crypto.h"
#include "service/Service.h"

#include <boost/json/basic_parser_impl.hpp>

#include <charconv>
#include <fstream>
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

// An upload's body read a piece at a time: its small members kept, its map ("data") written as
// it comes to a file of its own as the JSON text of its letters, checked as base64 and hashed,
// so the map, however large, is never held whole.
class UploadReader {
 public:
  UploadReader(int mapFd, size_t maxMapLetters) : parser_(options(), mapFd, maxMapLetters) {}
  // False when the body is no JSON at all.
  bool read(Call const& call) {
    boost::system::error_code ec;
    auto feed = [&](char const* data, size_t n) {
      while (n > 0 && !ec) {
        size_t used = parser_.write_some(true, data, n, ec);
        data += used;
        n -= used;
      }
      return !ec;
    };
    if (call.bodyFile.empty()) {
      if (!feed(call.req.body().data(), call.req.body().size())) return false;
    } else {
      std::ifstream in(call.bodyFile, std::ios::binary);
      if (!in) return false;
      std::string piece(64 * 1024, '\0');
      while (in) {
        in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        if (!feed(piece.data(), static_cast<size_t>(in.gcount()))) return false;
      }
    }
    parser_.write_some(false, nullptr, 0, ec);
    return !ec && parser_.done();
  }
  struct Handler;
  Handler const& got() const { return parser_.handler(); }
  // As every body is parsed: the client's bytes as sent, nesting bounded.
  static json::parse_options options() {
    json::parse_options opt;
    opt.allow_invalid_utf8 = true;
    opt.max_depth = 64;
    return opt;
  }

  struct Handler {
    static constexpr std::size_t max_array_size = -1;
    static constexpr std::size_t max_object_size = -1;
    static constexpr std::size_t max_string_size = -1;
    static constexpr std::size_t max_key_size = -1;
    Handler(int fd, size_t maxLetters) : mapFd(fd), maxMapLetters(maxLetters) {}

    json::object members;   // the top object's members but its map: a string, number, bool or null;
                            // a longer string, an array or an object as an empty array
    bool object = false;    // the body is an object
    bool mapSeen = false, mapIsText = false, mapTooLong = false, mapNotBase64 = false, mapFileFailed = false;
    size_t mapBytes = 0;    // decoded
    std::optional<std::string> mapHash;

    bool on_document_begin(boost::system::error_code&) { return true; }
    bool on_document_end(boost::system::error_code&) { return true; }
    bool on_object_begin(boost::system::error_code&) {
      if (depth == 0) object = true;
      else if (depth == 1) members[key] = json::array();
      ++depth;
      return true;
    }
    bool on_object_end(std::size_t, boost::system::error_code&) { return --depth, true; }
    bool on_array_begin(boost::system::error_code&) {
      if (depth == 1) members[key] = json::array();
      ++depth;
      return true;
    }
    bool on_array_end(std::size_t, boost::system::error_code&) { return --depth, true; }
    bool on_key_part(json::string_view s, std::size_t, boost::system::error_code&) {
      if (depth == 1 && keyPart.size() < 256) keyPart.append(s.data(), s.size());
      return true;
    }
    bool on_key(json::string_view s, std::size_t n, boost::system::error_code& ec) {
      on_key_part(s, n, ec);
      if (depth == 1) key = std::move(keyPart);
      keyPart.clear();
      return true;
    }
    bool on_string_part(json::string_view s, std::size_t n, boost::system::error_code&) {
      if (depth != 1) return true;
      if (key == "data") {
        if (n == s.size()) startMap();
        mapLetters(s);
      } else if (text.size() + s.size() <= kLongest) {
        text.append(s.data(), s.size());
      } else {
        textTooLong = true;
      }
      return true;
    }
    bool on_string(json::string_view s, std::size_t n, boost::system::error_code& ec) {
      if (depth != 1) return true;
      on_string_part(s, n, ec);
      if (key == "data") {
        endMap();
      } else {
        members[key] = textTooLong ? json::value(json::array()) : json::value(json::string(text));
      }
      text.clear();
      textTooLong = false;
      return true;
    }
    bool on_number_part(json::string_view, boost::system::error_code&) { return true; }
    bool on_int64(int64_t i, json::string_view, boost::system::error_code&) { return scalar(i); }
    bool on_uint64(uint64_t u, json::string_view, boost::system::error_code&) { return scalar(u); }
    bool on_double(double d, json::string_view, boost::system::error_code&) { return scalar(d); }
    bool on_bool(bool b, boost::system::error_code&) { return scalar(b); }
    bool on_null(boost::system::error_code&) { return scalar(nullptr); }
    bool on_comment_part(json::string_view, boost::system::error_code&) { return true; }
    bool on_comment(json::string_view, boost::system::error_code&) { return true; }

   private:
    static constexpr size_t kLongest = 8 * 1024;  // past the longest member the checks take
    template <class T>
    bool scalar(T v) {
      if (depth == 1) {
        members[key] = v;
        if (key == "data") mapSeen = true, mapIsText = false;
      }
      return true;
    }
    // A map given again replaces the one before, as a later member does.
    void startMap() {
      mapSeen = true;
      mapIsText = true;
      mapTooLong = mapNotBase64 = mapFileFailed = false;
      letters = 0;
      mapBytes = 0;
      pending.clear();
      sha.emplace();
      mapFileFailed = ::ftruncate(mapFd, 0) != 0 || ::lseek(mapFd, 0, SEEK_SET) != 0 || !writeAllOf(mapFd, "\"");
      members.erase("data");
    }
    void mapLetters(json::string_view s) {
      if (mapTooLong || mapNotBase64) return;
      letters += s.size();
      if (letters > maxMapLetters) {
        mapTooLong = true;
        return;
      }
      pending.append(s.data(), s.size());
      // Whole groups of four letters decode alone; the last group waits, it may hold the padding.
      if (pending.size() < 64 * 1024) return;
      size_t whole = (pending.size() - 1) / 4 * 4;
      decode(std::string_view(pending).substr(0, whole), false);
      pending.erase(0, whole);
    }
    void endMap() {
      if (!mapTooLong && !mapNotBase64) decode(pending, true);
      pending.clear();
      if (!mapTooLong && !mapNotBase64 && sha) mapHash = sha->hex();
    }
    void decode(std::string_view letters, bool last) {
      if (!last && letters.find('=') != std::string_view::npos) {
        mapNotBase64 = true;
        return;
      }
      auto bytes = base64Decode(letters);
      if (!bytes) {
        mapNotBase64 = true;
        return;
      }
      mapBytes += bytes->size();
      sha->update(*bytes);
      // Base64's letters need no escaping: the file is the map's JSON text as it stands.
      if (!mapFileFailed) mapFileFailed = !writeAllOf(mapFd, letters) || (last && !writeAllOf(mapFd, "\""));
    }

    int depth = 0;
    std::string key, keyPart, text;
    bool textTooLong = false;
    int mapFd;
    size_t maxMapLetters;
    size_t letters = 0;
    std::string pending;
    std::optional<Sha256Stream> sha;
  };

 private:
  json::basic_parser<Handler> parser_;
};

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

// The upload body, checked; fills the columns a POST or PUT writes.
struct Service::LevelUpload {
  std::string name, description, base, mode, hash;
  int64_t timeLimit = 0;
};

// The map goes to a file of its own, written and synced without holding up other requests,
// before the row that names it; a row that does not come removes it again.
struct Service::LevelMapFile {
  std::string name, path;
  std::string part;  // while it is written
  int fd = -1;
  bool kept = false;
  ~LevelMapFile() {
    if (fd >= 0) ::close(fd);
    if (!part.empty()) ::unlink(part.c_str());
    if (!kept && !path.empty()) ::unlink(path.c_str());
  }
};

Statement Service::levelById(std::string const& id) {
  auto st = db_.prepare(std::string(kLevelColumns) + "WHERE l.id=?1");
  st.bind(1, id);
  return st;
}

std::optional<Reply> Service::readLevelUpload(Call& call, LevelUpload& u, LevelMapFile& map) {
  map.name = randomHex(12);
  map.part = partPath(levelMapsDir() + "/" + map.name);
  map.fd = ::open(map.part.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (map.fd < 0) return errorReply(500, "Server error: the level could not be stored");
  // A map of many megabytes takes a while to read: other requests go on meanwhile.
  UploadReader reader(map.fd, static_cast<size_t>(kMaxLevelMapBytes));
  if (!unlocked([&] { return reader.read(call); })) return errorReply(400, "Malformed JSON");
  auto const& got = reader.got();
  if (!got.object) return errorReply(400, "A JSON object is wanted");
  auto const& o = got.members;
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
  if (!got.mapSeen || !got.mapIsText || got.mapTooLong || (got.mapBytes == 0 && !got.mapNotBase64 && !got.mapHash))
    return errorReply(400, "data is the map in base64");
  if (got.mapNotBase64 || got.mapBytes == 0 || !got.mapHash) return errorReply(400, "data is not base64");
  if (got.mapFileFailed) return errorReply(500, "Server error: the level could not be stored");
  u.hash = *got.mapHash;
  return std::nullopt;
}

bool Service::writeLevelMap(LevelMapFile& file) {
  std::string path = levelMapsDir() + "/" + file.name;
  bool ok = unlocked([&] { return finishFileDurably(std::exchange(file.fd, -1), file.part, path); });
  file.part.clear();
  if (ok) file.path = path;
  return ok;
}

// Once the row that stopped naming it is on disk: a crash or a power loss before would bring the row back.
void Service::dropLevelMap(std::string const& name) {
  if (!name.empty()) db_.afterCommit([path = levelMapsDir() + "/" + name] { ::unlink(path.c_str()); });
}

Reply Service::levels(Call& call) {
  auto const& p = call.parts;  // games clovent levels [id|mine] [file|rating|report]
  if (p.size() == 3) {
    if (call.method == "GET") return levelCatalogue(call);
    if (call.method != "POST") return errorReply(405, "Method not allowed");
    if (!authenticate(call)) return errorReply(401, "Sign in first");
    return uploadLevel(call);
  }
  std::string const& id = p[3];
  if (id == "mine" && p.size() == 4) return myLevels(call);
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
    if (call.method == "DELETE") return deleteLevel(id);
    return replaceLevel(call, id);
  }
  if (action == "file") {
    if (call.method != "GET") return errorReply(405, "Method not allowed");
    return levelMap(id);
  }
  if (action == "rating" || action == "report") {
    if ((action == "rating" && call.method != "PUT") || (action == "report" && call.method != "POST"))
      return errorReply(405, "Method not allowed");
    if (!signedIn) return errorReply(401, "Sign in first");
    return action == "rating" ? rateLevel(call, id) : reportLevel(call, id);
  }
  return errorReply(404, "Not found");
}

// The public catalogue's page: sorted, searched, by mode.
Reply Service::levelCatalogue(Call& call) {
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

Reply Service::uploadLevel(Call& call) {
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
  LevelUpload u;
  LevelMapFile map;
  if (auto bad = readLevelUpload(call, u, map)) return std::move(*bad);
  if (!writeLevelMap(map)) return errorReply(500, "Server error: the level could not be stored");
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

Reply Service::myLevels(Call& call) {
  if (call.method != "GET") return errorReply(405, "Method not allowed");
  if (!authenticate(call)) return errorReply(401, "Sign in first");
  auto st = db_.prepare(std::string(kLevelColumns) + "WHERE l.author_id=?1 ORDER BY l.created_at, l.id");
  st.bind(1, call.userId);
  json::array out;
  while (st.step()) out.push_back(levelJson(st));
  return jsonReply(200, json::object{{"levels", std::move(out)}, {"authorId", userIdText(call.userId)}});
}

std::string Service::levelMapName(std::string const& id) {
  auto st = db_.prepare("SELECT map_file FROM levels WHERE id=?1");
  st.bind(1, id);
  return st.step() ? st.text(0) : std::string();
}

Reply Service::deleteLevel(std::string const& id) {
  std::string old = levelMapName(id);
  Transaction tx(db_);
  db_.prepare("DELETE FROM levels WHERE id=?1").bind(1, id).run();
  tx.commit();
  dropLevelMap(old);
  return jsonReply(200, json::object{});
}

// A new version of the level: its columns and map replaced, its version one up.
Reply Service::replaceLevel(Call& call, std::string const& id) {
  LevelUpload u;
  LevelMapFile map;
  if (auto bad = readLevelUpload(call, u, map)) return std::move(*bad);
  if (!writeLevelMap(map)) return errorReply(500, "Server error: the level could not be stored");
  // Read after the write: another upload of this level may have replaced the map meanwhile.
  std::string old = levelMapName(id);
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
  dropLevelMap(old);
  return jsonReply(200, out);
}

// A download of the level's map, counted.
Reply Service::levelMap(std::string const& id) {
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

Reply Service::rateLevel(Call& call, std::string const& id) {
  Reply error;
  auto body = objectBody(call, error);
  if (!body) return error;
  auto const* s = body->if_contains("stars");
  if (!s || !s->is_int64() || s->as_int64() < 1 || s->as_int64() > 5) return errorReply(400, "stars is 1 to 5");
  Transaction tx(db_);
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

// A player's report; enough of them hide the level until the operator lists it again.
Reply Service::reportLevel(Call& call, std::string const& id) {
  Reply error;
  auto body = objectBody(call, error);
  if (!body) return error;
  auto const* r = body->if_contains("reason");
  if (!r || !r->is_string() || r->as_string().size() > 2000) return errorReply(400, "reason is a text");
  Transaction tx(db_);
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
}  // namespace service

// Cloud storage: four buckets per account, each a flat set of paths whose contents are kept as
// files named by their SHA-256, listed with a revision that rises with every change.
//
// A file may carry the modification time it had on the computer that sent it (mtime=<seconds>),
// listed back as modifiedAt. The save moves as one whole: its files are sent with upload=<id>
// into a staging area the listing does not show, and POST .../commit?upload=<id> replaces the
// bucket's files by the listed set in one transaction (refused when &revision=<n> names another
// revision than the bucket's, so a save changed meanwhile is not overwritten unseen); the listing
// names "commit" among its capabilities so a sender can tell this service from one without it.
// Staged rows live in bucket_files under the bucket's name, "#" and the id, so their contents stay
// stored like any other file's.
#include "service/Service.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace service {

namespace {

constexpr std::array<char const*, 4> kBuckets{"save", "skins", "levels", "prefs"};

bool knownBucket(std::string const& name) {
  for (auto b : kBuckets)
    if (name == b) return true;
  return false;
}

std::string firstPart(std::string const& path) { return path.substr(0, path.find('/')); }

// An upload's id: 1 to 64 letters, digits, '-' or '_'.
bool validUploadId(std::string const& id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) return false;
  return true;
}

// A decimal number (seconds, a revision); false when the text is not one.
bool parseSeconds(std::string const& text, int64_t* out) {
  auto const* end = text.data() + text.size();
  auto [at, ec] = std::from_chars(text.data(), end, *out);
  return !text.empty() && ec == std::errc() && at == end;
}

// A file's time further ahead of this clock than this is taken for a wrong one: a year, so that
// a clock that runs days or weeks behind (a service started with a stale one) does not decide
// which edit is newer; senders keep their own wrong times out.
constexpr int64_t kFarAheadSeconds = 366 * 24 * 3600;

// Staged uploads that were never committed are dropped after this long.
constexpr int64_t kStaleUploadSeconds = 24 * 3600;

// Uploads an account may have open at once; a new one beyond them drops the least recently
// written, so uploads that are never committed cannot fill the disk.
constexpr int64_t kMaxOpenUploads = 4;

}  // namespace

void upgradeStorageSchema(Database& db) {
  auto columns = db.prepare("PRAGMA table_info(bucket_files)");
  while (columns.step())
    if (columns.text(1) == "modified") return;
  db.exec("ALTER TABLE bucket_files ADD COLUMN modified INTEGER");
}

Statement Service::bucketRow(int64_t userId, std::string const& bucket) {
  auto st = db_.prepare("SELECT revision, created_at, created_epoch FROM buckets WHERE user_id=?1 AND name=?2");
  st.bind(1, userId).bind(2, bucket);
  return st;
}

// One more change of the bucket: its new revision; the first write stamps its creation.
int64_t Service::raiseRevision(int64_t userId, std::string const& bucket) {
  db_.prepare("INSERT OR IGNORE INTO buckets(user_id, name) VALUES(?1, ?2)").bind(1, userId).bind(2, bucket).run();
  auto b = bucketRow(userId, bucket);
  b.step();
  int64_t revision = b.integer(0) + 1;
  if (b.text(1).empty()) {
    // Stamped at the first write; a bucket made again gets a later stamp than the one it replaces.
    int64_t created = std::max(now(), b.integer(2) + 1);
    db_.prepare("UPDATE buckets SET created_at=?1, created_epoch=?2 WHERE user_id=?3 AND name=?4")
        .bind(1, stamp(created))
        .bind(2, created)
        .bind(3, userId)
        .bind(4, bucket)
        .run();
  }
  db_.prepare("UPDATE buckets SET revision=?1 WHERE user_id=?2 AND name=?3").bind(1, revision).bind(2, userId).bind(3, bucket).run();
  return revision;
}

int64_t Service::currentRevision(int64_t userId, std::string const& bucket) {
  auto b = bucketRow(userId, bucket);
  return b.step() ? b.integer(0) : int64_t{0};
}

Reply Service::noRoomForFiles() const {
  return errorReply(422, "No room for another file: a bucket holds at most " + std::to_string(config_.maxFilesPerBucket) +
                             " files");
}

Reply Service::storage(Call& call) {
  auto const& p = call.parts;  // games clovent storage bucket [file]
  if (!authenticate(call)) return errorReply(401, "Sign in first");
  if (p.size() < 4 || p.size() > 5 || (p.size() == 5 && p[4] != "file" && p[4] != "commit"))
    return errorReply(404, "Not found");
  std::string const& bucket = p[3];
  if (!knownBucket(bucket)) return errorReply(404, "No such bucket");
  // Only the save moves as one whole.
  std::string upload;
  if (auto u = call.query.find("upload"); u != call.query.end()) {
    upload = u->second;
    if (bucket != "save" || !validUploadId(upload)) return errorReply(400, "Bad upload id");
  }
  if (p.size() == 4) {
    if (call.method != "GET") return errorReply(405, "Method not allowed");
    return bucketListing(call, bucket);
  }
  if (p[4] == "commit") {
    if (call.method != "POST") return errorReply(405, "Method not allowed");
    return commitUpload(call, bucket, upload);
  }
  auto it = call.query.find("path");
  if (it == call.query.end() || !validStoragePath(it->second)) return errorReply(400, "Bad file path");
  std::string const& path = it->second;

  if (call.method == "GET") return storedFile(call, bucket, path);
  if (call.method == "PUT") return putStoredFile(call, bucket, upload, path);
  if (call.method == "DELETE") {
    if (!upload.empty()) return errorReply(400, "Bad upload id");
    return deleteStoredFile(call, bucket, path);
  }
  return errorReply(405, "Method not allowed");
}

// The bucket's listing: its revision, its creation and its files.
Reply Service::bucketListing(Call& call, std::string const& bucket) {
  int64_t revision = 0;
  std::string created;
  auto b = bucketRow(call.userId, bucket);
  if (b.step()) {
    revision = b.integer(0);
    created = b.text(1);
  }
  auto st = db_.prepare(
      "SELECT path, sha256, size, updated_at, modified FROM bucket_files WHERE user_id=?1 AND bucket=?2 ORDER BY path");
  st.bind(1, call.userId).bind(2, bucket);
  json::array files;
  while (st.step()) {
    json::object f{{"path", st.text(0)}, {"sha256", st.text(1)}, {"size", st.integer(2)}, {"updatedAt", st.text(3)}};
    if (!st.isNull(4)) f["modifiedAt"] = st.integer(4);
    files.push_back(std::move(f));
  }
  return jsonReply(200, json::object{{"revision", revision},
                                     {"createdAt", created},
                                     {"maxFileBytes", config_.maxFileBytes},
                                     {"capabilities", json::array{"commit"}},
                                     {"files", std::move(files)}});
}

// The upload's staged files replace the bucket's in one transaction.
Reply Service::commitUpload(Call& call, std::string const& bucket, std::string const& upload) {
  if (upload.empty()) return errorReply(400, "Bad upload id");
  Reply malformed;
  auto body = objectBody(call, malformed);
  json::array const* list = nullptr;
  if (body && body->contains("files") && body->at("files").is_array()) list = &body->at("files").as_array();
  if (!list) return errorReply(400, "files: a list of {path, sha256}");
  std::map<std::string, std::string> wanted;  // path -> sha256
  for (auto const& f : *list) {
    auto const* o = f.if_object();
    auto const* path = o ? o->if_contains("path") : nullptr;
    auto const* sha = o ? o->if_contains("sha256") : nullptr;
    if (!path || !path->is_string() || !sha || !sha->is_string() || !validStoragePath(path->as_string()))
      return errorReply(400, "files: a list of {path, sha256}");
    wanted[std::string(path->as_string())] = std::string(sha->as_string());
  }
  // The bucket's files and the staged ones together could otherwise pass its limit.
  if (static_cast<int64_t>(wanted.size()) > config_.maxFilesPerBucket) return noRoomForFiles();
  std::string const staging = bucket + "#" + upload;
  std::vector<std::string> dropped;
  int64_t revision = 0;
  {
    Transaction tx(db_);
    // A save that changed since the sender listed it is not overwritten unseen.
    if (auto r = call.query.find("revision"); r != call.query.end()) {
      int64_t listed = 0;
      if (!parseSeconds(r->second, &listed)) return errorReply(400, "Bad revision");
      if (listed != currentRevision(call.userId, bucket)) return errorReply(409, "The save changed meanwhile: sync again");
    }
    // Every listed file is either sent with this upload or already in the bucket as it is.
    for (auto const& [path, sha] : wanted) {
      auto st = db_.prepare(
          "SELECT 1 FROM bucket_files WHERE user_id=?1 AND bucket IN (?2, ?3) AND path=?4 AND sha256=?5");
      st.bind(1, call.userId).bind(2, staging).bind(3, bucket).bind(4, path).bind(5, sha);
      if (!st.step()) return errorReply(409, "The upload is not complete: " + path + " is missing");
    }
    auto live = db_.prepare("SELECT path, sha256 FROM bucket_files WHERE user_id=?1 AND bucket=?2");
    live.bind(1, call.userId).bind(2, bucket);
    bool changed = false;
    std::vector<std::string> gone;
    std::map<std::string, std::string> before;
    while (live.step()) before[live.text(0)] = live.text(1);
    for (auto const& [path, sha] : before) {
      auto w = wanted.find(path);
      if (w == wanted.end()) gone.push_back(path);
      if (w == wanted.end() || w->second != sha) dropped.push_back(sha);
    }
    for (auto const& path : gone) {
      db_.prepare("DELETE FROM bucket_files WHERE user_id=?1 AND bucket=?2 AND path=?3")
          .bind(1, call.userId).bind(2, bucket).bind(3, path).run();
      changed = true;
    }
    for (auto const& [path, sha] : wanted) {
      auto b = before.find(path);
      if (b != before.end() && b->second == sha) continue;
      db_.prepare(
             "INSERT INTO bucket_files(user_id, bucket, path, sha256, size, updated_at, modified) "
             "SELECT user_id, ?2, path, sha256, size, ?5, modified FROM bucket_files "
             "WHERE user_id=?1 AND bucket=?3 AND path=?4 "
             "ON CONFLICT(user_id, bucket, path) DO UPDATE SET sha256=excluded.sha256, size=excluded.size, "
             "updated_at=excluded.updated_at, modified=excluded.modified")
          .bind(1, call.userId).bind(2, bucket).bind(3, staging).bind(4, path).bind(5, stamp(now()))
          .run();
      changed = true;
    }
    // This upload's staging area goes, and any other one left behind long ago.
    auto stale = db_.prepare(
        "SELECT bucket, path, sha256 FROM bucket_files WHERE user_id=?1 AND substr(bucket,1,length(?2)+1)=?2 || '#' "
        "AND (bucket=?3 OR updated_at<?4)");
    stale.bind(1, call.userId).bind(2, bucket).bind(3, staging).bind(4, stamp(now() - kStaleUploadSeconds));
    std::vector<std::pair<std::string, std::string>> staged;
    while (stale.step()) {
      staged.emplace_back(stale.text(0), stale.text(1));
      dropped.push_back(stale.text(2));
    }
    for (auto const& [area, path] : staged)
      db_.prepare("DELETE FROM bucket_files WHERE user_id=?1 AND bucket=?2 AND path=?3")
          .bind(1, call.userId).bind(2, area).bind(3, path).run();
    revision = changed ? raiseRevision(call.userId, bucket) : currentRevision(call.userId, bucket);
    tx.commit();
  }
  for (auto const& sha : dropped) dropBlobIfUnused(sha);
  return jsonReply(200, json::object{{"revision", revision}});
}

Reply Service::storedFile(Call& call, std::string const& bucket, std::string const& path) {
  auto st = db_.prepare("SELECT sha256 FROM bucket_files WHERE user_id=?1 AND bucket=?2 AND path=?3");
  st.bind(1, call.userId).bind(2, bucket).bind(3, path);
  if (!st.step()) return errorReply(404, "No such file");
  auto file = fileReply(blobPath(st.text(0)), "application/octet-stream");
  if (!file) return errorReply(500, "The stored file is missing");
  return std::move(*file);
}

// A file written into the bucket, or into an upload's staging area.
Reply Service::putStoredFile(Call& call, std::string const& bucket, std::string const& upload, std::string const& path) {
  auto const size = static_cast<int64_t>(call.bodySize());
  if (size > config_.maxFileBytes || config_.maxFileBytes <= 0)
    return errorReply(413, "The file is larger than this storage takes (" + std::to_string(config_.maxFileBytes) + " bytes)");
  // The sender's own modification time of the file, when it gives one.
  std::optional<int64_t> modified;
  if (auto m = call.query.find("mtime"); m != call.query.end()) {
    int64_t seconds = 0;
    // Before the epoch is no time a computer gives its files, and the least of them lists as a
    // number a reader cannot hold.
    if (!parseSeconds(m->second, &seconds) || seconds < 0) return errorReply(400, "Bad mtime");
    // A time far ahead of this clock would win every later comparison with edits made since,
    // so it is taken as now; one a little ahead is a sender's clock or this one running behind,
    // and moving it back could let an older edit win.
    modified = seconds > now() + kFarAheadSeconds ? now() : seconds;
  }
  std::string const area = upload.empty() ? bucket : bucket + "#" + upload;
  // Written and synced before the transaction, without holding up other requests; a refused
  // upload drops it again.
  std::string sha = storeBody(call);
  struct DropUnlessKept {
    Service& service;
    std::string const& sha;
    bool kept = false;
    ~DropUnlessKept() {
      if (!kept) service.dropBlobIfUnused(sha);
    }
  } stored{*this, sha};
  std::string old;
  std::vector<std::string> overtakenBlobs;
  int64_t revision = 0;
  {
    Transaction tx(db_);
    auto prev = db_.prepare("SELECT sha256 FROM bucket_files WHERE user_id=?1 AND bucket=?2 AND path=?3");
    prev.bind(1, call.userId).bind(2, area).bind(3, path);
    bool exists = prev.step();
    if (exists) old = prev.text(0);
    std::string folder = firstPart(path);
    if (!exists) {
      // A staged upload is counted in its own staging area, as the save it becomes.
      auto count = db_.prepare("SELECT COUNT(*) FROM bucket_files WHERE user_id=?1 AND bucket=?2");
      count.bind(1, call.userId).bind(2, area);
      count.step();
      if (count.integer(0) >= config_.maxFilesPerBucket) return noRoomForFiles();
    }
    if (!exists && area == "skins" && folder.rfind("skin-", 0) == 0 && folder != path) {
      // A new skin folder must fit under the limit.
      // Compared byte for byte: LIKE would fold case and read '_' as a wildcard.
      auto folders = db_.prepare(
          "SELECT COUNT(DISTINCT substr(path,1,instr(path,'/')-1)), "
          "SUM(CASE WHEN substr(path,1,length(?3)+1) = ?3 || '/' THEN 1 ELSE 0 END) "
          "FROM bucket_files WHERE user_id=?1 AND bucket=?2 AND substr(path,1,5)='skin-' AND instr(path,'/')>0");
      folders.bind(1, call.userId).bind(2, bucket).bind(3, folder);
      folders.step();
      if (folders.integer(1) == 0 && folders.integer(0) >= config_.skinFolderLimit)
        return errorReply(422, "No room for another skin: at most " + std::to_string(config_.skinFolderLimit) + " skins");
    }
    if (!upload.empty()) {
      auto open = db_.prepare("SELECT COUNT(*) FROM bucket_files WHERE user_id=?1 AND bucket=?2");
      open.bind(1, call.userId).bind(2, area);
      open.step();
      if (open.integer(0) == 0) {
        auto others = db_.prepare(
            "SELECT bucket FROM bucket_files WHERE user_id=?1 AND substr(bucket,1,length(?2)+1)=?2 || '#' "
            "GROUP BY bucket ORDER BY MAX(updated_at) DESC, bucket DESC LIMIT -1 OFFSET ?3");
        others.bind(1, call.userId).bind(2, bucket).bind(3, kMaxOpenUploads - 1);
        std::vector<std::string> overtaken;
        while (others.step()) overtaken.push_back(others.text(0));
        for (auto const& gone : overtaken) {
          auto files = db_.prepare("SELECT sha256 FROM bucket_files WHERE user_id=?1 AND bucket=?2");
          files.bind(1, call.userId).bind(2, gone);
          while (files.step()) overtakenBlobs.push_back(files.text(0));
          db_.prepare("DELETE FROM bucket_files WHERE user_id=?1 AND bucket=?2").bind(1, call.userId).bind(2, gone).run();
        }
      }
    }
    int64_t t = now();
    // A staged file changes nothing the listing shows until its upload is committed.
    revision = upload.empty() ? raiseRevision(call.userId, bucket) : currentRevision(call.userId, bucket);
    auto put = db_.prepare(
        "INSERT INTO bucket_files(user_id, bucket, path, sha256, size, updated_at, modified) VALUES(?1,?2,?3,?4,?5,?6,?7) "
        "ON CONFLICT(user_id, bucket, path) DO UPDATE SET sha256=excluded.sha256, size=excluded.size, "
        "updated_at=excluded.updated_at, modified=excluded.modified");
    put.bind(1, call.userId).bind(2, area).bind(3, path).bind(4, sha).bind(5, size).bind(6, stamp(t));
    if (modified) put.bind(7, *modified);
    else put.bindNull(7);
    put.run();
    tx.commit();
    stored.kept = true;
  }
  if (!old.empty() && old != sha) dropBlobIfUnused(old);
  for (auto const& gone : overtakenBlobs) dropBlobIfUnused(gone);
  return jsonReply(200, json::object{{"revision", revision}, {"sha256", sha}});
}

Reply Service::deleteStoredFile(Call& call, std::string const& bucket, std::string const& path) {
  std::string old;
  int64_t revision = 0;
  {
    Transaction tx(db_);
    auto prev = db_.prepare("SELECT sha256 FROM bucket_files WHERE user_id=?1 AND bucket=?2 AND path=?3");
    prev.bind(1, call.userId).bind(2, bucket).bind(3, path);
    if (!prev.step()) return errorReply(404, "No such file");
    old = prev.text(0);
    db_.prepare("DELETE FROM bucket_files WHERE user_id=?1 AND bucket=?2 AND path=?3")
        .bind(1, call.userId)
        .bind(2, bucket)
        .bind(3, path)
        .run();
    db_.prepare("UPDATE buckets SET revision=revision+1 WHERE user_id=?1 AND name=?2").bind(1, call.userId).bind(2, bucket).run();
    auto b = bucketRow(call.userId, bucket);
    b.step();
    revision = b.integer(0);
    tx.commit();
  }
  dropBlobIfUnused(old);
  return jsonReply(200, json::object{{"revision", revision}});
}

}  // namespace service

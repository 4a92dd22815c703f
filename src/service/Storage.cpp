// Cloud storage: four buckets per account, each a flat set of paths whose contents are kept as
// files named by their SHA-256, listed with a revision that rises with every change.
#include "service/Service.h"

#include <array>

namespace service {

namespace {

constexpr std::array<char const*, 4> kBuckets{"save", "skins", "levels", "prefs"};

bool knownBucket(std::string const& name) {
  for (auto b : kBuckets)
    if (name == b) return true;
  return false;
}

std::string firstPart(std::string const& path) { return path.substr(0, path.find('/')); }

}  // namespace

Reply Service::storage(Call& call) {
  auto const& p = call.parts;  // games clovent storage bucket [file]
  if (!authenticate(call)) return errorReply(401, "Sign in first");
  if (p.size() < 4 || p.size() > 5 || (p.size() == 5 && p[4] != "file")) return errorReply(404, "Not found");
  std::string const& bucket = p[3];
  if (!knownBucket(bucket)) return errorReply(404, "No such bucket");
  auto bucketRow = [&] {
    auto st = db_.prepare("SELECT revision, created_at, created_epoch FROM buckets WHERE user_id=?1 AND name=?2");
    st.bind(1, call.userId).bind(2, bucket);
    return st;
  };

  if (p.size() == 4) {
    if (call.method != "GET") return errorReply(405, "Method not allowed");
    int64_t revision = 0;
    std::string created;
    auto b = bucketRow();
    if (b.step()) {
      revision = b.integer(0);
      created = b.text(1);
    }
    auto st = db_.prepare("SELECT path, sha256, size, updated_at FROM bucket_files WHERE user_id=?1 AND bucket=?2 ORDER BY path");
    st.bind(1, call.userId).bind(2, bucket);
    json::array files;
    while (st.step())
      files.push_back(json::object{{"path", st.text(0)}, {"sha256", st.text(1)}, {"size", st.integer(2)}, {"updatedAt", st.text(3)}});
    return jsonReply(200, json::object{{"revision", revision},
                                       {"createdAt", created},
                                       {"maxFileBytes", config_.maxFileBytes},
                                       {"files", std::move(files)}});
  }

  auto it = call.query.find("path");
  if (it == call.query.end() || !validStoragePath(it->second)) return errorReply(400, "Bad file path");
  std::string const& path = it->second;

  if (call.method == "GET") {
    auto st = db_.prepare("SELECT sha256 FROM bucket_files WHERE user_id=?1 AND bucket=?2 AND path=?3");
    st.bind(1, call.userId).bind(2, bucket).bind(3, path);
    if (!st.step()) return errorReply(404, "No such file");
    auto file = fileReply(blobPath(st.text(0)), "application/octet-stream");
    if (!file) return errorReply(500, "The stored file is missing");
    return std::move(*file);
  }

  if (call.method == "PUT") {
    std::string const& bytes = call.req.body();
    if (static_cast<int64_t>(bytes.size()) > config_.maxFileBytes || config_.maxFileBytes <= 0)
      return errorReply(413, "The file is larger than this storage takes (" + std::to_string(config_.maxFileBytes) + " bytes)");
    // Written and synced before the transaction, without holding up other requests; a refused
    // upload drops it again.
    std::string sha = storeBlob(bytes);
    struct DropUnlessKept {
      Service& service;
      std::string const& sha;
      bool kept = false;
      ~DropUnlessKept() {
        if (!kept) service.dropBlobIfUnused(sha);
      }
    } stored{*this, sha};
    std::string old;
    int64_t revision = 0;
    {
      Transaction tx(db_);
      auto prev = db_.prepare("SELECT sha256 FROM bucket_files WHERE user_id=?1 AND bucket=?2 AND path=?3");
      prev.bind(1, call.userId).bind(2, bucket).bind(3, path);
      bool exists = prev.step();
      if (exists) old = prev.text(0);
      std::string folder = firstPart(path);
      if (!exists) {
        auto count = db_.prepare("SELECT COUNT(*) FROM bucket_files WHERE user_id=?1 AND bucket=?2");
        count.bind(1, call.userId).bind(2, bucket);
        count.step();
        if (count.integer(0) >= config_.maxFilesPerBucket)
          return errorReply(422, "No room for another file: a bucket holds at most " + std::to_string(config_.maxFilesPerBucket) +
                                     " files");
      }
      if (!exists && bucket == "skins" && folder.rfind("skin-", 0) == 0 && folder != path) {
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
      int64_t t = now();
      db_.prepare("INSERT OR IGNORE INTO buckets(user_id, name) VALUES(?1, ?2)").bind(1, call.userId).bind(2, bucket).run();
      auto b = bucketRow();
      b.step();
      revision = b.integer(0) + 1;
      if (b.text(1).empty()) {
        // Stamped at the first write; a bucket made again gets a later stamp than the one it replaces.
        int64_t created = std::max(t, b.integer(2) + 1);
        db_.prepare("UPDATE buckets SET created_at=?1, created_epoch=?2 WHERE user_id=?3 AND name=?4")
            .bind(1, stamp(created))
            .bind(2, created)
            .bind(3, call.userId)
            .bind(4, bucket)
            .run();
      }
      db_.prepare("UPDATE buckets SET revision=?1 WHERE user_id=?2 AND name=?3").bind(1, revision).bind(2, call.userId).bind(3, bucket).run();
      db_.prepare(
             "INSERT INTO bucket_files(user_id, bucket, path, sha256, size, updated_at) VALUES(?1,?2,?3,?4,?5,?6) "
             "ON CONFLICT(user_id, bucket, path) DO UPDATE SET sha256=excluded.sha256, size=excluded.size, updated_at=excluded.updated_at")
          .bind(1, call.userId)
          .bind(2, bucket)
          .bind(3, path)
          .bind(4, sha)
          .bind(5, static_cast<int64_t>(bytes.size()))
          .bind(6, stamp(t))
          .run();
      tx.commit();
      stored.kept = true;
    }
    if (!old.empty() && old != sha) dropBlobIfUnused(old);
    return jsonReply(200, json::object{{"revision", revision}, {"sha256", sha}});
  }

  if (call.method == "DELETE") {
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
      auto b = bucketRow();
      b.step();
      revision = b.integer(0);
      tx.commit();
    }
    dropBlobIfUnused(old);
    return jsonReply(200, json::object{{"revision", revision}});
  }
  return errorReply(405, "Method not allowed");
}

}  // namespace service

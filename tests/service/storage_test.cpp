// Cloud storage against the running service: listings, files named by their digest, revisions,
// creation stamps, limits and the isolation of accounts.
#include "service/ServiceTestClients.h"
#include "support/service/ServiceProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "service/Crypto.h"
#include "service/Database.h"
#include "support/files/Files.h"

using testsupport::ServiceProcess;

namespace {

using servicetest::str;

int64_t num(boost::json::value const& v, char const* key) {
  return v.is_object() && v.as_object().contains(key) && v.as_object().at(key).is_int64() ? v.as_object().at(key).as_int64() : -999;
}

std::string const kBase = "/games/clovent/storage/";

}  // namespace

TEST(ServiceStorage, FilesRevisionsAndStamps) {
  ServiceProcess svc;
  auto ann = svc.createUser("ann"), bob = svc.createUser("bob");
  auto empty = svc.get(kBase + "save", ann.token).json();
  EXPECT_EQ(num(empty, "revision"), 0);
  EXPECT_EQ(str(empty, "createdAt"), "");
  EXPECT_GT(num(empty, "maxFileBytes"), 0);
  EXPECT_TRUE(empty.at("files").as_array().empty());
  // A sender tells this service, which takes a save as one whole, from one that puts each file live.
  EXPECT_EQ(empty.at("capabilities"), boost::json::array{"commit"});

  svc.control("POST", "/test/settings", R"({"clock":"2026-03-04T05:06:07Z"})");
  std::string bytes("slot\x00\xff\x80 data", 12);
  auto put = svc.put(kBase + "save/file?path=slots/slot1.sav", bytes, ann.token, "application/octet-stream");
  ASSERT_EQ(put.status, 200) << put.body;
  EXPECT_EQ(num(put.json(), "revision"), 1);
  auto list = svc.get(kBase + "save", ann.token).json();
  EXPECT_EQ(num(list, "revision"), 1);
  EXPECT_EQ(str(list, "createdAt"), "2026-03-04T05:06:07Z");
  auto const& files = list.at("files").as_array();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(str(files[0], "path"), "slots/slot1.sav");
  EXPECT_EQ(num(files[0], "size"), 12);
  EXPECT_EQ(str(files[0], "updatedAt"), "2026-03-04T05:06:07Z");
  std::string sha = str(files[0], "sha256");
  ASSERT_EQ(sha.size(), 64u);
  EXPECT_TRUE(std::filesystem::exists(svc.dataDir() + "/files/" + sha.substr(0, 2) + "/" + sha));
  auto got = svc.get(kBase + "save/file?path=slots/slot1.sav", ann.token);
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.body, bytes);

  // The same path in another account, or another bucket, is another file.
  EXPECT_EQ(svc.get(kBase + "save/file?path=slots/slot1.sav", bob.token).status, 404);
  EXPECT_TRUE(svc.get(kBase + "save", bob.token).json().at("files").as_array().empty());
  EXPECT_EQ(svc.get(kBase + "prefs/file?path=slots/slot1.sav", ann.token).status, 404);

  // Overwrite, delete, and the digest's file goes with its last use.
  EXPECT_EQ(num(svc.put(kBase + "save/file?path=slots/slot1.sav", "new", ann.token, "application/octet-stream").json(), "revision"), 2);
  EXPECT_FALSE(std::filesystem::exists(svc.dataDir() + "/files/" + sha.substr(0, 2) + "/" + sha));
  EXPECT_EQ(svc.put(kBase + "save/file?path=empty", "", ann.token, "application/octet-stream").status, 200);
  auto del = svc.del(kBase + "save/file?path=slots/slot1.sav", ann.token);
  EXPECT_EQ(del.status, 200);
  EXPECT_EQ(num(del.json(), "revision"), 4);
  EXPECT_EQ(svc.del(kBase + "save/file?path=slots/slot1.sav", ann.token).status, 404);
  EXPECT_EQ(num(svc.get(kBase + "save", ann.token).json(), "revision"), 4);

  // A reset bucket gets a new creation stamp at its next write, even within the same second.
  std::string created = str(svc.get(kBase + "save", ann.token).json(), "createdAt");
  ASSERT_EQ(svc.control("POST", "/test/buckets/reset", R"({"userId":")" + ann.id + R"(","bucket":"save"})").status, 200);
  auto reset = svc.get(kBase + "save", ann.token).json();
  EXPECT_EQ(str(reset, "createdAt"), "");
  EXPECT_TRUE(reset.at("files").as_array().empty());
  EXPECT_GT(num(reset, "revision"), 4);
  svc.put(kBase + "save/file?path=a", "x", ann.token, "application/octet-stream");
  std::string again = str(svc.get(kBase + "save", ann.token).json(), "createdAt");
  EXPECT_NE(again, created);
  EXPECT_NE(again, "");
}

TEST(ServiceStorage, LimitsAndErrors) {
  ServiceProcess::Options o;
  o.args = {"--max-file-bytes", "10", "--skin-limit", "2"};
  ServiceProcess svc(o);
  auto ann = svc.createUser("ann");
  auto put = [&](std::string const& bucket, std::string const& path, std::string const& body) {
    return svc.put(kBase + bucket + "/file?path=" + path, body, ann.token, "application/octet-stream");
  };
  EXPECT_EQ(num(svc.get(kBase + "skins", ann.token).json(), "maxFileBytes"), 10);
  EXPECT_EQ(put("save", "ten", "0123456789").status, 200);
  auto big = put("save", "eleven", "0123456789A");
  EXPECT_EQ(big.status, 413);
  EXPECT_NE(str(big.json(), "message"), "<none>");

  EXPECT_EQ(put("skins", "skin-a/skin.png", "a").status, 200);
  EXPECT_EQ(put("skins", "Skin-x/skin.png", "x").status, 200);
  EXPECT_EQ(put("skins", "skin_b/skin.png", "y").status, 200);
  EXPECT_EQ(put("skins", "skin-b/skin.png", "b").status, 200);
  EXPECT_EQ(put("skins", "skin-b/other.png", "b2").status, 200);  // an existing folder takes more
  EXPECT_EQ(put("skins", "local-only.json", "{}").status, 200);   // top-level files are no folders
  auto third = put("skins", "skin-c/skin.png", "c");
  EXPECT_EQ(put("skins", "skin-_/skin.png", "c").status, 422);  // '_' is no wildcard
  EXPECT_EQ(third.status, 422);
  EXPECT_NE(str(third.json(), "message"), "<none>");
  // A refused upload leaves no stored file behind.
  auto storedFiles = [&] {
    size_t n = 0;
    for (auto const& f : std::filesystem::recursive_directory_iterator(svc.dataDir() + "/files"))
      n += f.is_regular_file() ? 1 : 0;
    return n;
  };
  size_t before = storedFiles();
  EXPECT_EQ(put("skins", "skin-d/skin.png", "zz").status, 422);
  EXPECT_EQ(storedFiles(), before);
  EXPECT_EQ(svc.del(kBase + "skins/file?path=skin-a/skin.png", ann.token).status, 200);
  EXPECT_EQ(put("skins", "skin-c/skin.png", "c").status, 200);

  svc.control("POST", "/test/settings", R"({"maxFileBytes":0})");
  EXPECT_EQ(put("prefs", "p", "x").status, 413);
  EXPECT_EQ(num(svc.get(kBase + "prefs", ann.token).json(), "maxFileBytes"), 0);

  struct Case {
    char const* method;
    std::string path;
    bool token;
    int status;
  } cases[] = {
      {"GET", kBase + "save", false, 401},
      {"PUT", kBase + "save/file?path=a", false, 401},
      {"GET", kBase + "music", true, 404},
      {"GET", kBase + "save/other?path=a", true, 404},
      {"GET", kBase + "save/file", true, 400},
      {"GET", kBase + "save/file?path=../etc/passwd", true, 400},
      {"GET", kBase + "save/file?path=a/./b", true, 400},
      {"GET", kBase + "save/file?path=a//b", true, 400},
      {"GET", kBase + "save/file?path=/a", true, 400},
      {"GET", kBase + "save/file?path=a/b/c/d/e", true, 400},
      {"GET", kBase + "save/file?path=" + std::string(101, 'x'), true, 400},
      {"GET", kBase + "save/file?path=caf%C3%A9", true, 400},
      {"GET", kBase + "save/file?path=a/b/c/d", true, 404},
      {"GET", kBase + "save/file?path=" + std::string(100, 'x'), true, 404},
      {"POST", kBase + "save/file?path=a", true, 405},
  };
  for (auto const& c : cases) {
    std::vector<std::pair<std::string, std::string>> h;
    if (c.token) h.emplace_back("Authorization", "Bearer " + ann.token);
    auto r = svc.request(c.method, c.path, "", h);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.path << ": " << r.body;
    EXPECT_NE(str(r.json(), "message"), "<none>") << c.path;
  }
}

namespace {

// sha256 of a listed path, or "<none>".
std::string listedSha(ServiceProcess& svc, std::string const& token, std::string const& path) {
  auto list = svc.get(kBase + "save", token).json();
  for (auto const& f : list.at("files").as_array())
    if (str(f, "path") == path) return str(f, "sha256");
  return "<none>";
}

std::string commitBody(std::vector<std::pair<std::string, std::string>> const& files) {
  boost::json::array list;
  for (auto const& [path, sha] : files) list.push_back(boost::json::object{{"path", path}, {"sha256", sha}});
  return boost::json::serialize(boost::json::object{{"files", list}});
}

}  // namespace

// A save sent with an upload id stays out of sight until its commit names the complete set; a
// file's own modification time is kept and listed, and files without one list none.
TEST(ServiceStorage, StagedUploadsBecomeTheSaveOnlyWhenCommittedWhole) {
  ServiceProcess svc;
  auto ann = svc.createUser("ann");
  auto put = [&](std::string const& query, std::string const& body) {
    return svc.put(kBase + "save/file?" + query, body, ann.token, "application/octet-stream");
  };
  ASSERT_EQ(put("path=old", "from an old client").status, 200);
  ASSERT_EQ(put("path=timed&mtime=1234", "timed").status, 200);
  auto list = svc.get(kBase + "save", ann.token).json();
  auto const& files = list.at("files").as_array();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_FALSE(files[0].as_object().contains("modifiedAt"));  // "old"
  EXPECT_EQ(num(files[1], "modifiedAt"), 1234);                // "timed"
  const int64_t revision = num(list, "revision");

  // Staged: no change to the listing, the revision or a read.
  ASSERT_EQ(put("path=new&mtime=99&upload=u1", "new").status, 200);
  ASSERT_EQ(put("path=timed&mtime=100&upload=u1", "timed again").status, 200);
  EXPECT_EQ(num(svc.get(kBase + "save", ann.token).json(), "revision"), revision);
  EXPECT_EQ(listedSha(svc, ann.token, "new"), "<none>");
  EXPECT_EQ(svc.get(kBase + "save/file?path=new", ann.token).status, 404);
  EXPECT_EQ(svc.get(kBase + "save/file?path=timed", ann.token).body, "timed");

  // A commit naming a file that was neither sent nor is there changes nothing.
  auto incomplete = svc.post(kBase + "save/commit?upload=u1",
                             commitBody({{"new", std::string(64, 'a')}, {"timed", listedSha(svc, ann.token, "timed")}}),
                             ann.token);
  EXPECT_EQ(incomplete.status, 409);
  EXPECT_NE(str(incomplete.json(), "message"), "<none>");
  EXPECT_EQ(num(svc.get(kBase + "save", ann.token).json(), "revision"), revision);

  // The whole set: "old" goes, "timed" and "new" are the staged ones, with their times.
  auto staged = svc.put(kBase + "save/file?path=new&upload=u1&mtime=99", "new", ann.token, "application/octet-stream");
  std::string newSha = str(staged.json(), "sha256");
  auto again = svc.put(kBase + "save/file?path=timed&upload=u1&mtime=100", "timed again", ann.token, "application/octet-stream");
  std::string timedSha = str(again.json(), "sha256");
  auto commit = svc.post(kBase + "save/commit?upload=u1", commitBody({{"new", newSha}, {"timed", timedSha}}), ann.token);
  ASSERT_EQ(commit.status, 200) << commit.body;
  EXPECT_EQ(num(commit.json(), "revision"), revision + 1);
  list = svc.get(kBase + "save", ann.token).json();
  EXPECT_EQ(list.at("files").as_array().size(), 2u);
  EXPECT_EQ(listedSha(svc, ann.token, "old"), "<none>");
  EXPECT_EQ(svc.get(kBase + "save/file?path=timed", ann.token).body, "timed again");
  EXPECT_EQ(num(list.at("files").as_array()[1], "modifiedAt"), 100);
  // The staging area is gone with its commit: a second commit of it has nothing new to offer.
  EXPECT_EQ(svc.post(kBase + "save/commit?upload=u1", commitBody({{"x", newSha}}), ann.token).status, 409);
  // A commit made against an older listing is refused: the save changed meanwhile.
  ASSERT_EQ(put("path=late&upload=u4", "late").status, 200);
  auto stale = svc.post(kBase + "save/commit?upload=u4&revision=" + std::to_string(revision),
                        commitBody({{"late", str(put("path=late&upload=u4", "late").json(), "sha256")}}), ann.token);
  EXPECT_EQ(stale.status, 409);
  EXPECT_EQ(listedSha(svc, ann.token, "late"), "<none>");
  // A commit that lists the files as they are changes nothing, the revision included.
  auto same = svc.post(kBase + "save/commit?upload=u2", commitBody({{"new", newSha}, {"timed", timedSha}}), ann.token);
  EXPECT_EQ(num(same.json(), "revision"), revision + 1);

  struct Case {
    char const* method;
    std::string path, body;
    int status;
  } cases[] = {
      {"PUT", kBase + "levels/file?path=a&upload=u1", "x", 400},  // only the save moves whole
      {"PUT", kBase + "save/file?path=a&upload=bad/id", "x", 400},
      {"PUT", kBase + "save/file?path=a&upload=" + std::string(65, 'u'), "x", 400},
      {"PUT", kBase + "save/file?path=a&mtime=soon", "x", 400},
      {"PUT", kBase + "save/file?path=a&mtime=99999999999999999999", "x", 400},
      {"DELETE", kBase + "save/file?path=new&upload=u1", "", 400},
      {"POST", kBase + "save/commit", commitBody({}), 400},
      {"POST", kBase + "save/commit?upload=u3&revision=soon", commitBody({}), 400},
      {"POST", kBase + "save/commit?upload=u3", "{\"files\":[{\"path\":\"../x\",\"sha256\":\"a\"}]}", 400},
      {"POST", kBase + "save/commit?upload=u3", "{\"files\":{}}", 400},
      {"POST", kBase + "save/commit?upload=u3", "not json", 400},
      {"GET", kBase + "save/commit?upload=u3", "", 405},
  };
  for (auto const& c : cases)
    EXPECT_EQ(svc.request(c.method, c.path, c.body, {{"Authorization", "Bearer " + ann.token}}).status, c.status)
        << c.method << " " << c.path;
  EXPECT_EQ(list.at("files").as_array().size(), svc.get(kBase + "save", ann.token).json().at("files").as_array().size());
}

// A database made before files kept their times gets the column and keeps its files.
TEST(ServiceStorage, OlderDatabaseGainsModificationTimes) {
  testsupport::TempDir dir;
  {
    service::Database db;
    db.open(dir.path() + "/service.db");
    db.exec(
        "CREATE TABLE bucket_files(user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE, bucket TEXT NOT NULL, "
        "path TEXT NOT NULL, sha256 TEXT NOT NULL, size INTEGER NOT NULL, updated_at TEXT NOT NULL, "
        "PRIMARY KEY(user_id, bucket, path));");
  }
  ServiceProcess::Options o;
  o.dataDir = dir.path();
  ServiceProcess svc(o);
  auto ann = svc.createUser("ann");
  ASSERT_EQ(svc.put(kBase + "save/file?path=a&mtime=77", "a", ann.token, "application/octet-stream").status, 200);
  auto list = svc.get(kBase + "save", ann.token).json();
  EXPECT_EQ(num(list.at("files").as_array()[0], "modifiedAt"), 77);
  svc.stop();
  svc.start();  // and a second start finds it there
  EXPECT_EQ(svc.get(kBase + "save", ann.token).status, 200);
}

// Staged files belong to the account that sent them, a staging area left uncommitted goes a
// day later with another commit, and no file is listed as changed after it arrived.
TEST(ServiceStorage, StagingIsTheSendersAndNoTimeLiesAhead) {
  ServiceProcess svc;
  auto ann = svc.createUser("ann"), bob = svc.createUser("bob");
  const int64_t start = 1800000000;
  auto clock = [&](int64_t t) {
    ASSERT_EQ(svc.control("POST", "/test/settings", R"({"clock":)" + std::to_string(t) + "}").status, 200);
  };
  clock(start);
  auto put = [&](testsupport::TestUser const& who, std::string const& query, std::string const& body) {
    auto r = svc.put(kBase + "save/file?" + query, body, who.token, "application/octet-stream");
    EXPECT_EQ(r.status, 200) << query;
    return str(r.json(), "sha256");
  };
  auto commit = [&](testsupport::TestUser const& who, std::string const& upload,
                    std::vector<std::pair<std::string, std::string>> const& files) {
    return svc.post(kBase + "save/commit?upload=" + upload, commitBody(files), who.token).status;
  };
  auto modifiedAt = [&](std::string const& path) {
    auto const list = svc.get(kBase + "save", ann.token).json();
    for (auto const& f : list.at("files").as_array())
      if (str(f, "path") == path) return num(f, "modifiedAt");
    return int64_t{-1};
  };
  const std::string decadeAhead = std::to_string(start + 10 * 365 * 24 * 3600);
  put(ann, "path=direct&mtime=" + decadeAhead, "d");
  EXPECT_EQ(modifiedAt("direct"), start);
  put(ann, "path=past&mtime=" + std::to_string(start - 5), "p");
  EXPECT_EQ(modifiedAt("past"), start - 5);
  for (std::string const before : {"-1", "-9223372036854775808"})
    EXPECT_EQ(svc.put(kBase + "save/file?path=past&mtime=" + before, "x", ann.token, "application/octet-stream").status, 400)
        << before;
  EXPECT_EQ(modifiedAt("past"), start - 5);

  const std::string sha = put(ann, "path=LevelProgress&upload=ann1&mtime=" + decadeAhead, "ann's");
  // Another account naming ann's upload and digest commits nothing, in its bucket or in ann's.
  EXPECT_EQ(commit(bob, "ann1", {{"LevelProgress", sha}}), 409);
  EXPECT_TRUE(svc.get(kBase + "save", bob.token).json().at("files").as_array().empty());
  EXPECT_EQ(svc.get(kBase + "save/file?path=LevelProgress", bob.token).status, 404);
  // Nor is a staged file read back before its commit.
  EXPECT_EQ(svc.get(kBase + "save/file?path=LevelProgress&upload=ann1", ann.token).status, 404);
  ASSERT_EQ(commit(ann, "ann1", {{"LevelProgress", sha}}), 200);
  EXPECT_EQ(svc.get(kBase + "save/file?path=LevelProgress", ann.token).body, "ann's");
  EXPECT_EQ(modifiedAt("LevelProgress"), start);

  // A staging area nobody commits stays for a day, then goes with the next commit.
  const std::string kept = put(ann, "path=Ghost1&upload=kept", "kept"), gone = put(ann, "path=Ghost2&upload=gone", "gone");
  clock(start + 3600);
  ASSERT_EQ(commit(ann, "other", {{"LevelProgress", sha}}), 200);
  EXPECT_EQ(commit(ann, "kept", {{"LevelProgress", sha}, {"Ghost1", kept}}), 200);
  clock(start + 25 * 3600);
  ASSERT_EQ(commit(ann, "later", {{"LevelProgress", sha}, {"Ghost1", kept}}), 200);
  EXPECT_EQ(commit(ann, "gone", {{"LevelProgress", sha}, {"Ghost1", kept}, {"Ghost2", gone}}), 409);
}

// An account that opens upload after upload and commits none keeps only the few latest: their
// files, and the disk they take, stay bounded.
TEST(ServiceStorage, StagingAreasPerAccountAreBounded) {
  ServiceProcess svc;
  auto ann = svc.createUser("ann");
  const int64_t start = 1800000000;
  auto stagedSha = [&](std::string const& upload, std::string const& body) {
    auto r = svc.put(kBase + "save/file?path=LevelProgress&upload=" + upload, body, ann.token, "application/octet-stream");
    EXPECT_EQ(r.status, 200) << upload;
    return str(r.json(), "sha256");
  };
  std::vector<std::string> shas;
  for (int i = 0; i < 40; ++i) {
    ASSERT_EQ(svc.control("POST", "/test/settings", R"({"clock":)" + std::to_string(start + i) + "}").status, 200);
    shas.push_back(stagedSha("u" + std::to_string(i), "staged save " + std::to_string(i)));
  }
  size_t blobs = 0;
  for (auto const& e : std::filesystem::recursive_directory_iterator(std::filesystem::path(svc.dataDir()) / "files"))
    blobs += e.is_regular_file() ? 1 : 0;
  EXPECT_LE(blobs, 8u);
  // The latest upload is whole; the first, long overtaken, has gone.
  EXPECT_EQ(svc.post(kBase + "save/commit?upload=u0", commitBody({{"LevelProgress", shas[0]}}), ann.token).status, 409);
  auto latest = svc.post(kBase + "save/commit?upload=u39", commitBody({{"LevelProgress", shas[39]}}), ann.token);
  EXPECT_EQ(latest.status, 200) << latest.body;
  EXPECT_EQ(svc.get(kBase + "save/file?path=LevelProgress", ann.token).body, "staged save 39");
}

// A commit keeps the bucket within its number of files: the files already there and the staged
// ones together are no way past it.
TEST(ServiceStorage, ACommitHoldsNoMoreFilesThanABucketTakes) {
  ServiceProcess svc;
  auto ann = svc.createUser("ann");
  ASSERT_EQ(svc.control("POST", "/test/settings", R"({"maxFilesPerBucket":3})").status, 200);
  std::vector<std::pair<std::string, std::string>> all;
  for (std::string const query : {"path=a", "path=b", "path=c&upload=u1", "path=d&upload=u1"}) {
    auto r = svc.put(kBase + "save/file?" + query, query, ann.token, "application/octet-stream");
    ASSERT_EQ(r.status, 200) << query;
    all.emplace_back(query.substr(5, 1), str(r.json(), "sha256"));
  }
  auto over = svc.post(kBase + "save/commit?upload=u1", commitBody(all), ann.token);
  EXPECT_EQ(over.status, 422);
  EXPECT_NE(str(over.json(), "message").find("at most 3 files"), std::string::npos) << over.body;
  EXPECT_EQ(svc.get(kBase + "save", ann.token).json().at("files").as_array().size(), 2u);
  all.erase(all.begin());
  EXPECT_EQ(svc.post(kBase + "save/commit?upload=u1", commitBody(all), ann.token).status, 200);
  EXPECT_EQ(svc.get(kBase + "save", ann.token).json().at("files").as_array().size(), 3u);
}

// A file is stored only for a request that keeps it: a stranger's body (no token, a wrong one, one
// signed out a moment ago) and a refused one are never left in the files folder, whether the
// connection's own thread stores it or a worker does.
TEST(ServiceStorage, NoRefusedOrStrangersBodyIsLeftStored) {
  for (int64_t quick : {int64_t{1000000000}, int64_t{-1}}) {
    SCOPED_TRACE("quickSyncMicros " + std::to_string(quick));
    ServiceProcess::Options o;
    o.args = {"--max-file-bytes", "1000", "--max-files-per-bucket", "2"};
    ServiceProcess svc(o);
    ASSERT_EQ(
        svc.control("POST", "/test/settings", "{\"quickSyncMicros\":" + std::to_string(quick) + "}").status,
        200);
    auto ann = svc.createUser("ann"), bob = svc.createUser("bob");
    auto stored = [&] {
      std::set<std::string> out;
      for (auto const& f : std::filesystem::recursive_directory_iterator(svc.dataDir() + "/files"))
        if (f.is_regular_file()) out.insert(f.path().filename().string());
      return out;
    };
    // Both tokens are known to the service before.
    ASSERT_EQ(svc.get("/account/me", ann.token).status, 200);
    ASSERT_EQ(svc.get("/account/me", bob.token).status, 200);
    ASSERT_EQ(svc.put(kBase + "save/file?path=one", "one", ann.token, "application/octet-stream").status,
              200);
    ASSERT_EQ(svc.put(kBase + "save/file?path=two", "two", ann.token, "application/octet-stream").status,
              200);
    ASSERT_EQ(svc.post("/account/sign-out", "", bob.token).status, 200);
    auto const before = stored();
    ASSERT_EQ(before.size(), 2u);
    struct Case {
      char const* what;
      std::string token, query, body;
      int status;
    };
    std::vector<Case> const cases{
        {"no token", "", "path=a", "stranger's bytes", 401},
        {"wrong token", "not-a-token", "path=a", "guessed bytes", 401},
        {"signed out", bob.token, "path=a", "signed-out bytes", 401},
        {"too large", ann.token, "path=big", std::string(1001, 'L'), 413},
        {"bad path", ann.token, "path=../up", "bad path bytes", 400},
        {"bad mtime", ann.token, "path=t&mtime=soon", "bad mtime bytes", 400},
        {"no room", ann.token, "path=three", "third file's bytes", 422},
        {"bad upload", ann.token, "path=a&upload=bad/id", "bad upload bytes", 400},
    };
    for (auto const& c : cases) {
      auto r = svc.put(kBase + "save/file?" + c.query, c.body, c.token, "application/octet-stream");
      EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
      EXPECT_EQ(stored(), before) << c.what;
    }
    // And a file whose sync fails there is answered 500; the one answered 200 after stays.
    for (char const* fault : {R"({"fileSyncFailures":1})", R"({"folderSyncFailures":1})"}) {
      ASSERT_EQ(svc.del(kBase + "save/file?path=two", ann.token).status, 200);
      ASSERT_EQ(svc.control("POST", "/test/faults", fault).status, 200);
      auto failed = svc.put(kBase + "save/file?path=two", "two again", ann.token, "application/octet-stream");
      EXPECT_EQ(failed.status, 500) << fault << ": " << failed.body;
      EXPECT_EQ(svc.get(kBase + "save/file?path=two", ann.token).status, 404) << fault;
      auto again = svc.put(kBase + "save/file?path=two", "two again", ann.token, "application/octet-stream");
      EXPECT_EQ(again.status, 200) << fault << ": " << again.body;
      EXPECT_EQ(svc.get(kBase + "save/file?path=two", ann.token).body, "two again") << fault;
    }
    // Nor is one kept whose folder's sync failed and that no later write stores again.
    // (Its digest's folder is there already, so the file is written before the sync that fails.)
    auto const named = stored();
    std::string never = "never stored again";
    while (service::sha256Hex(never).substr(0, 2) != named.begin()->substr(0, 2)) never += "!";
    ASSERT_EQ(svc.control("POST", "/test/faults", R"({"folderSyncFailures":1})").status, 200);
    auto lost = svc.put(kBase + "save/file?path=two", never, ann.token, "application/octet-stream");
    EXPECT_EQ(lost.status, 500) << lost.body;
    EXPECT_EQ(stored(), named);
    // The same right after a start, before any write.
    EXPECT_EQ(svc.stop(), 0);
    svc.start();
    ASSERT_EQ(svc.get("/account/me", ann.token).status, 200);
    auto const atStart = stored();
    auto refused = svc.put(kBase + "save/file?path=../up", "refused at the start", ann.token,
                           "application/octet-stream");
    EXPECT_EQ(refused.status, 400) << refused.body;
    EXPECT_EQ(stored(), atStart);
    EXPECT_EQ(svc.control("POST", "/test/faults", R"({"fileSyncFailures":0,"folderSyncFailures":0})").status,
              200);
  }
}

// The generic bucket sync against the real service: two player folders ("computer A" and
// "computer B") on one account; uploads, downloads, deletions both ways, damaged downloads,
// dropped connections, the size limit, names that may not travel and a storage reset.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "online/Json.h"
#include "online/cloud/CloudSync.h"
#include "support/capture/StderrCapture.h"
#include "support/files/Files.h"
#include "support/cloudplayer/PlayerService.h"
#include "support/service/ServiceProcess.h"

namespace cloud = port::online::cloud;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

[[maybe_unused]] auto* const s_environment =
    ::testing::AddGlobalTestEnvironment(new testsupport::PlayerServiceEnvironment);

testsupport::ServiceProcess& svc() { return testsupport::playerService(); }

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

class CloudFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    static int users = 0;
    user_ = svc().createUser("files" + std::to_string(++users));
    testsupport::signInCloud(svc(), user_);
    cloud::capture();
    svc().control("DELETE", "/test/faults");
    svc().control("POST", "/test/settings", R"({"maxFileBytes":1048576,"logRequests":true})");
    svc().control("DELETE", "/test/requests");
  }
  void TearDown() override {
    svc().control("DELETE", "/test/faults");
    cloud::setPlayerDir("");
  }
  // Switches to computer A or B and syncs its levels folder.
  bool sync(const testsupport::TempDir& computer, cloud::Outcome* o) {
    cloud::setPlayerDir(computer.path());
    return cloud::syncFiles("levels", computer.path() + "/levels", cloud::keepLevel, false, o);
  }
  void fault(const std::string& method, const std::string& path, const std::string& extra) {
    const std::string body = "{\"method\":\"" + method + "\",\"path\":\"" + path + "\",\"times\":1," + extra + "}";
    ASSERT_EQ(svc().control("POST", "/test/faults", body).status, 200) << body;
  }
  std::string listing() { return svc().get("/games/clovent/storage/levels", user_.token).body; }

  testsupport::TestUser user_;
  testsupport::TempDir a_, b_;
};

constexpr const char* kFile = "/games/clovent/storage/levels/file";

TEST_F(CloudFiles, RoundTripsBetweenTwoComputers) {
  ASSERT_TRUE(writeFile(a_ / "levels/lvl1/level.json", "{\"name\":\"one\"}"));
  ASSERT_TRUE(writeFile(a_ / "levels/lvl1/map.bin", std::string("\x00\x01\x02", 3)));
  ASSERT_TRUE(writeFile(a_ / "levels/lvl1/sub/deep", "never travels"));
  ASSERT_TRUE(writeFile(a_ / "levels/loose", "not in a level folder"));
  cloud::Outcome o;
  ASSERT_TRUE(sync(a_, &o)) << o.error;
  EXPECT_EQ(o.uploaded, 2);
  EXPECT_EQ(listing().find("sub/deep"), std::string::npos);

  cloud::Outcome ob;
  ASSERT_TRUE(sync(b_, &ob)) << ob.error;
  EXPECT_EQ(ob.downloaded, 2);
  EXPECT_EQ(readFile(b_ / "levels/lvl1/map.bin"), std::string("\x00\x01\x02", 3));
  EXPECT_FALSE(exists(b_ / "levels/lvl1/sub"));

  // B deletes a file and edits the other; A gets both changes.
  ASSERT_EQ(::unlink((b_ / "levels/lvl1/map.bin").c_str()), 0);
  ASSERT_TRUE(writeFile(b_ / "levels/lvl1/level.json", "{\"name\":\"one, edited\"}"));
  ob = {};
  ASSERT_TRUE(sync(b_, &ob)) << ob.error;
  EXPECT_EQ(ob.uploaded, 1);
  EXPECT_EQ(ob.deleted, 1);
  o = {};
  ASSERT_TRUE(sync(a_, &o)) << o.error;
  EXPECT_EQ(o.downloaded, 1);
  EXPECT_EQ(o.deleted, 1);
  EXPECT_EQ(readFile(a_ / "levels/lvl1/level.json"), "{\"name\":\"one, edited\"}");
  EXPECT_FALSE(exists(a_ / "levels/lvl1/map.bin"));

  // An unchanged folder: nothing moves, the record stays.
  o = {};
  ASSERT_TRUE(sync(a_, &o)) << o.error;
  EXPECT_EQ(o.downloaded + o.uploaded + o.deleted, 0);

  // B removes the level; on A its folder goes once emptied (A's extra subfolder keeps it there).
  ASSERT_EQ(::unlink((b_ / "levels/lvl1/level.json").c_str()), 0);
  ASSERT_EQ(::rmdir((b_ / "levels/lvl1").c_str()), 0);
  ob = {};
  ASSERT_TRUE(sync(b_, &ob)) << ob.error;
  EXPECT_EQ(ob.deleted, 1);
  ASSERT_EQ(::unlink((a_ / "levels/lvl1/sub/deep").c_str()), 0);
  ASSERT_EQ(::rmdir((a_ / "levels/lvl1/sub").c_str()), 0);
  o = {};
  ASSERT_TRUE(sync(a_, &o)) << o.error;
  EXPECT_EQ(o.deleted, 1);
  EXPECT_FALSE(exists(a_ / "levels/lvl1"));
  EXPECT_TRUE(exists(a_ / "levels/loose"));
}

TEST_F(CloudFiles, DamagedDownloadStopsTheStepAndKeepsTheRecord) {
  ASSERT_TRUE(writeFile(a_ / "levels/l/a", "aaaa"));
  ASSERT_TRUE(writeFile(a_ / "levels/l/b", "bbbb"));
  cloud::Outcome o;
  ASSERT_TRUE(sync(a_, &o)) << o.error;
  const cloud::Outcome first = o;
  ASSERT_TRUE(writeFile(b_ / "cache/cloud-levels.json", "not even json"));
  // Bytes that are not the listed ones: an answer of other bytes, then a cut answer.
  for (const std::string extra : {R"("status":200,"body":"garbage")", R"("cutBody":true)"}) {
    fault("GET", kFile, extra);
    cloud::Outcome ob;
    EXPECT_FALSE(sync(b_, &ob)) << extra;
    EXPECT_NE(ob.error, "") << extra;
    EXPECT_FALSE(exists(b_ / "levels/l/a")) << extra;
    EXPECT_EQ(readFile(b_ / "cache/cloud-levels.json"), "not even json") << extra;
    if (extra.find("garbage") != std::string::npos) {
      EXPECT_EQ(ob.error, "файл l/a пришёл повреждённым");
    }
  }
  // The next sync completes.
  cloud::Outcome ob;
  ASSERT_TRUE(sync(b_, &ob)) << ob.error;
  EXPECT_EQ(ob.downloaded, 2);
  EXPECT_EQ(readFile(b_ / "levels/l/b"), "bbbb");
}

TEST_F(CloudFiles, LocalWriteFailureStopsTheStep) {
  ASSERT_TRUE(writeFile(a_ / "levels/l/a", "1"));
  cloud::Outcome o;
  ASSERT_TRUE(sync(a_, &o)) << o.error;
  // On B a file stands where the level folder should be: the download cannot be written.
  ASSERT_TRUE(writeFile(b_ / "levels/l", "in the way"));
  cloud::Outcome ob;
  EXPECT_FALSE(sync(b_, &ob));
  EXPECT_EQ(ob.error, "не записать " + b_.path() + "/levels/l/a");
  EXPECT_EQ(readFile(b_ / "levels/l"), "in the way");
  EXPECT_FALSE(exists(b_ / "cache/cloud-levels.json"));
  ASSERT_EQ(::unlink((b_ / "levels/l").c_str()), 0);
  ob = {};
  ASSERT_TRUE(sync(b_, &ob)) << ob.error;
  EXPECT_EQ(readFile(b_ / "levels/l/a"), "1");
}

TEST_F(CloudFiles, DroppedConnectionsLoseNothing) {
  ASSERT_TRUE(writeFile(a_ / "levels/l/a", "1"));
  ASSERT_TRUE(writeFile(a_ / "levels/l/b", "2"));
  fault("GET", "/games/clovent/storage/levels", R"("drop":true)");
  cloud::Outcome o;
  EXPECT_FALSE(sync(a_, &o));
  EXPECT_NE(o.error, "");
  EXPECT_FALSE(exists(a_ / "cache/cloud-levels.json"));
  fault("PUT", kFile, R"("drop":true)");
  o = {};
  EXPECT_FALSE(sync(a_, &o));
  EXPECT_FALSE(exists(a_ / "cache/cloud-levels.json"));
  // A refusal of the service: its message.
  fault("PUT", kFile, R"("status":503,"body":"{\"message\":\"busy\"}")");
  o = {};
  EXPECT_FALSE(sync(a_, &o));
  EXPECT_EQ(o.error, "busy");
  EXPECT_EQ(readFile(a_ / "levels/l/a"), "1");
  o = {};
  ASSERT_TRUE(sync(a_, &o)) << o.error;
  EXPECT_EQ(o.uploaded + o.downloaded, 2) << "every file is in the account once";
  cloud::Outcome ob;
  ASSERT_TRUE(sync(b_, &ob)) << ob.error;
  EXPECT_EQ(readFile(b_ / "levels/l/b"), "2");
  // A deletion that fails keeps the record; the next sync deletes.
  ASSERT_EQ(::unlink((b_ / "levels/l/b").c_str()), 0);
  fault("DELETE", kFile, R"("status":500)");
  ob = {};
  EXPECT_FALSE(sync(b_, &ob));
  ob = {};
  ASSERT_TRUE(sync(b_, &ob)) << ob.error;
  EXPECT_EQ(ob.deleted, 1);
  EXPECT_TRUE(exists(b_ / "levels/l/a"));
}

TEST_F(CloudFiles, SizeLimitAndRefusedNamesStayHere) {
  svc().control("POST", "/test/settings", R"({"maxFileBytes":10})");
  ASSERT_TRUE(writeFile(a_ / "levels/l/small", "0123456789"));
  ASSERT_TRUE(writeFile(a_ / "levels/l/big", "01234567890"));
  ASSERT_TRUE(writeFile(a_ / "levels/l/bad name", "x"));
  ASSERT_TRUE(writeFile(a_ / "levels/l\xc3\xa9/f", "x"));
  testsupport::StderrCapture err;
  cloud::Outcome o;
  ASSERT_TRUE(sync(a_, &o)) << o.error;
  const std::string text = err.text();
  EXPECT_NE(text.find("ostrel: облако — l/big больше 10 Б, в аккаунт не уходит\n"), std::string::npos) << text;
  EXPECT_NE(text.find("ostrel: облако — " + a_.path() + "/levels/l/bad name не в аккаунт (имя не из латиницы, цифр и ._-)\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("/levels/l\xc3\xa9/f не в аккаунт"), std::string::npos) << text;
  EXPECT_EQ(o.uploaded, 1);
  const std::string list = listing();
  EXPECT_NE(list.find("l/small"), std::string::npos);
  EXPECT_EQ(list.find("l/big"), std::string::npos);
  // Held back from the record too, so it is offered again once the limit allows.
  EXPECT_EQ(readFile(a_ / "cache/cloud-levels.json").find("l/big"), std::string::npos);
  svc().control("POST", "/test/settings", R"({"maxFileBytes":1048576})");
  o = {};
  ASSERT_TRUE(sync(a_, &o)) << o.error;
  EXPECT_EQ(o.uploaded, 1);
  EXPECT_TRUE(exists(a_ / "levels/l/bad name"));
}

// A listing that names paths this computer must never write or ask for.
TEST_F(CloudFiles, HostileListingWritesNothingAndSendsNoBadPath) {
  const std::string sha = port::online::sha256Hex("x");
  const std::string body =
      R"({"revision":3,"createdAt":"2024-01-01T00:00:00Z","maxFileBytes":100,"files":[)"
      R"({"path":"../escape/x","sha256":")" + sha + R"(","size":1,"updatedAt":"2024-01-01T00:00:00Z"},)"
      R"({"path":"l/../../x","sha256":")" + sha + R"(","size":1,"updatedAt":"2024-01-01T00:00:00Z"},)"
      R"({"path":"l/a b","sha256":")" + sha + R"(","size":1,"updatedAt":"2024-01-01T00:00:00Z"},)"
      R"({"path":"a/b/c/d/e","sha256":")" + sha + R"(","size":1,"updatedAt":"99999999999999999999999-01-01T00:00:00Z"},)"
      R"({"path":"/abs/x","sha256":")" + sha + R"(","size":1,"updatedAt":"2024-01-01T00:00:00Z"}]})";
  fault("GET", "/games/clovent/storage/levels", "\"status\":200,\"body\":" + port::online::jsonString(body));
  cloud::Outcome o;
  ASSERT_TRUE(sync(a_, &o)) << o.error;
  EXPECT_EQ(o.downloaded + o.deleted, 0);
  EXPECT_FALSE(exists(a_.path() + "/escape"));
  EXPECT_FALSE(exists(a_.path() + "/x"));
  port::online::Json log;
  ASSERT_TRUE(port::online::parseJson(svc().control("GET", "/test/requests").body, &log));
  for (const auto& r : log.items())
    EXPECT_EQ(r["path"].str().find("/file"), std::string::npos) << r["query"].str();
}

TEST_F(CloudFiles, StorageResetOnTheServiceRemovesNothingHere) {
  ASSERT_TRUE(writeFile(a_ / "levels/l/a", "1"));
  ASSERT_TRUE(writeFile(a_ / "levels/l/b", "2"));
  cloud::Outcome o;
  ASSERT_TRUE(sync(a_, &o)) << o.error;
  ASSERT_EQ(svc().control("POST", "/test/buckets/reset", "{\"userId\":\"" + user_.id + "\",\"bucket\":\"levels\"}").status,
            200);
  testsupport::StderrCapture err;
  o = {};
  ASSERT_TRUE(sync(a_, &o)) << o.error;
  EXPECT_TRUE(o.wasReset);
  EXPECT_EQ(o.uploaded, 2);
  EXPECT_EQ(o.deleted, 0);
  EXPECT_NE(err.text().find("хранилище «levels» в аккаунте сброшено (корзина создана заново, ещё пуста"), std::string::npos)
      << err.text();
  EXPECT_EQ(readFile(a_ / "levels/l/a"), "1");
  // The new record knows the bucket's new creation stamp: the next sync is quiet.
  EXPECT_EQ(readFile(a_ / "cache/cloud-levels.json").find("\"created\":\"\""), std::string::npos);
  o = {};
  ASSERT_TRUE(sync(a_, &o)) << o.error;
  EXPECT_FALSE(o.wasReset);
  EXPECT_EQ(o.uploaded + o.downloaded + o.deleted, 0);
}

TEST_F(CloudFiles, ReleasedSkinsObject) {
  bool present = false;
  int64_t revision = 0;
  std::string error;
  // Empty and absent: nothing is sent.
  ASSERT_TRUE(cloud::putReleased({}, &present, &revision, &error));
  EXPECT_EQ(revision, 0);
  std::map<std::string, int64_t> released;
  for (int i = 0; i < 63; ++i) released["skin-" + std::to_string(100 + i)] = 1000 + i;
  released["skin-099"] = 5;  // released longest ago, with skin-098: the first in name order goes
  released["skin-098"] = 5;
  ASSERT_TRUE(cloud::putReleased(released, &present, &revision, &error)) << error;
  EXPECT_TRUE(present);
  std::string body;
  ASSERT_TRUE(cloud::fetchFile("skins", "local-only.json", &body, &error)) << error;
  EXPECT_EQ(body.find("skin-098"), std::string::npos);
  EXPECT_NE(body.find("{\"skin-099\":5,\"skin-100\":1000,\"skin-101\":1001,"), std::string::npos) << body;
  EXPECT_NE(body.find(",\"skin-162\":1062}\n"), std::string::npos) << body;
  ASSERT_TRUE(cloud::putReleased({}, &present, &revision, &error)) << error;
  EXPECT_FALSE(present);
  EXPECT_FALSE(cloud::fetchFile("skins", "local-only.json", &body, &error));
  // A deletion of a file already gone: success, revision kept.
  const int64_t before = revision;
  EXPECT_TRUE(cloud::deleteFile("skins", "local-only.json", &revision, &error));
  EXPECT_EQ(revision, before);
}

}  // namespace

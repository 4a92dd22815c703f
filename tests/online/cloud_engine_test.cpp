// The cloud sync engine without the network: paths that may travel, the digest, the listing's
// times, the last-synced record and its reset rule, the three-way plan, and whole-file writes
// that survive a kill and a full disk.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "apple/files/Files.h"
#include "online/cloud/CloudSync.h"
#include "support/capture/StderrCapture.h"
#include "support/files/Files.h"
#include "support/child/Start.h"

namespace cloud = port::online::cloud;
using cloud::Entry;
using cloud::FileMap;

namespace {

std::string opensslSha(const std::string& bytes) {
  unsigned char d[32];
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), d, &n, EVP_sha256(), nullptr);
  char hex[65];
  for (int i = 0; i < 32; ++i) std::snprintf(hex + 2 * i, 3, "%02x", d[i]);
  return std::string(hex, 64);
}

std::string unhex(const std::string& h) {
  std::string out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
  return out;
}

TEST(CloudPaths, OnlyShortPlainNamesOfAtMostFourPartsTravel) {
  const struct {
    std::string path;
    bool valid;
  } cases[] = {
      {"a", true},
      {"LevelProgress", true},
      {"a/b/c/d", true},
      {"a/b/c/d/e", false},
      {"lvl-1_x.y/map.bin", true},
      {"", false},
      {"/a", false},
      {"a/", false},
      {"a//b", false},
      {".", false},
      {"..", false},
      {"a/../b", false},
      {"a/./b", false},
      {"...", true},
      {".hidden", true},
      {"with space", false},
      {"tab\tname", false},
      {"caf\xc3\xa9", false},
      {"back\\slash", false},
      {"q?x=1", false},
      {"a&b", false},
      {std::string(100, 'x'), true},
      {std::string(101, 'x'), false},
      {"a/" + std::string(101, 'x'), false},
  };
  for (const auto& c : cases) EXPECT_EQ(cloud::validPath(c.path), c.valid) << "«" << c.path << "»";
}

TEST(CloudDigest, NistVectorsAndOpenSslAgree) {
  const struct {
    std::string message, digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {unhex("d3"), "28969cdfa74a12c82f3bad960b0b000aca2ac329deea5c2328ebc6f2ba9802c1"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopq"
       "rstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) EXPECT_EQ(port::online::sha256Hex(c.message), c.digest) << c.message.size() << " bytes";
  // Every length around the block and padding boundaries.
  std::mt19937 rng(7);
  for (size_t n = 0; n < 300; ++n) {
    std::string bytes(n, '\0');
    for (char& b : bytes) b = static_cast<char>(rng());
    ASSERT_EQ(port::online::sha256Hex(bytes), opensslSha(bytes)) << n;
  }
}

TEST(CloudListing, UpdatedAtReadsSixNumbersAsUtcAndOverflowGivesZero) {
  const struct {
    const char* text;
    int64_t seconds;
  } cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"2024-02-29T12:34:56Z", 1709210096},
      {"2024-02-29T12:34:56.789Z", 1709210096},
      {"2024-02-29T12:34:56+05:00", 1709210096},
      {"2024-02-29T12:34", 0},
      {"yesterday", 0},
      {"", 0},
      {"2024/02/29T12:34:56", 0},
      {"1969-12-31T23:59:59Z", -1},
      {"2024-13-01T00:00:00Z", 1735689600},  // month 13 is January of the next year
      {"99999999999999999999-01-01T00:00:00Z", 0},
      {"9223372036854775807-01-01T00:00:00Z", 0},
      {"2024-01-01T00:00:9223372036854775807", 0},
      {"2000-01-01T00:00:-9223372036854775809", 0},
      {"2000-01-01T00:00:-9223372036854775808", 946684800 + INT64_MIN},
  };
  for (const auto& c : cases) EXPECT_EQ(cloud::parseUpdatedAt(c.text), c.seconds) << c.text;

  FileMap files;
  int64_t revision = 9, limit = 9;
  std::string created = "x";
  ASSERT_TRUE(cloud::parseListing(
      R"({"revision":4,"createdAt":"2024-01-01T00:00:00Z","maxFileBytes":0,"files":[{"path":"a","sha256":"aa","size":3,"updatedAt":"2024-02-29T12:34:56Z"},{"path":"b","sha256":"","size":0,"modifiedAt":0},{"path":"a","sha256":"bb","size":5,"updatedAt":""}]})",
      &files, &revision, &created, &limit));
  EXPECT_EQ(revision, 4);
  EXPECT_EQ(created, "2024-01-01T00:00:00Z");
  EXPECT_EQ(limit, 0);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files["a"], (Entry{"bb", 5, 0}));  // the later element wins
  EXPECT_EQ(files["b"], (Entry{"", 0, 0}));
  EXPECT_FALSE(cloud::parseListing("{\"revision\":", &files, &revision, &created, &limit));

  // The file's own modification time wins over the time it was stored; members of the wrong
  // type make the whole listing unusable, and what the caller held stays.
  ASSERT_TRUE(cloud::parseListing(
      R"({"revision":1,"maxFileBytes":10,"createdAt":"c[2J","files":[{"path":"a","sha256":"aa","size":1,"updatedAt":"2024-01-01T00:00:00Z","modifiedAt":77}]})",
      &files, &revision, &created, &limit));
  EXPECT_EQ(files.at("a").time, 77);
  EXPECT_EQ(created, "c");  // shown in the reset line: nothing in it may steer a terminal
  // A member of the wrong type comes first, and the first of a name is the one read; a member
  // the sync goes by that is missing makes the listing as unusable: without the limit every file
  // would be held back, without the list or a file's digest the account would look emptied.
  const std::string file = R"("path":"a","sha256":"aa","size":1,"modifiedAt":1)";
  const std::string top = R"("revision":1,"maxFileBytes":5,"files":[{)" + file + "}]";
  std::vector<std::string> bad{"[]", "{\"revision\":", R"({"revision":1,"files":[]})", R"({"maxFileBytes":5,"files":[]})",
                               R"({"revision":1,"maxFileBytes":5})", R"({"revision":1,"maxFileBytes":null,"files":[]})",
                               R"({"revision":1,"maxFileBytes":5,"files":[{"sha256":"aa","size":1,"modifiedAt":1}]})",
                               R"({"revision":1,"maxFileBytes":5,"files":[{"path":"a","size":1,"modifiedAt":1}]})",
                               R"({"revision":1,"maxFileBytes":5,"files":[{"path":"a","sha256":"aa","modifiedAt":1}]})",
                               R"({"revision":1,"maxFileBytes":5,"files":[{"path":"a","sha256":"aa","size":1}]})"};
  for (const char* member : {R"("revision":"1")", R"("revision":1.5)", R"("createdAt":5)", R"("maxFileBytes":"big")",
                             R"("maxFileBytes":-1)", R"("maxFileBytes":1e300)", R"("files":{})", R"("files":[5])"})
    bad.push_back(std::string("{") + member + "," + top + "}");
  for (const char* member : {R"("path":5)", R"("sha256":7)", R"("size":"3")", R"("size":-3)", R"("updatedAt":5)",
                             R"("modifiedAt":"5")"})
    bad.push_back(std::string(R"({"revision":1,"maxFileBytes":5,"files":[{)") + member + "," + file + "}]}");
  ASSERT_TRUE(cloud::parseListing("{" + top + "}", &files, &revision, &created, &limit));
  files = {{"a", {}}};
  limit = 10;
  for (const std::string& text : bad) {
    EXPECT_FALSE(cloud::parseListing(text, &files, &revision, &created, &limit)) << text;
    EXPECT_EQ(files.size(), 1u) << text;
    EXPECT_EQ(limit, 10) << text;
  }

  // Only a service that names the commit among its capabilities takes a save as one whole.
  const struct {
    const char* text;
    bool read, commits;
  } capabilities[] = {{R"()", true, false},
                      {R"(,"capabilities":["commit"])", true, true},
                      {R"(,"capabilities":[5,"later","commit"])", true, true},
                      {R"(,"capabilities":["Commit","commit\u0000"])", true, false},
                      {R"(,"capabilities":null)", true, false},
                      {R"(,"capabilities":"commit")", false, false},
                      {R"(,"capabilities":{"commit":true})", false, false}};
  for (const auto& c : capabilities) {
    bool commits = !c.commits;
    const std::string text = std::string(R"({"revision":1,"maxFileBytes":5,"files":[])") + c.text + "}";
    EXPECT_EQ(cloud::parseListing(text, &files, &revision, &created, &limit, &commits), c.read) << c.text;
    if (c.read) {
      EXPECT_EQ(commits, c.commits) << c.text;
    }
  }
}

class CloudRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    cloud::setPlayerDir(dir_.path());
    cloud::s_account = {"http://127.0.0.1:1", "tok", "Ann", false};
  }
  void TearDown() override { cloud::setPlayerDir(""); }
  testsupport::TempDir dir_;
};

TEST_F(CloudRecord, TextIsExactAndReadsBack) {
  const FileMap files{{"b/x", {std::string(64, 'b'), 2, 7}}, {"a", {std::string(64, 'a'), 10, 1700000000, 999999999}}};
  cloud::saveManifest("levels", 12, "2024-01-01T00:00:00Z", files);
  EXPECT_EQ(testsupport::readFile(dir_.path() + "/cache/cloud-levels.json"),
            "{\"v\":2,\"server\":\"http://127.0.0.1:1\",\"user\":\"Ann\",\"revision\":12,\"created\":\"2024-01-01T00:"
            "00:00Z\",\"files\":{\"a\":{\"sha\":\"" +
                std::string(64, 'a') + "\",\"size\":10,\"time\":1700000000,\"ns\":999999999},\"b/x\":{\"sha\":\"" +
                std::string(64, 'b') + "\",\"size\":2,\"time\":7}}}");
  const cloud::Manifest m = cloud::loadManifest("levels", "http://127.0.0.1:1", "Ann");
  EXPECT_TRUE(m.matches);
  EXPECT_EQ(m.version, 2);
  EXPECT_EQ(m.revision, 12);
  EXPECT_EQ(m.created, "2024-01-01T00:00:00Z");
  EXPECT_EQ(m.files, files);
}

TEST_F(CloudRecord, LoadRules) {
  const struct {
    const char* name;
    std::string text;
    bool matches;
    int version;
    int64_t revision;
    size_t files;
  } cases[] = {
      {"same", R"({"v":2,"server":"S","user":"Ann","revision":3,"files":{"a":{"sha":"x\"y"}}})", true, 2, 3, 1},
      {"user case", R"({"v":2,"server":"S","user":"ann","revision":3,"files":{"a":{}}})", false, 1, -1, 0},
      {"other server", R"({"v":2,"server":"T","user":"Ann","revision":3,"files":{"a":{}}})", false, 1, -1, 0},
      {"no v", R"({"server":"S","user":"Ann","files":{"a":{}}})", true, 1, -1, 1},
      {"files not object", R"({"server":"S","user":"Ann","files":[1]})", true, 1, -1, 0},
      {"damaged", R"({"v":2,"server":"S","user":"Ann","revision":3,"files":{"a":)", false, 1, -1, 0},
      {"array", "[1,2]", false, 1, -1, 0},
      {"empty", "", false, 1, -1, 0},
      {"binary", std::string("\x00\xff{\x01", 4), false, 1, -1, 0},
  };
  for (const auto& c : cases) {
    const cloud::Manifest m = cloud::parseManifest(c.text, "S", "Ann");
    EXPECT_EQ(m.matches, c.matches) << c.name;
    EXPECT_EQ(m.version, c.version) << c.name;
    EXPECT_EQ(m.revision, c.revision) << c.name;
    EXPECT_EQ(m.files.size(), c.files) << c.name;
  }
  EXPECT_FALSE(cloud::loadManifest("nothing", "S", "Ann").matches);
  // A digest not as this program writes it is dropped, so the file is read again and the record
  // written next is whole.
  EXPECT_EQ(cloud::parseManifest(cases[0].text, "S", "Ann").files.at("a").sha, "");
}

TEST_F(CloudRecord, VersionOneForgetsFilesTheAccountNeverGot) {
  const FileMap account{{"a", {"x", 1, 1}}};
  cloud::Manifest v1 = cloud::parseManifest(R"({"server":"S","user":"Ann","files":{"a":{},"b":{}}})", "S", "Ann");
  cloud::forgetUnsent(&v1, account);
  EXPECT_EQ(v1.files.size(), 1u);
  EXPECT_EQ(v1.files.count("a"), 1u);
  cloud::Manifest v2 = cloud::parseManifest(R"({"v":2,"server":"S","user":"Ann","files":{"a":{},"b":{}}})", "S", "Ann");
  cloud::forgetUnsent(&v2, account);
  EXPECT_EQ(v2.files.size(), 2u);
}

TEST_F(CloudRecord, StorageResetByRevisionAndByCreation) {
  const FileMap account{{"c", {"z", 1, 1}}};
  auto record = [](int64_t revision, const std::string& created) {
    cloud::Manifest m;
    m.matches = true;
    m.version = 2;
    m.revision = revision;
    m.created = created;
    m.files = {{"a", {"x", 1, 1}}, {"b", {"y", 1, 1}}, {"c", {"z", 1, 1}}};
    return m;
  };
  const struct {
    const char* name;
    int64_t revision;
    std::string created, accountCreated;
    int64_t accountRevision;
    const char* line;  // nullptr: no reset
  } cases[] = {
      {"same revision, two gone", 5, "", "", 5,
       "ostrel: облако — хранилище «save» в аккаунте сброшено (ревизия 5, в слепке 5; пропало файлов: 2): здесь "
       "ничего не удаляется, своё уходит заново\n"},
      {"lower revision", 5, "", "", 4, "(ревизия 4, в слепке 5; пропало файлов: 2)"},
      {"revision moved on", 5, "", "", 6, nullptr},
      {"unknown revision", -1, "", "", 0, nullptr},
      {"created changed", 5, "T1", "T2", 9, "(корзина создана T2, в слепке T1; пропало файлов: 2)"},
      {"created gone", 5, "T1", "", 9, "(корзина создана заново, ещё пуста, в слепке T1; пропало файлов: 2)"},
      {"same created", 5, "T1", "T1", 9, nullptr},
  };
  for (const auto& c : cases) {
    cloud::Manifest m = record(c.revision, c.created);
    cloud::Outcome o;
    testsupport::StderrCapture err;
    cloud::storageReset("save", &m, account, c.accountRevision, c.accountCreated, &o);
    const std::string text = err.text();
    if (c.line == nullptr) {
      EXPECT_EQ(text, "") << c.name;
      EXPECT_FALSE(o.wasReset) << c.name;
      EXPECT_EQ(m.files.size(), 3u) << c.name;
    } else {
      EXPECT_NE(text.find(c.line), std::string::npos) << c.name << ": " << text;
      EXPECT_TRUE(o.wasReset) << c.name;
      EXPECT_TRUE(m.files.empty()) << c.name;
      EXPECT_EQ(m.revision, c.revision) << c.name;
    }
  }
  // Nothing missing: no reset even at the same revision.
  cloud::Manifest m = record(5, "");
  cloud::Outcome o;
  cloud::storageReset("save", &m, m.files, 5, "", &o);
  EXPECT_FALSE(o.wasReset);
}

TEST_F(CloudRecord, MakeDirsAndWriteFile) {
  const std::string deep = dir_.path() + "/one/two/three";
  cloud::makeDirs(deep);
  struct stat st{};
  EXPECT_EQ(::stat(deep.c_str(), &st), 0);
  EXPECT_TRUE(cloud::writeFile(dir_.path() + "/x/y/f", "abc"));
  EXPECT_EQ(testsupport::readFile(dir_.path() + "/x/y/f"), "abc");
  EXPECT_TRUE(cloud::writeFile(dir_.path() + "/x/y/f", ""));
  std::string bytes = "unchanged";
  EXPECT_TRUE(cloud::readFile(dir_.path() + "/x/y/f", &bytes));
  EXPECT_EQ(bytes, "");
  EXPECT_FALSE(cloud::readFile(dir_.path() + "/x/none", &bytes));
  // A folder that cannot be made: a file stands where it should be; the file is untouched.
  ASSERT_TRUE(testsupport::writeFile(dir_.path() + "/blocker", "keep"));
  EXPECT_FALSE(cloud::writeFile(dir_.path() + "/blocker/f", "new"));
  EXPECT_EQ(testsupport::readFile(dir_.path() + "/blocker"), "keep");
  EXPECT_EQ(::access((dir_.path() + "/x/y/f.part").c_str(), F_OK), -1);
}

// A write that does not fit on the disk fails and keeps the old file whole (the file-size limit
// makes the disk full for the child process that writes).
TEST_F(CloudRecord, FullDiskKeepsTheOldFile) {
  const std::string target = dir_.path() + "/save";
  ASSERT_TRUE(cloud::writeFile(target, "old bytes"));
  const pid_t child = testsupport::forkChild();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::_exit(cloud::writeFile(target, std::string(100000, 'n')) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the write claimed success";
  EXPECT_EQ(testsupport::readFile(target), "old bytes");
}

// A process killed at any point of a write leaves the target holding the old or the new bytes,
// never nothing and never a mixture.
TEST_F(CloudRecord, KillDuringWriteLosesNoFile) {
  const std::string target = dir_.path() + "/LevelProgress";
  const std::string a(200000, 'a'), b(150000, 'b');
  std::mt19937 rng(43);
  for (int run = 0; run < 40; ++run) {
    ASSERT_TRUE(cloud::writeFile(target, a));
    int pipeFd[2];
    ASSERT_EQ(::pipe(pipeFd), 0);
    const pid_t child = testsupport::forkChild();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipeFd[0]);
      for (unsigned i = 0;; ++i) {
        cloud::writeFile(target, i % 2 ? a : b);
        const char c = 1;
        if (::write(pipeFd[1], &c, 1) != 1) ::_exit(0);
      }
    }
    ::close(pipeFd[1]);
    // Let it finish a random number of writes, then kill it somewhere inside the next one.
    const int writes = static_cast<int>(rng() % 4);
    for (int i = 0; i < writes; ++i) {
      char c;
      ASSERT_EQ(::read(pipeFd[0], &c, 1), 1);
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(pipeFd[0]);
    const std::string now = testsupport::readFile(target);
    ASSERT_TRUE(now == a || now == b) << "run " << run << ": " << now.size() << " bytes";
  }
}

Entry e(const std::string& sha, int64_t time = 100) { return {sha, 1, time}; }

// Every row of the decision table for a matching record, and the first-sync preference.
TEST(CloudPlan, DecisionTable) {
  enum Action { None, Download, Upload, Remove, Delete };
  const struct {
    const char* name;
    const char* here;  // digests; nullptr: absent
    const char* account;
    const char* record;
    int64_t hereTime, accountTime;
    Action action;
  } rows[] = {
      {"same on both sides", "x", "x", "o", 1, 1, None},
      {"absent on both sides", nullptr, nullptr, "o", 1, 1, None},
      {"new in the account", nullptr, "x", nullptr, 1, 1, Download},
      {"new here", "x", nullptr, nullptr, 1, 1, Upload},
      {"new on both, account later", "x", "y", nullptr, 1, 2, Download},
      {"new on both, here later", "x", "y", nullptr, 2, 1, Upload},
      {"new on both, equal times", "x", "y", nullptr, 2, 2, Upload},
      {"unchanged here, gone there", "o", nullptr, "o", 1, 1, Remove},
      {"changed here, gone there", "x", nullptr, "o", 1, 1, Upload},
      {"gone here, unchanged there", nullptr, "o", "o", 1, 1, Delete},
      {"gone here, changed there", nullptr, "y", "o", 1, 5, Download},
      {"gone here, changed there at time 0", nullptr, "y", "o", 1, 0, Delete},
      {"unchanged here, changed there", "o", "y", "o", 9, 1, Download},
      {"changed here, unchanged there", "x", "o", "o", 1, 9, Upload},
      {"changed on both, account later", "x", "y", "o", 1, 2, Download},
      {"changed on both, here later", "x", "y", "o", 2, 1, Upload},
      {"changed on both, equal times", "x", "y", "o", 2, 2, Upload},
  };
  for (const auto& r : rows) {
    FileMap local, account;
    cloud::Manifest m;
    m.matches = true;
    m.version = 2;
    if (r.here) local["p"] = e(r.here, r.hereTime);
    if (r.account) account["p"] = e(r.account, r.accountTime);
    if (r.record) m.files["p"] = e(r.record);
    for (bool first : {false, true}) {  // the preference changes nothing with a matching record
      const cloud::Plan p = cloud::plan(local, account, m, first, {});
      const Action got = p.downloads.count("p")   ? Download
                         : p.uploads.count("p")   ? Upload
                         : p.removals.count("p")  ? Remove
                         : p.deletions.count("p") ? Delete
                                                  : None;
      EXPECT_EQ(got, r.action) << r.name;
      EXPECT_LE(p.downloads.size() + p.uploads.size() + p.removals.size() + p.deletions.size(), 1u) << r.name;
    }
  }

  // No matching record: with the preference every account path comes here, local-only ones go up.
  FileMap local{{"both", e("x", 9)}, {"here", e("h")}}, account{{"both", e("y", 1)}, {"there", e("t")}};
  cloud::Manifest none;
  cloud::Plan p = cloud::plan(local, account, none, true, {});
  EXPECT_EQ(p.downloads.size(), 2u);
  EXPECT_EQ(p.downloads.count("both"), 1u);
  EXPECT_EQ(p.uploads.size(), 1u);
  EXPECT_EQ(p.uploads.count("here"), 1u);
  // Without it a first sync merges and the later time decides a clash.
  p = cloud::plan(local, account, none, false, {});
  EXPECT_EQ(p.uploads.count("both"), 1u);
  EXPECT_EQ(p.downloads.count("there"), 1u);
  EXPECT_TRUE(p.removals.empty());
  EXPECT_TRUE(p.deletions.empty());
  // Skipped folders are left alone; a top-level path has the empty first part.
  p = cloud::plan({{"s/a", e("x")}, {"top", e("x")}}, {}, none, false, {"s"});
  EXPECT_EQ(p.uploads.size(), 1u);
  EXPECT_EQ(p.uploads.count("top"), 1u);
}

TEST(CloudPlan, FoldersInBothAndErase) {
  FileMap m{{"a/x", e("1")}, {"a/y", e("2")}, {"b/z", e("3")}, {"top", e("4")}};
  EXPECT_EQ(cloud::foldersOf(m), (std::set<std::string>{"a", "b"}));
  EXPECT_EQ(cloud::inBoth(m, {{"a/x", e("1")}, {"a/y", e("9")}, {"none", e("4")}}), (FileMap{{"a/x", e("1")}}));
  cloud::eraseFolder(&m, "a");
  EXPECT_EQ(m.size(), 2u);
}

class CloudScan : public CloudRecord {};

TEST_F(CloudScan, DepthFilterNamesAndKnownDigests) {
  const std::string root = dir_.path() + "/levels";
  ASSERT_TRUE(testsupport::writeFile(root + "/top", "t"));
  ASSERT_TRUE(testsupport::writeFile(root + "/one/f", "f"));
  ASSERT_TRUE(testsupport::writeFile(root + "/one/two/deep", "d"));
  ASSERT_TRUE(testsupport::writeFile(root + "/one/bad name", "b"));
  ASSERT_TRUE(testsupport::writeFile(root + "/one/skip.part", "p"));
  testsupport::StderrCapture err;
  FileMap out;
  cloud::scan(root, "", 0, cloud::keepLevel, {}, &out);
  EXPECT_EQ(out.size(), 1u);
  ASSERT_EQ(out.count("one/f"), 1u);
  EXPECT_EQ(out["one/f"].sha, port::online::sha256Hex("f"));
  EXPECT_EQ(out["one/f"].size, 1);
  const std::string line = "ostrel: облако — " + root + "/one/bad name не в аккаунт (имя не из латиницы, цифр и ._-)\n";
  const std::string text = err.text();
  EXPECT_NE(text.find(line), std::string::npos) << text;
  EXPECT_EQ(text.find(line), text.rfind(line)) << "reported once";
  // Equal size and time to the nanosecond take the recorded digest without reading; another
  // second, another nanosecond within the same second, or a record without nanoseconds read it.
  const Entry seen = out["one/f"];
  const struct {
    int64_t time;
    int32_t nsec;
    bool reused;
  } cases[] = {{seen.time, seen.nsec, true},
               {seen.time + 1, seen.nsec, false},
               {seen.time, (seen.nsec + 1) % 1000000000, false},
               {seen.time, -1, false}};
  for (const auto& c : cases) {
    FileMap known{{"one/f", {"recorded", 1, c.time, c.nsec}}}, again;
    cloud::scan(root, "", 0, cloud::keepLevel, known, &again);
    EXPECT_EQ(again["one/f"].sha, c.reused ? "recorded" : port::online::sha256Hex("f")) << c.time << "." << c.nsec;
  }
}

// Removals take emptied folders; a file changed since the scan stands down with its folder, and
// a folder that is a link is never emptied through.
TEST_F(CloudScan, BringHereRemovesOnlyWhatTheScanSaw) {
  const std::string root = dir_.path() + "/levels";
  ASSERT_TRUE(testsupport::writeFile(root + "/a/x", "1"));
  ASSERT_TRUE(testsupport::writeFile(root + "/b/x", "1"));
  ASSERT_TRUE(testsupport::writeFile(root + "/b/y", "1"));
  ASSERT_TRUE(testsupport::writeFile(root + "/c/x", "2"));
  ASSERT_TRUE(testsupport::writeFile(dir_.path() + "/outside/x", "1"));
  ASSERT_EQ(::symlink((dir_.path() + "/outside").c_str(), (root + "/d").c_str()), 0);
  const Entry one = e(port::online::sha256Hex("1"));
  cloud::Plan p;
  p.removals = {{"a/x", one}, {"b/x", one}, {"c/x", one}, {"d/x", one}, {"gone/x", one}};
  cloud::Outcome o;
  ASSERT_TRUE(cloud::bringHere("levels", root, p.removals, p, &o)) << o.error;
  EXPECT_EQ(o.deleted, 2);
  EXPECT_EQ(o.stoodDown, 2);
  EXPECT_EQ(::access((root + "/a").c_str(), F_OK), -1);
  EXPECT_EQ(testsupport::readFile(root + "/b/y"), "1");
  EXPECT_EQ(testsupport::readFile(root + "/c/x"), "2");
  EXPECT_EQ(testsupport::readFile(dir_.path() + "/outside/x"), "1");
}

// A download's pruning removes by the scan's relative paths: a subfolder of the bucket replaced by
// a link after the scan is not gone through, and only what was there and went is counted.
TEST_F(CloudScan, PruningGoesThroughNoLinkedSubfolder) {
  const std::string root = port::files::dataDir() + "/prune-test/levels";
  const std::string outside = dir_.path() + "/outside";
  ASSERT_TRUE(testsupport::writeFile(root + "/a/x", "1"));
  ASSERT_TRUE(testsupport::writeFile(outside + "/x", "1"));
  ASSERT_EQ(::symlink(outside.c_str(), (root + "/d").c_str()), 0);
  const Entry one = e(port::online::sha256Hex("1"));
  const FileMap local{{"a/x", one}, {"d/x", one}, {"gone/x", one}};
  cloud::Outcome o;
  ASSERT_TRUE(cloud::download("levels", root, local, {}, true, &o)) << o.error;
  EXPECT_EQ(o.deleted, 1);
  EXPECT_EQ(::access((root + "/a/x").c_str(), F_OK), -1);
  EXPECT_EQ(testsupport::readFile(outside + "/x"), "1");
  std::error_code ec;
  std::filesystem::remove_all(port::files::dataDir() + "/prune-test", ec);
}

}  // namespace

namespace {

// The record of a save swap reads back exactly, inode numbers of all 64 bits included, also
// before its staging folder is made; one that names no folder of its own, or numbers that are
// not whole decimal text, names no swap.
TEST(CloudSwapRecord, ReadsBackAndRefusesWhatNamesNoSwap) {
  const cloud::SwapRecord full{"/p/Documents", "/p/Documents.incoming", "/p/Documents.previous-2", 2049,
                               18446744073709551615ull, 9007199254740993ull};
  cloud::SwapRecord back;
  ASSERT_TRUE(cloud::parseSwapRecord(cloud::swapRecordText(full), &back));
  EXPECT_EQ(back, full);
  // Named before it is made: no inodes yet.
  const cloud::SwapRecord named{"/p/Documents", "/p/Documents.incoming-3", "/p/Documents.previous", 0, 0, 0};
  ASSERT_TRUE(cloud::parseSwapRecord(cloud::swapRecordText(named), &back));
  EXPECT_EQ(back, named);
  const char* refused[] = {
      R"({"documents":"/d","staging":"/s","previous":"/p","device":1,"staged":2,"save":3})",
      R"({"documents":"/d","staging":"","previous":"/p","device":"1","staged":"2","save":"3"})",
      R"({"documents":"/d","staging":"/s","device":"1","staged":"2","save":"3"})",
      R"({"documents":"/d","staging":"/s","previous":"/p","device":"-1","staged":"2","save":"3"})",
      R"({"documents":"/d","staging":"/s","previous":"/p","device":"1","staged":"18446744073709551616","save":"3"})",
      R"({"documents":"/d","staging":"/s","previous":"/p","device":"1","staged":"2 ","save":"3"})",
      R"(["/d"])",
      "",
  };
  for (const char* text : refused) {
    cloud::SwapRecord r = full;
    EXPECT_FALSE(cloud::parseSwapRecord(text, &r)) << text;
    EXPECT_EQ(r, full) << text;
  }
}

}  // namespace

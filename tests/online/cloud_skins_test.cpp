// Skin sync: the skin folder rules, local-only marks, new skin ids and the placement view, and the
// skins bucket pass against the real service with two player folders ("computer A" and "B") on
// one account: the room for 10 skins, releases through local-only.json, name clashes, refusals.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "apple/files/Files.h"
#include "online/Json.h"
#include "online/cloud/CloudSync.h"
#include "platform/settings/Settings.h"
#include "support/capture/StderrCapture.h"
#include "support/child/RunIsolated.h"
#include "support/files/Files.h"
#include "support/cloudplayer/PlayerService.h"
#include "support/service/ServiceProcess.h"
#include "support/wait/WaitUntil.h"
#include "support/child/Start.h"

namespace cloud = port::online::cloud;
namespace settings = port::platform::settings;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

[[maybe_unused]] auto* const s_environment =
    ::testing::AddGlobalTestEnvironment(new testsupport::PlayerServiceEnvironment);

testsupport::ServiceProcess& svc() { return testsupport::playerService(); }

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

void setTime(const std::string& path, int64_t t) {
  const timespec times[2] = {{static_cast<time_t>(t), 0}, {static_cast<time_t>(t), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// A skin folder with one texture file of the given time.
void makeSkin(const testsupport::TempDir& computer, const std::string& id, const std::string& body, int64_t time) {
  const std::string file = computer / ("skins/" + id + "/skin.png");
  ASSERT_TRUE(writeFile(file, body));
  setTime(file, time);
}

bool isMarked(const testsupport::TempDir& computer, const std::string& id) {
  return exists(computer / ("skins/" + id + "/.local"));
}

class SkinSync : public ::testing::Test {
 protected:
  void SetUp() override {
    static int users = 0;
    user_ = svc().createUser("skins" + std::to_string(++users));
    testsupport::signInCloud(svc(), user_);
    settings::erase("cloud_sync");
    settings::erase("cloud_skins");
    svc().control("DELETE", "/test/faults");
    svc().control("POST", "/test/settings", R"({"maxFileBytes":1048576,"skinLimit":10,"logRequests":true})");
    {
      std::lock_guard<std::mutex> lock(cloud::s_renameMu);
      cloud::s_renames.clear();
    }
    use(a_);
  }
  void TearDown() override {
    ASSERT_TRUE(testsupport::waitUntil([] { return !cloud::busy(); }));
    svc().control("DELETE", "/test/faults");
    cloud::setPlayerDir("");
  }
  void use(const testsupport::TempDir& computer) {
    cloud::setPlayerDir(computer.path());
    cloud::capture();
  }
  bool pass(const testsupport::TempDir& computer, cloud::Outcome* o) {
    use(computer);
    *o = {};
    cloud::makeDirs(computer / "skins");
    return cloud::syncSkinFolders(computer / "skins", o);
  }
  // The account's skin folders.
  std::set<std::string> accountFolders() {
    std::set<std::string> out;
    port::online::Json j;
    EXPECT_TRUE(port::online::parseJson(svc().get("/games/clovent/storage/skins", user_.token).body, &j));
    for (const auto& f : j["files"].items()) {
      const std::string path = f["path"].str();
      if (path.find('/') != std::string::npos) out.insert(path.substr(0, path.find('/')));
    }
    return out;
  }
  std::string accountFile(const std::string& path) {
    const auto r = svc().get("/games/clovent/storage/skins/file?path=" + path, user_.token);
    return r.status == 200 ? r.body : "<" + std::to_string(r.status) + ">";
  }
  void put(const std::string& path, const std::string& body) {
    ASSERT_EQ(svc().put("/games/clovent/storage/skins/file?path=" + path, body, user_.token, "application/octet-stream")
                  .status,
              200);
  }
  void fault(const std::string& method, const std::string& path, const std::string& extra) {
    const std::string body = "{\"method\":\"" + method + "\",\"path\":\"" + path + "\",\"times\":1," + extra + "}";
    ASSERT_EQ(svc().control("POST", "/test/faults", body).status, 200) << body;
  }
  // PUT requests of the skins bucket since the log was cleared, by path.
  std::vector<std::string> skinPuts() {
    std::vector<std::string> out;
    port::online::Json j;
    EXPECT_TRUE(port::online::parseJson(svc().control("GET", "/test/requests").body, &j));
    for (const auto& r : j.items())
      if (r["method"].str() == "PUT" && r["path"].str() == "/games/clovent/storage/skins/file")
        out.push_back(r["query"].str().substr(0, r["query"].str().find('&')));  // the path; the mtime follows it
    return out;
  }

  testsupport::TestUser user_;
  testsupport::TempDir a_, b_;
};

TEST(SkinFolderRules, SkinFilesFoldersAndIds) {
  const struct {
    const char* path;
    bool skin;
  } cases[] = {
      {"skin-a/skin.png", true},      {"skin-a/model.glb", true},  {"skin-a/sub/deep.png", false},
      {"skin-a/tex.png.part", false}, {"skin-a/.local", false},    {"skin-a/.localx", true},
      {"skins-a/skin.png", false},    {"skin-a", false},           {"local-only.json", false},
      {"Skin-a/skin.png", false},     {"template/heroine.glb", false},
  };
  for (const auto& c : cases) EXPECT_EQ(cloud::keepSkin(c.path), c.skin) << c.path;
  cloud::s_hereFolders = {"skin-b"};
  EXPECT_TRUE(cloud::keepSyncedSkin("skin-a/skin.png"));
  EXPECT_FALSE(cloud::keepSyncedSkin("skin-b/skin.png"));
  cloud::s_hereFolders.clear();

  testsupport::TempDir dir;
  ASSERT_TRUE(testsupport::makeDirs(dir / "skin-one"));
  ASSERT_TRUE(testsupport::makeDirs(dir / "skins-folder"));
  ASSERT_TRUE(testsupport::makeDirs(dir / "template"));
  ASSERT_TRUE(writeFile(dir / "skin-plain-file", "not a folder"));
  std::vector<std::string> folders = cloud::skinFolders(dir.path());
  EXPECT_EQ(folders, std::vector<std::string>{"skin-one"});
  EXPECT_TRUE(cloud::skinFolders(dir / "missing").empty());

  cloud::mark(dir.path(), "skin-one", true);
  EXPECT_TRUE(cloud::marked(dir.path(), "skin-one"));
  EXPECT_EQ(readFile(dir / "skin-one/.local"),
            "Только здесь: в облако Quillmere не отправляется / Local only: not synced to the Quillmere cloud\n");
  cloud::mark(dir.path(), "skin-one", false);
  EXPECT_FALSE(cloud::marked(dir.path(), "skin-one"));
  // Only a plain name in the skins folder is ever marked.
  for (const char* bad : {"..", "skin-one/..", "../skin-one", "skin-one/../../x", "template"}) {
    cloud::mark(dir.path(), bad, true);
    EXPECT_FALSE(cloud::marked(dir.path(), bad)) << bad;
  }
  EXPECT_FALSE(exists(dir / ".local"));
  EXPECT_FALSE(exists(dir / "template/.local"));

  // Ids made within one second differ in their last three characters; none names a folder there.
  std::set<std::string> ids;
  const std::regex form("skin-[0-9]{14}-[a-z0-9]{3}");
  for (int i = 0; i < 300; ++i) {
    const std::string id = cloud::makeSkinId(dir.path(), {"skin-taken"});
    EXPECT_TRUE(std::regex_match(id, form)) << id;
    EXPECT_TRUE(ids.insert(id).second) << id;
    ASSERT_TRUE(testsupport::makeDirs(dir / id));
  }
}

TEST(SkinReleasedList, ReaderTakesSkinNamesWithIntegerTimes) {
  const struct {
    const char* text;
    std::map<std::string, int64_t> want;
  } cases[] = {
      {R"({"skin-a":1700000000,"skin-b":5})", {{"skin-a", 1700000000}, {"skin-b", 5}}},
      {"not json", {}},
      {"[1,2]", {}},
      {"", {}},
      {R"({"skin-a":1.5,"skin-b":"12","skin-c":null,"skin-d":1e300,"skin-e":-3})",
       {{"skin-a", 0}, {"skin-b", 0}, {"skin-c", 0}, {"skin-d", 0}, {"skin-e", -3}}},
      {R"({"../skin-x":1,"other":2,"skin-a b":3,"skin-caf\u00e9":4,"skin-ok":5,"..":6,"skin-/x":7})",
       {{"skin-ok", 5}, {"skin-/x", 7}}},
  };
  for (const auto& c : cases) EXPECT_EQ(cloud::parseReleased(c.text), c.want) << c.text;
}

TEST(SkinNotice, TextsInBothLanguages) {
  cloud::Outcome failed;
  failed.error = "сервер ответил 500";
  EXPECT_EQ(cloud::skinsNoticeOf(failed, false, true), "Скины не сверены с облаком: сервер ответил 500");
  EXPECT_EQ(cloud::skinsNoticeOf(failed, false, false), "Skins are not synced with the cloud: сервер ответил 500");
  EXPECT_EQ(cloud::skinsNoticeOf(cloud::Outcome(), true, false), "");
  cloud::Outcome all;
  all.wasReset = true;
  all.overLimit = 2;
  all.releasedElsewhere = 3;
  all.nameClashes = 1;
  EXPECT_EQ(cloud::skinsNoticeOf(all, true, false),
            "The skins in the cloud were gone (the account storage was reset on the server) — nothing was removed "
            "here, yours are sent again. The cloud already holds 10 skins — 2 more stay here only: Send to cloud once "
            "there is room (Remove from cloud on another one). Removed from the cloud on another computer, kept here "
            "(here only): 3. Skins here had the same names as other skins in the cloud — renamed, both are kept: 1.");
  EXPECT_EQ(cloud::skinsNoticeOf(all, true, true),
            "Скины в облаке пропали (хранилище аккаунта сброшено на сервере) — здесь ничего не удалено, свои "
            "отправлены заново. В облаке уже 10 скинов — ещё 2 оставлено только здесь: «В облако» — когда "
            "освободится место («Убрать из облака» у другого). Убраны из облака на другом компьютере, здесь остались "
            "(только здесь): 3. Здешние скины назывались так же, как другие скины в облаке, — переименованы, остались "
            "оба: 1.");
  cloud::Outcome one;
  one.nameClashes = 2;
  EXPECT_EQ(cloud::skinsNoticeOf(one, true, false),
            "Skins here had the same names as other skins in the cloud — renamed, both are kept: 2.");
}

// Twelve new skins and an empty account: ten go up by their oldest file, then the shorter name,
// then byte order; the other two stay here only.
TEST_F(SkinSync, TenSkinsGoUpOldestFirstTheRestStayHere) {
  for (int i = 0; i < 8; ++i) makeSkin(a_, "skin-old" + std::to_string(i), "old" + std::to_string(i), 1000 + i);
  // A folder whose newest file is late but whose oldest is the oldest of all goes too.
  makeSkin(a_, "skin-mixed", "late", 1900000000);
  ASSERT_TRUE(writeFile(a_ / "skins/skin-mixed/model.glb", "early"));
  setTime(a_ / "skins/skin-mixed/model.glb", 10);
  for (const char* tie : {"skin-aa", "skin-c", "skin-b"}) makeSkin(a_, tie, tie, 5000);
  ASSERT_TRUE(writeFile(a_ / "skins/template/heroine.glb", "not a skin"));
  ASSERT_TRUE(writeFile(a_ / "skins/skin-old0/sub/deep.png", "never"));
  ASSERT_TRUE(writeFile(a_ / "skins/skin-old0/half.png.part", "never"));

  cloud::Outcome o;
  testsupport::StderrCapture err;
  use(a_);
  cloud::runSkins(false);
  EXPECT_NE(err.text().find("ostrel: облако — скины: ↓0 ↑11 ×0, убрано 0, только здесь +2, переименовано 0\n"),
            std::string::npos)
      << err.text();
  std::set<std::string> want = {"skin-mixed", "skin-b"};
  for (int i = 0; i < 8; ++i) want.insert("skin-old" + std::to_string(i));
  EXPECT_EQ(accountFolders(), want);
  EXPECT_TRUE(isMarked(a_, "skin-aa"));
  EXPECT_TRUE(isMarked(a_, "skin-c"));
  EXPECT_FALSE(isMarked(a_, "skin-b"));
  EXPECT_EQ(cloud::skinsNotice(),
            "The cloud already holds 10 skins — 2 more stay here only: Send to cloud once there is room (Remove from "
            "cloud on another one).");
  EXPECT_TRUE(cloud::takeSkinsChanged());
  EXPECT_FALSE(cloud::takeSkinsChanged());
  EXPECT_EQ(accountFile("skin-old0/sub/deep.png"), "<404>");
  EXPECT_EQ(accountFile("skin-old0/half.png.part"), "<404>");
  EXPECT_EQ(accountFile("skin-old0/.local"), "<404>");
  EXPECT_EQ(cloud::skinsForCloud(), 10);

  // Nothing changed: a second pass moves nothing and keeps the marks.
  ASSERT_TRUE(pass(a_, &o)) << o.error;
  EXPECT_EQ(o.uploaded + o.downloaded + o.deleted + o.overLimit, 0);
  EXPECT_TRUE(isMarked(a_, "skin-c"));

  // No room: sending a local-only skin changes nothing.
  EXPECT_FALSE(cloud::sendSkin("skin-c", false));
  EXPECT_TRUE(isMarked(a_, "skin-c"));
  // A skin the plan deletes from the account makes room in the same pass.
  ASSERT_EQ(testsupport::runCommand(("rm -rf '" + a_.path() + "/skins/skin-old3'").c_str()), 0);
  svc().control("DELETE", "/test/requests");
  ASSERT_TRUE(cloud::sendSkin("skin-c", false));
  EXPECT_FALSE(isMarked(a_, "skin-c"));
  ASSERT_TRUE(testsupport::waitUntil([] { return !cloud::busy(); }));
  want.erase("skin-old3");
  want.insert("skin-c");
  EXPECT_EQ(accountFolders(), want);
  EXPECT_EQ(skinPuts(), std::vector<std::string>{"path=skin-c/skin.png"});
  EXPECT_EQ(cloud::skinsNotice(), "");

  // A new skin made beside ten in the cloud is placed here only.
  const std::string id = cloud::newSkinId();
  makeSkin(a_, id, "new", 2000000000);
  EXPECT_TRUE(cloud::placeNewSkin(id));
  EXPECT_TRUE(isMarked(a_, id));
  EXPECT_EQ(cloud::skinPlace(id), 1);
  // ...but not when skins do not travel, nor for a name that is not a skin folder here.
  const std::string other = cloud::newSkinId();
  makeSkin(a_, other, "other", 2000000000);
  settings::set("cloud_skins", "0");
  EXPECT_FALSE(cloud::placeNewSkin(other));
  settings::erase("cloud_skins");
  for (const char* bad : {"..", "../x", "skin-missing", "template"}) {
    EXPECT_FALSE(cloud::placeNewSkin(bad)) << bad;
    EXPECT_FALSE(cloud::sendSkin(bad, false)) << bad;
    cloud::keepSkinHere(bad, false);
  }
  EXPECT_FALSE(exists(a_ / "skins/template/.local"));
  EXPECT_FALSE(exists(a_ / ".local"));
}

// A skin taken out of the account on A: deleted in the bucket and recorded in local-only.json;
// B keeps it, marked here only; sent again from A, it leaves the list.
TEST_F(SkinSync, ReleasesTravelThroughTheReleasedList) {
  makeSkin(a_, "skin-s", "S", 1000);
  makeSkin(a_, "skin-t", "T", 1001);
  cloud::Outcome o;
  ASSERT_TRUE(pass(a_, &o)) << o.error;
  ASSERT_TRUE(pass(b_, &o)) << o.error;
  EXPECT_EQ(o.downloaded, 2);
  EXPECT_EQ(readFile(b_ / "skins/skin-s/skin.png"), "S");

  // A takes S out through the public call; the skins-only sync logs "убрано 1".
  use(a_);
  testsupport::StderrCapture err;
  const int64_t before = ::time(nullptr);
  cloud::keepSkinHere("skin-s", true);
  ASSERT_TRUE(testsupport::waitUntil([] { return !cloud::busy(); }));
  EXPECT_NE(err.text().find("ostrel: облако — скины: ↓0 ↑0 ×0, убрано 1, только здесь +0, переименовано 0\n"),
            std::string::npos)
      << err.text();
  EXPECT_TRUE(isMarked(a_, "skin-s"));
  EXPECT_EQ(readFile(a_ / "skins/skin-s/skin.png"), "S");
  EXPECT_EQ(accountFolders(), std::set<std::string>{"skin-t"});
  const auto released = cloud::parseReleased(accountFile("local-only.json"));
  ASSERT_EQ(released.size(), 1u);
  EXPECT_GE(released.at("skin-s"), before);
  EXPECT_EQ(accountFile("local-only.json"), "{\"skin-s\":" + std::to_string(released.at("skin-s")) + "}\n");
  EXPECT_EQ(cloud::skinPlace("skin-s"), 1);
  EXPECT_EQ(cloud::skinPlace("skin-t"), 4);
  // The next pass on A does not release it again.
  ASSERT_TRUE(pass(a_, &o)) << o.error;
  EXPECT_EQ(o.released, 0);

  // B: S stays on disk, marked, and the notice says so.
  ASSERT_TRUE(pass(b_, &o)) << o.error;
  EXPECT_EQ(o.releasedElsewhere, 1);
  EXPECT_EQ(o.deleted, 0);
  EXPECT_TRUE(isMarked(b_, "skin-s"));
  EXPECT_EQ(readFile(b_ / "skins/skin-s/skin.png"), "S");
  EXPECT_EQ(cloud::skinsNoticeOf(o, true, false), "Removed from the cloud on another computer, kept here (here only): 1.");
  ASSERT_TRUE(pass(b_, &o)) << o.error;
  EXPECT_EQ(o.releasedElsewhere, 0);

  // A sends it back: uploaded, and the released list (now empty) is deleted.
  use(a_);
  ASSERT_TRUE(cloud::sendSkin("skin-s", false));
  ASSERT_TRUE(testsupport::waitUntil([] { return !cloud::busy(); }));
  EXPECT_EQ(accountFolders(), (std::set<std::string>{"skin-s", "skin-t"}));
  EXPECT_EQ(accountFile("local-only.json"), "<404>");
}

TEST_F(SkinSync, ReleasedListKeepsSixtyFourNewestAndSurvivesBadContent) {
  makeSkin(a_, "skin-s", "S", 1000);
  cloud::Outcome o;
  // A released list that is not JSON counts as empty.
  put("local-only.json", "not json at all");
  ASSERT_TRUE(pass(a_, &o)) << o.error;
  EXPECT_EQ(accountFolders(), std::set<std::string>{"skin-s"});
  // Sixty-four older releases, among them bad names, which are dropped when the list is written.
  std::string text = "{\"../evil\":1,\"other\":2";
  for (int i = 0; i < 64; ++i) text += ",\"skin-r" + std::to_string(i) + "\":" + std::to_string(100 + i);
  put("local-only.json", text + "}");
  cloud::keepSkinHere("skin-s", false);
  ASSERT_TRUE(testsupport::waitUntil([] { return !cloud::busy(); }));
  const auto released = cloud::parseReleased(accountFile("local-only.json"));
  EXPECT_EQ(released.size(), 64u);
  EXPECT_EQ(released.count("skin-r0"), 0u) << "the oldest is dropped";
  EXPECT_EQ(released.count("skin-r1"), 1u);
  EXPECT_EQ(released.count("skin-s"), 1u);
  EXPECT_EQ(accountFile("local-only.json").find("evil"), std::string::npos);
}

// A folder new in the account whose name a folder here has: the same files join quietly (and
// lose a local-only mark), different ones are renamed here and the skin setting follows.
TEST_F(SkinSync, NameClashesRenameHereAndTheSkinSettingFollows) {
  makeSkin(a_, "skin-same", "same", 1000);
  makeSkin(a_, "skin-x", "A's x", 1000);
  cloud::Outcome o;
  ASSERT_TRUE(pass(a_, &o)) << o.error;
  makeSkin(b_, "skin-same", "same", 1234);
  cloud::mark(b_ / "skins", "skin-same", true);
  makeSkin(b_, "skin-x", "B's x", 1000);
  ASSERT_TRUE(writeFile(b_ / "skins/skin-x/model.glb", "B's model"));
  settings::set("skin", "skin-x");

  testsupport::StderrCapture err;
  ASSERT_TRUE(pass(b_, &o)) << o.error;
  EXPECT_EQ(o.nameClashes, 1);
  EXPECT_EQ(o.uploaded, 2);
  EXPECT_EQ(o.downloaded, 1);
  EXPECT_FALSE(isMarked(b_, "skin-same"));
  EXPECT_EQ(readFile(b_ / "skins/skin-x/skin.png"), "A's x");
  EXPECT_FALSE(exists(b_ / "skins/skin-x/model.glb"));
  std::string renamed;
  {
    std::lock_guard<std::mutex> lock(cloud::s_renameMu);
    ASSERT_EQ(cloud::s_renames.size(), 1u);
    EXPECT_EQ(cloud::s_renames[0].first, "skin-x");
    renamed = cloud::s_renames[0].second;
  }
  EXPECT_TRUE(std::regex_match(renamed, std::regex("skin-[0-9]{14}-[a-z0-9]{3}"))) << renamed;
  EXPECT_EQ(readFile(b_ / ("skins/" + renamed + "/skin.png")), "B's x");
  EXPECT_EQ(readFile(b_ / ("skins/" + renamed + "/model.glb")), "B's model");
  EXPECT_NE(err.text().find("ostrel: облако — скин skin-x переименован в " + renamed +
                            ": в аккаунте под этим именем другой\n"),
            std::string::npos)
      << err.text();
  EXPECT_EQ(accountFolders(), (std::set<std::string>{"skin-same", "skin-x", renamed}));
  EXPECT_EQ(accountFile(renamed + "/skin.png"), "B's x");
  cloud::applyPrefs();
  EXPECT_EQ(settings::get("skin", ""), renamed);
  settings::erase("skin");

  // A rename that cannot be made stops the pass with its text.
  testsupport::TempDir c;
  makeSkin(c, "skin-x", "C's x", 1000);
  // Root renames in a read-only folder all the same: the pass then runs as nobody.
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(testsupport::runCommand(("chown -R 65534:65534 '" + c.path() + "'").c_str()), 0);
  }
  ASSERT_EQ(::chmod((c / "skins").c_str(), 0555), 0);
  EXPECT_ISOLATED([&] {
    if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) _exit(3);
    cloud::Outcome failed;
    ASSERT_FALSE(pass(c, &failed));
    EXPECT_EQ(failed.error, "не переименовать " + c.path() + "/skins/skin-x");
    EXPECT_EQ(readFile(c / "skins/skin-x/skin.png"), "C's x");
  });
  ::chmod((c / "skins").c_str(), 0755);
}

// The service refuses a new folder (no room on its side): that skin stays here, none of its other
// files are tried, and the pass goes on; a refusal for a folder already in the account fails it.
TEST_F(SkinSync, RefusedSkinsStayHereAndOversizedFilesAreSkipped) {
  svc().control("POST", "/test/settings", R"({"skinLimit":1,"maxFileBytes":1000})");
  makeSkin(a_, "skin-1", "one", 1000);
  makeSkin(a_, "skin-2", "two", 1001);
  ASSERT_TRUE(writeFile(a_ / "skins/skin-2/b.png", "two b"));
  ASSERT_TRUE(writeFile(a_ / "skins/skin-1/big.glb", std::string(2000, 'x')));
  // Files that cannot be read: a pipe and a link to nothing.
  ASSERT_EQ(::mkfifo((a_ / "skins/skin-1/pipe.png").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("/nonexistent/x", (a_ / "skins/skin-1/gone.png").c_str()), 0);
  svc().control("DELETE", "/test/requests");
  testsupport::StderrCapture err;
  cloud::Outcome o;
  ASSERT_TRUE(pass(a_, &o)) << o.error;
  EXPECT_EQ(o.uploaded, 1);
  EXPECT_EQ(o.overLimit, 1);
  EXPECT_EQ(o.error, "");
  EXPECT_TRUE(isMarked(a_, "skin-2"));
  EXPECT_EQ(accountFolders(), std::set<std::string>{"skin-1"});
  EXPECT_EQ(skinPuts(), (std::vector<std::string>{"path=skin-1/skin.png", "path=skin-2/b.png"}));
  EXPECT_NE(err.text().find("ostrel: облако — skin-1/big.glb больше 1000 Б, в аккаунт не уходит\n"), std::string::npos)
      << err.text();
  EXPECT_NE(err.text().find("ostrel: облако — скин skin-2 не принят ("), std::string::npos) << err.text();
  EXPECT_NE(err.text().find("): только здесь\n"), std::string::npos) << err.text();
  EXPECT_EQ(cloud::skinPlace("skin-1"), 3) << "big.glb is not in the account";
  EXPECT_EQ(cloud::skinPlace("skin-2"), 1);

  // A refusal for a folder that already has files in the account fails the pass.
  ASSERT_TRUE(writeFile(a_ / "skins/skin-1/extra.png", "more"));
  fault("PUT", "/games/clovent/storage/skins/file", R"("status":422,"body":"{\"message\":\"no\"}")");
  ASSERT_FALSE(pass(a_, &o));
  EXPECT_FALSE(o.error.empty());
  EXPECT_FALSE(isMarked(a_, "skin-1"));
  EXPECT_EQ(cloud::skinsNoticeOf(o, false, true), "Скины не сверены с облаком: " + o.error);
}

TEST_F(SkinSync, PlacementStates) {
  makeSkin(a_, "skin-p", "p", 1000);
  ASSERT_TRUE(writeFile(a_ / "skins/skin-p/model.glb", "m"));
  setTime(a_ / "skins/skin-p/model.glb", 1000);
  makeSkin(a_, "skin-new", "n", 1000);
  EXPECT_EQ(cloud::skinPlace("skin-p"), 2);
  cloud::Outcome o;
  ASSERT_TRUE(pass(a_, &o)) << o.error;
  EXPECT_EQ(cloud::skinPlace("skin-p"), 4);
  setTime(a_ / "skins/skin-p/model.glb", 1001);
  EXPECT_EQ(cloud::skinPlace("skin-p"), 3) << "a touched file waits for the next pass";
  ASSERT_TRUE(pass(a_, &o)) << o.error;
  EXPECT_EQ(cloud::skinPlace("skin-p"), 4);
  ASSERT_TRUE(writeFile(a_ / "skins/skin-p/extra.png", "x"));
  EXPECT_EQ(cloud::skinPlace("skin-p"), 3);
  ASSERT_EQ(::unlink((a_ / "skins/skin-p/extra.png").c_str()), 0);
  ASSERT_EQ(::unlink((a_ / "skins/skin-p/model.glb").c_str()), 0);
  EXPECT_EQ(cloud::skinPlace("skin-p"), 3) << "a file of the account is missing here";
  cloud::mark(a_ / "skins", "skin-new", true);
  EXPECT_EQ(cloud::skinPlace("skin-new"), 1);
  EXPECT_EQ(cloud::skinPlace(".."), 2);
  settings::set("cloud_sync", "0");
  EXPECT_EQ(cloud::skinPlace("skin-p"), 0);
  settings::erase("cloud_sync");
  settings::set("online_token", "");
  EXPECT_EQ(cloud::skinPlace("skin-new"), 0);
}

// The skins step inside a full sync, its switch, and a skins-only request during a running sync.
TEST_F(SkinSync, FullSyncRunsTheSkinsStepAndSkinsOnlyRequestsWait) {
  makeSkin(a_, "skin-f", "f", 1000);
  settings::set("cloud_skins", "0");
  use(a_);
  cloud::syncNow(false);
  EXPECT_TRUE(accountFolders().empty());
  cloud::syncSkins(false);
  EXPECT_FALSE(cloud::busy()) << "skin sync is off";
  settings::erase("cloud_skins");
  cloud::syncNow(false);
  EXPECT_EQ(accountFolders(), std::set<std::string>{"skin-f"});
  EXPECT_NE(cloud::status().find(" Skins: from the account 0, to the account 1."), std::string::npos) << cloud::status();

  // A skins-only request while a full sync waits on its first answer runs once after it.
  makeSkin(a_, "skin-g", "g", 1001);
  fault("GET", "/games/clovent/storage/save", R"("delayMs":1500)");
  svc().control("DELETE", "/test/requests");
  testsupport::StderrCapture err;
  cloud::startSync(true, true, true);
  ASSERT_TRUE(testsupport::waitUntil([] {
    return svc().control("GET", "/test/requests").body.find("/storage/save") != std::string::npos;
  }));
  cloud::syncSkins(true);
  cloud::syncSkins(true);
  ASSERT_TRUE(testsupport::waitUntil([] { return !cloud::busy(); }));
  EXPECT_NE(cloud::status().find(" Скины: из аккаунта 0, в аккаунт 1."), std::string::npos) << cloud::status();
  EXPECT_NE(err.text().find("ostrel: облако — скины: ↓0 ↑0 ×0, убрано 0, только здесь +0, переименовано 0\n"),
            std::string::npos)
      << err.text();
  // A failed skins step is in the status and its notice.
  cloud::takeSkinsChanged();
  fault("GET", "/games/clovent/storage/skins", R"("status":500,"body":"{\"message\":\"down\"}")");
  cloud::syncNow(false);
  EXPECT_NE(cloud::status().find(" Skins are not synced with the cloud: "), std::string::npos) << cloud::status();
  EXPECT_TRUE(cloud::takeSkinsChanged());
}

// The account's skins storage reset on the server: nothing here is removed, everything goes again.
TEST_F(SkinSync, ResetStorageSendsEverythingAgain) {
  makeSkin(a_, "skin-r", "r", 1000);
  cloud::Outcome o;
  ASSERT_TRUE(pass(a_, &o)) << o.error;
  ASSERT_EQ(svc().control("POST", "/test/buckets/reset", "{\"userId\":\"" + user_.id + "\",\"bucket\":\"skins\"}").status,
            200);
  ASSERT_TRUE(pass(a_, &o)) << o.error;
  EXPECT_TRUE(o.wasReset);
  EXPECT_EQ(o.uploaded, 1);
  EXPECT_EQ(o.deleted, 0);
  EXPECT_EQ(readFile(a_ / "skins/skin-r/skin.png"), "r");
  EXPECT_EQ(cloud::skinsNoticeOf(o, true, false).rfind("The skins in the cloud were gone", 0), 0u);
}

}  // namespace

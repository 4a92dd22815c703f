// The online level client against the real service on this machine: the catalogue, downloads
// into the level folder, the known list and online states, reconciliation, ratings, reports,
// level boards, upload, take-back and unpublishing.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "online/Json.h"
#include "online/Online.h"
#include "online/levels/OnlineLevels.h"
#include "platform/levels/LevelFile.h"
#include "platform/settings/Settings.h"
#include "support/capture/StderrCapture.h"
#include "support/files/Files.h"
#include "support/service/ServiceProcess.h"
#include "support/wait/WaitUntil.h"

namespace online = port::online;
namespace lv = port::online::levels;
namespace settings = port::platform::settings;
using online::Json;
using online::NetLevel;
using testsupport::readFile;

namespace {

class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    player = std::make_unique<testsupport::TempDir>();
    ::setenv("OSTREL_DATA", player->path().c_str(), 1);
    service = std::make_unique<testsupport::ServiceProcess>();
  }
  void TearDown() override {
    service.reset();
    player.reset();
  }
  static std::unique_ptr<testsupport::TempDir> player;
  static std::unique_ptr<testsupport::ServiceProcess> service;
};
std::unique_ptr<testsupport::TempDir> Environment::player;
std::unique_ptr<testsupport::ServiceProcess> Environment::service;
[[maybe_unused]] auto* const s_environment = ::testing::AddGlobalTestEnvironment(new Environment);

testsupport::ServiceProcess& svc() { return *Environment::service; }
std::string levelsDir() { return Environment::player->path() + "/levels"; }
std::string levelPath(const std::string& id, const char* file) { return levelsDir() + "/" + id + "/" + file; }

Json parsed(const std::string& text) {
  Json j;
  EXPECT_TRUE(online::parseJson(text, &j)) << text;
  return j;
}

// The requests the service saw since the last call, oldest first.
std::vector<Json> seen() {
  Json j = parsed(svc().control("GET", "/test/requests").body);
  svc().control("DELETE", "/test/requests");
  return j.items();
}

void fault(const std::string& method, const std::string& path, int status, const std::string& body) {
  const std::string f = "{\"method\":\"" + method + "\",\"path\":" + online::jsonString(path) +
                        ",\"status\":" + std::to_string(status) + ",\"body\":" + online::jsonString(body) + "}";
  ASSERT_EQ(svc().control("POST", "/test/faults", f).status, 200);
}

// An uploaded level made directly on the service as that user; its record as the service holds it.
NetLevel publish(const testsupport::TestUser& u, const std::string& name, const std::string& map,
                 const std::string& mode = "race", const std::string& base = "city") {
  const std::string body = "{\"name\":" + online::jsonString(name) + ",\"base\":\"" + base + "\",\"mode\":\"" + mode +
                           "\",\"timeLimit\":90000,\"data\":\"" + online::base64Encode(map.data(), map.size()) + "\"}";
  auto r = svc().post("/games/clovent/levels", body, u.token);
  EXPECT_EQ(r.status, 201) << r.body;
  return online::levelOf(parsed(r.body));
}

void writeLevel(const std::string& id, const std::string& json, const std::string& map) {
  ASSERT_TRUE(testsupport::writeFile(levelPath(id, "level.json"), json));
  ASSERT_TRUE(testsupport::writeFile(levelPath(id, "level.bin"), map));
}

std::string ownLevel(const std::string& name, const std::string& mode = "race", const std::string& palette = "city") {
  return "{\"name\": " + online::jsonString(name) + ", \"palette\": \"" + palette + "\", \"origin\": \"empty\", \"mode\": \"" +
         mode + "\", \"version\": 3}";
}

std::string uploadedLevel(const std::string& name, const NetLevel& s, const std::string& authorId) {
  return "{\"name\": " + online::jsonString(name) + ", \"palette\": \"city\", \"origin\": \"uploaded\", \"mode\": \"race\", " +
         "\"server\": {\"id\": \"" + s.id + "\", \"version\": " + std::to_string(s.version) + ", \"board\": \"" + s.board +
         "\"" + (authorId.empty() ? "" : ", \"authorId\": \"" + authorId + "\"") + "}}";
}

Json info(const std::string& id) { return parsed(readFile(levelPath(id, "level.json"))); }

int count(const std::vector<Json>& log, const std::string& method) {
  int n = 0;
  for (const Json& r : log) n += r["method"].str() == method;
  return n;
}

class OnlineLevels : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::remove_all(levelsDir());
    std::filesystem::remove_all(Environment::player->path() + "/cache");
    lv::resetKnown();
    settings::set("online_server", svc().baseUrl());
    online::saveAccount("", "");
    svc().control("DELETE", "/test/faults");
    svc().control("POST", "/test/settings", R"({"logRequests":true})");
    svc().control("DELETE", "/test/requests");
  }
  void signIn(const testsupport::TestUser& u) { online::saveAccount(u.token, u.name); }
  testsupport::TestUser user(const char* prefix) { return svc().createUser(prefix + std::to_string(++s_users)); }
  static inline int s_users = 0;
};

}  // namespace

TEST(NetLevelJson, LevelOfTable) {
  struct Case {
    const char* json;
    const char* mode;
    int32_t version;
    int64_t updatedAt;
  };
  const Case cases[] = {
      {R"({"mode":"bags"})", "bags", 0, 0},
      {R"({"mode":"BAGS"})", "race", 0, 0},
      {R"({"mode":1})", "race", 0, 0},
      {R"({})", "race", 0, 0},
      {R"({"version":3.9})", "race", 3, 0},
      {R"({"version":-3.9})", "race", -3, 0},
      {R"({"version":"3"})", "race", 0, 0},
      {R"({"version":4294967297})", "race", 1, 0},
      {R"({"updatedAt":"2024-02-29T23:59:59.123Z"})", "race", 0, 1709251199},
      {R"({"updatedAt":"2024-02-29T12:00:00Z"})", "race", 0, 1709208000},
      {R"({"updatedAt":"2024-03-01"})", "race", 0, 0},
      {R"({"updatedAt":1709251199})", "race", 0, 0},
      {R"({"updatedAt":"1970-01-01T00:00:00"})", "race", 0, 0},
      {R"({"updatedAt":"1969-12-31T23:59:59"})", "race", 0, -1},
      {R"({"updatedAt":"0000-03-01T00:00:00"})", "race", 0, -62162035200},
      {R"({"updatedAt":"2024-13-40T25:61:61"})", "race", 0, 1739152921},
      {R"({"updatedAt":"99999999999-01-01T00:00:00"})", "race", 0, 0},
      {R"({"updatedAt":"2147483647-12-31T23:59:59"})", "race", 0, 67767976233532799},
  };
  for (const Case& c : cases) {
    const NetLevel l = online::levelOf(parsed(c.json));
    EXPECT_EQ(l.mode, c.mode) << c.json;
    EXPECT_EQ(l.version, c.version) << c.json;
    EXPECT_EQ(l.updatedAt, c.updatedAt) << c.json;
  }
  const NetLevel full = online::levelOf(parsed(
      R"({"id":"a1","name":7,"authorName":"A\u001b[1mnn\u202e","description":"d\u0007","rating":4.5,"ratings":2,"hidden":true,"hash":"ab","board":"b"})"));
  EXPECT_EQ(full.id, "a1");
  EXPECT_EQ(full.name, "");
  EXPECT_EQ(full.authorName, "Ann");  // only printable text in what the lists draw
  EXPECT_EQ(full.description, "d");
  EXPECT_DOUBLE_EQ(full.rating, 4.5);
  EXPECT_EQ(full.ratings, 2);
  EXPECT_TRUE(full.hidden);
  EXPECT_FALSE(online::levelOf(parsed(R"({"hidden":1})")).hidden);
}

TEST(NetLevelJson, EscapeAndTwinKey) {
  EXPECT_EQ(lv::escapeUrl("a b/ü"), "a%20b%2F%C3%BC");
  EXPECT_EQ(lv::escapeUrl("Ж&-._~"), "%D0%96%26-._~");
  EXPECT_EQ(lv::escapeUrl(""), "");
  EXPECT_EQ(lv::twinKey("  Canal Dash\t", "p", "race"), lv::twinKey("canal dash", "p", "x"));
  EXPECT_NE(lv::twinKey("Canal Dash", "p", "race"), lv::twinKey("canal dash", "p", "bags"));
  EXPECT_EQ(lv::twinKey("   ", "p", "bags"), "\np\nbags");
}

TEST(NetLevelJson, KnownFileTextAndForeignFiles) {
  lv::Known k;
  k.server = "http://s";
  k.account = "7";
  NetLevel a;
  a.id = "b2";
  a.version = 2;
  a.board = "ub2v2";
  a.hash = "ff";
  a.updatedAt = 1709251199;
  a.hidden = true;
  NetLevel b;
  b.id = "a1";
  k.levels = {{a.id, a}, {b.id, b}};
  k.missing = {"z9", "c3"};
  const std::string text = lv::knownText(k);
  EXPECT_EQ(text,
            "{\n  \"server\": \"http://s\",\n  \"account\": \"7\",\n  \"levels\": [\n"
            "    {\"id\": \"a1\", \"version\": 0, \"board\": \"\", \"authorId\": \"\", \"hash\": \"\", \"updatedAt\": 0, "
            "\"hidden\": false},\n"
            "    {\"id\": \"b2\", \"version\": 2, \"board\": \"ub2v2\", \"authorId\": \"\", \"hash\": \"ff\", "
            "\"updatedAt\": 1709251199, \"hidden\": true}\n  ],\n  \"missing\": [\"c3\", \"z9\"]\n}\n");
  lv::Known back;
  ASSERT_TRUE(lv::readKnownText(text, "http://s", &back));
  EXPECT_EQ(lv::knownText(back), text);
  for (const char* bad : {"", "[]", "{\"server\": 5}", "{\"server\": \"http://other\"}", "{\"server\": \"http://s\""}) {
    lv::Known none;
    EXPECT_FALSE(lv::readKnownText(bad, "http://s", &none)) << bad;
    EXPECT_TRUE(none.levels.empty());
  }
  lv::Known odd;
  ASSERT_TRUE(lv::readKnownText(R"({"server":"http://s","levels":{"id":"x"},"missing":[3,"q"]})", "http://s", &odd));
  EXPECT_TRUE(odd.levels.empty());
  EXPECT_EQ(odd.missing, (std::set<std::string>{"", "q"}));
}

// The online side writes level cards through the checked writer: the same bytes as its text, and
// nothing for a palette that could not name a file.
TEST(LevelCards, WritesKeepTheTextAndRefuseABadPalette) {
  std::filesystem::create_directories(levelsDir() + "/card");
  const std::string good = lv::infoJson("Roof", "Ann", "city", 2, "uploaded", "d", nullptr, "bags", 120000, "hidden");
  ASSERT_TRUE(lv::writeInfo("card", good));
  EXPECT_EQ(readFile(levelPath("card", "level.json")), good);
  for (const char* palette : {"../../etc", "a/b", "City"}) {
    SCOPED_TRACE(palette);
    EXPECT_FALSE(lv::writeInfo("card", lv::infoJson("Roof", "Ann", palette, 2, "uploaded", "d", nullptr, "race", 0, "")));
    EXPECT_EQ(readFile(levelPath("card", "level.json")), good);
  }
}

TEST_F(OnlineLevels, ListLevelsSendsItsQueryAndReadsThePage) {
  auto ann = user("list");
  const NetLevel bags = publish(ann, "a b/ü hunt", "map-1", "bags");
  publish(ann, "plain race", "map-2");
  seen();
  std::vector<NetLevel> out{NetLevel()};
  int total = -1;
  std::string error;
  ASSERT_TRUE(online::listLevels("best", "a b/ü", 0, 8, &out, &total, &error, "bags")) << error;
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].id, bags.id);
  EXPECT_EQ(out[0].mode, "bags");
  EXPECT_EQ(out[0].timeLimit, 90000);
  EXPECT_EQ(total, 1);
  ASSERT_TRUE(online::listLevels("new", "", 8, 8, &out, &total, &error));
  auto log = seen();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0]["path"].str(), "/games/clovent/levels");
  EXPECT_EQ(log[0]["query"].str(), "sort=best&offset=0&limit=8&q=a%20b%2F%C3%BC&mode=bags");
  EXPECT_EQ(log[1]["query"].str(), "sort=new&offset=8&limit=8");
  EXPECT_EQ(log[0]["headers"]["authorization"].type(), Json::Null);

  // A page without "levels" is empty; a 200 that is not JSON and an error status fail.
  fault("GET", "/games/clovent/levels", 200, R"({"total":"x"})");
  ASSERT_TRUE(online::listLevels("new", "", 0, 8, &out, &total, &error));
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(total, 0);
  out.assign(2, NetLevel());
  fault("GET", "/games/clovent/levels", 200, "not json");
  testsupport::StderrCapture err;
  EXPECT_FALSE(online::listLevels("new", "", 0, 8, &out, &total, &error));
  EXPECT_EQ(error, "сервер ответил 200");
  EXPECT_EQ(out.size(), 2u);
  EXPECT_FALSE(online::listLevels("worst", "", 0, 8, &out, &total, &error));
  EXPECT_EQ(error, "sort is best or new");
  EXPECT_NE(err.text().find("ostrel: уровни на сервере: список: sort is best or new\n"), std::string::npos);
}

TEST_F(OnlineLevels, GetLevelAndMyLevels) {
  auto ann = user("get");
  const NetLevel l = publish(ann, "Get me", "map-g");
  NetLevel out;
  bool missing = true;
  std::string error;
  ASSERT_TRUE(online::getLevel(l.id, &out, &missing, &error)) << error;
  EXPECT_FALSE(missing);
  EXPECT_EQ(out.name, "Get me");
  EXPECT_EQ(out.hash, lv::sha256Hex("map-g"));
  EXPECT_GT(out.updatedAt, 1700000000);
  EXPECT_FALSE(online::getLevel("0123456789abcdef01234567", &out, &missing, &error));
  EXPECT_TRUE(missing);
  EXPECT_EQ(error, "No such level");
  EXPECT_FALSE(online::getLevel("bad id", &out, &missing, &error));
  EXPECT_FALSE(missing);

  std::vector<NetLevel> mine;
  std::string account = "x";
  EXPECT_FALSE(online::myLevels(&mine, &account, &error));
  EXPECT_EQ(error, "Sign in first");
  EXPECT_EQ(account, "x");
  auto log = seen();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back()["headers"]["authorization"].str(), "Bearer");  // the header's trailing blank is not kept
  EXPECT_EQ(log.back()["path"].str(), "/games/clovent/levels/mine");
  signIn(ann);
  ASSERT_TRUE(online::myLevels(&mine, &account, &error)) << error;
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0].id, l.id);
  EXPECT_EQ(account, ann.id);
}

TEST_F(OnlineLevels, DownloadWritesTheLevelFolder) {
  auto ann = user("dl");
  const NetLevel race = publish(ann, "Quote \" back\\slash", "race-map");
  std::string local, error;
  ASSERT_TRUE(online::downloadLevel(race, &local, &error)) << error;
  EXPECT_EQ(local, "net-" + race.id);
  EXPECT_EQ(readFile(levelPath(local, "level.bin")), "race-map");
  EXPECT_EQ(readFile(levelPath(local, "level.json")),
            "{\n  \"name\": \"Quote \\\" back\\\\slash\",\n  \"author\": \"" + ann.name +
                "\",\n  \"palette\": \"city\",\n  \"version\": 1,\n  \"origin\": \"online\",\n"
                "  \"description\": \"\",\n  \"mode\": \"race\",\n  \"server\": {\"id\": \"" + race.id +
                "\", \"version\": 1, \"board\": \"" + race.board + "\", \"authorId\": \"" + ann.id + "\"}\n}\n");
  EXPECT_EQ(online::uploadedId(local), "");

  NetLevel bags = publish(ann, "Bags", "bags-map", "bags");
  bags.authorId.clear();
  ASSERT_TRUE(online::downloadLevel(bags, &local, &error)) << error;
  EXPECT_EQ(readFile(levelPath(local, "level.json")),
            "{\n  \"name\": \"Bags\",\n  \"author\": \"" + ann.name +
                "\",\n  \"palette\": \"city\",\n  \"version\": 1,\n  \"origin\": \"online\",\n"
                "  \"description\": \"\",\n  \"mode\": \"bags\",\n  \"timeLimit\": 90000,\n  \"server\": {\"id\": \"" +
                bags.id + "\", \"version\": 1, \"board\": \"" + bags.board + "\"}\n}\n");

  // Refused before any request: ids that cannot name a folder or a path.
  seen();
  for (const char* id : {"a/b", "", "..", "a b"}) {
    NetLevel bad = race;
    bad.id = id;
    local = "kept";
    EXPECT_FALSE(online::downloadLevel(bad, &local, &error)) << id;
    EXPECT_EQ(error, "плохой ответ сервера");
    EXPECT_EQ(local, "kept");
  }
  EXPECT_TRUE(seen().empty());

  // Not base64, a map unlike the catalogue's hash, a level the service no longer has.
  fault("GET", "/games/clovent/levels/" + race.id + "/file", 200, R"({"data":"!!!!","version":1})");
  EXPECT_FALSE(online::downloadLevel(race, &local, &error));
  EXPECT_EQ(error, "плохой ответ сервера");
  fault("GET", "/games/clovent/levels/" + race.id + "/file", 200,
        "{\"data\":\"" + online::base64Encode("other", 5) + "\"}");
  EXPECT_FALSE(online::downloadLevel(race, &local, &error));
  EXPECT_EQ(error, "карта с сервера не совпадает с каталогом");
  EXPECT_EQ(readFile(levelPath("net-" + race.id, "level.bin")), "race-map");
  NetLevel gone = race;
  gone.id = "0123456789abcdef01234567";
  EXPECT_FALSE(online::downloadLevel(gone, &local, &error));
  EXPECT_EQ(error, "No such level");
}

TEST_F(OnlineLevels, RatingsReportsAndBoards) {
  auto ann = user("rate");
  auto bob = user("rate");
  const NetLevel l = publish(ann, "Rate me", "map-r");
  seen();
  signIn(bob);
  NetLevel rated;
  std::string error;
  ASSERT_TRUE(online::rateLevel(l.id, 5, &error, &rated)) << error;
  EXPECT_EQ(rated.ratings, 1);
  EXPECT_DOUBLE_EQ(rated.rating, 5);
  EXPECT_FALSE(online::rateLevel(l.id, -1, &error));
  EXPECT_EQ(error, "stars is 1 to 5");
  ASSERT_TRUE(online::reportLevel(l.id, "Reported \"from\"\nthe game", &error)) << error;
  auto log = seen();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0]["method"].str(), "PUT");
  EXPECT_EQ(log[0]["path"].str(), "/games/clovent/levels/" + l.id + "/rating");
  EXPECT_EQ(log[0]["body"].str(), "{\"stars\":5}");
  EXPECT_EQ(log[0]["headers"]["authorization"].str(), "Bearer " + bob.token);
  EXPECT_EQ(log[1]["body"].str(), "{\"stars\":-1}");
  EXPECT_EQ(log[2]["method"].str(), "POST");
  EXPECT_EQ(log[2]["body"].str(), "{\"reason\":" + online::jsonString("Reported \"from\"\nthe game") + "}");
  // Ids that would change the path are refused before any request.
  EXPECT_FALSE(online::rateLevel("../x", 5, &error));
  EXPECT_EQ(error, "плохой номер уровня");
  EXPECT_FALSE(online::reportLevel("a/b", "r", &error));
  EXPECT_TRUE(seen().empty());

  for (auto* u : {&ann, &bob}) {
    auto r = svc().put("/games/clovent/leaderboards/" + l.board, u == &ann ? R"({"score":900})" : R"({"score":700})",
                       u->token);
    ASSERT_EQ(r.status, 200) << r.body;
  }
  std::vector<std::pair<std::string, int>> rows{{"old", 1}};
  ASSERT_TRUE(online::levelLeaderboard(l.board, 5, &rows, &error)) << error;
  EXPECT_EQ(rows, (std::vector<std::pair<std::string, int>>{{bob.name, 700}, {ann.name, 900}}));
  EXPECT_EQ(seen().back()["query"].str(), "limit=5");
  fault("GET", "/games/clovent/leaderboards/a%20b", 200, R"({"entries":[{"displayName":"x\u001b]0;t\u0007y"},{"score":12.7},3]})");
  ASSERT_TRUE(online::levelLeaderboard("a b", 1, &rows, &error));
  EXPECT_EQ(rows, (std::vector<std::pair<std::string, int>>{{"xy", 0}, {"", 12}, {"", 0}}));
  EXPECT_EQ(seen().back()["path"].str(), "/games/clovent/leaderboards/a%20b");
  fault("GET", "/games/clovent/leaderboards/b", 200, R"({})");
  ASSERT_TRUE(online::levelLeaderboard("b", 1, &rows, &error));
  EXPECT_TRUE(rows.empty());
}

TEST_F(OnlineLevels, RatingWithoutAnAnswerLeavesTheTextEmpty) {
  settings::set("online_server", "http://127.0.0.1:1");
  std::string error = "x";
  testsupport::StderrCapture err;
  EXPECT_FALSE(online::rateLevel("abc", 5, &error));
  EXPECT_EQ(error, "");
  EXPECT_NE(err.text().find("ostrel: уровни на сервере: оценка: "), std::string::npos);
  error = "x";
  EXPECT_FALSE(online::reportLevel("abc", "r", &error));
  EXPECT_EQ(error, "");
  EXPECT_FALSE(online::levelLeaderboard("b", 1, nullptr, &error));
  EXPECT_FALSE(error.empty());
}

TEST_F(OnlineLevels, OnlineStatesAndTheKnownList) {
  auto ann = user("state");
  auto bob = user("state");
  const NetLevel bobs = publish(bob, "Other", "map-o");
  signIn(ann);
  const NetLevel a = publish(ann, "Same", "map-a");
  const NetLevel b = publish(ann, "Changed", "map-b");
  writeLevel("same", uploadedLevel("Same", a, ann.id), "map-a");
  writeLevel("changed", uploadedLevel("Changed", b, ann.id), "map-b edited");
  writeLevel("other", uploadedLevel("Other", bobs, bob.id), "map-o");
  writeLevel("gone", uploadedLevel("Gone", a, ""), "map-a");
  writeLevel("fresh", ownLevel("Fresh"), "map-f");
  writeLevel("broken", "{not json", "map-a");
  // Before any reconciliation nothing is known.
  EXPECT_EQ(online::onlineState("same").code, 0);
  int changed = 0;
  std::string error;
  ASSERT_TRUE(online::syncUploaded(&changed, &error)) << error;
  EXPECT_EQ(online::onlineState("same").code, 1);
  EXPECT_EQ(online::onlineState("changed").code, 2);
  EXPECT_EQ(online::onlineState("other").code, 4);
  EXPECT_EQ(online::onlineState("fresh").code, 0);
  EXPECT_EQ(online::onlineState("broken").code, 0);
  EXPECT_EQ(online::onlineState("nothing").code, 0);

  // The online copy is later than the local map: newer.
  ::utimbuf old{1000000000, 1000000000};
  ASSERT_EQ(::utime(levelPath("changed", "level.bin").c_str(), &old), 0);
  online::OnlineState s = online::onlineState("changed");
  EXPECT_EQ(s.code, 2);
  EXPECT_TRUE(s.newer);

  // The file holds the list; a new run reads it back, one for another address is ignored.
  const std::string file = readFile(Environment::player->path() + "/cache/levels-online.json");
  EXPECT_NE(file.find("\"account\": \"" + ann.id + "\""), std::string::npos);
  lv::resetKnown();
  EXPECT_EQ(online::onlineState("same").code, 1);
  lv::resetKnown();
  settings::set("online_server", svc().baseUrl() + "/");
  EXPECT_EQ(online::onlineState("same").code, 1);
  lv::resetKnown();
  settings::set("online_server", "http://127.0.0.1:1");
  EXPECT_EQ(online::onlineState("same").code, 0);
  settings::set("online_server", svc().baseUrl());
  lv::resetKnown();
  testsupport::writeFile(Environment::player->path() + "/cache/levels-online.json", "\x01garbage");
  EXPECT_EQ(online::onlineState("same").code, 0);
  // A pipe or an endless device under its name is not waited on: nothing is known.
  const std::string knownFile = Environment::player->path() + "/cache/levels-online.json";
  for (const bool pipe : {true, false}) {
    ASSERT_EQ(::unlink(knownFile.c_str()), 0);
    ASSERT_EQ(pipe ? ::mkfifo(knownFile.c_str(), 0644) : ::symlink("/dev/zero", knownFile.c_str()), 0);
    lv::resetKnown();
    EXPECT_EQ(online::onlineState("same").code, 0) << pipe;
  }

  // Signed out, a level the service answers 404 for is gone until a signed-in pass.
  ASSERT_EQ(svc().del("/games/clovent/levels/" + a.id, ann.token).status, 200);
  online::saveAccount("", "");
  lv::resetKnown();
  ASSERT_TRUE(online::syncUploaded(&changed, &error)) << error;
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(online::onlineState("same").code, 3);
  EXPECT_EQ(online::onlineState("changed").code, 2);
  EXPECT_EQ(info("same")["origin"].str(), "uploaded");
  signIn(ann);
  ASSERT_TRUE(online::syncUploaded(&changed, &error)) << error;
  EXPECT_EQ(info("same")["origin"].str(), "empty");
  EXPECT_EQ(online::onlineState("same").code, 0);
  // Another account's level and the one without an author were left alone / resolved by lookup.
  EXPECT_EQ(info("other")["origin"].str(), "uploaded");
  EXPECT_EQ(info("gone")["origin"].str(), "empty");
}

TEST_F(OnlineLevels, ReconciliationFindsTwinsAndRepairsLinks) {
  auto ann = user("twin");
  signIn(ann);
  const NetLevel one = publish(ann, "canal dash", "map-1", "race", "p");
  const NetLevel two = publish(ann, "Canal Dash", "map-2", "race", "p");
  const NetLevel single = publish(ann, "Solo", "online-map");
  const NetLevel pair = publish(ann, "Pair", "pair-map");
  const NetLevel bagsOnly = publish(ann, "Mode", "mode-map", "bags");
  // Two local copies with the maps of the two uploads, listed in the other order.
  writeLevel("first", ownLevel("  Canal Dash\t", "race", "p"), "map-2");
  writeLevel("second", ownLevel("CANAL DASH", "race", "p"), "map-1");
  // One local level and one upload under one key, maps differing: bound as the only pair.
  writeLevel("solo", ownLevel("solo"), "local-map");
  // Two local levels for one candidate with another map: nothing is bound.
  writeLevel("pair1", ownLevel("Pair"), "x1");
  writeLevel("pair2", ownLevel("Pair"), "x2");
  // Another mode is another key.
  writeLevel("mode", ownLevel("Mode"), "mode-map");
  // An uploaded level whose map is the online one but with an older version and no author.
  NetLevel stale = publish(ann, "Stale", "stale-map");
  const NetLevel staleOnline = stale;
  stale.version = 0;
  stale.board = "old";
  writeLevel("stale", uploadedLevel("Stale", stale, ""), "stale-map");
  int changed = 0;
  std::string error;
  testsupport::StderrCapture err;
  ASSERT_TRUE(online::syncUploaded(&changed, &error)) << error;
  EXPECT_EQ(info("first")["server"]["id"].str(), two.id);
  EXPECT_EQ(info("second")["server"]["id"].str(), one.id);
  EXPECT_EQ(info("solo")["origin"].str(), "uploaded");
  EXPECT_EQ(info("solo")["server"]["id"].str(), single.id);
  EXPECT_EQ(info("solo")["version"].integer(), 3);
  EXPECT_EQ(info("pair1")["origin"].str(), "empty");
  EXPECT_EQ(info("pair2")["origin"].str(), "empty");
  EXPECT_EQ(info("mode")["origin"].str(), "empty");
  EXPECT_EQ(info("stale")["server"]["authorId"].str(), ann.id);
  EXPECT_EQ(info("stale")["server"]["version"].integer(), staleOnline.version);
  EXPECT_EQ(info("stale")["server"]["board"].str(), staleOnline.board);
  EXPECT_EQ(changed, 4);
  EXPECT_NE(err.text().find("ostrel: уровни на сервере: solo — это " + single.id + " («Solo»), выложенный раньше\n"),
            std::string::npos);
  (void)pair;
  (void)bagsOnly;

  // Same map, older version: the online version and board are taken; the board alone changes nothing.
  writeLevel("same", uploadedLevel("Canal Dash", NetLevel(two), ann.id), "map-2");
  Json j = info("same");
  NetLevel older = two;
  older.version = 0;
  older.board = "x";
  writeLevel("same", uploadedLevel("Canal Dash", older, ann.id), "map-2");
  ASSERT_TRUE(online::syncUploaded(&changed, &error));
  EXPECT_EQ(info("same")["server"]["version"].integer(), two.version);
  EXPECT_EQ(info("same")["server"]["board"].str(), two.board);
  NetLevel boardOnly = two;
  boardOnly.board = "y";
  writeLevel("same", uploadedLevel("Canal Dash", boardOnly, ann.id), "map-2");
  ASSERT_TRUE(online::syncUploaded(&changed, &error));
  EXPECT_EQ(info("same")["server"]["board"].str(), "y");

  // A refused token changes nothing.
  online::saveAccount("nonsense", "nobody");
  EXPECT_FALSE(online::syncUploaded(&changed, &error));
  EXPECT_FALSE(error.empty());
}

// The editor saves the level (a new name, mode and map) while its upload waits for the
// catalogue's answer: the upload writes back only its server fields, over the card as saved.
TEST_F(OnlineLevels, EditorSaveDuringSlowUploadKeepsItsCard) {
  auto ann = user("race");
  signIn(ann);
  writeLevel("mine", ownLevel("Old name", "bags"), "map-1");
  ASSERT_EQ(svc()
                .control("POST", "/test/faults",
                         R"({"method":"POST","path":"/games/clovent/levels","delayMs":3000})")
                .status,
            200);
  std::string error;
  bool uploaded = false;
  std::thread upload([&] { uploaded = online::uploadLevel("mine", &error); });
  // The catalogue has the map: the upload now waits for its answer. The log is only read here: a
  // read that also cleared it could drop the POST that came between the two.
  EXPECT_TRUE(testsupport::waitUntil(
      [] { return count(parsed(svc().control("GET", "/test/requests").body).items(), "POST") > 0; }));
  port::platform::LevelInfo saved;
  saved.name = "New name";
  saved.hasName = true;
  saved.palette = "city";
  saved.version = 3;
  saved.origin = "empty";
  saved.description = "edited meanwhile";
  saved.bags = false;
  ASSERT_TRUE(port::platform::writeLevelFiles("mine", "map-2", saved));
  upload.join();
  ASSERT_TRUE(uploaded) << error;
  const Json j = info("mine");
  EXPECT_EQ(j["name"].str(), "New name");
  EXPECT_EQ(j["description"].str(), "edited meanwhile");
  EXPECT_EQ(j["mode"].str(), "race");
  EXPECT_EQ(j["origin"].str(), "uploaded");
  EXPECT_FALSE(j["server"]["id"].str().empty());
  EXPECT_EQ(j["author"].str(), ann.name);
  EXPECT_EQ(readFile(levelPath("mine", "level.bin")), "map-2");
  // What was sent is older than the map now: the level shows as changed since.
  EXPECT_EQ(online::onlineState("mine").code, 2);
}

TEST_F(OnlineLevels, UploadNewEditAndNewVersion) {
  auto ann = user("up");
  writeLevel("mine", R"({"name": "Hunt", "palette": "city", "origin": "empty", "mode": "bags", "supports": "visible"})",
             "map-1");
  std::string error;
  EXPECT_TRUE(online::uploadable("mine"));
  EXPECT_FALSE(online::uploadLevel("mine", &error));
  EXPECT_EQ(error, "нужен вход в Quillmere");
  EXPECT_TRUE(seen().empty());
  signIn(ann);
  ASSERT_TRUE(online::uploadLevel("mine", &error)) << error;
  auto log = seen();
  ASSERT_EQ(count(log, "POST"), 1);
  const Json& post = log.back();
  EXPECT_EQ(post["body"].str(), "{\"name\":\"Hunt\",\"description\":\"\",\"base\":\"city\",\"mode\":\"bags\","
                                "\"timeLimit\":180000,\"data\":\"" + online::base64Encode("map-1", 5) + "\"}");
  Json j = info("mine");
  EXPECT_EQ(j["origin"].str(), "uploaded");
  // The card keeps its own limit (none given reads as 180000), as sent.
  EXPECT_EQ(j["timeLimit"].integer(-1), 180000);
  EXPECT_EQ(j["supports"].str(), "visible");
  EXPECT_EQ(j["author"].str(), ann.name);
  const std::string id = j["server"]["id"].str();
  EXPECT_EQ(online::uploadedId("mine"), id);
  EXPECT_EQ(online::onlineState("mine").code, 1);
  EXPECT_TRUE(online::uploadable("mine"));

  ASSERT_TRUE(testsupport::writeFile(levelPath("mine", "level.bin"), "map-1 edited"));
  EXPECT_EQ(online::onlineState("mine").code, 2);
  ASSERT_TRUE(online::uploadLevel("mine", &error)) << error;
  log = seen();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["method"].str(), "PUT");
  EXPECT_EQ(log[0]["path"].str(), "/games/clovent/levels/" + id);
  EXPECT_EQ(online::onlineState("mine").code, 1);
  EXPECT_EQ(info("mine")["server"]["version"].integer(), 2);

  // An answer without a hash: the remembered level carries the uploaded map's digest.
  ASSERT_TRUE(testsupport::writeFile(levelPath("mine", "level.bin"), "map-3"));
  fault("PUT", "/games/clovent/levels/" + id, 200,
        "{\"id\":\"" + id + "\",\"version\":3,\"board\":\"b\",\"authorId\":\"" + ann.id + "\"}");
  ASSERT_TRUE(online::uploadLevel("mine", &error)) << error;
  EXPECT_EQ(online::onlineState("mine").code, 1);

  // Downloaded levels and unreadable ones are refused.
  auto bob = user("up");
  const NetLevel theirs = publish(bob, "Theirs", "t");
  std::string local;
  ASSERT_TRUE(online::downloadLevel(theirs, &local, &error));
  EXPECT_FALSE(online::uploadable(local));
  EXPECT_FALSE(online::uploadLevel(local, &error));
  EXPECT_EQ(error, "выкладывать можно только уровни, собранные с нуля");
  writeLevel("nomap", ownLevel("No map"), "");
  std::filesystem::remove(levelPath("nomap", "level.bin"));
  EXPECT_FALSE(online::uploadLevel("nomap", &error));
  EXPECT_EQ(error, "nomap: level.bin — нет такого файла");
  writeLevel("array", "[1]", "m");
  EXPECT_FALSE(online::uploadable("array"));
  EXPECT_FALSE(online::uploadLevel("array", &error));
  EXPECT_EQ(error, "array: level.json — не объект JSON");
}

TEST_F(OnlineLevels, UploadOfATwinSendsNothingOrANewVersion) {
  auto ann = user("short");
  signIn(ann);
  const NetLevel online = publish(ann, "Twin", "twin-map");
  writeLevel("copy", ownLevel("twin"), "twin-map");
  seen();
  std::string error;
  ASSERT_TRUE(online::uploadLevel("copy", &error)) << error;
  auto log = seen();
  EXPECT_EQ(count(log, "POST"), 0);
  EXPECT_EQ(count(log, "PUT"), 0);
  EXPECT_EQ(info("copy")["server"]["id"].str(), online.id);

  const NetLevel other = publish(ann, "Other", "other-map");
  writeLevel("edited", ownLevel("Other"), "edited-map");
  seen();
  ASSERT_TRUE(online::uploadLevel("edited", &error)) << error;
  log = seen();
  EXPECT_EQ(count(log, "POST"), 0);
  ASSERT_EQ(count(log, "PUT"), 1);
  EXPECT_EQ(log.back()["path"].str(), "/games/clovent/levels/" + other.id);
  EXPECT_EQ(online::onlineState("edited").code, 1);
}

TEST_F(OnlineLevels, TakeBackDeleteAndOwnership) {
  auto ann = user("take");
  auto bob = user("take");
  signIn(ann);
  writeLevel("mine", R"({"name": "Take", "palette": "city", "origin": "empty", "version": 4, "supports": "hidden"})",
             "first");
  std::string error;
  ASSERT_TRUE(online::uploadLevel("mine", &error)) << error;
  const std::string id = online::uploadedId("mine");
  ASSERT_TRUE(testsupport::writeFile(levelPath("mine", "level.bin"), "local edit"));
  EXPECT_EQ(online::onlineState("mine").code, 2);
  ASSERT_TRUE(online::takeLevel("mine", &error)) << error;
  EXPECT_EQ(readFile(levelPath("mine", "level.bin")), "first");
  EXPECT_EQ(online::onlineState("mine").code, 1);
  Json j = info("mine");
  EXPECT_EQ(j["version"].integer(), 4);
  EXPECT_EQ(j["supports"].str(), "hidden");
  EXPECT_EQ(j["origin"].str(), "uploaded");
  writeLevel("fresh", ownLevel("Fresh"), "f");
  EXPECT_FALSE(online::takeLevel("fresh", &error));
  EXPECT_EQ(error, "уровень не выложен");
  EXPECT_FALSE(online::takeLevel("absent", &error));
  EXPECT_EQ(error, "нет файлов уровня");

  // A second local copy of the same upload; bob may not unpublish it.
  ASSERT_TRUE(testsupport::writeFile(levelPath("copy", "level.json"), readFile(levelPath("mine", "level.json"))));
  ASSERT_TRUE(testsupport::writeFile(levelPath("copy", "level.bin"), "first"));
  signIn(bob);
  EXPECT_FALSE(online::deleteLevel(id, &error));
  EXPECT_EQ(error, "This level belongs to another player");
  EXPECT_EQ(info("mine")["origin"].str(), "uploaded");
  EXPECT_FALSE(online::deleteLevel("../levels", &error));
  EXPECT_EQ(error, "плохой номер уровня");
  online::saveAccount("", "");
  EXPECT_FALSE(online::deleteLevel(id, &error));
  EXPECT_EQ(error, "нужен вход в Quillmere");
  signIn(ann);
  ASSERT_TRUE(online::deleteLevel(id, &error)) << error;
  for (const char* local : {"mine", "copy"}) {
    Json k = info(local);
    EXPECT_EQ(k["origin"].str(), "empty") << local;
    EXPECT_EQ(k["server"].type(), Json::Null) << local;
    EXPECT_EQ(k["name"].str(), "Take");
  }
  EXPECT_EQ(online::onlineState("mine").code, 0);
  // Already gone: a 404 is success.
  ASSERT_TRUE(online::deleteLevel(id, &error)) << error;
  // Take-back of a level deleted online fails with the catalogue's text and writes nothing.
  writeLevel("stale", uploadedLevel("Stale", [&] {
               NetLevel l;
               l.id = id;
               return l;
             }(), ann.id),
             "kept");
  EXPECT_FALSE(online::takeLevel("stale", &error));
  EXPECT_EQ(error, "No such level");
  EXPECT_EQ(readFile(levelPath("stale", "level.bin")), "kept");
}

// Player levels against the running service: uploads and versions with their boards, the
// catalogue's pages, search and downloads, ownership, ratings, reports and the operator's un-hide.
#include "service/ServiceTestClients.h"
#include "support/service/ServiceProcess.h"
#include "support/child/Start.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>
#include <vector>

using testsupport::ServiceProcess;

namespace {

using servicetest::str;

int64_t num(boost::json::value const& v, char const* key) {
  return v.is_object() && v.as_object().contains(key) && v.as_object().at(key).is_int64() ? v.as_object().at(key).as_int64() : -999;
}

std::string upload(std::string const& name, std::string const& mode = "race", std::string const& data = "AAECAw==") {
  return R"({"name":")" + name + R"(","description":"d","base":"forest","mode":")" + mode + R"(","timeLimit":120000,"data":")" +
         data + "\"}";
}

std::string const kLevels = "/games/clovent/levels";

}  // namespace

TEST(ServiceLevels, UploadVersionsAndTheCatalogue) {
  ServiceProcess svc;
  auto ann = svc.createUser("ann"), bob = svc.createUser("bob");
  svc.control("POST", "/test/settings", R"({"clock":"2026-01-02T03:04:05Z"})");
  auto made = svc.post(kLevels, upload("Mountain run"), ann.token);
  ASSERT_EQ(made.status, 201) << made.body;
  auto lv = made.json();
  std::string id = str(lv, "id");
  ASSERT_EQ(id.size(), 24u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(lv.as_object().size(), 16u);
  EXPECT_EQ(str(lv, "name"), "Mountain run");
  EXPECT_EQ(str(lv, "description"), "d");
  EXPECT_EQ(str(lv, "base"), "forest");
  EXPECT_EQ(str(lv, "authorName"), "ann");
  EXPECT_EQ(str(lv, "authorId"), ann.id);
  EXPECT_EQ(str(lv, "board"), "u" + id + "v1");
  // SHA-256 of the bytes 00 01 02 03.
  EXPECT_EQ(str(lv, "hash"), "054edec1d0211f624fed0cbca9d4f9400b0e491c43742af2c5b0abebf0c990d8");
  EXPECT_EQ(str(lv, "mode"), "race");
  EXPECT_EQ(num(lv, "timeLimit"), 0);  // a race has no time limit
  EXPECT_EQ(num(lv, "version"), 1);
  EXPECT_EQ(num(lv, "ratings"), 0);
  EXPECT_EQ(num(lv, "downloads"), 0);
  EXPECT_EQ(str(lv, "updatedAt"), "2026-01-02T03:04:05Z");
  EXPECT_FALSE(lv.at("hidden").as_bool());

  auto bags = svc.post(kLevels, upload("Bag hunt", "bags"), bob.token).json();
  EXPECT_EQ(num(bags, "timeLimit"), 120000);
  svc.post(kLevels, upload("Another mountain"), bob.token);

  // The new version gets a new board; the old board keeps its times.
  EXPECT_EQ(svc.put("/games/clovent/leaderboards/u" + id + "v1", R"({"score":1000})", bob.token).status, 200);
  auto v2 = svc.put(kLevels + "/" + id, upload("Mountain run", "race", "BAUG"), ann.token);
  ASSERT_EQ(v2.status, 200) << v2.body;
  EXPECT_EQ(num(v2.json(), "version"), 2);
  EXPECT_EQ(str(v2.json(), "board"), "u" + id + "v2");
  EXPECT_EQ(svc.get("/games/clovent/leaderboards/u" + id + "v1?limit=5").json().at("entries").as_array().size(), 1u);

  auto file = svc.get(kLevels + "/" + id + "/file");
  ASSERT_EQ(file.status, 200);
  EXPECT_EQ(str(file.json(), "data"), "BAUG");
  EXPECT_EQ(num(file.json(), "version"), 2);
  EXPECT_EQ(num(svc.get(kLevels + "/" + id).json(), "downloads"), 1);

  auto page = svc.get(kLevels + "?sort=new&offset=0&limit=2").json();
  EXPECT_EQ(num(page, "total"), 3);
  EXPECT_EQ(page.at("levels").as_array().size(), 2u);
  EXPECT_EQ(svc.get(kLevels + "?sort=new&offset=2&limit=2").json().at("levels").as_array().size(), 1u);
  auto found = svc.get(kLevels + "?sort=best&offset=0&limit=8&q=MOUNTAIN").json();
  EXPECT_EQ(num(found, "total"), 2);
  auto bagsOnly = svc.get(kLevels + "?sort=best&offset=0&limit=8&mode=bags").json();
  ASSERT_EQ(num(bagsOnly, "total"), 1);
  EXPECT_EQ(str(bagsOnly.at("levels").as_array()[0], "name"), "Bag hunt");

  // Ratings order the best list.
  auto rated = svc.put(kLevels + "/" + str(bags, "id") + "/rating", R"({"stars":5})", ann.token);
  ASSERT_EQ(rated.status, 200);
  EXPECT_EQ(num(rated.json(), "ratings"), 1);
  EXPECT_DOUBLE_EQ(rated.json().at("rating").as_double(), 5.0);
  svc.put(kLevels + "/" + str(bags, "id") + "/rating", R"({"stars":3})", ann.token);
  auto best = svc.get(kLevels + "?sort=best&offset=0&limit=1").json().at("levels").as_array();
  EXPECT_EQ(str(best[0], "name"), "Bag hunt");
  EXPECT_DOUBLE_EQ(best[0].at("rating").as_double(), 3.0);

  auto mine = svc.get(kLevels + "/mine", bob.token).json();
  EXPECT_EQ(str(mine, "authorId"), bob.id);
  EXPECT_EQ(mine.at("levels").as_array().size(), 2u);

  // Another account's level.
  EXPECT_EQ(svc.put(kLevels + "/" + id, upload("Mine now"), bob.token).status, 403);
  EXPECT_EQ(svc.del(kLevels + "/" + id, bob.token).status, 403);
  EXPECT_EQ(svc.del(kLevels + "/" + id, ann.token).status, 200);
  EXPECT_EQ(svc.get(kLevels + "/" + id).status, 404);
  EXPECT_EQ(svc.del(kLevels + "/" + id, ann.token).status, 404);
}

TEST(ServiceLevels, ReportsHideUntilTheOperatorListsItAgain) {
  ServiceProcess::Options o;
  o.args = {"--reports-to-hide", "2"};
  ServiceProcess svc(o);
  auto ann = svc.createUser("ann"), bob = svc.createUser("bob"), cat = svc.createUser("cat");
  std::string id = str(svc.post(kLevels, upload("Rude"), ann.token).json(), "id");
  std::string report = kLevels + "/" + id + "/report";
  EXPECT_EQ(svc.post(report, R"({"reason":"Reported from the game"})", bob.token).status, 200);
  EXPECT_EQ(svc.post(report, R"({"reason":"again"})", bob.token).status, 200);  // one report per player
  EXPECT_EQ(num(svc.get(kLevels + "?sort=new").json(), "total"), 1);
  EXPECT_EQ(svc.post(report, R"({"reason":"Reported from the game"})", cat.token).status, 200);
  EXPECT_EQ(num(svc.get(kLevels + "?sort=new").json(), "total"), 0);
  EXPECT_EQ(svc.get(kLevels + "/" + id).status, 404);
  EXPECT_EQ(svc.get(kLevels + "/" + id + "/file").status, 404);
  auto mine = svc.get(kLevels + "/mine", ann.token).json().at("levels").as_array();
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_TRUE(mine[0].at("hidden").as_bool());
  EXPECT_EQ(svc.get(kLevels + "/" + id, ann.token).status, 200);

  // The operator's command runs on the data folder beside the running service, which sees its
  // change at once, and again while the service is stopped.
  std::string cmd = testsupport::serviceProgram() + " --data '" + svc.dataDir() + "' unhide-level " + id + " >/dev/null 2>&1";
  EXPECT_EQ(testsupport::runCommand(cmd.c_str()), 0);
  EXPECT_EQ(num(svc.get(kLevels + "?sort=new").json(), "total"), 1);
  EXPECT_FALSE(svc.get(kLevels + "/" + id).json().at("hidden").as_bool());
  EXPECT_EQ(svc.post(report, R"({"reason":"after"})", ann.token).status, 200);
  svc.stop();
  std::string bad = testsupport::serviceProgram() + " --data '" + svc.dataDir() + "' unhide-level " + std::string(24, 'f') + " >/dev/null 2>&1";
  EXPECT_NE(testsupport::runCommand(bad.c_str()), 0);
  EXPECT_EQ(testsupport::runCommand(cmd.c_str()), 0);
  svc.start();
  EXPECT_EQ(num(svc.get(kLevels + "?sort=new").json(), "total"), 1);
  EXPECT_FALSE(svc.get(kLevels + "/" + id).json().at("hidden").as_bool());
}

// Uploads sent at once by an account one short of its limit: one is kept, the others are told
// there is no room, however their handling interleaves.
TEST(ServiceLevels, UploadsAtOnceEndAtTheLimit) {
  ServiceProcess svc;
  svc.control("POST", "/test/settings", R"({"maxLevelsPerAccount":4})");
  auto ann = svc.createUser("ann");
  for (int i = 0; i < 3; ++i) ASSERT_EQ(svc.post(kLevels, upload("L" + std::to_string(i)), ann.token).status, 201);
  // Maps large enough that each upload is parsed and written on a worker, side by side.
  std::string const map(300 * 1024, 'A');
  std::vector<int> statuses(12);
  std::vector<std::thread> senders;
  for (size_t i = 0; i < statuses.size(); ++i)
    senders.emplace_back([&, i] { statuses[i] = svc.post(kLevels, upload("At once", "race", map), ann.token).status; });
  for (auto& t : senders) t.join();
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 201), 1);
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 422), 11);
  EXPECT_EQ(svc.get(kLevels + "/mine", ann.token).json().at("levels").as_array().size(), 4u);
}

TEST(ServiceLevels, Errors) {
  ServiceProcess svc;
  auto ann = svc.createUser("ann");
  std::string id = str(svc.post(kLevels, upload("Fine"), ann.token).json(), "id");
  struct Case {
    char const* method;
    std::string path;
    bool token;
    std::string body;
    int status;
  } cases[] = {
      {"POST", kLevels, false, upload("x"), 401},
      {"GET", kLevels + "/mine", false, "", 401},
      {"PUT", kLevels + "/" + id, false, upload("x"), 401},
      {"PUT", kLevels + "/" + id + "/rating", false, R"({"stars":3})", 401},
      {"POST", kLevels + "/" + id + "/report", false, R"({"reason":"r"})", 401},
      {"POST", kLevels, true, "{\"name\":", 400},
      {"POST", kLevels, true, R"({"name":"","data":"AA=="})", 400},
      {"POST", kLevels, true, R"({"name":"n","mode":"fly","data":"AA=="})", 400},
      {"POST", kLevels, true, R"({"name":"n","data":"not base64!"})", 400},
      {"POST", kLevels, true, R"({"name":"n"})", 400},
      {"PUT", kLevels + "/" + id + "/rating", true, R"({"stars":0})", 400},
      {"PUT", kLevels + "/" + id + "/rating", true, R"({"stars":6})", 400},
      {"PUT", kLevels + "/" + id + "/rating", true, R"({"stars":"5"})", 400},
      {"GET", kLevels + "?sort=worst", false, "", 400},
      {"GET", kLevels + "?sort=new&limit=many", false, "", 400},
      {"GET", kLevels + "?sort=new&mode=fly", false, "", 400},
      {"GET", kLevels + "/0123456789ABCDEF01234567", false, "", 400},
      {"GET", kLevels + "/0123", false, "", 400},
      {"GET", kLevels + "/" + std::string(24, 'a'), false, "", 404},
      {"GET", kLevels + "/" + id + "/nothing", false, "", 404},
  };
  for (auto const& c : cases) {
    std::vector<std::pair<std::string, std::string>> h;
    if (c.token) h.emplace_back("Authorization", "Bearer " + ann.token);
    auto r = svc.request(c.method, c.path, c.body, h);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.path << " " << c.body << ": " << r.body;
    EXPECT_NE(str(r.json(), "message"), "<none>") << c.path;
  }
}

TEST(ServiceLevels, KeepsBytesThatAreNotUtf8AsSent) {
  ServiceProcess svc;
  auto ann = svc.createUser("ann");
  std::string name = "Caf\xe9 \xff\x80 run";  // Latin-1 and stray bytes, as the client copies them
  std::string body = R"({"name":")" + name + R"(","description":"\u00e9 )" + "\xc3" + R"(","base":"b","mode":"race","timeLimit":0,"data":"AA=="})";
  auto made = svc.post(kLevels, body, ann.token);
  ASSERT_EQ(made.status, 201) << made.body;
  std::string id = str(made.json(), "id");
  auto got = svc.get(kLevels + "/" + id);
  EXPECT_NE(got.body.find(name), std::string::npos) << got.body;
  EXPECT_EQ(str(got.json(), "name"), name);
  EXPECT_EQ(str(got.json(), "description"), "\xc3\xa9 \xc3");
  // A challenge comment and a device name take them too.
  auto bob = svc.createUser("bob");
  std::string comment = "gl \xe0\xe1";
  ASSERT_EQ(svc.post("/games/clovent/challenges",
                     R"({"toUserId":")" + bob.id + R"(","board":"level-1","score":5,"comment":")" + comment + R"(","replay":"AA=="})",
                     ann.token)
                .status,
            201);
  auto incoming = svc.get("/games/clovent/challenges/incoming", bob.token);
  EXPECT_NE(incoming.body.find(comment), std::string::npos) << incoming.body;
}

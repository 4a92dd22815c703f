// Boards, replays, challenges and achievements against the running service.
#include "support/files/Files.h"
#include "service/ServiceTestClients.h"
#include "support/service/ServiceProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <thread>

using testsupport::ServiceProcess;
using testsupport::TestUser;

namespace {

using servicetest::str;

struct Case {
  char const* method;
  std::string path;
  bool withToken;
  std::string body;
  int status;
};

void expectErrors(ServiceProcess& svc, std::string const& token, std::vector<Case> const& cases) {
  for (auto const& c : cases) {
    std::vector<std::pair<std::string, std::string>> h;
    if (c.withToken) h.emplace_back("Authorization", "Bearer " + token);
    auto r = svc.request(c.method, c.path, c.body, h);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.path << " " << c.body << ": " << r.body;
    if (r.status >= 400) {
      EXPECT_NE(str(r.json(), "message"), "<none>") << c.path << ": " << r.body;
    }
  }
}

}  // namespace

TEST(ServiceBoards, BestTimePerPlayerWithItsReplay) {
  ServiceProcess svc;
  auto ann = svc.createUser("ann"), bob = svc.createUser("bob");
  std::string const g = "/games/clovent/leaderboards/";
  ASSERT_EQ(svc.put(g + "level-3", R"({"score":5000,"replay":"AAEC"})", ann.token).status, 200);
  // A slower time is answered 200 and changes nothing.
  ASSERT_EQ(svc.put(g + "level-3", R"({"score":6000,"replay":"/w=="})", ann.token).status, 200);
  ASSERT_EQ(svc.put(g + "level-3", R"({"score":4000})", bob.token).status, 200);
  auto board = svc.get(g + "level-3?limit=29").json();
  auto const& e = board.at("entries").as_array();
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(str(e[0], "displayName"), "bob");
  EXPECT_EQ(str(e[0], "userId"), bob.id);
  EXPECT_EQ(e[0].at("score").as_int64(), 4000);
  EXPECT_EQ(str(e[0], "board"), "level-3");
  EXPECT_EQ(str(e[1], "displayName"), "ann");
  EXPECT_EQ(e[1].at("score").as_int64(), 5000);

  auto replay = svc.get(g + "entries/" + str(e[1], "entryId") + "/replay").json();
  EXPECT_EQ(str(replay, "replay"), "AAEC");
  EXPECT_EQ(str(replay, "board"), "level-3");
  EXPECT_EQ(replay.at("score").as_int64(), 5000);
  EXPECT_EQ(str(replay, "entryId"), str(e[1], "entryId"));
  EXPECT_EQ(svc.get(g + "entries/" + str(e[0], "entryId") + "/replay").status, 404);  // posted without one

  // A better time replaces time and replay; limit cuts the list.
  ASSERT_EQ(svc.put(g + "level-3", R"({"score":3000,"replay":"/w=="})", ann.token).status, 200);
  auto top = svc.get(g + "level-3?limit=1").json().at("entries").as_array();
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(str(top[0], "displayName"), "ann");
  EXPECT_EQ(str(svc.get(g + "entries/" + str(top[0], "entryId") + "/replay").json(), "replay"), "/w==");
  EXPECT_TRUE(svc.get(g + "level-100?limit=0").json().at("entries").as_array().empty());
  // A player level's board is taken once that level has the version; this one has none.
  EXPECT_EQ(svc.put(g + "u0123456789abcdef01234567v2", R"({"score":1})", ann.token).status, 404);

  expectErrors(svc, ann.token,
               {{"PUT", g + "level-3", false, R"({"score":1})", 401},
                {"PUT", g + "level-3", true, R"({"score":)", 400},
                {"PUT", g + "level-3", true, R"({"score":"fast"})", 400},
                {"PUT", g + "level-3", true, R"({"score":1,"replay":"**"})", 400},
                {"PUT", g + "level-3", true, "[]", 400},
                {"GET", g + "level-0", false, "", 404},
                {"GET", g + "level-101", false, "", 404},
                {"GET", g + "chapter-1", false, "", 404},
                {"GET", g + "u0123456789abcdef01234567", false, "", 404},
                {"GET", g + "level-1%2F..", false, "", 400},
                {"GET", g + "level-1?limit=ten", false, "", 400},
                {"GET", g + "entries/999/replay", false, "", 404},
                {"GET", g + "entries/x$y/replay", false, "", 400},
                {"DELETE", g + "level-3", true, "", 405}});
}

// Players posting side by side have their writes committed together: each answer is still the
// one its post alone would get, and the boards end with every player's best.
TEST(ServiceBoards, PostsSideBySideAreEachAnsweredAsAloneAndAllLand) {
  ServiceProcess svc;
  std::string const g = "/games/clovent/leaderboards/";
  constexpr int kPlayers = 12, kPosts = 30, kBoards = 3;
  std::vector<TestUser> users;
  for (int p = 0; p < kPlayers; ++p) users.push_back(svc.createUser("racer" + std::to_string(p)));
  struct Best {
    int64_t score = INT64_MAX;
    std::string entryId;
  };
  std::vector<std::map<int, Best>> best(kPlayers);  // per player, by board; each thread its own
  std::vector<std::string> faults(kPlayers);
  std::vector<std::thread> threads;
  for (int p = 0; p < kPlayers; ++p) {
    threads.emplace_back([&, p] {
      uint32_t seed = 12345u + static_cast<uint32_t>(p) * 7919u;
      for (int i = 0; i < kPosts; ++i) {
        seed = seed * 1103515245u + 12345u;
        int board = 1 + static_cast<int>((seed >> 8) % kBoards);
        // Distinct among players, so the boards' order is plain.
        int64_t score = static_cast<int64_t>((seed >> 12) % 5000) * kPlayers + p;
        auto path = g + "level-" + std::to_string(board);
        if (i % 7 == 3) {
          // A refused post among the others changes nothing of theirs.
          auto bad = svc.put(path, R"({"score":-1})", users[p].token);
          if (bad.status != 400) faults[p] += "refused post answered " + std::to_string(bad.status) + "; ";
        }
        auto r = svc.put(path, "{\"score\":" + std::to_string(score) + "}", users[p].token);
        auto& b = best[p][board];
        bool improves = score < b.score;
        auto j = r.json();
        if (r.status != 200 || !j.is_object() || !j.as_object().contains("improved") ||
            j.at("improved").as_bool() != improves || (!b.entryId.empty() && str(j, "entryId") != b.entryId)) {
          faults[p] += "post " + std::to_string(i) + ": " + std::to_string(r.status) + " " + r.body + "; ";
          continue;
        }
        b.entryId = str(j, "entryId");
        if (improves) b.score = score;
      }
    });
  }
  for (auto& t : threads) t.join();
  for (int p = 0; p < kPlayers; ++p) EXPECT_EQ(faults[p], "") << "player " << p;

  for (int board = 1; board <= kBoards; ++board) {
    std::vector<std::pair<int64_t, int>> expected;  // score, player
    for (int p = 0; p < kPlayers; ++p)
      if (best[p].count(board)) expected.emplace_back(best[p][board].score, p);
    std::sort(expected.begin(), expected.end());
    auto entries = svc.get(g + "level-" + std::to_string(board) + "?limit=100").json().at("entries").as_array();
    ASSERT_EQ(entries.size(), expected.size()) << "level-" << board;
    for (size_t k = 0; k < expected.size(); ++k) {
      auto [score, p] = expected[k];
      EXPECT_EQ(str(entries[k], "userId"), users[p].id) << "level-" << board << " rank " << k;
      EXPECT_EQ(entries[k].at("score").as_int64(), score) << "level-" << board << " rank " << k;
      EXPECT_EQ(str(entries[k], "entryId"), best[p][board].entryId) << "level-" << board << " rank " << k;
    }
  }
}

TEST(ServiceChallenges, ReachTheRecipientOnlyUntilFetched) {
  ServiceProcess svc;
  auto ann = svc.createUser("ann"), bob = svc.createUser("bob"), cat = svc.createUser("cat");
  std::string const g = "/games/clovent/challenges";
  std::string body = R"({"toUserId":")" + bob.id + R"(","board":"level-4","score":61234,"comment":"beat this","replay":"AAEC"})";
  auto sent = svc.post(g, body, ann.token);
  ASSERT_EQ(sent.status, 201) << sent.body;
  std::string id = str(sent.json(), "id");

  auto incoming = svc.get(g + "/incoming", bob.token).json();
  ASSERT_TRUE(incoming.is_array());
  ASSERT_EQ(incoming.as_array().size(), 1u);
  EXPECT_EQ(str(incoming.as_array()[0], "id"), id);
  EXPECT_EQ(str(incoming.as_array()[0], "fromName"), "ann");
  EXPECT_EQ(str(incoming.as_array()[0], "comment"), "beat this");
  // Listed again until the recipient fetches it: a lost answer loses nothing.
  EXPECT_EQ(svc.get(g + "/incoming", bob.token).json().as_array().size(), 1u);
  EXPECT_TRUE(svc.get(g + "/incoming", ann.token).json().as_array().empty());

  EXPECT_EQ(svc.get(g + "/" + id, cat.token).status, 404);
  auto bySender = svc.get(g + "/" + id, ann.token);
  ASSERT_EQ(bySender.status, 200);
  EXPECT_EQ(svc.get(g + "/incoming", bob.token).json().as_array().size(), 1u);
  auto got = svc.get(g + "/" + id, bob.token).json();
  EXPECT_EQ(str(got, "replay"), "AAEC");
  EXPECT_EQ(str(got, "board"), "level-4");
  EXPECT_EQ(got.at("score").as_int64(), 61234);
  EXPECT_TRUE(svc.get(g + "/incoming", bob.token).json().as_array().empty());
  EXPECT_EQ(svc.get(g + "/" + id, bob.token).status, 200);  // still readable by id

  // A week old, an unfetched challenge is no longer listed.
  auto old = svc.control("POST", "/test/challenges",
                         R"({"fromUserId":")" + cat.id + R"(","toUserId":")" + bob.id + R"(","createdAt":1000,"replay":"AA=="})");
  ASSERT_EQ(old.status, 200);
  EXPECT_TRUE(svc.get(g + "/incoming", bob.token).json().as_array().empty());
  auto fresh = svc.control("POST", "/test/challenges", R"({"fromUserId":")" + cat.id + R"(","toUserId":")" + bob.id + R"(","comment":"hi"})");
  ASSERT_EQ(svc.get(g + "/incoming", bob.token).json().as_array().size(), 1u);

  expectErrors(svc, ann.token,
               {{"POST", g, false, body, 401},
                {"GET", g + "/incoming", false, "", 401},
                {"POST", g, true, "{oops", 400},
                {"POST", g, true, R"({"toUserId":"999","board":"level-4","score":1,"comment":"","replay":"AA=="})", 404},
                {"POST", g, true, R"({"toUserId":")" + bob.id + R"(","board":"level-0","score":1,"comment":"","replay":"AA=="})", 400},
                {"POST", g, true, R"({"toUserId":")" + bob.id + R"(","board":"level-1","score":1,"comment":"","replay":""})", 400},
                {"POST", g, true, R"({"toUserId":")" + ann.id + R"(","board":"level-1","score":1,"comment":"","replay":"AA=="})", 400},
                {"GET", g + "/12345", true, "", 404},
                {"GET", g + "/a.b", true, "", 400}});
}

TEST(ServiceAchievements, MergeUnlocksAndProgressWithinTheCatalogue) {
  testsupport::TempDir dir;
  testsupport::writeFile(dir / "clovent.json", R"({"achievements":[{"key":"first_run"},{"key":"runner_100"}]})");
  ServiceProcess::Options o;
  o.args = {"--achievements", dir / "clovent.json"};
  ServiceProcess svc(o);
  auto ann = svc.createUser("ann"), bob = svc.createUser("bob");
  std::string const g = "/games/clovent/achievements/";
  EXPECT_EQ(svc.put(g + "runner_100", R"({"current":5})", ann.token).status, 200);
  EXPECT_EQ(svc.put(g + "runner_100", R"({"current":3})", ann.token).status, 200);
  EXPECT_EQ(svc.put(g + "first_run", R"({"unlocked":true,"unlockedAt":"2026-05-01T10:00:00Z"})", ann.token).status, 200);
  EXPECT_EQ(svc.put(g + "first_run", R"({"unlocked":true,"unlockedAt":"2026-06-01T10:00:00Z","current":2})", ann.token).status, 200);
  EXPECT_EQ(svc.put(g + "first_run", "{}", ann.token).status, 200);
  EXPECT_EQ(svc.put(g + "first_run", R"({"unlocked":false})", ann.token).status, 200);
  svc.control("POST", "/test/settings", R"({"clock":"2026-07-01T00:00:00Z"})");
  EXPECT_EQ(svc.put(g + "runner_100", R"({"unlocked":true})", bob.token).status, 200);

  auto mine = svc.get(g + "me", ann.token).json().at("achievements").as_array();
  ASSERT_EQ(mine.size(), 2u);
  EXPECT_EQ(str(mine[0], "key"), "first_run");
  EXPECT_TRUE(mine[0].at("unlocked").as_bool());
  EXPECT_EQ(str(mine[0], "unlockedAt"), "2026-05-01T10:00:00Z");
  EXPECT_EQ(mine[0].at("current").as_int64(), 2);
  EXPECT_EQ(str(mine[1], "key"), "runner_100");
  EXPECT_FALSE(mine[1].at("unlocked").as_bool());
  EXPECT_EQ(str(mine[1], "unlockedAt"), "");
  EXPECT_EQ(mine[1].at("current").as_int64(), 5);
  auto bobs = svc.get(g + "me", bob.token).json().at("achievements").as_array();
  ASSERT_EQ(bobs.size(), 1u);
  EXPECT_EQ(str(bobs[0], "unlockedAt"), "2026-07-01T00:00:00Z");

  expectErrors(svc, ann.token,
               {{"GET", g + "me", false, "", 401},
                {"PUT", g + "first_run", false, "{}", 401},
                {"PUT", g + "not_in_catalogue", true, "{}", 404},
                {"PUT", g + "first_run", true, "{", 400},
                {"PUT", g + "first_run", true, R"({"unlocked":"yes"})", 400},
                {"PUT", g + "first_run", true, R"({"unlocked":true,"unlockedAt":"yesterday"})", 400},
                {"PUT", g + "first_run", true, R"({"current":-1})", 400}});
  // The game's page lists them for the signed-in player.
}

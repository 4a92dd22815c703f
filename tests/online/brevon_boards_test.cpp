// The game client's leaderboards, replays, time posts and challenges against the real service,
// with the engine's real score conversions and challenge queue, and the incoming-challenge poll
// on a clock of the test's own.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "game/AppEngine.h"
#include "online/Brevon.h"
#include "online/BrevonRecords.h"
#include "online/Json.h"
#include "runtime/core/Array.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/stream/ByteArrayStream.h"
#include "support/files/Files.h"
#include "support/gameclient/GameClient.h"
#include "support/gamecopy/EngineData.h"
#include "support/service/ServiceProcess.h"

namespace {

using testsupport::settle;
namespace online = port::online;

// Level i (zero-based) asks 100 s + i s for one star.
int requirement(int level) { return 100000 + 1000 * level; }

class Service : public ::testing::Environment {
 public:
  void SetUp() override {
    ::setenv("OSTREL_DATA", (dir.path() + "/data").c_str(), 1);
    // The game's saves go to the player folder's Documents, which start-up makes.
    ASSERT_TRUE(testsupport::makeDirs(dir.path() + "/data/Documents"));
    svc = std::make_unique<testsupport::ServiceProcess>();
    std::vector<gamecopy::LevelSpec> levels(10);
    for (int i = 0; i < 10; ++i) {
      levels[i].unique = "l" + std::to_string(i);
      levels[i].stars[0] = requirement(i);
    }
    const std::string bytes = gamecopy::levelTable(levels);
    midp::array<signed char> a(static_cast<int>(bytes.size()));
    for (size_t i = 0; i < bytes.size(); ++i) a[static_cast<int>(i)] = static_cast<signed char>(bytes[i]);
    midp::ReferenceCountedPointer<midp::InputStream> in(new midp::ByteArrayInputStream(a));
    ASSERT_TRUE(AppEngine::getLevelData()->loadData(in));
  }
  void TearDown() override {
    svc.reset();
    EXPECT_TRUE(testsupport::idle());
  }
  testsupport::TempDir dir;
  static std::unique_ptr<testsupport::ServiceProcess> svc;
};
std::unique_ptr<testsupport::ServiceProcess> Service::svc;
[[maybe_unused]] auto* const s_env = ::testing::AddGlobalTestEnvironment(new Service);

testsupport::ServiceProcess& svc() { return *Service::svc; }

template <class T>
using Held = midp::SafeReferenceCountedPointer<T>;

class Boards : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::useService(svc());
    user = svc().createUser("u" + std::to_string(++s_users));
    testsupport::signIn(user.token);
  }
  void TearDown() override {
    Brevon::registerPlayerLevelLink(nullptr);
    EXPECT_TRUE(testsupport::idle());
  }
  // Puts a run time (and replay) on a board as another player, through the service's own client.
  std::string putTime(std::string const& name, std::string const& board, int ms, std::string const& replay = "") {
    auto other = svc().createUser(name + std::to_string(++s_users));
    std::string body = "{\"score\":" + std::to_string(ms);
    if (!replay.empty()) body += ",\"replay\":\"" + online::base64Encode(replay.data(), replay.size()) + "\"";
    const auto r = svc().put("/games/clovent/leaderboards/" + board, body + "}", other.token);
    EXPECT_EQ(r.status, 200) << r.body;
    svc().control("DELETE", "/test/requests");
    return r.json().as_object().at("entryId").as_string().c_str();
  }
  testsupport::TestUser user;
  midp::ReferenceCountedPointer<AppEngine> engine{new AppEngine()};
  static inline int s_users = 0;
};

TEST_F(Boards, LeaderboardAddressesFromCodesAndCounts) {
  struct Case {
    const char* code;
    int count;
    const char* path;  // null: fails at once, nothing sent
    const char* query;
  } const cases[] = {
      {"highscore_level3", 29, "/games/clovent/leaderboards/level-3", "limit=29"},
      {"highscore_level3", 0, "/games/clovent/leaderboards/level-3", "limit=1"},
      {"highscore_level3", -5, "/games/clovent/leaderboards/level-3", "limit=1"},
      {"highscore_level3", 500, "/games/clovent/leaderboards/level-3", "limit=100"},
      {"highscore_level3", 2, "/games/clovent/leaderboards/level-3", "limit=2"},
      {"highscore_level100", 10, "/games/clovent/leaderboards/level-100", "limit=10"},
      {"level1_highscore_level7", 10, "/games/clovent/leaderboards/level-7", "limit=10"},
      {"highscore_level0", 10, nullptr, nullptr},
      {"highscore_level101", 10, nullptr, nullptr},
      {"highscore", 10, nullptr, nullptr},
      {"highscore_level", 10, nullptr, nullptr},
  };
  for (auto const& c : cases) {
    Held<Brevon::GetLeaderboardRequest> board(new Brevon::GetLeaderboardRequest(nullptr, c.code, c.count));
    if (!c.path) {
      EXPECT_EQ(board->GetResult(), 2) << c.code;
      EXPECT_TRUE(testsupport::seen(svc()).items().empty()) << c.code;
      continue;
    }
    EXPECT_EQ(settle(board.unsafeGetWrappedPointer()), 1) << c.code << " " << c.count;
    const auto log = testsupport::seen(svc());
    ASSERT_EQ(log.items().size(), 1u) << c.code;
    EXPECT_EQ(log[0]["method"].str(), "GET");
    EXPECT_EQ(log[0]["path"].str(), c.path);
    EXPECT_EQ(log[0]["query"].str(), c.query);
    EXPECT_EQ(log[0]["headers"]["authorization"].str(), "") << "boards are read without the token";
  }
  // A friends-only board is done at once with no entries.
  Held<Brevon::GetLeaderboardRequest> friends(new Brevon::GetLeaderboardRequest(nullptr, "highscore_level1", std::vector<int64_t>{1}));
  EXPECT_EQ(friends->GetResult(), 1);
  EXPECT_EQ(friends->Size(), 0);
  EXPECT_TRUE(testsupport::seen(svc()).items().empty());
}

TEST_F(Boards, LeaderboardEntriesWithUsersAndScores) {
  const std::string fast = putTime("fast", "level-2", 30000), slow = putTime("slow", "level-2", 45500);
  Held<Brevon::GetLeaderboardRequest> board(new Brevon::GetLeaderboardRequest(nullptr, "highscore_level2", 10));
  ASSERT_EQ(settle(board.unsafeGetWrappedPointer()), 1);
  ASSERT_EQ(board->Size(), 2);
  EXPECT_EQ(board->GetUser(0)->GetDisplayName().rfind("fast", 0), 0u);
  EXPECT_TRUE(board->GetUser(0)->IsValid());
  EXPECT_FALSE(board->GetUser(0)->GetBrevonID().empty());
  EXPECT_EQ(board->GetStat(0)->GetStatID(), fast);
  EXPECT_EQ(board->GetStat(0)->GetValue(), requirement(1) - 30000);
  EXPECT_EQ(board->GetStat(1)->GetStatID(), slow);
  EXPECT_EQ(board->GetStat(1)->GetValue(), requirement(1) - 45500);
  EXPECT_EQ(board->GetStat(1)->GetDecodedData(nullptr), 0) << "no replay in a board";
  EXPECT_EQ(board->GetUser(2), nullptr);
  EXPECT_EQ(board->GetStat(-1), nullptr);
}

// What one entry's board, score and id become; the request's own level is the fallback.
TEST_F(Boards, StatFromJsonTable) {
  struct Case {
    const char* entry;
    int level, score;
    const char* entryId;
  } const cases[] = {
      {R"({"board":"level-7","score":1234,"entryId":"e1"})", 6, 1234, "e1"},
      {R"({"board":"level-1","score":0})", 0, 0, ""},
      {R"({"board":"level-100","score":5})", 99, 5, ""},
      {R"({"board":"level-0","score":5})", 3, 5, ""},
      {R"({"board":"level-101","score":5})", 3, 5, ""},
      {R"({"board":"u0123456789abcdef01234567v1","score":5})", 3, 5, ""},
      {R"({"score":7.9,"entryId":9})", 3, 7, ""},
      {R"({"board":7,"score":"12","entryId":"x"})", 3, 0, "x"},
      {R"({"board":"level-","score":-4})", 3, -4, ""},
      {R"([1,2])", 3, 0, ""},
  };
  for (auto const& c : cases) {
    online::Json j;
    ASSERT_TRUE(online::parseJson(c.entry, &j)) << c.entry;
    auto info = Brevon::detail::statFromJson(j, 3);
    EXPECT_EQ(info->level, c.level) << c.entry;
    EXPECT_EQ(info->score, c.score) << c.entry;
    EXPECT_EQ(info->entryId, c.entryId) << c.entry;
    EXPECT_TRUE(info->replay.empty());
  }
  // The same through a leaderboard answer: an entry of level-7 counts against level 7's time.
  testsupport::fault(svc(), "/games/clovent/leaderboards/level-3",
                     testsupport::answer(200, R"({"entries":[{"board":"level-7","score":1000},{"board":"x","score":1000}]})"));
  Held<Brevon::GetLeaderboardRequest> board(new Brevon::GetLeaderboardRequest(nullptr, "highscore_level3", 5));
  ASSERT_EQ(settle(board.unsafeGetWrappedPointer()), 1);
  ASSERT_EQ(board->Size(), 2);
  EXPECT_EQ(board->GetStat(0)->GetValue(), requirement(6) - 1000);
  EXPECT_EQ(board->GetStat(1)->GetValue(), requirement(2) - 1000);
  EXPECT_EQ(board->GetUser(1)->GetBrevonID(), "");
}

TEST_F(Boards, LeaderboardAnswersOfTheWrongShape) {
  struct Case {
    int status;
    const char* body;
    int result;
  } const cases[] = {
      {200, "{}", 1}, {200, R"({"entries":{}})", 1}, {200, "[]", 1}, {200, "<html>", 2}, {500, "{}", 2}, {404, "{}", 2},
  };
  for (auto const& c : cases) {
    testsupport::fault(svc(), "/games/clovent/leaderboards/level-1", testsupport::answer(c.status, c.body));
    testing::internal::CaptureStderr();
    Held<Brevon::GetLeaderboardRequest> board(new Brevon::GetLeaderboardRequest(nullptr, "highscore_level1", 5));
    EXPECT_EQ(settle(board.unsafeGetWrappedPointer()), c.result) << c.body;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("ostrel: онлайн: таблица лидеров: ") != std::string::npos, c.result == 2) << c.body << err;
    EXPECT_EQ(board->Size(), 0);
    EXPECT_EQ(board->GetUser(0), nullptr);
    EXPECT_EQ(board->GetStat(0), nullptr);
  }
}

TEST_F(Boards, ReplayOfOneEntry) {
  const std::string replay("\x00\x01\xffghost", 8);
  const std::string id = putTime("ghost", "level-4", 61000, replay);
  Held<Brevon::GetStatRequest> ghost(new Brevon::GetStatRequest(id, false));
  ASSERT_EQ(settle(ghost.unsafeGetWrappedPointer()), 1);
  uint8_t const* bytes = nullptr;
  ASSERT_EQ(ghost->GetDecodedData(&bytes), 8);
  EXPECT_EQ(std::string(reinterpret_cast<char const*>(bytes), 8), replay);
  EXPECT_EQ(ghost->GetValue(), requirement(3) - 61000);
  EXPECT_EQ(ghost->GetStatID(), id);
  const auto log = testsupport::seen(svc());
  ASSERT_EQ(log.items().size(), 1u);
  EXPECT_EQ(log[0]["path"].str(), "/games/clovent/leaderboards/entries/" + id + "/replay");

  // Replays that do not decode, answers without one, a board naming no level.
  struct Case {
    const char* body;
    int result, value;
  } const cases[] = {
      {R"({"replay":"AAE*","board":"level-4","score":1})", 2, 0},
      {R"({"replay":"","board":"level-4","score":1})", 1, requirement(3) - 1},
      {R"({"board":"level-4","score":1})", 1, requirement(3) - 1},
      {R"({"replay":"AAE=","board":"elsewhere","score":1})", 1, 0},
      {"not json", 2, 0},
  };
  for (auto const& c : cases) {
    testsupport::fault(svc(), "/games/clovent/leaderboards/entries/" + id + "/replay", testsupport::answer(200, c.body));
    testing::internal::CaptureStderr();
    Held<Brevon::GetStatRequest> r(new Brevon::GetStatRequest(id, true));
    EXPECT_EQ(settle(r.unsafeGetWrappedPointer()), c.result) << c.body;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("ostrel: онлайн: призрак: ") != std::string::npos, c.result == 2) << c.body << err;
    EXPECT_EQ(r->GetValue(), c.value) << c.body;
    if (c.result == 2) {
      EXPECT_EQ(r->GetDecodedData(&bytes), 0);
    }
  }
}

// Ids that would change what an authenticated or any request reaches are refused before sending.
TEST_F(Boards, IdsThatWouldRetargetTheAddressAreRefused) {
  for (const char* bad : {"../../account/me", "1?limit=100", "1#x", "1&a=b", "a/b", "", "..", "1 2", "Ж"}) {
    Held<Brevon::GetStatRequest> ghost(new Brevon::GetStatRequest(bad, false));
    Held<Brevon::GetChallenge> challenge(new Brevon::GetChallenge(nullptr, "", bad));
    EXPECT_EQ(ghost->GetResult(), 2) << bad;
    EXPECT_EQ(challenge->GetResult(), 2) << bad;
  }
  // A player level's board from its level.json: the same rule.
  static std::string s_board;
  static Brevon::PlayerLevelLink const link{[] { return true; }, [] { return s_board; }};
  Brevon::registerPlayerLevelLink(&link);
  const std::string replay = "r";
  for (const char* bad : {"../level-1", "u1?x", "u1#", ""}) {
    s_board = bad;
    Held<Brevon::GetLeaderboardRequest> board(new Brevon::GetLeaderboardRequest(nullptr, "highscore_level1", 5));
    Held<Brevon::PostStatRequest> post(new Brevon::PostStatRequest(nullptr, "", "highscore_level1", 10, 1, replay.data()));
    Held<Brevon::PostChallenge> dare(new Brevon::PostChallenge(nullptr, "", "highscore_level1", "2", 10, "", 1, replay.data()));
    EXPECT_EQ(board->GetResult(), 2) << bad;
    EXPECT_EQ(post->GetResult(), 2) << bad;
    EXPECT_EQ(dare->GetResult(), 2) << bad;
  }
  EXPECT_TRUE(testsupport::seen(svc()).items().empty());
  // A real player-level board is used as it stands.
  s_board = "u0123456789abcdef01234567v2";
  Held<Brevon::GetLeaderboardRequest> board(new Brevon::GetLeaderboardRequest(nullptr, "highscore_level1", 5));
  EXPECT_EQ(settle(board.unsafeGetWrappedPointer()), 1);
  EXPECT_EQ(testsupport::seen(svc())[0]["path"].str(), "/games/clovent/leaderboards/" + s_board);

  struct Escape {
    const char *in, *out;
  } const escapes[] = {{"", ""}, {"level-3", "level-3"}, {"a.b_c~d", "a.b_c~d"},
                       {"../x?y#z&w", "..%2Fx%3Fy%23z%26w"}, {"a b", "a%20b"}, {"Ж", "%D0%96"}};
  for (auto const& e : escapes) EXPECT_EQ(Brevon::detail::escapeUrl(e.in), e.out) << e.in;
}

TEST_F(Boards, TimePostBodies) {
  const std::string replay("\x01\x02\x03\xfe", 4);
  const int score = 12345;
  Held<Brevon::PostStatRequest> post(
      new Brevon::PostStatRequest(nullptr, "ignored", "highscore_level5", score, 4, replay.data()));
  ASSERT_EQ(settle(post.unsafeGetWrappedPointer()), 1);
  Held<Brevon::PostStatRequest> bare(new Brevon::PostStatRequest(nullptr, "", "highscore_level5", score + 1, 0, replay.data()));
  ASSERT_EQ(settle(bare.unsafeGetWrappedPointer()), 1);
  Held<Brevon::PostStatRequest> none(new Brevon::PostStatRequest(nullptr, "", "highscore_level5", score + 2, 4, nullptr));
  ASSERT_EQ(settle(none.unsafeGetWrappedPointer()), 1);
  const int time = requirement(4) - score;
  const auto log = testsupport::seen(svc());
  ASSERT_EQ(log.items().size(), 3u);
  EXPECT_EQ(log[0]["method"].str(), "PUT");
  EXPECT_EQ(log[0]["path"].str(), "/games/clovent/leaderboards/level-5");
  EXPECT_EQ(log[0]["headers"]["authorization"].str(), "Bearer " + user.token);
  EXPECT_EQ(log[0]["body"].str(), "{\"score\":" + std::to_string(time) + ",\"replay\":\"AQID/g==\"}");
  EXPECT_EQ(log[1]["body"].str(), "{\"score\":" + std::to_string(time - 1) + "}");
  EXPECT_EQ(log[2]["body"].str(), "{\"score\":" + std::to_string(time - 2) + "}");
  EXPECT_EQ(post->GetValue(), 0) << "a post reads no statistic";
  EXPECT_EQ(post->GetDecodedData(nullptr), 0);

  // A score past the requirement is a negative time: sent as it is, refused by the service.
  testing::internal::CaptureStderr();
  Held<Brevon::PostStatRequest> negative(new Brevon::PostStatRequest(nullptr, "", "highscore_level1", requirement(0) + 5, 0, nullptr));
  EXPECT_EQ(settle(negative.unsafeGetWrappedPointer()), 2);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("ostrel: онлайн: отправка времени: "), std::string::npos);
  EXPECT_EQ(testsupport::seen(svc())[0]["body"].str(), "{\"score\":-5}");

  // Refused before sending: no level, a level out of range, no account.
  for (const char* code : {"highscore", "highscore_level0", "highscore_level101"}) {
    Held<Brevon::PostStatRequest> p(new Brevon::PostStatRequest(nullptr, "", code, 1, 0, nullptr));
    EXPECT_EQ(p->GetResult(), 2) << code;
  }
  testsupport::signOut();
  Held<Brevon::PostStatRequest> anonymous(new Brevon::PostStatRequest(nullptr, "", "highscore_level1", 1, 0, nullptr));
  EXPECT_EQ(anonymous->GetResult(), 2);
  EXPECT_TRUE(testsupport::seen(svc()).items().empty());
}

TEST_F(Boards, ChallengePostBodyAndRefusals) {
  auto friendUser = svc().createUser("friend" + std::to_string(++s_users));
  const std::string replay("\x10\x20", 2);
  const std::string comment = std::string("beat \"this\"\n") + std::string(3000, 'x');
  Held<Brevon::PostChallenge> dare(
      new Brevon::PostChallenge(nullptr, "me", "highscore_level9", friendUser.id, 43210, "beat \"this\"\n", 2, replay.data()));
  ASSERT_EQ(settle(dare.unsafeGetWrappedPointer()), 1);
  auto log = testsupport::seen(svc());
  ASSERT_EQ(log.items().size(), 1u);
  EXPECT_EQ(log[0]["method"].str(), "POST");
  EXPECT_EQ(log[0]["path"].str(), "/games/clovent/challenges");
  EXPECT_EQ(log[0]["headers"]["authorization"].str(), "Bearer " + user.token);
  EXPECT_EQ(log[0]["body"].str(), "{\"toUserId\":\"" + friendUser.id +
                                      "\",\"board\":\"level-9\",\"score\":43210,\"comment\":\"beat \\\"this\\\"\\u000a\","
                                      "\"replay\":\"ECA=\"}");
  // A huge comment is sent as it is; the service's refusal is a failure with one line.
  testing::internal::CaptureStderr();
  Held<Brevon::PostChallenge> huge(new Brevon::PostChallenge(nullptr, "", "highscore_level9", friendUser.id, 1, comment, 2, replay.data()));
  EXPECT_EQ(settle(huge.unsafeGetWrappedPointer()), 2);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("ostrel: онлайн: вызов другу: comment is too long"), std::string::npos);
  testsupport::seen(svc());

  struct Refused {
    const char* code;
    int length;
    bool replay;
  } const refused[] = {{"highscore_level9", 0, true}, {"highscore_level9", 2, false}, {"highscore_level0", 2, true},
                       {"highscore", 2, true}, {"highscore_level101", 2, true}};
  for (auto const& r : refused) {
    Held<Brevon::PostChallenge> p(new Brevon::PostChallenge(nullptr, "", r.code, friendUser.id, 1, "", r.length,
                                                            r.replay ? replay.data() : nullptr));
    EXPECT_EQ(p->GetResult(), 2) << r.code << " " << r.length;
  }
  testsupport::signOut();
  Held<Brevon::PostChallenge> anonymous(new Brevon::PostChallenge(nullptr, "", "highscore_level9", friendUser.id, 1, "", 2, replay.data()));
  EXPECT_EQ(anonymous->GetResult(), 2);
  EXPECT_TRUE(testsupport::seen(svc()).items().empty());
}

TEST_F(Boards, FetchedChallengeCodesFromBoards) {
  auto other = svc().createUser("rival" + std::to_string(++s_users));
  const std::string replay("\x05\x06\x07", 3);
  const auto made = svc().post("/games/clovent/challenges",
                               "{\"toUserId\":\"" + user.id + "\",\"board\":\"level-4\",\"score\":77000,\"replay\":\"" +
                                   online::base64Encode(replay.data(), 3) + "\"}",
                               other.token);
  ASSERT_EQ(made.status, 201) << made.body;
  const std::string id = made.json().as_object().at("id").as_string().c_str();
  svc().control("DELETE", "/test/requests");
  Held<Brevon::GetChallenge> c(new Brevon::GetChallenge(nullptr, "", id));
  ASSERT_EQ(settle(c.unsafeGetWrappedPointer()), 1);
  EXPECT_EQ(c->GetStatTypeCode(), "challenge_level4");
  EXPECT_EQ(c->GetValue(), 77000) << "the challenger's time, unconverted";
  uint8_t const* bytes = nullptr;
  ASSERT_EQ(c->GetDecodedData(&bytes), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char const*>(bytes), 3), replay);
  auto log = testsupport::seen(svc());
  ASSERT_EQ(log.items().size(), 1u);
  EXPECT_EQ(log[0]["path"].str(), "/games/clovent/challenges/" + id);
  EXPECT_EQ(log[0]["headers"]["authorization"].str(), "Bearer " + user.token);

  struct Case {
    const char* body;
    int result;
    const char* code;
    int value;
  } const cases[] = {
      {R"({"board":"level-4","score":5,"replay":"AA=="})", 1, "challenge_level4", 5},
      {R"({"board":"u12ab","score":5,"replay":"AA=="})", 1, "challenge_u12ab", 5},
      {R"({"board":"level-100","score":5,"replay":"AA=="})", 1, "challenge_level100", 5},
      {R"({"board":"level-0","score":5,"replay":"AA=="})", 1, "challenge_level0", 5},
      {R"({"board":"level-101","score":5,"replay":"AA=="})", 1, "challenge_level0", 5},
      {R"({"board":"","score":5,"replay":"AA=="})", 1, "challenge_level0", 5},
      {R"({"score":5,"replay":"AA=="})", 1, "challenge_level0", 5},
      {R"({"board":"x9","score":"5","replay":"AA=="})", 1, "challenge_level0", 0},
      {R"({"board":"level-4","score":5,"replay":"A*A="})", 2, "", 0},
      {R"([1])", 1, "challenge_level0", 0},
      {"not json", 2, "", 0},
  };
  for (auto const& k : cases) {
    testsupport::fault(svc(), "/games/clovent/challenges/" + id, testsupport::answer(200, k.body));
    testing::internal::CaptureStderr();
    Held<Brevon::GetChallenge> g(new Brevon::GetChallenge(nullptr, "", id));
    EXPECT_EQ(settle(g.unsafeGetWrappedPointer()), k.result) << k.body;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("ostrel: онлайн: вызов: ") != std::string::npos, k.result == 2) << k.body << err;
    EXPECT_EQ(g->GetStatTypeCode(), k.code) << k.body;
    EXPECT_EQ(g->GetValue(), k.value) << k.body;
  }
  testsupport::signOut();
  Held<Brevon::GetChallenge> anonymous(new Brevon::GetChallenge(nullptr, "", id));
  EXPECT_EQ(anonymous->GetResult(), 2);
  EXPECT_EQ(anonymous->GetStatTypeCode(), "");
}

// The poll on the test's clock.
std::chrono::steady_clock::time_point s_now;
std::chrono::steady_clock::time_point testClock() { return s_now; }

class Poll : public Boards {
 protected:
  void SetUp() override {
    Boards::SetUp();
    s_now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    online::setPollClock(testClock);
    engine->getPendingChallenges().clear();
  }
  // A fetch still running would store into the next test's cycle: wait for it first.
  void TearDown() override {
    EXPECT_TRUE(testsupport::idle());
    online::setPollClock(nullptr);
    Boards::TearDown();
  }
  void at(double seconds) {
    s_now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1) +
            std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
    online::frame();
  }
  size_t fetches() {
    size_t n = 0;
    for (auto const& r : testsupport::seen(svc()).items())
      n += r["path"].str() == "/games/clovent/challenges/incoming";
    return n;
  }
  std::string challengeFrom(testsupport::TestUser const& from, std::string const& comment) {
    const auto r = svc().control("POST", "/test/challenges",
                                 "{\"fromUserId\":\"" + from.id + "\",\"toUserId\":\"" + user.id +
                                     "\",\"comment\":" + online::jsonString(comment) + "}");
    EXPECT_EQ(r.status, 200);
    return r.json().as_object().at("id").as_string().c_str();
  }
  std::vector<std::pair<std::string, std::string>> queue() {
    std::vector<std::pair<std::string, std::string>> out;
    for (auto const& c : engine->getPendingChallenges()) out.emplace_back(c.challengeId, c.alert);
    return out;
  }
};

TEST_F(Poll, FirstAtFiveSecondsThenEveryMinuteOneAtATime) {
  auto ann = svc().createUser("Ann" + std::to_string(++s_users));
  const std::string a = challengeFrom(ann, "hi"), b = challengeFrom(ann, "");
  at(0);
  at(4.999);
  EXPECT_TRUE(testsupport::idle());
  EXPECT_EQ(fetches(), 0u);
  at(5);
  EXPECT_TRUE(testsupport::idle());
  EXPECT_EQ(fetches(), 1u);
  EXPECT_TRUE(queue().empty()) << "handed over on the next frame";
  at(5.02);
  const std::string name = ann.name;
  using Q = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(queue(), (Q{{a, name + ": hi"}, {b, name}}));
  // Saved once with both: the game's file reads back the same queue.
  engine->loadPendingChallenges();
  EXPECT_EQ(queue(), (Q{{a, name + ": hi"}, {b, name}}));

  at(64.9);
  EXPECT_TRUE(testsupport::idle());
  EXPECT_EQ(fetches(), 0u);
  at(65);
  EXPECT_TRUE(testsupport::idle());
  EXPECT_EQ(fetches(), 1u);
  at(65.1);
  EXPECT_EQ(queue().size(), 2u) << "the same challenges listed again reach the game once";

  // A slow fetch: no second one while it runs, and the next follows on the first frame after it.
  testsupport::fault(svc(), "/games/clovent/challenges/incoming", "\"delayMs\":2000");
  at(125);
  EXPECT_EQ(Brevon::detail::runningWorkers(), 1);
  at(200);
  at(300);
  EXPECT_EQ(Brevon::detail::runningWorkers(), 1) << "one fetch at a time";
  EXPECT_TRUE(testsupport::idle());
  at(300.5);
  EXPECT_TRUE(testsupport::idle());
  EXPECT_EQ(fetches(), 2u);
  at(301);
  at(360);
  EXPECT_TRUE(testsupport::idle());
  EXPECT_EQ(fetches(), 0u) << "due a minute after the last start";
  at(360.5);
  EXPECT_TRUE(testsupport::idle());
  EXPECT_EQ(fetches(), 1u);
}

TEST_F(Poll, IncomingAnswersFailuresAndTheGamesOwnQueue) {
  // Already in the game's queue from an earlier run: not queued again.
  engine->getPendingChallenges().push_back({"77", "old"});
  testsupport::fault(svc(), "/games/clovent/challenges/incoming",
                     testsupport::answer(200, R"([{"id":"77","fromName":"Old"},{"id":"","fromName":"Nobody"},)"
                                              R"({"fromName":"Missing"},{"id":"8","fromName":"Ann","comment":"hi"},)"
                                              R"({"id":"8","fromName":"Ann","comment":"hi"},{"id":"9","comment":7},)"
                                              R"({"id":"10","fromName":"Ev\u001b[2Je","comment":"h\u0007i\u009b31m"}])"));
  at(0);
  at(5);
  EXPECT_TRUE(testsupport::idle());
  at(5.1);
  using Q = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(queue(), (Q{{"77", "old"}, {"8", "Ann: hi"}, {"9", ""}, {"10", "Eve: hi"}}));  // only printable text

  struct Case {
    int status;
    const char* body;
    bool logged;
  } const cases[] = {{500, "{}", true}, {200, "not json", true}, {401, R"({"message":"Sign in first"})", false}};
  double t = 5;
  for (auto const& c : cases) {
    testsupport::fault(svc(), "/games/clovent/challenges/incoming", testsupport::answer(c.status, c.body));
    testing::internal::CaptureStderr();
    t += 60;
    at(t);
    EXPECT_TRUE(testsupport::idle());
    at(t + 0.1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("ostrel: онлайн: пришедшие вызовы: ") != std::string::npos, c.logged) << c.status << err;
    EXPECT_EQ(queue().size(), 4u);
  }
  // The refused token ended the session: no poll goes out with it.
  testsupport::seen(svc());
  at(t + 60);
  EXPECT_TRUE(testsupport::idle());
  EXPECT_EQ(fetches(), 0u);
  t += 60;
  // A new sign-in polls again; signed out, the poll is skipped and still moves a minute on.
  user = svc().createUser("u" + std::to_string(++s_users));
  testsupport::signOut();
  testsupport::seen(svc());
  at(t + 60);
  EXPECT_TRUE(testsupport::idle());
  EXPECT_EQ(fetches(), 0u);
  testsupport::signIn(user.token);
  at(t + 119);
  EXPECT_TRUE(testsupport::idle());
  EXPECT_EQ(fetches(), 0u);
  at(t + 120);
  EXPECT_TRUE(testsupport::idle());
  EXPECT_EQ(fetches(), 1u);
}

TEST_F(Poll, WithoutTheGamesCanvasNothingStartsAndNothingIsHandedOver) {
  engine = nullptr;
  auto bo = svc().createUser("Bo" + std::to_string(++s_users));
  challengeFrom(bo, "");
  at(0);
  at(5);
  at(70);
  EXPECT_TRUE(testsupport::idle());
  EXPECT_EQ(fetches(), 0u);
  // The first poll stays due 5 s after the first call, canvas or not.
  engine = new AppEngine();
  engine->getPendingChallenges().clear();
  at(70.5);
  EXPECT_TRUE(testsupport::idle());
  EXPECT_EQ(fetches(), 1u);
  at(71);
  ASSERT_EQ(queue().size(), 1u);
  EXPECT_EQ(queue()[0].second, bo.name);
}

}  // namespace

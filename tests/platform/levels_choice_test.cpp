// Player levels chosen outside their own window: the two-player chapter select's items and time
// limits, and challenges on published levels (codes, the local exact version, downloads and the
// failures' texts) against the real service.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "game/GameHooks.h"
#include "game/GameStrings.h"
#include "game/ui/ChapterSelectWindows.h"
#include "game/ui/NotchedSlider.h"
#include "online/Json.h"
#include "online/Online.h"
#include "online/levels/OnlineLevels.h"
#include "orvo/Account.h"
#include "platform/levels/ChallengeLevels.h"
#include "platform/levels/LevelsMultiplayer.h"
#include "platform/levels/PlayerLevels.h"
#include "platform/levels/SoloBags.h"
#include "platform/settings/Settings.h"
#include "support/capture/StderrCapture.h"
#include "support/cloudplayer/PlayerService.h"
#include "support/files/Files.h"
#include "support/wait/WaitUntil.h"
#include "support/levelswindow/ServiceTests.h"
#include "support/levelswindow/WindowCopy.h"

using namespace port::platform;
namespace online = port::online;
using online::NetLevel;

namespace {

testing::Environment* const kEnv = levelswindow::addServiceEnvironment();

testsupport::ServiceProcess& svc() { return testsupport::playerService(); }
levelswindow::Engine& engine() { return levelswindow::sharedEngine("choice"); }
using levelswindow::parsed;
using levelswindow::takeRequests;


class Choice : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(engine().engine, nullptr);
    std::filesystem::remove_all(levelsDir());
    online::levels::resetKnown();
    port::platform::settings::set("online_server", svc().baseUrl());
    svc().control("DELETE", "/test/faults");
    svc().control("POST", "/test/settings", R"({"logRequests":true})");
    svc().control("DELETE", "/test/requests");
    clearPlayerLevel();
    registerPlayerLevelHooks();
    ostrel_solo_bags_menu(0);
  }
  void TearDown() override {
    // Replaced fetches end on their own; none is left running into the next test.
    EXPECT_TRUE(testsupport::waitUntil([] { return challengeWorkers() == 0; }));
    clearPlayerLevel();
    ostrel_solo_bags_menu(0);
  }
};

std::vector<std::string> titles(const UI::ChapterArrowedScroller& s) {
  std::vector<std::string> out;
  for (int i = 0; i < s.getItemCount(); ++i) {
    auto* item = static_cast<UI::ChapterSelectItem*>(s.getItem(i));
    out.push_back(gameStringUtf8(item->getName()));
  }
  return out;
}

UI::ChapterSelectItem* itemAt(const UI::ChapterArrowedScroller& s, int i) {
  return static_cast<UI::ChapterSelectItem*>(s.getItem(i));
}

}  // namespace

TEST_F(Choice, PlayerLevelsJoinTheScrollersByModeAndName) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, bool>> levels;  // name, bag hunt
    bool solo;
    int result;
    std::vector<std::string> race, bags;
  };
  const Case cases[] = {
      {"none", {}, false, 0, {}, {}},
      {"bag hunts alone", {{"Hunt", true}}, false, 0, {}, {"HUNT"}},
      {"two over one chapter, in name order", {{"zed", false}, {"Abc", false}, {"Hunt", true}}, false, 1,
       {"ABC", "ZED"}, {"HUNT"}},
      {"solo: no race levels", {{"zed", false}, {"Hunt", true}}, true, 0, {}, {"HUNT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(levelsDir());
    int n = 0;
    for (const auto& [name, bags] : c.levels)
      levelswindow::makeLevel("p" + std::to_string(n++), name, bags, "", bags ? "resource_12" : "resource_11");
    UI::ChapterArrowedScroller race, arenas;
    EXPECT_EQ(ostrel_mp_add_player_levels(c.solo ? nullptr : &race, &arenas), c.result);
    EXPECT_EQ(titles(race), c.race);
    EXPECT_EQ(titles(arenas), c.bags);
  }
  // A level whose palette is no map of the copy is never shown.
  std::filesystem::remove_all(levelsDir());
  levelswindow::makeLevel("elsewhere", "Elsewhere", false, "", "resource_99");
  UI::ChapterArrowedScroller race, arenas;
  EXPECT_EQ(ostrel_mp_add_player_levels(&race, &arenas), 0);
  EXPECT_EQ(race.getItemCount(), 0);
}

TEST_F(Choice, TheChapterSelectWindowOffersThemAfterTheGamesOwn) {
  levelswindow::makeLevel("mine", "Roof race");
  levelswindow::makeLevel("hunt", "Yard hunt", true, "", "resource_12");
  UI::ChapterSelectMultiplayerWindow w;
  ASSERT_GE(w.getRaceScroller().getItemCount(), 2);
  const std::vector<std::string> race = titles(w.getRaceScroller());
  EXPECT_EQ(race.back(), "ROOF RACE");
  EXPECT_EQ(titles(w.getBagScroller()).back(), "YARD HUNT");
  UI::ChapterSelectItem* own = itemAt(w.getRaceScroller(), w.getRaceScroller().getItemCount() - 1);
  ASSERT_NE(ostrel_mp_item_name(own), nullptr);
  EXPECT_STREQ(ostrel_mp_item_name(own), "Roof race");
  EXPECT_EQ(ostrel_mp_item_name(itemAt(w.getRaceScroller(), 0)), nullptr) << "a game chapter";
  EXPECT_EQ(own->getLevelObject(), AppEngine::getLevelData()->getLevel(1)) << "built as its base level";
}

TEST_F(Choice, ChoosingPlacesTheLevelAndAGameChapterClearsIt) {
  levelswindow::makeLevel("mine", "Roof race");
  UI::ChapterArrowedScroller race, arenas;
  race.addItem(new UI::ChapterSelectItemMultiplayer(*AppEngine::getLevelData()->getLevel(0)));
  ASSERT_EQ(ostrel_mp_add_player_levels(&race, &arenas), 1);
  ostrel_mp_choose(itemAt(race, 1));
  AppEngine::getLevelData()->setCurrentLevelByIndex(3, 1);
  EXPECT_TRUE(playerLevelPlaying());
  {
    testsupport::StderrCapture log;
    ostrel_mp_choose(itemAt(race, 0));
    EXPECT_NE(log.text().find("больше не идёт"), std::string::npos) << log.text();
  }
  EXPECT_FALSE(playerLevelPlaying());
  // Deleted since the window was built: the missing file is logged, nothing is placed.
  std::filesystem::remove_all(levelsDir() + "/mine");
  testsupport::StderrCapture log;
  ostrel_mp_choose(itemAt(race, 1));
  EXPECT_NE(log.text().find("ostrel: уровень игрока mine вдвоём: level.json — нет такого файла\n"), std::string::npos) << log.text();
  EXPECT_FALSE(playerLevelPlaying());
}

TEST_F(Choice, ABagHuntsOwnLimitTicksOnlyWhenTheSelectionMoves) {
  levelswindow::makeLevel("a", "Short", true, "", "resource_12");
  levelswindow::makeLevel("b", "Long", true, "", "resource_12");
  ASSERT_TRUE(testsupport::writeFile(levelsDir() + "/b/level.json",
                                     "{\"name\": \"Long\", \"palette\": \"resource_12\", \"mode\": \"bags\", \"timeLimit\": 300000}"));
  UI::ChapterArrowedScroller arenas;
  arenas.addItem(new UI::ChapterSelectItemMultiplayer(*AppEngine::getLevelData()->getLevel(2)));
  ostrel_mp_add_player_levels(nullptr, &arenas);
  ASSERT_EQ(arenas.getItemCount(), 3);
  UI::ChapterSelectItem* game = itemAt(arenas, 0);
  UI::ChapterSelectItem* longer = itemAt(arenas, 1);  // "Long" before "Short"
  UI::ChapterSelectItem* shorter = itemAt(arenas, 2);
  struct Step {
    UI::ChapterSelectItem* item;
    int limit;
  };
  const Step steps[] = {{shorter, 120000}, {shorter, 0}, {longer, 300000}, {shorter, 120000},
                        {game, 0},         {nullptr, 0}, {longer, 300000}, {longer, 0}};
  int i = 0;
  for (const Step& s : steps) EXPECT_EQ(ostrel_mp_item_new_limit(s.item), s.limit) << "step " << i++;
  // The solo best line: the player level's own best; a game arena's from solo_bags.txt.
  ASSERT_TRUE(testsupport::writeFile(levelsDir() + "/a/best_bags", "7/12\n"));
  EXPECT_NE(ostrel_solo_bags_item_best(shorter, 180000), nullptr);
}

TEST_F(Choice, ABagHuntsBestLineIsTheOneSavedWhenTheListWasFilled) {
  levelswindow::makeLevel("a", "Short", true, "", "resource_12");
  const auto text = [](midp::StringBuffer* b) {
    if (b == nullptr) return std::string("null");
    midp::ReferenceCountedPointer<midp::String> s(b->toString());
    return gameStringUtf8(s);
  };
  const std::string none = text(bestLine({}));
  const std::string seven = text(bestLine({7, 12, 0}));
  const std::string nine = text(bestLine({9, 12, 0}));
  ASSERT_NE(seven, nine);
  const struct {
    const char* bestBags;  // null: no file
    const std::string& line;
  } cases[] = {{nullptr, none}, {"7/12\n", seven}, {"9/12", nine}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bestBags != nullptr ? c.bestBags : "none");
    if (c.bestBags != nullptr) {
      ASSERT_TRUE(testsupport::writeFile(levelsDir() + "/a/best_bags", c.bestBags));
    }
    UI::ChapterArrowedScroller arenas;
    ostrel_mp_add_player_levels(nullptr, &arenas);
    ASSERT_EQ(arenas.getItemCount(), 1);
    EXPECT_EQ(text(ostrel_solo_bags_item_best(itemAt(arenas, 0), 180000)), c.line);
  }
}

// ---- Challenges

namespace {

NetLevel publish(const testsupport::TestUser& u, const std::string& name, bool bags = false) {
  const std::string map = levelswindow::mapText(bags);
  const std::string body = "{\"name\":" + online::jsonString(name) + ",\"base\":\"" +
                           (bags ? "resource_12" : "resource_11") + "\",\"mode\":\"" + (bags ? "bags" : "race") +
                           "\",\"timeLimit\":120000,\"data\":\"" + online::base64Encode(map.data(), map.size()) + "\"}";
  auto r = svc().post("/games/clovent/levels", body, u.token);
  EXPECT_EQ(r.status, 201) << r.body;
  return online::levelOf(parsed(r.body));
}

std::string code(const NetLevel& l, int version) { return "challenge_u" + l.id + "v" + std::to_string(version); }

// Polls until the fetch ends.
int pollDone(int* base, int* textId) {
  int r = 0;
  EXPECT_TRUE(testsupport::waitUntil([&] { return (r = ostrel_challenge_level_poll(base, textId)) != 0; }));
  return r;
}

void writeLocal(const std::string& id, const NetLevel& l, int version, const std::string& map) {
  ASSERT_TRUE(testsupport::writeFile(levelsDir() + "/" + id + "/level.json",
                                     "{\"name\": \"Local\", \"palette\": \"resource_11\", \"origin\": \"downloaded\", "
                                     "\"server\": {\"id\": \"" + l.id + "\", \"version\": " + std::to_string(version) + "}}"));
  ASSERT_TRUE(testsupport::writeFile(levelsDir() + "/" + id + "/level.bin", map));
}

}  // namespace

TEST_F(Choice, MalformedChallengeCodesFailAtOnce) {
  EXPECT_EQ(ostrel_challenge_level_begin("challenge_level3"), 0) << "a chapter's code is the game's";
  EXPECT_EQ(ostrel_challenge_level_begin(nullptr), 0);
  const std::string hex24 = "0123456789abcdefABCDEF01";
  for (const std::string& bad : {"challenge_u" + hex24 + "v0", "challenge_u" + hex24, "challenge_u" + hex24.substr(1) + "v1",
                                 "challenge_u" + hex24.substr(0, 23) + "gv1", "challenge_u" + hex24 + "v-3"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(ostrel_challenge_level_begin(bad.c_str()), 1);
    int base = -7, text = 0;
    EXPECT_EQ(ostrel_challenge_level_poll(&base, &text), -1) << "no thread: the first poll already answers";
    EXPECT_EQ(text, 2520);
    EXPECT_EQ(base, -7);
  }
  int text = 0;
  EXPECT_EQ(ostrel_challenge_level_poll(nullptr, &text), -1) << "nothing left to poll";
  EXPECT_EQ(text, 2520);
  EXPECT_TRUE(takeRequests().empty());
}

TEST_F(Choice, ChallengeLevelsFromTheLocalCopyOrTheCatalogue) {
  const testsupport::TestUser u = svc().createUser("challenger");
  const NetLevel l = publish(u, "Challenge roof");
  const std::string map = levelswindow::mapText(false);
  int base = -1, text = 0;
  {
    // The exact version here: no request at all.
    writeLocal("here", l, l.version, map);
    takeRequests();
    ASSERT_EQ(ostrel_challenge_level_begin(code(l, l.version).c_str()), 1);
    testsupport::StderrCapture log;
    EXPECT_EQ(pollDone(&base, &text), 1);
    EXPECT_EQ(base, 1);
    EXPECT_TRUE(takeRequests().empty()) << "the service saw nothing";
    EXPECT_NE(log.text().find("ostrel: уровень игрока here — вызов, на месте главы 1"), std::string::npos) << log.text();
    AppEngine::getLevelData()->setCurrentLevelByIndex(2, 1);
    EXPECT_TRUE(playerLevelPlaying());
    clearPlayerLevel();
  }
  {
    // The exact version with a damaged map: fetched again rather than failing for good.
    ASSERT_TRUE(testsupport::writeFile(levelsDir() + "/here/level.bin", "abc"));
    ASSERT_EQ(ostrel_challenge_level_begin(code(l, l.version).c_str()), 1);
    EXPECT_EQ(pollDone(&base, &text), 1);
    EXPECT_FALSE(takeRequests().empty());
    EXPECT_TRUE(std::filesystem::exists(levelsDir() + "/net-" + l.id + "/level.bin"));
    clearPlayerLevel();
  }
  {
    // Another local version only: the challenge's version is downloaded and played.
    std::filesystem::remove_all(levelsDir());
    writeLocal("old", l, l.version + 1, map);
    ASSERT_EQ(ostrel_challenge_level_begin(code(l, l.version).c_str()), 1);
    testsupport::StderrCapture log;
    EXPECT_EQ(pollDone(&base, &text), 1);
    EXPECT_NE(log.text().find("уровень net-" + l.id), std::string::npos) << log.text();
    clearPlayerLevel();
  }
  struct Failure {
    const char* what;
    std::string code;
    int status, text;
    const char* log;
  };
  const NetLevel hunt = publish(u, "Challenge hunt", true);
  const Failure failures[] = {
      {"not on the server", "challenge_u0123456789abcdef01234567v1", -1, 2521, "уровня на сервере нет"},
      {"another version there", code(l, l.version + 5), -1, 2522, "уровень с тех пор обновлён"},
      {"a bag hunt", code(hunt, hunt.version), -1, 2520, "сбор сумок, а вызов — гонка"},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.what);
    testsupport::StderrCapture log;
    ASSERT_EQ(ostrel_challenge_level_begin(f.code.c_str()), 1);
    EXPECT_EQ(pollDone(&base, &text), f.status);
    EXPECT_EQ(text, f.text);
    EXPECT_TRUE(testsupport::waitUntil([&] { return log.text().find(f.log) != std::string::npos; })) << log.text();
  }
  // The service out of reach: may be tried again.
  port::platform::settings::set("online_server", "http://127.0.0.1:1");
  std::filesystem::remove_all(levelsDir());
  ASSERT_EQ(ostrel_challenge_level_begin(code(l, l.version).c_str()), 1);
  EXPECT_EQ(pollDone(&base, &text), -2);
  EXPECT_EQ(text, 2523);
}

TEST_F(Choice, ASecondChallengeReplacesTheFirst) {
  const testsupport::TestUser u = svc().createUser("twice");
  const NetLevel slow = publish(u, "Slow one"), quick = publish(u, "Quick one");
  writeLocal("quick", quick, quick.version, levelswindow::mapText(false));
  ASSERT_EQ(svc().control("POST", "/test/faults", R"({"method":"GET","path":"/games/clovent/levels/)" + slow.id +
                                                       R"(","delayMs":600})")
                .status,
            200);
  ASSERT_EQ(ostrel_challenge_level_begin(code(slow, slow.version).c_str()), 1);
  ASSERT_EQ(ostrel_challenge_level_begin(code(quick, quick.version).c_str()), 1);
  int base = -1, text = 0;
  testsupport::StderrCapture log;
  EXPECT_EQ(pollDone(&base, &text), 1);
  EXPECT_NE(log.text().find("уровень игрока quick — вызов"), std::string::npos) << log.text();
  // The first one's worker ends on its own; nobody reads it.
  EXPECT_TRUE(testsupport::waitUntil([&] { return log.text().find(slow.id + " версии") != std::string::npos; }));
  EXPECT_EQ(ostrel_challenge_level_poll(&base, &text), -1);
  clearPlayerLevel();
}

TEST_F(Choice, ChallengesMaySendOnlyFromLevelsWithABoard) {
  EXPECT_EQ(ostrel_challenge_allowed(), 1) << "a chapter";
  levelswindow::makeLevel("plain", "Plain");
  int base = -1;
  std::string error;
  ASSERT_TRUE(startPlayerLevelTogether("plain", &base, &error, false)) << error;
  AppEngine::getLevelData()->setCurrentLevelByIndex(1, base);
  ASSERT_TRUE(playerLevelPlaying());
  EXPECT_EQ(ostrel_challenge_allowed(), 0) << "no online board";
  EXPECT_FALSE(challengeLevelHooks().challengeAllowed());
}

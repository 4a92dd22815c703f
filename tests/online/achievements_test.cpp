// The achievement catalogue (its file, its folder search and the shipped one), the game's
// achievement save, and the queue and sent records as texts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "online/Achievements.h"
#include "online/Json.h"
#include "support/capture/StderrCapture.h"
#include "support/files/Files.h"

namespace ach = port::achievements;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

std::string be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

std::string floatBits(float f) {
  uint32_t v = 0;
  std::memcpy(&v, &f, sizeof v);
  return be32(v);
}

// A save with count, sixteen counters (floats at 8 … 14 taken from floats) and the flags.
std::string save(uint32_t count, const std::vector<int32_t>& ints, const std::vector<float>& floats,
                 const std::string& flags) {
  std::string out = be32(count);
  for (int i = 0; i < 16; ++i) {
    if (i >= 8 && i <= 14) {
      const size_t f = static_cast<size_t>(i - 8);
      out += floatBits(f < floats.size() ? floats[f] : 0.0f);
    } else {
      const size_t k = i < 8 ? static_cast<size_t>(i) : 8;
      out += be32(static_cast<uint32_t>(k < ints.size() ? ints[k] : 0));
    }
  }
  return out + flags;
}

std::string catalogueText(const std::string& elements) { return "{\"achievements\":[" + elements + "]}"; }

}  // namespace

TEST(AchievementCatalog, ElementsWithoutKeyOrEnglishTitleAreDroppedAndTheRestReadInFull) {
  std::vector<std::string> asked;
  auto icon = [&](const std::string& name) {
    asked.push_back(name);
    return "bytes of " + name;
  };
  std::vector<ach::Entry> out;
  ASSERT_TRUE(ach::parseCatalog(
      catalogueText(R"({"key":"full","title":{"en":"Full","ru":"Полный","de":"Voll"},"description":{"en":"D","ru":"О"},
                       "trigger":{"index":4,"metric":"runDist"},"progress":{"target":100,"unit":"m"},"icon":"full.svg"},
                      {"title":{"en":"No key"}},
                      {"key":"","title":{"en":"Empty key"}},
                      {"key":"russian-only","title":{"ru":"Только русский"}},
                      {"key":"empty-english","title":{"en":"","ru":"Пусто"}},
                      {"key":"bare","title":{"en":"Bare"},"icon":"../../etc/passwd"},
                      {"key":"fraction","title":{"en":"F"},"trigger":{"index":2.5},"progress":{"target":"7"},"icon":"a/b.svg"},
                      7, "text")"),
      icon, &out));
  ASSERT_EQ(out.size(), 3u);
  const ach::Entry& full = out[0];
  EXPECT_EQ(full.key, "full");
  EXPECT_EQ(full.index, 4);
  EXPECT_EQ(full.metric, "runDist");
  EXPECT_EQ(full.target, 100);
  EXPECT_EQ(full.unit, "m");
  EXPECT_EQ(full.icon, "bytes of full.svg");
  EXPECT_EQ(full.title.at("de"), "Voll") << "other languages are kept";
  // Defaults where members are missing or of the wrong kind; names that leave the icon folder are
  // never asked for.
  for (const ach::Entry* e : {&out[1], &out[2]}) {
    EXPECT_EQ(e->index, -1) << e->key;
    EXPECT_EQ(e->target, 0) << e->key;
    EXPECT_TRUE(e->metric.empty() && e->unit.empty() && e->icon.empty()) << e->key;
  }
  EXPECT_EQ(asked, std::vector<std::string>{"full.svg"});

  EXPECT_FALSE(ach::parseCatalog("{\"achievements\":[", icon, &out));
  ASSERT_TRUE(ach::parseCatalog("{\"other\":1}", icon, &out));
  EXPECT_TRUE(out.empty());
}

TEST(AchievementCatalog, TitlesAndDescriptionsFallBackToEnglish) {
  struct Case {
    std::map<std::string, std::string> texts;
    bool russian;
    std::string title, description;
  };
  const Case cases[] = {
      {{{"en", "E"}, {"ru", "Р"}}, true, "Р", "Р"},
      {{{"en", "E"}, {"ru", "Р"}}, false, "E", "E"},
      {{{"en", "E"}}, true, "E", "E"},
      {{{"en", "E"}, {"ru", ""}}, true, "E", "E"},
      {{{"ru", "Р"}}, false, "", ""},
      {{{"de", "D"}}, true, "", ""},
      {{}, true, "", ""},
  };
  for (const Case& c : cases) {
    ach::Entry e;
    e.title = c.texts;
    e.description = c.texts;
    EXPECT_EQ(e.titleIn(c.russian), c.title);
    EXPECT_EQ(e.descriptionIn(c.russian), c.description);
  }
  ach::Entry a, b;
  EXPECT_EQ(&a.descriptionIn(true), &b.descriptionIn(false)) << "one shared empty text";
}

TEST(AchievementCatalog, TheFolderIsFoundFromUpToFiveParentsAndOnlyWhenTrusted) {
  TempDir top;
  ASSERT_TRUE(writeFile(top / "config/achievements/clovent.json",
                        catalogueText(R"({"key":"k","title":{"en":"K"},"icon":"k.svg"},
                                         {"key":"up","title":{"en":"U"},"icon":"../clovent.json"})")));
  ASSERT_TRUE(writeFile(top / "config/achievements/clovent/k.svg", "<svg/>"));
  std::string five = top.path();
  for (const char* level : {"a", "b", "c", "d", "e"}) five += std::string("/") + level;
  ASSERT_TRUE(testsupport::makeDirs(five + "/f"));

  EXPECT_EQ(ach::findCatalogFolder(top.path() + "//"), top / "config/achievements");
  EXPECT_EQ(ach::findCatalogFolder(five), top / "config/achievements") << "the sixth try";
  EXPECT_EQ(ach::findCatalogFolder(five + "/f"), "") << "six levels below";

  std::vector<ach::Entry> entries = ach::loadCatalog(five + "/");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].icon, "<svg/>");
  EXPECT_EQ(entries[1].icon, "") << "an icon name that leaves its folder reads nothing";

  // A folder anyone may write to, at any step of the path, is passed over with a line.
  const std::string achievements = top / "config/achievements";
  for (const std::string& open : {top / "config", achievements, achievements + "/clovent.json"}) {
    struct stat st {};
    ASSERT_EQ(::stat(open.c_str(), &st), 0);
    ASSERT_EQ(::chmod(open.c_str(), st.st_mode | S_IWOTH), 0);
    testsupport::StderrCapture err;
    EXPECT_EQ(ach::findCatalogFolder(top.path()), "") << open;
    EXPECT_NE(err.stop().find("ostrel: ачивки: " + achievements + " пропущена"), std::string::npos);
    ASSERT_EQ(::chmod(open.c_str(), st.st_mode), 0);
  }
  // So is one another user owns (root may hand it over; others cannot make one to test with).
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(achievements.c_str(), 65534, 65534), 0);
    EXPECT_EQ(ach::findCatalogFolder(top.path()), "");
    ASSERT_EQ(::chown(achievements.c_str(), 0, 0), 0);
  }
  // An icon folder open to anyone gives no icons.
  const std::string icons = achievements + "/clovent";
  ASSERT_EQ(::chmod(icons.c_str(), 0777), 0);
  entries = ach::loadCatalog(top.path());
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].icon, "");
  ASSERT_EQ(::chmod(icons.c_str(), 0755), 0);

  TempDir none;
  testsupport::StderrCapture err;
  EXPECT_TRUE(ach::loadCatalog(none.path()).empty());
  ASSERT_TRUE(writeFile(none / "config/achievements/clovent.json", "{not json"));
  EXPECT_TRUE(ach::loadCatalog(none.path()).empty());
  const std::string text = err.stop();
  const std::string line = "ostrel: ачивки: каталога config/achievements/clovent.json нет — без своих уведомлений\n";
  EXPECT_EQ(text, line + line);
}

TEST(AchievementCatalog, TheShippedCatalogueIsCompleteAndFoundFromTheProgram) {
  const std::vector<ach::Entry>& entries = ach::catalog();
  ASSERT_GE(entries.size(), 10u);
  std::set<std::string> keys;
  std::set<int> indices;
  const std::set<std::string> metrics(std::begin(ach::kMetrics), std::end(ach::kMetrics));
  for (const ach::Entry& e : entries) {
    EXPECT_TRUE(ach::validKey(e.key)) << e.key;
    EXPECT_TRUE(keys.insert(e.key).second) << e.key;
    EXPECT_TRUE(e.index >= 0 && indices.insert(e.index).second) << e.key;
    EXPECT_FALSE(e.title.at("en").empty());
    EXPECT_FALSE(e.titleIn(true) == e.titleIn(false)) << e.key << ": a Russian title of its own";
    EXPECT_FALSE(e.descriptionIn(true) == e.descriptionIn(false)) << e.key;
    EXPECT_NE(e.icon.find("<path d=\""), std::string::npos) << e.key << ": an icon the notifications draw";
    if (e.target > 0) {
      EXPECT_TRUE(metrics.count(e.metric)) << e.key;
    }
    EXPECT_EQ(ach::byKey(e.key), &e);
    EXPECT_EQ(ach::byIndex(e.index), &e);
  }
  EXPECT_EQ(ach::byKey("First-Run"), nullptr) << "keys are case-sensitive";
  EXPECT_EQ(ach::byIndex(-1), nullptr);
  EXPECT_EQ(&ach::catalog(), &entries) << "loaded once";
}

TEST(AchievementLocal, TheSaveIsCheckedWholeAndItsCountersRead) {
  struct Case {
    const char* what;
    std::string bytes;
    bool ok;
    size_t flags;
  };
  const Case cases[] = {
      {"68 bytes, no achievements", save(0, {}, {}, ""), true, 0},
      {"three flags and trailing bytes", save(3, {}, {}, std::string("\x00\x01\x07xyz", 6)), true, 3},
      {"1000 achievements", save(1000, {}, {}, std::string(1000, '\1')), true, 1000},
      {"count 1001 although the size fits", save(1001, {}, {}, std::string(1001, '\1')), false, 0},
      {"shorter than its flags", save(3, {}, {}, "\x01\x01"), false, 0},
      {"shorter than the header", save(0, {}, {}, "").substr(0, 67), false, 0},
      {"empty", "", false, 0},
  };
  for (const Case& c : cases) {
    const ach::Local local = ach::parseLocal(c.bytes);
    EXPECT_EQ(local.ok, c.ok) << c.what;
    EXPECT_EQ(local.unlocked.size(), c.flags) << c.what;
    EXPECT_EQ(local.metrics.size(), c.ok ? 16u : 0u) << c.what;
  }
  const ach::Local three = ach::parseLocal(save(3, {}, {}, std::string("\x00\x01\x07", 3)));
  EXPECT_EQ(three.unlocked, (std::vector<bool>{false, true, true}));

  const float inf = std::numeric_limits<float>::infinity();
  const ach::Local l = ach::parseLocal(save(0, {-5, 1, 2, 3, 4, 5, 6, 7, 123456789},
                                            {12.9f, -3.5f, inf, -inf, std::nanf(""), 1e-40f, 3e9f}, ""));
  ASSERT_TRUE(l.ok);
  EXPECT_EQ(l.metrics.at("deaths"), -5) << "integers as stored";
  EXPECT_EQ(l.metrics.at("unk1c"), 7);
  EXPECT_EQ(l.metrics.at("runDist"), 12);
  EXPECT_EQ(l.metrics.at("wallRunDist"), 0) << "-3.5";
  EXPECT_EQ(l.metrics.at("climbDist"), 0) << "infinity";
  EXPECT_EQ(l.metrics.at("ziplineDist"), 0) << "minus infinity";
  EXPECT_EQ(l.metrics.at("balanceDist"), 0) << "NaN";
  EXPECT_EQ(l.metrics.at("slideDist"), 0) << "subnormal";
  EXPECT_EQ(l.metrics.at("fallDist"), INT32_MAX) << "saturated";
  EXPECT_EQ(l.metrics.at("timeMillis"), 123456789);

  ach::Entry e;
  e.metric = "timeMillis";
  EXPECT_EQ(ach::currentOf(e, l), 123456789);
  e.metric = "noSuchCounter";
  EXPECT_EQ(ach::currentOf(e, l), -1);
  e.metric = "";
  EXPECT_EQ(ach::currentOf(e, l), -1);
  e.metric = "runDist";
  EXPECT_EQ(ach::currentOf(e, ach::Local{}), -1);
}

TEST(AchievementRecords, MergingKeepsOneItemPerKeyWithTheFirstKnownTimeAndTheHighestProgress) {
  struct Case {
    std::vector<ach::Item> merged;
    int64_t unlockedAt;
    int32_t current;
  };
  const Case cases[] = {
      {{{"k", 0, -1}, {"k", 300, -1}}, 300, -1},
      {{{"k", 300, -1}, {"k", 0, -1}}, 300, -1},
      {{{"k", 100, -1}, {"k", 200, -1}}, 100, -1},
      {{{"k", -1, 5}, {"k", -1, 3}}, -1, 5},
      {{{"k", -1, 5}, {"k", -1, 3}, {"k", 400, -1}}, 400, 5},
      {{{"k", 0, -1}, {"k", -1, 9}}, 0, 9},
  };
  for (const Case& c : cases) {
    std::vector<ach::Item> queue{{"first", -1, 1}};
    for (const ach::Item& i : c.merged) ach::mergeItem(&queue, i);
    ASSERT_EQ(queue.size(), 2u);
    EXPECT_EQ(queue[0].key, "first");
    EXPECT_EQ(queue[1].unlockedAt, c.unlockedAt);
    EXPECT_EQ(queue[1].current, c.current);
  }
  std::vector<ach::Item> queue;
  ach::mergeItem(&queue, {"k", -1, 5});
  ach::mergeItem(&queue, {"k", 1700000000, -1});
  EXPECT_EQ(ach::sendBody(queue[0]), R"({"unlocked":true,"unlockedAt":"2023-11-14T22:13:20Z","current":5})");
}

TEST(AchievementRecords, SendBodies) {
  EXPECT_EQ(ach::sendBody({"k", 0, -1}), R"({"unlocked":true})");
  EXPECT_EQ(ach::sendBody({"k", -1, 7}), R"({"current":7})");
  EXPECT_EQ(ach::sendBody({"k", -1, -1}), "{}");
  EXPECT_EQ(ach::sendBody({"k", 0, 0}), R"({"unlocked":true,"current":0})");
}

TEST(AchievementRecords, TheQueueAndSentFilesHaveTheirExactTextAndBadOnesReadAsEmpty) {
  const std::vector<ach::Item> items{{"wall-walker", 0, -1}, {"bags_2", -1, 12}, {"x", 1700000000, 3}};
  const std::string text = ach::queueText(items);
  EXPECT_EQ(text,
            "{\"items\":[{\"key\":\"wall-walker\",\"unlockedAt\":0,\"current\":-1},"
            "{\"key\":\"bags_2\",\"unlockedAt\":-1,\"current\":12},"
            "{\"key\":\"x\",\"unlockedAt\":1700000000,\"current\":3}]}\n");
  const std::vector<ach::Item> back = ach::parseQueue(text);
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[2].unlockedAt, 1700000000);
  EXPECT_EQ(ach::queueText({}), "{\"items\":[]}\n");

  // Elements of the wrong kind are passed over; numbers that are not integers read as -1.
  const std::vector<ach::Item> odd = ach::parseQueue(
      R"({"items":[1,{"key":""},{"key":5},{"key":"a/b"},{"key":"../x"},{"key":"ok","unlockedAt":1.5,"current":"3"},{"key":"ok","current":4}]})");
  ASSERT_EQ(odd.size(), 1u);
  EXPECT_EQ(odd[0].key, "ok");
  EXPECT_EQ(odd[0].unlockedAt, -1);
  EXPECT_EQ(odd[0].current, 4) << "repeats of a key merge";
  for (const char* bad : {"", "{\"items\":[", "\x01\x02", "[]", "{\"items\":{}}"}) EXPECT_TRUE(ach::parseQueue(bad).empty()) << bad;

  ach::Sent sent{"ann \"q\"", {{"b", {true, 5}}, {"B", {false, 0}}, {"a", {true, -1}}}};
  const std::string st = ach::sentText(sent);
  EXPECT_EQ(st,
            "{\"account\":\"ann \\\"q\\\"\",\"sent\":{\"B\":{\"unlocked\":false,\"current\":0},"
            "\"a\":{\"unlocked\":true,\"current\":-1},\"b\":{\"unlocked\":true,\"current\":5}}}\n");
  const ach::Sent read = ach::parseSent(st, "ann \"q\"");
  EXPECT_EQ(read.sent.size(), 3u);
  EXPECT_TRUE(read.sent.at("b").unlocked);
  EXPECT_TRUE(ach::parseSent(st, "ann").sent.empty()) << "another account";
  EXPECT_TRUE(ach::parseSent(st, "ANN \"Q\"").sent.empty()) << "exact comparison";
  EXPECT_TRUE(ach::parseSent(st.substr(0, st.size() - 4), "ann \"q\"").sent.empty()) << "cut short";
  const ach::Sent lax = ach::parseSent(R"({"account":"a","sent":{"k":{"unlocked":1},"m":7}})", "a");
  ASSERT_EQ(lax.sent.size(), 2u);
  EXPECT_FALSE(lax.sent.at("k").unlocked) << "not a boolean";
  EXPECT_EQ(lax.sent.at("k").current, -1) << "missing";
  EXPECT_EQ(lax.account, "a");
}

TEST(AchievementRecords, KeysOutsideTheSafeSetAreRefusedAndPathsEncoded) {
  for (const char* good : {"a", "Wall-Walker_2", "0-9"}) EXPECT_TRUE(ach::validKey(good)) << good;
  for (const char* bad : {"", "a/b", "..", "a b", "a?b", "ключ", "a%2F", "a.b", "a\nb"})
    EXPECT_FALSE(ach::validKey(bad)) << bad;
  EXPECT_EQ(ach::percentEncode("Wall-Walker_2"), "Wall-Walker_2");
  EXPECT_EQ(ach::percentEncode("a/b ?#%"), "a%2Fb%20%3F%23%25");
  EXPECT_EQ(ach::percentEncode("ж"), "%D0%B6");
}

// The string tables: reading rows and refusing bad ones, where the tables are looked for, and
// applying them to loaded pools.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/GameStrings.h"
#include "platform/process/Process.h"
#include "platform/strings/StringOverrides.h"
#include "support/capture/StderrCapture.h"
#include "support/files/Files.h"

namespace {

using Pool = std::vector<midp::ReferenceCountedPointer<midp::String>>;
namespace ov = port::overrides;

void resetTables() {
  ov::g_rows.clear();
  ov::g_hints.clear();
  std::memset(ov::g_hintId, 0, sizeof ov::g_hintId);
  ov::g_loaded = false;
}

Pool pool(std::vector<char const*> texts) {
  Pool p;
  for (char const* t : texts) p.emplace_back(t ? newGameString(t) : nullptr);
  return p;
}

std::vector<std::string> texts(Pool const& p) {
  std::vector<std::string> out;
  for (auto const& s : p) out.push_back(s ? gameStringUtf8(s) : "<null>");
  return out;
}

midp::ReferenceCountedPointer<midp::String> lang(char const* name) {
  return midp::ReferenceCountedPointer<midp::String>(newGameString(name));
}

class StringOverrides : public ::testing::Test {
 protected:
  void SetUp() override {
    resetTables();
    unsetenv("OSTREL_STRINGS");
  }
  void TearDown() override {
    resetTables();
    unsetenv("OSTREL_STRINGS");
  }
  testsupport::TempDir dir_;
};

TEST_F(StringOverrides, ReadsRowsAndRefusesBadLinesByNumber) {
  std::string const longText(70 * 1024, 'x');
  std::string table =
      "\xEF\xBB\xBF"
      "0\t1\ten\tthe byte-order mark spoils this pool column\n"  // 1
      "# a comment\n"                                            // 2
      "\n"                                                       // 3
      "1\t2053\ten\tPool one, index five\r\n"                    // 4
      "1\t0x801\tfr\tHex \t with\ttabs kept\n"                   // 5
      "1\t5\ten\tnot in pool one\n"                              // 6
      "0\t7\ten\n"                                               // 7: three columns
      "zero\t7\ten\tx\n"                                         // 8
      "0\t7 \ten\tx\n"                                           // 9: trailing space
      "0\t\ten\tx\n"                                             // 10: empty number
      "  +0\t  0X0A\tes_ES\tpadded and signed\r\r\n"             // 11
      "2\t" +
      std::to_string(2 * 2048 + 3) +
      "\tde\tDrück {tap}\n"  // 12
      "0\t3\ten\t" +
      longText +
      "\n"                      // 13, 14 (split at 65535 bytes)
      "0\t-1\ten\tnegative\n";  // 15 or later
  testsupport::writeFile(dir_ / "t.tsv", table);
  testsupport::StderrCapture err;
  ov::readTable(dir_ / "t.tsv");
  std::string const log = err.stop();
  std::string const p = dir_ / "t.tsv";
  EXPECT_NE(log.find(p + ":1: пул или номер не число\n"), std::string::npos) << log;
  EXPECT_NE(log.find(p + ":6: пул 1 не совпадает с номером\n"), std::string::npos);
  EXPECT_NE(log.find(p + ":7: нужны пул, номер, язык и текст через таб\n"), std::string::npos);
  EXPECT_NE(log.find(p + ":8: пул или номер не число\n"), std::string::npos);
  EXPECT_NE(log.find(p + ":9: пул или номер не число\n"), std::string::npos);
  EXPECT_NE(log.find(p + ":10: пул или номер не число\n"), std::string::npos);
  // The rest of the long line is a line of its own, with no tabs.
  EXPECT_NE(log.find(p + ":14: нужны пул, номер, язык и текст через таб\n"), std::string::npos);
  EXPECT_NE(log.find(p + ":15: пул 0 не совпадает с номером\n"), std::string::npos);

  ASSERT_EQ(ov::g_rows.size(), 5u);
  struct Want {
    int pool, index;
    char const* language;
    std::string text;
  } const want[] = {
      {1, 5, "en", "Pool one, index five"},
      {1, 1, "fr", "Hex \t with\ttabs kept"},
      {0, 10, "es_ES", "padded and signed"},
      {2, 3, "de", "Drück {tap}"},
      {0, 3, "en", ""},  // checked by length below
  };
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ov::g_rows[i].pool, want[i].pool);
    EXPECT_EQ(ov::g_rows[i].index, want[i].index);
    EXPECT_EQ(ov::g_rows[i].language, want[i].language);
    if (i < 4) {
      EXPECT_EQ(ov::g_rows[i].text, want[i].text);
    }
  }
  // A line is read in 65,535 bytes at most; "0\t3\ten\t" takes 7 of them.
  EXPECT_EQ(ov::g_rows[4].text.size(), 65535u - 7);
  EXPECT_EQ(ov::g_rows[4].text.find_first_not_of('x'), std::string::npos);
  // Only the row with a marker is a hint, flagged by its whole id.
  ASSERT_EQ(ov::g_hints.size(), 1u);
  EXPECT_EQ(ov::g_hints[0].id, 2 * 2048 + 3);
  EXPECT_EQ(ov::g_hints[0].text, "Drück {tap}");
  int flagged = 0;
  for (int id = 0; id < ov::kHintIds; ++id) flagged += ov::g_hintId[id];
  EXPECT_EQ(flagged, 1);
  EXPECT_EQ(ov::g_hintId[2 * 2048 + 3], 1);
}

TEST_F(StringOverrides, NumbersReadLikeStrtol) {
  struct Case {
    char const* column;
    bool ok;
    long value;
  } const cases[] = {
      {"2049", true, 2049}, {"0x801", true, 2049}, {"0X801", true, 2049}, {" -3", true, -3},
      {"+7", true, 7},      {"010", true, 10},     {"", false, 0},        {"0x", false, 0},
      {"12a", false, 0},    {"1 ", false, 0},      {"- 1", false, 0},     {"99999999999", false, 0},
  };
  for (auto const& c : cases) {
    long v = -99;
    EXPECT_EQ(ov::parseNumber(c.column, v), c.ok) << c.column;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.column;
    }
  }
}

TEST_F(StringOverrides, PoolsGrowWithEnglishAndLaterRowsWin) {
  testsupport::writeFile(dir_ / "config/string_overrides.tsv",
                         "1\t2049\ten\treplaced one\n"
                         "1\t2049\ten\treplaced one again\n"
                         "1\t2052\ten\tadded four\n"
                         "1\t2053\tfr\tajout cinq\n"
                         "1\t2050\tfr\tdeux\n"
                         "0\t1\tru\tодин\n");
  setenv("OSTREL_STRINGS", (dir_ / "config/string_overrides.tsv").c_str(), 1);

  Pool en = pool({"zero", "one", "two"});
  port::applyStringOverrides(1, en, lang("en"));
  EXPECT_EQ(texts(en), (std::vector<std::string>{"zero", "replaced one again", "two", "<null>", "added four",
                                                 "<null>"}));

  Pool fr = pool({"zéro", "un", "two"});
  port::applyStringOverrides(1, fr, lang("fr"));
  EXPECT_EQ(texts(fr),
            (std::vector<std::string>{"zéro", "un", "deux", "<null>", "added four", "ajout cinq"}));

  // A row of another language never touches the pool; a pool without rows stays as it is.
  Pool de = pool({"null", "eins"});
  port::applyStringOverrides(0, de, lang("de"));
  EXPECT_EQ(texts(de), (std::vector<std::string>{"null", "eins"}));
  Pool empty;
  port::applyStringOverrides(3, empty, lang("en"));
  EXPECT_TRUE(empty.empty());
  // The main table's English; no strings_ru.tsv beside it.
  EXPECT_EQ(port::tableLocales(), std::vector<std::string>{"en"});
}

TEST_F(StringOverrides, TheRussianTableBesideTheMainOneAddsRussian) {
  testsupport::writeFile(dir_ / "config/string_overrides.tsv", "0\t1\ten\tone\n");
  testsupport::writeFile(dir_ / "config/strings_ru.tsv", "0\t1\tru\tодин\n");
  setenv("OSTREL_STRINGS", (dir_ / "config/string_overrides.tsv").c_str(), 1);
  EXPECT_EQ(port::tableLocales(), (std::vector<std::string>{"en", "ru"}));
  Pool ru = pool({"zero", "one"});
  port::applyStringOverrides(0, ru, lang("ru"));
  EXPECT_EQ(texts(ru), (std::vector<std::string>{"zero", "один"}));
  EXPECT_EQ(ov::translationPath("strings.tsv", "strings_ru.tsv"), "");
}

TEST_F(StringOverrides, AMissingTableNamedByTheEnvironmentIsReportedAndNothingIsSearched) {
  setenv("OSTREL_STRINGS", (dir_ / "missing.tsv").c_str(), 1);
  testsupport::StderrCapture err;
  Pool p = pool({"zero"});
  port::applyStringOverrides(0, p, lang("en"));
  EXPECT_EQ(err.stop(), dir_ / "missing.tsv" + ": не открыть — строки игры без замен\n");
  EXPECT_TRUE(ov::g_loaded);
  // The project's own table lies near this test program, but is not used instead.
  EXPECT_TRUE(ov::g_rows.empty());
  EXPECT_EQ(texts(p), std::vector<std::string>{"zero"});
  EXPECT_TRUE(port::tableLocales().empty());
  // Loaded once: a failed load is not retried.
  testsupport::writeFile(dir_ / "missing.tsv", "0\t0\ten\tlate\n");
  port::applyStringOverrides(0, p, lang("en"));
  EXPECT_EQ(texts(p), std::vector<std::string>{"zero"});
}

TEST_F(StringOverrides, AFolderNamedByTheEnvironmentIsReportedAsAMissingTable) {
  testsupport::makeDirs(dir_ / "folder.tsv");
  setenv("OSTREL_STRINGS", (dir_ / "folder.tsv").c_str(), 1);
  testsupport::StderrCapture err;
  Pool p = pool({"zero"});
  port::applyStringOverrides(0, p, lang("en"));
  EXPECT_EQ(err.stop(), dir_ / "folder.tsv" + ": не открыть — строки игры без замен\n");
  EXPECT_EQ(texts(p), std::vector<std::string>{"zero"});
}

TEST_F(StringOverrides, TablesAreFoundBesideTheExecutableButNeverInTheWorkingDirectory) {
  std::string const exe = dir_ / "a/b/c/d/e/bin/corvanta";
  testsupport::makeDirs(dir_ / "a/b/c/d/e/bin");
  EXPECT_EQ(ov::findTable(exe), "");
  // The working directory holds a table: it is not used.
  testsupport::writeFile(dir_ / "cwd/config/string_overrides.tsv", "0\t0\ten\tfrom the working directory\n");
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir((dir_ / "cwd").c_str()), 0);
  EXPECT_EQ(ov::findTable(exe), "");
  // Four ancestors are searched, not a fifth; the nearest wins.
  testsupport::writeFile(dir_ / "a/config/string_overrides.tsv", "");
  EXPECT_EQ(ov::findTable(exe), "");
  testsupport::writeFile(dir_ / "a/b/config/string_overrides.tsv", "");
  EXPECT_EQ(ov::findTable(exe), dir_ / "a/b/config/string_overrides.tsv");
  testsupport::writeFile(dir_ / "a/b/c/d/e/bin/config/string_overrides.tsv", "");
  EXPECT_EQ(ov::findTable(exe), dir_ / "a/b/c/d/e/bin/config/string_overrides.tsv");
  EXPECT_EQ(ov::findTable("corvanta"), "");
  EXPECT_EQ(ov::findTable("/corvanta"), "");
  ASSERT_EQ(chdir(old), 0);
}

TEST_F(StringOverrides, TheProjectTablesReadCleanlyAndHoldThePromptsThePlatformerSwapsLookFor) {
  // This program lives in the build tree, whose ancestors hold the project's config folder.
  std::string const table = ov::findTable(port::platform::process::selfPath());
  ASSERT_FALSE(table.empty());
  std::string const russian = ov::translationPath(table, "strings_ru.tsv");
  ASSERT_FALSE(russian.empty());
  testsupport::StderrCapture err;
  ov::readTable(table);
  ov::readTable(russian);
  EXPECT_EQ(err.stop(), "");
  auto has = [](char const* language, char const* phrase) {
    for (auto const& h : ov::g_hints)
      if (h.language == language && h.text.find(phrase) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(has("ru", "Нажмите {tap}, чтобы остановиться"));
  EXPECT_TRUE(has("en", "Press {tap} to stop"));
  EXPECT_TRUE(has("fr", "Appuie sur {tap} pour t'arrêter"));
  EXPECT_TRUE(has("it", "Premi {tap} per fermarti"));
  EXPECT_TRUE(has("de", "Drück {tap}, um anzuhalten"));
  EXPECT_TRUE(has("es_ES", "Pulsa {tap} para parar"));
  EXPECT_TRUE(has("en", "{tilt}"));
  // Every prompt has its English row, so it shows in every language.
  for (auto const& h : ov::g_hints) EXPECT_TRUE(ov::g_hintId[h.id]);
}

}  // namespace

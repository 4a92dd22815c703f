// The player-levels window's data: the own levels in byte order by filter, the ratings file, and
// fitting, wrapping and filling texts with a measurer that counts characters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apple/files/Files.h"
#include "platform/levels/LevelFile.h"
#include "platform/levels/LevelList.h"
#include "support/files/Files.h"
#include "support/gamecopy/PlayerFolder.h"

using namespace port::platform;

namespace {

testing::Environment* const kEnv = testing::AddGlobalTestEnvironment(new gamecopy::PlayerFolder);

// 10 pixels a character (a UTF-8 sequence), so widths are easy to read.
int chars(const std::string& s, int) {
  int n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return 10 * n;
}

TEST(LevelList, OwnLevelsInByteOrderByFilter) {
  EXPECT_TRUE(readMine(LevelFilter::All).empty()) << "no levels folder";
  for (const char* id : {"b", "a-2", "A", "a"})
    ASSERT_TRUE(testsupport::writeFile(levelsDir() + "/" + id + "/level.json", "{\"name\": \"N" + std::string(id) + "\"}"));
  ASSERT_TRUE(testsupport::writeFile(levelsDir() + "/hunt/level.json",
                                     "{\"mode\": \"bags\", \"author\": \"Ann\", \"server\": {\"board\": \"u1\"}}"));
  ASSERT_TRUE(testsupport::writeFile(levelsDir() + "/Bags/level.json", "{\"mode\": \"Bags\"}"));
  ASSERT_TRUE(testsupport::writeFile(levelsDir() + "/broken/level.json", "{not json"));
  ASSERT_TRUE(testsupport::makeDirs(levelsDir() + "/empty"));
  auto ids = [](const std::vector<Mine>& list) {
    std::vector<std::string> out;
    for (const Mine& m : list) out.push_back(m.id);
    return out;
  };
  EXPECT_EQ(ids(readMine(LevelFilter::All)), (std::vector<std::string>{"A", "Bags", "a", "a-2", "b", "hunt"}));
  EXPECT_EQ(ids(readMine(LevelFilter::Race)), (std::vector<std::string>{"A", "Bags", "a", "a-2", "b"}))
      << "a capital Bags is a race";
  const std::vector<Mine> bags = readMine(LevelFilter::Bags);
  ASSERT_EQ(bags.size(), 1u);
  EXPECT_EQ(bags[0].name, "hunt") << "no name: the id";
  EXPECT_EQ(bags[0].author, "Ann");
  EXPECT_EQ(bags[0].board, "u1");
  EXPECT_TRUE(bags[0].bags);
  EXPECT_EQ(readMine(LevelFilter::All)[0].name, "NA");
}

TEST(LevelList, RatingsFileIsWrittenWholeInKeyOrder) {
  EXPECT_TRUE(readRatings().empty());
  EXPECT_EQ(ratingKey("abc").substr(ratingKey("abc").size() - 4), "/abc");
  ASSERT_TRUE(writeRatings({{"zed/1", 5}, {"ann/\"q\"", 3}, {"ann/2", -1}}));
  EXPECT_EQ(testsupport::readFile(ratingsPath()), "{\"ann/\\\"q\\\"\":3,\"ann/2\":-1,\"zed/1\":5}\n");
  const auto back = readRatings();
  EXPECT_EQ(back.at("ann/\"q\""), 3);
  EXPECT_EQ(back.at("zed/1"), 5);
  ASSERT_TRUE(testsupport::writeFile(ratingsPath(), "{ \"a/1\" : \"five\", \"b/2\": 4 }"));
  EXPECT_EQ(readRatings().at("a/1"), 0) << "not an integer";
  EXPECT_EQ(readRatings().at("b/2"), 4);
}

TEST(LevelList, FitWrapAndReplace) {
  // Six Cyrillic letters in a room for four characters: three letters and the ellipsis.
  EXPECT_EQ(fit("Привет", 2, 40, chars), "При\xE2\x80\xA6");
  EXPECT_EQ(fit("abc", 2, 30, chars), "abc") << "fits: unchanged";
  EXPECT_EQ(fit("abc", 2, 0, chars), "\xE2\x80\xA6") << "width 0: the ellipsis alone";
  using Lines = std::vector<std::string>;
  EXPECT_EQ(wrap("abcd efgh", 80, 3, chars), (Lines{"abcd", "efgh"}));
  EXPECT_EQ(wrap("abcdefghij", 40, 3, chars), (Lines{"abcd", "efgh", "ij"}));
  EXPECT_EQ(wrap("", 40, 3, chars), Lines{});
  EXPECT_EQ(wrap("ab cd", 10, 3, chars), (Lines{"a", "b", "c", "d"})) << "a character wider than the line stands alone";
  EXPECT_EQ(wrap("Мир да", 30, 3, chars), (Lines{"Мир", "да"}));
  EXPECT_EQ(replaced("{name} and {name}", "{name}", "Ann"), "Ann and {name}");
  EXPECT_EQ(replaced("plain", "{stars}", "5"), "plain");
}

}  // namespace

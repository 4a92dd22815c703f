// The engine's text services: wrapping, the rotating scratch buffers, times and statistic lines,
// dynamic strings with placeholders, the numbered fonts and a language switch on a synthetic copy.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "apple/files/Files.h"
#include "apple/uikittext/RuntimeFonts.h"
#include "game/AppEngine.h"
#include "game/GameHooks.h"
#include "game/GameStrings.h"
#include "game/LocaleManager.h"
#include "game/TextManager.h"
#include "game/ui/LoadingScreen.h"
#include "runtime/display/Font.h"
#include "runtime/file/File.h"
#include "support/child/RunIsolated.h"
#include "support/gamecopy/EngineData.h"
#include "support/gamecopy/GameData.h"
#include "support/gamecopy/PlayerFolder.h"

namespace {

testing::Environment* const kEnv = testing::AddGlobalTestEnvironment(new gamecopy::PlayerFolder);

std::string utf8(midp::StringBuffer* b) {
  midp::ReferenceCountedPointer<midp::String> s(b->toString());
  return gameStringUtf8(s);
}

class TextServices : public testing::Test {
 protected:
  void SetUp() override { port::uikit::registerRuntimeFonts(); }
  void TearDown() override { midp::setUIFontCalls(nullptr); }
};

// Lines never wider than the width, broken at spaces, at line breaks, and inside a word that is
// wider alone; the lines put back together give the words in order.
TEST_F(TextServices, WrappingTable) {
  TextManager text;
  midp::Font* face = text.getFont(0);
  auto width = [&](std::string const& s) {
    midp::ReferenceCountedPointer<midp::String> t(newGameString(s));
    return face->stringWidth(t);
  };
  const int w10 = width("MMMMMMMMMM");
  struct Case {
    std::string text;
    int width;
    std::vector<std::string> lines;
  } const cases[] = {
      {"", w10, {}},
      {"short", w10, {"short"}},
      {"one two three four five six", width("one two three"), {"one two three", "four five six"}},
      {"one two  three", width("one two"), {"one two", "three"}},
      {"first\nsecond line", w10 * 3, {"first", "second line"}},
      {"a\n\nb", w10, {"a", "", "b"}},
      {"MMMMMMMMMMMMMMM", w10, {"MMMMMMMMMM", "MMMMM"}},
      {"x MMMMMMMMMMMM", w10, {"x", "MMMMMMMMMM", "MM"}},
      {"tiny", 1, {"t", "i", "n", "y"}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.text);
    WrappedString ws(&text);
    midp::ReferenceCountedPointer<midp::String> s(newGameString(c.text));
    ws.wrapString(s, 0, c.width);
    std::vector<std::string> got;
    for (int i = 0; i < ws.getNumWrappedLines(); ++i) {
      midp::ReferenceCountedPointer<midp::String> line(ws.getLine(i));
      got.push_back(gameStringUtf8(line));
      if (c.width > 1) {
        EXPECT_LE(width(got.back()), c.width) << got.back();
      }
    }
    EXPECT_EQ(got, c.lines);
    const int lh = text.getLineHeight(0);
    EXPECT_EQ(ws.getWrappedTextHeight(), c.lines.empty() ? 0 : lh * static_cast<int>(c.lines.size()) - face->getLeading());
  }
  WrappedString none(&text);
  none.wrapString(static_cast<midp::String*>(nullptr), 0, 100);
  EXPECT_EQ(none.getNumWrappedLines(), 0);
  EXPECT_EQ(none.getLine(0), nullptr);
}

// 25 buffers in turn: a buffer stays what it was until 25 more have been taken.
TEST_F(TextServices, RotatingBuffersAndTimes) {
  TextManager text;
  std::vector<midp::StringBuffer*> seen;
  for (int i = 0; i < TextManager::BUFFER_COUNT; ++i) {
    midp::StringBuffer* b = text.clearStringBuffer();
    TextManager::appendIntToBuffer(b, i);
    seen.push_back(b);
  }
  EXPECT_EQ(std::set<midp::StringBuffer*>(seen.begin(), seen.end()).size(), 25u);
  EXPECT_EQ(utf8(seen[0]), "0");
  EXPECT_EQ(utf8(seen[24]), "24");
  midp::StringBuffer* again = text.clearStringBuffer();
  EXPECT_EQ(again, seen[0]) << "the 26th is the first again";
  EXPECT_EQ(utf8(again), "") << "emptied";
  EXPECT_EQ(utf8(seen[1]), "1");

  struct Time {
    int ms, decimals;
    std::string want;
  } const times[] = {{0, 2, "0:00.00"},       {1234, 2, "0:01.23"},      {61999, 2, "1:01.99"},
                     {600000, 2, "10:00.00"}, {-1500, 2, "-0:01.50"},    {1234, 1, "0:01.2"},
                     {1234, 3, "0:01.234"},   {1234, 7, "0:01.23"},      {3599999, 2, "59:59.99"}};
  for (auto const& t : times) {
    midp::StringBuffer* b = text.clearStringBuffer();
    TextManager::appendMillisTimeToBuffer(b, t.ms, t.decimals);
    EXPECT_EQ(utf8(b), t.want) << t.ms;
  }
  midp::StringBuffer* b = text.clearStringBuffer();
  TextManager::appendStringToBuffer(b, "bags ");
  TextManager::appendStringToBuffer(b, static_cast<char const*>(nullptr));
  TextManager::appendIntToBuffer(b, -3);
  EXPECT_EQ(utf8(b), "bags -3");
  EXPECT_EQ(TextManager::appendIntToBuffer(nullptr, 1), nullptr);
}

// The copy's pool 0 carries placeholders: dynamic strings fill them and are read back by their slot.
TEST_F(TextServices, DynamicStringsStatLinesAndLanguages) {
  EXPECT_ISOLATED([] {
    gamecopy::TempDir tmp;
    gamecopy::GameCopy copy;
    gamecopy::addGameData(copy);
    copy.addFile("res/strings/en.lproj/text0.bin", gamecopy::stringPool({"English", "", "", "", "", "", "", "", "",
                                                                         "", "Bags", "", "%s of %s bags"}));
    std::vector<std::string> pool1(20, "");  // ids 2048 and up
    pool1[0] = "";            // 2048: no label
    pool1[2050 - 2048] = "Corvanta about";
    pool1[2058 - 2048] = "/";  // of
    pool1[2061 - 2048] = ":";  // label separator
    pool1[2065 - 2048] = "--";
    copy.addFile("res/strings/en.lproj/text1.bin", gamecopy::stringPool(pool1));
    copy.addFile("res/strings/ru.lproj/text0.bin", gamecopy::stringPool({"Русский", "", "", "", "", "", "", "", "",
                                                                         "", "Сумки"}));
    copy.addFile("res/strings/fonts.bin", gamecopy::fontTable({{14, ""}, {30, "Helvetica"}}));
    ::setenv("OSTREL_LANG", "en", 1);
    ASSERT_TRUE(port::files::openGame(copy.writeApp(tmp.path()), nullptr));
    {
      midp::ReferenceCountedPointer<midp::String> docs(midp::File::getDocumentsFolder());
      std::filesystem::create_directories(gameStringUtf8(docs));
    }
    port::uikit::registerRuntimeFonts();
    midp::ReferenceCountedPointer<AppEngine> e(new AppEngine());
    TextManager* text = e->getTextManager();
    text->loadStrings();
    text->loadFonts();
    ASSERT_EQ(text->getFontCount(), 2);
    EXPECT_GT(text->getLineHeight(1), text->getLineHeight(0) * 3 / 2) << "font 1 is the bigger one";
    EXPECT_EQ(text->getLineHeight(99), text->getLineHeight(-1)) << "unknown numbers: the system font";

    midp::ReferenceCountedPointer<midp::String> three(newGameString("3")), five(newGameString("5"));
    midp::String* filled = text->dynamicString(-12, 12, three, five);
    ASSERT_NE(filled, nullptr);
    EXPECT_EQ(gameStringUtf8(filled), "3 of 5 bags");
    EXPECT_EQ(text->getText(-12), "3 of 5 bags") << "read back by its slot";
    text->dynamicString(-12, 12, three);
    EXPECT_EQ(text->getText(-12), "3 of %s bags") << "one value fills the first placeholder only";
    EXPECT_EQ(text->dynamicString(-1, 12, three), nullptr) << "not a dynamic slot";
    EXPECT_EQ(text->getText(-13), "") << "an empty slot";
    e->initAboutString();
    EXPECT_EQ(text->getText(AppEngine::SLOT_ABOUT), "Corvanta about");

    midp::StringBuffer* label = e->getStatLabel(10);
    EXPECT_EQ(utf8(label), "Bags:");
    struct Stat {
      AppEngine::StatType type;
      int value;
      std::string want;
    } const stats[] = {{AppEngine::STAT_INT, 42, "42"},         {AppEngine::STAT_OF, 3 << 16 | 7, "3/7"},
                       {AppEngine::STAT_OF, -1, "-/-"},          {AppEngine::STAT_OF, 0x1FF << 16 | 0x1FF, "255/255"},
                       {AppEngine::STAT_TIME, 83450, "1:23.45"}, {AppEngine::STAT_TIME_OR_NONE, -1, "--"},
                       {AppEngine::STAT_TIME_OR_NONE, 1000, "0:01.00"}};
    for (auto const& s : stats) {
      midp::StringBuffer* b = text->clearStringBuffer();
      e->appendStatValue(b, s.type, s.value);
      EXPECT_EQ(utf8(b), s.want) << s.type << " " << s.value;
    }

    // Languages: the copy's locales; a switch reloads the texts; bad indexes are ignored.
    ASSERT_EQ(text->getLanguageCount(), 2);
    const int en_ = text->getCurrentLanguage();
    ASSERT_GE(en_, 0);
    const int ru = 1 - en_;
    EXPECT_EQ(gameStringUtf8(text->getLangString(0, ru)), "Русский");
    EXPECT_EQ(gameStringUtf8(text->getLangString(0, en_)), "English");
    EXPECT_EQ(text->getLangString(500, ru), nullptr);
    EXPECT_EQ(text->getLangString(0, 7), nullptr);
    text->setCurrentLanguage(7);
    text->setCurrentLanguage(-1);
    EXPECT_EQ(text->getCurrentLanguage(), en_);
    text->setCurrentLanguage(ru);
    EXPECT_EQ(text->getCurrentLanguage(), ru);
    EXPECT_EQ(gameStringUtf8(text->getCurrentLocale()), "ru");
    EXPECT_EQ(text->getText(10), "Сумки");
    e->saveGameOptions();
    // The next start keeps the language chosen in the game.
    LocaleManager* lm = LocaleManager::getInstance();
    lm->~LocaleManager();
    new (lm) LocaleManager();
    EXPECT_EQ(lm->getLocaleName(), "en") << "the system's choice before the options are read";
    e->loadSettings();
    EXPECT_EQ(lm->getLocaleName(), "ru");
  });
}

// Loading pages: texts wrap to 206 (centred) or 222 pixels and stack with their gaps, pictures by
// their file height; a short page is 512 high, a tall one 1024; unknown kinds take one byte.
TEST_F(TextServices, LoadingPagesFromTheCopy) {
  EXPECT_ISOLATED([] {
    gamecopy::TempDir tmp;
    gamecopy::GameCopy copy;
    gamecopy::addGameData(copy);
    std::vector<std::string> pool1(300, "");
    pool1[2267 - 2048] = "Rooftops at dawn";
    pool1[2268 - 2048] = "Run, jump and keep the bags you find on the way.";
    copy.addFile("res/strings/en.lproj/text1.bin", gamecopy::stringPool(pool1));
    gamecopy::DataWriter f;
    f.i32(2);
    // Page 0, colour 1: a centred title (index 0 → 2267, font index 0 → 22), a left text (index 2 →
    // 2268, font index 2 → 23), a kind byte 7.
    f.u8(1).i32(3);
    f.u8(0).u16(0).u16(0).u16(0).u16(2 | 8).i32(1).i32(2).i32(3).i32(4);
    f.u8(0).u16(2).u16(0).u16(2).u16(1 | 8).i32(0).i32(0).i32(0).i32(0);
    f.u8(7);
    // Page 1, colour 2: a picture 600 high.
    f.u8(2).i32(1);
    f.u8(1).u16(0).u16(5).u16(0).u16(2 | 8).i32(10).i32(20).i32(200).i32(600);
    copy.addFile("res/" + gamecopy::resourceName(201), f.bytes);
    ::setenv("OSTREL_LANG", "en", 1);
    ASSERT_TRUE(port::files::openGame(copy.writeApp(tmp.path()), nullptr));
    port::uikit::registerRuntimeFonts();
    midp::ReferenceCountedPointer<AppEngine> e(new AppEngine());
    e->getTextManager()->loadStrings();
    e->loadLoadingScreens();
    ASSERT_EQ(e->getLoadingScreenCount(), 2);
    UI::LoadingScreen* page = e->getLoadingScreen(0);
    ASSERT_EQ(page->getElementCount(), 2) << "the unknown kind made nothing";
    auto* title = dynamic_cast<UI::LoadingScreenStringElement*>(page->getElement(0));
    auto* body = dynamic_cast<UI::LoadingScreenStringElement*>(page->getElement(1));
    ASSERT_TRUE(title && body);
    EXPECT_EQ(title->getStringId(), 2267);
    EXPECT_EQ(title->getFont(), 22);
    EXPECT_TRUE(title->isCentered());
    EXPECT_TRUE(title->usesLargeFont());
    EXPECT_EQ(title->getWidth(), 206);
    EXPECT_EQ(body->getWidth(), 222);
    EXPECT_EQ(body->getFont(), 23);
    EXPECT_EQ(title->getX(), 25);
    EXPECT_EQ(body->getY(), title->getHeight() + 10) << "a centred text adds 10";
    EXPECT_GT(body->getText().getNumWrappedLines(), 1);
    EXPECT_EQ(page->getTotalHeight(), body->getY() + body->getHeight() + 25);
    EXPECT_EQ(page->getColour(), 1);
    EXPECT_EQ(e->initLoadingScreen(0), 2);
    EXPECT_EQ(e->getLoadingImage()->getHeight(), 512) << "a short page";
    EXPECT_EQ(e->initLoadingScreen(1), 3);
    EXPECT_EQ(e->getLoadingImage()->getHeight(), 1024);
    EXPECT_EQ(e->getLoadingScreen(1)->getTotalHeight(), 600);
    testing::internal::CaptureStderr();
    EXPECT_EQ(e->initLoadingScreen(2), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("страницы загрузки 2 нет"), std::string::npos);
  });
}

// A strings file cut short keeps the strings before the cut and says so in one line, wherever the
// cut falls: in the count, in a length, or inside a string. Strings that are empty are no cut.
TEST_F(TextServices, ACutStringsFileGivesOneLine) {
  std::vector<std::string> strings(60, "Rooftops at dawn");
  strings[3] = "";
  const std::string whole = gamecopy::stringPool(strings);
  // A string whose length runs far past the end, after one whole string.
  const std::string pastTheEnd = std::string("\x00\x02\x00\x02"
                                             "ab\xff\xff",
                                             8) +
                                 "abc";
  struct Case {
    std::string file;
    size_t kept;
  } const cases[] = {{"", 0},
                     {whole.substr(0, 1), 0},
                     {whole.substr(0, 2), 0},
                     {whole.substr(0, 3), 0},
                     {whole.substr(0, 100), 6},
                     {whole.substr(0, whole.size() - 1), 59},
                     {pastTheEnd, 1}};
  for (Case const& c : cases) {
    SCOPED_TRACE(c.file.size());
    EXPECT_ISOLATED([&] {
      gamecopy::TempDir tmp;
      gamecopy::GameCopy copy;
      gamecopy::addGameData(copy);
      copy.addFile("res/strings/en.lproj/text1.bin", c.file);
      copy.addFile("res/strings/en.lproj/text2.bin", whole);
      copy.addFile("res/strings/en.lproj/text3.bin", gamecopy::stringPool({"", ""}));
      ::setenv("OSTREL_LANG", "en", 1);
      ASSERT_TRUE(port::files::openGame(copy.writeApp(tmp.path()), nullptr));
      midp::ReferenceCountedPointer<AppEngine> e(new AppEngine());
      testing::internal::CaptureStderr();
      e->getTextManager()->loadStrings();
      const std::string log = testing::internal::GetCapturedStderr();
      EXPECT_EQ(log,
                "ostrel: строки игры strings/text1.bin обрываются после " + std::to_string(c.kept) + "\n");
      EXPECT_EQ(e->getTextManager()->getPoolSize(1), static_cast<int>(c.kept));
      EXPECT_EQ(e->getTextManager()->getPoolSize(2), 60);
      EXPECT_EQ(e->getTextManager()->getPoolSize(3), 2);
      EXPECT_EQ(e->getTextManager()->getText(2048 * 2 + 59), "Rooftops at dawn");
    });
  }
}

}  // namespace

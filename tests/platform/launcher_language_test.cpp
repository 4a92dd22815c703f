#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "apple/cf/CFBase.h"
#include "apple/cf/CFString.h"
#include "platform/launcher/Language.h"
#include "platform/settings/Settings.h"
#include "support/files/Files.h"

namespace settings = port::platform::settings;

namespace {

const char* const kLanguageVariables[] = {"OSTREL_LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};

struct EnvCase {
  std::vector<std::pair<const char*, const char*>> set;
  bool russian;
};

TEST(LauncherLanguage, RussianSystemFromTheFirstNonEmptyVariable) {
  const std::vector<EnvCase> cases = {
      {{}, false},
      {{{"LANGUAGE", "en:ru"}, {"LANG", "ru_RU.UTF-8"}}, false},
      {{{"OSTREL_LANG", ""}, {"LC_ALL", "ru_RU"}}, true},
      {{{"LANG", "Ru_RU"}}, false},
      {{{"LANG", "ru_RU.UTF-8"}}, true},
      {{{"LC_MESSAGES", "ru"}, {"LANG", "en_US"}}, true},
      {{{"OSTREL_LANG", "en"}, {"LC_ALL", "ru_RU"}}, false},
      {{{"OSTREL_LANG", "ru"}, {"LANGUAGE", "en"}}, true},
      {{{"LANGUAGE", ""}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", ""}}, false},
      {{{"LANG", "r"}}, false},
      {{{"LANG", "uk_UA:ru"}}, false},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    for (const char* name : kLanguageVariables) unsetenv(name);
    for (auto const& [name, value] : cases[i].set) setenv(name, value, 1);
    EXPECT_EQ(port::platform::russianSystem(), cases[i].russian) << "case " << i;
    EXPECT_EQ(port::platform::launcherRussian(), cases[i].russian) << "case " << i;
  }
  for (const char* name : kLanguageVariables) unsetenv(name);
}

// The hooks work on the process-wide settings store in a player folder of the test's own.
class LanguageHooks : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static testsupport::TempDir dir;
    setenv("OSTREL_DATA", dir.path().c_str(), 1);
  }
  static void changed(const char* code) {
    CFStringRef s = port::cf::makeString(std::string(code));
    testing::internal::CaptureStderr();
    ostrel_language_changed(s);
    log_ = testing::internal::GetCapturedStderr();
    CFRelease(s);
  }
  static std::string fileText() { return testsupport::readFile(settings::path()); }
  static inline std::string log_;
};

TEST_F(LanguageHooks, AutoAndEmptyAreTheGamesOwnChoice) {
  settings::erase("language");
  EXPECT_EQ(ostrel_language(), nullptr);
  settings::set("language", "auto");
  EXPECT_EQ(ostrel_language(), nullptr);
  settings::set("language", "");
  EXPECT_EQ(ostrel_language(), nullptr);
  settings::set("language", "zh_CN");
  ASSERT_NE(ostrel_language(), nullptr);
  EXPECT_STREQ(ostrel_language(), "zh_CN");
}

TEST_F(LanguageHooks, GameChangeFollowsOnlyAFixedChoice) {
  // "auto": the store is left alone and nothing is logged.
  settings::set("language", "auto");
  ASSERT_TRUE(settings::save());
  changed("de");
  EXPECT_EQ(settings::get("language", "?"), "auto");
  EXPECT_EQ(log_, "");
  // Empty counts as "auto".
  settings::set("language", "");
  changed("de");
  EXPECT_EQ(settings::get("language", "?"), "");
  EXPECT_EQ(log_, "");

  // A fixed choice follows the game and reaches the file.
  settings::set("language", "fr");
  ASSERT_TRUE(settings::save());
  changed("de");
  EXPECT_EQ(settings::get("language", "?"), "de");
  EXPECT_EQ(log_, "ostrel: язык игры: de\n");
  EXPECT_NE(fileText().find("\"language\": \"de\""), std::string::npos) << fileText();

  // The same code again, or an empty one: nothing happens.
  changed("de");
  EXPECT_EQ(log_, "");
  changed("");
  EXPECT_EQ(settings::get("language", "?"), "de");
  EXPECT_EQ(log_, "");
}

TEST_F(LanguageHooks, FailedSaveIsLoggedAndTheValueKept) {
  settings::set("language", "ja");
  ASSERT_TRUE(settings::save());
  // A folder in the file's place: the save cannot replace it.
  std::filesystem::remove(settings::path());
  std::filesystem::create_directory(settings::path());
  changed("ko");
  EXPECT_EQ(settings::get("language", "?"), "ko");
  // The store says why first; the hook's two lines end the log.
  const std::string tail = "ostrel: не записать " + settings::path() + "\nostrel: язык игры: ko\n";
  ASSERT_GE(log_.size(), tail.size());
  EXPECT_EQ(log_.substr(log_.size() - tail.size()), tail);
  std::filesystem::remove(settings::path());
  EXPECT_TRUE(settings::save());
  EXPECT_NE(fileText().find("\"ko\""), std::string::npos);
}

}  // namespace

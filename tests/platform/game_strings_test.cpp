// The string tables and input hints as the game reaches them: the shell registers them, the
// locale manager gains the Russian table's language and the text manager's pools and fetches
// pass through them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "apple/files/Files.h"
#include "game/GameHooks.h"
#include "game/GameStrings.h"
#include "game/LocaleManager.h"
#include "game/TextManager.h"
#include "platform/hints/InputHints.h"
#include "support/child/RunIsolated.h"
#include "support/files/Files.h"
#include "support/gamecopy/GameData.h"
#include "support/gamecopy/PlayerFolder.h"

namespace {

testing::Environment* const kEnv = testing::AddGlobalTestEnvironment(new gamecopy::PlayerFolder);

TEST(GameStrings, TheGameReachesTheTablesAndHintsThroughTheShellsRegistration) {
  EXPECT_ISOLATED([] {
    gamecopy::TempDir tmp;
    gamecopy::GameCopy copy;
    gamecopy::addGameData(copy);
    ASSERT_TRUE(port::files::openGame(copy.writeApp(tmp.path()), nullptr));
    testsupport::TempDir tables;
    testsupport::writeFile(tables / "string_overrides.tsv",
                           "0\t1\ten\tSPEED RUN!\n"
                           "0\t4\ten\tPress {tap} to start\n"
                           "0\t4\tru\tНажмите {tap}\n");
    testsupport::writeFile(tables / "strings_ru.tsv", "0\t5\tru\tтолько по-русски\n");
    ::setenv("OSTREL_STRINGS", (tables / "string_overrides.tsv").c_str(), 1);

    port::registerStringHooks();
    DesktopHooks h = desktopHooks();
    h.language = []() -> const char* { return "en"; };
    registerGameHooks(h);
    LocaleManager* lm = LocaleManager::getInstance();
    lm->~LocaleManager();
    new (lm) LocaleManager();
    int ru = 0;
    for (auto const& l : lm->getLocales()) ru += l == "ru";
    EXPECT_EQ(ru, 1) << "the copy's own Russian is not listed twice";
    EXPECT_EQ(gameStringUtf8(lm->getLocale()), "en");

    TextManager text;
    text.loadStrings();
    EXPECT_EQ(text.getText(0), "STORY");
    EXPECT_EQ(text.getText(1), "SPEED RUN!");
    EXPECT_EQ(text.getText(4), "Press Space to start");
    EXPECT_EQ(text.getText(5), "");  // a Russian row alone leaves the slot empty in English
    EXPECT_EQ(text.getString(4), text.getString(4));
    midp::String* plain = text.getString(0);
    EXPECT_EQ(text.getString(0), plain);

    ASSERT_TRUE(lm->setLocale("ru"));
    text.loadStrings();
    EXPECT_EQ(text.getText(0), "ИСТОРИЯ");
    EXPECT_EQ(text.getText(4), "Нажмите Space");
    EXPECT_EQ(text.getText(5), "только по-русски");
  });
}

}  // namespace

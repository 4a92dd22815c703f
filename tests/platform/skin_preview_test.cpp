// The skin-preview run: the real program on a synthetic copy (which holds no heroine model), with
// no visible window as the launcher starts it, goes through every skin after the menu has
// settled, writes the stamp and "done" and exits; the exports report what they could not find.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/gamecopy/GameCopy.h"
#include "support/gamecopy/GameData.h"
#include "support/wait/WaitUntil.h"

namespace {

class SkinPreviewProgram : public testing::Test {
 protected:
  void SetUp() override {
    gamecopy::GameCopy copy;
    gamecopy::addGameData(copy);
    copy_ = copy.writeApp(tmp_.path());
    gamecopy::makeDirs(tmp_ / "out");
    gamecopy::makeDirs(tmp_ / "data/skins/mine");
    gamecopy::writeFile(tmp_ / "data/skins/mine/name", "Mine");
  }

  struct Run {
    int status = -1;
    std::string err;
  };

  Run run(const std::vector<std::pair<const char*, std::string>>& env) {
    const std::string err = tmp_ / "err.txt";
    const pid_t pid = ::fork();
    if (pid == 0) {
      for (const char* name : {"OSTREL_SCRIPT", "OSTREL_SHOT", "OSTREL_MAP_PREVIEW", "OSTREL_PIECE_PREVIEWS"})
        ::unsetenv(name);
      ::setenv("HOME", (tmp_ / "home").c_str(), 1);
      ::setenv("OSTREL_DATA", (tmp_ / "data").c_str(), 1);
      ::setenv("ALSOFT_DRIVERS", "null", 1);
      ::setenv("OSTREL_LANG", "en", 1);
      ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
      if (!std::getenv("DISPLAY")) ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
      for (const auto& [name, value] : env) ::setenv(name, value.c_str(), 1);
      if (!std::freopen(err.c_str(), "w", stderr)) ::_exit(120);
      ::execl(CORVANTA_EXE, "corvanta", "--no-launcher", copy_.c_str(), static_cast<char*>(nullptr));
      ::_exit(121);
    }
    Run r;
    int status = 0;
    if (testsupport::waitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::minutes(3)))
      r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (r.status < 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ADD_FAILURE() << "the preview run did not end";
    }
    r.err = gamecopy::readFile(err);
    return r;
  }

  gamecopy::TempDir tmp_;
  std::string copy_;
};

TEST_F(SkinPreviewProgram, GoesThroughEverySkinThenWritesStampAndDone) {
  const std::string out = tmp_ / "out";
  const Run r = run({{"OSTREL_SKIN_PREVIEWS", out},
                     {"OSTREL_WINDOW_SIZE", "1024x768"},
                     {"SDL_VIDEODRIVER", "offscreen"},
                     {"OSTREL_SKIN_EXPORT", "game:runner|" + (tmp_ / "runner.png")},
                     {"OSTREL_SKIN_TEMPLATE", tmp_ / "vessa-template.glb"}});
  ASSERT_EQ(r.status, 0) << r.err;
  if (std::getenv("CORVANTA_PRINT_RUN")) std::fprintf(stderr, "%s", r.err.c_str());
  EXPECT_NE(r.err.find("ostrel: превью героини: 11 -> " + out + "\n"), std::string::npos) << r.err;
  EXPECT_EQ(gamecopy::readFile(out + "/done"), "11\n");
  const std::string stamp = gamecopy::readFile(out + "/stamp");
  EXPECT_NE(stamp.find("\ngame:runner\n"), std::string::npos) << stamp;
  EXPECT_NE(stamp.find("\nmine"), std::string::npos) << stamp;
  // Without the game's models every skin's shots are empty: no picture, one line each.
  for (const char* key : {"", "game:vessa-day", "game:boss", "mine"})
    EXPECT_NE(r.err.find(std::string("ostrel: превью «") + key + "» не вышло\n"), std::string::npos) << key;
  EXPECT_NE(r.err.find("ostrel: текстура «game:runner» — нет текстуры\n"), std::string::npos) << r.err;
  if (const char* keep = std::getenv("CORVANTA_SHOT_DIR"))
    for (const auto& e : std::filesystem::directory_iterator(out))
      gamecopy::writeFile(std::string(keep) + "/skin_preview_" + e.path().filename().string(), gamecopy::readFile(e.path()));
  EXPECT_FALSE(std::filesystem::exists(tmp_ / "runner.png"));
  EXPECT_FALSE(std::filesystem::exists(tmp_ / "vessa-template.glb"));
  for (const char* temp : {"/.black.png", "/.white.png"}) EXPECT_FALSE(std::filesystem::exists(out + temp)) << temp;
}

}  // namespace

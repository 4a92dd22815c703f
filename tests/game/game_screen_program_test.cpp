// The real program under the test's X server with a copy that has the menus' quads: a scripted
// run shows the title menu's ribbons, taps its first ribbon into the game, pauses and resumes by
// the pause key, then in touch play pauses by the shell's pause button and resumes by the pause
// menu's first ribbon. Each step is checked on a screenshot of the window.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/gamecopy/GameCopy.h"
#include "support/gamecopy/GameData.h"
#include "support/gamecopy/GameScreenData.h"
#include "support/wait/WaitUntil.h"

namespace {

namespace fs = std::filesystem;

struct Shot {
  int w = 0, h = 0;
  std::vector<unsigned char> rgb;
  // A canvas point (1024 × 768) on the window's picture.
  int at(int x, int y) const {
    const unsigned char* p = &rgb[(static_cast<size_t>(y * h / 768) * w + x * w / 1024) * 3];
    return p[0] << 16 | p[1] << 8 | p[2];
  }
};

Shot load(std::string const& path) {
  Shot s;
  int comp = 0;
  unsigned char* d = stbi_load(path.c_str(), &s.w, &s.h, &comp, 3);
  if (!d) return s;
  s.rgb.assign(d, d + static_cast<size_t>(s.w) * s.h * 3);
  stbi_image_free(d);
  return s;
}

bool near(int a, int b, int tolerance = 4) {
  for (int shift : {16, 8, 0})
    if (std::abs(((a >> shift) & 255) - ((b >> shift) & 255)) > tolerance) return false;
  return true;
}

std::string hex(int c) {
  char b[16];
  std::snprintf(b, sizeof b, "%06X", c);
  return b;
}

bool hasX() { return std::getenv("DISPLAY") && *std::getenv("DISPLAY"); }

constexpr int kMenuWorld = 0x1E3C78, kRunWorld = 0x3A8E3A, kPauseWorld = 0xBDBDC3;  // 0x5A5A6A under the pause menu's white dim

TEST(GameScreenProgram, TitleRibbonsIntoTheGameThenPauseAndResumeByKeyAndByThePauseButton) {
  if (!hasX()) GTEST_SKIP() << "needs the X server of test.sh";
  gamecopy::TempDir tmp;
  gamecopy::makeDirs(tmp / "home");
  gamecopy::makeDirs(tmp / "shots");
  gamecopy::GameCopy copy;
  gamecopy::addGameData(copy);
  gamecopy::addGameScreenData(copy);
  const std::string app = copy.writeApp(tmp.path());
  // Focus comes and goes under a bare X server: it may not pause the run.
  gamecopy::writeFile(tmp / "data/settings.json", "{\"pause_on_focus_loss\": \"off\"}\n");

  const int ribbon0 = gamecopy::ribbonButtonX(0) + 80, ribbonY = gamecopy::RIBBON_BUTTON_TOP + 20;
  const std::string tapRibbon = "tap@" + std::to_string(ribbon0) + "/" + std::to_string(ribbonY);
  // Shots 1 menu, 2 run, 3 paused by key, 4 resumed by key, 5 paused by the button, 6 resumed.
  const std::string script = "4:shot," + std::string("4.5:") + tapRibbon +
                             ",8:tap@512/400,9:tap@512/400,10:tap@512/400,17:shot,17.5:Escape,19.5:shot,20:Escape,"
                             "23:shot,23.5:fingerdown@512/500,23.6:fingerup@512/500,26:fingerdown@60/60,"
                             "26.1:fingerup@60/60,28.5:shot,29:" +
                             tapRibbon + ",31:shot";
  const std::string err = tmp / "err.txt";
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    for (const char* name : {"OSTREL_RECORD", "OSTREL_REPLAY", "OSTREL_TRACE", "XDG_DATA_HOME", "OSTREL_SHOT"})
      ::unsetenv(name);
    ::setenv("LANG", "C.UTF-8", 1);
    ::setenv("OSTREL_LANG", "en", 1);
    ::setenv("HOME", (tmp / "home").c_str(), 1);
    ::setenv("OSTREL_DATA", (tmp / "data").c_str(), 1);
    ::setenv("OSTREL_GAME", app.c_str(), 1);
    ::setenv("OSTREL_WINDOW_SIZE", "1024x768", 1);
    ::setenv("OSTREL_SCRIPT", script.c_str(), 1);
    ::setenv("OSTREL_SHOT_DIR", (tmp / "shots").c_str(), 1);
    ::setenv("ALSOFT_DRIVERS", "null", 1);
    ::setenv("OSTREL_DEBUG", "1", 1);  // the gestures are logged
    ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    if (!std::freopen("/dev/null", "w", stdout) || !std::freopen(err.c_str(), "w", stderr)) ::_exit(120);
    ::execl(CORVANTA_EXE, "corvanta", "--no-launcher", static_cast<char*>(nullptr));
    ::_exit(121);
  }
  ASSERT_GT(pid, 0);
  const std::string last = tmp / "shots/shot-6.png";
  const bool shot = testsupport::waitUntil([&] { return fs::exists(last) && fs::file_size(last) > 0; },
                                           std::chrono::seconds(180));
  // The last picture is written whole before the program is asked to end.
  testsupport::waitUntil([&] { return load(last).w > 0; }, std::chrono::seconds(10));
  ::kill(pid, SIGTERM);
  int status = 0;
  if (!testsupport::waitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(60))) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    ADD_FAILURE() << "the program did not end";
  }
  const std::string log = gamecopy::readFile(err);
  ASSERT_TRUE(shot) << log;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;

  struct Expect {
    const char* what;
    int world;
    bool ribbons;
  };
  const Expect shots[6] = {{"title menu", kMenuWorld, true},     {"running", kRunWorld, false},
                           {"paused by key", kPauseWorld, true}, {"resumed by key", kRunWorld, false},
                           {"paused by the button", kPauseWorld, true}, {"resumed by the ribbon", kRunWorld, false}};
  const char* keep = std::getenv("OSTREL_SHOT_KEEP");
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(shots[i].what);
    const std::string path = tmp / ("shots/shot-" + std::to_string(i + 1) + ".png");
    if (keep && *keep) fs::copy_file(path, std::string(keep) + "/gamescreen-" + std::to_string(i + 1) + ".png",
                                     fs::copy_options::overwrite_existing);
    const Shot s = load(path);
    ASSERT_GT(s.w, 0) << path;
    // Between the ribbons, where nothing is drawn over the world.
    // The blended dim comes out a few steps apart from one GL pass to another.
    EXPECT_TRUE(near(s.at(240, 384), shots[i].world, shots[i].world == kPauseWorld ? 10 : 4))
        << hex(s.at(240, 384)) << " " << log;
    // The first ribbon's button in its own colour, beside its title.
    const int button = s.at(gamecopy::ribbonButtonX(0) + 6, gamecopy::RIBBON_BUTTON_TOP + 6);
    EXPECT_EQ(near(button, static_cast<int>(gamecopy::RIBBON_COLOURS[0] & 0xFFFFFF)), shots[i].ribbons) << hex(button);
  }
  EXPECT_NE(log.find("жест: пауза\n"), std::string::npos) << "the pause key made its gesture";
  // The pause key on the paused level is the menu focus's back, which resumes through the
  // resume ribbon (shot 4), not a gesture of its own.
  EXPECT_NE(log.find("жест: пауза (кнопка)\n"), std::string::npos) << "the shell's pause button";
}

}  // namespace

// The real program under the test's X server with a copy that has the menus' quads: a scripted
// run shows the title menu's ribbons, taps its first ribbon into the game, pauses and resumes by
// the pause key, then in touch play pauses by the shell's pause button and resumes by the pause
// menu's first ribbon. Each step is checked on a screenshot of the window.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/gamecopy/GameCopy.h"
#include "support/gamecopy/GameData.h"
#include "support/gamecopy/GameScreenData.h"
#include "support/program/Program.h"
#include "support/shot/Shot.h"
#include "support/wait/WaitUntil.h"

namespace {

namespace fs = std::filesystem;
using testsupport::hexColour;
using testsupport::loadShot;
using testsupport::nearColour;
using testsupport::Shot;

constexpr int kMenuWorld = 0x1E3C78, kRunWorld = 0x3A8E3A, kPauseWorld = 0xBDBDC3;  // 0x5A5A6A under the pause menu's white dim

TEST(GameScreenProgram, TitleRibbonsIntoTheGameThenPauseAndResumeByKeyAndByThePauseButton) {
  if (!testsupport::hasDisplay()) GTEST_SKIP() << "needs the X server of test.sh";
  gamecopy::TempDir tmp;
  gamecopy::makeDirs(tmp / "home");
  gamecopy::makeDirs(tmp / "shots");
  gamecopy::GameCopy copy = gamecopy::gameScreenCopy();
  const std::string app = copy.writeApp(tmp.path());
  // Focus comes and goes under a bare X server: it may not pause the run.
  gamecopy::writeFile(tmp / "data/settings.json", "{\"pause_on_focus_loss\": \"off\"}\n");

  const int ribbon0 = gamecopy::ribbonButtonX(0) + 80, ribbonY = gamecopy::RIBBON_BUTTON_TOP + 20;
  const std::string tapRibbon = "tap@" + std::to_string(ribbon0) + "/" + std::to_string(ribbonY);
  // Shots 1 menu, 2 run, 3 paused by key, 4 resumed by key, 5 paused by the button, 6 resumed.
  // The game's phases run on its own clock, which falls behind when a frame runs long: each step
  // that belongs to a phase waits for it, and what follows keeps its spacing from then.
  const std::string script = "2:until:menu,4:shot," + std::string("4.5:") + tapRibbon +
                             ",8:tap@512/400,9:tap@512/400,10:tap@512/400,16:until:run,17:shot,17.5:Escape,"
                             "17.6:until:pause,19.5:shot,20:Escape,20.1:until:run,"
                             "23:shot,23.5:fingerdown@512/500,23.6:fingerup@512/500,26:fingerdown@60/60,"
                             "26.1:fingerup@60/60,26.2:until:pause,28.5:shot,29:" +
                             tapRibbon + ",29.1:until:run,31:shot";
  testsupport::ProgramOptions o;
  o.program = CORVANTA_EXE;
  o.display = std::getenv("DISPLAY");
  o.folder = tmp.path();
  o.game = app;
  o.env = {{"OSTREL_SCRIPT", script},
           {"OSTREL_SHOT_DIR", tmp / "shots"},
           {"OSTREL_DEBUG", "1"}};  // the gestures are logged
  testsupport::ProgramChild program;
  ASSERT_GT(program.start(o), 0);
  const std::string last = tmp / "shots/shot-6.png";
  const bool shot = testsupport::waitUntil([&] { return fs::exists(last) && fs::file_size(last) > 0; },
                                           std::chrono::seconds(180));
  // The last picture is written whole before the program is asked to end.
  testsupport::waitUntil([&] { return loadShot(last).w > 0; }, std::chrono::seconds(10));
  const int status = program.stop();
  EXPECT_FALSE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the program did not end";
  const std::string log = program.log();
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
    const Shot s = loadShot(path);
    ASSERT_GT(s.w, 0) << path;
    // Between the ribbons, where nothing is drawn over the world.
    // The blended dim comes out a few steps apart from one GL pass to another.
    EXPECT_TRUE(nearColour(s.at(240, 384), shots[i].world, shots[i].world == kPauseWorld ? 10 : 4))
        << hexColour(s.at(240, 384)) << " " << log;
    // The first ribbon's button in its own colour, beside its title.
    const int button = s.at(gamecopy::ribbonButtonX(0) + 6, gamecopy::RIBBON_BUTTON_TOP + 6);
    EXPECT_EQ(nearColour(button, static_cast<int>(gamecopy::RIBBON_COLOURS[0] & 0xFFFFFF), 4), shots[i].ribbons)
        << hexColour(button);
  }
  EXPECT_NE(log.find("жест: пауза\n"), std::string::npos) << "the pause key made its gesture";
  // The pause key on the paused level is the menu focus's back, which resumes through the
  // resume ribbon (shot 4), not a gesture of its own.
  EXPECT_NE(log.find("жест: пауза (кнопка)\n"), std::string::npos) << "the shell's pause button";
}

}  // namespace

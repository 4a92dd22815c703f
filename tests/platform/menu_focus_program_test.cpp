// The real program under an X server of the test's own, driven by keys alone through xdotool: the
// right arrow puts the focus frame on the title menu's first ribbon, the options ribbon opens the
// game options window, whose check box is framed, Escape closes it, and Return takes the first
// ribbon into the level; on a finished level's prompt the next button is framed first and Left,
// Return choose the menu button. Each step is checked on the program's own screenshot (F12), which
// does not touch the focus. The same walk again by a scripted pad.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/gamecopy/GameCopy.h"
#include "support/gamecopy/GameData.h"
#include "support/gamecopy/GameScreenData.h"
#include "support/program/Program.h"
#include "support/shot/Shot.h"
#include "support/wait/WaitUntil.h"
#include "support/child/Start.h"

namespace {

namespace fs = std::filesystem;

using testsupport::hexColour;
using testsupport::loadShot;
using testsupport::nearColour;
using testsupport::Shot;

bool hasXdotool() { return testsupport::runCommand("command -v xdotool >/dev/null 2>&1") == 0; }
bool hasXvfb() { return testsupport::runCommand("command -v Xvfb >/dev/null 2>&1") == 0; }

// The synthetic copy with the game screens, written into tmp; focus comes and goes under a bare X
// server, so it may not pause the run. Answers the app's path.
std::string writeCopy(gamecopy::TempDir const& tmp) {
  gamecopy::GameCopy copy = gamecopy::gameScreenCopy();
  const std::string app = copy.writeApp(tmp.path());
  gamecopy::writeFile(tmp / "data/settings.json", "{\"pause_on_focus_loss\": \"off\"}\n");
  return app;
}

// A copy of the shot at path under OSTREL_SHOT_KEEP, when that is set, to look at.
void keepShot(std::string const& path, std::string const& name) {
  const char* keep = std::getenv("OSTREL_SHOT_KEEP");
  if (keep && *keep && !path.empty())
    fs::copy_file(path, std::string(keep) + "/" + name + ".png", fs::copy_options::overwrite_existing);
}

std::string run(std::string const& cmd) {
  std::string out;
  if (FILE* p = testsupport::openCommand(cmd.c_str())) {
    std::array<char, 256> buf{};
    while (std::fgets(buf.data(), buf.size(), p)) out += buf.data();
    testsupport::closeCommand(p);
  }
  return out;
}

constexpr int kMenuWorld = 0x1E3C78, kRunWorld = 0x3A8E3A, kCompleteWorld = 0xC8A040, kRed = 0xFF0000;

class Program {
 public:
  Program(gamecopy::TempDir& tmp, std::string display) : tmp_(tmp), display_(std::move(display)) {}

  pid_t start(std::string const& app, std::string const& script = {}) {
    testsupport::ProgramOptions o;
    o.program = CORVANTA_EXE;
    o.display = display_;
    o.folder = tmp_.path();
    o.game = app;
    if (!script.empty()) o.env.emplace_back("OSTREL_SCRIPT", script);
    pid_ = child_.start(o);
    return pid_;
  }

  // The program's window, once it is mapped.
  std::string window() {
    std::string id;
    testsupport::waitUntil(
        [&] {
          id = run(xdo() + "search --onlyvisible --pid " + std::to_string(pid_) + " 2>/dev/null | head -n1");
          while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
          return !id.empty();
        },
        std::chrono::seconds(120));
    return id;
  }

  void key(std::string const& win, std::string const& name) {
    testsupport::runCommand(
        (xdo() + "windowfocus " + win + " >/dev/null 2>&1; " + xdo() + "key --delay 60 " + name).c_str());
  }

  // Takes screenshots with F12 until one satisfies ok; the last one taken.
  Shot shotUntil(std::string const& win, bool (*ok)(Shot const&), int seconds, std::string* path) {
    Shot s;
    testsupport::waitUntil(
        [&] {
          key(win, "F12");
          std::string fresh;
          testsupport::waitUntil(
              [&] {
                fresh = newestShot();
                return !fresh.empty() && loadShot(fresh).w > 0;
              },
              std::chrono::seconds(10));
          if (fresh.empty()) return false;
          seen_.insert(fresh);
          s = loadShot(fresh);
          if (path) *path = fresh;
          return s.w > 0 && ok(s);
        },
        std::chrono::seconds(seconds));
    return s;
  }

  std::string log() const { return child_.log(); }

  void stop() { child_.stop(); }

 private:
  std::string newestShot() {
    const fs::path folder = tmp_ / "home/Pictures/Corvanta";
    std::error_code ec;
    for (auto const& e : fs::directory_iterator(folder, ec))
      if (e.path().extension() == ".png" && !seen_.count(e.path().string())) return e.path().string();
    return {};
  }

  std::string xdo() const { return "DISPLAY=" + display_ + " xdotool "; }

  gamecopy::TempDir& tmp_;
  std::string display_;
  testsupport::ProgramChild child_;
  pid_t pid_ = -1;
  std::set<std::string> seen_;
};

// The bracket of the focus frame at the top-left corner of the first ribbon's button.
// The ribbons sway by a few pixels, and the frame follows the button's mesh.
bool framed(Shot const& s) {
  const int x0 = gamecopy::ribbonButtonX(0) - 24, y0 = gamecopy::RIBBON_BUTTON_TOP - 16;
  int red = 0;
  for (int y = y0; y < y0 + 30; ++y)
    for (int x = x0; x < x0 + 50; ++x) red += nearColour(s.at(x, y), kRed, 4);
  return red >= 40;
}
// Red bracket pixels anywhere but at the ribbons' buttons: the frame over a window.
bool windowFramed(Shot const& s) {
  int red = 0;
  for (int y = 0; y < gamecopy::RIBBON_BUTTON_TOP - 12; y += 1)
    for (int x = 0; x < 1024; x += 1) red += nearColour(s.at(x, y), kRed, 4);
  return red >= 60;
}
// The options ribbon open: its body in the button's own colour above the choices.
bool optionsOpen(Shot const& s) {
  return nearColour(s.at(gamecopy::ribbonButtonX(1) + 80, 150),
                    static_cast<int>(gamecopy::RIBBON_COLOURS[1] & 0xFFFFFF), 4);
}
bool onMenu(Shot const& s) { return nearColour(s.at(240, 384), kMenuWorld, 4); }
bool running(Shot const& s) { return nearColour(s.at(240, 384), kRunWorld, 4); }
// The finished level's prompt over its world.
bool prompted(Shot const& s) { return nearColour(s.at(500, 400), kCompleteWorld, 4); }
// The focus frame along the prompt's row of buttons: its red pixels' mean x, −1 without a frame.
int rowFrameX(Shot const& s) {
  long sum = 0, n = 0;
  for (int y = 600; y < 768; ++y)
    for (int x = 0; x < 1024; ++x)
      if (nearColour(s.at(x, y), kRed, 4)) sum += x, ++n;
  return n >= 40 ? static_cast<int>(sum / n) : -1;
}

// One run of the program for the whole walk, so that the start-up and the way into the level are
// paid once: a finish now and then ends the running level and is ignored anywhere else.
TEST(MenuFocusProgram, KeysFocusTheTitleRibbonStartTheLevelAndChooseOnItsPrompt) {
  if (!hasXvfb()) GTEST_SKIP() << "needs Xvfb";
  if (!hasXdotool()) GTEST_SKIP() << "needs xdotool";
  gamecopy::TempDir tmp;
  gamecopy::makeDirs(tmp / "home/Pictures");
  const std::string app = writeCopy(tmp);
  std::string script;
  for (int t = 3; t <= 600; t += 3) script += (script.empty() ? "" : ",") + std::to_string(t) + ":finish";

  testsupport::OwnDisplay display;
  ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
  Program program(tmp, display.name());
  ASSERT_GT(program.start(app, script), 0);
  const std::string win = program.window();
  ASSERT_FALSE(win.empty()) << program.log();
  std::string path;
  Shot menu = program.shotUntil(win, &onMenu, 120, &path);
  keepShot(path, "focus-menu");
  ASSERT_TRUE(onMenu(menu)) << hexColour(menu.at(240, 384)) << program.log();
  EXPECT_FALSE(framed(menu)) << "no frame before a key";

  program.key(win, "Right");
  Shot focused = program.shotUntil(win, &framed, 30, &path);
  keepShot(path, "focus-ribbon");
  EXPECT_TRUE(framed(focused)) << "the frame around the first ribbon's button " << program.log();

  // The second ribbon opens the options: Return picks its first choice, the window's first
  // target is framed, and Escape (back) closes it through its close button.
  program.key(win, "Right");
  Shot opened = program.shotUntil(win, &optionsOpen, 60, &path);
  keepShot(path, "focus-options-ribbon");
  ASSERT_TRUE(optionsOpen(opened)) << program.log();
  program.key(win, "Return");
  Shot options = program.shotUntil(win, &windowFramed, 60, &path);
  keepShot(path, "focus-options");
  EXPECT_TRUE(windowFramed(options)) << program.log();
  program.key(win, "Escape");
  Shot back = program.shotUntil(win, [](Shot const& s) { return onMenu(s) && !windowFramed(s); }, 60, &path);
  keepShot(path, "focus-back");
  EXPECT_TRUE(onMenu(back) && !windowFramed(back)) << program.log();
  // Left passes from ribbon to ribbon (wrapping) until the first one is framed again.
  Shot story;
  testsupport::waitUntil(
      [&] {
        program.key(win, "Left");
        story = program.shotUntil(win, &framed, 3, &path);
        return framed(story);
      },
      std::chrono::seconds(90));
  ASSERT_TRUE(framed(story)) << program.log();
  // Return opens the ribbon; the pages before the level (its story panels) go on by Return too,
  // until the level runs (or has already been finished: its prompt shows it ran).
  Shot level;
  testsupport::waitUntil(
      [&] {
        program.key(win, "Return");
        level = program.shotUntil(win, [](Shot const& s) { return running(s) || prompted(s); }, 3, &path);
        return running(level) || prompted(level);
      },
      std::chrono::seconds(150));
  keepShot(path, "focus-level");
  ASSERT_TRUE(running(level) || prompted(level)) << hexColour(level.at(240, 384)) << program.log();

  // The prompt comes up; a key makes the frame show, on the next button at the right; the left
  // arrow passes to the menu button and Return chooses it.
  Shot prompt = program.shotUntil(win, &prompted, 60, &path);
  ASSERT_TRUE(prompted(prompt)) << hexColour(prompt.at(500, 400)) << program.log();
  program.key(win, "Down");  // nothing lies below: the frame shows where the focus already is
  Shot next = program.shotUntil(win, [](Shot const& s) { return prompted(s) && rowFrameX(s) > 700; }, 30, &path);
  keepShot(path, "focus-prompt-next");
  const int nextX = rowFrameX(next);
  EXPECT_GT(nextX, 700) << "the next button is framed first " << program.log();
  program.key(win, "Left");
  Shot toMenu = program.shotUntil(
      win, [](Shot const& s) { return prompted(s) && rowFrameX(s) > 0 && rowFrameX(s) < 700; }, 30, &path);
  keepShot(path, "focus-prompt-menu");
  EXPECT_LT(rowFrameX(toMenu), nextX - 100) << "left passes to the menu button " << program.log();
  program.key(win, "Return");
  Shot chosen = program.shotUntil(win, &onMenu, 90, &path);
  keepShot(path, "focus-prompt-chosen");
  EXPECT_TRUE(onMenu(chosen)) << hexColour(chosen.at(240, 384)) << program.log();
  program.stop();
}

// A scripted run with SDL's virtual controller as its pad: its buttons come through the same
// controller events as a real pad's. Answers the run's shots 1 … count (empty when the last never
// came) and its log.
std::vector<Shot> padRun(std::string const& script, int count, std::string* log, const char* keepAs) {
  // Its own X server: SDL hands pad events only to a focused window, and no other test's window
  // may take the focus from it.
  testsupport::OwnDisplay display;
  if (display.name().empty()) return {};
  gamecopy::TempDir tmp;
  gamecopy::makeDirs(tmp / "home");
  gamecopy::makeDirs(tmp / "shots");
  const std::string app = writeCopy(tmp);
  testsupport::ProgramOptions o;
  o.program = CORVANTA_EXE;
  o.display = display.name();
  o.folder = tmp.path();
  o.game = app;
  o.env = {{"OSTREL_SCRIPT", script}, {"OSTREL_SHOT_DIR", tmp / "shots"}};
  testsupport::ProgramChild program;
  const pid_t pid = program.start(o);
  if (pid <= 0) return {};
  auto shotPath = [&](int i) { return tmp / ("shots/shot-" + std::to_string(i) + ".png"); };
  const std::string last = shotPath(count);
  const bool shot = testsupport::waitUntil([&] { return fs::exists(last) && loadShot(last).w > 0; },
                                           std::chrono::seconds(300));
  program.stop();
  *log = program.log();
  if (!shot) return {};
  std::vector<Shot> shots;
  for (int i = 1; i <= count; ++i) {
    keepShot(shotPath(i), std::string(keepAs) + "-" + std::to_string(i));
    shots.push_back(loadShot(shotPath(i)));
  }
  return shots;
}

// A opens the framed ribbon, picks its choice and turns the story panels; more presses than
// pages, spread out, so that presses a slow frame or a fade swallows do not matter (in the running
// level A only jumps).
const std::string kIntoTheLevel =
    "10:pad:a,13:pad:a,14:pad:a,15:pad:a,16:pad:a,18:pad:a,20:pad:a,22:pad:a,24:pad:a,26:pad:a";

// One run for the whole walk by pad: shots 1 the menu, 2 the first ribbon framed, 3 the level
// running; then a finish every second ends it, and on its prompt 4 the next button framed first,
// 5 the menu button after left, 6 the menu again after A.
TEST(MenuFocusProgram, APadFocusesTheTitleRibbonStartsTheLevelAndChoosesOnItsPrompt) {
  if (!hasXvfb()) GTEST_SKIP() << "needs Xvfb";
  // The steps that belong to the level's run, its prompt and the menu after it wait for them: the
  // game's phases run on its own clock, which falls behind when a frame runs long.
  std::string script = "4:until:menu,4:shot,5:pad:dpright,9:shot," + kIntoTheLevel + ",35:until:run,36:shot";
  for (int t = 37; t <= 45; ++t) script += "," + std::to_string(t) + ":finish";
  script += ",50:until:window,51:pad:dpdown,53:shot,54:pad:dpleft,57:shot,58:pad:a,68:until:menu,69:shot";
  std::string log;
  const std::vector<Shot> shots = padRun(script, 6, &log, "pad");
  ASSERT_EQ(shots.size(), 6u) << log;
  EXPECT_TRUE(onMenu(shots[0]) && !framed(shots[0])) << log;
  EXPECT_TRUE(framed(shots[1])) << "the pad's right framed the first ribbon " << log;
  EXPECT_TRUE(running(shots[2])) << hexColour(shots[2].at(240, 384)) << " " << log;
  ASSERT_TRUE(prompted(shots[3])) << hexColour(shots[3].at(500, 400)) << " " << log;
  const int nextX = rowFrameX(shots[3]);
  EXPECT_GT(nextX, 700) << "the next button is framed first " << log;
  EXPECT_TRUE(prompted(shots[4]));
  EXPECT_GT(rowFrameX(shots[4]), 0);
  EXPECT_LT(rowFrameX(shots[4]), nextX - 100) << "left passes to the menu button " << log;
  EXPECT_TRUE(onMenu(shots[5])) << hexColour(shots[5].at(240, 384)) << " " << log;
}

// A display that does not open is said: SDL then takes its offscreen driver, whose window nobody
// sees, and a test waiting for that window would otherwise learn nothing from the log.
TEST(MenuFocusProgram, ADisplayThatDoesNotOpenIsSaid) {
  gamecopy::TempDir tmp;
  gamecopy::makeDirs(tmp / "home");
  testsupport::ProgramOptions o;
  o.program = CORVANTA_EXE;
  o.display = ":65533";  // no server there: Xvfb takes the lowest free numbers
  o.folder = tmp.path();
  o.game = writeCopy(tmp);
  testsupport::ProgramChild program;
  ASSERT_GT(program.start(o), 0);
  // SDL goes on to its offscreen driver, so the program keeps running: the line is waited for.
  const bool said = testsupport::waitUntil(
      [&] { return program.log().find("окно: не открылся ни дисплей X :65533") != std::string::npos; });
  EXPECT_TRUE(said) << program.log();
}

}  // namespace

// The real program under the test's X server, driven by keys alone through xdotool: the right
// arrow puts the focus frame on the title menu's first ribbon, the options ribbon opens the game
// options window, whose check box is framed, Escape closes it, and Return takes the first ribbon
// into the level; on a finished level's prompt the next button is framed first and Left, Return
// choose the menu button.
// Each step is checked on the program's own screenshot (F12), which does not touch the focus.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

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
#include "support/wait/WaitUntil.h"

namespace {

namespace fs = std::filesystem;

struct Shot {
  int w = 0, h = 0;
  std::vector<unsigned char> rgb;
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

bool near(int a, int b) {
  for (int shift : {16, 8, 0})
    if (std::abs(((a >> shift) & 255) - ((b >> shift) & 255)) > 4) return false;
  return true;
}

std::string hex(int c) {
  char b[16];
  std::snprintf(b, sizeof b, "%06X", c);
  return b;
}

bool hasXdotool() { return std::system("command -v xdotool >/dev/null 2>&1") == 0; }
bool hasXvfb() { return std::system("command -v Xvfb >/dev/null 2>&1") == 0; }

// The synthetic copy with the game screens, written into tmp; focus comes and goes under a bare X
// server, so it may not pause the run. Answers the app's path.
std::string writeCopy(gamecopy::TempDir const& tmp) {
  gamecopy::GameCopy copy;
  gamecopy::addGameData(copy);
  gamecopy::addGameScreenData(copy);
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
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    std::array<char, 256> buf{};
    while (std::fgets(buf.data(), buf.size(), p)) out += buf.data();
    ::pclose(p);
  }
  return out;
}

constexpr int kMenuWorld = 0x1E3C78, kRunWorld = 0x3A8E3A, kCompleteWorld = 0xC8A040, kRed = 0xFF0000;

// An X server of the test's own, so that the keys and the input focus it moves reach no other
// test's window.
class OwnDisplay {
 public:
  OwnDisplay() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr)) ::_exit(120);
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
      ::_exit(121);
    }
    ::close(fds[1]);
    char buf[32] = {};
    const ssize_t n = pid_ > 0 ? ::read(fds[0], buf, sizeof buf - 1) : -1;
    ::close(fds[0]);
    if (n > 0) name_ = ":" + std::string(buf, static_cast<size_t>(n)).substr(0, std::string(buf).find('\n'));
  }
  ~OwnDisplay() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  std::string const& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

class Program {
 public:
  Program(gamecopy::TempDir& tmp, std::string display) : tmp_(tmp), display_(std::move(display)) {}
  ~Program() { stop(); }

  pid_t start(std::string const& app, std::string const& script = {}) {
    err_ = tmp_ / "err.txt";
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      for (const char* name : {"OSTREL_RECORD", "OSTREL_REPLAY", "OSTREL_TRACE", "XDG_DATA_HOME", "OSTREL_SHOT",
                               "OSTREL_SCRIPT", "XDG_PICTURES_DIR"})
        ::unsetenv(name);
      ::setenv("DISPLAY", display_.c_str(), 1);
      ::setenv("LANG", "C.UTF-8", 1);
      ::setenv("OSTREL_LANG", "en", 1);
      ::setenv("HOME", (tmp_ / "home").c_str(), 1);
      ::setenv("OSTREL_DATA", (tmp_ / "data").c_str(), 1);
      ::setenv("OSTREL_GAME", app.c_str(), 1);
      ::setenv("OSTREL_WINDOW_SIZE", "1024x768", 1);
      ::setenv("ALSOFT_DRIVERS", "null", 1);
      ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
      if (!script.empty()) ::setenv("OSTREL_SCRIPT", script.c_str(), 1);
      if (!std::freopen("/dev/null", "w", stdout) || !std::freopen(err_.c_str(), "w", stderr)) ::_exit(120);
      ::execl(CORVANTA_EXE, "corvanta", "--no-launcher", static_cast<char*>(nullptr));
      ::_exit(121);
    }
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
    std::system((xdo() + "windowfocus " + win + " >/dev/null 2>&1; " + xdo() + "key --delay 60 " + name).c_str());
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
                return !fresh.empty() && load(fresh).w > 0;
              },
              std::chrono::seconds(10));
          if (fresh.empty()) return false;
          seen_.insert(fresh);
          s = load(fresh);
          if (path) *path = fresh;
          return s.w > 0 && ok(s);
        },
        std::chrono::seconds(seconds));
    return s;
  }

  std::string log() const { return gamecopy::readFile(err_); }

  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    if (!testsupport::waitUntil([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, std::chrono::seconds(60))) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }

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
  std::string err_;
  pid_t pid_ = -1;
  std::set<std::string> seen_;
};

// The bracket of the focus frame at the top-left corner of the first ribbon's button.
// The ribbons sway by a few pixels, and the frame follows the button's mesh.
bool framed(Shot const& s) {
  const int x0 = gamecopy::ribbonButtonX(0) - 24, y0 = gamecopy::RIBBON_BUTTON_TOP - 16;
  int red = 0;
  for (int y = y0; y < y0 + 30; ++y)
    for (int x = x0; x < x0 + 50; ++x) red += near(s.at(x, y), kRed);
  return red >= 40;
}
// Red bracket pixels anywhere but at the ribbons' buttons: the frame over a window.
bool windowFramed(Shot const& s) {
  int red = 0;
  for (int y = 0; y < gamecopy::RIBBON_BUTTON_TOP - 12; y += 1)
    for (int x = 0; x < 1024; x += 1) red += near(s.at(x, y), kRed);
  return red >= 60;
}
// The options ribbon open: its body in the button's own colour above the choices.
bool optionsOpen(Shot const& s) {
  return near(s.at(gamecopy::ribbonButtonX(1) + 80, 150), static_cast<int>(gamecopy::RIBBON_COLOURS[1] & 0xFFFFFF));
}
bool onMenu(Shot const& s) { return near(s.at(240, 384), kMenuWorld); }
bool running(Shot const& s) { return near(s.at(240, 384), kRunWorld); }
// The finished level's prompt over its world.
bool prompted(Shot const& s) { return near(s.at(500, 400), kCompleteWorld); }
// The focus frame along the prompt's row of buttons: its red pixels' mean x, −1 without a frame.
int rowFrameX(Shot const& s) {
  long sum = 0, n = 0;
  for (int y = 600; y < 768; ++y)
    for (int x = 0; x < 1024; ++x)
      if (near(s.at(x, y), kRed)) sum += x, ++n;
  return n >= 40 ? static_cast<int>(sum / n) : -1;
}

TEST(MenuFocusProgram, KeysAloneFocusTheTitleRibbonAndStartTheLevel) {
  if (!hasXvfb()) GTEST_SKIP() << "needs Xvfb";
  if (!hasXdotool()) GTEST_SKIP() << "needs xdotool";
  gamecopy::TempDir tmp;
  gamecopy::makeDirs(tmp / "home/Pictures");
  const std::string app = writeCopy(tmp);

  OwnDisplay display;
  ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
  Program program(tmp, display.name());
  ASSERT_GT(program.start(app), 0);
  const std::string win = program.window();
  ASSERT_FALSE(win.empty()) << program.log();
  std::string path;
  Shot menu = program.shotUntil(win, &onMenu, 120, &path);
  keepShot(path, "focus-menu");
  ASSERT_TRUE(onMenu(menu)) << hex(menu.at(240, 384)) << program.log();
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
  // Return opens the ribbon; the pages before the level (its story panels) go on by Return too.
  Shot level;
  testsupport::waitUntil(
      [&] {
        program.key(win, "Return");
        level = program.shotUntil(win, &running, 3, &path);
        return running(level);
      },
      std::chrono::seconds(150));
  keepShot(path, "focus-level");
  EXPECT_TRUE(running(level)) << hex(level.at(240, 384)) << program.log();
  program.stop();
}

// A finished level's prompt by keys: the scripted finish ends the running level; the prompt's
// next button is framed first, the left arrow passes to the menu button and Return chooses it.
TEST(MenuFocusProgram, KeysChooseOnTheEndOfLevelPrompt) {
  if (!hasXvfb()) GTEST_SKIP() << "needs Xvfb";
  if (!hasXdotool()) GTEST_SKIP() << "needs xdotool";
  gamecopy::TempDir tmp;
  gamecopy::makeDirs(tmp / "home/Pictures");
  const std::string app = writeCopy(tmp);
  // A finish now and then: it ends a running level and is ignored anywhere else.
  std::string script;
  for (int t = 3; t <= 600; t += 3) script += (script.empty() ? "" : ",") + std::to_string(t) + ":finish";

  OwnDisplay display;
  ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
  Program program(tmp, display.name());
  ASSERT_GT(program.start(app, script), 0);
  const std::string win = program.window();
  ASSERT_FALSE(win.empty()) << program.log();
  std::string path;
  Shot menu = program.shotUntil(win, &onMenu, 120, &path);
  ASSERT_TRUE(onMenu(menu)) << hex(menu.at(240, 384)) << program.log();
  program.key(win, "Right");
  Shot focused = program.shotUntil(win, &framed, 30, &path);
  ASSERT_TRUE(framed(focused)) << program.log();
  // Return through the story panels until the level runs (or has already been finished).
  Shot level;
  testsupport::waitUntil(
      [&] {
        program.key(win, "Return");
        level = program.shotUntil(win, [](Shot const& s) { return running(s) || prompted(s); }, 3, &path);
        return running(level) || prompted(level);
      },
      std::chrono::seconds(150));
  ASSERT_TRUE(running(level) || prompted(level)) << hex(level.at(240, 384)) << program.log();
  // The prompt comes up; a key makes the frame show, on the next button at the right.
  Shot prompt = program.shotUntil(win, &prompted, 60, &path);
  ASSERT_TRUE(prompted(prompt)) << hex(prompt.at(500, 400)) << program.log();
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
  Shot back = program.shotUntil(win, &onMenu, 90, &path);
  keepShot(path, "focus-prompt-chosen");
  EXPECT_TRUE(onMenu(back)) << hex(back.at(240, 384)) << program.log();
  program.stop();
}

// A scripted run with SDL's virtual controller as its pad: its buttons come through the same
// controller events as a real pad's. Answers the run's shots 1 … count (empty when the last never
// came) and its log.
std::vector<Shot> padRun(std::string const& script, int count, std::string* log, const char* keepAs) {
  // Its own X server: SDL hands pad events only to a focused window, and no other test's window
  // may take the focus from it.
  OwnDisplay display;
  if (display.name().empty()) return {};
  gamecopy::TempDir tmp;
  gamecopy::makeDirs(tmp / "home");
  gamecopy::makeDirs(tmp / "shots");
  const std::string app = writeCopy(tmp);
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
    ::setenv("DISPLAY", display.name().c_str(), 1);
    ::setenv("OSTREL_SCRIPT", script.c_str(), 1);
    ::setenv("OSTREL_SHOT_DIR", (tmp / "shots").c_str(), 1);
    ::setenv("ALSOFT_DRIVERS", "null", 1);
    ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    if (!std::freopen("/dev/null", "w", stdout) || !std::freopen(err.c_str(), "w", stderr)) ::_exit(120);
    ::execl(CORVANTA_EXE, "corvanta", "--no-launcher", static_cast<char*>(nullptr));
    ::_exit(121);
  }
  if (pid <= 0) return {};
  auto shotPath = [&](int i) { return tmp / ("shots/shot-" + std::to_string(i) + ".png"); };
  const std::string last = shotPath(count);
  const bool shot = testsupport::waitUntil([&] { return fs::exists(last) && load(last).w > 0; },
                                           std::chrono::seconds(300));
  ::kill(pid, SIGTERM);
  int status = 0;
  if (!testsupport::waitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(60))) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  *log = gamecopy::readFile(err);
  if (!shot) return {};
  std::vector<Shot> shots;
  for (int i = 1; i <= count; ++i) {
    keepShot(shotPath(i), std::string(keepAs) + "-" + std::to_string(i));
    shots.push_back(load(shotPath(i)));
  }
  return shots;
}

// A opens the framed ribbon, picks its choice and turns the story panels; more presses than
// pages, spread out, so that presses a slow frame or a fade swallows do not matter (in the running
// level A only jumps).
const std::string kIntoTheLevel =
    "10:pad:a,13:pad:a,14:pad:a,15:pad:a,16:pad:a,18:pad:a,20:pad:a,22:pad:a,24:pad:a,26:pad:a";

TEST(MenuFocusProgram, APadFocusesTheTitleRibbonAndStartsTheLevel) {
  if (!hasXvfb()) GTEST_SKIP() << "needs Xvfb";
  // Shots 1 menu, 2 the first ribbon framed, 3 the level running.
  std::string log;
  const std::vector<Shot> shots = padRun("4:shot,5:pad:dpright,9:shot," + kIntoTheLevel + ",36:shot", 3, &log, "pad");
  ASSERT_EQ(shots.size(), 3u) << log;
  EXPECT_TRUE(onMenu(shots[0]) && !framed(shots[0])) << log;
  EXPECT_TRUE(framed(shots[1])) << "the pad's right framed the first ribbon " << log;
  EXPECT_TRUE(running(shots[2])) << hex(shots[2].at(240, 384)) << " " << log;
}

// The pad on a finished level's prompt: the next button framed first, left to the menu button,
// A chooses it.
TEST(MenuFocusProgram, APadChoosesOnTheEndOfLevelPrompt) {
  if (!hasXvfb()) GTEST_SKIP() << "needs Xvfb";
  // Into the level as above; a finish every two seconds ends it once it runs; shots 1 the prompt
  // with its next button framed, 2 the menu button framed, 3 the menu again.
  std::string script = "5:pad:dpright," + kIntoTheLevel;
  for (int t = 32; t <= 74; t += 2) script += "," + std::to_string(t) + ":finish";
  script += ",80:pad:dpdown,82:shot,83:pad:dpleft,86:shot,87:pad:a,98:shot";
  std::string log;
  const std::vector<Shot> shots = padRun(script, 3, &log, "pad-prompt");
  ASSERT_EQ(shots.size(), 3u) << log;
  ASSERT_TRUE(prompted(shots[0])) << hex(shots[0].at(500, 400)) << " " << log;
  const int nextX = rowFrameX(shots[0]);
  EXPECT_GT(nextX, 700) << "the next button is framed first " << log;
  EXPECT_TRUE(prompted(shots[1]));
  EXPECT_GT(rowFrameX(shots[1]), 0);
  EXPECT_LT(rowFrameX(shots[1]), nextX - 100) << "left passes to the menu button " << log;
  EXPECT_TRUE(onMenu(shots[2])) << hex(shots[2].at(240, 384)) << " " << log;
}

}  // namespace

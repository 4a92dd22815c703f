// The real program under the test's X server, driven by keys alone through xdotool: the right
// arrow puts the focus frame on the title menu's first ribbon and Return takes it into the level.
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

bool hasX() { return std::getenv("DISPLAY") && *std::getenv("DISPLAY"); }
bool hasXdotool() { return std::system("command -v xdotool >/dev/null 2>&1") == 0; }

std::string run(std::string const& cmd) {
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    std::array<char, 256> buf{};
    while (std::fgets(buf.data(), buf.size(), p)) out += buf.data();
    ::pclose(p);
  }
  return out;
}

constexpr int kMenuWorld = 0x1E3C78, kRunWorld = 0x3A8E3A, kRed = 0xFF0000;

class Program {
 public:
  explicit Program(gamecopy::TempDir& tmp) : tmp_(tmp) {}
  ~Program() { stop(); }

  pid_t start(std::string const& app) {
    err_ = tmp_ / "err.txt";
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      for (const char* name : {"OSTREL_RECORD", "OSTREL_REPLAY", "OSTREL_TRACE", "XDG_DATA_HOME", "OSTREL_SHOT",
                               "OSTREL_SCRIPT", "XDG_PICTURES_DIR"})
        ::unsetenv(name);
      ::setenv("LANG", "C.UTF-8", 1);
      ::setenv("OSTREL_LANG", "en", 1);
      ::setenv("HOME", (tmp_ / "home").c_str(), 1);
      ::setenv("OSTREL_DATA", (tmp_ / "data").c_str(), 1);
      ::setenv("OSTREL_GAME", app.c_str(), 1);
      ::setenv("OSTREL_WINDOW_SIZE", "1024x768", 1);
      ::setenv("ALSOFT_DRIVERS", "null", 1);
      ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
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
          id = run("xdotool search --onlyvisible --pid " + std::to_string(pid_) + " 2>/dev/null | head -n1");
          while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
          return !id.empty();
        },
        std::chrono::seconds(120));
    return id;
  }

  void key(std::string const& win, std::string const& name) {
    std::system(("xdotool windowfocus " + win + " >/dev/null 2>&1; xdotool key --delay 60 " + name).c_str());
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

  gamecopy::TempDir& tmp_;
  std::string err_;
  pid_t pid_ = -1;
  std::set<std::string> seen_;
};

// The bracket of the focus frame at the top-left corner of the first ribbon's button.
bool framed(Shot const& s) {
  const int x = gamecopy::ribbonButtonX(0) - 10, y = gamecopy::RIBBON_BUTTON_TOP - 10;
  return near(s.at(x + 12, y + 1), kRed) && near(s.at(x + 1, y + 12), kRed);
}
bool onMenu(Shot const& s) { return near(s.at(240, 384), kMenuWorld); }
bool running(Shot const& s) { return near(s.at(240, 384), kRunWorld); }

TEST(MenuFocusProgram, KeysAloneFocusTheTitleRibbonAndStartTheLevel) {
  if (!hasX()) GTEST_SKIP() << "needs the X server of test.sh";
  if (!hasXdotool()) GTEST_SKIP() << "needs xdotool";
  gamecopy::TempDir tmp;
  gamecopy::makeDirs(tmp / "home/Pictures");
  gamecopy::GameCopy copy;
  gamecopy::addGameData(copy);
  gamecopy::addGameScreenData(copy);
  const std::string app = copy.writeApp(tmp.path());
  gamecopy::writeFile(tmp / "data/settings.json", "{\"pause_on_focus_loss\": \"off\"}\n");

  Program program(tmp);
  ASSERT_GT(program.start(app), 0);
  const std::string win = program.window();
  ASSERT_FALSE(win.empty()) << program.log();
  const char* keep = std::getenv("OSTREL_SHOT_KEEP");
  auto kept = [&](std::string const& path, const char* name) {
    if (keep && *keep && !path.empty())
      fs::copy_file(path, std::string(keep) + "/" + name + ".png", fs::copy_options::overwrite_existing);
  };
  std::string path;
  Shot menu = program.shotUntil(win, &onMenu, 120, &path);
  kept(path, "focus-menu");
  ASSERT_TRUE(onMenu(menu)) << hex(menu.at(240, 384)) << program.log();
  EXPECT_FALSE(framed(menu)) << "no frame before a key";

  program.key(win, "Right");
  Shot focused = program.shotUntil(win, &framed, 30, &path);
  kept(path, "focus-ribbon");
  EXPECT_TRUE(framed(focused)) << "the frame around the first ribbon's button " << program.log();

  // Return opens the ribbon; the pages before the level (its story panels) go on by Return too.
  Shot level;
  testsupport::waitUntil(
      [&] {
        program.key(win, "Return");
        level = program.shotUntil(win, &running, 3, &path);
        return running(level);
      },
      std::chrono::seconds(150));
  kept(path, "focus-level");
  EXPECT_TRUE(running(level)) << hex(level.at(240, 384)) << program.log();
  program.stop();
}

}  // namespace

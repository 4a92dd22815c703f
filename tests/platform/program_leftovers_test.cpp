// A program test killed outright (kill -9) leaves nothing behind: its X server and the program it
// started end, and its folder of its own (home and temporary folders) goes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "support/child/RunSelf.h"
#include "support/files/Files.h"
#include "support/gamecopy/GameCopy.h"
#include "support/gamecopy/GameScreenData.h"
#include "support/program/Program.h"
#include "support/wait/WaitUntil.h"
#include "support/child/Start.h"

namespace {

namespace fs = std::filesystem;

constexpr char kReportVar[] = "CORVANTA_LEFTOVERS_REPORT";
// "frames": the test is killed once the program runs its frames, not just after its exec.
constexpr char kWhenVar[] = "CORVANTA_LEFTOVERS_WHEN";

bool hasXvfb() { return testsupport::runCommand("command -v Xvfb >/dev/null 2>&1") == 0; }

// The /proc/<pid>/stat fields after the parenthesised name: state, then the parent's id.
bool statOf(pid_t pid, char* state, pid_t* parent) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return false;
  long ppid = 0;
  if (std::sscanf(stat.c_str() + close + 1, " %c %ld", state, &ppid) != 2) return false;
  *parent = static_cast<pid_t>(ppid);
  return true;
}

// Running, not a zombie waiting for whoever adopted it to reap it.
bool running(pid_t pid) {
  char state = 0;
  pid_t parent = 0;
  return statOf(pid, &state, &parent) && state != 'Z';
}

std::string commandOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

// Every process below root, found through the parents' ids.
std::set<pid_t> descendants(pid_t root) {
  std::set<pid_t> found{root};
  for (bool grew = true; grew;) {
    grew = false;
    std::error_code ec;
    for (auto const& e : fs::directory_iterator("/proc", ec)) {
      const pid_t pid = static_cast<pid_t>(std::atoi(e.path().filename().c_str()));
      char state = 0;
      pid_t parent = 0;
      if (pid > 0 && !found.count(pid) && statOf(pid, &state, &parent) && found.count(parent)) {
        found.insert(pid);
        grew = true;
      }
    }
  }
  found.erase(root);
  return found;
}

}  // namespace

// The program test: its own X server and the real program on it over a synthetic copy; it names
// its folder to the parent once both run, then waits to be killed.
TEST(ProgramLeftoversChild, RunsTheProgramOnItsOwnDisplay) {
  SKIP_UNLESS_CHILD();
  testsupport::OwnDisplay display;
  ASSERT_FALSE(display.name().empty());
  testsupport::TempDir tmp;
  const std::string app = gamecopy::gameScreenCopy().writeApp(tmp.path());
  testsupport::ProgramOptions o;
  o.program = CORVANTA_EXE;
  o.display = display.name();
  o.folder = tmp.path();
  o.game = app;
  const char* when = std::getenv(kWhenVar);
  const bool frames = when && std::string(when) == "frames";
  // The frame loop runs the script's steps and names each in the log.
  if (frames) o.env = {{"OSTREL_SCRIPT", "1.0:tap@4/4"}};
  testsupport::ProgramChild program;
  const pid_t pid = program.start(o);
  ASSERT_GT(pid, 0);
  const fs::path exe = fs::canonical(CORVANTA_EXE);
  ASSERT_TRUE(testsupport::waitUntil([&] {
    std::error_code ec;
    return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) == exe;
  }));
  if (frames) {
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return program.log().find("сценарий: tap@4/4") != std::string::npos; },
                               std::chrono::seconds(90)))
        << program.log();
  }
  const char* report = std::getenv(kReportVar);
  ASSERT_NE(report, nullptr);
  ASSERT_TRUE(testsupport::writeFile(std::string(report) + ".part", std::getenv("CORVANTA_TEST_HOME")));
  fs::rename(std::string(report) + ".part", report);
  // Killed long before this gives up.
  testsupport::waitUntil([] { return false; }, std::chrono::minutes(10));
  FAIL() << "not killed";
}

// The real program over a player folder where someone planted FIFOs at the files it reads (its
// settings, the achievement records, the level lists' caches, a skin's files, the colour table) and
// links to outside files at its logs: it reaches its frames, ends on SIGTERM, and the outside files
// are as they were.
TEST(ProgramPlantedFolder, FifosAndLinksHoldNothingAndReachNothingOutside) {
  if (!hasXvfb()) GTEST_SKIP() << "no Xvfb";
  testsupport::OwnDisplay display;
  ASSERT_FALSE(display.name().empty());
  testsupport::TempDir tmp, outside;
  const std::string app = gamecopy::gameScreenCopy().writeApp(tmp.path());
  const std::string player = tmp.path() + "/data";  // the folder the run gets as its player folder
  for (const char* folder : {"/Documents", "/cache", "/skins/planted"}) ASSERT_TRUE(testsupport::makeDirs(player + folder));
  const char* const fifos[] = {"settings.json",        "achievements_queue.json",   "achievements_sent.json",
                               "Documents/achievements_data", "solo_bags.txt",     "lut.png",
                               "cache/levels-online.json",    "cache/level-ratings.json", "skins/planted/name",
                               "skins/planted/model"};
  for (const char* name : fifos) ASSERT_EQ(::mkfifo((player + "/" + name).c_str(), 0600), 0) << name;
  const char* const logs[] = {"perf.log", "debug.log", "audio.log", "net.log"};
  for (const char* name : logs) {
    ASSERT_TRUE(testsupport::writeFile(outside / name, "theirs\n"));
    ASSERT_EQ(::symlink((outside / name).c_str(), (player + "/" + name).c_str()), 0) << name;
  }
  testsupport::ProgramOptions o;
  o.program = CORVANTA_EXE;
  o.display = display.name();
  o.folder = player;
  o.game = app;
  o.env = {{"OSTREL_SCRIPT", "1.0:tap@4/4"}, {"OSTREL_DEBUG", "1"}, {"OSTREL_AUDIO_LOG", "1"}, {"OSTREL_NET_LOG", "1"}};
  testsupport::ProgramChild program;
  ASSERT_GT(program.start(o), 0);
  EXPECT_TRUE(testsupport::waitUntil([&] { return program.log().find("сценарий: tap@4/4") != std::string::npos; },
                                     std::chrono::seconds(120)))
      << program.log();
  const int status = program.stop();
  EXPECT_TRUE(WIFEXITED(status) || (WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM)) << status << program.log();
  for (const char* name : logs) EXPECT_EQ(testsupport::readFile(outside / name), "theirs\n") << name;
}

// Killed just after the program's exec (before it set its signal handling) and once it runs its frames.
class ProgramLeftovers : public testing::TestWithParam<const char*> {};

TEST_P(ProgramLeftovers, AKilledProgramTestLeavesNoProcessOrFolder) {
  if (!hasXvfb()) GTEST_SKIP() << "no Xvfb";
  testsupport::TempDir dir;
  const std::string report = dir / "report";
  // A test process of its own, as ctest starts one: not sharing this one's folder.
  const pid_t test = testsupport::startSelf(
      "ProgramLeftoversChild.*",
      {{"CORVANTA_TEST_HOME", std::nullopt}, {kReportVar, report}, {kWhenVar, GetParam()}});
  ASSERT_GT(test, 0);
  const bool ready = testsupport::waitUntil([&] { return fs::exists(report); }, std::chrono::minutes(2));
  if (!ready) ::kill(test, SIGKILL);
  ASSERT_TRUE(ready);
  const std::string folder = testsupport::readFile(report);
  ASSERT_FALSE(folder.empty());
  ASSERT_TRUE(fs::is_directory(folder));

  const std::set<pid_t> children = descendants(test);
  std::set<std::string> names;
  for (pid_t pid : children) names.insert(commandOf(pid));
  EXPECT_TRUE(names.count("Xvfb") && names.count("corvanta")) << "started both";

  ASSERT_EQ(::kill(test, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(test, &status, 0), test);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

  for (pid_t pid : children)
    EXPECT_TRUE(testsupport::waitUntil([&] { return !running(pid); })) << commandOf(pid) << " " << pid << " runs on";
  EXPECT_TRUE(testsupport::waitUntil([&] { return !fs::exists(folder); })) << folder << " stays";
}

INSTANTIATE_TEST_SUITE_P(Moments, ProgramLeftovers, testing::Values("exec", "frames"));

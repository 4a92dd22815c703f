// A run recorded by the real program under the test's X server, with scripted taps through the
// menu into the level, then replayed twice from a fresh start: each replay goes straight into the
// recorded level, plays the recorded frames with the same per-frame results, and quits by itself.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "support/gamecopy/GameCopy.h"
#include "support/gamecopy/GameData.h"
#include "support/wait/WaitUntil.h"

namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

struct Outcome {
  int status = -1;
  std::string err;
};

bool hasX() { return std::getenv("DISPLAY") && *std::getenv("DISPLAY"); }

class Program {
 public:
  Program() {
    gamecopy::makeDirs(tmp_ / "home");
    gamecopy::GameCopy copy;
    gamecopy::addGameData(copy);
    copy_ = copy.writeApp(tmp_.path());
    // Focus comes and goes under a bare X server: it may not pause the run.
    gamecopy::writeFile(tmp_ / "data/settings.json", "{\"pause_on_focus_loss\": \"off\"}\n");
  }
  std::string path(const std::string& name) const { return tmp_ / name; }

  // Runs the program; whileRunning runs in the parent while the child is alive.
  Outcome run(const Env& env, const std::function<void(pid_t)>& whileRunning = {}) {
    const std::string err = tmp_ / "err.txt";
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      for (const char* name : {"OSTREL_SCRIPT", "OSTREL_RECORD", "OSTREL_REPLAY", "OSTREL_TRACE", "XDG_DATA_HOME"})
        ::unsetenv(name);
      ::setenv("LANG", "C.UTF-8", 1);
      ::setenv("OSTREL_LANG", "en", 1);
      ::setenv("HOME", (tmp_ / "home").c_str(), 1);
      ::setenv("OSTREL_DATA", (tmp_ / "data").c_str(), 1);
      ::setenv("OSTREL_GAME", copy_.c_str(), 1);
      ::setenv("OSTREL_WINDOW_SIZE", "1024x768", 1);
      ::setenv("ALSOFT_DRIVERS", "null", 1);
      ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
      for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
      if (!std::freopen("/dev/null", "w", stdout) || !std::freopen(err.c_str(), "w", stderr)) ::_exit(120);
      ::execl(CORVANTA_EXE, "corvanta", "--no-launcher", static_cast<char*>(nullptr));
      ::_exit(121);
    }
    Outcome r;
    if (pid < 0) return r;
    if (whileRunning) whileRunning(pid);
    int status = 0;
    // Bounded: a program that does not end is ended and reported.
    if (testsupport::waitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(180)))
      r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (r.status < 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ADD_FAILURE() << "the program did not end";
    }
    r.err = gamecopy::readFile(err);
    return r;
  }

 private:
  gamecopy::TempDir tmp_;
  std::string copy_;
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

long lineCount(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

TEST(ReplayProgram, ARecordedRunReplaysTwiceWithTheSameFrames) {
  if (!hasX()) GTEST_SKIP() << "needs the X server of test.sh";
  Program p;
  // Taps through the menu and the level's loading screen, then a few in the level.
  std::string script;
  for (int i = 0; i < 24; ++i) script += (i ? "," : "") + std::to_string(1 + i / 2.0) + ":tap@" +
                                          std::to_string(300 + 10 * i) + "/" + std::to_string(400 + 5 * i);
  const std::string run = p.path("run"), traceRec = p.path("trace.rec");
  const Outcome recorded = p.run({{"OSTREL_RECORD", run}, {"OSTREL_TRACE", traceRec}, {"OSTREL_SCRIPT", script}},
                                 [&](pid_t pid) {
                                   // Some hundreds of frames into the level, then a terminate.
                                   testsupport::waitUntil([&] { return gamecopy::readFile(traceRec).size() >= 16384; },
                                                          std::chrono::seconds(120));
                                   ::kill(pid, SIGTERM);
                                 });
  ASSERT_EQ(recorded.status, 0) << recorded.err;
  const std::string file = gamecopy::readFile(run);
  ASSERT_EQ(file.rfind("corvanta-run 1\n", 0), 0u) << file;
  EXPECT_TRUE(contains(file, "\nl 0 0 0\n")) << "the level (the first story level) is in the recording\n"
                                             << file;
  EXPECT_TRUE(contains(file, "\np ")) << "taps in the level\n" << file;
  const size_t endAt = file.rfind("\ne ");
  ASSERT_NE(endAt, std::string::npos) << file;
  const long frames = std::stol(file.substr(endAt + 3)) + 1;
  ASSERT_GT(frames, 100);

  std::vector<std::string> traces;
  for (int k = 0; k < 2; ++k) {
    const std::string trace = p.path("trace." + std::to_string(k));
    const Outcome replayed = p.run({{"OSTREL_REPLAY", run}, {"OSTREL_TRACE", trace}});
    EXPECT_EQ(replayed.status, 0) << replayed.err;
    EXPECT_TRUE(contains(replayed.err, "проиграна до конца")) << replayed.err;
    traces.push_back(gamecopy::readFile(trace));
    EXPECT_EQ(lineCount(traces.back()), frames) << replayed.err;
  }
  EXPECT_EQ(traces[0], traces[1]);
  EXPECT_EQ(traces[0], gamecopy::readFile(traceRec)) << "the replay is the recorded run";
}

}  // namespace

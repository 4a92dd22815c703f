// A run recorded by the real program under the test's X server, driven by a script through the title
// menu into the level, where the pause key pauses the race start and resumes it, and taps land:
// then replayed from a fresh start. Each replay goes straight into
// the recorded level, plays the recorded frames with the same per-frame trace (which carries what
// the input changed) and quits by itself. A recording that lost its input replays differently.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/gamecopy/GameCopy.h"
#include "support/gamecopy/GameData.h"
#include "support/gamecopy/GameScreenData.h"
#include "support/wait/WaitUntil.h"

namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

struct Outcome {
  int status = -1;
  std::string err;
};

bool hasX() { return std::getenv("DISPLAY") && *std::getenv("DISPLAY"); }

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

long lineCount(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

class Program {
 public:
  Program() {
    gamecopy::makeDirs(tmp_ / "home");
    gamecopy::GameCopy copy;
    gamecopy::addGameData(copy);
    gamecopy::addGameScreenData(copy);  // the menus' ribbons: the pause menu sways
    copy_ = copy.writeApp(tmp_.path());
    // Focus comes and goes under a bare X server: it may not pause the run.
    gamecopy::writeFile(tmp_ / "data/settings.json", "{\"pause_on_focus_loss\": \"off\"}\n");
  }
  std::string path(const std::string& name) const { return tmp_ / name; }

  // Starts the program; its log goes to the file named err.
  pid_t start(const Env& env, const std::string& err) {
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
      // A small window: the canvas and its input stay 1024 × 768, the frames come faster.
      ::setenv("OSTREL_WINDOW_SIZE", "512x384", 1);
      ::setenv("ALSOFT_DRIVERS", "null", 1);
      ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
      for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
      if (!std::freopen("/dev/null", "w", stdout) || !std::freopen(err.c_str(), "w", stderr)) ::_exit(120);
      ::execl(CORVANTA_EXE, "corvanta", "--no-launcher", static_cast<char*>(nullptr));
      ::_exit(121);
    }
    return pid;
  }

  // Waits for the program to end (bounded: one that does not is ended and reported).
  static int wait(pid_t pid) {
    int status = 0, r = -1;
    if (pid <= 0) return r;
    if (testsupport::waitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(120)))
      r = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (r < 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ADD_FAILURE() << "the program did not end";
    }
    return r;
  }

  // Replays at once, each of its recording into its trace.
  std::vector<Outcome> replay(const std::vector<std::string>& runs, const std::vector<std::string>& traces) {
    std::vector<pid_t> pids;
    for (size_t k = 0; k < traces.size(); ++k)
      pids.push_back(start({{"OSTREL_REPLAY", runs[k]}, {"OSTREL_TRACE", traces[k]}}, errFile(k)));
    std::vector<Outcome> out;
    for (size_t k = 0; k < pids.size(); ++k) {
      const int status = wait(pids[k]);
      out.push_back({status, gamecopy::readFile(errFile(k))});
    }
    return out;
  }

 private:
  std::string errFile(size_t k) const { return tmp_ / ("replay-err." + std::to_string(k)); }
  gamecopy::TempDir tmp_;
  std::string copy_;
};

// The scene's state in a trace line of the level ("FRAME X Y Z STATE SEED SCENE VIEW POINTERS TILT").
int sceneState(const std::string& line) {
  std::istringstream in(line);
  std::string f[7];
  for (auto& w : f) in >> w;
  return f[1] == "-" || f[6].empty() ? -1 : std::atoi(f[6].c_str());
}

// Taps on the first ribbon into the level and through its loading screen and fly-over; then in the
// race start the pause key (pause), a tap that is no ribbon of the pause menu, the pause key again
// (resume), a tap, and once more pause and resume.
std::string script() {
  const int rx = gamecopy::ribbonButtonX(0) + 80, ry = gamecopy::RIBBON_BUTTON_TOP + 20;
  std::string s;
  auto step = [&](double at, const std::string& what) {
    s += (s.empty() ? "" : ",") + std::to_string(at) + ":" + what;
  };
  step(1.5, "until:menu");
  for (int i = 0; i < 8; ++i) step(1.5 + 0.5 * i, "tap@" + std::to_string(rx) + "/" + std::to_string(ry));
  // The level's steps wait for the phase they belong to: the recording steps the game by frames,
  // which a loaded machine makes slower than the input clock.
  step(5.9, "until:countdown");
  const char* level[] = {"Escape", "tap@500/320", "Escape", "tap@500/350", "Escape", "Escape"};
  for (int i = 0; i < 6; ++i) {
    step(6.0 + 0.9 * i, level[i]);
    if (i == 0 || i == 4) step(6.05 + 0.9 * i, "until:pause");
  }
  step(11.6, "tap@520/420");
  return s;
}

std::string seedOf(const std::string& line) {
  std::istringstream in(line);
  std::string w[6];
  for (auto& x : w) in >> x;
  return w[1] == "-" ? w[2] : w[5];
}

TEST(ReplayProgram, ARecordedRunWithPausesResumesAndTapsReplaysWithTheSameFramesAndLostInputShows) {
  if (!hasX()) GTEST_SKIP() << "needs the X server of test.sh";
  Program p;
  const std::string run = p.path("run"), traceRec = p.path("trace.rec"), err = p.path("rec-err");
  const pid_t pid = p.start({{"OSTREL_RECORD", run}, {"OSTREL_TRACE", traceRec}, {"OSTREL_SCRIPT", script()}}, err);
  // The last step, a second of frames after it, then a terminate.
  long linesAtLast = -1;
  testsupport::waitUntil(
      [&] {
        const long n = lineCount(gamecopy::readFile(traceRec));
        if (linesAtLast < 0 && contains(gamecopy::readFile(err), "сценарий: tap@520/420")) linesAtLast = n;
        return linesAtLast >= 0 && n >= linesAtLast + 60;
      },
      std::chrono::seconds(90));
  ::kill(pid, SIGTERM);
  const Outcome recorded{Program::wait(pid), gamecopy::readFile(err)};
  ASSERT_EQ(recorded.status, 0) << recorded.err;
  const std::string file = gamecopy::readFile(run);
  ASSERT_EQ(file.rfind("corvanta-run 1\n", 0), 0u) << file;
  EXPECT_TRUE(contains(file, "\nl 0 0 0\n")) << "the level (the first story level) is in the recording\n" << file;
  EXPECT_TRUE(contains(file, "\np ")) << "taps and swipes in the level\n" << file;
  // The pause key resumes through the pause menu's focus, or on its own without one.
  EXPECT_TRUE(contains(file, "\nf ") || contains(file, "\nr ")) << "a resume by the pause key\n" << file;
  const size_t endAt = file.rfind("\ne ");
  ASSERT_NE(endAt, std::string::npos) << file;
  const long frames = std::stol(file.substr(endAt + 3)) + 1;
  ASSERT_GT(frames, 60);

  // The trace shows what the input did: the race start paused and resumed, the engine's generator
  // drawn by the swaying pause menu.
  const std::string rec = gamecopy::readFile(traceRec);
  std::vector<int> states;
  for (const std::string& l : lines(rec))
    if (int s = sceneState(l); s >= 0 && (states.empty() || states.back() != s)) states.push_back(s);
  std::string seen;
  for (int s : states) seen += std::to_string(s) + " ";
  auto follows = [&](int a, int b) {
    for (size_t i = 0; i + 1 < states.size(); ++i)
      if (states[i] == a && states[i + 1] == b) return true;
    return false;
  };
  EXPECT_TRUE(follows(3, 8)) << "paused in the race start: " << seen;
  EXPECT_TRUE(follows(8, 3)) << "resumed: " << seen;
  std::set<std::string> seeds;
  for (const std::string& l : lines(rec)) seeds.insert(seedOf(l));
  EXPECT_GT(seeds.size(), 1u) << "the pause menu's ribbons sway on the engine's generator";

  // Replayed, and three recordings made from it: one without its pointer lines, one without its
  // focus keys and resumes (the trace tells both), and one cut in the middle of a line without its
  // end line (the reader skips the broken line with one line of log and plays on to 300 frames past
  // the last whole event). All at once.
  std::vector<std::string> runs = {run}, traces = {p.path("trace.replay")};
  struct Lost {
    const char* what;
    std::string drop;
  };
  const Lost lost[] = {{"no pointer lines", "p"}, {"no focus keys or resumes", "fr"}};
  for (const Lost& c : lost) {
    std::string kept;
    for (const std::string& l : lines(file))
      if (l.empty() || c.drop.find(l[0]) == std::string::npos) kept += l + "\n";
    ASSERT_NE(kept, file) << c.what;
    runs.push_back(p.path("lost-" + c.drop));
    gamecopy::writeFile(runs.back(), kept);
    traces.push_back(runs.back() + ".trace");
  }
  // The first event may be any kind (a tilt can come in the same frame as the first tap).
  const size_t cut = file.find('\n', file.find("\nl ") + 1);
  ASSERT_NE(cut, std::string::npos);
  ASSERT_LT(cut + 4, file.size());
  runs.push_back(p.path("cut"));
  gamecopy::writeFile(runs.back(), file.substr(0, cut + 4));
  traces.push_back(runs.back() + ".trace");

  const std::vector<Outcome> r = p.replay(runs, traces);
  for (size_t k = 0; k < runs.size(); ++k) {
    SCOPED_TRACE(runs[k]);
    EXPECT_EQ(r[k].status, 0) << r[k].err;
    EXPECT_TRUE(contains(r[k].err, "проиграна до конца")) << r[k].err;
    const std::string trace = gamecopy::readFile(traces[k]);
    if (k == 0) {
      EXPECT_EQ(lineCount(trace), frames) << r[k].err;
      EXPECT_EQ(trace, rec) << "the replay is the recorded run";
    } else if (k < 3) {
      EXPECT_NE(trace, rec) << lost[k - 1].what << ": the lost input shows in the trace";
    }
  }
  size_t skipped = 0;
  for (const std::string& l : lines(r[3].err)) skipped += contains(l, "непонятная строка пропущена");
  EXPECT_EQ(skipped, 1u) << r[3].err;
  // Cut in its first event: none is left, and the replay plays frames 0 … 299.
  EXPECT_EQ(lineCount(gamecopy::readFile(traces[3])), 300);
}

}  // namespace
